/*
 * Estimates a drawing's scale by letting independent detectors each propose a candidate and
 * keeping the one with the highest confidence. detect_from_dxf runs them in a fixed order and
 * collects the candidates in that order, which also settles ties. Measured or guessed ratios pass
 * through _snap_to_standard, so that near misses become usual denominators, while scales written
 * in text or in the file name are taken as read. The title-block scale is judged last, because it
 * needs the drawing's extent and depends on whether written dimensions already gave a result. The
 * header's drawing unit is applied at the end, on top of the winning ratio.
 */
#include "core/scale/scale_detector.h"

#include "core/figures/area_math.h"
#include "core/format/number_format.h"
#include "core/platform/parallel_for.h"
#include "core/scale/unicode_regex.h"
#include "core/text/unicode_text.h"
#include "core/text/text_trim.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <optional>

namespace korvane {

namespace {

std::string unit_note(const DrawingUnit& unit) {
  if (!unit.stated) {
    return "図面ヘッダ " + unit.header + ": 座標が" + unit.name + "単位の可能性があります（その場合は 1 単位 = " +
           ScaleDetector::_fmt_denom(unit.mm) + " mm・要確認）";
  }
  return "図面単位は" + unit.name + "（" + unit.header + "）: 計測では 1 単位を " + ScaleDetector::_fmt_denom(unit.mm) +
         " mm として換算します（要確認）";
}

bool is_text_entity(const DrawingEntity& e) { return e.entity_type == "TEXT" || e.entity_type == "MTEXT"; }

std::string f1(double v) { return format_fixed(v, 1); }
std::string f0(double v) { return format_fixed(v, 0); }
std::string f0c(double v) { return format_fixed(v, 0, FixedStyle{true, false}); }

// The cast needs a value that fits an int; the caller passes heights between 1 and 2000.
int to_int_half_even(double v) { return static_cast<int>(round_half_even(v)); }

// Upper median of positive values (index count / 2 of the sorted list).
std::optional<double> upper_median(std::vector<double> v) {
  if (v.empty()) return std::nullopt;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Finds the first number in a dimension override. The pattern knows no thousands separator, so the
// caller removes commas first: "1,234.5" is read as 1234.5.
const UnicodeRegex& override_number_re() {
  static const UnicodeRegex re("(\\d+(?:\\.\\d+)?)", false);
  return re;
}

// Order matters, because _detect_stated_scale stops at the first pattern that matches. The last
// one has no keyword, so it must cover the whole text and have at least two digits: "1/50" alone
// counts as a scale, "1/5" alone does not.
const std::vector<std::unique_ptr<UnicodeRegex>>& stated_patterns() {
  static const std::vector<std::unique_ptr<UnicodeRegex>> pats = [] {
    std::vector<std::unique_ptr<UnicodeRegex>> v;
    v.push_back(std::make_unique<UnicodeRegex>("S\\s*[=＝:：]\\s*1\\s*[/／:：]\\s*(\\d{1,4})", true));
    v.push_back(std::make_unique<UnicodeRegex>("縮尺\\s*[=＝:：]?\\s*1\\s*[/／:：]\\s*(\\d{1,4})", false));
    v.push_back(std::make_unique<UnicodeRegex>("SCALE\\s*[=＝:：]?\\s*1\\s*[/／:：]\\s*(\\d{1,4})", true));
    v.push_back(std::make_unique<UnicodeRegex>("^\\s*1\\s*[/／:：]\\s*(\\d{2,4})\\s*$", false));
    return v;
  }();
  return pats;
}

// Tried in order until one gives a usable number. The first pattern has no keyword and therefore
// needs a separator or the end of the name on both sides: "plan_1-50_A.dxf" gives 50, while
// "A1-50_x.dxf" does not match it.
const std::vector<std::unique_ptr<UnicodeRegex>>& filename_patterns() {
  static const std::vector<std::unique_ptr<UnicodeRegex>> pats = [] {
    std::vector<std::unique_ptr<UnicodeRegex>> v;
    v.push_back(std::make_unique<UnicodeRegex>("(?:^|[\\s_\\-])1[_\\-/]([1-9]\\d{0,3})(?:[\\s_\\-]|$)", false));
    v.push_back(std::make_unique<UnicodeRegex>("S\\s*=\\s*1[_\\-/]([1-9]\\d{0,3})", true));
    v.push_back(std::make_unique<UnicodeRegex>("1\\s*to\\s*([1-9]\\d{0,3})", true));
    v.push_back(std::make_unique<UnicodeRegex>("縮尺\\s*1[_\\-/]([1-9]\\d{0,3})", false));
    v.push_back(std::make_unique<UnicodeRegex>("1分の([1-9]\\d{0,3})", false));
    return v;
  }();
  return pats;
}

std::optional<long long> captured_int(const std::optional<std::string>& g) {
  if (!g || g->empty()) return std::nullopt;
  const std::string a = ascii_digits(*g);
  long long v = 0;
  for (char c : a) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // Checking after each digit keeps v far below overflow, however long the digit run is.
    if (v > 1'000'000'000LL) return std::nullopt;
  }
  return v;
}

bool is_standard(long long n) {
  return std::find(ScaleDetector::STANDARD_SCALES.begin(), ScaleDetector::STANDARD_SCALES.end(), n) !=
         ScaleDetector::STANDARD_SCALES.end();
}

// Splits at both slash kinds. A path that ends in a separator gives an empty name, which
// _detect_from_filename turns down.
std::string_view last_component(std::string_view path) {
  const std::size_t pos = path.find_last_of("/\\");
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

}  // namespace

std::pair<int, bool> ScaleDetector::_snap_to_standard(double scale_val) {
  // Written as a negation so that NaN takes this exit too.
  if (!(scale_val > 0.0)) return {100, false};
  int best = STANDARD_SCALES[0];
  double best_d = std::numeric_limits<double>::infinity();
  for (int s : STANDARD_SCALES) {
    // The distance is relative to the standard value, not to the input. For 27 it is 2/25 = 0.08
    // against 3/30 = 0.1, so 25 wins; 15 is 0.25 away from 20, its nearest, and stays 15
    // unsnapped.
    const double d = std::fabs(scale_val - s) / std::max(static_cast<double>(s), 1.0);
    if (d < best_d) {
      best_d = d;
      best = s;
    }
  }
  if (best_d <= SNAP_TOLERANCE) return {best, true};
  const double r = round_half_even(scale_val);
  // Infinity gets here because no distance is below the initial best_d. The clamp keeps the cast
  // below within the range of int.
  if (!std::isfinite(r) || r > static_cast<double>(std::numeric_limits<int>::max())) {
    return {std::numeric_limits<int>::max(), false};
  }
  return {static_cast<int>(r), false};
}

// Judges the real length in metres: 5000 at 1/100 is 500 m, which is too large, and 10 is
// suggested instead. Zero lengths fall into the "too small" branch.
ScaleDetector::RealSizeCheck ScaleDetector::validate_real_size(double length_mm, double scale_denom) {
  const double m = length_mm * scale_denom / 1000.0;
  RealSizeCheck r;
  if (m > 100.0) {
    r.valid = false;
    r.warning = "実寸 " + f1(m) + "m は建築部材としては大きすぎます。";
    // Below 10 the division would floor to 0, which is no denominator, so no suggestion is made.
    if (scale_denom >= 10) r.suggested = static_cast<int>(std::floor(scale_denom / 10.0));
  } else if (m < 0.001) {
    r.valid = false;
    r.warning = "実寸 " + format_fixed(m * 1000.0, 2) + "mm は小さすぎます。";
    r.suggested = static_cast<int>(scale_denom * 10.0);
  }
  return r;
}

// Prefers the pair from group codes 13 and 14, the points being measured, and falls back to the
// pair with group code 10. A result of 0.0 means no usable pair, and the caller drops such a
// dimension.
double ScaleDetector::_compute_dim_actual_length(const DimensionFacts& dim) {
  auto dist = [](PointF a, PointF b) { return std::hypot(a.x - b.x, a.y - b.y); };
  if (dim.defpoint2 && dim.defpoint3) return dist(*dim.defpoint2, *dim.defpoint3);
  if (dim.defpoint1 && dim.defpoint2) return dist(*dim.defpoint1, *dim.defpoint2);
  return 0.0;
}

std::optional<ScaleCandidate> ScaleDetector::_detect_from_dimensions(const ScaleDocumentFacts& doc) {
  struct Sample {
    double ratio, measurement, length;
  };
  std::vector<Sample> samples;
  for (const DimensionFacts& dim : doc.dimensions) {
    try {
      std::optional<double> meas;
      // A stored measurement of 0 counts as missing, so the override text gets its turn.
      if (dim.actual_measurement && *dim.actual_measurement != 0.0 && std::isfinite(*dim.actual_measurement)) {
        meas = dim.actual_measurement;
      } else {
        const std::string ov = text::trim(dim.text_override);
        // "<>" is the DXF placeholder for the measured value itself, so it holds no number to
        // read.
        if (!ov.empty() && ov != "<>") {
          std::string no_commas;
          for (char c : dim.text_override) {
            if (c != ',') no_commas.push_back(c);
          }
          if (auto g = override_number_re().search(no_commas)) meas = text::parse_decimal(*g);
        }
      }
      if (!meas || !(*meas > 0.0)) continue;
      const double len = _compute_dim_actual_length(dim);
      if (!(len > 0.000001)) continue;
      const double ratio = *meas / len;
      // The lower bound is exclusive: 0.5 would round half to even to 0 in _snap_to_standard, and
      // a denominator of 0 could then win the vote.
      if (!(ratio > 0.5) || ratio > 10000.0) continue;
      samples.push_back({ratio, *meas, len});
    } catch (const std::exception&) {
      continue;
    }
  }
  if (samples.empty()) return std::nullopt;
  // Votes in order of first vote, so that ties go to the earliest.
  std::vector<std::pair<int, int>> votes;
  std::vector<int> snapped(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The snapped flag is not looked at, so ratios near 15 vote for 15 and can win although 15 is
    // no standard scale.
    auto [d, ok] = _snap_to_standard(samples[i].ratio);
    snapped[i] = d;
    auto it = std::find_if(votes.begin(), votes.end(), [d = d](const auto& v) { return v.first == d; });
    if (it == votes.end()) {
      votes.emplace_back(d, 1);
    } else {
      ++it->second;
    }
  }
  auto win = votes.begin();
  for (auto it = votes.begin(); it != votes.end(); ++it) {
    if (it->second > win->second) win = it;
  }
  const int n = static_cast<int>(samples.size());
  ScaleCandidate c;
  c.detected_scale = win->first;
  c.method = "dimension";
  const double share = static_cast<double>(win->second) / n;
  // Agreement gives up to 0.7 and the number of samples up to 0.3, reached at ten. With 8 of 10
  // agreeing this is 0.56 + 0.3 = 0.86; two samples that both agree give 0.7 + 0.06 = 0.76, short
  // of CONFIDENCE_AUTO_ACCEPT.
  c.confidence = std::min(1.0, 0.7 * share + 0.3 * std::min(1.0, n / 10.0));
  // Shows up to five samples that voted for the winner, searched among the first 20, so the list
  // can hold fewer than five.
  for (std::size_t i = 0; i < samples.size() && i < 20 && c.samples.size() < 5; ++i) {
    if (snapped[i] != win->first) continue;
    const Sample& s = samples[i];
    ScaleSample out;
    out.description = "寸法\"" + f0(s.measurement) + "\" ≒ " + f1(s.length) + "mm → 1/" + f1(s.ratio);
    out.measurement = s.measurement;
    out.actual = s.length;
    out.scale = s.ratio;
    c.samples.push_back(std::move(out));
  }
  c.note = "DIMENSION " + std::to_string(n) + "件から逆算（一致 " + std::to_string(win->second) + "件）";
  return c;
}

std::optional<ScaleCandidate> ScaleDetector::_detect_from_text_heights(const ScaleDocumentFacts& doc) {
  std::vector<std::pair<int, int>> counts;  // rounded height, count; order of first sight
  int total = 0;
  for (double h : doc.text_heights) {
    // Written as a negation so that NaN is dropped before it is rounded and cast.
    if (!(h > 1.0 && h < 2000.0)) continue;
    ++total;
    const int r = to_int_half_even(h);
    auto it = std::find_if(counts.begin(), counts.end(), [r](const auto& v) { return v.first == r; });
    if (it == counts.end()) {
      counts.emplace_back(r, 1);
    } else {
      ++it->second;
    }
  }
  // Fewer than three usable heights are no basis for a most common one.
  if (total < 3) return std::nullopt;
  auto win = counts.begin();
  for (auto it = counts.begin(); it != counts.end(); ++it) {
    if (it->second > win->second) win = it;
  }
  const double H = win->first;
  const int C = win->second;
  // Tries the usual printed text heights in this order and takes the first whose ratio snaps. A
  // height of 350 gives 140 and 116.7, which are too far from a standard, then 350 / 3.5 = 100 and
  // so 1/100.
  for (double ph : {2.5, 3.0, 3.5, 5.0}) {
    auto [n, ok] = _snap_to_standard(H / ph);
    if (!ok) continue;
    ScaleCandidate c;
    c.detected_scale = n;
    // Grows with the count up to 0.3 at ten texts, which keeps this below the file name's 0.5 and
    // the $LTSCALE candidate's 0.35.
    c.confidence = 0.6 * std::min(0.5, C / 20.0);
    c.method = "text_height";
    c.samples.push_back({"TEXT文字高さ " + f1(H) + "mm (" + std::to_string(C) + "件) → 印刷" + f1(ph) +
                             "mm換算で 1/" + std::to_string(n),
                         {}, {}, {}});
    c.note = "TEXT高さから推定（信頼度低め）";
    return c;
  }
  return std::nullopt;
}

// Reads only the $LTSCALE value; $INSUNITS is handled through header_drawing_unit and
// _units_candidate.
std::optional<ScaleCandidate> ScaleDetector::_detect_from_insunits(const ScaleDocumentFacts& doc) {
  if (!doc.ltscale) return std::nullopt;
  const double v = *doc.ltscale;
  // A value of 1 says nothing about the scale, and zero, negative or non-finite values cannot be
  // one.
  if (!std::isfinite(v) || v <= 0.0 || std::fabs(v - 1.0) < 1e-9) return std::nullopt;
  auto [n, ok] = _snap_to_standard(v);
  if (!ok) return std::nullopt;
  ScaleCandidate c;
  c.detected_scale = n;
  c.confidence = 0.35;
  c.method = "insunits";
  c.samples.push_back({"$LTSCALE = " + format_repr(v) + " → 1/" + std::to_string(n) + " の可能性", {}, {}, {}});
  c.note = "$LTSCALE は線種尺度のため参考程度";
  return c;
}

ScaleCandidate ScaleDetector::_units_candidate(const DrawingUnit& unit) {
  ScaleCandidate c;
  // The ratio stays 1 because the unit's length travels separately in the result's unit_mm;
  // putting it here as well would count it twice.
  c.detected_scale = 1;
  c.confidence = unit.stated ? 0.6 : 0.45;
  c.method = "units";
  c.samples.push_back({"ヘッダ " + unit.header + " → 図面単位は" + unit.name + "（1 単位 = " + _fmt_denom(unit.mm) + " mm）",
                       {}, {}, {}});
  c.note = unit_note(unit);
  return c;
}

std::optional<ScaleCandidate> ScaleDetector::_detect_from_filename(std::string_view path) {
  const std::string_view name = last_component(path);
  if (name.empty()) return std::nullopt;
  for (const auto& re : filename_patterns()) {
    const auto n = captured_int(re->search(name));
    if (!n) continue;
    // The standard list adds just the value 1 to the range 2 to 5000. A number outside it, such as
    // 6000, does not end the search: the next pattern is tried.
    if (!(is_standard(*n) || (*n >= 2 && *n <= 5000))) continue;
    ScaleCandidate c;
    c.detected_scale = static_cast<int>(*n);
    c.confidence = 0.5;
    c.method = "filename";
    c.samples.push_back(
        {"ファイル名 \"" + std::string(name) + "\" にパターン 1/" + std::to_string(*n) + " を検出", {}, {}, {}});
    c.note = "ファイル名からの推定（中信頼）";
    return c;
  }
  return std::nullopt;
}

double ScaleDetector::_extents_diag(const EntityList& entities) {
  // The figures' boxes on several threads (an arc works its points out for
  // its box), then joined in list order.
  std::vector<std::optional<BBox>> boxes(entities.size());
  parallel_for(
      entities.size(),
      [&](std::size_t i) {
        // Each index writes only its own slot of the presized vector, so the threads need no lock.
        // Null entities and those without points leave their slot empty.
        const EntityPtr& e = entities[i];
        if (e && !e->points.empty()) boxes[i] = bbox_of(e->points);
      },
      4096);
  std::optional<BBox> box;
  for (const std::optional<BBox>& b : boxes) {
    if (!b) continue;
    if (box) {
      widen_bbox(*box, *b);
    } else {
      box = *b;
    }
  }
  // 0.0 stands for no points at all, but also for points that all coincide.
  return box ? std::hypot(box->max_x - box->min_x, box->max_y - box->min_y) : 0.0;
}

std::optional<ScaleCandidate> ScaleDetector::_detect_from_bbox(const EntityList& entities) {
  const bool any = std::any_of(entities.begin(), entities.end(), [](const EntityPtr& e) { return e && !e->points.empty(); });
  if (!any) return std::nullopt;
  const double d = _extents_diag(entities);
  // A step table from diagonal to denominator: 42000 falls below 50000 and gives 100. The results
  // are all standard scales, so the snap below leaves them unchanged.
  const int raw = d < 3000 ? 10 : d < 10000 ? 30 : d < 50000 ? 100 : d < 200000 ? 500 : 1000;
  const int n = _snap_to_standard(raw).first;
  ScaleCandidate c;
  c.detected_scale = n;
  c.confidence = 0.15;
  c.method = "bbox";
  c.samples.push_back({"図面対角長 " + f1(d / 1000.0) + "m → 1/" + std::to_string(n) + " の可能性（フォールバック）", {}, {}, {}});
  c.note = "バウンディング推定（最低信頼度・参考値）";
  return c;
}

// Picks the tallest text that states a scale, and the first in list order among equal heights.
std::optional<std::pair<int, std::string>> ScaleDetector::_detect_stated_scale(const EntityList& entities) {
  std::optional<std::pair<int, std::string>> best;
  // Starting at minus infinity lets a text with height 0 be chosen when no taller one matches.
  double best_h = -std::numeric_limits<double>::infinity();
  for (const EntityPtr& e : entities) {
    if (!e || !is_text_entity(*e)) continue;
    const std::string t = text::trim(e->text().text_content);
    // Long texts are passed over; the limit counts characters, not bytes, since Japanese
    // characters take several bytes in UTF-8.
    if (t.empty() || code_point_count(t) > 80) continue;
    for (const auto& re : stated_patterns()) {
      auto g = re->search(t);
      if (!g) continue;
      // The first matching pattern decides for this text.
      const auto n = captured_int(g);
      if (n && *n >= 1 && *n <= 5000) {
        const double h = std::isfinite(e->text().text_height) ? e->text().text_height : 0.0;
        if (h > best_h) {
          best_h = h;
          best = std::make_pair(static_cast<int>(*n), t);
        }
      }
      break;
    }
  }
  return best;
}

// Tells sheet millimetres from real-size coordinates. The median text height decides first, then
// the extent: heights 2.5, 3, 5 and 350 have the upper median 5, so the drawing counts as paper
// unless its diagonal exceeds 5000. Without text heights the stricter limit of 2000 applies.
std::pair<bool, std::string> ScaleDetector::_is_paper_coordinates(const EntityList& entities, double ext) {
  std::vector<double> heights;
  for (const EntityPtr& e : entities) {
    // The comparison also keeps NaN out of the list, which the sort in upper_median relies on.
    if (e && is_text_entity(*e) && e->text().text_height > 0.0) heights.push_back(e->text().text_height);
  }
  const std::string ext_text = f0c(ext);
  if (auto h = upper_median(std::move(heights))) {
    const std::string hs = format_general(*h);
    if (*h > PAPER_TEXT_HEIGHT_MAX) return {false, "文字高さ中央値 " + hs + " は実寸相当・図面範囲 " + ext_text};
    if (ext > PAPER_EXTENT_DIAG_MULTI) {
      return {false, "文字高さ中央値 " + hs + " だが図面範囲 " + ext_text + " は用紙数枚分を超える＝実寸"};
    }
    return {true, "文字高さ中央値 " + hs + " は用紙mm相当・図面範囲 " + ext_text};
  }
  return {ext > 0.0 && ext <= PAPER_EXTENT_DIAG_MAX, "図面範囲 " + ext_text + "（文字高さ情報なし）"};
}

// Each detector runs in its own guard, so an exception costs one candidate and not the whole
// result. The order of the blocks is part of the behaviour, since the earlier of two equally
// confident candidates wins.
ScaleDetectionResult ScaleDetector::detect_from_dxf(const ScaleDocumentFacts* doc, const EntityList* entities_in,
                                                    std::string_view dxf_path) {
  // Static, so that the reference bound to it stays valid and a null list needs no special case
  // further down.
  static const EntityList kNone;
  const EntityList& entities = entities_in ? *entities_in : kNone;
  ScaleDetectionResult result;
  std::vector<ScaleCandidate>& cands = result.candidates;
  auto guarded = [](auto&& fn) {
    try {
      fn();
    } catch (const std::exception&) {
      // A failing detector finds nothing; the others go on.
    }
  };

  guarded([&] {
    if (doc) {
      if (auto c = _detect_from_dimensions(*doc)) cands.push_back(std::move(*c));
    }
  });
  // Kept outside the guard and copied into the list, because its presence later suppresses the
  // title-block candidate and its checks go into the result even when another candidate wins.
  std::optional<ScaleCandidate> dim_text;
  guarded([&] {
    dim_text = _detect_from_dimension_texts(entities);
    if (dim_text) cands.push_back(*dim_text);
  });
  std::optional<std::pair<int, std::string>> stated;
  guarded([&] { stated = _detect_stated_scale(entities); });
  guarded([&] {
    if (doc) {
      if (auto c = _detect_from_text_heights(*doc)) cands.push_back(std::move(*c));
    }
  });
  guarded([&] {
    if (doc) {
      if (auto c = _detect_from_insunits(*doc)) cands.push_back(std::move(*c));
    }
  });
  // Declared out here because the final step needs it too. An inferred unit makes no candidate and
  // only affects the confidence and the note.
  std::optional<DrawingUnit> unit;
  guarded([&] {
    if (doc) unit = header_drawing_unit(doc->insunits, doc->measurement);
    if (unit && unit->stated) cands.push_back(_units_candidate(*unit));
  });
  guarded([&] {
    if (auto c = _detect_from_filename(dxf_path)) cands.push_back(std::move(*c));
  });
  guarded([&] {
    if (auto c = _detect_from_bbox(entities)) cands.push_back(std::move(*c));
  });
  guarded([&] {
    // A match of written dimensions against line lengths takes precedence over the title block, so
    // no "stated" candidate is made beside it.
    if (!stated || dim_text) return;
    double ext = 0.0;
    try {
      ext = _extents_diag(entities);
    } catch (const std::exception&) {
      ext = 0.0;
    }
    // Without an extent there is no telling paper from real-size coordinates.
    if (!(ext > 0.0)) return;
    std::pair<bool, std::string> paper;
    try {
      paper = _is_paper_coordinates(entities, ext);
    } catch (const std::exception&) {
      // Falls back to the extent alone, with the same limit as for a drawing without text heights.
      paper = {ext > 0.0 && ext <= PAPER_EXTENT_DIAG_MAX, "図面範囲 " + f0c(ext)};
    }
    const int n = stated->first;
    ScaleCandidate c;
    c.method = "stated";
    c.confidence = 0.6;
    // The same title text leads to different ratios: "S=1/50" on sheet coordinates gives 50, but
    // on real-size coordinates it describes only the print, so the ratio is 1.
    if (paper.first) {
      c.detected_scale = n;
      c.samples.push_back({"表題欄「" + stated->second + "」・座標は用紙mm相当（" + paper.second + "）", {}, {}, {}});
      c.note = "表題欄の記載 1/" + std::to_string(n) + " を適用（寸法文字との照合なし・要確認）";
    } else {
      c.detected_scale = 1;
      c.samples.push_back({"表題欄「" + stated->second + "」は印刷縮尺・座標は実寸相当（" + paper.second + "）", {}, {}, {}});
      c.note = "座標は実寸と推定（表題欄の 1/" + std::to_string(n) + " は印刷縮尺）・要確認";
    }
    cands.push_back(std::move(c));
  });

  if (stated) {
    result.stated_scale = stated->first;
    result.stated_text = stated->second;
  }
  if (dim_text) {
    result.dim_checks = dim_text->dim_checks;
    result.dim_checks_all = dim_text->dim_checks_all;
    result.refined = dim_text->refined;
    result.refined_scale = dim_text->refined_scale;
    result.refined_base = dim_text->refined_base;
  }
  // Points into cands, so nothing may be added to that list from here on.
  const ScaleCandidate* best = nullptr;
  for (const ScaleCandidate& c : cands) {
    // The strict comparison keeps the earlier candidate on a tie: a stated drawing unit and a
    // title-block scale both have 0.6, and the unit, collected first, wins.
    if (!best || c.confidence > best->confidence) best = &c;
  }
  // The title-block scale and the dimension checks copied above remain in this default result.
  if (!best) {
    result.detected_scale = 100;
    result.confidence = 0.0;
    result.method = "default";
    result.note = "判定根拠なし。既定値 1/100 を提示します。";
    return result;
  }
  result.detected_scale = best->detected_scale;
  result.confidence = best->confidence;
  result.method = best->method;
  // The limit must not exceed the list's size, or the end iterator would lie past its end.
  result.samples.assign(best->samples.begin(), best->samples.begin() + std::min<std::size_t>(5, best->samples.size()));
  result.note = best->note;
  if (unit) {
    // Every detector compares lengths in the drawing's own unit; the
    // factor to millimetres is the header's, and it is never taken
    // without the user seeing it. A unit only inferred from an imperial
    // header is not applied: it is said, and the result is not sure.
    result.confidence = std::min(result.confidence, UNIT_DRAWING_MAX_CONFIDENCE);
    if (unit->stated) result.unit_mm = unit->mm;
    // The "units" candidate already carries this text as its note, so adding it again would repeat
    // it.
    if (best->method != "units") {
      result.note += (result.note.empty() ? "" : "／") + unit_note(*unit);
    }
  }
  return result;
}

}  // namespace korvane
