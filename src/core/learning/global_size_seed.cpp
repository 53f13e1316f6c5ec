/*
 * Finds the shipped size list on disk, keeps it in memory and hands out its areas by purpose.
 * get_seed_areas and seed_available take the cache's lock and call load_seed, which searches the
 * folders on the first request and remembers the outcome. A packed file passes through base64,
 * zlib and JSON before its shape is checked. Once a search has been made, set_seed_folders takes
 * effect only after reset_seed_cache.
 */
#include "core/learning/global_size_seed.h"

#include "core/format/base64.h"

#include <zlib.h>

#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>

#ifndef KORVANE_SOURCE_ROOT
#define KORVANE_SOURCE_ROOT ""
#endif

namespace korvane {

namespace {

std::string inflate_all(std::string_view in) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw std::runtime_error("zlib: init");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[16384];
  int rc = Z_OK;
  // Decodes one buffer at a time until zlib reports the end of the stream: 40,000 bytes arrive as
  // 16384, 16384 and 7232. Empty input makes no progress, which zlib reports as an error, so it
  // throws.
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      // The stream has no destructor, so its memory must be released by hand before each throw.
      inflateEnd(&zs);
      throw std::runtime_error("zlib: data do not decode");
    }
    out.append(buf, sizeof buf - zs.avail_out);
    // Input used up with room left in the buffer means the end of the stream is missing. A full
    // buffer proves nothing, as more output may be waiting, so the loop goes round again.
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
      inflateEnd(&zs);
      throw std::runtime_error("zlib: truncated data");
    }
  }
  inflateEnd(&zs);
  return out;
}

std::string deflate_all(std::string_view in) {
  // An upper bound for the packed size; compress2 replaces it with the true size, to which the
  // string is then cut.
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()),
                static_cast<uLong>(in.size()), 9) != Z_OK)
    throw std::runtime_error("zlib: compression failed");
  out.resize(size);
  return out;
}

struct SeedCache {
  std::mutex mutex;
  // Kept apart from `seed` so that a search without a result is remembered too and the disk is not
  // searched again.
  bool looked = false;
  std::optional<nlohmann::json> seed;
  std::optional<std::vector<std::filesystem::path>> folders;
};

SeedCache& cache() {
  static SeedCache c;
  return c;
}

bool is_seed(const nlohmann::json& j) {
  // Later code indexes a const object with this key, which nlohmann::json allows only for a key
  // that exists, so the check must come before caching.
  return j.is_object() && j.contains("sizes_mm2") && j["sizes_mm2"].is_object();
}

std::optional<std::string> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

std::optional<nlohmann::json> find_seed(const std::vector<std::filesystem::path>& folders) {
  for (const char* name : {"global_size_seed.bin", "global_size_seed.json"}) {
    for (const std::filesystem::path& dir : folders) {
      const std::filesystem::path p = dir / name;
      // With an error code, a folder that cannot be examined is passed over instead of throwing.
      std::error_code ec;
      if (!std::filesystem::is_regular_file(p, ec)) continue;
      try {
        const std::optional<std::string> text = read_file(p);
        if (!text) continue;
        nlohmann::json j = std::string_view(name).ends_with(".bin") ? unpack_seed_blob(*text)
                                                                     : nlohmann::json::parse(*text);
        if (is_seed(j)) return j;
      } catch (const std::exception&) {
        // Passed over: the next candidate may serve.
      }
    }
  }
  return std::nullopt;
}

// The caller must hold the mutex, and may use the returned pointer only while holding it, since
// reset_seed_cache destroys the object it points to.
const nlohmann::json* load_seed(SeedCache& c) {
  if (!c.looked) {
    c.seed = find_seed(c.folders ? *c.folders : default_seed_folders());
    c.looked = true;
  }
  return c.seed ? &*c.seed : nullptr;
}

}  // namespace

std::vector<std::filesystem::path> default_seed_folders() {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  // This link exists on Linux; where it cannot be read, the folders beside the executable are left
  // out.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) {
    const std::filesystem::path dir = exe.parent_path();
    out.push_back(dir);
    out.push_back(dir / "_internal");
    out.push_back(dir / "data");
  }
  const std::filesystem::path root = KORVANE_SOURCE_ROOT;
  // Joined to an empty root, "data" would be relative to the working directory, so an empty root
  // adds no folders.
  if (!root.empty()) {
    out.push_back(root / "data");
    out.push_back(root);
  }
  return out;
}

void set_seed_folders(std::optional<std::vector<std::filesystem::path>> folders) {
  SeedCache& c = cache();
  std::lock_guard lock(c.mutex);
  c.folders = std::move(folders);
}

void reset_seed_cache() {
  SeedCache& c = cache();
  std::lock_guard lock(c.mutex);
  c.looked = false;
  c.seed.reset();
}

bool seed_available() {
  SeedCache& c = cache();
  std::lock_guard lock(c.mutex);
  return load_seed(c) != nullptr;
}

std::vector<double> get_seed_areas(std::string_view purpose) {
  if (purpose != "glass" && purpose != "sash") return {};
  SeedCache& c = cache();
  std::lock_guard lock(c.mutex);
  const nlohmann::json* seed = load_seed(c);
  if (!seed) return {};
  const nlohmann::json& sizes = (*seed)["sizes_mm2"];
  const auto it = sizes.find(std::string(purpose));
  if (it == sizes.end() || !it->is_array()) return {};
  std::vector<double> out;
  // Null, false and empty strings are skipped, but an element that cannot be read as a number
  // empties the whole answer. For example, 1200000, "950000 ", null and -5 give 1200000 and
  // 950000, while adding "12 mm" gives an empty list.
  for (const nlohmann::json& v : *it) {
    double x = 0.0;
    if (v.is_null()) continue;
    if (v.is_number()) {
      x = v.get<double>();
    } else if (v.is_string()) {
      const std::string s = v.get<std::string>();
      if (s.empty()) continue;
      std::size_t used = 0;
      try {
        // stod stops at the first character that does not fit, and `used` tells where. Just white
        // space may follow, or the text is not a number.
        x = std::stod(s, &used);
      } catch (const std::exception&) {
        return {};
      }
      while (used < s.size() && std::isspace(static_cast<unsigned char>(s[used]))) ++used;
      if (used != s.size()) return {};
    } else if (v.is_boolean()) {
      if (!v.get<bool>()) continue;
      x = 1.0;
    } else {
      return {};
    }
    // Zero, negative and non-finite values are dropped one by one, without giving up the rest.
    if (x > 0.0 && std::isfinite(x)) out.push_back(x);
  }
  return out;
}

std::string pack_seed_blob(const nlohmann::json& seed) {
  // The last argument keeps non-ASCII characters as UTF-8 instead of escaping them.
  return base64_encode(deflate_all(seed.dump(-1, ' ', false)));
}

nlohmann::json unpack_seed_blob(std::string_view blob) {
  // A JSON parse error is a std::exception as well, so find_seed passes over a file that unpacks
  // to something other than JSON.
  return nlohmann::json::parse(inflate_all(base64_decode(blob)));
}

}  // namespace korvane
