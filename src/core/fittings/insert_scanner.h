// Fitting codes of door and window symbols (SD1, AW12, FIX3 ...) read from
// block references: from an attached attribute, from the block name, or from
// a code text written near the reference. This unit works on plain records;
// the DXF adapter in io gathers them from a kept document.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Prefixes reserved for fixed element kinds (WA10 names the wall of edge 10);
// they never form a fitting code.
extern const std::set<std::string> FIXED_KIND_PREFIXES;
// The prefixes known without the symbols data file.
extern const std::set<std::string> BASE_PREFIXES;

inline constexpr double STAGE_CONFIDENCE_ATTRIB = 0.9;
inline constexpr double STAGE_CONFIDENCE_BLOCK_NAME = 0.7;
inline constexpr double STAGE_CONFIDENCE_NEAR_TEXT = 0.5;
inline constexpr double UNKNOWN_PREFIX_FACTOR = 0.7;
inline constexpr double NEAR_TEXT_FALLBACK_RADIUS = 600.0;

// The code in normal form (one to three capitals and a number 1..999 without
// leading zeros), or nothing. Accepts full-width forms, lower case, one
// separator between prefix and number and leading zeros: "SD-01" -> "SD1".
std::optional<std::string> normalize_fitting_code(std::string_view text);

// The leading run of one to three capital Latin letters; empty when none.
std::string code_prefix(std::string_view code);

// The code named by a block name: the whole name, else the first piece
// between runs of characters other than A-Z and 0-9 ("DOOR_SD1" -> "SD1").
std::optional<std::string> code_from_block_name(std::string_view block_name);

// Adds the door and window code prefixes of a symbols data file's JSON text
// to `prefixes`. Returns true when the text was read in full; on a parse
// error or an unexpected shape returns false, keeping what was added before.
bool add_prefixes_from_symbols_json(std::string_view json_text, std::set<std::string>& prefixes);

// One block reference as the scan reads it.
struct InsertRecord {
  std::string block_name;
  double x = 0.0;
  double y = 0.0;
  double rotation_deg = 0.0;
  std::string layer;
  double xscale = 1.0;  // 0 counts as 1
  double yscale = 1.0;
  std::vector<std::string> attrib_values;  // attached ATTRIB values, in order
};

// One TEXT or MTEXT (plain text) of the modelspace with its insertion point.
struct PlacedText {
  double x = 0.0;
  double y = 0.0;
  std::string content;
};

enum class FittingSource { none, attrib, block_name, near_text };

// Text of a source as written in the room fragment: "attrib", "block_name",
// "near_text"; empty for none (written as null).
std::string_view fitting_source_name(FittingSource s);

// One door or window found; the fields follow the record keys of the room
// fragment's "instance_candidates" in their order. Empty `code`, `code_raw`
// and FittingSource::none stand for null (uncoded records only).
struct FittingCandidate {
  std::optional<std::string> code;
  std::optional<std::string> code_raw;
  FittingSource source = FittingSource::none;
  double confidence = 0.0;  // two decimals
  bool known_prefix = false;
  double x = 0.0;
  double y = 0.0;
  double rotation_deg = 0.0;
  std::string block_name;
  std::string layer;
};

struct InsertScanOptions {
  bool include_uncoded = false;
  double near_text_fallback_radius = NEAR_TEXT_FALLBACK_RADIUS;
};

// Diagonal of a block definition's contents (x and y extents), or nothing
// when it cannot be computed. Asked at most once per block name and scan.
using BlockDiagonalFn = std::function<std::optional<double>(const std::string& block_name)>;

// The scan over already gathered references and texts: one candidate per
// coded reference (every non-anonymous one with `include_uncoded`), in the
// order of `inserts`. Texts that give no code are ignored.
std::vector<FittingCandidate> scan_insert_records(const std::vector<InsertRecord>& inserts,
                                                  const std::vector<PlacedText>& texts,
                                                  const BlockDiagonalFn& block_diagonal,
                                                  const std::set<std::string>& prefixes,
                                                  const InsertScanOptions& options = {});

}  // namespace korvane
