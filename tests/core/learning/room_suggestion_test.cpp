/*
 * Checks how a list of found rooms is freed of repeats and ordered, how a clicked region's outline
 * replaces a room's own, and which texts the user gets for rooms found or not found. Most figures
 * are plain rectangles, so areas and overlaps can be worked out by hand, while the holed and
 * spiked outlines go through region_polygon first. The message checks compare whole strings or
 * whole lines, so a change of wording has to be made here as well.
 */
#include "core/learning/room_suggestion.h"

#include "core/learning/scoring_fixtures.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using testing_scoring::composed_rect;

// An empty name stands for an unnamed room, which decides both which repeat survives and the order
// of the list.
EntityPtr room(long long id, double x, double y, double w, double h, std::string name = {}) {
  EntityPtr e = composed_rect(id, x, y, w, h);
  e->text_mut().text_label = std::move(name);
  e->is_room_closure = true;
  return e;
}

// The shared area is measured against the larger room's 100. Against the smaller room's own area
// each case would give 1.0, and the last one would lose a room too.
TEST(RoomSuggestion, RoomsFoundTwiceAreDroppedAtNineTenthsOverlap) {
  // A 10 × 10 room and a 9 × 10 one inside it: overlap 90 / 100 = 0.9 exactly.
  struct Case {
    const char* name;
    std::string big_name, small_name;
    double small_w;
    // Expected ids in the order of the result; 1 is the big room and 2 the small one.
    std::vector<long long> kept;
  };
  // The limit itself counts as a repeat: 90 / 100 drops a room, 89.9 / 100 does not. A name
  // outweighs size only when the other room has none.
  const Case cases[] = {
      {"both unnamed: the larger stays", "", "", 9.0, {1}},
      {"both named: the larger stays", "洋室", "和室", 9.0, {1}},
      {"only the smaller named: it stays", "", "和室", 9.0, {2}},
      {"overlap just below 0.9: both stay", "", "", 8.99, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The small room is listed first, so the larger one cannot survive merely by its place in the
    // input.
    const EntityList rooms = {room(2, 0, 0, c.small_w, 10, c.small_name), room(1, 0, 0, 10, 10, c.big_name)};
    std::vector<long long> ids;
    for (const auto& r : drop_repeated_rooms(rooms)) ids.push_back(r->entity_id);
    EXPECT_EQ(ids, c.kept);
  }
}

// None of the rooms overlap, so only the order is tested. The named ones go by area, 36 before 9,
// then the unnamed ones, 64 before 25; WC with its 9 still precedes the unnamed 64.
TEST(RoomSuggestion, NamedRoomsComeFirstThenTheLargerOnes) {
  const EntityList rooms = {room(1, 0, 0, 5, 5), room(2, 10, 0, 3, 3, "WC"), room(3, 20, 0, 8, 8),
                            room(4, 40, 0, 6, 6, "洋室")};
  std::vector<long long> ids;
  for (const auto& r : drop_repeated_rooms(rooms)) ids.push_back(r->entity_id);
  EXPECT_EQ(ids, (std::vector<long long>{4, 2, 3, 1}));
  // Nothing usable: the list comes back unchanged.
  auto flat = std::make_shared<DrawingEntity>("POLYGON(部屋クロージャ)", 9);
  // Two points enclose no area, so no polygon can be made from them.
  flat->points = {{0, 0}, {1, 0}};
  EXPECT_EQ(drop_repeated_rooms({flat}).size(), 1u);
}

TEST(RoomSuggestion, ARoomWithAHoleOverlapsByItsRealArea) {
  // A 10 × 10 room with a 2 × 5 column hole (area 90) against the plain 10 × 10:
  // 90 / 100 = 0.9, the named one with the hole stays.
  auto holed = std::make_shared<DrawingEntity>("POLYGON(部屋クロージャ)", 1);
  // Both rings share one point list: the first four points are the outline, the last four the
  // hole.
  holed->points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {4, 2}, {6, 2}, {6, 7}, {4, 7}};
  // Each entry is the index just past its ring, so the rings are points 0 to 3 and 4 to 7. The
  // hole flags below run parallel to it.
  holed->extra_mut().hatch_ring_ends = std::vector<int>{4, 8};
  holed->extra_mut().hatch_ring_holes = std::vector<bool>{false, true};
  holed->area = 90.0;
  holed->text_mut().text_label = "倉庫";
  const geos::GeomPtr p = region_polygon(*holed);
  ASSERT_TRUE(p);
  // 100 − 2 × 5 = 90 shows that the second ring was cut out and not added or ignored.
  EXPECT_DOUBLE_EQ(geos::area(*p), 90.0);
  // The plain room is larger and comes first, yet the label decides. Had the hole been filled in,
  // the overlap would be 1.0 and the limit would go untested.
  const EntityList kept = drop_repeated_rooms({room(2, 0, 0, 10, 10), holed});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]->entity_id, 1);
}

