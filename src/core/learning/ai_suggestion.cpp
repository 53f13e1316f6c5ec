/*
 * Plain functions that thin out a pool of candidate shapes, adjust the list of chosen indices and
 * turn the outcome into panel markup and a text report. The filters take an entity list and return
 * a new one, so they can be chained; those that judge size against the drawing take the extent
 * computed by drawing_extent. Chosen shapes travel as integer indices into the candidate list, so
 * the size gate must be given the same list the indices were made from. The text builders work
 * separately, and summary_html joins their finished fragments. No state is kept between calls.
 */
#include "core/learning/ai_suggestion.h"

#include "core/figures/area_math.h"
#include "core/format/number_format.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// Corner form of a bounding box, in the same units as the points it was built from.
struct Box {
  double x0, y0, x1, y1;
  double w() const { return x1 - x0; }
  double h() const { return y1 - y0; }
};
// Empty input gives nullopt. The callers here dereference the result unchecked, which holds
// because each first skips shapes with fewer than 3 points.
std::optional<Box> box_of(const PointList& pts) {
  if (pts.empty()) return std::nullopt;
  const BBox b = bbox_of(pts);
  return Box{b.min_x, b.min_y, b.max_x, b.max_y};
}
// A missing extent counts as area 0, which the filters read as "size unknown" and so apply no
// limit relative to the drawing.
double extent_area(const std::optional<BBox>& e) {
  return e ? (e->max_x - e->min_x) * (e->max_y - e->min_y) : 0.0;
}
std::string whole(double v) { return format_fixed(v, 0); }

// Panel labels by signal key. signal_summary falls back to the raw key when it has no entry here.
const std::array<std::pair<std::string_view, std::string_view>, 8> kSignalNames = {{{"ml", "ML"},
                                                                                    {"shape", "形状学習"},
                                                                                    {"pos", "位置"},
                                                                                    {"rect", "矩形品質"},
                                                                                    {"jis", "JIS規格"},
                                                                                    {"text", "TEXT近傍"},
                                                                                    {"layer", "Layer"},
                                                                                    {"pattern", "JIS表記"}}};

}  // namespace

// The match is exact and case-sensitive; an unknown or empty purpose gets the middle limit of
// 50,000,000.
double absolute_area_limit(std::string_view purpose) {
  if (purpose == "glass" || purpose == "sash") return 30'000'000.0;
  if (purpose == "structure") return 100'000'000.0;
  return 50'000'000.0;
}

double compute_area_cap(std::string_view purpose, const std::optional<AreaStats>& stats) {
  const double limit = absolute_area_limit(purpose);
  // With too few templates, or a missing or zero median, the statistics say too little to tighten
  // anything, so the absolute limit stands.
  if (!stats || stats->count < 10 || !stats->median || *stats->median == 0.0) return limit;
  // For glass with median 1,000,000 and p95 5,000,000 this is max(8,000,000, 10,000,000) =
  // 10,000,000, which is below the 30,000,000 limit and becomes the cap. A missing p95 counts as 0
  // and leaves the median to decide.
  const double learned = std::max(8.0 * *stats->median, 2.0 * stats->p95.value_or(0.0));
  // Learned data can lower the cap but not raise it above the absolute limit. A negative or NaN
  // value fails the test and leaves the limit in force.
  return learned > 0.0 ? std::min(limit, learned) : limit;
}

std::optional<BBox> drawing_extent(const EntityList& entities) {
  std::optional<BBox> out;
  for (const EntityPtr& e : entities) {
    if (!e || e->deleted) continue;
    for (const auto& p : e->points) {
      // A NaN taken as the first point would stay in the box, since comparisons with it are false,
      // and an infinite one would make the extent useless as a measure.
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      // The first finite point seeds the box, so drawings far from the origin do not get an extent
      // stretched to include 0,0. Without such a point the result stays empty.
      if (!out) {
        out = BBox{p.x, p.y, p.x, p.y};
        continue;
      }
      out->min_x = std::min(out->min_x, p.x);
      out->min_y = std::min(out->min_y, p.y);
      out->max_x = std::max(out->max_x, p.x);
      out->max_y = std::max(out->max_y, p.y);
    }
  }
  return out;
}

EntityList filter_huge(const EntityList& candidates, const std::optional<BBox>& extent) {
  const double a = extent_area(extent);
  // Written as a negation so that a NaN area also returns the pool unchanged, as do a missing
  // extent and one that is a single point or an axis-parallel line.
  if (!(a > 0.0)) return candidates;
  EntityList out;
  // On an extent of 1000 x 800 a candidate goes when its area exceeds 400,000; exactly half stays,
  // and so does a NaN area. Entries must be non-null.
  for (const EntityPtr& c : candidates)
    if (!(c->area > 0.5 * a)) out.push_back(c);
  return out;
}

