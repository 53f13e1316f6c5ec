/*
 * Rates composed regions for a purpose by eight signals, blends them with per-purpose weights and
 * ranks those that pass. The signals read their sources from a ScoringContext, which also keeps
 * the feature index, keyword points and layer counts between candidates. A signal whose source is
 * absent or throws yields a fixed fallback, so one failure does not stop the scoring. The later
 * passes work on a finished ranking: one thins out near-coincident regions, the others add
 * unranked candidates that resemble accepted ones. Ranked entries refer to candidates by index, so
 * every pass needs the same candidate list, in the same order, as the ranking was made from.
 */
#include "core/learning/unified_scorer.h"

#include "core/figures/area_math.h"
#include "core/format/number_format.h"
#include "core/geometry/building_shape_analyzer.h"
#include "core/geometry/pattern_detector.h"
#include "core/learning/candidate_features.h"
#include "core/learning/learned_fusion.h"
#include "core/learning/ml_availability.h"
#include "core/learning/room_classifier.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane {

namespace {

// The eight weights are matched by position with FUSION_SIGNAL_KEYS, so both must keep the same
// order.
struct WeightRow {
  std::string_view purpose;
  std::array<double, 8> w;
};
// Each row sums to 1.0, which keeps the weighted total within 0 to 1 while the signals are. The
// "unspecified" row has to stay at index 3, because weight_row falls back to that index for
// unknown purposes.
constexpr std::array<WeightRow, 4> kWeights = {{
    {"glass", {0.18, 0.22, 0.05, 0.13, 0.17, 0.08, 0.05, 0.12}},
    {"sash", {0.18, 0.27, 0.05, 0.18, 0.08, 0.09, 0.05, 0.10}},
    {"structure", {0.27, 0.18, 0.08, 0.08, 0.05, 0.13, 0.08, 0.13}},
    {"unspecified", {0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125}},
}};

const std::array<double, 8>& weight_row(std::string_view purpose) {
  for (const auto& r : kWeights)
    if (r.purpose == purpose) return r.w;
  return kWeights[3].w;
}

// A scale_for callback takes precedence over scale_denom, even when it throws: the scale is then
// 1.0 and scale_denom is not consulted. Zero, negative and non-finite scales also become 1.0, so
// callers can multiply by the result without checking it.
double scale_of(const ScoringContext& ctx, const DrawingEntity& c) {
  double s = 1.0;
  if (ctx.scale_for) {
    try {
      s = ctx.scale_for(c);
    } catch (...) {
      s = 1.0;
    }
  } else if (ctx.scale_denom) {
    s = *ctx.scale_denom;
  }
  return std::isfinite(s) && s > 0.0 ? s : 1.0;
}

// Store queries take an absent purpose as "do not filter", so "unspecified" must not be passed on
// as a literal name.
OptPurpose filter_of(std::string_view purpose) {
  if (purpose == "unspecified") return std::nullopt;
  return purpose;
}

bool finite_point(const PointF& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

struct Box {
  double w = 0.0, h = 0.0;
};
Box box_of(const PointList& pts) {
  if (pts.empty()) return {};
  const BBox b = bbox_of(pts);
  return {b.max_x - b.min_x, b.max_y - b.min_y};
}

// Changes only the bytes a to z. In UTF-8 no byte of a multi-byte character falls in that range,
// so Japanese text comes through intact.
std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Passing this test guarantees a positive area, which the area ratios further down rely on as
// divisor. A NaN area fails it.
bool usable_shape(const DrawingEntity* e) { return e && e->points.size() >= 3 && e->area > 0.0; }

// A context counts as empty only when every field listed here is unset. A new field of
// ScoringContext has to be added, or a context carrying nothing but that field would be replaced
// by a blank one in score.
bool context_is_empty(const ScoringContext& c) {
  return !c.all_entities && !c.pattern_scene && !c.text_entities && !c.drawing_type && !c.ml_clf && !c.ml_scaler &&
         !c.scale_denom && !c.scale_for && !c.shape_clusters_cache && !c.db && !c.open_store && !c.standard_specs &&
         !c.training_data && !c.layer_freq && !c.learned_fusion && !c._keyword_text_points && !c._feature_index;
}

// The stable sort keeps entries of equal total in their earlier order, so results are repeatable.
void sort_by_total(RankedList& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.second.total > b.second.total; });
}

