// One undo step of the text notes: every note (deleted ones too) as plain
// values, in list order.
#pragma once

#include <string>
#include <vector>

namespace korvane {

struct AnnotationRecord {
  long long id = 0;
  double x = 0.0;
  double y = 0.0;
  std::string text;
  int font_size = 12;
  bool bold = false;
  int color_r = 255;
  int color_g = 255;
  int color_b = 100;
  bool deleted = false;
};

struct AnnotationUndoState {
  std::vector<AnnotationRecord> notes;
};

}  // namespace korvane
