// The wall-stop rule on faces built in code, in real millimetres (one drawing
// unit = 1 mm) unless a case says otherwise.
#include "core/picking/wall_stop.h"

#include "core/canvas/canvas_model.h"
#include "core/picking/face_measures.h"
#include "core/picking/face_rule_knobs.h"
#include "face_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

using namespace korvane;
using namespace korvane::testing;

namespace {

// Sets environment variables for one test and puts them back.
class EnvGuard {
 public:
  // Restoring in the destructor also covers a test that leaves early through a failed ASSERT.
  ~EnvGuard() {
    for (const auto& [name, old] : saved_) {
      if (old) {
        ::setenv(name.c_str(), old->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  void set(const std::string& name, const std::string& value) {
    // Only the first set of a name records the old value. A later one would store the test's own
    // value and restore that instead.
    if (!saved_.count(name)) {
      const char* v = std::getenv(name.c_str());
      // An empty optional means the variable was not set, which differs from an empty value: the
      // destructor then removes it. The text is copied because setenv may invalidate the pointer
      // from getenv.
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A canvas in real millimetres: base scale 1, no zones.
const CanvasModel& real_size_canvas() {
  static CanvasModel canvas;
  // The scale has to be set: a default canvas reports 50 mm per unit, as PaperSheetAtOneToHundred
  // checks.
  canvas._base_scale = 1.0;
  return canvas;
}

// The overrides are left empty so that the environment variables and defaults decide each knob. A
// box area of 0 is the default, and only the leak check passes another value.
WallStopResult run(const Faces& f, PointF click, const CanvasModel& canvas = real_size_canvas(),
                   double box_area = 0.0) {
  return canvas_wall_stop_face(canvas, FaceRuleOverrides{}, f.list(), click, click.x, click.y, box_area);
}

TEST(WallStop, BandThresholdAtRealSize) {
  struct Case {
    const char* name;
    double w, h;
    int n;
  };
  // A 5 × 4 m room with a strip along its right side.
  const Case cases[] = {
      {"200 x 10,000 is a wall band", 200, 10000, 1},
      {"300 x 10,000 is entered", 300, 10000, 2},
      {"300 x 1,000 is a band", 300, 1000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Faces f;
    f.add_box(0, 0, 5000, 4000);
    f.add_box(5000, 0, 5000 + c.w, c.h);
    const WallStopResult r = run(f, {2500, 2000});
    ASSERT_TRUE(r.region) << r.record.why;
    EXPECT_EQ(r.record.why, "");
    EXPECT_EQ(r.record.n, c.n);
    EXPECT_EQ(r.record.room_seed, true);
  }
  Faces f;
  f.add_box(0, 0, 5000, 4000);
  f.add_box(5000, 0, 5200, 10000);
  // The click now lands in the 200 mm strip itself. A band cannot be the seed, so there is no
  // region at all, unlike above where the band was merely left out.
  const WallStopResult band = run(f, {5100, 5000});
  EXPECT_FALSE(band.region);
  EXPECT_EQ(band.record.why, "band");
  // A click outside the faces and a missing face list are reported with different reasons.
  EXPECT_EQ(run(f, {9000, 9000}).record.why, "no_seed");
  EXPECT_EQ(run(Faces{}, {0, 0}).record.why, "no_faces");
}

TEST(WallStop, PaperSheetAtOneToHundred) {
  // The same room drawn at 1:100 in paper millimetres: base 1, one zone of 100.
  CanvasModel paper;
  // The zone scale takes precedence inside the sheet; the real-size canvas has no zones and falls
  // back to its base scale.
  make_one_to_hundred_sheet(paper, {-1000, -1000, 3000, 3000});
  EXPECT_DOUBLE_EQ(_real_mm_per_unit_at(paper, 10, 10), 100.0);
  EXPECT_DOUBLE_EQ(_real_mm_per_unit_at(real_size_canvas(), 10, 10), 1.0);
  EXPECT_DOUBLE_EQ(_real_mm_per_unit_at(CanvasModel{}, 10, 10), 50.0);

  // At 100 mm per unit the strips are 200 mm and 300 mm wide and 10 m long, so they must behave
  // like the first two cases at real size.
  for (const auto& [w, n] : {std::pair{2.0, 1}, std::pair{3.0, 2}}) {
    SCOPED_TRACE(w);
    Faces f;
    f.add_box(0, 0, 50, 40);
    f.add_box(50, 0, 50 + w, 100);
    const WallStopResult r = run(f, {25, 20}, paper);
    ASSERT_TRUE(r.region) << r.record.why;
    EXPECT_EQ(r.record.n, n);
    EXPECT_EQ(r.record.room_seed, true);  // 2,000 units² ≥ 100
  }
}

TEST(WallStop, NeighbourRatioAndItsException) {
  // A 20 m² room, 6 m wide.
  const double h = 20e6 / 6000;
  struct Case {
    const char* name;
    double x0, x1, y1;  // neighbour above the room from y = h
    int n;
    std::optional<int> n_rx;
  };
  // Both neighbours are 12 m², 0.6 of the room, so area does not separate them. The first touches
  // 4 m of the 6 m side and is refused; the second touches the full side and is taken through the
  // exception, which n_rx counts.
  const Case cases[] = {
      {"3 x 4 m along one 4 m line is refused", 0, 4000, h + 3000, 1, 0},
      {"2 x 6 m along its 6 m side is taken", 0, 6000, h + 2000, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Faces f;
    f.add_box(0, 0, 6000, h);
    f.add_box(c.x0, h, c.x1, c.y1);
    const WallStopResult r = run(f, {3000, 1000});
    ASSERT_TRUE(r.region) << r.record.why;
    EXPECT_EQ(r.record.n, c.n);
    EXPECT_EQ(r.record.n_rx, c.n_rx);
    // The depth is a rounded third, so the area is compared with a tolerance.
    EXPECT_NEAR(*r.record.seed_area, 20e6, 1e-3);
  }
}

TEST(WallStop, DoorOpeningIsEnteredOnlyThroughAWideEdge) {
  Faces f;
  f.add_box(0, 0, 5000, 4000);        // 20 m² room
  f.add_box(5000, 3200, 7400, 5600);  // thickness 1.2 m, touching along 0.8 m
  WallStopResult r = run(f, {2500, 2000});
  ASSERT_TRUE(r.region);
  EXPECT_EQ(r.record.n, 1);
  // The edge rule asks for 1.8 × 1.2 = 2.16 m of contact, and the faces share only 0.8 m, from y =
  // 3200 to 4000.
  EXPECT_EQ(r.record.n_edge, 1);

  // This face meets the room along 3.2 m and is entered first. The door face is then reached
  // through it, since 2.4 m is at least 2.16 m.
  f.add_box(5000, 0, 7400, 3200);  // entered from the room; shares 2.4 m with the door face
  r = run(f, {2500, 2000});
  ASSERT_TRUE(r.region) << r.record.why;
  EXPECT_EQ(r.record.n, 3);
  // The refusal at the room's own edge is still counted, although the face was taken by another
  // way.
  EXPECT_EQ(r.record.n_edge, 1);
  EXPECT_NEAR(geos::area(*r.region), 20e6 + 2400.0 * 5600, 1e-3);
}

TEST(WallStop, WallFractionAndLeak) {
  auto faces = [] {
    Faces f;
    f.add_box(0, 0, 5000, 4000);     // perimeter 18 m
    f.add_box(5000, 0, 8000, 3000);  // shares 3 m: open fraction 1/6
    f.add_box(-200, 0, 0, 4000);     // wall bands do not count
    return f;
  };
  const Faces f = faces();
  WallStopResult r = run(f, {2500, 2000});
  EXPECT_EQ(r.record.why, "");
  EXPECT_EQ(r.record.n, 2);
  // With the knob at its default the open fraction is not even recorded.
  EXPECT_FALSE(r.record.has_open_frac);

  EnvGuard env;
  // The join opens 3 m of the 18 m perimeter, about 0.167, which is below 0.3.
  env.set("KORVANE_WS_WALL_FRAC", "0.3");
  r = run(f, {2500, 2000});
  ASSERT_TRUE(r.region);
  // A reason does not always mean there is no region: here the result falls back to the seed room
  // alone, while n_joined keeps the size of the rejected join.
  EXPECT_EQ(r.record.why, "wallfrac");
  EXPECT_EQ(r.record.n, 1);
  EXPECT_EQ(r.record.n_joined, 2);
  EXPECT_NEAR(*r.record.open_frac, 3000.0 / 18000.0, 1e-12);
  EXPECT_NEAR(geos::area(*r.region), 20e6, 1e-3);

  // The leak test comes first.
  r = run(f, {2500, 2000}, real_size_canvas(), 40e6);
  // The fraction knob is still set, yet the reason is the leak. Unlike the wall fraction, a leak
  // leaves no region to fall back to.
  EXPECT_FALSE(r.region);
  EXPECT_EQ(r.record.why, "leak");
}

TEST(WallStop, DeskInsideARoomAndTheEncloseStep) {
  Faces f;
  // The desk fills the hole exactly, so room and desk together give 19 + 1 = 20 m².
  f.add_box_with_hole(0, 0, 5000, 4000, 2000, 1500, 3000, 2500);
  f.add_box(2000, 1500, 3000, 2500);  // the 1 m² desk
  // The click lies on the desk. The enclose step moves from the desk to the room around it, and
  // seed0_area keeps the area of the face that was clicked.
  WallStopResult r = run(f, {2500, 2000});
  ASSERT_TRUE(r.region) << r.record.why;
  EXPECT_TRUE(r.record.enclose_step);
  EXPECT_NEAR(*r.record.seed0_area, 1e6, 1e-6);
  EXPECT_NEAR(geos::area(*r.region), 20e6, 1e-3);

  EnvGuard env;
  // Without the step the search stays on the desk, and the region is its 1 m².
  env.set("KORVANE_WS_ENCLOSE", "0");
  r = run(f, {2500, 2000});
  ASSERT_TRUE(r.region) << r.record.why;
  EXPECT_FALSE(r.record.enclose_step);
  EXPECT_NEAR(geos::area(*r.region), 1e6, 1e-6);
}

// Each block has its own EnvGuard, so a knob is restored before the next block and the rules are
// switched off one at a time. The shapes repeat cases decided the other way by the default knobs.
TEST(WallStop, KnobsSwitchRulesOff) {
  const double h = 20e6 / 6000;
  Faces refused;  // 3 × 4 m along one 4 m line
  refused.add_box(0, 0, 6000, h);
  refused.add_box(0, h, 4000, h + 3000);
  Faces strip;  // 2 × 6 m along its 6 m side
  strip.add_box(0, 0, 6000, h);
  strip.add_box(0, h, 6000, h + 2000);
  const double h2 = 20e6 / 12000;
  Faces big;  // 36 m² touching along 12 m
  big.add_box(0, 0, 12000, h2);
  big.add_box(0, h2, 12000, h2 + 3000);
  // The neighbour shares the whole 12 m side but is 36 m² against 20 m², a ratio of 1.8, so the
  // exception does not apply.
  EXPECT_EQ(run(big, {100, 100}).record.n, 1);  // above 1.5 × the seed

  {
    EnvGuard env;
    env.set("KORVANE_WS_ROOM_RATIO", "0");
    // With the ratio off the room no longer counts as a room seed, and only the edge rule decides.
    const WallStopResult r = run(refused, {3000, 1000});
    EXPECT_EQ(r.record.room_seed, false);
    EXPECT_EQ(r.record.n, 2);  // 4 m ≥ 1.8 × 1.71 m
  }
  {
    EnvGuard env;
    env.set("KORVANE_WS_RX_BETA", "0");
    const WallStopResult r = run(strip, {3000, 1000});
    EXPECT_EQ(r.record.n, 1);
    // The count is absent, not zero, when the exception is switched off.
    EXPECT_FALSE(r.record.n_rx);
  }
  {
    EnvGuard env;
    // Zero lifts the cap of 1.5 × the seed, so the 36 m² face is now taken through the exception.
    env.set("KORVANE_WS_RX_GAMMA", "0");
    const WallStopResult r = run(big, {100, 100});
    EXPECT_EQ(r.record.n, 2);
    EXPECT_EQ(r.record.n_rx, 1);
  }
  {
    EnvGuard env;
    env.set("KORVANE_WS_EDGE_ALPHA", "0");
    // Both edge rules are switched off here, so the contact of only 0.8 m no longer stops the door
    // face.
    env.set("KORVANE_WS_SMALL_EDGE", "0");
    Faces door;
    door.add_box(0, 0, 5000, 4000);
    door.add_box(5000, 3200, 7400, 5600);
    const WallStopResult r = run(door, {2500, 2000});
    EXPECT_EQ(r.record.n, 2);
    EXPECT_FALSE(r.record.n_edge);
  }
}

TEST(WallStop, TooManyFaces) {
  Faces f;
  // Twelve squares of 1 m in a row. Each is 0.5 m thick by area and perimeter, so the shared side
  // of 1 m exceeds 1.8 × 0.5 = 0.9 m and the walk runs through the whole row.
  for (int i = 0; i < 12; ++i) f.add_box(i * 1000.0, 0, (i + 1) * 1000.0, 1000);
  WallStopParams p;
  p.max_faces = 10;
  const WallStopResult r = wall_stop_face(f.list(), {500, 500}, 250.0, p);
  // Passing the limit gives no region at all, not the first ten faces.
  EXPECT_FALSE(r.region);
  EXPECT_EQ(r.record.why, "too_many");
  p.max_faces = 4000;
  EXPECT_EQ(wall_stop_face(f.list(), {500, 500}, 250.0, p).record.n, 12);
}

TEST(FaceRuleKnobs, NumbersAndPolicies) {
  EnvGuard env;
  env.set("KORVANE_WS_EDGE_ALPHA", "abc");
  EXPECT_DOUBLE_EQ(_wall_stop_knob(std::nullopt, "KORVANE_WS_EDGE_ALPHA", 1.8), 1.8);
  env.set("KORVANE_WS_EDGE_ALPHA", " 2.5 ");
  EXPECT_DOUBLE_EQ(_wall_stop_knob(std::nullopt, "KORVANE_WS_EDGE_ALPHA", 1.8), 2.5);
  // An override counts when it is present, even if it is zero.
  EXPECT_DOUBLE_EQ(_wall_stop_knob(0.0, "KORVANE_WS_EDGE_ALPHA", 1.8), 0.0);  // the override wins
  // Blank text is treated like an unreadable number and gives the default.
  env.set("KORVANE_WS_EDGE_ALPHA", "  ");
  EXPECT_DOUBLE_EQ(_wall_stop_knob(std::nullopt, "KORVANE_WS_EDGE_ALPHA", 1.8), 1.8);

  struct Case {
    const char* env;
    const char* value;
    const char* expected;
  };
  // Accepted words are trimmed and put in lower case. Anything else becomes empty text, including
  // words such as yes that might be expected to work.
  const Case cases[] = {
      {"KORVANE_WS_DETAIL", "ON", "on"},         {"KORVANE_WS_DETAIL", "yes", ""},
      {"KORVANE_WS_DETAIL", "", ""},             {"KORVANE_WS_OVER_AGREE", "Bigger", "bigger"},
      {"KORVANE_WS_OVER_AGREE", "off", ""},      {"KORVANE_WS_OVER_AGREE", " n2 ", "n2"},
      {"KORVANE_WS_OVER_AGREE", "sometimes", ""},
  };
  FaceRuleOverrides none;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.env) + "=" + c.value);
    env.set(c.env, c.value);
    const std::string got = std::string(c.env) == "KORVANE_WS_DETAIL" ? _wall_stop_detail_policy(none)
                                                                      : _wall_stop_over_agree(none);
    EXPECT_EQ(got, c.expected);
  }
  FaceRuleOverrides set;
  // The variable still holds an unknown word from the last case, which alone would give empty
  // text, so the result comes from the override. It is put in lower case as well.
  set._wall_stop_over_agree_value = "ROOM";
  EXPECT_EQ(_wall_stop_over_agree(set), "room");
}

TEST(WallStop, WithoutGeosThereIsNoRegion) {
  Faces f;
  f.add_box(0, 0, 5000, 4000);
  geos::ScopedGeosOff off;
  const WallStopResult r = run(f, {2500, 2000});
  EXPECT_FALSE(r.region);
  // The click is inside the room, but without the geometry library no face can be found under it,
  // so the reason is the missing seed.
  EXPECT_EQ(r.record.why, "no_seed");
}

}  // namespace
