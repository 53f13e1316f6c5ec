/*
 * Finds the rooms enclosed by wall lines and labels them with the texts lying inside. Most cases
 * start from two_rooms(), add or change a few segments or texts, and pass the plan through run(),
 * which returns the rooms together with the record of the stages. That record tells why a run gave
 * no rooms, so the filters are checked by stage and count as well as by result. The last two tests
 * call the helpers for door gaps, room names and wall layers directly.
 */
#include "core/geometry/room_faces.h"

#include "core/figures/area_math.h"
#include "core/geos/geos_api.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvane;

namespace {

// The 10,000 × 6,000 outline split by an inner wall at x = 4,000 with a
// 300-unit door gap in it.
std::vector<WallSegment> two_rooms(const std::string& layer = "壁") {
  return {
      {0, 0, 10000, 0, layer},        {10000, 0, 10000, 6000, layer}, {10000, 6000, 0, 6000, layer},
      {0, 6000, 0, 0, layer},         {4000, 0, 4000, 2850, layer},   {4000, 3150, 4000, 6000, layer},
  };
}

// One name for each side of the inner wall: the first lies in the 6,000 × 6,000 room on the right,
// the second in the 4,000 × 6,000 room on the left.
const std::vector<TextPoint> kNames = {{7000, 3000, "洋室"}, {2000, 3000, "和室"}};

struct Outcome {
  std::vector<RoomRecord> rooms;
  RoomStageRecord st;
};

Outcome run(const std::vector<WallSegment>& segs, const std::vector<TextPoint>& texts, CloseRoomsOptions opt = {}) {
  Outcome r;
  // `opt` is a copy, so the caller's options keep their own pointer. The record belongs to `r`,
  // which outlives the call that fills it.
  opt.stats = &r.st;
  r.rooms = close_rooms(segs, texts, opt);
  return r;
}

}  // namespace

TEST(RoomFaces, TwoRoomsAcrossADoorGap) {
  auto segs = two_rooms();
  for (bool with_dimension : {false, true}) {
    SCOPED_TRACE(with_dimension ? "with a dimension line" : "walls only");
    // Runs through both rooms and would cut them in two if it counted as a wall. Its layer takes
    // it out, which is why the segment count rises to 7 and the wall count stays at 6.
    if (with_dimension) segs.push_back({-500, 3000, 10500, 3000, "寸法"});
    Outcome r = run(segs, kNames);
    ASSERT_EQ(r.rooms.size(), 2u);
    EXPECT_NEAR(r.rooms[0].area, 36'000'000.0, 1e-6);
    EXPECT_EQ(r.rooms[0].text, "洋室");
    EXPECT_NEAR(r.rooms[1].area, 24'000'000.0, 1e-6);
    EXPECT_EQ(r.rooms[1].text, "和室");
    EXPECT_NE(r.rooms[0].points.front(), r.rooms[0].points.back()) << "closing point removed";
    EXPECT_EQ(r.st.stage, "ok");
    EXPECT_EQ(r.st.n_segments, with_dimension ? 7 : 6);
    EXPECT_EQ(r.st.n_wall, 6);
    EXPECT_EQ(r.st.n_connectors, 1) << "only the two door ends are bridged";
    EXPECT_EQ(r.st.n_rooms, 2);
    EXPECT_EQ(r.st.n_room_texts, 2);
    EXPECT_EQ(r.st.container_label_threshold, 6);
  }
}

