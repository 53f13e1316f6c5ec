// Counting symbols of a drawing for estimates: block references per block
// name (doors, windows, lights, outlets, sanitary fittings, furniture) and
// texts that stand for symbols ("SW", "◎"). Reads the kept DXF document's
// modelspace on its own, since the drawing's figures carry neither block
// names nor insertion points, and never changes the document. Every point
// is in world coordinates, the coordinates of the canvas's figures.
#pragma once

#include "core/figures/geometry_types.h"
#include "core/tools/symbol_categories.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvane {

namespace dxf {
class Document;
}

inline constexpr bool RESOLVE_DYNAMIC_BLOCKS = true;
inline constexpr const char* DYNAMIC_BLOCK_APPID = "AcDbBlockRepBTag";
inline constexpr int MAX_NEST_DEPTH = 8;

struct SymbolBlockRow {
  std::string name;
  std::string category;
  long long count = 0;                 // references placed in modelspace
  std::map<std::string, long long> layers;  // layer → direct references on it
  std::vector<PointF> points;          // direct insertion points, in the order found
  std::optional<long long> nested;     // with nested counting only
  std::vector<PointF> nested_points;
};

struct SymbolTextRow {
  std::string pattern;
  long long count = 0;
  std::vector<PointF> points;
};

// What a count of block references left out, and why: references placed
// in the region on layers hidden on the canvas (per layer), and references
// to a block the file does not define.
struct SymbolLeftOut {
  std::map<std::string, long long> hidden_layers;
  long long undefined_blocks = 0;
};

// Block rows, most counted first, then most nested, then by name: what the
// canvas shows, so only the layers hidden on the canvas (`hidden_layers`,
// compared without regard to case) are left out; layers the file turned off
// or froze are drawn and count. A region with fewer than 3 usable points
// contains nothing; no region means the whole drawing. `left_out`, when
// given, receives what was not counted.
std::vector<SymbolBlockRow> count_inserts(const dxf::Document* doc,
                                          const std::optional<std::vector<PointF>>& region = std::nullopt,
                                          const std::set<std::string>& hidden_layers = {},
                                          bool include_nested = false, SymbolLeftOut* left_out = nullptr);

// One row per pattern, in pattern order, count 0 included. A pattern holding
// one of . ^ $ * + ? { } [ ] \ | ( ) is also tried as a regular expression
// over the whole text; otherwise (and when it does not compile) only texts
// equal to it (NFKC) count.
std::vector<SymbolTextRow> count_texts(const dxf::Document* doc, const std::vector<std::string>& patterns,
                                       const std::optional<std::vector<PointF>>& region = std::nullopt,
                                       const std::set<std::string>& hidden_layers = {});

SymbolTally tally_of(const SymbolBlockRow& row);
// A text row counts under the text category.
SymbolTally tally_of(const SymbolTextRow& row);

}  // namespace korvane
