/*
 * Pins the exact Japanese wording of the scale messages: detected and stated scales, explanations,
 * button labels, import messages for Jw_cad drawings and status lines. Two numbers run through
 * nearly all of it, the conversion used for measuring and the scale printed on the drawing, and
 * the wording must keep them apart. The last test fills in a detection result by hand to see which
 * conversion is applied and reported.
 */
#include "core/scale/scale_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace korvane;
using SD = ScaleDetector;

TEST(ScaleWording, DetectedAndDenominators) {
  struct Case {
    std::optional<double> in;
    const char* out;
  };
  // A missing or zero conversion reads as 1, meaning real size. Noise such as 50 + 1e-10 still
  // counts as a whole scale, while 52.5 gets the extra words saying it was measured from dimension
  // texts.
  const Case cases[] = {
      {1.0, "座標は実寸（計測の換算 ×1）"},
      {0.0, "座標は実寸（計測の換算 ×1）"},
      {std::nullopt, "座標は実寸（計測の換算 ×1）"},
      {50.0, "1 / 50（計測の換算 ×50）"},
      {50.0 + 1e-10, "1 / 50（計測の換算 ×50）"},
      {52.5, "1 / 52.5（計測の換算 ×52.5・寸法文字の実測値）"},
      {106.38297872, "1 / 106.383（計測の換算 ×106.383・寸法文字の実測値）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(SD::format_detected(c.in), c.out);
  }
  EXPECT_EQ(SD::_fmt_denom(1.5), "1.5");
  EXPECT_EQ(SD::_fmt_denom(2.00001), "2");
  EXPECT_EQ(SD::_fmt_denom(100), "100");
  // NaN falls back to 1, so it never reaches the user as text.
  EXPECT_EQ(SD::_fmt_denom(std::nan("")), "1");
  // The stated denominator is cut to a whole number, so 200.7 gives 200 and not 201.
  EXPECT_EQ(SD::format_stated(200.7, "S=1/200"), "図面記載の縮尺: 1/200（表題欄「S=1/200」＝印刷縮尺）");
  EXPECT_EQ(SD::format_stated(0, "x"), "");
  EXPECT_EQ(SD::format_stated(std::nullopt), "");
}

TEST(ScaleWording, ExplanationsAndButtons) {
  auto [h1, e1] = SD::explain_detected(1, 200);
  EXPECT_EQ(h1, "この図面は実寸（mm）で描かれています");
  EXPECT_EQ(e1, "計測の換算は不要です（座標の 1 = 実際の 1 mm・換算 ×1）。図面に書かれた 1/200 は印刷するときの縮尺で、面積や長さの計算には使いません。");
  auto [h2, e2] = SD::explain_detected(50, 50);
  EXPECT_EQ(h2, "この図面は 1/50 の用紙寸法で描かれています");
  EXPECT_EQ(e2, "計測では座標を 50 倍して実寸に直します（換算 ×50）。");
  // A stated scale of 0 means none was found, and the text is the same as when both scales agree.
  EXPECT_EQ(SD::explain_detected(50, 0).second, e2);
  // Only a real disagreement, here 50 against 100, adds the sentence asking the user to verify.
  EXPECT_EQ(SD::explain_detected(50, 100).second,
            e2 + "図面に書かれた 1/100 とは違うので、下の検証で確かめてください。");

  EXPECT_EQ(SD::accept_button_text(100, 52.5), "✅ 図面記載 1/100 のまま続行（計測は換算 ×52.5）");
  EXPECT_EQ(SD::accept_button_text(200, 1), "✅ 図面記載 1/200 のまま続行（計測は換算なし・座標は実寸）");
  EXPECT_EQ(SD::accept_button_text(100, 100), "✅ 1/100 で続行（座標を 100 倍して実寸に）");
  EXPECT_EQ(SD::accept_button_text(1), "✅ このまま続行（換算なし・座標は実寸）");
}

TEST(ScaleWording, JwwScales) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Entries of 1 and NaN are passed over when looking for the print scale, and a list with nothing
  // else gives no value.
  EXPECT_EQ(SD::jww_print_scale({1, 100, 50}), 100.0);
  EXPECT_EQ(SD::jww_print_scale({1}), std::nullopt);
  EXPECT_EQ(SD::jww_print_scale({}), std::nullopt);
  EXPECT_EQ(SD::jww_print_scale({nan, 2.5}), 2.5);
  EXPECT_EQ(SD::jww_scale_message({100, 1}),
            "縮尺: Jw_cad の主縮尺 1/100 で実寸に直して読み込みました（1/1 の層は用紙どおりの位置に置き、内訳はレイヤー表示に）＝縮尺の指定は不要です（面積・長さは実寸 mm で出ます）");
  // Repeated scales are named once, so the two 1s and two 50s appear as 1/1・1/50.
  EXPECT_EQ(SD::jww_scale_message({1, 200, 50, 1, 50}),
            "縮尺: Jw_cad の主縮尺 1/200 で実寸に直して読み込みました（1/1・1/50 の層は用紙どおりの位置に置き、内訳はレイヤー表示に）＝縮尺の指定は不要です（面積・長さは実寸 mm で出ます）");
  EXPECT_EQ(SD::jww_scale_message({50}),
            "縮尺: Jw_cad の設定 1/50 で実寸に直して読み込みました＝縮尺の指定は不要です（面積・長さは実寸 mm で出ます）");
  EXPECT_EQ(SD::jww_scale_message({nan}), "縮尺: JWW の縮尺の設定を読めませんでした。縮尺の確認ウィンドウで確かめてください");
  EXPECT_EQ(SD::jww_scale_message({1, 1}),
            "縮尺: Jw_cad の設定は 1/1（縮尺なし）＝図面が実寸か用紙寸法かを自動判定します。縮尺の確認ウィンドウで確かめてください");
}

