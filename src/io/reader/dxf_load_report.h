// What the DXF reader's load hands back and what it reports about the last
// load: the repair read that produced the document and the composition of
// closed regions.
#pragma once

#include "core/figures/figure_model.h"
#include "core/geometry/topology_connector.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane {

// What the DXF reader's load returns: the entities, the document and the
// text encoding it was read with ("utf-8", "cp932", "shift_jis", "latin-1",
// "cp936", "cp1251" or "cp1252"; empty when the DXF library chose it).
struct DxfLoadResult {
  EntityList entities;
  std::shared_ptr<dxf::Document> doc;
  std::string encoding;
  // Entities that could not be converted, by type, for the load message:
  // "変換できなかった図形: INSERT 1件" or "" when everything converted.
  std::string conversion_notes;
};

// A DXF file that no strict read and no repair read could read. The message
// begins "DXFファイルを読み込めません:" and contains "修復も失敗:" (or, for
// a file refused by its head, names the file and why). A file that cannot
// be opened at all is the subclass DrawingFileError with its own sentence.
class DxfLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Which repair read produced the document; empty `kind` after a strict read.
struct RepairDetail {
  std::string kind;      // "encoding", "recover", "names" or "lines"
  std::string severity;  // "info" or "warning"
  std::vector<std::string> items;  // one line each, shown as a bullet list
  int audit_errors = 0;  // faults the recover read's audit left unrepaired
  int audit_fixes = 0;   // faults the recover read's audit repaired
  bool empty() const { return kind.empty(); }
  friend bool operator==(const RepairDetail&, const RepairDetail&) = default;
};

// What the composition step of a load did, when it did not simply run the
// line connector by choice.
struct LoadTopologyInfo {
  // Composition skipped for size; `n_lines` LINE entities.
  bool skipped_large = false;
  long long n_lines = 0;
  // The topology engine's record (`fallback_legacy` set when the line
  // connector stood in); none when composition was skipped.
  std::optional<TopologyInfo> topology;
};

}  // namespace korvane