// Marks which of the n candidates are already ranked, so that the promotion passes do not add them
// twice. Indices beyond the list are ignored.
std::vector<bool> ranked_mask(const RankedList& ranked, std::size_t n) {
  std::vector<bool> in(n, false);
  for (const auto& [i, r] : ranked)
    if (i < n) in[i] = true;
  return in;
}

}  // namespace

std::optional<double> signal_value(const SignalMap& map, std::string_view key) {
  for (const auto& [k, v] : map)
    if (k == key) return v;
  return std::nullopt;
}

std::string to_string(const ScoreResult& r) {
  // Sorting a copy by key makes the text independent of the order in which the signals were added.
  SignalMap sorted = r.breakdown;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out = "ScoreResult(total=" + format_fixed(r.total, 3) + ", [";
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i) out += ", ";
    out += sorted[i].first + "=" + format_fixed(sorted[i].second, 2);
  }
  out += "], conf=" + format_fixed(r.confidence, 2) + ")";
  return out;
}

// The lists are function-local statics, so the returned reference stays valid. Purposes other than
// the three named get an empty list, which makes the text signal 0.
const std::vector<std::string_view>& purpose_text_keywords(std::string_view purpose) {
  static const std::vector<std::string_view> glass = {"FIX", "AW", "CW", "AsW", "ガラス", "G:", "GW", "FixW"};
  static const std::vector<std::string_view> sash = {"サッシ", "SD", "SS", "AS", "STS", "WD",
                                                      "玄関",   "勝手口", "引違", "上げ下げ"};
  static const std::vector<std::string_view> structure = {"柱", "梁", "壁", "床",   "柱形", "梁形",
                                                           "C",  "G",  "B",  "基礎", "スラブ"};
  static const std::vector<std::string_view> none;
  if (purpose == "glass") return glass;
  if (purpose == "sash") return sash;
  if (purpose == "structure") return structure;
  return none;
}

SignalWeights UnifiedScorer::get_weights(std::string_view purpose) {
  SignalWeights out;
  const auto& row = weight_row(purpose);
  for (std::size_t k = 0; k < 8; ++k) out[std::string(FUSION_SIGNAL_KEYS[k])] = row[k];
  return out;
}

ScoreResult UnifiedScorer::score(const DrawingEntity* candidate, std::string_view purpose, ScoringContext* context,
                                 const SignalWeights* weights) {
  ScoringContext fresh;
  // An empty context is swapped for a local one. Whatever the signals cache there is gone on
  // return, and the caller's object stays untouched.
  ScoringContext& ctx = (context && !context_is_empty(*context)) ? *context : fresh;
  const SignalWeights w = (weights && !weights->empty()) ? *weights : get_weights(purpose);
  ScoreResult result;
  // An unsuitable candidate gets the default result with no raw signals. It can still reach passes
  // through rank, which then finds nothing for the per-signal limits to match.
  if (!candidate || !candidate->is_composed || !(candidate->area > 0.0) || candidate->points.size() < 3) return result;
  const DrawingEntity& c = *candidate;
  // values[k] is stored under FUSION_SIGNAL_KEYS[k] below, so the order of these calls must follow
  // the key list.
  const double values[8] = {_score_ml(c, purpose, ctx),   _score_shape(c, purpose, ctx),
                            _score_position(c, purpose, ctx), _score_rect_quality(c),
                            _score_jis(c, purpose, ctx),  _score_text(c, purpose, ctx),
                            _score_layer(c, purpose, ctx), _score_pattern(c, purpose, ctx)};
  double total = 0.0;
  int active = 0;
  for (std::size_t k = 0; k < 8; ++k) {
    const std::string key(FUSION_SIGNAL_KEYS[k]);
    result.raw.emplace_back(key, values[k]);
    auto it = w.find(key);
    // Negative signals are cut to 0 here so they cannot pull the total down, while raw keeps the
    // value as measured. A key missing from custom weights contributes nothing.
    const double contribution = (it == w.end() ? 0.0 : it->second) * std::max(0.0, values[k]);
    result.breakdown.emplace_back(key, contribution);
    total += contribution;
    if (values[k] > 0.1) ++active;
  }
  result.total = std::clamp(total, 0.0, 1.0);
  // Confidence counts signals above 0.1 regardless of their weight: three give 0.75, four or more
  // give 1.0.
  result.confidence = std::min(1.0, active / 4.0);
  // In learned mode the prediction replaces the weighted total, which is kept in the breakdown as
  // "_weighted_total". The contributions then no longer add up to the total. Without a prediction,
  // or when predict throws, the weighted total stands.
  if (ctx.learned_fusion && fusion_mode() == "learned") {
    std::optional<double> p;
    try {
      p = ctx.learned_fusion->predict(purpose, result.raw);
    } catch (...) {
      p.reset();
    }
    if (p) {
      result.breakdown.emplace_back("_weighted_total", result.total);
      result.total = std::clamp(*p, 0.0, 1.0);
    }
  }
  return result;
}

