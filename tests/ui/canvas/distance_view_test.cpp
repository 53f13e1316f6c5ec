/*
 * Exercises distance measuring on a drawing canvas from two sides: what a render paints and
 * labels, and what synthetic mouse and menu input stores. One fixture, templated on the view
 * class, fixes the scale and offset so that drawing coordinates map to known pixels. The rendering
 * tests use a probe view that notes the labels as they are painted; the input tests use the plain
 * view and read its groups, selection and undo stack. Tests that load entities set scale and
 * offset again afterwards, because their clicks rely on that mapping.
 */
#include "core/canvas/canvas_fixtures.h"
#include "support/scale_zone_fixtures.h"
#include "support/scripted_prompter.h"
#include "ui/canvas/canvas_host.h"
#include "ui/canvas/drawing_view.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace korvane {
namespace {

using testing_canvas::make_line;
using testing::ScriptedPrompter;

// Drops status messages and mode requests; the drawing path is the one thing it answers. The
// recovery file's name is built from that path, so plan.dxf leads to plan.dxfprj_recovery in the
// same folder. Tests that leave the path alone run with an empty one.
class PathHost : public CanvasHost {
 public:
  QString path;
  void canvas_status_message(const QString&, int) override {}
  QString canvas_drawing_path() const override { return path; }
  QString canvas_drawing_hash() const override { return {}; }
  void canvas_request_mode(AppMode) override {}
};

// A canvas that writes down the labels it places.
class LabelProbe : public DrawingView {
 public:
  struct Label {
    QString text;
    QPointF anchor;
    QColor color;
    int size;
  };
  // Grows with each render and is not reset by it, so a test that renders twice clears it in
  // between to read the second pass alone.
  std::vector<Label> labels;
  // The overlays take ownership of the recorder, which refers back to this probe. It is installed
  // in the constructor body, when the base view and the label list already exist.
  LabelProbe() { overlays().set_labels(std::make_unique<Recorder>(*this)); }
  std::vector<QString> texts() const {
    std::vector<QString> out;
    for (const Label& l : labels) out.push_back(l.text);
    return out;
  }

 private:
  struct Recorder : CanvasLabels {
    explicit Recorder(LabelProbe& view) : CanvasLabels(view), view(view) {}
    void draw_label_with_leader(QPainter& painter, QPointF anchor, const QString& text, const QColor& color,
                                PlacedLabels& placed, std::optional<QPointF> p1, std::optional<QPointF> p2,
                                int font_size, std::optional<QPointF> hint) override {
      // Noted before the real drawing, so the entry holds the anchor that was asked for, in screen
      // pixels, and not the place where the text ends up. The call is then passed on so that
      // rendered images stay complete.
      view.labels.push_back({text, anchor, color, font_size});
      CanvasLabels::draw_label_with_leader(painter, anchor, text, color, placed, p1, p2, font_size, hint);
    }
    LabelProbe& view;
  };
};

// The event is delivered synchronously, so its effect can be checked on the next line. The buttons
// argument is the state after the event: a press includes its own button, a release no longer
// does, and a move passes NoButton as the button while the held one stays in buttons.
void mouse(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QMouseEvent ev(type, pos, w.mapToGlobal(pos), button, buttons, mods);
  QApplication::sendEvent(&w, &ev);
}

void click(QWidget& w, QPointF pos, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers mods = Qt::NoModifier) {
  mouse(w, QEvent::MouseButtonPress, pos, button, button, mods);
  mouse(w, QEvent::MouseButtonRelease, pos, button, Qt::NoButton, mods);
}

// Builds a segment without the view's own input path, so nothing is levelled, snapped or named.
// The length is the plain distance with one drawing unit taken as 1 mm: (0, 0) to (2500, 0) gives
// 2500.
DistanceSegment segment(PointF a, PointF b, const std::string& label = "", bool subtract = false) {
  DistanceSegment s;
  s.p1 = a;
  s.p2 = b;
  s.dist_mm = std::hypot(b.x - a.x, b.y - a.y);
  s.label = label;
  s.subtract = subtract;
  return s;
}

// An 800 × 600 canvas at 0.1 px per drawing unit: drawing (x, y) lies at
// screen (100 + 0.1 x, 500 − 0.1 y).
template <class View>
class DistanceView : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(800, 600);
    view._main_window_ref = &host;
    view._scale = 0.1;
    view._offset = {100.0, 500.0};
    view.app_mode = AppMode::DISTANCE;
  }
  QPointF at(double x, double y) const {
    const PointF p = view._to_screen(x, y);
    return {p.x, p.y};
  }
  // The segments are assigned directly, past the code that appends them one by one, so the total
  // has to be recomputed here before a total label can be right.
  DistanceGroup& group(std::vector<DistanceSegment> segs) {
    DistanceGroup& g = view.dist_new_group();
    g.segments = std::move(segs);
    g.recompute_total();
    return g;
  }
  // Declared before the view and so destroyed after it: the view's raw pointer to the host stays
  // valid for the view's whole life.
  PathHost host;
  View view;
};

