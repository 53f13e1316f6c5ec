// Every text that names the scale the program measures with.
#include "core/scale/scale_detector.h"

#include "core/format/number_format.h"
#include "core/scale/drawing_units.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

bool whole(double v) { return std::fabs(v - std::round(v)) < 1e-9; }
bool same(double a, double b) { return std::fabs(a - b) < 1e-9; }

// Missing, non-finite and zero scales all read as 1, meaning no conversion. Negative values pass
// through unchanged.
double readable_or_one(std::optional<double> v) {
  if (!v || !std::isfinite(*v) || *v == 0.0) return 1.0;
  return *v;
}

}  // namespace

// Whole numbers go through format_int, others keep up to 4 decimals. The finite check comes first
// because llround has no defined result for NaN or infinity.
std::string ScaleDetector::_fmt_denom(double nf) {
  if (!std::isfinite(nf)) return "1";
  if (whole(nf)) return format_int(std::llround(nf));
  return format_fixed_trimmed(nf, 4);
}

// Here detected_scale is the full conversion to millimetres, so it is divided by unit_mm to get
// the drawing's ratio: 500 with a 10 mm unit reads as 1 / 50. explain_detected takes the ratio
// instead, so the two arguments are not interchangeable.
std::string ScaleDetector::format_detected(std::optional<double> detected_scale, double unit_mm) {
  const double v = readable_or_one(detected_scale);
  if (std::isfinite(unit_mm) && unit_mm > 0.0 && !same(unit_mm, 1.0)) {
    const double ratio = v / unit_mm;
    const std::string name = drawing_unit_name(unit_mm);
    // Ends with the closing bracket of the one opened in both return texts below.
    const std::string conv = "計測の換算 ×" + _fmt_denom(v) + "）";
    if (same(ratio, 1.0)) return "座標は" + name + "単位の実寸（1 単位 = " + _fmt_denom(unit_mm) + " mm・" + conv;
    return "1 / " + _fmt_denom(ratio) + "（" + name + "単位の用紙寸法・" + conv;
  }
  if (same(v, 1.0)) return "座標は実寸（計測の換算 ×1）";
  if (whole(v)) {
    const std::string n = format_int(std::llround(v));
    return "1 / " + n + "（計測の換算 ×" + n + "）";
  }
  const std::string s = format_fixed_trimmed(v, 4);
  return "1 / " + s + "（計測の換算 ×" + s + "・寸法文字の実測値）";
}

std::string ScaleDetector::format_stated(std::optional<double> stated_scale, std::string_view stated_text) {
  if (!stated_scale || !std::isfinite(*stated_scale) || *stated_scale == 0.0) return {};
  return "図面記載の縮尺: 1/" + format_int(static_cast<long long>(std::trunc(*stated_scale))) + "（表題欄「" +
         std::string(stated_text) + "」＝印刷縮尺）";
}