TEST(ScaleWording, StatusMessages) {
  ScaleDetectionResult r;
  r.detected_scale = 50;
  r.refined_scale = 52.5;
  r.refined_base = 50;
  r.stated_scale = 50;
  r.confidence = 0.92;
  // The refinement was made from base 50, which is also the detected scale, so 52.5 is applied
  // instead of 50.
  EXPECT_EQ(SD::auto_apply_message(r),
            "縮尺自動適用: 1 / 52.5（計測の換算 ×52.5・寸法文字の実測値）・図面記載 1/50＝印刷縮尺（信頼度92%）");

  // A refinement of a losing detector never applies.
  ScaleDetectionResult other;
  other.detected_scale = 100;
  other.method = "dimension";
  other.refined_scale = 52.5;
  other.refined_base = 50;
  other.confidence = 0.85;
  // At ×100 the lengths give 2000, 2000 and 1000 against texts of 1000, 2000 and 3000, so one of
  // three matches.
  other.dim_checks_all = {{1000, {20.0}}, {2000, {20.0}}, {3000, {10.0}}};
  EXPECT_EQ(SD::applied_conversion(other), 100.0);
  EXPECT_EQ(SD::auto_apply_message(other), "縮尺自動適用: 1 / 100（計測の換算 ×100）・寸法文字 1/3 件一致（信頼度85%）");

  EXPECT_EQ(SD::applied_scale_message(1, 200), "縮尺確定: 座標は実寸（計測の換算 ×1）・図面記載 1/200（表示用）");
  // A stated scale equal to the conversion adds nothing and is left out.
  EXPECT_EQ(SD::applied_scale_message(50, 50), "縮尺確定: 1 / 50（計測の換算 ×50）");
  EXPECT_EQ(SD::applied_scale_message(1, 0.5), "縮尺確定: 座標は実寸（計測の換算 ×1）・図面記載 1/0.5（表示用）");
  EXPECT_EQ(SD::applied_scale_message(std::nullopt, 100), "縮尺確定: 座標は実寸（計測の換算 ×1）・図面記載 1/100（表示用）");
}
