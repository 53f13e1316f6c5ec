// The operating guides of the five modes (title and text), the usage-guide
// figure of each mode, and the colours and symbols of the guides.
#pragma once

#include "core/figures/figure_model.h"

#include <QString>

#include <optional>
#include <vector>

namespace korvane {

struct ModeGuide {
  AppMode mode;
  QString title;
  // Plain text in lines: a summary line, then sections; a section is a
  // heading in 【 】 and item lines starting with "・"; an empty line stands
  // before every heading; a continuation line starts with U+3000 and "→".
  QString text;
};

// MEASURE, EDIT, MANUAL, DISTANCE, TEXT: the order of the help dialog's tabs.
const std::vector<ModeGuide>& mode_guides();
const ModeGuide& mode_guide(AppMode mode);

// The usage-guide figure of a mode ("click_area", "edit_line", "manual",
// "distance"); the text mode has none.
std::optional<QString> mode_diagram(AppMode mode);

// Colour (#rrggbb) and symbol of a mode in the guides.
QString mode_color(AppMode mode);
QString mode_symbol(AppMode mode);

// The guide text as the first-use guide shows it: a blank line becomes two
// line breaks and every other line end one; each "【" opens a bold #ffd54f
// span that ends after the next "】"; each "・" is coloured #81d4fa. The
// characters &, < and > are escaped. With `heading_px` or `bullet_px` above
// 0 the headings or bullets also take that font size.
QString mode_guide_rich_text(const QString& text, int heading_px = 0, int bullet_px = 0);

}  // namespace korvane