// Drops candidates that repeat a composed shape the user has already selected, judged by centroid
// distance and area alone, not by outline.
EntityList filter_already_selected(const EntityList& candidates, const EntityList& entities) {
  struct Sel {
    double area, x, y;
  };
  std::vector<Sel> sel;
  // Collects the comparison data once. Requiring a finite centroid and a positive area here keeps
  // the distance and the ratio below well defined.
  for (const EntityPtr& e : entities)
    if (e && e->is_composed && e->selected && !e->deleted && e->points.size() >= 3 && e->area > 0.0 &&
        std::isfinite(e->centroid.x) && std::isfinite(e->centroid.y))
      sel.push_back({e->area, e->centroid.x, e->centroid.y});
  if (sel.empty()) return candidates;
  EntityList out;
  for (const EntityPtr& c : candidates) {
    bool drop = false;
    // A candidate without a usable centroid or area cannot be compared, so it is kept.
    if (std::isfinite(c->centroid.x) && std::isfinite(c->centroid.y) && c->area > 0.0) {
      for (const Sel& s : sel) {
        const double d = std::hypot(c->centroid.x - s.x, c->centroid.y - s.y);
        // Smaller over larger, so the order of the two does not matter. Areas 600 and 1000 give
        // 0.6 and count as the same shape when the centroids are at most 30 drawing units apart;
        // 500 and 1000 give 0.5 and do not.
        const double ratio = std::min(c->area, s.area) / std::max(c->area, s.area);
        if (d <= 30.0 && ratio >= 0.55) {
          drop = true;
          break;
        }
      }
    }
    if (!drop) out.push_back(c);
  }
  return out;
}

// Removes shapes that are large against the drawing or that enclose many other candidates, as a
// frame around a group of figures would.
EntityList filter_oversize(const EntityList& candidates, const std::optional<BBox>& extent) {
  if (!extent || candidates.empty()) return candidates;
  const double a = extent_area(extent);
  std::vector<PointF> centroids;
  // Centroids come from the whole incoming pool, so candidates this filter drops still count
  // towards the crowding of others. Non-finite ones are left out because NaN would break the
  // ordering that the sort and the binary search rely on.
  for (const EntityPtr& c : candidates)
    if (std::isfinite(c->centroid.x) && std::isfinite(c->centroid.y)) centroids.push_back(c->centroid);
  std::sort(centroids.begin(), centroids.end(), [](const PointF& p, const PointF& q) { return p.x < q.x; });
  EntityList out;
  for (const EntityPtr& c : candidates) {
    // Too few points to form a box worth judging, so the candidate passes through.
    if (c->points.size() < 3) {
      out.push_back(c);
      continue;
    }
    const Box b = *box_of(c->points);
    // Either share is enough: on an extent of 800,000 a box of 240,000 or an area of 200,000 drops
    // the shape. The box test catches thin or L-shaped outlines whose own area is small. With an
    // extent of area 0 this step is skipped and the crowding test alone decides.
    if (a > 0.0 && (b.w() * b.h() >= 0.3 * a || c->area >= 0.25 * a)) continue;
    // Centroids inside or on the box, found over the x-sorted list.
    auto lo = std::lower_bound(centroids.begin(), centroids.end(), b.x0,
                               [](const PointF& p, double x) { return p.x < x; });
    // The count includes the candidate's own centroid when that lies in its box, so 19 others are
    // then enough to reach 20.
    int inside = 0;
    // The x order lets the scan stop at the right edge of the box, and it also ends at 20 because
    // a higher count changes nothing.
    for (auto it = lo; it != centroids.end() && it->x <= b.x1 && inside < 20; ++it)
      if (it->y >= b.y0 && it->y <= b.y1) ++inside;
    if (inside >= 20) continue;
    out.push_back(c);
  }
  return out;
}

EntityList filter_area_cap(const EntityList& candidates, double cap_mm2, double scale) {
  // A zero, negative or non-finite scale falls back to 1, which compares the raw drawing area with
  // the cap.
  const double s = std::isfinite(scale) && scale > 0.0 ? scale : 1.0;
  EntityList out;
  // Area grows with the square of the scale: 4,000 square units at scale 50 are 4,000 x 2,500 =
  // 10,000,000 mm². An area equal to the cap is kept.
  for (const EntityPtr& c : candidates)
    if (!(c->area * s * s > cap_mm2)) out.push_back(c);
  return out;
}

