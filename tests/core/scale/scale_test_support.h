// Small entity builders for the scale-detection tests.
#pragma once

#include "core/figures/figure_model.h"

#include <memory>
#include <string>

namespace korvane::testing_support {

inline EntityPtr text_at(double x, double y, std::string content, double height = 2.5, const char* type = "TEXT") {
  static long long id = 1;
  auto e = std::make_shared<DrawingEntity>(type, id++);
  e->points = {{x, y}};
  e->text_mut().text_content = std::move(content);
  e->text_mut().text_height = height;
  return e;
}

inline EntityPtr line(double x0, double y0, double x1, double y1) {
  static long long id = 100000;
  auto e = std::make_shared<DrawingEntity>("LINE", id++);
  e->points = {{x0, y0}, {x1, y1}};
  return e;
}

// A dimension text of value `v` at (x, 0) with one horizontal line of
// length `len` just below it.
inline void add_dimension(EntityList& ents, double x, double v, double len) {
  ents.push_back(text_at(x, 0, std::to_string(static_cast<long long>(v))));
  ents.push_back(line(x - len / 2, -5, x + len / 2, -5));
}

}  // namespace korvane::testing_support
