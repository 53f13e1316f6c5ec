/*
 * Turns live DIMENSION figures into index records. Each figure's raw handle leads back to its
 * source entity, whose group codes become facts, and `dimension_record` combines these with the
 * document's length factor or yields nothing. Records keep the order of the figures.
 */
#include "io/scale/dimension_index.h"

#include "io/dxf/dxf_document.h"

#include <cmath>
#include <exception>
#include <map>

namespace korvane {

namespace {

std::optional<PointF> point2d(const dxf::Entity& e, int code) {
  const auto p = e.get_point(code);
  // One non-finite coordinate drops the whole point.
  if (!p || !std::isfinite(p->x) || !std::isfinite(p->y)) return std::nullopt;
  return PointF{p->x, p->y};
}

double linear_factor(const dxf::Document& doc) {
  try {
    const std::optional<double> f = doc.header_double("$DIMLFAC");
    // A missing, zero, negative or non-finite factor counts as 1.0.
    return f && std::isfinite(*f) && *f > 0.0 ? *f : 1.0;
  } catch (const std::exception&) {
    return 1.0;
  }
}

}  // namespace

DimensionEntityFacts dimension_facts(const dxf::Entity& e) {
  DimensionEntityFacts d;
  d.kind = static_cast<int>(e.get_int(70, 0));
  d.rotation_deg = e.get_double(50, 0.0);
  if (e.has(42)) d.measurement = e.get_double(42);
  d.text_override = e.get_string(1);
  d.line_point = point2d(e, 10);
  d.text_middle = point2d(e, 11);
  d.first = point2d(e, 13);
  d.second = point2d(e, 14);
  return d;
}

std::vector<DimRecord> dimension_index(const EntityList& entities) {
  std::vector<DimRecord> out;
  std::map<const dxf::Document*, double> factors;
  for (const EntityPtr& fig : entities) {
    // Caught per figure, so one entity that throws loses its own record and not the rest of the
    // index.
    try {
      if (!fig || fig->deleted || fig->entity_type != "DIMENSION" || !fig->_raw) continue;
      const dxf::Document* doc = fig->_raw->doc.get();
      if (!doc) continue;
      const dxf::Entity* e = doc->by_handle(fig->_raw->handle_value);
      if (!e || e->type() != "DIMENSION") continue;
      // The header is read once per document: 500 figures from one drawing cost one
      // `linear_factor` call.
      auto [it, fresh] = factors.try_emplace(doc, 1.0);
      if (fresh) it->second = linear_factor(*doc);
      if (auto r = dimension_record(dimension_facts(*e), it->second)) out.push_back(std::move(*r));
    } catch (const std::exception&) {
      continue;
    }
  }
  return out;
}

}  // namespace korvane
