// The painters of the usage-guide figures, one per entry of DIAGRAMS.
#pragma once

// The forward declaration is enough because the painters take QPainter by reference; code that
// draws must include the Qt header itself.
class QPainter;

namespace korvane::diagram {

// The painter must already be active on its target, and w and h give that target's size in pixels.
// A call leaves pen and font changed, so code drawing afterwards sets its own. All painters share
// this signature, so one function pointer type fits them all.
void paint_overview(QPainter& p, int w, int h);
void paint_open(QPainter& p, int w, int h);
void paint_modes(QPainter& p, int w, int h);
void paint_click_area(QPainter& p, int w, int h);
void paint_drag_select(QPainter& p, int w, int h);
void paint_add_subtract(QPainter& p, int w, int h);
void paint_two_point(QPainter& p, int w, int h);
void paint_corner_connect(QPainter& p, int w, int h);
void paint_corner_cut(QPainter& p, int w, int h);
void paint_snap(QPainter& p, int w, int h);
void paint_room_detect(QPainter& p, int w, int h);
void paint_ai_batch(QPainter& p, int w, int h);
void paint_scale(QPainter& p, int w, int h);
void paint_manual(QPainter& p, int w, int h);
void paint_distance(QPainter& p, int w, int h);
void paint_edit_line(QPainter& p, int w, int h);
void paint_export(QPainter& p, int w, int h);
void paint_save_restore(QPainter& p, int w, int h);
void paint_replace(QPainter& p, int w, int h);
void paint_slope(QPainter& p, int w, int h);
void paint_repeat(QPainter& p, int w, int h);
void paint_split(QPainter& p, int w, int h);
void paint_copy_paste(QPainter& p, int w, int h);
void paint_survey(QPainter& p, int w, int h);
void paint_tools(QPainter& p, int w, int h);
void paint_symbol_count(QPainter& p, int w, int h);
void paint_room_finish(QPainter& p, int w, int h);
void paint_compare(QPainter& p, int w, int h);

}  // namespace korvane::diagram