using DistanceOverlay = DistanceView<LabelProbe>;
using DistanceInput = DistanceView<DrawingView>;

TEST_F(DistanceOverlay, ValueLabelsAtRealSize) {
  group({segment({0, 0}, {2500, 0}, "計測1-A")});
  view._dist_label_mode = "number";
  view.images().render_to_image();
  EXPECT_EQ(view.texts(), std::vector<QString>{QStringLiteral("2.500m")});

  // A zone of factor 2 (scale 100 over the base 50) around the segment.
  view._scale_zones = {testing::make_zone(-100, -100, 3000, 200, 100)};
  view.labels.clear();
  view.images().render_to_image();
  // The zone was added after the segment was built with dist_mm 2500, so the factor comes in when
  // the label is made: 2500 × 2 = 5000 mm, shown as 5.000m with the zone's scale in brackets.
  EXPECT_EQ(view.texts(), std::vector<QString>{QStringLiteral("5.000m [1/100]")});

  struct Case {
    std::string unit;
    int dp;
    const char* mode;
    const char* text;
  };
  // Without the zone the factor is 1 again and the bracket goes, so the cases below differ in
  // unit, decimals and label mode alone.
  view._scale_zones.clear();
  view._dist_groups[0]->segments[0].label = "計測2-A";
  for (const Case& k : {Case{"m", 3, "label", "計測2-A"}, Case{"m", 3, "both", "計測2-A: 2.500m"},
                        Case{"mm", 0, "number", "2500mm"}, Case{"cm", 1, "number", "250.0cm"}}) {
    view._dist_unit = k.unit;
    view._dist_dp = k.dp;
    view._dist_label_mode = k.mode;
    view.labels.clear();
    view.images().render_to_image();
    EXPECT_EQ(view.texts(), std::vector<QString>{QString::fromUtf8(k.text)}) << k.mode;
  }
}

// Two groups: the canvas names every segment as the distance table does.
TEST_F(DistanceOverlay, SegmentNamesAreTheTablesNames) {
  DistanceGroup& first = group({segment({0, 0}, {2500, 0}), segment({0, 1000}, {2500, 1000})});
  // The name has to be set before relabelling, which builds each label from the group's name and a
  // letter for the segment's position.
  first.name = "計測1";
  view._dist_relabel(first);
  DistanceGroup& outline = group({segment({0, 3000}, {2500, 3000})});
  outline.name = "外周";
  view._dist_relabel(outline);
  view._dist_label_mode = "label";
  view.images().render_to_image();
  std::vector<QString> texts = view.texts();
  // Sorted so that the order of painting does not matter; 外 comes before 計 by code unit, which
  // gives the expected order.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("外周-A"), QStringLiteral("計測1-A"), QStringLiteral("計測1-B")}));
}

