/*
 * Turns doubles, exact decimals and times into text, and number text back into values. Doubles go
 * through std::to_chars, either to their shortest digits or to fixed decimals, and apply_style
 * then adds separators and sign. Decimal holds a sign, a digit string and a scale: its arithmetic
 * and roots run in Dec60 by way of DecimalAccess, while quantize, comparison and printing work on
 * the digits alone. The area functions round in binary with a tolerance for noise, whereas the
 * _round_half_up family converts to Decimal first and rounds there.
 */
#include "core/format/number_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <ctime>

#include <boost/multiprecision/cpp_dec_float.hpp>

namespace korvane {

namespace {

// Decimal arithmetic with 60 significant digits. Expression templates are
// off: they only slow compilation for the few operations done here.
using Dec60 = boost::multiprecision::number<boost::multiprecision::cpp_dec_float<60>,
                                            boost::multiprecision::et_off>;

// Must not exceed the precision of Dec60, since results are cut to this many digits on the
// assumption that the arithmetic carried at least as many.
constexpr int kMaxDigits = 60;
// Decimal texts with a larger exponent are refused rather than expanded
// into thousands of digits.
constexpr int kMaxExponent = 400;
// How close to a rounding step, relative to the value, counts as on it.
constexpr double kStepRelativeTolerance = 1e-6;

// Shortest round-trip digits of a finite, non-zero |x| and the decimal
// exponent of the first digit: 2.675 → ("2675", 0), 1e-05 → ("1", -5).
struct ShortestDigits {
  std::string digits;
  int exponent = 0;
};

ShortestDigits shortest_digits(double x) {
  std::array<char, 64> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(x),
                           std::chars_format::scientific);
  std::string_view text(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
  const auto e_pos = text.find('e');
  ShortestDigits out;
  for (char ch : text.substr(0, e_pos)) {
    if (ch != '.') out.digits.push_back(ch);
  }
  std::string_view exp_text = text.substr(e_pos + 1);
  // to_chars writes "e+05" but from_chars accepts no plus sign, so it has to go before the
  // exponent is read.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), out.exponent);
  return out;
}

std::string special_text(double x) {
  if (std::isnan(x)) return "nan";
  return x < 0 ? "-inf" : "inf";
}

// Puts "," between groups of three digits of the integer part of a plain
// number text ("-1234567.89" → "-1,234,567.89").
std::string group_thousands(const std::string& text) {
  std::size_t start = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  std::size_t end = text.find('.', start);
  if (end == std::string::npos) end = text.size();
  std::string out = text.substr(0, start);
  const std::size_t n = end - start;
  for (std::size_t i = 0; i < n; ++i) {
    // n - i digits are still to be written, so a comma belongs wherever that count is a multiple
    // of three. With 7 digits that is before i = 1 and i = 4; i > 0 prevents a leading comma for 6
    // digits.
    if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
    out.push_back(text[start + i]);
  }
  out.append(text, end, std::string::npos);
  return out;
}

std::string apply_style(std::string text, FixedStyle style) {
  if (style.thousands) text = group_thousands(text);
  // The sign goes in last, after the grouping. A text that already starts with a minus keeps it,
  // including "-0.00".
  if (style.sign && (text.empty() || text[0] != '-')) text.insert(text.begin(), '+');
  return text;
}

std::string strip_leading_zeros(std::string digits) {
  const auto pos = digits.find_first_not_of('0');
  if (pos == std::string::npos) return "0";
  digits.erase(0, pos);
  return digits;
}

// Adds one to a string of decimal digits.
void increment_digits(std::string& digits) {
  // Carries from the last digit leftward: "199" turns both nines to zero and stops at the 1,
  // giving "200". Only a string of nines leaves the loop, and "99", by then "00", gets a 1 in
  // front.
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it == '9') {
      *it = '0';
    } else {
      ++*it;
      return;
    }
  }
  digits.insert(digits.begin(), '1');
}

