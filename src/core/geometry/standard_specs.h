// Standard fitting, sash and door sizes read from the symbols data file that
// lies beside the program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korvane {

// One standard size in real millimetres; `name` is "category.item".
struct StandardSize {
  std::string name;
  double width_mm = 0.0;
  double height_mm = 0.0;
  friend bool operator==(const StandardSize&, const StandardSize&) = default;
};

// File name of the standard symbols data file.
inline constexpr const char* kStandardSymbolsFileName = "building_symbols_standard.json";

// Flattens one symbols file into standard sizes, in file order: for every
// top-level object whose key neither begins with "_" nor is
// "dimension_standards", for every item object, every width (`typical_width`,
// else the single `width_mm` or `width`) crossed with every height
// (`typical_height`, else `height_mm` or `height`), widths outer; pairs with
// a value not above 0 are left out. A missing or unparsable file gives an
// empty list; a malformed value ends the reading and keeps the entries
// gathered before it. Never throws.
std::vector<StandardSize> read_standard_specs(const std::filesystem::path& file);

// The standard sizes of the first folder in `folders` that holds the symbols
// file (the program's data folder first, then the program folder). Empty when
// none does. Reads the file on every call: callers cache the result.
std::vector<StandardSize> get_standard_specs(const std::vector<std::filesystem::path>& folders);

}  // namespace korvane
