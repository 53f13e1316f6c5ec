/*
 * Collects the header values and modelspace figures that ScaleDetector works from and passes them
 * on with the entity list and path. The $LTSCALE read, the unit reads, the modelspace walk and
 * each entity have their own try block. A failure therefore costs that part alone, and detection
 * still runs on the rest.
 */
#include "io/scale/scale_document_facts.h"

#include "io/dxf/dxf_document.h"

#include <exception>

namespace korvane {

namespace {

std::optional<PointF> point2d(const dxf::Entity& e, int code) {
  const auto p = e.get_point(code);
  if (!p) return std::nullopt;
  return PointF{p->x, p->y};
}

}  // namespace

ScaleDocumentFacts scale_facts_from_document(const dxf::Document& doc) {
  ScaleDocumentFacts facts;
  try {
    facts.ltscale = doc.header_double("$LTSCALE");
  } catch (const std::exception&) {
    facts.ltscale.reset();
  }
  // The two values share one try block, so when either read throws both are dropped.
  try {
    facts.insunits = doc.header_double("$INSUNITS");
    facts.measurement = doc.header_double("$MEASUREMENT");
  } catch (const std::exception&) {
    facts.insunits.reset();
    facts.measurement.reset();
  }
  try {
    for (const dxf::Entity* e : doc.modelspace()) {
      // A DIMENSION is pushed only after its last read, so one that throws midway leaves no
      // half-filled entry.
      try {
        if (!e || !e->is_alive()) continue;
        const std::string& type = e->type();
        if (type == "DIMENSION") {
          DimensionFacts d;
          if (e->has(42)) d.actual_measurement = e->get_double(42);
          d.text_override = e->get_string(1);
          d.defpoint1 = point2d(*e, 10);
          d.defpoint2 = point2d(*e, 13);
          d.defpoint3 = point2d(*e, 14);
          facts.dimensions.push_back(std::move(d));
        } else if (type == "TEXT" || type == "MTEXT") {
          if (e->has(40)) facts.text_heights.push_back(e->get_double(40));
        }
      } catch (const std::exception&) {
        continue;
      }
    }
  } catch (const std::exception&) {
    // A document without a readable modelspace gives what was gathered.
  }
  return facts;
}

ScaleDetectionResult detect_drawing_scale(const dxf::Document* doc, const EntityList* entities,
                                          std::string_view dxf_path) {
  // Null facts leave the detector with the entity list and path alone.
  if (!doc) return ScaleDetector::detect_from_dxf(nullptr, entities, dxf_path);
  const ScaleDocumentFacts facts = scale_facts_from_document(*doc);
  return ScaleDetector::detect_from_dxf(&facts, entities, dxf_path);
}

}  // namespace korvane