// Whether rounding steps away from zero when the dropped part of
// the coefficient is `dropped` (its first digit decides halves).
bool rounds_away(DecimalRounding mode, bool negative, const std::string& dropped,
                 char last_kept) {
  const bool nonzero = dropped.find_first_not_of('0') != std::string::npos;
  // Nothing but zeros is dropped, so the value is already exact and no mode may move it. Without
  // this test Up, Floor and Ceiling would push 2.500 to 2.6 when cut to one decimal.
  if (!nonzero) return false;
  const char first = dropped.front();
  const bool rest_nonzero = dropped.find_first_not_of('0', 1) != std::string::npos;
  switch (mode) {
    case DecimalRounding::Down:
      return false;
    case DecimalRounding::Up:
      return true;
    case DecimalRounding::Floor:
      return negative;
    case DecimalRounding::Ceiling:
      return !negative;
    case DecimalRounding::HalfUp:
      return first >= '5';
    case DecimalRounding::HalfEven:
      if (first > '5' || (first == '5' && rest_nonzero)) return true;
      if (first < '5') return false;
      return ((last_kept - '0') % 2) == 1;
  }
  return false;
}

}  // namespace

// The few places that turn our digits into Boost numbers and back.
struct DecimalAccess {
  // Going through the decimal text keeps the value exact in base ten; a detour through double
  // would bring in binary noise.
  static Dec60 to_dec(const Decimal& d) { return Dec60(d.str()); }

  static Decimal make(bool negative, std::string digits, int scale) {
    return Decimal(negative, std::move(digits), scale);
  }

  // An arithmetic result that is exact at `scale` decimals (sums and
  // products of values carrying fewer than 60 digits); larger results keep
  // their 60 leading digits.
  static Decimal from_dec(const Dec60& value, int scale) {
    // Shifting the point right by `scale` makes the result a whole coefficient, and round removes
    // what the arithmetic left beyond it. 1.75 at scale 2 becomes 175.
    Dec60 scaled = value * boost::multiprecision::pow(Dec60(10), scale);
    Dec60 whole = boost::multiprecision::round(scaled);
    std::string text = whole.str(0, std::ios_base::fixed);
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
      negative = true;
      text.erase(0, 1);
    }
    text = text.substr(0, text.find('.'));
    Decimal out(negative, strip_leading_zeros(text), scale);
    // Too long a coefficient gives up decimals, never integer digits. With 64 digits at scale 10
    // the excess is 4, so the value is rounded to 6 decimals; at scale 3 there are too few
    // decimals to give up and it throws.
    if (static_cast<int>(out.digits_.size()) > kMaxDigits) {
      const int excess = static_cast<int>(out.digits_.size()) - kMaxDigits;
      if (excess > scale) throw DecimalOverflow("decimal result exceeds 60 digits");
      out = out.quantize(scale - excess, DecimalRounding::HalfEven);
    }
    return out;
  }
};

// ---------------------------------------------------------------------------

std::string format_repr(double x) {
  if (!std::isfinite(x)) return special_text(x);
  const std::string sign = std::signbit(x) ? "-" : "";
  // Zero has no first significant digit for shortest_digits to report, so it is written here, with
  // the sign of -0.0 kept.
  if (x == 0.0) return sign + "0.0";
  const ShortestDigits sd = shortest_digits(x);
  const int n = static_cast<int>(sd.digits.size());
  const int e = sd.exponent;
  std::string out = sign;
  if (e >= -4 && e < 16) {
    if (e >= 0) {
      // Three layouts depend on where the point falls among the n digits. 1500.0 has digits "15"
      // and e = 3, so two zeros and ".0" follow; 12.5 has "125" and e = 1, so the point goes after
      // two digits; 0.001 has "1" and e = -3, so two zeros stand between the point and the digit.
      if (n <= e + 1) {
        out += sd.digits + std::string(static_cast<std::size_t>(e + 1 - n), '0') + ".0";
      } else {
        out += sd.digits.substr(0, static_cast<std::size_t>(e + 1)) + "." +
               sd.digits.substr(static_cast<std::size_t>(e + 1));
      }
    } else {
      out += "0." + std::string(static_cast<std::size_t>(-e - 1), '0') + sd.digits;
    }
    return out;
  }
  out += sd.digits.substr(0, 1);
  if (n > 1) out += "." + sd.digits.substr(1);
  const int ae = std::abs(e);
  out += e < 0 ? "e-" : "e+";
  if (ae < 10) out += '0';
  out += std::to_string(ae);
  return out;
}

