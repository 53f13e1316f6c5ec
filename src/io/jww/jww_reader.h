// The one entry through which the program reads a JWW file: parse, convert
// into a new DXF document, and attach what the read found.
#pragma once

#include "io/jww/jww_stats.h"
#include "io/reader/drawing_file_check.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace korvane::dxf {
class Document;
}

namespace korvane::jww {

// Parses and converts the file. `explode_blocks` absent: true exactly when
// KORVANE_JWW_EXPLODE_BLOCKS is "1", "true" or "yes"; `respect_visibility`
// absent: true unless KORVANE_JWW_READ_HIDDEN is one of those. The document
// carries the statistics record and the pen colour map as in-memory
// attributes (never written to a file). Throws JwwError for a file it cannot
// read and DrawingFileError for one it cannot open.
std::shared_ptr<dxf::Document> read_jww(const std::string& path, std::optional<bool> explode_blocks = std::nullopt,
                                        std::optional<bool> respect_visibility = std::nullopt);

// The statistics record of a document made by read_jww, or nothing.
std::optional<JwwStats> jww_stats(const dxf::Document& doc);

// The pen colour map (pens 1-9 → ACI) of a document made by read_jww.
std::optional<std::map<int, int>> jww_pen_aci(const dxf::Document& doc);

// read_jww, then saves the document as a DXF file at `dxf_path`.
void write_jww_as_dxf(const std::string& path, const std::string& dxf_path,
                      std::optional<bool> explode_blocks = std::nullopt,
                      std::optional<bool> respect_visibility = std::nullopt);

}  // namespace korvane::jww