// The total is not the only way in: a single raw signal that reaches its own level in
// SIGNAL_OR_THRESHOLDS is enough. Results with a total below the threshold can therefore appear in
// a ranking.
bool UnifiedScorer::passes(const ScoreResult& result, double threshold) {
  if (result.total >= threshold) return true;
  for (const auto& [key, level] : SIGNAL_OR_THRESHOLDS)
    if (signal_value(result.raw, key).value_or(0.0) >= level) return true;
  return false;
}

RankedList UnifiedScorer::rank(const EntityList& candidates, std::string_view purpose, ScoringContext* context,
                               std::optional<double> threshold, std::optional<std::size_t> top_k,
                               const SignalWeights* weights) {
  RankedList out;
  if (candidates.empty()) return out;
  // One context for every candidate, so shared counts are made once.
  ScoringContext fresh;
  ScoringContext* ctx = context ? context : &fresh;
  const double th = threshold.value_or(DEFAULT_THRESHOLD);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    ScoreResult r = score(candidates[i].get(), purpose, ctx, weights);
    // The index stored is the position in the candidate list, not in the ranking, and it survives
    // the sort.
    if (passes(r, th)) out.emplace_back(i, std::move(r));
  }
  sort_by_total(out);
  // Cutting has to follow the sort, or higher totals found late in the list would be lost.
  if (top_k && out.size() > *top_k) out.resize(*top_k);
  return out;
}

// ---- signals -------------------------------------------------------------------

double UnifiedScorer::_score_ml(const DrawingEntity& c, std::string_view purpose, ScoringContext& ctx) {
  if (!ml_available() || !ctx.ml_clf) return 0.0;
  try {
    // The features read only what lies near the candidate; the index finds it
    // without walking the whole drawing for each candidate.
    if (!ctx._feature_index) ctx._feature_index = std::make_shared<FeatureIndex>(ctx.text_entities, ctx.all_entities);
    EntityList texts, all;
    ctx._feature_index->narrow(c, texts, all);
    // A missing source list is passed as null rather than as the empty narrowed list, so the model
    // code can tell "not given" from "nothing nearby".
    return SmartRoomClassifier::predict_proba_with_model(ctx.ml_clf.get(), ctx.ml_scaler.get(), c,
                                                         ctx.text_entities ? &texts : nullptr,
                                                         ctx.all_entities ? &all : nullptr,
                                                         ctx.drawing_type.value_or("unknown"), scale_of(ctx, c));
  } catch (...) {
    return 0.0;
  }
}