std::pair<std::vector<int>, int> apply_size_gate(const std::vector<int>& suggested, const EntityList& candidates,
                                                 const std::vector<SizePair>& templates) {
  if (templates.empty() || suggested.empty()) return {suggested, 0};
  std::vector<int> kept;
  for (int idx : suggested) {
    // An index outside the pool is skipped before it is used; it then counts as removed, provided
    // some other suggestion matches.
    if (idx < 0 || static_cast<std::size_t>(idx) >= candidates.size()) continue;
    const EntityPtr& c = candidates[idx];
    if (c->points.size() < 3) continue;
    const Box b = *box_of(c->points);
    // Sorting the sides into short and long makes a shape match whether it stands or lies, as the
    // templates are stored the same way.
    const double s = std::min(b.w(), b.h()), l = std::max(b.w(), b.h());
    // A template of 700 x 2000 accepts short sides from 616 to 784 and long sides from 1760 to
    // 2240. The 0.5 floor takes over for sides below about 4.2, where 12 % would be too tight.
    for (const auto& [ts, tl] : templates)
      if (std::abs(s - ts) <= std::max(0.5, 0.12 * ts) && std::abs(l - tl) <= std::max(0.5, 0.12 * tl)) {
        kept.push_back(idx);
        // One matching template is enough; going on could add the same index twice.
        break;
      }
  }
  // The fallback returns the input untouched, including indices skipped above, and reports 0
  // removed.
  if (kept.empty()) return {suggested, 0};
  return {kept, static_cast<int>(suggested.size() - kept.size())};
}

std::vector<int> merge_llm_choice(const std::vector<int>& suggested, const std::vector<int>& llm) {
  auto has = [](const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); };
  std::vector<int> out;
  auto add = [&](int x) {
    if (!has(out, x)) out.push_back(x);
  };
  // Three passes fill one list, and add() ignores what is already there, so the pass order sets
  // the ranking. Suggested 4, 7, 9 with LLM 9, 2, 4 gives 4, 9, 7, 2.
  for (int x : suggested)
    if (has(llm, x)) add(x);
  for (int x : suggested) add(x);
  for (int x : llm) add(x);
  return out;
}

std::vector<std::pair<std::string, double>> signal_averages(const RankedList& ranked) {
  std::vector<std::pair<std::string, double>> out;
  if (ranked.empty()) return out;
  for (std::string_view k : FUSION_SIGNAL_KEYS) {
    double sum = 0.0;
    // A signal missing from a breakdown adds 0 but its row still counts in the divisor, so rarely
    // present signals average low.
    for (const auto& [i, r] : ranked) sum += signal_value(r.breakdown, k).value_or(0.0);
    out.emplace_back(std::string(k), sum / static_cast<double>(ranked.size()));
  }
  return out;
}

std::string signal_summary(const std::vector<std::pair<std::string, double>>& averages) {
  if (averages.empty()) return {};
  auto top = averages;
  // Sorts a copy; stability keeps tied signals in their incoming order, so the text does not vary
  // between runs.
  std::stable_sort(top.begin(), top.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (top.size() > 3) top.resize(3);
  std::vector<std::string> parts;
  for (const auto& [k, v] : top) {
    // Applied after the cut to three, so fewer than three may be shown. The negated test also
    // leaves out NaN.
    if (!(v > 0.02)) continue;
    std::string name = k;
    for (const auto& [key, label] : kSignalNames)
      if (key == k) name = std::string(label);
    parts.push_back(name + "=" + format_fixed(v, 2));
  }
  std::string out = "\n主要寄与: ";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? " / " : "") + parts[i];
  return out;
}

std::string statistics_text(std::size_t highlighted, std::size_t candidates, const PromotionCounts& p) {
  // Zero candidates give a rate of 0 instead of a division by zero; 12 of 48 gives 25%.
  const double rate = candidates ? static_cast<double>(highlighted) / static_cast<double>(candidates) * 100.0 : 0.0;
  std::string out = "<br><span style='color:#888;font-size:10px;'>📊 拾い率: " + std::to_string(highlighted) + " / " +
                    std::to_string(candidates) + " 件 (" + format_fixed(rate, 0) + "%)";
  // The promotion part appears when at least one count is non-zero, and lists just the non-zero
  // ones.
  if (p.cluster || p.similar || p.size_hash) {
    std::vector<std::string> parts;
    if (p.cluster) parts.push_back("クラスタ昇格 " + std::to_string(p.cluster));
    if (p.similar) parts.push_back("類似検索 " + std::to_string(p.similar));
    if (p.size_hash) parts.push_back("寸法ハッシュ " + std::to_string(p.size_hash));
    out += " / 昇格: ";
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
  }
  return out + "</span>";
}

