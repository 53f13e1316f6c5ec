// Every number the program shows, tabulates or exports is written here.
// The forms follow fixed rules that stored files, reports and the
// calculation basis rely on: shortest round-trip text of a double, fixed
// decimals rounded on the exact binary value, exact decimal rounding for
// display and the list rounding of areas. Nothing else formats a figure by
// hand.
//
// All functions are pure and safe on any thread.
#pragma once

#include <chrono>
#include <compare>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvane {

// Decimals of m² in area lists, subtotals and totals.
inline constexpr int AREA_LIST_DP = 2;
// Decimals of m² in detailed displays (calculation basis, precise values).
inline constexpr int AREA_DETAIL_DP = 4;
// Decimals at which display rounding first cuts floating-point noise.
inline constexpr int _DISPLAY_NOISE_DP = 9;

// Options of the fixed-decimal forms.
struct FixedStyle {
  bool thousands = false;  // "," between groups of three integer digits
  bool sign = false;       // "+" in front of values that are not negative
};

// ---------------------------------------------------------------------------
// Binary doubles as text.

// The shortest decimal text that reads back as the same double, in the
// printed form that stored texts and messages use: fixed notation for exponents
// -4 … 15 with ".0" on whole values ("100.0", "0.0001", "-0.0"), else
// scientific with an exponent of at least two digits ("1e+16", "1.5e-05");
// "nan", "inf" and "-inf" for the special values.
std::string format_repr(double x);

// `x` with exactly `decimals` digits after the point (decimals < 0 counts as
// 0), rounded ties-to-even on the exact binary value, as printf does
// ("%.2f" of 2.675 is "2.67" because 2.675 is held as 2.67499…). Special
// values give "nan", "inf" and "-inf" (never "-nan").
std::string format_fixed(double x, int decimals, FixedStyle style = {});

// format_fixed with trailing zeros of the fraction and a bare point removed
// ("5.021", "12.5", "50"; "-0" stays as printed).
std::string format_fixed_trimmed(double x, int decimals);

// A whole number with the optional separators and sign.
std::string format_int(long long n, FixedStyle style = {});

// The "%g" form with `precision` significant digits (6 by default):
// trailing zeros removed, scientific notation below 1e-4 and from
// 10^precision on; "nan", "inf", "-inf" for the special values.
std::string format_general(double x, int precision = 6);

// Reads a number from text, as stored settings and project values hold it:
// surrounding blanks ignored, optional sign, decimal or exponent notation,
// "_" between digits, "nan", "inf" and "infinity" in any case. Anything
// else (empty text, trailing characters) gives nothing.
std::optional<double> parse_float(std::string_view text);

// Rounds to the nearest whole number, an exact tie to the even one
// (2.5 → 2, 3.5 → 4, -2.5 → -2). Special values pass through.
double round_half_even(double x);

// The double nearest to the multiple of 10^-decimals closest to the exact
// binary value of `x`, an exact tie to the even last digit (2.675 → 2.67
// because the stored double lies below 2.675). Special values pass through.
double round_to_decimals(double x, int decimals);

// ---------------------------------------------------------------------------
// Exact decimals.

// Raised where a decimal result would need more than 60 significant digits.
class DecimalOverflow : public std::overflow_error {
 public:
  using std::overflow_error::overflow_error;
};

enum class DecimalRounding {
  HalfUp,    // ties away from zero
  HalfEven,  // ties to the even digit
  Down,      // toward zero
  Up,        // away from zero
  Floor,     // toward minus infinity
  Ceiling,   // toward plus infinity
};

// An exact decimal number: a coefficient of at most 60 significant digits
// and a number of decimal places that is kept through the arithmetic
// (2.730 × 1.820 carries 6 decimals), like a hand calculation. Zero has no
// sign. Sums, differences and products are exact; quotients are exact to 60
// significant digits (ties to even).
class Decimal {
 public:
  Decimal() = default;  // 0 with no decimals

  // The shortest round-trip text of `x` read as an exact decimal (2.675 is
  // 2.675, not 2.67499…). Throws std::invalid_argument for NaN and
  // infinities.
  static Decimal from_double(double x);
  // A decimal text with optional sign, fraction and exponent ("12.50",
  // "-3e2"); nothing for anything else, NaN and infinities included.
  static std::optional<Decimal> parse(std::string_view text);
  static Decimal from_int(long long n);

  // The value rounded to `decimals` places by `mode`, carrying exactly that
  // many places (decimals < 0 counts as 0). Throws DecimalOverflow when the
  // result needs more than 60 significant digits.
  Decimal quantize(int decimals, DecimalRounding mode) const;