// Tries the clusters of the purpose first and falls back to the store's own shape score when they
// yield nothing. Sides are multiplied by the scale and the area by its square, so features are in
// the real-size units of the clusters.
double UnifiedScorer::_score_shape(const DrawingEntity& c, std::string_view purpose, ScoringContext& ctx) {
  try {
    if (c.points.size() < 3) return 0.0;
    const double s = scale_of(ctx, c);
    const Box b = box_of(c.points);
    const double w = b.w * s, h = b.h * s;
    if (!(w > 0.0) || !(h > 0.0)) return 0.0;
    // The divisor is at least 1.0, which bounds the aspect of very thin shapes: 500 by 0.5 gives
    // 500, not 1000.
    const double aspect = std::max(w, h) / std::max(std::min(w, h), 1.0);
    const int n = static_cast<int>(c.points.size());
    const double area = c.area * s * s;
    std::optional<StoreLease> lease;
    // Opens the store on first use and at most once per call. A hit in the cluster cache therefore
    // costs no store access, and the fallback reuses a lease the cluster lookup has already made.
    auto store = [&]() -> LearnedQueries* {
      if (!lease) lease.emplace(ctx.db, ctx.open_store);
      return lease->get();
    };
    try {
      const auto features = _features_from_shape(area, aspect, n, w, h);
      if (features) {
        double sim = 0.0;
        const std::string key(purpose);
        // A cached entry decides even when its list is empty: the similarity is then 0, the
        // store's clusters are not asked, and the flow goes on to shape_score.
        if (ctx.shape_clusters_cache && ctx.shape_clusters_cache->count(key)) {
          sim = similarity_score_with_clusters(*features, ctx.shape_clusters_cache->at(key));
        } else if (LearnedQueries* db = store()) {
          sim = similarity_score_with_clusters(*features, db->clusters(purpose));
        }
        if (sim > 0.0) return sim;
      }
    } catch (...) {
    }
    LearnedQueries* db = store();
    if (!db) return 0.0;
    return db->shape_score(area, aspect, n, w, h, filter_of(purpose), 0.15);
  } catch (...) {
    return 0.0;
  }
}

double UnifiedScorer::_score_position(const DrawingEntity& c, std::string_view purpose, ScoringContext& ctx) {
  try {
    if (!finite_point(c.centroid)) return 0.0;
    StoreLease db(ctx.db, ctx.open_store);
    if (db.failed()) return 0.0;
    const double s = scale_of(ctx, c);
    const double raw = db.get()->position_score(c.centroid.x, c.centroid.y, 1500.0, c.area * s * s, filter_of(purpose));
    // Maps a raw score from the range -1 to 1 onto 0 to 1, so a raw 0 lands on the neutral 0.5.
    return std::clamp((raw + 1.0) / 2.0, 0.0, 1.0);
  } catch (...) {
    return 0.0;
  }
}

double UnifiedScorer::_score_rect_quality(const DrawingEntity& c) {
  // Fewer than four points cannot form a rectangle, and such shapes get a middling 0.5 instead of
  // 0. The same value serves when the analyzer throws.
  if (c.points.size() < 4) return 0.5;
  try {
    return BuildingShapeAnalyzer::rect_quality_score(c.points, c.area);
  } catch (...) {
    return 0.5;
  }
}

double UnifiedScorer::_score_jis(const DrawingEntity& c, std::string_view purpose, ScoringContext& ctx) {
  try {
    if (!ctx.standard_specs) return 0.0;
    std::vector<StandardSize> specs;
    for (const auto& spec : *ctx.standard_specs) {
      // The category is the part of the name before the first dot. Without a dot, find gives npos
      // and the whole name is taken.
      const std::string_view cat = std::string_view(spec.name).substr(0, spec.name.find('.'));
      // Glass is compared with window sizes only, sash with windows and doors, and other purposes
      // with every size.
      const bool keep = purpose == "glass"  ? cat == "window_symbols"
                        : purpose == "sash" ? (cat == "window_symbols" || cat == "door_symbols")
                                            : true;
      if (keep) specs.push_back(spec);
    }
    if (specs.empty() || c.points.empty()) return 0.0;
    const Box b = box_of(c.points);
    const double s = scale_of(ctx, c);
    return BuildingShapeAnalyzer::best_spec_match(b.w * s, b.h * s, specs).second;
  } catch (...) {
    return 0.0;
  }
}

