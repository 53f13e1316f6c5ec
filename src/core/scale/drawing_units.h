// The length unit a DXF header states for its drawing units ($INSUNITS,
// with $MEASUREMENT for a drawing that names no unit): coordinates are
// kept in drawing units, so a drawing in inches or metres measures right
// only with that unit's length in millimetres as part of its factor.
#pragma once

#include <optional>
#include <string>

namespace korvane {

struct DrawingUnit {
  double mm = 1.0;     // millimetres per drawing unit
  std::string name;    // "インチ", "メートル", …
  std::string header;  // the header values it was read from, as shown to the user
  bool stated = true;  // false: only $MEASUREMENT says imperial, the unit is inferred
};

// Millimetres per unit of an $INSUNITS code that names a length unit other
// than the millimetre; nothing for millimetres, "unitless" and codes
// without a length.
std::optional<double> insunits_mm(int code);

// The unit of a drawing whose header is not in millimetres: the $INSUNITS
// unit, else inches when $MEASUREMENT is 0 (imperial) and no unit is
// named. Nothing for millimetres and for a drawing that states nothing.
std::optional<DrawingUnit> header_drawing_unit(std::optional<double> insunits, std::optional<double> measurement);

// "インチ" for 25.4 and so on; "図面単位" for a length without a name.
std::string drawing_unit_name(double mm_per_unit);

}  // namespace korvane
