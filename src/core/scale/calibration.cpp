/*
 * Reads the real length typed for a calibration and words the choice between the measured and the
 * standard scale. The parser returns millimetres or nothing. The text functions only format a
 * CalibrationComparison that the caller has filled, whose measured scale must not be zero because
 * both error figures divide by it.
 */
#include "core/scale/calibration.h"

#include "core/format/number_format.h"
#include "core/scale/scale_texts.h"

#include <cctype>
#include <cmath>

namespace korvane {

namespace {

bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Trims ASCII blanks and the ideographic space at both ends.
std::string_view trim(std::string_view t) {
  static constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
  // Each pass strips one blank from one end, so ASCII and ideographic blanks may be mixed in any
  // order.
  for (;;) {
    if (!t.empty() && is_ascii_blank(t.front())) {
      t.remove_prefix(1);
    } else if (t.starts_with(kIdeographicSpace)) {
      t.remove_prefix(kIdeographicSpace.size());
    } else if (!t.empty() && is_ascii_blank(t.back())) {
      t.remove_suffix(1);
    } else if (t.ends_with(kIdeographicSpace)) {
      t.remove_suffix(kIdeographicSpace.size());
    } else {
      return t;
    }
  }
}

}  // namespace

std::optional<double> parse_real_length_mm(std::string_view typed) {
  std::string t;
  for (char c : trim(typed)) {
    if (c == ',') continue;
    t.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  double mul = 1.0;
  // "mm" must be tested before "m", since a text ending in "mm" also ends in 'm' and would get the
  // metre factor.
  if (t.ends_with("mm")) {
    t.resize(t.size() - 2);
  } else if (t.ends_with('m')) {
    t.pop_back();
    mul = 1000.0;
  }
  const std::optional<double> v = parse_float(t);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  const double mm = *v * mul;
  // A finite number of metres can still overflow when multiplied by 1000.
  if (!std::isfinite(mm)) return std::nullopt;
  return mm;
}

double CalibrationComparison::deviation() const { return std::fabs(measured - snapped) / measured; }

// With real_mm 6000, measured 98 and snapped 100 this gives 6000 × |1 − 100/98|, about 122 mm.
double CalibrationComparison::error_mm() const { return real_mm * std::fabs(1.0 - snapped / measured); }

std::string calibration_choice_text(const CalibrationComparison& c) {
  std::string text = "計算結果:\n  図面上: " + format_fixed(c.raw, 2) + "mm\n  実寸:  " + format_fixed(c.real_mm, 2) +
                     "mm (" + format_fixed(c.real_mm / 1000.0, 3) + "m)\n  実測縮尺:      1/" +
                     format_scale_denom(c.measured) + "\n  最寄り標準縮尺: 1/" + format_scale_denom(c.snapped) + "（差 " +
                     format_fixed(c.deviation() * 100.0, 2) + "%）\n";
  if (c.warns()) {
    text += "\n⚠ 標準縮尺に丸めると、この基準線だけで約 " + format_fixed(c.error_mm(), 0) +
            "mm の\n  誤差が全計測に乗ります（ベクターPDF等は実測どおりを推奨）。\n";
  }
  text += "\nどちらの縮尺を適用しますか？";
  return text;
}

std::string calibration_exact_button(const CalibrationComparison& c) {
  return "実測どおり 1/" + format_scale_denom(c.measured);
}

std::string calibration_standard_button(const CalibrationComparison& c) {
  return "標準縮尺 1/" + format_scale_denom(c.snapped) + " に丸める";
}

}  // namespace korvane
