// Every test process works in a folder of its own: the temporary folder
// (TMPDIR) and the per-user data and cache folders point into a fresh
// "korvane_test_XXXXXX" under the temporary folder the run was given, and
// the folder is removed when the tests end. Nothing a test writes stays in
// the shared temporary folder or reaches the user's own folders.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace korvane::testing {

class OwnTempFolder {
 public:
  OwnTempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/korvane_test_XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) return;
    path_ = name.data();
    for (const char* sub : {"tmp", "data", "cache"}) std::filesystem::create_directory(path_ + "/" + sub);
    // Like the shared temporary folder: open to every user (tests run
    // servers under other user ids there), the data folders private.
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec, ec);
    fs::permissions(path_ + "/tmp", fs::perms::all | fs::perms::sticky_bit, ec);
    ::setenv("TMPDIR", (path_ + "/tmp").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (path_ + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (path_ + "/cache").c_str(), 1);
    ::unsetenv("APPDATA");
  }
  ~OwnTempFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  OwnTempFolder(const OwnTempFolder&) = delete;
  OwnTempFolder& operator=(const OwnTempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace korvane::testing
