// The fitting-code scan over a kept DXF document: the door and window codes
// of its modelspace block references, for the room fragment export.
#pragma once

#include "core/fittings/insert_scanner.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvane {

namespace dxf {
class Document;
}

// The known fitting-code prefixes: the built-in ones plus the door and window
// keywords of the first symbols data file that exists and reads in full,
// trying `symbols_path`, then the program folder, then the data folder.
// A broken file is passed over (what it gave before the fault stays).
// Never throws.
std::set<std::string> load_fitting_prefixes(const std::optional<std::filesystem::path>& symbols_path = std::nullopt);

// The same over an explicit list of candidate files, in order.
std::set<std::string> load_fitting_prefixes_from(const std::vector<std::filesystem::path>& candidates);

// One candidate per coded INSERT of the modelspace (every non-anonymous one
// with `include_uncoded`), in modelspace order. `prefixes` defaults to
// load_fitting_prefixes(). An entity that cannot be read is passed over.
// Reads the document only; never throws.
std::vector<FittingCandidate> scan_inserts(const dxf::Document& doc,
                                           const std::optional<std::set<std::string>>& prefixes = std::nullopt,
                                           bool include_uncoded = false,
                                           double near_text_fallback_radius = NEAR_TEXT_FALLBACK_RADIUS);

// The scan's input records as read from the document (for tests and tools).
struct InsertScanInput {
  std::vector<InsertRecord> inserts;
  std::vector<PlacedText> texts;
};
InsertScanInput gather_insert_scan_input(const dxf::Document& doc);

}  // namespace korvane
