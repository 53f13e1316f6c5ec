#include "core/learning/kmeans.h"

#include <algorithm>
#include <limits>

namespace korvane {

namespace {

double squared_distance(const ShapeVector& a, const ShapeVector& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = a[i] - b[i];
    s += d * d;
  }
  return s;
}

// k-means++: the first centre uniformly, each further one with a chance
// proportional to its squared distance from the nearest chosen centre.
std::vector<ShapeVector> plus_plus_starts(const std::vector<ShapeVector>& pts, int k, std::mt19937_64& rng) {
  const std::size_t n = pts.size();
  std::vector<ShapeVector> centres;
  centres.reserve(static_cast<std::size_t>(k));
  centres.push_back(pts[draw_below(rng, n)]);
  std::vector<double> nearest(n);
  for (std::size_t i = 0; i < n; ++i) nearest[i] = squared_distance(pts[i], centres[0]);
  while (static_cast<int>(centres.size()) < k) {
    double total = 0.0;
    for (double d : nearest) total += d;
    std::size_t pick = 0;
    if (total > 0.0) {
      const double target = draw_unit(rng) * total;
      double run = 0.0;
      pick = n - 1;
      for (std::size_t i = 0; i < n; ++i) {
        run += nearest[i];
        if (run > target) {
          pick = i;
          break;
        }
      }
    } else {
      // Every point already coincides with a centre.
      pick = draw_below(rng, n);
    }
    centres.push_back(pts[pick]);
    for (std::size_t i = 0; i < n; ++i) nearest[i] = std::min(nearest[i], squared_distance(pts[i], pts[pick]));
  }
  return centres;
}

// Gives every point its nearest centre (the first of equals); answers
// whether any label changed.
bool assign(const std::vector<ShapeVector>& pts, const std::vector<ShapeVector>& centres, std::vector<int>& labels) {
  bool changed = false;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    int best = 0;
    double best_d = std::numeric_limits<double>::infinity();
    for (std::size_t c = 0; c < centres.size(); ++c) {
      const double d = squared_distance(pts[i], centres[c]);
      if (d < best_d) {
        best_d = d;
        best = static_cast<int>(c);
      }
    }
    if (labels[i] != best) {
      labels[i] = best;
      changed = true;
    }
  }
  return changed;
}

KMeansResult lloyd(const std::vector<ShapeVector>& pts, std::vector<ShapeVector> centres, int max_iter) {
  const std::size_t n = pts.size();
  const std::size_t k = centres.size();
  KMeansResult r;
  r.labels.assign(n, -1);
  bool settled = false;
  for (int iter = 0; iter < max_iter; ++iter) {
    if (!assign(pts, centres, r.labels)) {
      settled = true;
      break;
    }
    std::vector<ShapeVector> sums(k, ShapeVector{});
    std::vector<std::size_t> counts(k, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const auto c = static_cast<std::size_t>(r.labels[i]);
      for (std::size_t j = 0; j < sums[c].size(); ++j) sums[c][j] += pts[i][j];
      ++counts[c];
    }
    // A centre that lost all its points stays where it was.
    for (std::size_t c = 0; c < k; ++c) {
      if (counts[c] == 0) continue;
      for (std::size_t j = 0; j < sums[c].size(); ++j) centres[c][j] = sums[c][j] / static_cast<double>(counts[c]);
    }
  }
  // Out of iterations: the labels still belong to the centres before the last move.
  if (!settled) assign(pts, centres, r.labels);
  r.inertia = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    r.inertia += squared_distance(pts[i], centres[static_cast<std::size_t>(r.labels[i])]);
  }
  r.centres = std::move(centres);
  return r;
}

}  // namespace

double draw_unit(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }

std::uint64_t draw_below(std::mt19937_64& rng, std::uint64_t n) {
  // Rejection sampling on the largest multiple of n below 2^64.
  const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % n;
  std::uint64_t x = rng();
  while (x >= limit) x = rng();
  return x % n;
}

KMeansResult kmeans(const std::vector<ShapeVector>& points, int k, int n_init, int max_iter, std::uint64_t seed) {
  if (points.empty()) return {};
  k = std::clamp(k, 1, static_cast<int>(points.size()));
  std::mt19937_64 rng(seed);
  KMeansResult best;
  bool have_best = false;
  for (int start = 0; start < std::max(n_init, 1); ++start) {
    KMeansResult r = lloyd(points, plus_plus_starts(points, k, rng), std::max(max_iter, 1));
    if (!have_best || r.inertia < best.inertia) {
      best = std::move(r);
      have_best = true;
    }
  }
  return best;
}

}  // namespace korvane
