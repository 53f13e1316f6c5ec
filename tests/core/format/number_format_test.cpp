/*
 * Pins number formatting, parsing and rounding to exact texts and values, mostly through tables of
 * cases compared digit for digit. Two families of rounding are kept apart: one rounds the value a
 * double really holds, with ties to the even digit, the other works from the decimal text and
 * sends halves away from zero. Where a quick route exists, seeded random values are checked
 * against a slower reference. The exact decimal type serves as that reference for the display
 * rounding, so its own parsing, arithmetic and rounding modes are tested before it is used.
 */
#include "core/format/number_format.h"
#include "core/figures/area_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace korvane;

namespace {

// NaN is unequal to itself, so NaN results are checked by their text or with std::isnan; an
// EXPECT_EQ on the value would fail even for a correct result.
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The text has just enough digits to read back as the same double: 0.1 + 0.2 needs seventeen,
// because 0.3 is a different double. Whole numbers keep ".0". The cases fix both edges of the
// plain form: 1e15 and 0.0001 are written out, while 1e16 and 0.00001 take an exponent of at least
// two digits.
TEST(NumberFormat, ReprIsShortestRoundTripInPrintedForm) {
  struct Case {
    double x;
    const char* text;
  };
  const Case cases[] = {
      {2.675, "2.675"},       {0.1 + 0.2, "0.30000000000000004"},
      {100.0, "100.0"},       {-0.0, "-0.0"},
      {0.0, "0.0"},           {1e16, "1e+16"},
      {1e15, "1000000000000000.0"},
      {0.0001, "0.0001"},     {0.00001, "1e-05"},
      {1.5e-5, "1.5e-05"},    {-123.456, "-123.456"},
      {1.2345678901234568e+17, "1.2345678901234568e+17"},
      {5e-324, "5e-324"},     {kNan, "nan"},
      {kInf, "inf"},          {-kInf, "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_repr(c.x), c.text);
  }
}

// The digits come from the value held in binary, not from the number as typed, so 2.675 ends in 7
// and only true ties such as 0.125 and 0.375 go to the even digit. Negative zero keeps its sign
// here, NaN has none, and the thousands style leaves "inf" untouched.
TEST(NumberFormat, FixedRoundsTheExactBinaryValue) {
  struct Case {
    double x;
    int dp;
    FixedStyle style;
    const char* text;
  };
  const Case cases[] = {
      {2.675, 2, {}, "2.67"},  // held as 2.67499…
      {0.125, 2, {}, "0.12"},  // exact tie: even digit
      {0.375, 2, {}, "0.38"},
      {2.5, 0, {}, "2"},
      {-0.0, 2, {}, "-0.00"},
      {1234567.891, 2, {.thousands = true}, "1,234,567.89"},
      {-1234.5, 1, {.thousands = true}, "-1,234.5"},
      {999.0, 0, {.thousands = true}, "999"},
      {1.0, 2, {.sign = true}, "+1.00"},
      {-1.0, 2, {.sign = true}, "-1.00"},
      {12345.0, 1, {.thousands = true, .sign = true}, "+12,345.0"},
      {1e20, 0, {}, "100000000000000000000"},
      {kNan, 2, {}, "nan"},
      {-kNan, 2, {}, "nan"},
      {kInf, 3, {.thousands = true}, "inf"},
      {-kInf, 3, {}, "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_fixed(c.x, c.dp, c.style), c.text) << c.x << " at " << c.dp;
  }
  EXPECT_EQ(format_int(-1234567, {.thousands = true}), "-1,234,567");
  // Zeros are trimmed after rounding, and a bare point goes with them: 50.000 becomes 50. At 0
  // decimals there is no point, so the zeros of 100 belong to the number and must stay.
  EXPECT_EQ(format_fixed_trimmed(5.0213, 3), "5.021");
  EXPECT_EQ(format_fixed_trimmed(12.5, 3), "12.5");
  EXPECT_EQ(format_fixed_trimmed(50.0, 3), "50");
  EXPECT_EQ(format_fixed_trimmed(100.0, 0), "100");
  EXPECT_EQ(format_fixed_trimmed(kNan, 3), "nan");
  EXPECT_EQ(format_int(5, {.sign = true}), "+5");
}

// Six digits are counted from the first nonzero one, and trailing zeros are dropped. 1234567 has
// seven digits before the point, so it turns to the exponent form and its last digits are rounded
// away.
TEST(NumberFormat, GeneralHasSixSignificantDigits) {
  EXPECT_EQ(format_general(3.14159265), "3.14159");
  EXPECT_EQ(format_general(100.0), "100");
  EXPECT_EQ(format_general(1234567.0), "1.23457e+06");
  EXPECT_EQ(format_general(0.0001), "0.0001");
  EXPECT_EQ(format_general(0.00001234), "1.234e-05");
  EXPECT_EQ(format_general(0.5, 3), "0.5");
  EXPECT_EQ(format_general(kNan), "nan");
  EXPECT_EQ(format_general(-kInf), "-inf");
}

// Blanks around the number, a leading plus, a missing zero before the point and underscores
// between digits are accepted. A number too large for a double, 1e999, reads as infinity and is
// not a failure.
TEST(NumberFormat, ParseFloatReadsNumbersAndRejectsTheRest) {
  EXPECT_EQ(parse_float("3.14159"), 3.14159);
  EXPECT_EQ(parse_float("  -2.5e3\n"), -2500.0);
  EXPECT_EQ(parse_float("+.5"), 0.5);
  EXPECT_EQ(parse_float("1_000"), 1000.0);
  EXPECT_TRUE(std::isnan(*parse_float("NaN")));
  EXPECT_EQ(parse_float("-Infinity"), -kInf);
  EXPECT_EQ(parse_float("1e999"), kInf);
  // A readable beginning is not enough: "12m" and "1,5" start with a number, yet the whole text
  // must be used up. An underscore needs a digit on both sides, and hexadecimal is refused.
  for (const char* bad : {"", "  ", "abc", "1.2.3", "1e", "--1", "1_", "_1", "0x10", "1,5", "12m"}) {
    EXPECT_FALSE(parse_float(bad).has_value()) << bad;
  }
}

TEST(NumberFormat, HalfEvenWholeAndDecimalRounding) {
  EXPECT_EQ(round_half_even(2.5), 2.0);
  EXPECT_EQ(round_half_even(3.5), 4.0);
  EXPECT_EQ(round_half_even(-2.5), -2.0);
  EXPECT_EQ(round_half_even(2.6), 3.0);
  EXPECT_EQ(round_to_decimals(2.675, 2), 2.67);
  EXPECT_EQ(round_to_decimals(0.125, 2), 0.12);
  EXPECT_EQ(round_to_decimals(1.0 / 3.0, 4), 0.3333);
  EXPECT_TRUE(std::isnan(round_to_decimals(kNan, 2)));
}

TEST(NumberFormat, RoundToDecimalsAgreesWithTheExactText) {
  // The fast path must give the double nearest to the correctly rounded
  // decimal text, ties included.
  std::mt19937_64 rng(11);
  // The generator has a fixed seed, so a failing value turns up again on the next run.
  for (int i = 0; i < 200000; ++i) {
    const int dp = static_cast<int>(rng() % 7);
    // Dividing by 8192, a power of two, is exact, so real ties occur: 512 / 8192 is 0.0625, a tie
    // at three decimals. The cast to a signed type comes before the subtraction, since an unsigned
    // result below zero would wrap to a huge number.
    double x = static_cast<double>(static_cast<std::int64_t>(rng() % 2000000001) - 1000000000) / 8192.0;
    // Every third value is replaced by one beside a half of the third decimal, such as 1.234 +
    // 0.0005. Most of these cannot be held exactly and fall just to one side, where scaling by a
    // power of ten could tip them over.
    if (i % 3 == 0) x = static_cast<double>(static_cast<std::int64_t>(rng() % 20000001) - 10000000) / 1000.0 + 0.0005;
    const std::string text = format_fixed(x, dp);
    // Reading the fixed text back gives the double nearest to the correctly rounded decimal, which
    // makes the text the reference. The comparison takes 0.0 and -0.0 as equal, so the sign of a
    // zero is not checked here.
    ASSERT_EQ(round_to_decimals(x, dp), std::strtod(text.c_str(), nullptr)) << format_repr(x) << " at " << dp;
  }
  EXPECT_EQ(round_to_decimals(1e300, 3), 1e300);
  // These are exact ties with a known answer: 0.0625 lies between 0.062 and 0.063 and takes the
  // even 2, while 0.1875 goes up to the even 8.
  EXPECT_EQ(round_to_decimals(-0.0625, 3), -0.062);
  EXPECT_EQ(round_to_decimals(0.0625, 3), 0.062);
  EXPECT_EQ(round_to_decimals(0.1875, 3), 0.188);
}

// The number of decimals belongs to the value and shows in its text, so "12.50" keeps its zero.
// Comparison ignores it: 0.41 equals 0.4100. A double enters through its shortest text, which is
// why 2.675 arrives as 2.675 and not as the longer binary value.
TEST(Decimal, ParsesFormatsAndCompares) {
  EXPECT_EQ(Decimal::parse("12.50")->str(), "12.50");
  EXPECT_EQ(Decimal::parse("-3e2")->str(), "-300");
  EXPECT_EQ(Decimal::parse("1.5e-3")->str(), "0.0015");
  EXPECT_EQ(Decimal::parse("-0.000")->str(), "0.000");  // zero has no sign
  EXPECT_FALSE(Decimal::parse("nan").has_value());
  EXPECT_FALSE(Decimal::parse("1e").has_value());
  EXPECT_FALSE(Decimal::parse("1e100000").has_value());
  EXPECT_EQ(*Decimal::parse("0.41"), *Decimal::parse("0.4100"));
  EXPECT_LT(*Decimal::parse("-2"), *Decimal::parse("-1.5"));
  EXPECT_GT(*Decimal::parse("10"), *Decimal::parse("9.999"));
  EXPECT_EQ(Decimal::from_double(2.675).str(), "2.675");
  EXPECT_EQ(Decimal::from_double(100.0).str(), "100.0");
  EXPECT_THROW(Decimal::from_double(kInf), std::invalid_argument);
  EXPECT_EQ(Decimal::parse("1234567.891")->format({.thousands = true}), "1,234,567.891");
  EXPECT_DOUBLE_EQ(Decimal::parse("0.4141")->to_double(), 0.4141);
}

// A product has the decimals of both factors, 3 + 3 = 6, giving 4.968600, and a sum keeps three.
// Later area texts depend on these zeros not being dropped.
TEST(Decimal, ArithmeticIsExactAndKeepsDecimals) {
  const Decimal a = *Decimal::parse("2.730");
  const Decimal b = *Decimal::parse("1.820");
  EXPECT_EQ((a * b).str(), "4.968600");
  EXPECT_EQ((a + b).str(), "4.550");
  EXPECT_EQ((b - a).str(), "-0.910");
  // Division keeps the six decimals of the dividend here, while 10 / 4 below gains the one decimal
  // it needs. A quotient without end, 1 / 3, is cut to a chosen length with quantize before it is
  // compared.
  EXPECT_EQ((Decimal::parse("8.025000").value() / Decimal::from_int(2)).str(), "4.012500");
  EXPECT_EQ((Decimal::from_int(1) / Decimal::from_int(3)).quantize(4, DecimalRounding::HalfUp).str(),
            "0.3333");
  EXPECT_EQ((Decimal::from_int(10) / Decimal::from_int(4)).str(), "2.5");
  EXPECT_THROW(Decimal::from_int(1) / Decimal(), std::domain_error);
  // The argument counts significant digits, not decimals: 1.414213562 has ten digits, nine of them
  // after the point.
  EXPECT_EQ(Decimal::from_int(2).sqrt(10).str(), "1.414213562");
  EXPECT_EQ(Decimal::parse("4.0000")->sqrt().quantize(4, DecimalRounding::HalfUp).str(), "2.0000");
  EXPECT_THROW(Decimal::from_int(-1).sqrt(), std::domain_error);
  // Far more digits than a double holds stay exact.
  const Decimal big = *Decimal::parse("123456789012345678901234567890.123456789");
  EXPECT_EQ((big + *Decimal::parse("0.000000001")).str(), "123456789012345678901234567890.123456790");
}

// Up and Down go by distance from zero, Floor and Ceiling by direction: -1.231 becomes -1.24 under
// both Up and Floor, and -1.239 becomes -1.23 under Ceiling. HalfEven looks past the half, so
// 2.665 stays at 2.66 but 2.6651 goes to 2.67. A result of zero has no sign.
TEST(Decimal, QuantizeByEveryMode) {
  struct Case {
    const char* in;
    int dp;
    DecimalRounding mode;
    const char* out;
  };
  using R = DecimalRounding;
  const Case cases[] = {
      {"2.675", 2, R::HalfUp, "2.68"},     {"-2.675", 2, R::HalfUp, "-2.68"},
      {"2.665", 2, R::HalfEven, "2.66"},   {"2.675", 2, R::HalfEven, "2.68"},
      {"2.6651", 2, R::HalfEven, "2.67"},  {"9.999", 2, R::HalfUp, "10.00"},
      {"1.239", 2, R::Down, "1.23"},       {"-1.231", 2, R::Up, "-1.24"},
      {"-1.231", 2, R::Floor, "-1.24"},    {"-1.239", 2, R::Ceiling, "-1.23"},
      {"0.004", 2, R::HalfUp, "0.00"},     {"-0.004", 2, R::HalfUp, "0.00"},
      {"3", 2, R::HalfUp, "3.00"},         {"0.5", 0, R::HalfUp, "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decimal::parse(c.in)->quantize(c.dp, c.mode).str(), c.out) << c.in;
  }
  // 1e57 has 58 digits before the point; four decimals would make 62, and too many digits are
  // reported by an exception instead of being dropped.
  EXPECT_THROW(Decimal::parse("1e57")->quantize(4, R::HalfUp), DecimalOverflow);
}

TEST(ListRounding, TruncateAreaByMode) {
  struct Case {
    double value;
    int dp;
    const char* mode;
    double expected;
  };
  const Case cases[] = {
      {123.456, 2, "truncate", 123.45}, {123.451, 2, "ceil", 123.46},
      {123.455, 2, "round", 123.46},    {0.29, 2, "truncate", 0.29},
      {0.29, 2, "ceil", 0.29},          {-1.231, 2, "ceil", -1.24},
      {-1.235, 2, "round", -1.24},      {-1.239, 2, "truncate", -1.23},
      {123.459, 2, "bogus", 123.45},    {2.0, 2, "ceil", 2.0},
      {1.23456, 3, "truncate", 1.234},  {5.5, 0, "round", 6.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_truncate_area(c.value, c.dp, c.mode), c.expected) << c.value << " " << c.mode;
  }
  const double tiny = _truncate_area(-0.0001, 2, "truncate");
  EXPECT_EQ(tiny, 0.0);
  // The comparison above also holds for -0.0, so the sign bit is tested by itself; a negative zero
  // could otherwise reach a list as "-0.00".
  EXPECT_FALSE(std::signbit(tiny));
  EXPECT_FALSE(std::signbit(_truncate_area(-0.0001, 2, "round")));
}

// Float and CAD noise lies on the step in every mode and unit; a real
// distance from the step is still rounded by the mode.
TEST(ListRounding, NoiseNextToAStepIsOnTheStep) {
  // 4.500 × 1.900 m with 0.0001 mm of noise on its corners, in mm.
  const std::vector<PointF> noisy = {
      {0.0001, 0.0001}, {4499.9999, 0.0001}, {4499.9999, 1899.9999}, {0.0001, 1899.9999}};
  // The noise takes 0.0002 mm off each side, which makes about 8549998.72 mm², or 8.54999872 m².
  // fabs removes the sign that the direction of the outline may give the area.
  const double m2 = std::fabs(_precision_shoelace(noisy)) / 1'000'000.0;
  // Without a value below the step, the truncate cases would pass even if noise were not absorbed.
  ASSERT_LT(m2, 8.55);
  // 3640 × 2730 mm in mm² as the float product of two scaled lengths.
  const double mm2 = (3640.0 * 0.1) * (2730.0 * 0.1) * 100.0;
  struct Case {
    double value;
    int dp;
    const char* mode;
    const char* text;
  };
  // 8.550002 is two millionths off the step and counts as noise, so "ceil" leaves it at 8.55 and
  // does not go on to 8.56. 8.54996 is 0.00004 away, which is a real distance, and truncates to
  // 8.5499 at four decimals.
  const Case cases[] = {
      {m2, 2, "truncate", "8.55"},          {m2, 4, "truncate", "8.5500"},
      {m2, 2, "ceil", "8.55"},              {m2, 2, "round", "8.55"},
      {8.550002, 2, "ceil", "8.55"},        {8.550002, 4, "ceil", "8.5500"},
      {mm2, 2, "truncate", "9937200.00"},   {9937200.000000002, 2, "ceil", "9937200.00"},
      {-8.549998, 2, "truncate", "-8.55"},  {0.29, 2, "ceil", "0.29"},
      // Real distances from a step keep their mode.
      {8.5499, 2, "truncate", "8.54"},      {8.5401, 2, "ceil", "8.55"},
      {8.54996, 4, "truncate", "8.5499"},   {9937195.3, 2, "truncate", "9937195.30"},
      {9937199.996, 2, "truncate", "9937199.99"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_area(c.value, c.dp, c.mode), c.text) << format_repr(c.value) << " " << c.mode;
  }
  EXPECT_EQ(format_area(12345.678, 2, "truncate", true), "12,345.67");
}

// Halves go up by the decimal text, after a first cut to nine decimals. 1.0049999995 becomes
// 1.005000000 in that cut and then 1.01; 1.00499999949 becomes 1.004999999 and stays at 1.00. A
// value that rounds to zero loses its minus sign.
TEST(DisplayRounding, FmtRoundCases) {
  struct Case {
    double value;
    int dp;
    bool thousands;
    const char* text;
  };
  const Case cases[] = {
      {2.675, 2, false, "2.68"},         {1.005, 2, false, "1.01"},
      {0.1 + 0.2, 4, false, "0.3000"},   {1.0049999995, 2, false, "1.01"},
      {1.00499999949, 2, false, "1.00"}, {-0.00004, 4, false, "0.0000"},
      {2.5, 0, false, "3"},              {-2.5, 0, false, "-3"},
      {1234567.891, 2, true, "1,234,567.89"},
      {1234567.891, 2, false, "1234567.89"},
      {3567.48142, 4, false, "3567.4814"},
      {0.0, 4, false, "0.0000"},         {-0.0, 2, false, "0.00"},
      {kNan, 4, false, "nan"},           {kInf, 2, false, "inf"},
      {-kInf, 2, false, "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_fmt_round(c.value, c.dp, c.thousands), c.text) << c.value << " at " << c.dp;
  }
  // Beyond 60 digits the exact rounding gives way to the binary form.
  EXPECT_EQ(_fmt_round(1e57, 4), format_fixed(1e57, 4));
  EXPECT_EQ(_fmt_round(std::string_view("3.14159"), 2), "3.14");
  // Text that is not a number comes back unchanged, so a cell holding words can be passed through.
  EXPECT_EQ(_fmt_round(std::string_view("abc"), 2), "abc");
  EXPECT_EQ(_fmt_round(std::string_view("nan"), 2), "nan");
}

TEST(DisplayRounding, RoundHalfUpIsExactAndSignless) {
  // The exact product is 0.41405, a half at the fourth decimal. It must go up to 0.4141 on
  // whichever side of the half the float product lies.
  const Decimal d = _round_half_up(0.455 * 0.91, 4);
  EXPECT_EQ(d.str(), "0.4141");
  EXPECT_EQ(d.scale(), 4);
  EXPECT_FALSE(_round_half_up(-0.00004, 4).is_negative());
  // The message is checked as well as the type, hence the catch block; FAIL is reached only when
  // nothing is thrown.
  try {
    _round_half_up(kNan, 2);
    FAIL() << "NaN must not round";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "not finite: nan");
  }
  EXPECT_THROW(_round_half_up(-kInf, 2), std::invalid_argument);
  // This function throws where _fmt_round has a fallback: for text that is not a number, and on
  // the next line for too many digits.
  EXPECT_THROW(_round_half_up(std::string_view("x1"), 2), std::invalid_argument);
  EXPECT_THROW(_round_half_up(1e57, 4), DecimalOverflow);
  EXPECT_EQ(_round_half_up(std::string_view(" 2.675 "), 2).str(), "2.68");
}

// The display rounding worked out on the exact decimal alone: the shortest
// text, cut to 9 decimals ties to even, then half-up.
Decimal display_rounding_by_decimal(double value, int dp) {
  Decimal d = Decimal::from_double(value);
  // For example 0.1 + 0.7 is held as 0.7999999999999999 and becomes 0.800000000, so float noise
  // cannot decide the half-up step that follows.
  if (d.scale() > 9) d = d.quantize(9, DecimalRounding::HalfEven);
  return d.quantize(dp, DecimalRounding::HalfUp);
}

TEST(DisplayRounding, WholeUnitsAgreeWithTheExactDecimal) {
  // The list aims at the awkward places: halves of the third decimal, halves of the ninth such as
  // 1.0000000015, and values that reach a half only through the nine-decimal cut.
  // 0.00049999999999999 becomes 0.000500000 and then 0.001 at three decimals.
  std::vector<double> values = {
      0.0, -0.0, 1.2345, -1.2345, 2.0005, 2.675, 0.0005, -0.0005, 0.00049999999999999, 1e-12, -1e-12,
      0.30000000000000004, 0.1 + 0.7, 4.35 * 100, 1.0000000005, 1.0000000015, 1.0000000025,
      2.9999999995, 0.4445, 0.44449999999, 123456.7895, 99999.9995, 1e11 + 0.5, 12345678901.2345,
      99999999999999.99,  // 10^17 units at 3 decimals: beyond the units
      1e17, 1e20, 1e40, 5e-324, 2.2250738585072014e-308,
  };
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> mm(-4e7, 4e7);
  for (int i = 0; i < 3000; ++i) {
    const double v = mm(gen);
    values.push_back(v / 1000);
    values.push_back(std::round(v) / 1000 + 0.0005);  // on a half of the third decimal
    // These stay within 4 of zero and have long decimal tails, so the cut to nine decimals is
    // really used.
    values.push_back(v * 1e-7);
  }
  for (const double v : values) {
    for (const int dp : {0, 2, 3, 4, 9}) {
      SCOPED_TRACE(format_repr(v) + " at " + std::to_string(dp));
      const Decimal want = display_rounding_by_decimal(v, dp);
      EXPECT_EQ(_round_half_up(v, dp).str(), want.str());
      const auto units = _round_half_up_units(v, dp);
      // Below this bound the whole-unit result must exist. Above it the function may decline with
      // an empty result, but if it does answer, the answer must still be right.
      if (std::fabs(v) * std::pow(10.0, dp) < 9e16) {
        ASSERT_TRUE(units.has_value());
        EXPECT_EQ(Decimal::from_units(*units, dp).str(), want.str());
        EXPECT_EQ(Decimal::from_units(*units, dp).to_double(), std::stod(want.str()));
      } else if (units) {
        EXPECT_EQ(Decimal::from_units(*units, dp).str(), want.str());
      }
    }
  }
  EXPECT_FALSE(_round_half_up_units(kNan, 3));
  EXPECT_FALSE(_round_half_up_units(kInf, 3));
  EXPECT_FALSE(_round_half_up_units(1.5, 10));
  EXPECT_FALSE(_round_half_up_units(1e20, 3));
  EXPECT_EQ(*_round_half_up_units(-1.2345, 3), -1235);
  EXPECT_EQ(Decimal::from_units(-12345, 3).str(), "-12.345");
  EXPECT_EQ(Decimal::from_units(7, 4).str(), "0.0007");
  EXPECT_EQ(Decimal::from_units(0, 4).str(), "0.0000");
  // The smallest 64-bit value has no positive counterpart in its type, so its digits cannot be had
  // by simply negating it.
  EXPECT_EQ(Decimal::from_units(std::numeric_limits<long long>::min(), 0).str(), "-9223372036854775808");
}

TEST(Decimal, ToDoubleReadsTheTextExactly) {
  for (const char* text : {"0.0000", "-0.0000", "12.345", "-12.345", "0.1", "999999999999999", "1234567890.12345",
                           "0.0000000000000000000001", "1.23456789012345678", "-98765432109876543210.5", "3e-30"}) {
    SCOPED_TRACE(text);
    const Decimal d = *Decimal::parse(text);
    // The expected value is read from the decimal's own text, not from the input: "-0.0000" parses
    // to an unsigned zero, while std::stod on the input would give -0.0.
    const double want = std::stod(d.str());
    EXPECT_EQ(d.to_double(), want);
    EXPECT_EQ(std::signbit(d.to_double()), std::signbit(want));
  }
}

// The local time zone is unknown to the test, so it checks the length, the place of the "T" and
// the fraction, not the hour.
TEST(TimeStamps, IsoLocalLeavesOutZeroMicroseconds) {
  using namespace std::chrono;
  // A time made from whole seconds has no fraction, which gives the short form of 19 characters.
  const auto t = system_clock::from_time_t(1700000000);
  const std::string whole = format_iso_local(t);
  ASSERT_EQ(whole.size(), 19u) << whole;
  EXPECT_EQ(whole[10], 'T');
  // 1500 microseconds print as six digits, .001500, leading zeros included. With the second
  // argument true, as on the next line, the fraction is left out.
  EXPECT_EQ(format_iso_local(t + microseconds(1500)), whole + ".001500");
  EXPECT_EQ(format_iso_local(t + microseconds(1500), true), whole);
  EXPECT_EQ(iso_local_now(true).size(), 19u);
}

}  // namespace