double UnifiedScorer::_score_text(const DrawingEntity& c, std::string_view purpose, ScoringContext& ctx) {
  try {
    const auto& keywords = purpose_text_keywords(purpose);
    if (keywords.empty() || !ctx.text_entities || !finite_point(c.centroid)) return 0.0;
    // The context holds keyword points for one purpose at a time. Candidates of the same purpose
    // share one scan of the texts, while a change of purpose triggers a new one.
    if (!ctx._keyword_text_points || ctx._keyword_purpose != purpose) {
      std::vector<std::string> upper;
      for (auto k : keywords) upper.push_back(upper_ascii(k));
      std::vector<PointF> points;
      for (const EntityPtr& t : *ctx.text_entities) {
        if (!t || t->text().text_content.empty() || t->points.empty()) continue;
        const std::string content = upper_ascii(t->text().text_content);
        for (const auto& k : upper)
          if (content.find(k) != std::string::npos) {
            points.push_back(t->points[0]);
            // One matching keyword is enough. Going on would add the same point again for texts
            // holding several keywords.
            break;
          }
      }
      ctx._keyword_text_points = std::move(points);
      ctx._keyword_purpose = std::string(purpose);
    }
    double nearest = std::numeric_limits<double>::infinity();
    for (const PointF& p : *ctx._keyword_text_points)
      nearest = std::min(nearest, std::hypot(p.x - c.centroid.x, p.y - c.centroid.y));
    // The signal fades with distance: 1.0 at the text itself, about 0.37 at TEXT_PROXIMITY_MM.
    // With no keyword text the distance stays infinite and the signal is 0.
    return std::isfinite(nearest) ? std::exp(-nearest / TEXT_PROXIMITY_MM) : 0.0;
  } catch (...) {
    return 0.0;
  }
}

// The store's counts win when there are some. An empty answer or an exception leads on to counting
// the training data by layer.
std::map<std::string, long long> UnifiedScorer::_compute_layer_freq(std::string_view purpose, ScoringContext& ctx) {
  if (ctx.db) {
    try {
      auto m = ctx.db->layer_freq(filter_of(purpose));
      if (!m.empty()) return m;
    } catch (...) {
    }
  }
  std::map<std::string, long long> out;
  if (!ctx.training_data) return out;
  for (const auto& item : *ctx.training_data) {
    if (item.layer.empty()) continue;
    // An item without a label counts as accepted. An item without a purpose counts as
    // "unspecified", so it is left out when a specific purpose is asked for.
    if (item.label.value_or("accept") != "accept") continue;
    if (purpose != "unspecified" && item.purpose.value_or("unspecified") != purpose) continue;
    ++out[item.layer];
  }
  return out;
}

double UnifiedScorer::_score_layer(const DrawingEntity& c, std::string_view purpose, ScoringContext& ctx) {
  try {
    if (c.layer.empty()) return 0.0;
    if (!ctx.layer_freq) ctx.layer_freq = _compute_layer_freq(purpose, ctx);
    const auto& freq = *ctx.layer_freq;
    if (freq.empty()) return 0.0;
    long long most = 0;
    for (const auto& [k, v] : freq) most = std::max(most, v);
    auto it = freq.find(c.layer);
    const double count = it == freq.end() ? 0.0 : static_cast<double>(it->second);
    // Measured against the busiest layer: 30 uses where the top layer has 60 give 0.5. The divisor
    // of at least 1 guards against counts that are all zero.
    return std::min(1.0, count / static_cast<double>(std::max<long long>(most, 1)));
  } catch (...) {
    return 0.0;
  }
}

double UnifiedScorer::_score_pattern(const DrawingEntity& c, std::string_view purpose, ScoringContext& ctx) {
  try {
    return PatternDetector::score(c, std::string(purpose), PatternContext{ctx.all_entities, ctx.pattern_scene});
  } catch (...) {
    return 0.0;
  }
}

// ---- post-processing passes -------------------------------------------------------------

