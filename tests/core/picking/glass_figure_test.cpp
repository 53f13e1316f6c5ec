// Glass and sash forming on windows built in code: the pane, the window,
// the grown run of panes and the widened sash, each of known area.
#include "core/picking/glass_figure.h"

#include "core/canvas/canvas_model.h"
#include "core/picking/click_fixtures.h"
#include "core/picking/oversized_subdivision.h"

#include <geos_c.h>
#include <gtest/gtest.h>

namespace korvane {
namespace {

using namespace korvane::testing;

struct Canvas : CanvasModel {};

// A window of nx × ny panes of 1000 × 800 on one layer.
EntityList pane_grid(int nx, int ny, long long& id, const std::string& layer = "GLASS") {
  EntityList out;
  const double w = 1000.0 * nx, h = 800.0 * ny;
  add_rect(out, id, layer, 0, 0, w, h);
  for (int i = 1; i < nx; ++i) out.push_back(seg(id, layer, {1000.0 * i, 0}, {1000.0 * i, h}));
  for (int j = 1; j < ny; ++j) out.push_back(seg(id, layer, {0, 800.0 * j}, {w, 800.0 * j}));
  return out;
}

struct Forming : ::testing::Test {
  Canvas canvas;
  ClickCompositionFields fields;
  FakeServices svc;
  long long id = 0;
  void SetUp() override { look_at(canvas, -500, -500, 10500, 8500); }
  geos::GeomPtr form(const std::string& purpose, const EntityList& cands, PointF click) {
    canvas._measure_purpose = purpose;
    return _glass_figure(canvas, fields, svc, cands, click);
  }
};

TEST_F(Forming, ColdGlassGivesThePaneAndSashWithoutSizesTheWindow) {
  const EntityList window = pane_grid(2, 2, id);
  geos::GeomPtr pane = form("glass", window, {400, 300});
  ASSERT_TRUE(pane);
  EXPECT_DOUBLE_EQ(geos::area(*pane), 1000.0 * 800.0);
  geos::GeomPtr whole = form("sash", window, {400, 300});
  ASSERT_TRUE(whole);
  EXPECT_DOUBLE_EQ(geos::area(*whole), 2000.0 * 1600.0);
  EXPECT_EQ(fields._gf_last_layer_faces.size(), 1u);
  EXPECT_EQ(fields._gf_last_layer_faces[0].size(), 4u);
}

TEST_F(Forming, SizesChooseBetweenPaneWindowAndGrownPanes) {
  struct Case {
    const char* name;
    int nx, ny;
    double selected_area;
    double expected;
  };
  const Case cases[] = {
      {"window-sized selection", 2, 2, 2000.0 * 1600.0, 2000.0 * 1600.0},
      {"twice a pane: the pane", 2, 2, 2 * 800000.0, 800000.0},
      {"8 panes of a 100-pane wall", 10, 10, 8 * 800000.0, 8 * 800000.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    canvas.entities = {selected_area(999, k.selected_area)};
    const EntityList wall = pane_grid(k.nx, k.ny, id);
    geos::GeomPtr g = form("glass", wall, {1400, 1100});
    ASSERT_TRUE(g);
    EXPECT_NEAR(geos::area(*g), k.expected, 1e-6);
    EXPECT_EQ(geos::type_id(*g), GEOS_POLYGON);  // connected
    const geos::GeomPtr pt = geos::make_point({1400, 1100});
    EXPECT_TRUE(geos::contains(*g, *pt));
  }
}

TEST_F(Forming, LearnedSizesServeWithoutSelection) {
  const EntityList window = pane_grid(2, 2, id);
  svc.drawing_sizes = {2000.0 * 1600.0};
  geos::GeomPtr g = form("glass", window, {400, 300});
  ASSERT_TRUE(g);
  EXPECT_DOUBLE_EQ(geos::area(*g), 2000.0 * 1600.0);
  // Only every drawing's sizes: the forming is cold, so glass keeps the pane.
  svc.drawing_sizes.clear();
  svc.global_sizes = {2000.0 * 1600.0};
  g = form("glass", window, {400, 300});
  ASSERT_TRUE(g);
  EXPECT_DOUBLE_EQ(geos::area(*g), 1000.0 * 800.0);
  // Sash is sized by them.
  g = form("sash", window, {400, 300});
  ASSERT_TRUE(g);
  EXPECT_DOUBLE_EQ(geos::area(*g), 2000.0 * 1600.0);
}

TEST_F(Forming, ClosedPolylineClosesUnderGlassOnly) {
  const EntityList pane = {closed_rect_polyline(id, "GLASS", 0, 0, 1000, 800)};
  geos::GeomPtr g = form("glass", pane, {500, 400});
  ASSERT_TRUE(g);
  EXPECT_DOUBLE_EQ(geos::area(*g), 800000.0);
  EXPECT_FALSE(form("sash", pane, {500, 400}));
}

TEST_F(Forming, ArcSideTakesNoPart) {
  EntityList pane;
  pane.push_back(seg(id, "GLASS", {0, 0}, {1000, 0}));
  pane.push_back(seg(id, "GLASS", {1000, 0}, {1000, 800}));
  pane.push_back(seg(id, "GLASS", {0, 800}, {0, 0}));
  auto arc = std::make_shared<DrawingEntity>("ARC", ++id);
  arc->layer = "GLASS";
  arc->points = {{1000, 800}, {500, 900}, {0, 800}};
  pane.push_back(arc);
  EXPECT_FALSE(form("glass", pane, {500, 400}));
}

TEST_F(Forming, ClickJustOutsideTakesTheNearestFaceWithinThreePixels) {
  const EntityList window = pane_grid(2, 2, id);
  const double px = 1.0 / canvas._scale;  // one pixel in drawing units
  geos::GeomPtr g = form("glass", window, {-2.0 * px, 300});
  ASSERT_TRUE(g);
  EXPECT_DOUBLE_EQ(geos::area(*g), 800000.0);
  EXPECT_FALSE(form("glass", window, {-4.0 * px, 300}));
}

// A two-leaf sliding sash: frame band 50 wide round 0..1900 × 0..1200,
// leaves of 900 × 1200 with a mullion of 100 between them.
EntityList two_leaf_sash(long long& id) {
  EntityList out;
  add_rect(out, id, "SASH", -50, -50, 1950, 1250);
  add_rect(out, id, "SASH", 0, 0, 1900, 1200);
  out.push_back(seg(id, "SASH", {900, 0}, {900, 1200}));
  out.push_back(seg(id, "SASH", {1000, 0}, {1000, 1200}));
  return out;
}

// An elevation bay: the wall's outline and a sill line across the bay on
// layer WALL, three windows on layer WINDOW drawn as ∩-shaped frames (outer
// and inner line, 60 apart) of 1800 × 1500 standing on the sill. The sash
// is the frame closed by the sill line, never the facade around it.
EntityList bay_on_a_sill(long long& id) {
  EntityList out;
  add_rect(out, id, "WALL", 0, 0, 12000, 6000);
  out.push_back(seg(id, "WALL", {0, 900}, {12000, 900}));
  for (double x0 : {1000.0, 5000.0, 9000.0}) {
    for (double in : {0.0, 60.0}) {
      const double a = x0 + in, b = x0 + 1800 - in, top = 2400 - in;
      out.push_back(seg(id, "WINDOW", {a, 900}, {a, top}));
      out.push_back(seg(id, "WINDOW", {a, top}, {b, top}));
      out.push_back(seg(id, "WINDOW", {b, top}, {b, 900}));
    }
  }
  return out;
}

TEST_F(Forming, SashOnASillLineIsTheFrameItCloses) {
  look_at(canvas, -500, -500, 12500, 6500);
  const EntityList bay = bay_on_a_sill(id);
  struct Case {
    const char* name;
    PointF click;
    double area;
  };
  for (const Case& c : {Case{"inside the glass", {5900, 1600}, 1800.0 * 1500.0},
                        Case{"on the frame band", {9030, 1600}, 1800.0 * 1500.0}}) {
    SCOPED_TRACE(c.name);
    geos::GeomPtr g = form("sash", bay, c.click);
    ASSERT_TRUE(g);
    EXPECT_NEAR(geos::area(*g), c.area, 1e-6 * c.area) << geos::area(*g) / 1e6 << " m²";
  }
  // Glass is the pane inside the frame.
  geos::GeomPtr pane = form("glass", bay, {5900, 1600});
  ASSERT_TRUE(pane);
  EXPECT_NEAR(geos::area(*pane), 1680.0 * 1440.0, 1e-3);
}

TEST_F(Forming, FrameUnitWidensTheLeafToBothLeaves) {
  const EntityList sash = two_leaf_sash(id);
  canvas.entities = {selected_area(999, 900.0 * 1200.0)};
  canvas._sash_unit = "leaf";
  geos::GeomPtr leaf = form("sash", sash, {450, 600});
  ASSERT_TRUE(leaf);
  EXPECT_DOUBLE_EQ(geos::area(*leaf), 900.0 * 1200.0);
  canvas._sash_unit = "frame";
  geos::GeomPtr run = form("sash", sash, {450, 600});
  ASSERT_TRUE(run);
  EXPECT_DOUBLE_EQ(geos::area(*run), 1900.0 * 1200.0);
  ASSERT_TRUE(fields._last_sash_frame);
  EXPECT_EQ(fields._last_sash_frame->policy, "badbase");
  EXPECT_FALSE(fields._last_sash_frame->used);
  // Glass is never widened.
  geos::GeomPtr pane = form("glass", sash, {450, 600});
  ASSERT_TRUE(pane);
  EXPECT_DOUBLE_EQ(geos::area(*pane), 900.0 * 1200.0);
}

TEST_F(Forming, SashCandidateMustBeatTheAnswerByMoreThanTheMargin) {
  const EntityList sash = two_leaf_sash(id);
  // A measured size between a leaf and the whole frame, nearer the frame.
  canvas.entities = {selected_area(999, 2.2e6)};
  svc.sash_policy = "any";
  fields._sash_frame_margin_value = 0.0;
  geos::GeomPtr g = form("sash", sash, {450, 600});
  ASSERT_TRUE(g);
  ASSERT_TRUE(fields._last_sash_frame);
  const SashFrameRecord first = *fields._last_sash_frame;
  ASSERT_TRUE(first.d4 && first.dr) << first.why;
  ASSERT_LT(*first.d4, *first.dr);
  EXPECT_TRUE(first.used);
  EXPECT_DOUBLE_EQ(geos::area(*g), *first.area4);
  // A margin of exactly the difference keeps the old answer (Sterbenz: the
  // differences are exact when the two distances lie within a factor 2).
  const double margin = *first.dr - *first.d4;
  ASSERT_EQ(*first.dr - margin, *first.d4);
  fields._sash_frame_margin_value = margin;
  g = form("sash", sash, {450, 600});
  ASSERT_TRUE(g);
  EXPECT_FALSE(fields._last_sash_frame->used);
  EXPECT_DOUBLE_EQ(geos::area(*g), *first.area_r);
  // The default policy refuses an answer that is neither a band nor 2.5 × the candidate.
  svc.sash_policy.reset();
  fields._sash_frame_margin_value = 0.0;
  g = form("sash", sash, {450, 600});
  ASSERT_TRUE(g);
  EXPECT_FALSE(fields._last_sash_frame->used);
  EXPECT_EQ(fields._last_sash_frame->base_band, false);
  EXPECT_EQ(fields._last_sash_frame->base_wide, false);
}

TEST_F(Forming, SashFrameRunNeedsAFrameReachingPastTheLeaf) {
  // Leaves side by side without a surrounding frame face: no run.
  EntityList bare;
  add_rect(bare, id, "SASH", 0, 0, 1900, 1200);
  bare.push_back(seg(id, "SASH", {900, 0}, {900, 1200}));
  bare.push_back(seg(id, "SASH", {1000, 0}, {1000, 1200}));
  canvas.entities = {selected_area(999, 900.0 * 1200.0)};
  canvas._sash_unit = "frame";
  geos::GeomPtr g = form("sash", bare, {450, 600});
  ASSERT_TRUE(g);
  EXPECT_DOUBLE_EQ(geos::area(*g), 900.0 * 1200.0);
}

TEST_F(Forming, NoneWithoutGeos) {
  const EntityList window = pane_grid(2, 2, id);
  geos::ScopedGeosOff off;
  EXPECT_FALSE(form("glass", window, {400, 300}));
}

// ---- oversized-face subdivision

struct Subdivision : ::testing::Test {
  Canvas canvas;
  long long id = 0;
  void SetUp() override { look_at(canvas, -500, -500, 6500, 5500); }
  // A 6 × 5 m room (mm) with a dividing line at x that stops `gap` short of the floor wall.
  EntityList room(double x, double gap) {
    EntityList out;
    add_rect(out, id, "WALL", 0, 0, 6000, 5000);
    out.push_back(seg(id, "WALL", {x, gap}, {x, 5000}));
    return out;
  }
};

TEST_F(Subdivision, TGapSubRoomOfTenSquareMetres) {
  const EntityList lines = room(2000, 1.0);
  canvas.entities = {selected_area(998, 10e6), selected_area(999, 10e6 + 0.01)};
  const geos::GeomPtr face = geos::make_polygon(PointList{{0, 0}, {6000, 0}, {6000, 5000}, {0, 5000}});
  geos::GeomPtr sub = _subdivide_oversized_face(canvas, *face, lines, {1000, 2500});
  ASSERT_TRUE(sub);
  EXPECT_NEAR(geos::area(*sub), 10e6, 1e-6);
  // The same with one selected region only: no sizes, no subdivision.
  canvas.entities.pop_back();
  EXPECT_FALSE(_subdivide_oversized_face(canvas, *face, lines, {1000, 2500}));
}

TEST_F(Subdivision, OnlyFacesFarFromEverySize) {
  struct Case {
    double face_w;
    double sub_x;
    bool tried;
  };
  // 2 × the size: close enough; 3 ×: subdivided.
  const Case cases[] = {{4000, 2000, false}, {6000, 2000, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.face_w);
    EntityList lines;
    add_rect(lines, id, "WALL", 0, 0, k.face_w, 5000);
    lines.push_back(seg(id, "WALL", {k.sub_x, 1}, {k.sub_x, 5000}));
    const geos::GeomPtr face = geos::make_polygon(PointList{{0, 0}, {k.face_w, 0}, {k.face_w, 5000}, {0, 5000}});
    geos::GeomPtr sub = _subdivide_oversized_face(canvas, *face, lines, {1000, 2500}, std::vector<double>{10e6});
    EXPECT_EQ(static_cast<bool>(sub), k.tried);
  }
}

TEST_F(Subdivision, NeverMostOfTheFace) {
  const EntityList lines = room(4800, 1.0);  // 80 % on the left
  const geos::GeomPtr face = geos::make_polygon(PointList{{0, 0}, {6000, 0}, {6000, 5000}, {0, 5000}});
  SubdivisionParams p;
  p.far = 0.1;
  EXPECT_FALSE(_subdivide_oversized_face(canvas, *face, lines, {1000, 2500}, std::vector<double>{24e6}, p));
  // The small part matches a size: it is the answer.
  geos::GeomPtr small = _subdivide_oversized_face(canvas, *face, lines, {5500, 2500}, std::vector<double>{6e6}, p);
  ASSERT_TRUE(small);
  EXPECT_NEAR(geos::area(*small), 1200.0 * 5000.0, 1e-6);
}

TEST_F(Subdivision, TooManyPiecesGiveUp) {
  EntityList lines;
  add_rect(lines, id, "WALL", 0, 0, 6000, 5000);
  for (int i = 1; i < 1600; ++i) lines.push_back(seg(id, "HATCH", {i * 3.0, 1}, {i * 3.0, 4999}));
  const geos::GeomPtr face = geos::make_polygon(PointList{{0, 0}, {6000, 0}, {6000, 5000}, {0, 5000}});
  EXPECT_FALSE(_subdivide_oversized_face(canvas, *face, lines, {1000, 2500}, std::vector<double>{10e6}));
}

TEST(SubdivisionSwitch, OnlyExactlyOne) {
  const std::pair<const char*, bool> cases[] = {{nullptr, false}, {"0", false}, {"true", false},
                                                {" 1", false},    {"1 ", false}, {"1", true}};
  for (const auto& [value, on] : cases) {
    SCOPED_TRACE(value ? value : "(unset)");
    EnvVar env("KORVANE_SUBDIVIDE", value);
    EXPECT_EQ(subdivide_oversized_from_env(), on);
    Canvas c;
    EXPECT_EQ(c._subdivide_oversized, on);
  }
}

}  // namespace
}  // namespace korvane
