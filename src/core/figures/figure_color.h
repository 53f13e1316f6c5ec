// A figure's colour in four bytes. Every figure of a drawing carries one,
// so it keeps the channels as bytes instead of the four ints of Color; it
// reads and writes as a Color, each channel held within 0–255.
#pragma once

#include "core/figures/geometry_types.h"

#include <algorithm>
#include <cstdint>

namespace korvane {

struct FigureColor {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;

  constexpr FigureColor() = default;
  constexpr FigureColor(int red, int green, int blue, int alpha = 255)
      : r(channel(red)), g(channel(green)), b(channel(blue)), a(channel(alpha)) {}
  constexpr FigureColor(const Color& c) : FigureColor(c.r, c.g, c.b, c.a) {}
  constexpr operator Color() const { return Color{r, g, b, a}; }

  friend constexpr bool operator==(const FigureColor&, const FigureColor&) = default;
  friend constexpr bool operator==(const FigureColor& x, const Color& y) { return Color(x) == y; }

 private:
  static constexpr std::uint8_t channel(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }
};

}  // namespace korvane