RankedList UnifiedScorer::dedup_nested_suggestions(const RankedList& ranked, const EntityList& candidates,
                                                   double position_tol_mm, double area_ratio_threshold,
                                                   std::string_view keep) {
  // Groups regions whose centroids lie close together and whose areas are similar, then keeps one
  // entry per group. The tolerance applies to coordinates as drawn, with no scale factor.
  if (ranked.empty()) return ranked;
  struct Item {
    std::size_t pos;  // in `ranked`
    double x, y, area, total;
  };
  std::vector<Item> items;
  for (std::size_t p = 0; p < ranked.size(); ++p) {
    const auto& [idx, r] = ranked[p];
    // Entries skipped here or just below do not appear in the result. Only when no entry is usable
    // does the list come back as it was.
    if (idx >= candidates.size()) continue;
    const DrawingEntity* e = candidates[idx].get();
    if (!usable_shape(e) || !finite_point(e->centroid)) continue;
    items.push_back({p, e->centroid.x, e->centroid.y, e->area, r.total});
  }
  if (items.empty()) return ranked;
  // Going through the items by falling total makes the seed of each group its best-scored member.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.total > b.total; });
  std::vector<std::vector<std::size_t>> groups;  // indices into items; [0] is the seed
  for (std::size_t i = 0; i < items.size(); ++i) {
    bool joined = false;
    for (auto& g : groups) {
      // Items are compared with the seed alone, not with later members, so a group cannot creep
      // along a chain. With a tolerance of 100, centroids at 0, 80 and 160 form two groups when
      // the one at 0 is the first seed.
      const Item& seed = items[g[0]];
      const double d = std::hypot(items[i].x - seed.x, items[i].y - seed.y);
      const double ratio = std::min(items[i].area, seed.area) / std::max(items[i].area, seed.area);
      if (d <= position_tol_mm && ratio >= area_ratio_threshold) {
        g.push_back(i);
        joined = true;
        break;
      }
    }
    if (!joined) groups.push_back({i});
  }
  RankedList out;
  for (const auto& g : groups) {
    // The seed is the default choice, so any other value of keep selects the highest total.
    std::size_t chosen = g[0];
    if (g.size() > 1) {
      if (keep == "smallest" || keep == "largest") {
        const bool smallest = keep == "smallest";
        for (std::size_t m : g) {
          const double a = items[m].area, b = items[chosen].area;
          // The strict comparisons leave the current choice in place when areas are equal, which
          // favours the higher total.
          if (smallest ? a < b : a > b) chosen = m;
        }
      } else if (keep == "median") {
        std::vector<std::size_t> by_area = g;
        std::stable_sort(by_area.begin(), by_area.end(),
                         [&](std::size_t a, std::size_t b) { return items[a].area < items[b].area; });
        // For an even count this picks the upper middle: of four members, the third smallest.
        chosen = by_area[by_area.size() / 2];
      }
    }
    out.push_back(ranked[items[chosen].pos]);
  }
  // The chosen member brings its own score, which may be lower than its seed's, so the order has
  // to be restored.
  sort_by_total(out);
  return out;
}

RankedList UnifiedScorer::promote_cluster_members(const RankedList& ranked, const EntityList& candidates,
                                                  std::string_view purpose, const LearnedStoreOpener& open_store,
                                                  double distance_tol, double scale_denom) {
  // Works in two passes over the clusters of the purpose: ranked candidates mark their nearest
  // cluster as accepted, then unranked candidates whose nearest cluster is marked are added. If
  // anything throws, the ranking is returned unchanged.
  if (ranked.empty() || purpose == "unspecified") return ranked;
  try {
    const double s = std::isfinite(scale_denom) && scale_denom > 0.0 ? scale_denom : 1.0;
    // The outer optional tells whether the features were computed, the inner one whether the shape
    // had any. Unusable shapes are thus examined once only. The vector is never resized, so the
    // references handed out stay valid.
    std::vector<std::optional<std::optional<ShapeVector>>> cache(candidates.size());
    auto features = [&](std::size_t i) -> const std::optional<ShapeVector>& {
      if (!cache[i]) {
        std::optional<ShapeVector> f;
        const DrawingEntity* e = candidates[i].get();
        if (usable_shape(e)) {
          const Box b = box_of(e->points);
          const double w = b.w * s, h = b.h * s;
          if (w > 0.0 && h > 0.0)
            f = _features_from_shape(e->area * s * s, std::max(w, h) / std::max(std::min(w, h), 1.0),
                                     static_cast<double>(e->points.size()), w, h);
        }
        cache[i] = std::move(f);
      }
      return *cache[i];
    };
    StoreLease db(nullptr, open_store);
    if (db.failed()) return ranked;
    const std::vector<ShapeCluster> clusters = db.get()->clusters(purpose);
    if (clusters.empty()) return ranked;
    std::vector<bool> accepted(clusters.size(), false);
    bool any = false;
    for (const auto& [i, r] : ranked) {
      if (i >= candidates.size() || !features(i)) continue;
      const auto [near, d] = nearest_of(*features(i), clusters);
      if (near && d <= distance_tol) {
        accepted[*near] = true;
        any = true;
      }
    }
    if (!any) return ranked;
    RankedList out = ranked;
    const std::vector<bool> in = ranked_mask(ranked, candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (in[i] || !features(i)) continue;
      const auto [near, d] = nearest_of(*features(i), clusters);
      // The candidate's own nearest cluster must be an accepted one. Lying within tolerance of an
      // accepted cluster does not count when another cluster is nearer.
      if (!near || !accepted[*near] || d > distance_tol) continue;
      ScoreResult r;
      // The total falls by a quarter per unit of distance: 0.75 at 1.0, and the floor of 0.3 from
      // 2.8 onwards.
      r.total = std::max(0.3, 1.0 - d / 4.0);
      r.raw = {{"shape", r.total}, {"cluster_promote", 1.0}};
      r.breakdown = {{"shape", r.total}};
      r.confidence = 0.7;
      out.emplace_back(i, std::move(r));
    }
    sort_by_total(out);
    return out;
  } catch (...) {
    return ranked;
  }
}