// The total is 1000 + 2000 = 3000. The third segment is left out, not deducted: deducting its 4000
// would give −1000.
TEST_F(DistanceOverlay, TotalOnlyGroupShowsOneTotalAndGreysTheExcludedSegment) {
  DistanceGroup& g = group({segment({0, 0}, {1000, 0}, "計測1-A"), segment({0, 1000}, {2000, 1000}, "計測1-B"),
                            segment({0, 2000}, {4000, 2000}, "計測1-C", true)});
  g.summary_only = true;
  const QImage img = view.images().render_to_image();
  ASSERT_EQ(view.labels.size(), 1u);
  EXPECT_EQ(view.labels[0].text, QStringLiteral("⚡計測1: 3.000m"));
  EXPECT_EQ(view.labels[0].anchor, at(1000, 1000));  // middle of the second segment
  EXPECT_EQ(view.labels[0].size, view._dist_font_size + 2);
  // The excluded third segment is grey, the first in the group colour.
  const QColor grey = img.pixelColor(at(3000, 2000).toPoint());
  EXPECT_EQ(grey.red(), grey.green());
  EXPECT_EQ(grey.green(), grey.blue());
  // Equal channels would also fit black; the lower bound rules that out.
  EXPECT_GT(grey.red(), 40);
  const QColor blue = img.pixelColor(at(500, 0).toPoint());
  EXPECT_GT(blue.blue(), 200);
  EXPECT_LT(blue.red(), 60);
}

TEST_F(DistanceOverlay, OutputRenderLeavesOutTheScreenOnlyParts) {
  group({segment({0, 0}, {2500, 0}, "計測1-A")});
  const QImage plain = view.images().render_to_image();
  // Selections are pairs of group index and segment index, here the first segment of the first
  // group.
  view._dist_selected = {{0, 0}};
  view._dist_start = PointF{1000, 1000};
  // the mouse with Shift over the first end: the hover and the end marker
  view.tools().distance.move(ToolMouse{at(0, 0), Qt::NoButton, Qt::NoButton, Qt::ShiftModifier});
  // Makes sure that the hover really exists; otherwise the comparison with the plain image would
  // prove nothing about it.
  ASSERT_TRUE(view.tools().distance.end_hover());
  view._dist_select_mode = true;
  EXPECT_EQ(view.images().render_to_image(), plain);
  view._dist_select_mode = false;
  view._dist_edge_pick = true;
  view._dist_edge_hover = Segment{{0, 3000}, {3000, 3000}};
  EXPECT_EQ(view.images().render_to_image(), plain);

  // On screen the same state shows the glow beside the selected line.
  const QImage screen = view.grab().toImage();
  // Three pixels below the line, at (225, 503): a sample on the line itself could match in both
  // images.
  const QPoint beside = (at(1250, 0) + QPointF(0, 3)).toPoint();
  EXPECT_NE(screen.pixelColor(beside), plain.pixelColor(beside));
}

// The ends lie at screen x = −4900 and 5100, both outside the 800 px width, so a check on end
// points alone would drop the line.
TEST_F(DistanceOverlay, SegmentAcrossTheWholeViewIsDrawn) {
  group({segment({-50000, 2000}, {50000, 2000})});
  const QImage img = view.images().render_to_image();
  const QColor c = img.pixelColor(at(3000, 2000).toPoint());
  EXPECT_GT(c.blue(), 200);
  // One far off-screen is not: nothing of it is labelled.
  view.labels.clear();
  group({segment({90000, 90000}, {91000, 90000})});
  view.images().render_to_image();
  // The one label belongs to the first group, which is still in view; the new segment starts at
  // screen (9100, −8500).
  EXPECT_EQ(view.labels.size(), 1u);
}

TEST_F(DistanceInput, TwoClicksMeasureALevelledSegment) {
  view.set_entities({make_line(1, 0, 0, 3000, 40)});
  view._scale = 0.1;
  view._offset = {100.0, 500.0};
  view._snap_enabled = false;
  click(view, at(0, 0) + QPointF(3, 3));  // snaps onto the line's end
  ASSERT_TRUE(view._dist_start);
  EXPECT_EQ(*view._dist_start, (PointF{0, 0}));
  click(view, at(3000, 40));  // 0.76° off level: stored level
  ASSERT_EQ(view._dist_groups.size(), 1u);
  const DistanceSegment& s = view._dist_groups[0]->segments.at(0);
  // The end takes the start's y and keeps its own x, so the length is 3000 and not the slanted
  // 3000.27.
  EXPECT_EQ(s.p2, (PointF{3000, 0}));
  EXPECT_DOUBLE_EQ(s.dist_mm, 3000.0);
  EXPECT_FALSE(view._dist_start);
}