// A free-standing column in a room: the face keeps the column as a hole
// ring, so the rings give back the area.
TEST(RoomFaces, ColumnInARoomIsAHole) {
  auto segs = two_rooms();
  const std::vector<WallSegment> column = {{6000, 2000, 6400, 2000, "壁"},
                                           {6400, 2000, 6400, 2400, "壁"},
                                           {6400, 2400, 6000, 2400, "壁"},
                                           {6000, 2400, 6000, 2000, "壁"}};
  segs.insert(segs.end(), column.begin(), column.end());
  Outcome r = run(segs, kNames);
  ASSERT_EQ(r.rooms.size(), 2u) << "the unlabelled column is no room";
  const RoomRecord& room = r.rooms[0];
  EXPECT_EQ(room.text, "洋室");
  // The column is 400 × 400, so 160,000 of the 36,000,000 are taken off, leaving 35,840,000.
  EXPECT_NEAR(room.area, 36'000'000.0 - 160'000.0, 1e-6);
  ASSERT_EQ(room.holes.size(), 1u);
  EXPECT_EQ(room.holes[0].size(), 4u) << "closing point removed";
  // The absolute values make the check independent of the direction in which each ring runs.
  EXPECT_NEAR(std::abs(_precision_shoelace(room.points)) - std::abs(_precision_shoelace(room.holes[0])), room.area,
              1e-6);
  EXPECT_TRUE(r.rooms[1].holes.empty());
}

TEST(RoomFaces, StagesOfFilteredRuns) {
  struct Case {
    const char* name;
    std::vector<WallSegment> segs;
    std::vector<TextPoint> texts;
    CloseRoomsOptions opt;
    std::size_t rooms;
    std::string stage;
  };
  CloseRoomsOptions no_text_needed;
  no_text_needed.require_text = false;
  CloseRoomsOptions any_text;
  any_text.room_name_only = false;
  const std::vector<WallSegment> one_rect = {
      {0, 0, 4000, 0, "壁"}, {4000, 0, 4000, 3000, "壁"}, {4000, 3000, 0, 3000, "壁"}, {0, 3000, 0, 0, "壁"}};
  // A thin L: 19 % of its least rectangle.
  const std::vector<WallSegment> thin_l = {
      {0, 0, 10000, 0, "壁"},     {10000, 0, 10000, 1000, "壁"}, {10000, 1000, 1000, 1000, "壁"},
      {1000, 1000, 1000, 10000, "壁"}, {1000, 10000, 0, 10000, "壁"}, {0, 10000, 0, 0, "壁"}};
  // The rectangle and the L both have a name inside, so a missing label cannot be what removes
  // them. The L covers 10,000 × 1,000 plus 1,000 × 9,000, which is 19 million of 100 million. The
  // single line has a box without height; the two open lines have a proper box but enclose
  // nothing.
  const Case cases[] = {
      {"one rectangle fills the wall box", one_rect, {{2000, 1500, "洋室"}}, {}, 0, "all_filtered_by_size"},
      {"thin L fails the fill test", thin_l, {{500, 500, "廊下"}}, {}, 0, "all_filtered_by_fill"},
      {"no text", two_rooms(), {}, {}, 0, "all_filtered_by_text"},
      {"no text, none required", two_rooms(), {}, no_text_needed, 2, "ok"},
      {"a plain number is no room name", two_rooms(), {{7000, 3000, "101"}}, {}, 0, "all_filtered_by_text"},
      {"any text labels", two_rooms(), {{7000, 3000, "101"}}, any_text, 1, "ok"},
      {"only dimension layers", two_rooms("寸法"), kNames, {}, 0, "no_wall_lines"},
      {"no segments", {}, kNames, {}, 0, "no_segments"},
      {"a single line", {{0, 0, 100, 0, "壁"}}, {}, {}, 0, "degenerate_bbox"},
      {"open lines", {{0, 0, 100, 0, "壁"}, {0, 0, 0, 100, "壁"}}, {}, {}, 0, "no_faces"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome r = run(c.segs, c.texts, c.opt);
    EXPECT_EQ(r.rooms.size(), c.rooms);
    EXPECT_EQ(r.st.stage, c.stage);
    EXPECT_EQ(r.st.n_rooms, static_cast<int>(c.rooms));
  }
  // The table compares only counts and stages, so two of its rows are run again to look at the
  // labels. A room kept without a text carries an empty one.
  Outcome r = run(two_rooms(), {{7000, 3000, "101"}}, any_text);
  ASSERT_EQ(r.rooms.size(), 1u);
  EXPECT_EQ(r.rooms[0].text, "101");
  r = run(two_rooms(), {}, no_text_needed);
  ASSERT_EQ(r.rooms.size(), 2u);
  EXPECT_EQ(r.rooms[1].text, "");
}

TEST(RoomFaces, WithoutGeosNothingIsFound) {
  // Needs a name: an unnamed temporary would be destroyed at the end of this statement, before
  // run() starts.
  geos::ScopedGeosOff off;
  Outcome r = run(two_rooms(), kNames);
  EXPECT_TRUE(r.rooms.empty());
  EXPECT_EQ(r.st.stage, "no_geos");
  EXPECT_EQ(r.st.n_segments, 6);
  EXPECT_FALSE(r.st.n_wall) << "the run stopped before the wall filter";
}

TEST(RoomFaces, ContainerFacesAreDropped) {
  // Six names in the large room make it a group of rooms.
  std::vector<TextPoint> texts = {{2000, 3000, "和室"}};
  // The names stand at x 5,000 to 7,500, all to the right of the inner wall. Six reach the
  // threshold, so the large room is dropped and only the small one remains.
  for (int i = 0; i < 6; ++i) texts.push_back({5000.0 + i * 500, 3000, "洋室"});
  Outcome r = run(two_rooms(), texts);
  ASSERT_EQ(r.rooms.size(), 1u);
  EXPECT_EQ(r.rooms[0].text, "和室");
  texts.pop_back();  // five stay below the threshold
  EXPECT_EQ(run(two_rooms(), texts).rooms.size(), 2u);
}

TEST(RoomFaces, GridLinesGoOnlyFromFourOn) {
  for (int n_grid : {3, 4}) {
    SCOPED_TRACE(n_grid);
    auto segs = two_rooms();
    // These lines are on a wall layer and overshoot the outline by 500 on both sides, so only
    // their number and shape can give them away, not their layer.
    for (int i = 0; i < n_grid; ++i) segs.push_back({-500, 1000.0 + i * 1000, 10500, 1000.0 + i * 1000, "壁"});
    Outcome r = run(segs, kNames);
    if (n_grid == 4) {
      EXPECT_EQ(r.st.n_diag_removed, 4);
      ASSERT_EQ(r.rooms.size(), 2u);
      EXPECT_NEAR(r.rooms[0].area, 36'000'000.0, 1e-6);
    } else {
      EXPECT_EQ(r.st.n_diag_removed, 0);
      EXPECT_GT(*r.st.n_faces, 2) << "three grid lines stay and cut the rooms";
    }
  }
}

TEST(RoomFaces, LongDiagonalAndRegion) {
  auto segs = two_rooms();
  // From corner to corner, about 11,662 long and on a wall layer; left in, it would cut through
  // the rooms.
  segs.push_back({0, 0, 10000, 6000, "壁"});
  Outcome r = run(segs, kNames);
  EXPECT_EQ(r.st.n_diag_removed, 1);
  EXPECT_EQ(r.rooms.size(), 2u);

  CloseRoomsOptions opt;
  // The region is the right room. The midpoints of the top and bottom walls, (5,000, 0) and
  // (5,000, 6,000), lie on its border and those walls stay; the left wall's midpoint is (0,
  // 3,000), so the left room is no longer closed.
  opt.region = BBox{4000, 0, 10000, 6000};
  r = run(two_rooms(), kNames, opt);
  EXPECT_TRUE(r.st.region_applied);
  ASSERT_EQ(r.rooms.size(), 1u) << "the left wall's midpoint lies outside";
  EXPECT_EQ(r.rooms[0].text, "洋室");
}

TEST(RoomFaces, DoorBridges) {
  const double gap = 100.0;
  // Ends within 0.05 × gap are joined; a loose end bridges to the nearest
  // end closer than the gap, and the partner is not bridged again.
  std::vector<WallSegment> segs = {{0, 0, 1000, 0, ""}, {1004, 0, 2000, 0, ""}};
  EXPECT_TRUE(bridge_gaps(segs, gap).empty());
  // From (1000, 0) the other ends are 80 and 60 away, and 60 wins. From (1080, 0) the end at
  // (1000, 60) is exactly 100 away, too far, which leaves (1000, 0) at 80.
  segs = {{0, 0, 1000, 0, ""}, {1080, 0, 2000, 0, ""}, {1000, 60, 1000, 900, ""}};
  auto c = bridge_gaps(segs, gap);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_DOUBLE_EQ(c[0].x1, 1000);
  EXPECT_DOUBLE_EQ(c[0].y2, 60) << "the nearest partner, not the one at 80";
  // The end at 1,080 is still loose; an end already bridged may be its partner.
  EXPECT_DOUBLE_EQ(c[1].x1, 1080);
  EXPECT_DOUBLE_EQ(c[1].x2, 1000);
  EXPECT_DOUBLE_EQ(c[1].y2, 0);
  segs = {{0, 0, 1000, 0, ""}, {1100, 0, 2000, 0, ""}};
  EXPECT_TRUE(bridge_gaps(segs, gap).empty()) << "a gap of exactly the bridge length stays open";
  EXPECT_TRUE(bridge_gaps(segs, 0.0).empty());
}

TEST(RoomFaces, RoomNamesAndWallLayers) {
  struct Case {
    const char* text;
    bool name;
  };
  // Blanks around a name do not matter, the ideographic space included. A single character is too
  // short even in kanji, and ASCII digits spoil a name while the full-width ones pass.
  for (const Case& c : {Case{"洋室", true}, Case{"LDK", true}, Case{"１２", true}, Case{" 和室\u3000", true},
                        Case{"1,820", false}, Case{"A1", false}, Case{"12b", false}, Case{"A", false},
                        Case{"101", false}, Case{"1 2", false}, Case{"+-.", false}, Case{"洋", false}}) {
    EXPECT_EQ(looks_like_room_name(c.text), c.name) << c.text;
  }
  const auto& ex = room_faces::DEFAULT_EXCLUDE();
  ASSERT_EQ(ex.size(), 34u);
  EXPECT_TRUE(is_wall_layer("壁", ex));
  EXPECT_TRUE(is_wall_layer("仕上", ex));
  EXPECT_FALSE(is_wall_layer("寸法線", ex));
  EXPECT_FALSE(is_wall_layer("ﾊｯﾁ", ex));
  EXPECT_TRUE(is_wall_layer("dim", ex)) << "case-sensitive";
  EXPECT_FALSE(is_wall_layer("A-DOOR-建具", ex));
  // With an empty exclusion list even the dimension layer counts as wall.
  EXPECT_TRUE(is_wall_layer("寸法", {}));
}
