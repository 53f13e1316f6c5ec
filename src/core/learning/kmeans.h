// k-means with k-means++ starts over small fixed-width vectors. Random draws
// come from std::mt19937_64 through our own bounded draws, so one seed gives
// the same clusters with every standard library.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace korvane {

using ShapeVector = std::array<double, 5>;

// A real in [0, 1) from the top 53 bits of one draw.
double draw_unit(std::mt19937_64& rng);
// An integer in [0, n) without modulo bias; n must be above 0.
std::uint64_t draw_below(std::mt19937_64& rng, std::uint64_t n);

struct KMeansResult {
  std::vector<ShapeVector> centres;  // k centres
  std::vector<int> labels;           // one per point, 0 … k − 1
  double inertia = 0.0;              // sum of squared distances to the own centre
};

// Lloyd iterations from `n_init` k-means++ starts, at most `max_iter` each;
// the start with the smallest inertia wins (the first of equals). `k` is
// cut to [1, number of points]. Empty input gives an empty result.
// Cost: n_init × max_iter × points × k.
KMeansResult kmeans(const std::vector<ShapeVector>& points, int k, int n_init = 10, int max_iter = 50,
                    std::uint64_t seed = 42);

}  // namespace korvane
