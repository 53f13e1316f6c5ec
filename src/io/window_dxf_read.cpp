#include "io/window_dxf_read.h"

#include "core/geometry/line_connector.h"
#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_recover.h"
#include "io/dxf_parser.h"

#include <stdexcept>

namespace korvane {

namespace {

constexpr std::size_t kComposeGate = 1500;

}  // namespace

// Until the reader's own load with its encoding ladder is available this
// reads strictly with the library's encoding rule, falls back to the recover
// read, converts the modelspace and composes the loose lines below the gate.
DxfReadOutcome read_dxf_for_window(const std::string& path, double tol) {
  DxfReadOutcome out;
  out.parsed_path = path;
  try {
    out.doc = dxf::Document::read_file(path);
  } catch (const std::exception& strict_error) {
    try {
      dxf::RecoverResult r = dxf::recover_file(path);
      out.doc = r.doc;
      out.repair_info = "修復読み込み（" + std::to_string(r.audit.fixes.size()) + " 件の修復）";
      out.repair_detail.kind = "recover";
      out.repair_detail.severity = r.audit.errors.empty() ? "info" : "warning";
      for (const auto& f : r.audit.fixes) out.repair_detail.items.push_back(f.message);
      if (out.repair_detail.items.size() > 20) out.repair_detail.items.resize(20);
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string("DXFファイルを読み込めません: ") + strict_error.what() +
                               "\n修復も失敗: " + e.what());
    }
  }
  if (!out.doc) throw std::runtime_error("DXFファイルを読み込めません: " + path);
  out.encoding = out.doc->encoding();

  ConversionRun run(out.doc);
  out.entities = DXFParser::_convert_modelspace(run);

  EntityList lines, arcs, splines;
  for (const EntityPtr& e : out.entities) {
    if (e->entity_type == "LINE") lines.push_back(e);
    else if (e->entity_type == "ARC") arcs.push_back(e);
    else if (e->entity_type == "SPLINE" && e->area == 0.0) splines.push_back(e);
  }
  if (lines.size() <= kComposeGate) {
    EntityList composed = LineConnector::connect(lines, arcs, splines, tol);
    out.skipped_layers_info = skipped_layers_info();
    for (EntityPtr& c : composed) out.entities.push_back(std::move(c));
  }
  return out;
}

}  // namespace korvane