TEST(RoomSuggestion, ASelfCrossingOutlineIsRepaired) {
  // A 10 × 10 room whose outline runs out along a wall end and back.
  auto spiked = std::make_shared<DrawingEntity>("POLYGON(部屋クロージャ)", 1);
  spiked->points = {{0, 0}, {10, 0}, {10, 10}, {10, 15}, {10, 10}, {0, 10}};
  // Makes sure the raw outline really is invalid; otherwise the checks below would pass without
  // any repair.
  ASSERT_FALSE(geos::is_valid(*geos::make_polygon(spiked->points)));
  const geos::GeomPtr p = region_polygon(*spiked);
  ASSERT_TRUE(p);
  EXPECT_TRUE(geos::is_valid(*p));
  EXPECT_NEAR(geos::area(*p), 100.0, 1e-9);
}

// An 8 × 10 region covers 80 of the room's 100, which is just enough; 7.9 × 10 covers 79 and is
// refused.
TEST(RoomSuggestion, TheClickOutlineIsTakenFromEightTenthsOverlap) {
  struct Case {
    double region_w;
    bool taken;
  };
  for (const Case& c : {Case{7.9, false}, Case{8.0, true}}) {
    SCOPED_TRACE(c.region_w);
    // Built anew for each case, because a taken outline overwrites the room in place.
    EntityPtr r = room(1, 0, 0, 10, 10, "洋室");
    EntityPtr click = composed_rect(50, 0, 0, c.region_w, 10);
    click->formula = FormulaRecord{};
    click->formula->formula_expr = "8×10";
    EXPECT_EQ(take_region_outline(*r, *click), c.taken);
    if (c.taken) {
      // Geometry and formula come from the click, while label and id stay the room's, so it
      // remains the same room in the list.
      EXPECT_EQ(r->points, click->points);
      EXPECT_DOUBLE_EQ(r->area, 80.0);
      EXPECT_EQ(r->_bbox, (BBox{0, 0, 8, 10}));
      EXPECT_EQ(r->centroid, click->centroid);
      ASSERT_TRUE(r->formula);
      EXPECT_EQ(r->formula->formula_expr, "8×10");
      EXPECT_EQ(r->text().text_label, "洋室");
      EXPECT_EQ(r->entity_id, 1);
    } else {
      // A refusal must leave the room as it was, with no half-copied outline.
      EXPECT_DOUBLE_EQ(r->area, 100.0);
      EXPECT_EQ(r->points.size(), 4u);
      EXPECT_EQ(r->points[1], (PointF{10, 0}));
    }
  }
  // A region of fewer than 3 points is never taken.
  EntityPtr r = room(1, 0, 0, 10, 10);
  auto line = std::make_shared<DrawingEntity>("LINE", 2);
  line->points = {{0, 0}, {10, 0}};
  EXPECT_FALSE(take_region_outline(*r, *line));
}