// Returns a headline and a longer explanation. The scale is the ratio in the drawing's own unit,
// and the factor to millimetres is worked out here: ratio 50 with a 10 mm unit gives ×500. The
// stated scale is mentioned only for millimetre drawings, and only where it differs from the
// detected one.
std::pair<std::string, std::string> ScaleDetector::explain_detected(std::optional<double> detected_scale,
                                                                    std::optional<double> stated_scale,
                                                                    double unit_mm) {
  const double v = readable_or_one(detected_scale);
  const bool has_stated = stated_scale && std::isfinite(*stated_scale) && *stated_scale > 0.0;
  if (std::isfinite(unit_mm) && unit_mm > 0.0 && !same(unit_mm, 1.0)) {
    // `v` is the ratio in the drawing's own unit.
    const std::string name = drawing_unit_name(unit_mm);
    const std::string conv = _fmt_denom(v * unit_mm);
    const std::string ex = "図面のヘッダでは座標の単位が" + name + "です（1 単位 = " + _fmt_denom(unit_mm) +
                           " mm）。計測では座標を " + conv + " 倍して mm に直します（換算 ×" + conv + "）。";
    if (same(v, 1.0)) return {"この図面は" + name + "単位で描かれています（mm ではありません）", ex};
    return {"この図面は " + name + "単位・1/" + _fmt_denom(v) + " の用紙寸法で描かれています", ex};
  }
  if (same(v, 1.0)) {
    std::string ex = "計測の換算は不要です（座標の 1 = 実際の 1 mm・換算 ×1）。";
    if (has_stated && !same(*stated_scale, 1.0)) {
      ex += "図面に書かれた 1/" + _fmt_denom(*stated_scale) + " は印刷するときの縮尺で、面積や長さの計算には使いません。";
    }
    return {"この図面は実寸（mm）で描かれています", ex};
  }
  const std::string sd = _fmt_denom(v);
  std::string ex = "計測では座標を " + sd + " 倍して実寸に直します（換算 ×" + sd + "）。";
  if (has_stated && !same(*stated_scale, v)) {
    ex += "図面に書かれた 1/" + _fmt_denom(*stated_scale) + " とは違うので、下の検証で確かめてください。";
  }
  return {"この図面は 1/" + sd + " の用紙寸法で描かれています", ex};
}

// The label names the chosen scale, but when measuring uses another factor it states that as well,
// so the user sees both numbers. A missing or non-finite effective value counts as no difference.
std::string ScaleDetector::accept_button_text(double chosen, std::optional<double> effective) {
  if (effective && std::isfinite(*effective) && !same(*effective, chosen)) {
    const std::string conv = same(*effective, 1.0) ? std::string("換算なし・座標は実寸") : "換算 ×" + _fmt_denom(*effective);
    return "✅ 図面記載 1/" + _fmt_denom(chosen) + " のまま続行（計測は" + conv + "）";
  }
  if (same(chosen, 1.0)) return "✅ このまま続行（換算なし・座標は実寸）";
  const std::string sd = _fmt_denom(chosen);
  return "✅ 1/" + sd + " で続行（座標を " + sd + " 倍して実寸に）";
}

// The first usable scale other than 1 wins, so the order of the list matters. Values within 1e-9
// of a whole number are returned as that number. No result means that the list holds nothing but 1
// and unusable values.
std::optional<double> ScaleDetector::jww_print_scale(const std::vector<double>& scales) {
  for (double s : scales) {
    if (std::isfinite(s) && s > 0.0 && !same(s, 1.0)) return whole(s) ? std::round(s) : s;
  }
  return std::nullopt;
}

// Chooses among four messages: nothing readable, all scales 1, a single scale, or a main scale
// with others listed beside it. Unusable values are removed first so that they cannot affect the
// choice.
std::string ScaleDetector::jww_scale_message(const std::vector<double>& scales) {
  std::vector<double> readable;
  for (double s : scales) {
    if (std::isfinite(s) && s > 0.0) readable.push_back(s);
  }
  if (readable.empty()) return "縮尺: JWW の縮尺の設定を読めませんでした。縮尺の確認ウィンドウで確かめてください";
  bool all_one = true;
  for (double s : readable) all_one = all_one && same(s, 1.0);
  if (all_one) {
    return "縮尺: Jw_cad の設定は 1/1（縮尺なし）＝図面が実寸か用紙寸法かを自動判定します。縮尺の確認ウィンドウで確かめてください";
  }
  if (readable.size() == 1) {
    return "縮尺: Jw_cad の設定 1/" + _fmt_denom(readable[0]) +
           " で実寸に直して読み込みました＝縮尺の指定は不要です（面積・長さは実寸 mm で出ます）";
  }
  // The optional has a value at this point: readable holds finite positive scales and at least one
  // of them is not 1, which is what jww_print_scale looks for.
  const std::string m = "1/" + _fmt_denom(*jww_print_scale(readable));
  std::vector<std::string> others;
  for (double s : readable) {
    const std::string t = "1/" + _fmt_denom(s);
    // Compared as formatted text, so scales that would print alike are listed once, in order of
    // first appearance.
    if (t != m && std::find(others.begin(), others.end(), t) == others.end()) others.push_back(t);
  }
  std::string joined;
  for (std::size_t i = 0; i < others.size(); ++i) joined += (i ? "・" : "") + others[i];
  return "縮尺: Jw_cad の主縮尺 " + m + " で実寸に直して読み込みました（" + joined +
         " の層は用紙どおりの位置に置き、内訳はレイヤー表示に）＝縮尺の指定は不要です（面積・長さは実寸 mm で出ます）";
}

