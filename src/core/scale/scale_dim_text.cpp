// Matching written dimension numbers against the lengths of nearby lines.
#include "core/scale/scale_detector.h"

#include "core/format/number_format.h"
#include "core/scale/unicode_regex.h"
#include "core/text/unicode_text.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace korvane {

namespace {

// The anchors make the whole string count, apart from surrounding white space. Ungrouped numbers
// need 3 to 6 digits, while grouped ones may have more: "1,234,567" matches, but "1234567", "12"
// and "1200mm" do not.
const UnicodeRegex& num_text_re() {
  static const UnicodeRegex re("^\\s*(\\d{1,3}(?:[,，]\\d{3})+|\\d{3,6})\\s*$", false);
  return re;
}

struct DimText {
  double value;
  double x, y, height;
};
struct Line {
  double mx, my, len;
};

struct Score {
  int hits = 0;
  std::vector<ScaleDetector::DimPair> pairs;
};

// Hits of conversion `n` at tolerance `tol` and the matched pairs in text
// order; the matched length is the nearest one (the first on equal error).
Score score_at(const std::vector<ScaleDetector::PerText>& per_text, double n, double tol) {
  Score s;
  for (const auto& t : per_text) {
    // Points into t.lens, which stays unchanged here, so the pointer holds until the length is
    // copied into the pair below.
    const double* match = nullptr;
    double best = 0.0;
    for (const double& L : t.lens) {
      const double diff = std::fabs(L * n - t.value);
      // The error is relative to the written value, so t.value must be positive;
      // _detect_from_dimension_texts ensures this by dropping numbers under 100. For value 1000
      // and n = 50, a length of 20.4 gives 1020, an error of 0.02.
      if (diff / t.value <= tol && (!match || diff < best)) {
        match = &L;
        best = diff;
      }
    }
    if (match) {
      ++s.hits;
      s.pairs.emplace_back(t.value, *match);
    }
  }
  return s;
}

struct Best {
  int n = 0;
  Score score;
  int runner_up = 0;
};

// Scores every standard scale and keeps the one with the most hits, the earlier one on a tie. A
// tie also makes runner_up equal to the winner's hits, so the callers' 1.8 ratio test then fails.
// STANDARD_SCALES must not be empty, since index 0 is read unconditionally.
Best best_standard(const std::vector<ScaleDetector::PerText>& per_text, double tol) {
  std::vector<Score> scores;
  scores.reserve(ScaleDetector::STANDARD_SCALES.size());
  std::size_t bi = 0;
  for (std::size_t i = 0; i < ScaleDetector::STANDARD_SCALES.size(); ++i) {
    scores.push_back(score_at(per_text, ScaleDetector::STANDARD_SCALES[i], tol));
    if (scores[i].hits > scores[bi].hits) bi = i;
  }
  Best b;
  b.n = ScaleDetector::STANDARD_SCALES[bi];
  for (std::size_t i = 0; i < scores.size(); ++i) {
    if (i != bi) b.runner_up = std::max(b.runner_up, scores[i].hits);
  }
  b.score = std::move(scores[bi]);
  return b;
}

std::string int_text(double v) { return format_int(static_cast<long long>(std::llround(v)), FixedStyle{true, false}); }

}  // namespace

