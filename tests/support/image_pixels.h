// Counting the pixels of a screenshot near a colour.
#pragma once

#include <QColor>
#include <QImage>

#include <cstdlib>

namespace korvane::testing {

// Compares red, green and blue separately for each pixel, so one channel out of range rejects it;
// alpha is ignored and a null image gives 0.
inline int pixels_near(const QImage& img, QColor want, int tol) {
  int count = 0;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      // The bound is inclusive: with tol 10, a wanted red of 200 accepts 190 to 210.
      count += (std::abs(c.red() - want.red()) <= tol && std::abs(c.green() - want.green()) <= tol &&
                std::abs(c.blue() - want.blue()) <= tol)
                   ? 1
                   : 0;
    }
  }
  return count;
}

}  // namespace korvane::testing