namespace {

// Size and outline of a region in the units of the drawing, without a scale, so signatures compare
// only within one drawing scale.
struct Signature {
  double area, aspect, w, h;
  std::size_t n;
};
std::optional<Signature> signature_of(const DrawingEntity* e) {
  if (!usable_shape(e)) return std::nullopt;
  const Box b = box_of(e->points);
  if (!(b.w > 0.0) || !(b.h > 0.0)) return std::nullopt;
  return Signature{e->area, std::max(b.w, b.h) / std::max(std::min(b.w, b.h), 1.0), b.w, b.h, e->points.size()};
}

bool selected_region(const EntityPtr& e) { return e && e->is_composed && e->selected && !e->deleted; }

}  // namespace

RankedList UnifiedScorer::promote_similar_to_selected(const RankedList& ranked, const EntityList& candidates,
                                                      const EntityList& all_entities, std::string_view purpose,
                                                      double area_tol, double aspect_tol, double dim_tol) {
  // The references are the ranked candidates plus the regions currently selected. A candidate
  // joins the ranking when area, aspect, sides and point count all come close to one single
  // reference.
  std::vector<Signature> refs;
  for (const auto& [i, r] : ranked)
    if (i < candidates.size())
      if (auto s = signature_of(candidates[i].get())) refs.push_back(*s);
  for (const EntityPtr& e : all_entities)
    if (selected_region(e))
      if (auto s = signature_of(e.get())) refs.push_back(*s);
  if (refs.empty()) return ranked;
  {
    std::vector<Signature> thin;
    std::vector<std::array<double, 3>> keys;
    for (const auto& s : refs) {
      // References that round to the same area and sides are reduced to the first one, which
      // shortens the inner loop below. Areas of 960 and 1040 both round to 1000, and widths of 198
      // and 203 both to 200.
      const std::array<double, 3> k = {std::nearbyint(s.area / 100.0) * 100.0, std::nearbyint(s.w / 10.0) * 10.0,
                                       std::nearbyint(s.h / 10.0) * 10.0};
      if (std::find(keys.begin(), keys.end(), k) != keys.end()) continue;
      keys.push_back(k);
      thin.push_back(s);
    }
    refs = std::move(thin);
  }
  auto rel = [](double a, double b) { return std::abs(a - b) / std::max(a, b); };
  RankedList out = ranked;
  const std::vector<bool> in = ranked_mask(ranked, candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (in[i]) continue;
    const auto c = signature_of(candidates[i].get());
    if (!c) continue;
    for (const auto& ref : refs) {
      const double ratio = std::min(c->area, ref.area) / std::max(c->area, ref.area);
      // With an area_tol of 0.1, areas of 950 and 1000 (ratio 0.95) pass, while 850 and 1000 do
      // not.
      if (ratio < 1.0 - area_tol) continue;
      if (std::abs(c->aspect - ref.aspect) > aspect_tol) continue;
      const bool straight = rel(c->w, ref.w) <= dim_tol && rel(c->h, ref.h) <= dim_tol;
      // Swapping the sides lets a region turned by 90 degrees match. The aspect test above does
      // not hinder this, as it divides the longer side by the shorter.
      const bool crosswise = rel(c->w, ref.h) <= dim_tol && rel(c->h, ref.w) <= dim_tol;
      if (!straight && !crosswise) continue;
      // The counts are unsigned, so the smaller is taken from the larger to avoid wrapping around.
      const std::size_t dn = c->n > ref.n ? c->n - ref.n : ref.n - c->n;
      if (dn > 2) continue;
      ScoreResult r;
      // Totals lie between 0.5 and 0.8 for area ratios up to 1: a ratio of 0.95 gives 0.785.
      r.total = 0.5 + 0.3 * ratio;
      r.raw = {{"shape", r.total}, {"similar_to_selected", 1.0}, {"area_ratio", ratio}};
      r.breakdown = {{"shape", r.total}};
      r.confidence = 0.85;
      out.emplace_back(i, std::move(r));
      // The first reference that fits settles the score, even if a later one is closer. Leaving
      // the loop also keeps the candidate from being added twice.
      break;
    }
  }
  sort_by_total(out);
  return out;
}

