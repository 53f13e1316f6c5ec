// One file per fuzzing process, rewritten with every input, for targets
// whose entry point reads a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace korvane::fuzzing {

// Writes the input to "$TMPDIR/korvane_<stem>_<pid><ext>" and answers the path.
inline const std::string& write_input_file(const char* stem, const char* ext, const std::uint8_t* data,
                                           std::size_t size) {
  static const std::string path = [&] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/korvane_" + stem + "_" + std::to_string(::getpid()) + ext;
  }();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

}  // namespace korvane::fuzzing