std::string format_fixed(double x, int decimals, FixedStyle style) {
  if (!std::isfinite(x)) {
    std::string t = special_text(x);
    // The special texts bypass apply_style but still honour the sign option, giving "+inf" and
    // "+nan".
    return style.sign && t[0] != '-' ? "+" + t : t;
  }
  decimals = std::max(decimals, 0);
  // 309 integer digits at most, plus sign, point and the decimals.
  std::string buf(static_cast<std::size_t>(decimals) + 330, '\0');
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed,
                           decimals);
  buf.resize(static_cast<std::size_t>(res.ptr - buf.data()));
  return apply_style(std::move(buf), style);
}

std::string format_fixed_trimmed(double x, int decimals) {
  std::string text = format_fixed(x, decimals);
  // Without this exit a whole number printed with 0 decimals would lose real zeros, "100" becoming
  // "1". "nan" and "inf" leave here as well.
  if (text.find('.') == std::string::npos) return text;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string format_int(long long n, FixedStyle style) {
  return apply_style(std::to_string(n), style);
}

std::string format_general(double x, int precision) {
  if (!std::isfinite(x)) return special_text(x);
  precision = std::max(precision, 1);
  std::string buf(static_cast<std::size_t>(precision) + 40, '\0');
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::general,
                           precision);
  buf.resize(static_cast<std::size_t>(res.ptr - buf.data()));
  // to_chars writes at least two exponent digits like printf does.
  return buf;
}

std::optional<double> parse_float(std::string_view text) {
  auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  std::string clean;
  clean.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      // Allowed only between two digits.
      const bool ok = i > 0 && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
                      std::isdigit(static_cast<unsigned char>(text[i + 1]));
      if (!ok) return std::nullopt;
      continue;
    }
    clean.push_back(c);
  }
  std::string_view body = clean;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // The sign was taken off by hand because from_chars refuses a plus. It would still accept a
  // minus, so a second sign is turned away here, or "+-5" would read as -5.
  if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
  std::string lower;
  for (char c : body) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower == "nan") return std::nan("");
  if (lower == "inf" || lower == "infinity") {
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  // from_chars also understands forms such as "nan(...)"; this filter leaves it nothing but plain
  // decimal and exponent notation.
  if (lower.find_first_not_of("0123456789.e+-") != std::string::npos) return std::nullopt;
  double value = 0.0;
  auto res = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // A range error still sets ptr to the end of the matched number, so trailing characters are
  // caught first: "1e999x" is refused while "1e999" goes on to the next step. from_chars leaves
  // `value` unset in that case, hence the second reading.
  if (res.ec == std::errc::invalid_argument || res.ptr != body.data() + body.size()) return std::nullopt;
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity and underflow as zero, as strtod answers.
    value = std::strtod(std::string(body).c_str(), nullptr);
  }
  return negative ? -value : value;
}

double round_half_even(double x) {
  if (!std::isfinite(x)) return x;
  const double r = std::nearbyint(x);  // the default rounding mode ties to even
  return r;
}

