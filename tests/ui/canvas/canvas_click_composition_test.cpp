// The composition at a click on an offscreen 800 × 600 canvas: plan,
// elevation and unknown-type drawings, learned sizes from a real learning
// store, the window's path and hash, and the rooms of a Jw_cad plan.
#include "core/figures/area_math.h"
#include "core/geos/geos_api.h"
#include "io/learning/learning_db.h"
#include "io/reader/drawing_loader.h"
#include "support/drawing_faces.h"
#include "support/canvas_line_work.h"
#include "support/scoped_env.h"
#include "ui/canvas/canvas_host.h"
#include "ui/canvas/drawing_view.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>

namespace korvane {
namespace {

using testing::line;
using testing::rect_lines;

// The host and the store are declared before the view, so they outlive it; the view keeps a bare
// pointer to the host.
struct ClickCanvas : ::testing::Test {
  QTemporaryDir store;
  testing::ScopedEnv env;
  testing::RecordingCanvasHost host;
  DrawingView view;
  void SetUp() override {
    ASSERT_TRUE(store.isValid());
    // Points the learning store at an empty folder, so each test starts with nothing learned. The
    // two variables after it are unset so that the caller's shell cannot change the wall stop or
    // the subdivision.
    env.set("KORVANE_LEARNING_DB_DIR", store.path().toStdString());
    env.unset("KORVANE_WALLSTOP");
    env.unset("KORVANE_SUBDIVIDE");
    view.resize(800, 600);
    view._main_window_ref = &host;
    // At base scale 1 a drawing unit is a millimetre, so areas compare directly with learned mm².
    view._base_scale = 1.0;
  }
  // Fits the given window into 800 × 600 and centres it, with y flipped. For the plan, 9240 × 4240
  // units, the scale is min(0.0866, 0.1415) = 0.0866, and the middle (4120, 1620) lands on pixel
  // (400, 300).
  void show(EntityList list, double x0, double y0, double x1, double y1) {
    view.set_entities(std::move(list));
    const double s = std::min(800.0 / (x1 - x0), 600.0 / (y1 - y0));
    view._scale = s;
    view._offset = {400.0 - s * (x0 + x1) / 2.0, 300.0 + s * (y0 + y1) / 2.0};
  }
  // Has to match the mapping set in show(), as clicks are given in drawing units and passed on in
  // pixels.
  QPointF at(PointF p) const { return {p.x * view._scale + view._offset.x, -p.y * view._scale + view._offset.y}; }
};

// Rooms of double walls with a door gap in the partition.
EntityList plan(long long& id) {
  // Both rooms measure 3940 × 3000 inside (4060 - 120 and 8120 - 4180), with 120 of wall around
  // and between them.
  EntityList out;
  rect_lines(out, id, "WALL-OUT", 0, 0, 8240, 3240);
  rect_lines(out, id, "WALL-IN", 120, 120, 4060, 3120);
  rect_lines(out, id, "WALL-IN", 4180, 120, 8120, 3120);
  return out;
}

TEST_F(ClickCanvas, PlanRoomStopsAtItsWalls) {
  host.path = "/drawings/1F平面図.dxf";
  long long id = 0;
  show(plan(id), -500, -500, 8740, 3740);
  // show() assumes a canvas 800 px wide; on another size the clicks would be off.
  ASSERT_EQ(view.width(), 800);
  const EntityPtr r = view.click_composer().compose_at_click(at({2000, 1500}));
  ASSERT_TRUE(r);
  // The clear area between the inner wall faces, without the walls.
  EXPECT_NEAR(r->area, 3940.0 * 3000.0, 1e-6);
  EXPECT_EQ(view.click_composer().drawing_type_cached(), "plan");
  // The room comes from the walls' faces themselves: no wall-stop spread is needed.
  EXPECT_FALSE(view.click_composer().fields()._last_wall_stop);
  EXPECT_EQ(view.click_composer().wall_stop_mode_for_click(), "G0");
  // Another point of the same room gives back the same object, and nothing is appended to the
  // entity list.
  EXPECT_EQ(view.click_composer().compose_at_click(at({3000, 1000})), r);
  EXPECT_EQ(view.entities.back(), r);
}

TEST_F(ClickCanvas, ElevationGivesThePaneThenLearnedWindow) {
  host.path = "/drawings/南立面図.dxf";
  host.hash = "0123456789abcdef";
  long long id = 0;
  EntityList list;
  rect_lines(list, id, "WALL", -3000, -2000, 5000, 4000);
  // The two lines after it cut this 2000 × 1600 window into four panes of 1000 × 800; the click at
  // (400, 300) falls into the lower left one.
  rect_lines(list, id, "GLASS", 0, 0, 2000, 1600);
  list.push_back(line(id, "GLASS", {1000, 0}, {1000, 1600}));
  list.push_back(line(id, "GLASS", {0, 800}, {2000, 800}));
  show(list, -3500, -2500, 5500, 4500);
  EXPECT_EQ(view.click_composer().drawing_type_cached(), "elevation");
  const EntityPtr pane = view.click_composer().compose_at_click(at({400, 300}));
  ASSERT_TRUE(pane);
  EXPECT_NEAR(pane->area, 1000.0 * 800.0, 1e-6);
  EXPECT_EQ(view._measure_purpose, "unspecified");

  // Three windows accepted on this drawing (real mm² at base scale 1).
  {
    // The block closes this connection before the composer reads the store. The rows carry the
    // host's hash, which ties them to this drawing.
    LearningDB db;
    CandidateFeatures f;
    f.area_mm2 = 2000.0 * 1600.0;
    f.cx = 1000.0;
    f.cy = 800.0;
    for (int i = 0; i < 3; ++i) db.record_feedback(100 + i, "accept", f, "0123456789abcdef", "glass", "click");
  }
  // Three equal accepts come back as one size, 2000 × 1600 = 3.2e6.
  EXPECT_EQ(view.click_composer().learned_size_set("glass"), (std::vector<double>{3.2e6}));
  ASSERT_TRUE(view.click_composer().learned_target_area("glass"));
  EXPECT_DOUBLE_EQ(*view.click_composer().learned_target_area("glass"), 3.2e6);
  EXPECT_TRUE(view.click_composer().learned_size_set("sash").empty());
  EXPECT_EQ(view.click_composer().learned_global_set("glass"), (std::vector<double>{3.2e6}));
  // The click is the same as before, but for glass the learned 3.2e6 now favours the whole window
  // over the 0.8e6 pane.
  view._measure_purpose = "glass";
  const EntityPtr window = view.click_composer().compose_at_click(at({400, 300}));
  ASSERT_TRUE(window);
  EXPECT_NEAR(window->area, 2000.0 * 1600.0, 1e-6);
  EXPECT_EQ(view._measure_purpose, "glass");
  // Another drawing's hash: cold again.
  host.hash = "fedcba9876543210";
  // The new hash takes effect without a reset. The set of this drawing is empty, while the global
  // one does not depend on the hash.
  EXPECT_TRUE(view.click_composer().learned_size_set("glass").empty());
  EXPECT_EQ(view.click_composer().learned_global_set("glass"), (std::vector<double>{3.2e6}));
}

TEST_F(ClickCanvas, UnknownTypeNeedsAPathForTheWallStop) {
  long long id = 0;
  show(plan(id), -500, -500, 8740, 3740);
  host.path.clear();
  // Without a path there is neither a type nor a wall stop. A path whose name tells no type is
  // enough for the wall stop, as the next lines show.
  EXPECT_EQ(view.click_composer().drawing_type_cached(), "unknown");
  EXPECT_EQ(view.click_composer().wall_stop_mode_for_click(), "");
  host.path = "/drawings/sheet-07.dxf";
  EXPECT_EQ(view.click_composer().wall_stop_mode_for_click(), "G0");
  // The detected type counts while the file name tells nothing; the name 2F.dxf below gives "plan"
  // in spite of it.
  view._detected_drawing_type = "elevation";
  EXPECT_EQ(view.click_composer().drawing_type_cached(), "elevation");
  view.click_composer().fields()._dxf_path = "/mine/2F.dxf";  // the canvas's own path wins
  EXPECT_EQ(view.click_composer().current_dxf_path(), "/mine/2F.dxf");
  EXPECT_EQ(view.click_composer().drawing_type_cached(), "plan");
  // Both overrides are taken back, so the click runs on the host's sheet-07 path, with the type
  // unknown again.
  view.click_composer().fields()._dxf_path.clear();
  view._detected_drawing_type.reset();
  const EntityPtr r = view.click_composer().compose_at_click(at({6000, 1500}));
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->area, 3940.0 * 3000.0, 1e-6);
}

TEST_F(ClickCanvas, RegionHolesReportInTheStatusBar) {
  long long id = 0;
  auto outline = [&](double x0, double y0, double x1, double y1) {
    return testing::region_outline(id, x0, y0, x1, y1);
  };
  const EntityPtr outer = outline(0, 0, 30000, 20000);
  // The two inner outlines lie wholly inside the outer one and apart from each other, so both
  // count as holes.
  show({outer, outline(2000, 2000, 6000, 6000), outline(10000, 2000, 14000, 8000)}, 0, 0, 30000, 20000);
  outer->selected = true;
  view.click_composer().auto_subtract_region_holes(outer, true);
  // One message covers both holes, with their number in the text.
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].second, 12000);
  EXPECT_TRUE(host.messages[0].first.startsWith("🧹 内部の穴 2件を自動で除外(−)算入しました: ✕1-"));
  EXPECT_EQ(view.click_composer().pelmora_region_child_count(*outer), 2);
}

