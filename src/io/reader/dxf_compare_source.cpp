/*
 * Goes back from a converted figure to the DXF entity it was made from and reads the extra values
 * there. Both methods look the entity up through source_of and turn a missing entity or an
 * exception into an empty answer, so a comparison can go on without them.
 */
#include "io/reader/dxf_compare_source.h"

#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_entities.h"

namespace korvane {
namespace {

const dxf::Entity* source_of(const DrawingEntity& ent) {
  // Handle 0 stands for no handle, so there is nothing to look up.
  if (!ent._raw || !ent._raw->doc || ent._raw->handle_value == 0) return nullptr;
  const dxf::Entity* e = ent._raw->doc->by_handle(ent._raw->handle_value);
  if (!e || !e->is_alive()) return nullptr;
  return e;
}

}  // namespace

drawing_compare::RawExtras DxfCompareSource::raw_extras(const DrawingEntity& ent) const {
  drawing_compare::RawExtras out;
  try {
    const dxf::Entity* e = source_of(ent);
    // Entities of an expanded block hold block coordinates: not used.
    if (!e || !e->in_modelspace()) return out;
    if (e->type() == "DIMENSION") {
      const dxf::Dimension d = dxf::dimension_of(*e);
      // Definition points 10, 13, 14, 15 and 16, those the record holds.
      for (int code : {10, 13, 14, 15, 16})
        if (auto p = e->get_point(code)) out.points.push_back({p->x, p->y});
      // The low four bits are the dimension type, the higher ones flags: 160 & 15 is 0, giving
      // "0|" and the text.
      out.text = std::to_string(d.dimtype & 15) + "|" + d.text;
    } else if (e->type() == "LEADER") {
      for (const auto& v : dxf::leader_of(*e).vertices) out.points.push_back({v.x, v.y});
    }
  } catch (...) {
    // Points gathered before the fault are dropped too.
    return {};
  }
  return out;
}

std::optional<bool> DxfCompareSource::source_closed(const DrawingEntity& ent) const {
  try {
    const dxf::Entity* e = source_of(ent);
    if (!e) return std::nullopt;
    if (e->type() == "LWPOLYLINE") return dxf::lwpolyline_of(*e).closed;
    if (e->type() == "POLYLINE") return dxf::polyline_of(*e).closed;
    if (e->type() == "SPLINE") return dxf::spline_of(*e).closed;
    // False means a known source without a closed flag; nullopt means no readable source.
    return false;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace korvane