double round_to_decimals(double x, int decimals) {
  if (!std::isfinite(x)) return x;
  decimals = std::max(decimals, 0);
  if (decimals <= 22) {
    // Fast path, exact: p + e is the exact product x · 10^d (10^d is exact
    // up to 22 decimals), and d = p − k is exact while |p| < 2^51, so the
    // exact distance to the nearest whole number k decides the rounding.
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const double f = kPow10[decimals];
    const double p = x * f;
    if (std::fabs(p) < 0x1p51) {
      const double e = std::fma(x, f, -p);
      double k = std::nearbyint(p);
      const double d = p - k;
      // When p looks like an exact tie, the error e tells on which side the true product lies. For
      // 2.675 and 2 decimals p rounds to 267.5 and k to the even 268, so d = -0.5; e is negative
      // too, which puts the product below the tie, and k goes back to 267. If the signs differ, k
      // is already on the right side; if e is zero the tie is real and the even k stands.
      if (std::fabs(d) == 0.5 && e != 0.0 && (e > 0) == (d > 0)) k += d > 0 ? 1.0 : -1.0;
      return k / f;
    }
  }
  // Large products, overflowed ones included, and more than 22 decimals go through text: to_chars
  // rounds on the exact binary value and from_chars picks the nearest double.
  const std::string text = format_fixed(x, decimals);
  double out = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

// ---------------------------------------------------------------------------

Decimal::Decimal(bool negative, std::string digits, int scale)
    : negative_(negative), digits_(strip_leading_zeros(std::move(digits))), scale_(scale) {
  // Every Decimal passes through this constructor or starts as the default zero, so no negative
  // zero exists. operator<=> relies on that, as it compares signs first.
  if (digits_ == "0") negative_ = false;
}

Decimal Decimal::from_double(double x) {
  if (!std::isfinite(x)) throw std::invalid_argument("not finite: " + format_repr(x));
  // The result is used unchecked because a finite double always prints in a form that parse
  // accepts: its exponents lie between -324 and 308, inside kMaxExponent. Whole values arrive with
  // one decimal, since format_repr writes 100.0 and not 100.
  return *parse(format_repr(x));
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::string int_part, frac_part;
  std::size_t i = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) int_part.push_back(text[i++]);
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) frac_part.push_back(text[i++]);
  }
  // One side of the point may be empty, so ".5" and "5." are numbers, but a point or sign alone is
  // not.
  if (int_part.empty() && frac_part.empty()) return std::nullopt;
  int exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    std::string_view exp_text = text.substr(i);
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    auto res = std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    if (res.ec != std::errc() || res.ptr != exp_text.data() + exp_text.size() || exp_text.empty()) {
      return std::nullopt;
    }
    if (std::abs(exponent) > kMaxExponent) return std::nullopt;
    i = text.size();
  }
  if (i != text.size()) return std::nullopt;
  std::string digits = int_part + frac_part;
  // The exponent only moves the point. "1.5e-3" has digits "15" and scale 1 + 3 = 4, which is
  // 0.0015. "3e2" would have scale -2, and as a scale may not be negative, two zeros are appended
  // instead: "300" at scale 0.
  int scale = static_cast<int>(frac_part.size()) - exponent;
  if (scale < 0) {
    digits.append(static_cast<std::size_t>(-scale), '0');
    scale = 0;
  }
  return Decimal(negative, std::move(digits), scale);
}

Decimal Decimal::from_int(long long n) {
  const bool negative = n < 0;
  // The minus is removed from the text rather than by negating n, because the smallest long long
  // has no positive counterpart.
  std::string digits = std::to_string(n);
  if (negative) digits.erase(0, 1);
  return Decimal(negative, std::move(digits), 0);
}

Decimal Decimal::quantize(int decimals, DecimalRounding mode) const {
  decimals = std::max(decimals, 0);
  std::string digits = digits_;
  if (decimals >= scale_) {
    // Widening only appends zeros. Zero itself stays "0", so that asking for many decimals does
    // not count against the digit limit below.
    if (digits != "0") digits.append(static_cast<std::size_t>(decimals - scale_), '0');
  } else {
    const std::size_t drop = static_cast<std::size_t>(scale_ - decimals);
    // Leading zeros guarantee at least one kept digit, which kept.back() needs. 0.04 cut to 0
    // decimals has digits "4" and drop 2, so it is padded to "004" and splits into "0" and "04".
    // 2.675 cut to 2 decimals needs no padding: it splits into "267" and "5", and HalfUp gives
    // 2.68.
    std::string padded = digits.size() <= drop ? std::string(drop + 1 - digits.size(), '0') + digits : digits;
    std::string kept = padded.substr(0, padded.size() - drop);
    const std::string dropped = padded.substr(padded.size() - drop);
    if (rounds_away(mode, negative_, dropped, kept.back())) increment_digits(kept);
    digits = strip_leading_zeros(kept);
  }
  if (static_cast<int>(digits.size()) > kMaxDigits) {
    throw DecimalOverflow("quantize result has more than 60 digits");
  }
  return Decimal(negative_, std::move(digits), decimals);
}