TEST_F(DistanceInput, RightPressesSnapOrOpenTheMenu) {
  view.set_entities({make_line(1, 0, 0, 2000, 0)});
  view._scale = 0.1;
  view._offset = {100.0, 500.0};
  ScriptedPrompter prompts;
  ScopedPrompter scoped(&prompts);
  // Each menu that opens uses up one answer, so the number left tells whether a press opened it.
  // An answer of −1 picks no entry.
  prompts.menu_answers = {-1, -1};
  click(view, at(1000, 0) + QPointF(0, 20), Qt::RightButton, Qt::ControlModifier);  // Ctrl: always the menu
  EXPECT_EQ(prompts.menu_answers.size(), 1u);
  EXPECT_FALSE(view._dist_start);
  click(view, at(1000, 0) + QPointF(0, 200), Qt::RightButton);  // far from everything: the menu
  EXPECT_TRUE(prompts.menu_answers.empty());
  // The same spot as the Ctrl press above, so the modifier alone makes the difference. The answers
  // are used up by now, and the press sets a start point.
  click(view, at(1000, 0) + QPointF(0, 20), Qt::RightButton);  // near the middle: a start point
  ASSERT_TRUE(view._dist_start);
  EXPECT_EQ(*view._dist_start, (PointF{1000, 0}));
}

TEST_F(DistanceInput, LastSegmentEntryIsUndoable) {
  group({segment({0, 0}, {1000, 0}, "計測1-A"), segment({0, 1000}, {1000, 1000}, "計測1-B")});
  view._dist_selected = {{0, 1}};
  ScriptedPrompter prompts;
  ScopedPrompter scoped(&prompts);
  // Entries: select mode, edge pick, separator, delete selection, remove last.
  prompts.menu_answers = {4};
  // This point is drawing (6000, 4500), far from both lines, so the menu has no entries for a line
  // under the press. Entries count from 0 and the separator takes a place, which puts the last
  // entry at 4.
  view.tools().distance.context_menu(view.mapToGlobal(QPoint(700, 50)));
  ASSERT_EQ(view._dist_groups[0]->segments.size(), 1u);
  // The selection named the removed segment; keeping it would leave an index past the end of the
  // list.
  EXPECT_TRUE(view._dist_selected.empty());
  EXPECT_DOUBLE_EQ(view._dist_groups[0]->total_mm, 1000.0);
  view.dist_undo();
  EXPECT_EQ(view._dist_groups[0]->segments.size(), 2u);
}

TEST_F(DistanceInput, MenuDeletesTheLineUnderThePress) {
  group({segment({0, 0}, {1000, 0}, "計測1-A"), segment({0, 1000}, {1000, 1000}, "計測1-B")});
  ScriptedPrompter prompts;
  ScopedPrompter scoped(&prompts);
  // Entries: select mode, edge pick, separator, select B, delete B.
  prompts.menu_answers = {4};
  view.tools().distance.context_menu(view.mapToGlobal(at(500, 1000).toPoint()));
  ASSERT_EQ(view._dist_groups[0]->segments.size(), 1u);
  EXPECT_EQ(view._dist_groups[0]->segments[0].label, "計測1-A");

  // From measure mode: the one entry deletes it too.
  view.app_mode = AppMode::MEASURE;
  prompts.menu_answers = {0};
  click(view, at(500, 0), Qt::RightButton);
  // The group itself stays in the list, now without segments.
  EXPECT_TRUE(view._dist_groups[0]->segments.empty());
}

TEST_F(DistanceInput, EdgePickStoresTheChordWithoutPartKind) {
  auto arc = std::make_shared<DrawingEntity>("ARC", 1);
  // Points at 0, 30, 60 and 90 degrees, so the arc is held as three chords.
  for (int deg = 0; deg <= 90; deg += 30) {
    arc->points.push_back({1000 * std::cos(deg * M_PI / 180), 1000 * std::sin(deg * M_PI / 180)});
  }
  arc->arc_mut().arc_r = 1000;
  arc->arc_mut().arc_ea = 90;
  view.set_entities({arc});
  view._scale = 0.1;
  view._offset = {100.0, 500.0};
  // Arc mode is on to show that an edge pick stores a straight segment even then.
  view._dist_arc_mode = true;
  view._dist_edge_pick = true;
  const PointF a = arc->points[0], b = arc->points[1];
  click(view, at((a.x + b.x) / 2, (a.y + b.y) / 2));
  ASSERT_EQ(view._dist_groups.size(), 1u);
  const DistanceSegment& s = view._dist_groups[0]->segments.at(0);
  // The chord over 30 degrees is 2 × 1000 × sin 15° ≈ 517.6, while the arc between the same points
  // would measure about 523.6.
  EXPECT_DOUBLE_EQ(s.dist_mm, std::hypot(b.x - a.x, b.y - a.y));
  EXPECT_FALSE(s.part_kind);
  EXPECT_FALSE(s.is_arc);
  EXPECT_EQ(view._dist_undo_stack.size(), 1u);
}

