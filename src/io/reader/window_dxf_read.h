// The DXF read of the window's drawing-open road: the reader's load and the
// report it leaves about that load, taken together right after the call.
#pragma once

#include "io/reader/dxf_load_report.h"

#include <memory>
#include <optional>
#include <string>

namespace korvane {

struct DxfReadOutcome {
  EntityList entities;
  std::shared_ptr<dxf::Document> doc;
  std::optional<std::string> encoding;  // none when the DXF library chose it
  std::string repair_info;              // empty when the strict read succeeded
  RepairDetail repair_detail;
  std::string skipped_layers_info;
  std::string conversion_notes;  // entities left out by type, or ""
  // The file whose bytes the reader parsed, for the drawing's hash.
  std::string parsed_path;
};

// Reads the DXF at `path` with the line-connection tolerance `tol`. Throws
// DxfLoadError (its text contains "読み込めません" and "修復も失敗") for a file
// no read could read, and the reader's other errors as they are.
DxfReadOutcome read_dxf_for_window(const std::string& path, double tol);

}  // namespace korvane
