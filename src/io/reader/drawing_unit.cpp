/*
 * Turns the $INSUNITS header into millimetres per unit, falling back to 1.0, and keeps the last
 * answer per thread.
 */
#include "io/reader/drawing_unit.h"

#include "core/scale/drawing_units.h"
#include "io/dxf/dxf_document.h"

#include <cmath>

namespace korvane {

double drawing_unit_mm(const dxf::Document& doc) {
  const std::optional<double> units = doc.header_double("$INSUNITS");
  // Bounds the value before the cast to int below; NaN or a huge number would not survive it.
  if (!units || !std::isfinite(*units) || std::fabs(*units) > 1000.0) return 1.0;
  return insunits_mm(static_cast<int>(std::lround(*units))).value_or(1.0);
}

double drawing_unit_mm_cached(const std::shared_ptr<dxf::Document>& doc) {
  if (!doc) return 1.0;
  thread_local std::weak_ptr<dxf::Document> last;
  thread_local double last_mm = 1.0;
  // Compares ownership, not addresses, so a new document at a freed address is not mistaken for
  // the old one.
  const bool same = !last.expired() && !last.owner_before(doc) && !doc.owner_before(last);
  if (!same) {
    last = doc;
    last_mm = drawing_unit_mm(*doc);
  }
  return last_mm;
}

}  // namespace korvane