std::string Decimal::str() const {
  std::string out = negative_ ? "-" : "";
  if (scale_ == 0) return out + digits_;
  const std::size_t s = static_cast<std::size_t>(scale_);
  // Small values need zeros so that one digit stands before the point: "41" at scale 2 becomes
  // "041" and prints as 0.41.
  std::string padded = digits_.size() <= s ? std::string(s + 1 - digits_.size(), '0') + digits_ : digits_;
  out += padded.substr(0, padded.size() - s);
  out += '.';
  out += padded.substr(padded.size() - s);
  return out;
}

std::string Decimal::format(FixedStyle style) const { return apply_style(str(), style); }

double Decimal::to_double() const {
  const std::string text = str();
  double out = 0.0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), out);
  // from_chars leaves `out` at zero on a range error, while strtod answers infinity for an
  // overflow.
  if (res.ec == std::errc::result_out_of_range) out = std::strtod(text.c_str(), nullptr);
  return out;
}

Decimal operator+(const Decimal& a, const Decimal& b) {
  // The finer of the two scales holds the sum exactly: 1.5 + 0.25 is 1.75 with 2 decimals.
  // Subtraction does the same, and a product needs the sum of both scales.
  return DecimalAccess::from_dec(DecimalAccess::to_dec(a) + DecimalAccess::to_dec(b),
                                 std::max(a.scale_, b.scale_));
}

Decimal operator-(const Decimal& a, const Decimal& b) {
  return DecimalAccess::from_dec(DecimalAccess::to_dec(a) - DecimalAccess::to_dec(b),
                                 std::max(a.scale_, b.scale_));
}

Decimal operator*(const Decimal& a, const Decimal& b) {
  return DecimalAccess::from_dec(DecimalAccess::to_dec(a) * DecimalAccess::to_dec(b), a.scale_ + b.scale_);
}

Decimal operator/(const Decimal& a, const Decimal& b) {
  if (b.is_zero()) throw std::domain_error("decimal division by zero");
  const Dec60 q = DecimalAccess::to_dec(a) / DecimalAccess::to_dec(b);
  if (q == 0) return DecimalAccess::make(false, "0", std::max(a.scale_ - b.scale_, 0));
  // 60 significant digits of the quotient, then trailing zeros removed down
  // to the natural number of decimals of an exact quotient.
  const std::string sci = q.str(kMaxDigits, std::ios_base::scientific);
  const auto e_pos = sci.find('e');
  std::string digits;
  bool negative = false;
  // Only the part before the "e" is scanned, so a minus in the exponent is not taken for the sign
  // of the quotient.
  for (char c : sci.substr(0, e_pos)) {
    if (c == '-') negative = true;
    if (std::isdigit(static_cast<unsigned char>(c))) digits.push_back(c);
  }
  const int exp10 = std::stoi(sci.substr(e_pos + 1));
  int scale = static_cast<int>(digits.size()) - 1 - exp10;
  const int ideal = std::max(a.scale_ - b.scale_, 0);
  // Trailing zeros go until the quotient has as many decimals as a.scale_ - b.scale_. 1 / 4 starts
  // as 2500... and stops at "25" with scale 2, because the last digit is no longer zero; 6.00 / 2
  // stops at "300" with scale 2 and reads 3.00.
  while (scale > ideal && digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    --scale;
  }
  if (scale < 0) {
    digits.append(static_cast<std::size_t>(-scale), '0');
    scale = 0;
  }
  return DecimalAccess::make(negative, std::move(digits), scale);
}

// Negating zero gives plain zero, as the constructor clears the sign.
Decimal Decimal::operator-() const { return Decimal(!negative_, digits_, scale_); }

