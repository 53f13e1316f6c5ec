// Reading a project file: UTF-8 JSON, with the ".bak" copy standing in for
// a file that a save left empty or broken, and newer formats refused.
#include "io/project/project_serializer.h"

#include "io/platform/atomic_file.h"
#include "io/project/json_text.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace korvane {

using Json = ProjectSerializer::Json;

namespace {

// The whole file; ProjectOpenError when it cannot be opened or is no
// regular file (a pipe or a device would block the window).
std::string read_project_bytes(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT) {
      // A missing file in a folder that is there is a missing file, not
      // a missing folder.
      const std::string::size_type slash = path.find_last_of('/');
      const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
      struct stat fst {};
      if (::stat(folder.c_str(), &fst) == 0 && S_ISDIR(fst.st_mode)) {
        throw ProjectOpenError("プロジェクトファイルが見つかりません: " + path);
      }
    }
    throw ProjectOpenError("ファイルを開けません: " + path + "（" + file_error_reason(err) + "）");
  }
  if (!S_ISREG(st.st_mode)) throw ProjectOpenError("ファイルではありません: " + path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ProjectOpenError("ファイルを開けません: " + path + "（" + file_error_reason(errno) + "）");
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) throw ProjectOpenError("ファイルを読めません: " + path);
  return out.str();
}

// The byte offset of the first byte that is not valid UTF-8, or -1.
long long first_bad_utf8(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    std::size_t len = 0;
    unsigned int cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return static_cast<long long>(i);
    }
    if (i + len > n) return static_cast<long long>(i);
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return static_cast<long long>(i);
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return static_cast<long long>(i);
    i += len;
  }
  return -1;
}

bool blank(const std::string& s) {
  for (const char ch : s) {
    if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r' && ch != '\f' && ch != '\v') return false;
  }
  return true;
}

// The project map of the file's text; a content failure (empty, no UTF-8,
// no JSON object) is reported by text, an open failure throws.
std::optional<Json> parse_project(const std::string& path, std::string& failure) {
  std::string text = read_project_bytes(path);
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    text.erase(0, 3);
  }
  if (blank(text)) {
    failure = "ファイルが空です（書き込み中断の可能性）";
    return std::nullopt;
  }
  if (const long long bad = first_bad_utf8(text); bad >= 0) {
    failure = "UTF-8として読めません（" + std::to_string(bad + 1) + "バイト目）";
    return std::nullopt;
  }
  try {
    Json data = parse_json_text(text);
    if (!data.is_object()) {
      failure = "プロジェクトの形式ではありません（JSONオブジェクトではありません）";
      return std::nullopt;
    }
    return data;
  } catch (const JsonTextError& e) {
    failure = e.what();
    return std::nullopt;
  }
}

std::string local_mtime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  std::tm tm{};
  localtime_r(&st.st_mtime, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

void check_version(const Json& data) {
  const auto it = data.find("version");
  if (it == data.end() || it->is_null()) return;
  if (it->is_number()) {
    if (it->get<double>() > ProjectSerializer::VERSION) {
      const std::string shown = it->is_number_float() ? it->dump() : std::to_string(it->get<long long>());
      throw ProjectLoadError("未対応のプロジェクトバージョン: " + shown);
    }
    return;
  }
  throw ProjectLoadError("未対応のプロジェクトバージョン: " + it->dump());
}

const char* const kRecoveryHint =
    "同フォルダの『元のDXF名.dxfprj_recovery』があれば、アプリ再起動時の\n"
    "復元提案で手動計測・距離計測データを復旧できます。\n\n詳細: ";

}  // namespace

Json ProjectSerializer::load(const std::string& filepath, LoadInfo* info) {
  if (info) *info = LoadInfo{};
  std::string failure;
  std::optional<Json> data = parse_project(filepath, failure);
  if (!data) {
    const std::string bak = filepath + ".bak";
    struct stat st {};
    if (::stat(bak.c_str(), &st) != 0) {
      throw ProjectLoadError(std::string("プロジェクトファイルが空または破損しています（保存中の中断の可能性）。\n") +
                             kRecoveryHint + failure);
    }
    std::string bak_failure;
    try {
      data = parse_project(bak, bak_failure);
    } catch (const std::exception&) {
      data.reset();
    }
    if (!data) {
      throw ProjectLoadError(std::string("プロジェクトファイルが空または破損しており、バックアップ(.bak)も読めません。\n") +
                             kRecoveryHint + failure);
    }
    if (info) {
      info->from_backup = true;
      info->backup_path = bak;
      info->backup_time = local_mtime(bak);
      info->failure = failure;
    }
  }
  check_version(*data);
  return std::move(*data);
}

}  // namespace korvane
