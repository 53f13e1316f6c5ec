// The DXF read of the window's drawing-open road: one call that gives the
// entities, the document, the encoding and what the read had to repair, so
// the window has one place that knows how a DXF is read.
#pragma once

#include "core/figure_model.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

namespace dxf {
class Document;
}

// What a repair read reports ("severity" is "warning" when data may be missing).
struct RepairDetail {
  std::string kind;
  std::string severity;
  std::vector<std::string> items;
};

struct DxfReadOutcome {
  EntityList entities;
  std::shared_ptr<dxf::Document> doc;
  std::optional<std::string> encoding;
  std::string repair_info;  // empty when the strict read succeeded
  RepairDetail repair_detail;
  std::string skipped_layers_info;
  // The file bytes the reader parsed, for the drawing's hash.
  std::string parsed_path;
};

// Reads the DXF at `path` with the line-connection tolerance `tol`. Throws
// with a Japanese message for a file that cannot be read at all (the text
// then contains "読み込めません").
DxfReadOutcome read_dxf_for_window(const std::string& path, double tol);

}  // namespace korvane