// Returns nothing for text that is not purely a number. Digits are accumulated from the left and
// separators skipped, so "1,200" runs through 1, 12, 120 and 1200.
std::optional<long long> ScaleDetector::dimension_number_value(std::string_view text_in) {
  auto g = num_text_re().search(text_in);
  if (!g) return std::nullopt;
  long long v = 0;
  for (char c : ascii_digits(*g)) {
    if (c < '0' || c > '9') continue;
    // Digit groups are unbounded in the pattern; such a number is far above
    // any dimension value, so stop before it overflows.
    if (v > 100'000'000'000'000'000LL) return v;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Fits one factor nf so that length times nf comes close to the written value, dropping outliers
// between up to three passes. Too few usable pairs give no result. n_std does not influence the
// fit; it is the base that dev_pct is measured from, so it must not be zero.
std::optional<ScaleRefinement> ScaleDetector::refine_scale(const std::vector<DimPair>& pairs_in, int n_std) {
  std::vector<DimPair> pairs;
  for (const auto& [v, L] : pairs_in) {
    // Residuals divide by v, and one NaN or infinity would spoil both sums, so such pairs go
    // first.
    if (v > 0.0 && L > 0.0 && std::isfinite(v) && std::isfinite(L)) pairs.emplace_back(v, L);
  }
  if (static_cast<int>(pairs.size()) < REFINE_MIN_PAIRS) return std::nullopt;

  struct Resid {
    double r, v, L;
  };
  // Residuals are signed percentages: v = 1000, L = 20.2 and nf = 50 give +1.0. Each keeps its v
  // and L so that inliers can be rebuilt as pairs. The tie-breaks make the sorted order
  // independent of the input order.
  auto residuals = [](const std::vector<DimPair>& ps, double nf) {
    std::vector<Resid> rs;
    rs.reserve(ps.size());
    for (const auto& [v, L] : ps) rs.push_back({(L * nf / v - 1.0) * 100.0, v, L});
    std::sort(rs.begin(), rs.end(), [](const Resid& a, const Resid& b) {
      if (a.r != b.r) return a.r < b.r;
      if (a.v != b.v) return a.v < b.v;
      return a.L < b.L;
    });
    return rs;
  };

  double nf = 0.0;
  for (int pass = 0; pass < 3; ++pass) {
    double svl = 0.0;
    double sll = 0.0;
    for (const auto& [v, L] : pairs) {
      svl += v * L;
      sll += L * L;
    }
    // Written as a negation so that NaN is refused too; squares of tiny lengths can also underflow
    // to zero.
    if (!(sll > 0.0)) return std::nullopt;
    // Least squares through the origin, in which longer lines weigh more. Pairs (1000, 20) and
    // (2010, 40) give 100400 / 2000 = 50.2.
    nf = svl / sll;
    const std::vector<Resid> rs = residuals(pairs, nf);
    const std::size_t k = rs.size();
    const double med = rs[k / 2].r;
    std::vector<double> dev;
    dev.reserve(k);
    for (const Resid& r : rs) dev.push_back(std::fabs(r.r - med));
    std::vector<double> sorted_dev = dev;
    std::sort(sorted_dev.begin(), sorted_dev.end());
    const double mad = sorted_dev[k / 2];
    // The band follows the median absolute deviation, so a few gross mismatches hardly widen it.
    // The lower bound matters when most residuals agree and mad is near zero, as ordinary small
    // errors would otherwise be cut.
    const double band = std::max(REFINE_INLIER_PCT, 3.0 * mad);
    std::vector<DimPair> inliers;
    for (std::size_t i = 0; i < k; ++i) {
      if (dev[i] <= band) inliers.emplace_back(rs[i].v, rs[i].L);
    }
    // Stops when nothing was dropped or too few pairs would remain. The pairs are left as they
    // were, so nf still belongs to the set reported below.
    if (static_cast<int>(inliers.size()) < REFINE_MIN_PAIRS || inliers.size() == pairs.size()) break;
    pairs = std::move(inliers);
  }
  const std::vector<Resid> rs = residuals(pairs, nf);
  const std::size_t k = rs.size();
  ScaleRefinement out;
  out.scale = nf;
  out.base = n_std;
  out.n = static_cast<int>(k);
  out.resid_med_pct = rs[k / 2].r;
  // Positions in the sorted residuals, rounded down: 11 pairs give indexes 9 and 1. The reported
  // spread is the larger magnitude of the two tails.
  const std::size_t i90 = static_cast<std::size_t>(std::floor(0.9 * static_cast<double>(k - 1)));
  const std::size_t i10 = static_cast<std::size_t>(std::floor(0.1 * static_cast<double>(k - 1)));
  out.resid_p90_pct = std::max(std::fabs(rs[i90].r), std::fabs(rs[i10].r));
  out.dev_pct = (nf / n_std - 1.0) * 100.0;
  return out;
}

// Second attempt for when strict matching has no clear winner, for instance when the real factor
// lies between standards. It picks a standard at the looser WIDE_TOL, refines the factor from
// those pairs, then requires that factor to hold at the strict tolerance.
std::optional<ScaleDetector::Rescue> ScaleDetector::_wide_rescue(const std::vector<PerText>& per_text, int min_hits,
                                                                 double tol_final) {
  const Best wide = best_standard(per_text, WIDE_TOL);
  const int W = wide.score.hits;
  if (W < std::max(min_hits, REFINE_MIN_PAIRS)) return std::nullopt;
  // With 10 wide hits the runner-up may have at most 5, since 1.8 * 6 is 10.8. Counting the
  // runner-up as at least 1 means a single hit never wins.
  if (W < 1.8 * std::max(wide.runner_up, 1)) return std::nullopt;
  auto ref = refine_scale(wide.score.pairs, wide.n);
  if (!ref) return std::nullopt;
  const int final_hits = score_at(per_text, ref->scale, tol_final).hits;
  // The refined factor must keep at least half of the wide hits, 5 out of 10, besides reaching
  // min_hits.
  if (final_hits < min_hits || final_hits < 0.5 * W) return std::nullopt;
  return Rescue{wide.n, *ref, final_hits};
}

// Pairs each number text with lines whose midpoints lie nearby, then asks which standard scale
// turns those lengths into the written values. Strict matching is tried first and _wide_rescue
// after it; if neither is convincing there is no candidate.
std::optional<ScaleCandidate> ScaleDetector::_detect_from_dimension_texts(const EntityList& entities, double tol,
                                                                          int min_hits) {
  std::vector<DimText> texts;
  std::vector<Line> lines;
  for (const EntityPtr& e : entities) {
    if (!e || e->points.empty()) continue;
    if (e->entity_type == "TEXT" || e->entity_type == "MTEXT") {
      const auto v = dimension_number_value(text::trim(e->text().text_content));
      // Also drops grouped numbers that pass the pattern but are too large, such as "1,000,000".
      if (!v || *v < 100 || *v > 200000) continue;
      const double h = std::isfinite(e->text().text_height) ? e->text().text_height : 0.0;
      texts.push_back({static_cast<double>(*v), e->points[0].x, e->points[0].y, h});
    } else if (e->entity_type == "LINE" && e->points.size() >= 2) {
      const PointF a = e->points[0];
      const PointF b = e->points[1];
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      if (len > 0.0) lines.push_back({(a.x + b.x) / 2.0, (a.y + b.y) / 2.0, len});
    }
  }
  if (static_cast<int>(texts.size()) < min_hits || lines.empty()) return std::nullopt;

  std::vector<double> heights;
  for (const DimText& t : texts) {
    if (t.height > 0.0) heights.push_back(t.height);
  }
  std::sort(heights.begin(), heights.end());
  const double h = heights.empty() ? 0.0 : heights[heights.size() / 2];
  // Cell size of the search grid, 8 times the median text height: 20 for a height of 2.5. The tiny
  // minimum avoids dividing by zero when no text has a usable height.
  const double R = std::max(8.0 * h, 0.000001);

  using Key = std::pair<long long, long long>;
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<long long>()(k.first) * 1000003u ^ std::hash<long long>()(k.second);
    }
  };
  auto key_of = [R](double x, double y) -> std::optional<Key> {
    const double fx = std::floor(x / R);
    const double fy = std::floor(y / R);
    // The limit keeps the casts within long long and leaves room for the neighbour offsets of one
    // cell.
    if (!std::isfinite(fx) || !std::isfinite(fy) || std::fabs(fx) > 4e18 || std::fabs(fy) > 4e18) return std::nullopt;
    return Key{static_cast<long long>(fx), static_cast<long long>(fy)};
  };
  std::unordered_map<Key, std::vector<std::size_t>, KeyHash> grid;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Drops lines shorter than two text heights, so under 5 for a height of 2.5.
    if (lines[i].len < 2.0 * h) continue;
    if (auto k = key_of(lines[i].mx, lines[i].my)) grid[*k].push_back(i);
  }

  std::vector<PerText> per_text;
  for (const DimText& t : texts) {
    auto k = key_of(t.x, t.y);
    if (!k) continue;
    PerText pt;
    pt.value = t.value;
    // Searching the 3 by 3 block finds every kept midpoint within R on both axes, wherever the
    // text sits in its cell. With R = 20, a text at x = 25 is in cell 1 and sees midpoints from 0
    // up to 60.
    for (long long dx = -1; dx <= 1; ++dx) {
      for (long long dy = -1; dy <= 1; ++dy) {
        auto it = grid.find({k->first + dx, k->second + dy});
        if (it == grid.end()) continue;
        for (std::size_t i : it->second) pt.lens.push_back(lines[i].len);
      }
    }
    if (!pt.lens.empty()) per_text.push_back(std::move(pt));
  }
  if (static_cast<int>(per_text.size()) < min_hits) return std::nullopt;

  const Best direct = best_standard(per_text, tol);
  int n_std = direct.n;
  int hits = direct.score.hits;
  std::vector<DimPair> pairs = direct.score.pairs;
  std::optional<ScaleRefinement> refined;
  bool rescued = false;
  if (hits >= min_hits && hits >= 1.8 * std::max(direct.runner_up, 1)) {
    refined = refine_scale(pairs, n_std);
  } else {
    auto rescue = _wide_rescue(per_text, min_hits, tol);
    if (!rescue) return std::nullopt;
    rescued = true;
    n_std = rescue->base;
    refined = rescue->refinement;
    // Matched again at the refined factor, so the pairs shown below are the ones counted in
    // final_hits.
    pairs = score_at(per_text, refined->scale, tol).pairs;
    hits = rescue->final_hits;
  }

  ScaleCandidate c;
  c.method = "dim_text";
  c.detected_scale = n_std;
  const int total = static_cast<int>(per_text.size());
  const double share = static_cast<double>(hits) / total;
  // 8 of 10 texts matched give 0.6 + 0.28 = 0.88; a full match gives 0.95.
  c.confidence = std::min(0.95, 0.6 + 0.35 * share);
  // A small deviation leaves refined_scale unset, so the standard scale stays in use, while the
  // fit's statistics are still stored in c.refined.
  if (refined && std::fabs(refined->dev_pct) >= REFINE_MIN_DEV_PCT) c.refined_scale = refined->scale;
  c.refined = refined;
  c.refined_base = n_std;
  c.rescued = rescued;
  c.dim_total = total;
  c.dim_hits = hits;
  c.note = "寸法文字と線長の照合 " + std::to_string(hits) + "/" + std::to_string(total) + " 件一致" +
           (n_std == 1 ? std::string("（座標は実寸＝換算不要）") : "（×" + std::to_string(n_std) + " で実寸）");
  if (c.refined_scale) {
    c.note += "・実測の換算 ×" + format_fixed(*c.refined_scale, 4) + "（標準 ×" + std::to_string(n_std) + " から " +
              format_fixed(refined->dev_pct, 2, FixedStyle{false, true}) + "%・" + std::to_string(refined->n) +
              "件・残差中央値 " + format_fixed(refined->resid_med_pct, 2, FixedStyle{false, true}) + "%）";
  }
  for (std::size_t i = 0; i < pairs.size() && i < 5; ++i) {
    const auto& [v, L] = pairs[i];
    c.samples.push_back({"寸法文字 " + int_text(v) + " ↔ 線長 " + format_fixed(L, 0, FixedStyle{true, false}) + " × " +
                             std::to_string(n_std) + " = " + format_fixed(L * n_std, 0, FixedStyle{true, false}),
                         {}, {}, {}});
  }
  for (std::size_t i = 0; i < pairs.size() && i < 8; ++i) c.dim_checks.push_back({pairs[i].first, pairs[i].second});
  for (const PerText& t : per_text) {
    DimCheckAll all;
    all.text = t.value;
    for (double L : t.lens) all.lens.push_back(round_to_decimals(L, 2));
    // std::unique removes adjacent duplicates, so the sort has to come first. Lengths were rounded
    // before that, so 19.999 and 20.001 merge into 20.
    std::sort(all.lens.begin(), all.lens.end());
    all.lens.erase(std::unique(all.lens.begin(), all.lens.end()), all.lens.end());
    c.dim_checks_all.push_back(std::move(all));
  }
  return c;
}

