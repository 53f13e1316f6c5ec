// The bytes of the file being loaded, shared with the repair reads so that
// the ladder does not read a large file again for every rung. Installed by
// the load on its own thread for the time of the ladder.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace korvane {

class SharedFileBytes {
 public:
  SharedFileBytes(std::string path, std::shared_ptr<const std::string> bytes);
  ~SharedFileBytes();
  SharedFileBytes(const SharedFileBytes&) = delete;
  SharedFileBytes& operator=(const SharedFileBytes&) = delete;

  // The installed bytes of `path` on this thread, or null.
  static std::shared_ptr<const std::string> of(const std::string& path);

 private:
  std::string path_;
  std::shared_ptr<const std::string> bytes_;
  const SharedFileBytes* previous_;
};

}  // namespace korvane
