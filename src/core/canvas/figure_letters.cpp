/*
 * Counts in letters without a zero digit: 27 yields B, then A, reversed to AB; negative numbers
 * yield nothing.
 */
#include "core/canvas/figure_letters.h"

#include <algorithm>

namespace korvane {

std::string figure_letters(long long n) {
  std::string out;
  if (n < 0) return out;
  for (long long m = n + 1; m > 0; m /= 26) {
    --m;
    out.push_back(static_cast<char>('A' + m % 26));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace korvane