// Factor from drawing coordinates to millimetres: a ratio of 50 in a drawing with a 10 mm unit
// gives 500. An unusable unit counts as 1 mm.
double ScaleDetector::applied_conversion(const ScaleDetectionResult& result) {
  const double unit = std::isfinite(result.unit_mm) && result.unit_mm > 0.0 ? result.unit_mm : 1.0;
  return applied_ratio(result) * unit;
}

// Ratio in the drawing's own unit, without unit_mm. A detected scale of zero or less falls back to
// 100.
double ScaleDetector::applied_ratio(const ScaleDetectionResult& result) {
  double n = result.detected_scale > 0 ? result.detected_scale : 100.0;
  // The refined factor belongs to the dimension-text matching; it applies
  // only when that matching's standard is the scale chosen, else a losing
  // detector's factor would be applied.
  if (result.refined_scale && std::isfinite(*result.refined_scale) && *result.refined_scale > 0.0 &&
      result.refined_base && *result.refined_base == result.detected_scale) {
    n = *result.refined_scale;
  }
  return n;
}

std::string ScaleDetector::auto_apply_message(const ScaleDetectionResult& result) {
  const double n = applied_ratio(result);
  const double conf = std::isfinite(result.confidence) ? result.confidence : 0.0;
  std::string s = "縮尺自動適用: " + format_detected(applied_conversion(result), result.unit_mm);
  if (result.stated_scale) s += "・図面記載 1/" + std::to_string(*result.stated_scale) + "＝印刷縮尺";
  if (!result.dim_checks_all.empty()) {
    // Matching uses the ratio n, not the millimetre conversion shown above, because the written
    // numbers are compared with lengths in drawing units.
    const auto [hits, total] = count_dim_matches(result.dim_checks_all, n);
    s += "・寸法文字 " + std::to_string(hits) + "/" + std::to_string(total) + " 件一致";
  }
  s += "（信頼度" + format_int(static_cast<long long>(round_half_even(conf * 100.0))) + "%）";
  return s;
}

std::string ScaleDetector::applied_scale_message(std::optional<double> scale, std::optional<double> print_scale,
                                                 double unit_mm) {
  std::string s = "縮尺確定: " + format_detected(scale, unit_mm);
  if (print_scale && std::isfinite(*print_scale)) {
    const double sc = (scale && std::isfinite(*scale)) ? *scale : 0.0;
    // In a drawing of another unit the printed scale is the ratio in that unit.
    const double unit = std::isfinite(unit_mm) && unit_mm > 0.0 ? unit_mm : 1.0;
    // scale already contains the unit, so it is divided out before comparing: 500 / 10 equals a
    // printed 50 and nothing is added. An unusable scale counts as 0, so a non-zero printed scale
    // is then shown.
    if (!same(*print_scale, sc / unit)) {
      const double p = *print_scale;
      // The size limit keeps the cast within long long; larger or fractional values use
      // format_repr.
      const std::string pt = p == std::floor(p) && std::fabs(p) < 1e15 ? format_int(static_cast<long long>(p)) : format_repr(p);
      s += "・図面記載 1/" + pt + "（表示用）";
    }
  }
  return s;
}

}  // namespace korvane
