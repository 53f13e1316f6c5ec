/*
 * Maps the unit values of a DXF header to millimetres per drawing unit and a display name, using
 * one table for lookups by code and by length. The header's unit code decides whenever it rounds
 * to a nonzero number; the measurement flag is read only otherwise.
 */
#include "core/scale/drawing_units.h"

#include "core/format/number_format.h"

#include <array>
#include <cmath>
#include <utility>

namespace korvane {

namespace {

struct UnitRow {
  int code;
  double mm;
  const char* name;
};

constexpr std::array<UnitRow, 9> kUnits = {{
    {1, 25.4, "インチ"},
    {2, 304.8, "フィート"},
    {5, 10.0, "センチメートル"},
    {6, 1000.0, "メートル"},
    {7, 1'000'000.0, "キロメートル"},
    {9, 0.0254, "ミル"},
    {10, 914.4, "ヤード"},
    {13, 0.001, "マイクロメートル"},
    {14, 100.0, "デシメートル"},
}};

std::optional<int> whole_code(std::optional<double> v) {
  // Testing the range before lround keeps NaN and huge values out of the integer conversion.
  if (!v || !std::isfinite(*v) || std::fabs(*v) > 1000.0) return std::nullopt;
  return static_cast<int>(std::lround(*v));
}

}  // namespace

std::optional<double> insunits_mm(int code) {
  for (const UnitRow& u : kUnits) {
    if (u.code == code) return u.mm;
  }
  return std::nullopt;
}

std::optional<DrawingUnit> header_drawing_unit(std::optional<double> insunits, std::optional<double> measurement) {
  const std::optional<int> code = whole_code(insunits);
  if (code && *code != 0) {
    for (const UnitRow& u : kUnits) {
      if (u.code == *code) return DrawingUnit{u.mm, u.name, "$INSUNITS = " + std::to_string(*code), true};
    }
    return std::nullopt;  // millimetres, or a code without a length
  }
  // No unit named: an imperial header means inches, the imperial default.
  if (whole_code(measurement) == 0) {
    // A code that is present must be 0 here, so its presence alone picks the wording.
    const std::string header = code ? "$INSUNITS = 0・$MEASUREMENT = 0" : "$MEASUREMENT = 0";
    return DrawingUnit{25.4, "インチ", header + "（ヤード・ポンド法）", false};
  }
  return std::nullopt;
}

std::string drawing_unit_name(double mm_per_unit) {
  for (const UnitRow& u : kUnits) {
    // The tolerance is relative, so 25.4 accepts a gap of about 2.5e-8.
    if (std::fabs(u.mm - mm_per_unit) <= 1e-9 * u.mm) return u.name;
  }
  return "図面単位";
}

}  // namespace korvane