  // Decimal places carried.
  int scale() const { return scale_; }
  bool is_zero() const { return digits_ == "0"; }
  bool is_negative() const { return negative_; }

  // The value with exactly scale() decimals ("0.4100", "-12.5", "3").
  std::string str() const;
  // str() with optional separators and sign.
  std::string format(FixedStyle style) const;
  // The double nearest to the exact value.
  double to_double() const;

  friend Decimal operator+(const Decimal& a, const Decimal& b);
  friend Decimal operator-(const Decimal& a, const Decimal& b);
  friend Decimal operator*(const Decimal& a, const Decimal& b);
  // Throws std::domain_error on division by zero.
  friend Decimal operator/(const Decimal& a, const Decimal& b);
  Decimal operator-() const;
  // The square root to `significant` digits (at most 60), ties to even;
  // throws std::domain_error for a negative value.
  Decimal sqrt(int significant = 50) const;

  // Numeric comparison: 0.41 == 0.4100.
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);
  friend bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }

 private:
  Decimal(bool negative, std::string digits, int scale);
  friend struct DecimalAccess;

  bool negative_ = false;
  std::string digits_ = "0";  // coefficient, no leading zeros
  int scale_ = 0;             // value = coefficient × 10^-scale
};

// ---------------------------------------------------------------------------
// The two rounding rules of areas.

// List and total rounding: `value` (m²) to `dp` decimals by the rounding
// mode "truncate" (toward zero, also for any unknown mode text), "ceil"
// (away from zero) or "round" (half away from zero). A value within a
// millionth of itself of a step (at most half a unit of the fourth decimal,
// or of the last kept one when finer) is that step in every mode, so float
// and CAD noise never cost or add a unit of the last place (8.549998 is
// 8.55, 9,937,199.999999998 is 9,937,200.00); beyond that a tolerance of
// 1e-9 of one unit of the last kept decimal still applies. Never answers
// minus zero.
double _truncate_area(double value, int dp = AREA_LIST_DP, std::string_view mode = "truncate");

// A figure's value as every place shows it with `dp` decimals: the list
// rounding by `mode` written with exactly `dp` decimals (and thousands
// separators when asked). The canvas, the calculation basis, the tables and
// every export show a figure through this, so one figure reads the same
// wherever it is shown with the same number of places.
std::string format_area(double value, int dp, std::string_view mode, bool thousands = false);

// The same value as an exact decimal carrying `dp` places, for the
// arithmetic of a calculation basis whose "= x" must read as format_area.
// Throws std::invalid_argument for NaN and infinities.
Decimal area_decimal(double value, int dp, std::string_view mode);

// The exact rounding that the list rounding `mode` applies to a decimal
// worked out from shown numbers (no float noise to forgive): "round" half
// away from zero, "ceil" away from zero, anything else toward zero.
DecimalRounding area_decimal_rounding(std::string_view mode);

// The word of the list rounding `mode` as notes print it: "四捨五入",
// "切り上げ" or "切り捨て".
std::string_view area_rounding_word(std::string_view mode);

// Display rounding: the shortest round-trip decimal of `value`, cut to 9
// decimals (ties to even) when longer, then rounded half-up to `dp`
// decimals; never minus zero. Throws std::invalid_argument with
// "not finite: nan" (the printed form of the value) for NaN and
// infinities, and DecimalOverflow beyond 60 significant digits.
Decimal _round_half_up(double value, int dp);
// The same for a value given as text; text that is no number throws
// std::invalid_argument.
Decimal _round_half_up(std::string_view value, int dp);

// `_round_half_up(value, dp)` written with exactly `dp` decimals and
// optional thousands separators. Where the exact rounding fails the value
// is written by format_fixed ("nan", "inf"). Never throws.
std::string _fmt_round(double value, int dp = AREA_DETAIL_DP, bool thousands = false);
// For a value given as text: its number rounded as above, or the text
// itself unchanged when it is no number.
std::string _fmt_round(std::string_view value, int dp = AREA_DETAIL_DP, bool thousands = false);

// ---------------------------------------------------------------------------
// Time stamps.

// Local time in ISO form, "2026-12-21T15:30:08.123456", the microseconds
// left out when they are zero; with `seconds_only` always to the second.
std::string format_iso_local(std::chrono::system_clock::time_point t, bool seconds_only = false);
// The same for the present moment.
std::string iso_local_now(bool seconds_only = false);

// The present local time as reports print it: "2026年12月26日 21:30".
std::string report_time_now();

}  // namespace korvane