Decimal Decimal::sqrt(int significant) const {
  if (negative_) throw std::domain_error("square root of a negative decimal");
  if (is_zero()) return Decimal(false, "0", scale_ / 2);
  significant = std::clamp(significant, 1, kMaxDigits);
  const Dec60 root = boost::multiprecision::sqrt(DecimalAccess::to_dec(*this));
  // Round the root to `significant` digits: its decimal exponent fixes how
  // many of them lie after the point.
  const std::string sci = root.str(kMaxDigits, std::ios_base::scientific);
  const int exp10 = std::stoi(sci.substr(sci.find('e') + 1));
  // A root of 1.41... has exp10 = 0, so 3 significant digits mean 2 decimals. The lower bound of 0
  // means integer digits are never rounded away: the root of 1000000 stays 1000 even when 2 digits
  // are asked for.
  const int decimals = std::max(significant - 1 - exp10, 0);
  return DecimalAccess::from_dec(root, decimals + 2).quantize(decimals, DecimalRounding::HalfEven);
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  if (a.negative_ != b.negative_) {
    return a.negative_ ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  const int scale = std::max(a.scale_, b.scale_);
  auto widened = [scale](const Decimal& d) {
    std::string s = d.digits_;
    // Both coefficients are brought to the larger scale, so 0.41 becomes "4100" beside 0.4100.
    // Zero must stay "0", or its added zeros would make it longer, and so larger, than a small
    // number.
    if (s != "0") s.append(static_cast<std::size_t>(scale - d.scale_), '0');
    return s;
  };
  const std::string da = widened(a), db = widened(b);
  // With no leading zeros the longer string is the larger number, and for equal lengths the
  // character order is the numeric order.
  std::strong_ordering mag = da.size() != db.size() ? da.size() <=> db.size() : da.compare(db) <=> 0;
  // Both values are negative here, so the larger magnitude is the smaller number.
  if (a.negative_) {
    if (mag == std::strong_ordering::less) return std::strong_ordering::greater;
    if (mag == std::strong_ordering::greater) return std::strong_ordering::less;
  }
  return mag;
}

// ---------------------------------------------------------------------------

double _truncate_area(double value, int dp, std::string_view mode) {
  const double f = std::pow(10.0, dp);
  constexpr double eps = 1e-9;
  const double v = value * f;
  // A value within a millionth of itself of a step is that step in every
  // mode: the noise of binary arithmetic and of CAD coordinates (8.549998
  // for 4.5 × 1.9, 9,937,199.999999998 for 3640 × 2730) must not cost or add
  // a unit of the last place. The tolerance never exceeds half a unit of the
  // fourth decimal (or of the last kept one, when finer), so it is the same
  // for every number of places up to four and the places agree with each
  // other, and the small steps of mm² keep their meaning.
  if (std::isfinite(v)) {
    const double nearest = std::nearbyint(v);
    // The relative part keeps small areas from snapping too easily. 8.549998 at 2 decimals is
    // 0.000002 from 8.55, within its tolerance of about 0.0000085, and snaps. 0.0199999 is
    // 0.0000001 from 0.02, but its tolerance is only about 0.00000002, so truncation gives 0.01.
    const double tol =
        std::min(kStepRelativeTolerance * std::fabs(value), 0.5 * std::pow(10.0, -std::max(dp, AREA_DETAIL_DP)));
    if (std::fabs(value - nearest / f) <= tol) return nearest / f + 0.0;
  }
  double k = 0.0;
  if (mode == "round") {
    // The sign picks floor or ceil so that each mode is symmetric about zero. 12.345 at 2 decimals
    // is about 1234.5 steps: "round" and "ceil" give 12.35, truncation 12.34, and -12.345 gives
    // the same figures with a minus. NaN and infinities pass through unchanged.
    k = value >= 0 ? std::floor(v + 0.5 + eps) : std::ceil(v - 0.5 - eps);
  } else if (mode == "ceil") {
    k = value >= 0 ? std::ceil(v - eps) : std::floor(v + eps);
  } else {
    k = value >= 0 ? std::floor(v + eps) : std::ceil(v - eps);
  }
  // Adding zero turns the -0.0 that ceil gives for tiny negatives into 0.0.
  return k / f + 0.0;
}

std::string format_area(double value, int dp, std::string_view mode, bool thousands) {
  // Clamped before both calls, so that rounding and printing use the same number of places.
  dp = std::max(dp, 0);
  return format_fixed(_truncate_area(value, dp, mode), dp, {.thousands = thousands});
}

Decimal area_decimal(double value, int dp, std::string_view mode) {
  // Reading back the printed figure makes the decimal agree with format_area digit for digit.
  // Separators stay off because parse refuses commas; it also refuses "nan" and "inf", which leads
  // to the throw.
  std::optional<Decimal> d = Decimal::parse(format_area(value, dp, mode));
  if (!d) throw std::invalid_argument("not finite: " + format_repr(value));
  return *d;
}

// The mode texts and the fallback to truncation have to match _truncate_area and
// area_rounding_word, or a basis would state one rounding and apply another.
DecimalRounding area_decimal_rounding(std::string_view mode) {
  if (mode == "round") return DecimalRounding::HalfUp;
  if (mode == "ceil") return DecimalRounding::Up;
  return DecimalRounding::Down;
}

std::string_view area_rounding_word(std::string_view mode) {
  if (mode == "round") return "四捨五入";
  if (mode == "ceil") return "切り上げ";
  return "切り捨て";
}

Decimal _round_half_up(double value, int dp) {
  Decimal d = Decimal::from_double(value);  // throws "not finite: …"
  // A value printed as 1.0049999999999997 becomes 1.005000000 here and then 1.01 at 2 decimals.
  // Rounded half-up directly, it would give 1.00.
  if (d.scale() > _DISPLAY_NOISE_DP) d = d.quantize(_DISPLAY_NOISE_DP, DecimalRounding::HalfEven);
  return d.quantize(dp, DecimalRounding::HalfUp);
}

Decimal _round_half_up(std::string_view value, int dp) {
  const std::optional<double> x = parse_float(value);
  if (!x) throw std::invalid_argument("could not convert string to float: '" + std::string(value) + "'");
  return _round_half_up(*x, dp);
}

std::string _fmt_round(double value, int dp, bool thousands) {
  try {
    return _round_half_up(value, dp).format({.thousands = thousands});
  } catch (const std::exception&) {
    // Reached for NaN and infinities, and for values such as 1e300 that need more than 60 digits.
    return format_fixed(value, dp, {.thousands = thousands});
  }
}

std::string _fmt_round(std::string_view value, int dp, bool thousands) {
  const std::optional<double> x = parse_float(value);
  // Text such as "NaN" does count as a number and comes out as "nan" by way of the double
  // overload.
  if (!x) return std::string(value);
  return _fmt_round(*x, dp, thousands);
}

// ---------------------------------------------------------------------------

std::string format_iso_local(std::chrono::system_clock::time_point t, bool seconds_only) {
  using namespace std::chrono;
  // floor rather than duration_cast, which cuts toward zero: for times before 1970 that would
  // leave a negative fraction and a second one too late.
  const auto secs = floor<seconds>(t);
  const long long micros = duration_cast<microseconds>(t - secs).count();
  const std::time_t tt = system_clock::to_time_t(secs);
  std::tm tm{};
  // localtime_r fills the caller's own tm, whereas localtime shares one buffer between threads.
  localtime_r(&tt, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = buf;
  if (!seconds_only && micros != 0) {
    // Padded to six digits, so that 30 microseconds read ".000030" and not ".30".
    std::snprintf(buf, sizeof buf, ".%06lld", micros);
    out += buf;
  }
  return out;
}

std::string iso_local_now(bool seconds_only) {
  return format_iso_local(std::chrono::system_clock::now(), seconds_only);
}

std::string report_time_now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[64];
  // The Japanese characters are copied through as they stand. In UTF-8 the text takes 23 bytes for
  // a four-digit year, well within the buffer.
  std::strftime(buf, sizeof buf, "%Y年%m月%d日 %H:%M", &local);
  return buf;
}

}  // namespace korvane
