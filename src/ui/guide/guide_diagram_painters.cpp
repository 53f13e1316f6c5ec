#include "ui/guide/guide_diagram_painters.h"

#include "ui/guide/guide_diagram_primitives.h"

#include <QPainter>

namespace korvane::diagram {

void paint_overview(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("overview")); }

void paint_open(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("open")); }

void paint_modes(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("modes")); }

void paint_click_area(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("click_area")); }

void paint_drag_select(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("drag_select")); }

void paint_add_subtract(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("add_subtract")); }

void paint_two_point(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("two_point")); }

void paint_corner_connect(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("corner_connect")); }

void paint_corner_cut(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("corner_cut")); }

void paint_snap(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("snap")); }

void paint_room_detect(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("room_detect")); }

void paint_ai_batch(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("ai_batch")); }

void paint_scale(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("scale")); }

void paint_manual(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("manual")); }

void paint_distance(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("distance")); }

void paint_edit_line(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("edit_line")); }

void paint_export(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("export")); }

void paint_save_restore(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("save_restore")); }

void paint_replace(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("replace")); }

void paint_slope(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("slope")); }

void paint_repeat(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("repeat")); }

void paint_split(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("split")); }

void paint_copy_paste(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("copy_paste")); }

void paint_survey(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("survey")); }

void paint_tools(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("tools")); }

void paint_symbol_count(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("symbol_count")); }

void paint_room_finish(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("room_finish")); }

void paint_compare(QPainter& p, int w, int h) { caption(p, w, h, QStringLiteral("compare")); }

}  // namespace korvane::diagram
