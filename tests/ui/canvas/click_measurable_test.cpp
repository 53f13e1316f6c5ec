// A measure click never takes a figure of no area into the measurement: a
// lone line, an open ellipse, a sliver between two wall lines. A line inside
// a room gives way to the room under it.
#include "support/measure_canvas.h"
#include "support/scripted_prompter.h"
#include "ui/window/prompter.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>

namespace korvane {
namespace {

using testing::composed_box;

struct ClickMeasurable : testing::MeasureCanvasTest {
  testing::ScriptedPrompter prompts;
  ScopedPrompter scoped{&prompts};
  void SetUp() override {
    MeasureCanvasTest::SetUp();
    view._snap_enabled = false;
    view._base_scale = 1.0;
  }
  void click(double x, double y) { view.measure_tool().apply_click_toggle(at(x, y), false, false); }
  int selected() const {
    return static_cast<int>(
        std::count_if(view.entities.begin(), view.entities.end(), [](const EntityPtr& e) { return e->selected; }));
  }
};

EntityPtr lone_line(long long id, PointF a, PointF b) {
  auto e = std::make_shared<DrawingEntity>("LINE", id);
  e->points = {a, b};
  e->centroid = {(a.x + b.x) / 2, (a.y + b.y) / 2};
  return e;
}

// An ellipse read as its open outline: points along it, no area.
EntityPtr open_ellipse(long long id, PointF c, double rx, double ry) {
  auto e = std::make_shared<DrawingEntity>("ELLIPSE", id);
  PointList pts;
  for (int i = 0; i <= 36; ++i) {
    const double t = i * 3.14159265358979 / 36;
    pts.push_back({c.x + rx * std::cos(t), c.y + ry * std::sin(t)});
  }
  e->points = std::move(pts);
  e->centroid = c;
  return e;
}

TEST_F(ClickMeasurable, FiguresOfNoAreaAreNeverMeasured) {
  struct Case {
    const char* what;
    EntityPtr figure;
    PointF at;
  };
  // A 4200 × 1 sliver is 0.0042 m² and would show as 0.00.
  const Case cases[] = {{"line", lone_line(1, {0, 1000}, {4000, 1000}), {2000, 1000}},
                        {"ellipse", open_ellipse(2, {2000, 1000}, 1500, 800), {3500, 1000}},
                        {"sliver", composed_box(3, 0, 1000, 4200, 1001), {2000, 1000}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.messages.clear();
    show_measure({c.figure});
    click(c.at.x, c.at.y);
    EXPECT_FALSE(c.figure->selected);
    EXPECT_EQ(selected(), 0);
    EXPECT_TRUE(last().contains(QStringLiteral("面積のない図形"))) << last().toStdString();
  }
}

TEST_F(ClickMeasurable, ALineInsideARoomGivesWayToTheRoom) {
  // A counter line inside a 4000 × 3000 room, clicked right on the line;
  // the rest of the sheet far away.
  const EntityPtr room = composed_box(1, 0, 0, 4000, 3000);
  const EntityPtr counter = lone_line(2, {500, 2400}, {3500, 2400});
  show_measure({room, counter, lone_line(3, {-20000, -20000}, {-19000, 20000})});
  click(2000, 2400);
  EXPECT_TRUE(room->selected);
  EXPECT_FALSE(counter->selected);
  // A selected figure of no area can still be taken out.
  room->selected = false;
  counter->selected = true;
  click(2000, 2400);
  EXPECT_FALSE(counter->selected);
}

}  // namespace
}  // namespace korvane