// Returns hits and the number of texts with a usable value; a text without lengths still adds to
// the total. One fitting length is enough, so a text counts once at most. A zero or non-finite n
// is treated as 1.
std::pair<int, int> ScaleDetector::count_dim_matches(const std::vector<DimCheckAll>& dim_checks_all, double n,
                                                     double tol) {
  if (n == 0.0 || !std::isfinite(n)) n = 1.0;
  int hits = 0;
  int total = 0;
  for (const DimCheckAll& c : dim_checks_all) {
    const double v = c.text;
    if (!std::isfinite(v) || v <= 0.0) continue;
    ++total;
    for (double L : c.lens) {
      if (!std::isfinite(L)) continue;
      if (std::fabs(L * n - v) / v <= tol) {
        ++hits;
        break;
      }
    }
  }
  return {hits, total};
}

std::pair<std::optional<int>, int> ScaleDetector::best_dim_scale(const std::vector<DimCheckAll>& dim_checks_all,
                                                                 double tol) {
  std::optional<int> best;
  int best_hits = 0;
  if (dim_checks_all.empty()) return {std::nullopt, 0};
  for (int s : STANDARD_SCALES) {
    const int h = count_dim_matches(dim_checks_all, s, tol).first;
    // The strict comparison keeps the earlier scale on a tie and leaves the result empty when
    // nothing matches.
    if (h > best_hits) {
      best_hits = h;
      best = s;
    }
  }
  return {best, best_hits};
}

}  // namespace korvane