// Counts that are not known print as question marks. The hints are tried in order and only one
// ends the text.
TEST(RoomSuggestion, NoRoomTextNamesTheFirstHintThatApplies) {
  const std::string head = "部屋候補が見つかりませんでした。（縮尺非依存・基準縮尺に依存しません）\n\n🔬 診断:\n";
  // No document: nothing could be counted.
  EXPECT_EQ(no_room_text(std::nullopt, std::nullopt),
            head +
                "  線分: 素 ?(壁 ?) / ブロック展開後 ?(壁 ?)\n  室名TEXT ?/? / 生成面 ? → 充填OK ? → 室名含有 0\n\n"
                "→ 壁線がほとんど読めていません。壁が外部参照(XREF)内にある可能性（XREFは外部ファイルのため展開できません→結合が必要）。");
  RoomStageRecord walls;
  walls.n_segments = 40;
  walls.n_texts = 5;
  walls.n_wall = 30;
  walls.n_room_texts = 3;
  walls.n_faces = 4;
  walls.n_faces_fill = 2;
  struct Case {
    const char* name;
    std::optional<std::string> stage;
    int room_texts;
    std::string hint;
  };
  // The two middle cases share a stage, and only the count of room texts tells them apart: 0 means
  // no names were read, 3 means they lie outside the faces.
  const Case cases[] = {
      {"no faces", "no_faces", 3, "→ 壁線はあるが閉じた面ができていません。ドア開口が大きい/通り芯のみ、等の可能性。"},
      {"no room names before the text filter", "all_filtered_by_text", 0,
       "→ 室名ラベル(TEXT)が見つかりません。室名がブロック内/別レイヤ、または英数字のみの可能性。"},
      {"faces without names inside", "all_filtered_by_text", 3,
       "→ 部屋面はできたが室名ラベルを内部に含む面がありません。室名TEXTの位置/レイヤをご確認ください。"},
      {"otherwise", std::nullopt, 3, "・室名ラベル(TEXT/MTEXT)のある平面図で有効です。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoomStageRecord r = walls;
    r.stage = c.stage;
    r.n_room_texts = c.room_texts;
    const std::string text = no_room_text(r, std::nullopt);
    // The hint is the last line, so everything after the final line break is compared.
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), c.hint);
  }
  // The exploded run is the main one when it read more segments.
  RoomStageRecord plain = walls;
  // With 4 segments against 40, the text and face counts are taken from the exploded run (3/5, 4,
  // 2); the segment line still shows both runs.
  plain.n_segments = 4;
  plain.n_wall = 4;
  plain.n_texts = 1;
  EXPECT_EQ(no_room_text(plain, walls),
            head +
                "  線分: 素 4(壁 4) / ブロック展開後 40(壁 30)\n  室名TEXT 3/5 / 生成面 4 → 充填OK 2 → 室名含有 0\n\n"
                "・室名ラベル(TEXT/MTEXT)のある平面図で有効です。");
  // With as many segments the plain run stays the main one.
  plain.n_segments = 40;
  // The 1 in 3/1 is the plain run's text count; the exploded run would print 3/5.
  EXPECT_NE(no_room_text(plain, walls).find("  室名TEXT 3/1 / "), std::string::npos);
}

TEST(RoomSuggestion, PanelText) {
  // The first argument is the number of rooms found, the second how many of them carry a label.
  EXPECT_EQ(room_panel_html(6, 5),
            "<b style='color:#4caf50;'>🏠 部屋クロージャ: 6室を検出</b> <span "
            "style='color:#ccc;'>(壁polygonize+ドア橋渡し+室名含有)</span><br><span "
            "style='color:#aaa;font-size:10px;'>室名ラベル付き 5 室 / 縮尺非依存・既定OFFの実験機能</span><br><b "
            "style='color:#ff5722;font-size:11px;'>⚠ まだ計測に反映されていません！</b><br><span "
            "style='color:#ffa726;font-size:10px;'>① 緑ハイライトを確認 → ② 不要な部屋はクリックで解除 → ③ 下の "
            "<b>【✓ すべて選択】</b> で確定</span>");
}

}  // namespace
}  // namespace korvane