std::string diagnosis_text(const TemplateHousekeeping& h, bool classifier, double threshold) {
  std::vector<std::string> parts = {
      "形状cluster " + std::to_string(h.n_clusters) + "/templates " + std::to_string(h.n_templates),
      std::string("ML ") + (classifier ? "✓" : "—"), "閾値 " + format_fixed(threshold, 2)};
  // The first three parts are always shown; from here on a part appears only when that
  // housekeeping step had something to report.
  if (h.cleaned > 0) parts.push_back("紙面寸法削除 " + std::to_string(h.cleaned));
  if (h.rebuilt) parts.push_back("クラスタ再構築");
  if (h.cleanup_skipped) parts.push_back("cleanup スキップ(全削除回避)");
  if (h.migrated > 0) parts.push_back("feedback→template 再構築 " + std::to_string(h.migrated));
  std::string out = "<br><span style='color:#9aa;font-size:10px;'>🔬 診断: ";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? " / " : "") + parts[i];
  return out + "</span>";
}

std::string warning_text(const TemplateHousekeeping& h) {
  // Tested first because without templates there can be no useful advice about clusters. One to
  // nine templates without clusters give no warning, as the next test asks for 10.
  if (h.n_templates == 0)
    return "<br><span style='color:#ff5252;font-size:11px;font-weight:bold;'>⛔ 形状学習データ (shape_templates) が 0 "
           "件です！</span><br><span style='color:#ffab91;font-size:10px;'>  → "
           "形状ベースの学習が機能していません。クリックや手動計測で 1 件 accept "
           "すれば自動再蓄積されます。</span>";
  if (h.n_clusters == 0 && h.n_templates >= 10)
    return "<br><span style='color:#ff9800;font-size:10px;'>⚠ 形状クラスタが未構築。再度 AI "
           "提案を実行すると自動構築されます。</span>";
  return {};
}

// The signal and loose texts go inside the small grey span. Statistics, diagnosis and warning
// follow after it is closed, since those fragments bring their own line break and styling.
std::string summary_html(const SuggestionSummary& s) {
  const std::string method = std::string("UnifiedScorer (8シグナル+JIS表記)") + (s.llm_used ? " + Ollama AI" : "");
  return "<b style='color:#4caf50;'>🤖 AI 提案: " + std::to_string(s.highlighted) +
         "個</b> <span style='color:#ccc;'>(" + method + ")</span><br><span style='color:#aaa;font-size:10px;'>" +
         s.purpose_name + " DB学習: " + std::to_string(s.labelled) + "件 / セッション計測: " +
         std::to_string(s.training) + "件" + s.signal_text + s.loose + "</span>" + s.statistics + s.diagnosis + s.warning +
         "<br><b style='color:#ff5722;font-size:11px;'>⚠ まだ計測に反映されていません！</b><br><span "
         "style='color:#ffa726;font-size:10px;'>① 緑ハイライトを確認 → ② 不要なものはクリックで解除 → ③ 下の "
         "<b>【✓ すべて選択】</b> ボタンで確定</span>";
}