std::string jww_file(const std::string& name) {
  return (std::filesystem::path(KORVANE_TEST_DATA_DIR) / "jww" / name).string();
}

// Test4.jww is drawn in single lines (a sun-shadow sheet): no wall bands, so
// the wall stop is switched off here; the click composition reads the
// axis-parallel line work only, so the faces with a slanted side are left out.
TEST_F(ClickCanvas, AxisParallelFacesOfAJwwDrawingComeBackExactly) {
  const DxfLoadResult loaded = load_drawing(jww_file("Test4.jww"));
  const EntityList ents = testing::plain_figures(loaded.entities);
  host.path = QString::fromStdString(jww_file("Test4.jww"));
  view.click_composer().fields()._wall_stop_mode = "off";
  int rooms = 0;
  for (const auto& face : testing::continuous_line_faces(ents)) {
    const PointList ring = geos::exterior_points(*face);
    const double area = std::abs(_precision_shoelace(ring));
    // Leaves out faces under 1 m² and those whose holes take more than a tenth. A ring of 10 m²
    // with 1.5 m² of holes has 8.5 left, under 9, and is skipped, since the ring's area alone is
    // the expected value below.
    if (area < 1e6 || geos::area(*face) < 0.9 * area) continue;
    bool axis = true;
    for (std::size_t k = 0; k < ring.size(); ++k) {
      const PointF a = ring[k], b = ring[(k + 1) % ring.size()];
      // An edge is slanted when both its x and its y change. A repeated closing point only adds an
      // edge of no length, which passes.
      if (std::abs(a.x - b.x) > 1e-6 && std::abs(a.y - b.y) > 1e-6) axis = false;
    }
    if (!axis) continue;
    const auto click = testing::deep_point(*face);
    ASSERT_TRUE(click);
    SCOPED_TRACE("face of " + std::to_string(area / 1e6) + " m²");
    ++rooms;
    // The user zooms in on the room before clicking it.
    const BBox fb = geos::envelope(*face);
    const double mx = fb.max_x - fb.min_x, my = fb.max_y - fb.min_y;
    // Shows the face with its own width and height as margin on each side, so a 4000 wide face
    // gets a 12000 wide window. The list is set anew as well, which drops the rooms composed for
    // earlier faces.
    show(ents, fb.min_x - mx, fb.min_y - my, fb.max_x + mx, fb.max_y + my);
    // Read after show(), which replaces the list; one click may add just one room.
    const std::size_t before = view.entities.size();
    const EntityPtr r = view.click_composer().compose_at_click(at(*click));
    ASSERT_TRUE(r);
    // The tolerance grows with the room: for 10 m² it is 0.01 mm².
    EXPECT_NEAR(r->area, area, 1e-9 * area);
    EXPECT_EQ(view.entities.size(), before + 1);
    EXPECT_EQ(view.click_composer().drawing_type_cached(), "unknown");
  }
  // Without this floor the test would pass even if the filters above let no face through.
  EXPECT_GE(rooms, 5);
}

}  // namespace
}  // namespace korvane