RankedList UnifiedScorer::promote_by_dimension_hash(const RankedList& ranked, const EntityList& candidates,
                                                    const EntityList& all_entities, std::string_view purpose,
                                                    double bin_size_mm, int tolerance_bins) {
  // The key is the shorter and the longer side in whole bins, so orientation does not matter. With
  // bins of 50, a box of 910 by 2110 and one of 2110 by 910 both give (18, 42). A bin size of 0 or
  // less gives no keys, and the ranking comes back unchanged.
  auto key_of = [&](const DrawingEntity* e) -> std::optional<std::pair<long long, long long>> {
    if (!usable_shape(e) || !(bin_size_mm > 0.0)) return std::nullopt;
    const Box b = box_of(e->points);
    if (!(b.w > 0.0) || !(b.h > 0.0)) return std::nullopt;
    return std::pair{static_cast<long long>(std::nearbyint(std::min(b.w, b.h) / bin_size_mm)),
                     static_cast<long long>(std::nearbyint(std::max(b.w, b.h) / bin_size_mm))};
  };
  std::vector<std::pair<long long, long long>> base;
  for (const auto& [i, r] : ranked)
    if (i < candidates.size())
      if (auto k = key_of(candidates[i].get())) base.push_back(*k);
  for (const EntityPtr& e : all_entities)
    if (selected_region(e))
      if (auto k = key_of(e.get())) base.push_back(*k);
  if (base.empty()) return ranked;
  std::vector<std::pair<long long, long long>> targets;
  const int t = std::max(0, tolerance_bins);
  // Each base key is widened to its neighbouring bins, so sizes just across a bin edge still
  // match. A tolerance of 1 gives 9 keys per base, a negative one counts as 0.
  for (const auto& [s, l] : base)
    for (int i = -t; i <= t; ++i)
      for (int j = -t; j <= t; ++j) targets.emplace_back(s + i, l + j);
  // The binary search below needs the sorted order, and unique removes only neighbouring
  // duplicates.
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  RankedList out = ranked;
  const std::vector<bool> in = ranked_mask(ranked, candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (in[i]) continue;
    const auto k = key_of(candidates[i].get());
    if (!k || !std::binary_search(targets.begin(), targets.end(), *k)) continue;
    ScoreResult r;
    // Every match gets the same score, whether it hit the base bin itself or one of its
    // neighbours.
    r.total = 0.7;
    r.raw = {{"shape", 0.85}, {"dim_hash_match", 1.0}};
    r.breakdown = {{"shape", 0.85}};
    r.confidence = 0.95;
    out.emplace_back(i, std::move(r));
  }
  sort_by_total(out);
  return out;
}

std::string UnifiedScorer::explain(const ScoreResult& r) {
  std::string out = "total=" + format_fixed(r.total, 3) + " (confidence=" + format_fixed(r.confidence, 2) + ")";
  SignalMap parts = r.breakdown;
  // Lists the largest contributions first, on a copy so the result keeps its own order.
  std::stable_sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [k, v] : parts) {
    std::string key = k;
    // Short keys are padded to six characters to line up the colons, and longer ones are not cut.
    if (key.size() < 6) key.resize(6, ' ');
    // Breakdown entries without a raw signal, such as "_weighted_total", show raw=0.00.
    out += "\n  " + key + ": raw=" + format_fixed(signal_value(r.raw, k).value_or(0.0), 2) +
           ", contribution=" + format_fixed(v, 3);
  }
  return out;
}

}  // namespace korvane