std::string diagnostic_report(const DiagnosticInputs& in) {
  std::vector<std::string> lines;
  lines.push_back("=== Korvane AI 提案診断 (alpha40) ===");
  lines.push_back("日時: " + in.timestamp);
  lines.push_back("DXF: " + in.dxf_path);
  lines.push_back("Purpose: " + in.purpose + " / drawing_type: " + in.drawing_type);
  lines.push_back("学習: accept=" + std::to_string(in.accepts) + " reject=" + std::to_string(in.rejects));
  const std::string s = whole(in.scale_denom);
  lines.push_back("基準縮尺(分母): 1/" + s + "  ※紙面mm×" + s + "=実寸mm で JIS規格と突合(alpha45)");
  lines.push_back("手動計測図形数(_manual_shapes): " + std::to_string(in.manual_shapes));
  // Builds a list such as [(700, 2000), (800, 1800)]; without templates it reads [].
  std::string t = "[";
  for (std::size_t i = 0; i < in.templates.size(); ++i)
    t += (i ? ", (" : "(") + whole(in.templates[i].first) + ", " + whole(in.templates[i].second) + ")";
  lines.push_back("手動計測テンプレート(短辺,長辺): " + t + "]");
  lines.push_back(std::string("use_pattern_expander: ") + (in.use_pattern_expander ? "True" : "False"));
  lines.push_back("--- 候補生成 ---");
  lines.push_back("strict composed : " + std::to_string(in.strict));
  lines.push_back("loose closure   : " + std::to_string(in.loose));
  lines.push_back("同一窓(幾何マッチ): " + std::to_string(in.copies));
  lines.push_back("最終候補数      : " + std::to_string(in.candidates));
  lines.push_back("--- 選択結果 ---");
  lines.push_back("スコアリング閾値: " + format_repr(in.threshold));
  // Counts over every row, unlike the listing below, which covers just the rows near a template
  // size.
  std::size_t passed = 0;
  for (const auto& r : in.rows) passed += r.passed;
  lines.push_back("スコア通過: " + std::to_string(passed) + " / 採点 " + std::to_string(in.rows.size()));
  lines.push_back(std::string("サイズゲート: ") + (in.size_gate ? "ON" : "OFF") + "（計測寸法外 " +
                  std::to_string(in.gate_removed) + " 件除外）");
  lines.push_back("最終選択(ゲート後): " + std::to_string(in.suggested.size()));
  lines.push_back("--- テンプレート一致候補（±50mm）[src|size|score|scoring|final] ---");
  // These two counters also choose the closing conclusion, so they must be updated together for
  // each listed row.
  std::size_t matched = 0, matched_selected = 0;
  for (const auto& row : in.rows) {
    if (!row.candidate || row.candidate->points.size() < 3) continue;
    const Box b = *box_of(row.candidate->points);
    const double sh = std::min(b.w(), b.h()), lo = std::max(b.w(), b.h());
    bool match = false;
    // A fixed 50 units per side, not the relative tolerance of apply_size_gate, so near misses of
    // the gate show up too. Against a template side of 200 a side of 240 is listed here, though
    // the gate allows just 24.
    for (const auto& [ts, tl] : in.templates)
      if (std::abs(sh - ts) <= 50.0 && std::abs(lo - tl) <= 50.0) match = true;
    if (!match) continue;
    // The 81st match ends the loop, so the totals printed afterwards cover the first 80 matches.
    if (matched == 80) {
      lines.push_back("  …(以下省略)");
      break;
    }
    const bool selected =
        std::find(in.suggested.begin(), in.suggested.end(), static_cast<int>(row.index)) != in.suggested.end();
    // The expanded flag takes precedence when a candidate carries both.
    std::string src = row.candidate->is_pattern_expanded ? "edge" : row.candidate->is_loose_closure ? "loose" : "strict";
    // Pads to six characters to keep the columns aligned; taking the larger size means a longer
    // name would not be cut.
    src.resize(std::max<std::size_t>(src.size(), 6), ' ');
    // A copy, so ordering the signals by key for display leaves the row's own result as it was.
    SignalMap raw = row.result.raw;
    std::stable_sort(raw.begin(), raw.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string sig;
    for (std::size_t i = 0; i < raw.size(); ++i) sig += (i ? " " : "") + raw[i].first + "=" + format_fixed(raw[i].second, 2);
    lines.push_back("  [" + src + "] " + whole(b.w()) + "x" + whole(b.h()) + " total=" + format_fixed(row.result.total, 3) +
                    " " + (row.passed ? "PASS" : "fail") + " " + (selected ? "SELECTED" : "------") + " | " + sig);
    ++matched;
    matched_selected += selected;
  }
  lines.push_back("--- テンプレート一致: " + std::to_string(matched) + " 件中 " + std::to_string(matched_selected) +
                  " 件が最終選択 ---");
  // Narrows down where a run went wrong: no templates points to the manual measurements, templates
  // without matches to candidate generation, and matches without a selection to scoring or
  // promotion. When a match was selected, no conclusion is added.
  if (matched == 0) {
    if (in.templates.empty()) {
      lines.push_back("  ★ 手動計測テンプレートが空（_manual_shapes に閉じた図形が無い）");
      lines.push_back("    → 手動計測が AI に渡っていない。計測の確定操作を要確認。");
    } else {
      lines.push_back("  ★ テンプレート一致サイズの候補が1件も生成されなかった");
      lines.push_back("    → 原因は『候補生成』。use_pattern_expander ON か edge-pair 拡張が必要。");
    }
  } else if (matched_selected == 0) {
    lines.push_back("  ★ 一致候補は生成されたが1件も最終選択されなかった");
    lines.push_back("    → 原因は『スコアリング/昇格』。候補生成は出来ている。");
  }
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace korvane
