#include "io/reader/drawing_unit.h"

#include "io/dxf/dxf_document.h"

#include <cmath>

namespace korvane {

double drawing_unit_mm(const dxf::Document& doc) {
  const std::optional<double> units = doc.header_double("$INSUNITS");
  if (!units || !std::isfinite(*units)) return 1.0;
  switch (static_cast<int>(std::lround(*units))) {
    case 1: return 25.4;
    case 2: return 304.8;
    case 5: return 10.0;
    case 6: return 1000.0;
    case 14: return 100.0;
    default: return 1.0;
  }
}

double drawing_unit_mm_cached(const std::shared_ptr<dxf::Document>& doc) {
  if (!doc) return 1.0;
  thread_local std::weak_ptr<dxf::Document> last;
  thread_local double last_mm = 1.0;
  const bool same = !last.expired() && !last.owner_before(doc) && !doc.owner_before(last);
  if (!same) {
    last = doc;
    last_mm = drawing_unit_mm(*doc);
  }
  return last_mm;
}

}  // namespace korvane
