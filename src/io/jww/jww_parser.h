// Reader of Jw_cad's JWW files: a little-endian MFC archive with a magic, the
// internal version, the document header and two object lists (the drawing
// records and the block definitions).
#pragma once

#include "io/jww/jww_cursor.h"
#include "io/jww/jww_error.h"
#include "io/jww/jww_records.h"

#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>

namespace korvane::jww {

// Reads one file once. Strict about structure: anything that does not fit
// throws JwwError, except a file that ends between two list elements, which
// yields what was read with a warning.
class JwwParser {
 public:
  // `data` is the whole file.
  explicit JwwParser(std::string data);
  JwwParser(const JwwParser&) = delete;
  JwwParser& operator=(const JwwParser&) = delete;

  // Reads and checks the magic, the version and the document header.
  void read_header();
  // Reads the header and both lists.
  JwwDrawing parse();

 private:
  enum class Kind { Sen, Enko, Ten, Moji, Solid, Block, Sunpou, List };

  std::optional<Kind> read_class_tag();
  std::optional<Record> read_object();
  void file_object(Record&& record);
  bool plausible_tag_at(std::size_t pos) const;

  // Reads doubles into the fields in the order given.
  void read_f64s(std::initializer_list<double*> fields);
  Base base();
  Sen sen();
  Enko enko();
  Ten ten();
  Moji moji();
  Solid solid();
  BlockRef block();
  Sunpou sunpou();
  std::shared_ptr<const BlockDef> list();

  std::string data_;
  Cursor cur_;
  JwwDrawing drawing_;
  std::uint32_t version_ = 0;
  bool header_read_ = false;
  std::unordered_map<std::uint32_t, Kind> class_map_;
  std::uint32_t next_index_ = 1;
  std::array<long long, 8> kind_counts_{};
  std::optional<long long> list_gap_;
  // Nesting of block definitions being read.
  int list_depth_ = 0;
  static constexpr int kMaxListDepth = 64;
};

// (name, value) when a top-level record of `drawing` is one of Jw_cad's
// setting texts rather than drawing text.
std::optional<std::pair<std::string, std::string>> setting_of(const JwwDrawing& drawing, const Record& record);

// Checks the signature, then reads the whole file and parses it. A file
// that cannot be opened (missing, a folder, a pipe, no permission) throws
// DrawingFileError (not JwwError); one without the signature JwwError.
JwwDrawing parse_jww(const std::string& path);

// True when the file's first 8 bytes are "JwwData."; false when it cannot be
// opened.
bool looks_like_jww(const std::string& path);

}  // namespace korvane::jww