TEST_F(DistanceInput, ShiftDragMovesAnEndInOneStep) {
  group({segment({0, 0}, {1000, 0}, "計測1-A")});
  const QPointF from = at(1000, 0);
  mouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  ASSERT_TRUE(view.tools().distance.end_dragging());
  mouse(view, QEvent::MouseMove, at(1000, 2000), Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
  mouse(view, QEvent::MouseButtonRelease, at(1000, 2000), Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
  const DistanceSegment& s = view._dist_groups[0]->segments[0];
  EXPECT_EQ(s.p2, (PointF{1000, 2000}));
  EXPECT_NEAR(s.dist_mm, std::hypot(1000, 2000), 1e-9);
  EXPECT_EQ(s.label, "計測1-A");
  // Press, move and release together leave one undo step, so a single undo brings the old end
  // back.
  EXPECT_EQ(view._dist_undo_stack.size(), 1u);
  view.dist_undo();
  EXPECT_EQ(view._dist_groups[0]->segments[0].p2, (PointF{1000, 0}));
}

TEST_F(DistanceInput, SelectModeClicksToggleAndEmptySpaceClears) {
  group({segment({0, 0}, {1000, 0}), segment({0, 1000}, {1000, 1000})});
  view._dist_select_mode = true;
  click(view, at(500, 0));
  click(view, at(500, 1000));
  EXPECT_EQ(view._dist_selected.size(), 2u);
  click(view, at(500, 0));
  EXPECT_EQ(view._dist_selected, (std::set<std::pair<int, int>>{{0, 1}}));
  click(view, at(500, 3000));
  EXPECT_TRUE(view._dist_selected.empty());
}

TEST_F(DistanceInput, TwentySegmentsWriteTheRecoveryFileOnce) {
  QTemporaryDir dir;
  host.path = dir.filePath(QStringLiteral("plan.dxf"));
  const QString recovery = dir.filePath(QStringLiteral("plan.dxfprj_recovery"));
  // Starts the count at a known value, since the recovery file is written on the 20th operation.
  view._dist_op_count = 0;
  for (int i = 0; i < 19; ++i) view._dist_append_segment({0, double(i)}, {1000, double(i)});
  EXPECT_FALSE(QFile::exists(recovery));
  view._dist_append_segment({0, 19}, {1000, 19});
  QFile f(recovery);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const auto doc = nlohmann::json::parse(f.readAll().toStdString());
  EXPECT_EQ(doc["_recovery_version"], 1);
  ASSERT_EQ(doc["dist_groups"].size(), 1u);
  EXPECT_EQ(doc["dist_groups"][0]["name"], "計測1");
  // Written by the 20th step's snapshot, taken just before its segment joins.
  ASSERT_EQ(doc["dist_groups"][0]["segments"].size(), 19u);
  // The 19th segment has index 18 and the 19th letter, S.
  EXPECT_EQ(doc["dist_groups"][0]["segments"][18]["label"], "計測1-S");
  EXPECT_DOUBLE_EQ(doc["dist_groups"][0]["segments"][18]["dist_mm"].get<double>(), 1000.0);
  // The drawing plan.dxf is just a name here and is never created, so the one file is the recovery
  // file.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);  // no temporary file left
}

TEST_F(DistanceInput, RecoveryIntoAnUnwritableFolderIsSwallowed) {
  host.path = QStringLiteral("/nonexistent-folder/plan.dxf");
  // One short of the 20th operation, so the next append triggers the write. The folder does not
  // exist and the write fails, yet the segment must still be stored.
  view._dist_op_count = 19;
  EXPECT_NO_THROW(view._dist_append_segment({0, 0}, {1, 0}));
  EXPECT_EQ(view._dist_groups[0]->segments.size(), 1u);
}

}  // namespace
}  // namespace korvane
