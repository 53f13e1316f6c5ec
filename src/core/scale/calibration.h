// Two-point calibration: reading the typed real length and wording the
// choice between the measured scale and the nearest standard one. Shared by
// the whole-drawing calibration and the calibration inside a dragged zone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Real millimetres typed for a calibration: blanks trimmed, any case, commas
// ignored; "6m" is 6000, "6000mm" and "6,000" are 6000. Nothing for a text
// that is no finite number.
std::optional<double> parse_real_length_mm(std::string_view typed);

// A measured scale against the nearest standard one.
struct CalibrationComparison {
  double raw = 0.0;       // drawing distance between the two points
  double real_mm = 0.0;   // the length typed
  double measured = 0.0;  // the measured scale (real ÷ raw on a plain drawing)
  double snapped = 0.0;   // the standard scale it rounds to
  // |measured − snapped| ÷ measured.
  double deviation() const;
  // What rounding would put on this very line, in mm.
  double error_mm() const;
  // From 0.1 % on the standard scale is no longer offered as the default.
  bool warns() const { return deviation() * 100.0 >= 0.1; }
};

// The lines of the "縮尺を適用" box: the figures, the rounding warning when
// it applies, and the closing question.
std::string calibration_choice_text(const CalibrationComparison& c);
// Its first two buttons.
std::string calibration_exact_button(const CalibrationComparison& c);
std::string calibration_standard_button(const CalibrationComparison& c);

}  // namespace korvane
