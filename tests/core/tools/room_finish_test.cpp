/*
 * These tests drive the path from room measurements to finish quantities. Opening text or JSON
 * becomes checked opening records, one room's area, perimeter and height turn into wall, floor,
 * ceiling and baseboard amounts, and lists of rooms become rows with totals. Lengths of openings
 * and heights are in millimetres, while areas and perimeters are in metres, so the expected
 * numbers include that conversion. Bad values raise RoomFinishError with an exact message, but
 * saved inputs go through a cleaner that silently drops what it can't use. The Japanese messages
 * and notes are compared word for word, so any rewording must be made here as well.
 */
#include "core/tools/room_finish.h"

#include "core/canvas/canvas_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace korvane;
using nlohmann::json;

namespace {

// Only RoomFinishError is caught, so another exception type escapes and fails the test. The fixed
// text for a normal return can't match an expected message, so a missing refusal shows up as a
// plain string mismatch.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const RoomFinishError& e) {
    return e.what();
  }
  return "(no error)";
}

// A room of 5 m × 4 m: 20 m², perimeter 18 m.
constexpr double kArea = 20.0;
constexpr double kPerimeter = 18.0;

}  // namespace

// A piece is an optional name, width and height, then an optional count. Full-width letters,
// digits and spaces read like ASCII ones, and mm units may be attached or spaced. A bare kind word
// such as D or 窓 sets the kind and leaves the label empty, but AW-1, SD1 and even WIN set the kind
// and stay as the label. A name that matches no kind, such as 点検口, gives "other" and is kept.
TEST(RoomFinish, OpeningsTextReadsEveryForm) {
  struct Case {
    const char* text;
    double w, h;
    long long count;
    const char* kind;
    const char* label;
  } cases[] = {
      {"D 800x2000 x2", 800, 2000, 2, "door", ""},
      {"AW-1 1690x1100", 1690, 1100, 1, "window", "AW-1"},
      {"窓 1200*900 3", 1200, 900, 3, "window", ""},
      {"800x2000", 800, 2000, 1, "other", ""},
      {"Ｄ　８００ｘ２０００　ｘ２", 800, 2000, 2, "door", ""},
      {"D 800MMX2000MM", 800, 2000, 1, "door", ""},
      {"d 812.5 mm × 2000 mm 2箇所", 812.5, 2000, 2, "door", ""},
      {"SD1 900x2100 x1", 900, 2100, 1, "door", "SD1"},
      {"扉 750x1800 4枚", 750, 1800, 4, "door", ""},
      {"WIN 600x600", 600, 600, 1, "window", "WIN"},
      {"点検口 450x450", 450, 450, 1, "other", "点検口"},
      {"D-1 800x2000", 800, 2000, 1, "door", "D-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<Opening> v = parse_openings_text(c.text);
    // The fatal form is needed because the checks below index v[0].
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].width_mm, c.w);
    EXPECT_EQ(v[0].height_mm, c.h);
    EXPECT_EQ(v[0].count, c.count);
    EXPECT_EQ(v[0].kind, c.kind);
    EXPECT_EQ(v[0].label, c.label);
    // Text can't say whether the baseboard is cut, so the flag stays unset and the kind decides
    // later.
    EXPECT_FALSE(v[0].cuts_baseboard.has_value());
  }
  const std::vector<Opening> two = parse_openings_text("D 800x2000 x2, W 1690x1100");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].kind, "window");
  // ASCII, full-width and ideographic commas and line breaks all separate pieces, and blank pieces
  // between them are skipped, so three openings remain.
  EXPECT_EQ(parse_openings_text("D 800x2000、\r\n\n ,W 600x900，W 700x900").size(), 3u);
  EXPECT_TRUE(parse_openings_text("").empty());
  EXPECT_TRUE(parse_openings_text(" , 、").empty());
}

// Each message quotes the piece as it was typed, with the full-width minus sign unchanged. A minus
// directly before the width is a negative size, whereas the hyphen in "D-1 800x2000" above belongs
// to the name. Zero sizes, negative sizes, bad counts and unreadable trailing text have separate
// messages.
TEST(RoomFinish, OpeningsTextRefusals) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"D 800x2000 x0", "開口部の入力「D 800x2000 x0」の箇所数は 1 以上の整数で入力してください。"},
      {"D 800x2000 x2.5", "開口部の入力「D 800x2000 x2.5」の箇所数は 1 以上の整数で入力してください。"},
      {"-800x2000", "開口部の入力「-800x2000」に負の寸法は入力できません。"},
      {"D -800x2000", "開口部の入力「D -800x2000」に負の寸法は入力できません。"},
      {"D −800x2000", "開口部の入力「D −800x2000」に負の寸法は入力できません。"},
      {"D 0x2000", "開口部の入力「D 0x2000」の幅・高さは 0 より大きい数で入力してください。"},
      {"W 800x0", "開口部の入力「W 800x0」の幅・高さは 0 より大きい数で入力してください。"},
      {"800x2000 AW-1",
       "開口部の入力「800x2000 AW-1」の末尾「AW-1」を箇所数として読めません（例: x2・2・2箇所）。"},
      {"ドア", "開口部の入力「ドア」を読めません（例: D 800x2000 x2、W 1690x1100）。"},
      {"D 800", "開口部の入力「D 800」を読めません（例: D 800x2000 x2、W 1690x1100）。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_of([&] { parse_openings_text(c.text); }), c.message);
  }
  // The first bad piece fails the whole text.
  EXPECT_EQ(error_of([] { parse_openings_text("D 800x2000, W 0x900, 窓"); }),
            "開口部の入力「W 0x900」の幅・高さは 0 より大きい数で入力してください。");
}

TEST(RoomFinish, OpeningRecordsAndMaps) {
  const Opening w = make_opening(1690, 1100, 1, "窓", "AW-1");
  EXPECT_EQ(w.kind, "window");
  // 1.69 m × 1.10 m = 1.859 m² for one place; the total functions below multiply by the count,
  // giving 2 × 1.6 = 3.2 m² for the doors.
  EXPECT_DOUBLE_EQ(w.area_m2(), 1.859);
  // With the flag unset, a window leaves the baseboard whole and a door cuts it.
  EXPECT_FALSE(w.cuts_baseboard_effective());
  const Opening d = make_opening(800, 2000, 2, "D");
  EXPECT_TRUE(d.cuts_baseboard_effective());
  EXPECT_DOUBLE_EQ(d.total_area_m2(), 3.2);
  EXPECT_DOUBLE_EQ(d.total_width_m(), 1.6);

  // The count is written for two places but left out for one. The baseboard remark appears where
  // the flag is set against the kind's usual behaviour.
  EXPECT_EQ(fmt_opening(d), "ドア 800×2000 ×2");
  EXPECT_EQ(fmt_opening(w), "窓 AW-1 1690×1100");
  EXPECT_EQ(fmt_opening(make_opening(800, 2000, 1, "door", "", false)), "ドア 800×2000（巾木を切らない）");
  EXPECT_EQ(fmt_opening(make_opening(1800, 2000, 1, "window", "", true)), "窓 1800×2000（巾木を切る）");
  // The size is rounded for display, so 2000.0004 prints as 2000 while 812.5 keeps its fraction.
  // The label D, itself a kind word, is not printed.
  EXPECT_EQ(fmt_opening(make_opening(812.5, 2000.0004, 1, "other", "D")), "その他 812.5×2000");

  EXPECT_EQ(error_of([] { make_opening(0, 2000); }), "開口部の幅は 0 より大きい数で入力してください（0.0）");
  EXPECT_EQ(error_of([] { make_opening(-5, 2000); }), "開口部の幅に負の値は入力できません（-5.0）");
  EXPECT_EQ(error_of([] { make_opening(800, std::numeric_limits<double>::infinity()); }),
            "開口部の高さは有限の数で入力してください（inf）");
  EXPECT_EQ(error_of([] { make_opening(800, 2000, 0); }), "開口部の箇所数は 1 以上の整数で入力してください（0）");
  EXPECT_EQ(error_of([] { make_opening(800, 2000, 1, "gate"); }),
            "開口部の種別は 'door'（ドア）・'window'（窓）・'other'（その他）のどれかです（'gate'）");

  // A record changed after construction is checked again.
  Opening changed = d;
  // Fields can be assigned directly, bypassing the checks in make_opening, so fmt_opening has to
  // validate the record itself.
  changed.count = -1;
  EXPECT_EQ(error_of([&] { fmt_opening(changed); }), "開口部の箇所数は 1 以上の整数で入力してください（-1）");

  // A numeric string is accepted as a size, 2.0 as a whole count, and the unknown key x is
  // ignored. A missing kind means door.
  const Opening from_map = to_opening(json{{"width_mm", 900}, {"height_mm", "2100"}, {"count", 2.0}, {"x", 1}});
  EXPECT_EQ(from_map.kind, "door");
  EXPECT_EQ(from_map.count, 2);
  EXPECT_EQ(from_map.height_mm, 2100.0);
  // An explicit null kind is not the same as a missing one: it gives "other", not "door".
  EXPECT_EQ(to_opening(json{{"width_mm", 900}, {"height_mm", 900}, {"kind", nullptr}}).kind, "other");
  EXPECT_EQ(error_of([] { to_opening(json{{"kind", "door"}}); }),
            "開口部に幅・高さ（width_mm・height_mm）がありません（{'kind': 'door'}）");
  // A JSON boolean is refused as a size and not read as 1. The message shows values in Python
  // notation, hence True and the single quotes.
  EXPECT_EQ(error_of([] { to_opening(json{{"width_mm", true}, {"height_mm", 900}}); }),
            "開口部の幅は数で入力してください（True）");
  EXPECT_EQ(error_of([] { to_opening(json{{"width_mm", "abc"}, {"height_mm", 900}}); }),
            "開口部の幅は数で入力してください（'abc'）");
  EXPECT_EQ(error_of([] { to_opening(json{{"width_mm", 900}, {"height_mm", 900}, {"count", 1.5}}); }),
            "開口部の箇所数は 1 以上の整数で入力してください（1.5）");
  EXPECT_NE(error_of([] { to_opening(json{{"width_mm", 900}, {"height_mm", 900}, {"cuts_baseboard", "yes"}}); }),
            "(no error)");
}

TEST(RoomFinish, OneRoomWithHeight) {
  // Gross wall is 18 × 2.4 = 43.2 m². The two doors take 3.2 and the window 1.859, leaving 38.141
  // m². Baseboard is 18 less the two 0.8 m door widths, 16.4 m.
  const RoomFinishResult r =
      compute_room_finish(kArea, kPerimeter, 2400.0, std::string("D 800x2000 x2, W 1690x1100"));
  EXPECT_EQ(r.floor_m2, 20.0);
  EXPECT_EQ(r.ceiling_m2, 20.0);
  EXPECT_DOUBLE_EQ(*r.wall_gross_m2, 43.2);
  EXPECT_DOUBLE_EQ(*r.opening_m2, 3.2 + 1.859);
  EXPECT_DOUBLE_EQ(*r.wall_m2, 43.2 - 5.059);
  EXPECT_DOUBLE_EQ(*r.baseboard_m, 16.4);  // the window does not cut the baseboard
  EXPECT_EQ(r.ceiling_height_mm, 2400.0);
  EXPECT_TRUE(r.notes.empty());
  EXPECT_TRUE(r.opening_skipped.empty());
}

TEST(RoomFinish, HeightZeroEmptyAndMissingAreAlike) {
  const RoomFinishResult zero = compute_room_finish(kArea, kPerimeter, 0.0, std::string("D 800x2000"));
  const RoomFinishResult none = compute_room_finish(kArea, kPerimeter, std::nullopt, std::string("D 800x2000"));
  for (const RoomFinishResult* r : {&zero, &none}) {
    // Wall figures are absent, not zero, so a room without a height can't be mistaken for one
    // without walls.
    EXPECT_FALSE(r->wall_gross_m2 || r->opening_m2 || r->wall_m2 || r->ceiling_height_mm);
    EXPECT_EQ(r->floor_m2, 20.0);
    // Baseboard needs no height: 18 − 0.8 = 17.2 m.
    EXPECT_DOUBLE_EQ(*r->baseboard_m, 17.2);
    EXPECT_EQ(r->notes, std::vector<std::string>{"天井高さが未入力のため、壁の面積は出していません（床・天井・巾木は出しています）。"});
  }
  // The final false turns the baseboard off, and the note then no longer lists it among the
  // amounts given.
  const RoomFinishResult bare = compute_room_finish(kArea, kPerimeter, std::nullopt, {}, 0.0, false);
  EXPECT_FALSE(bare.baseboard_m);
  EXPECT_EQ(bare.notes, std::vector<std::string>{"天井高さが未入力のため、壁の面積は出していません（床・天井は出しています）。"});
}

// The threshold is compared with one opening's area and includes the limit. 1000 × 500 is exactly
// 0.5 m², so both places are skipped although together they make 1.0 m²; 1001 × 500 is 0.5005 m²
// and is deducted. The note counts places, not records.
TEST(RoomFinish, SmallOpeningThreshold) {
  const RoomFinishResult r = compute_room_finish(kArea, kPerimeter, 2400.0,
                                                 std::vector<OpeningValue>{make_opening(1000, 500, 2, "window"),
                                                                           make_opening(1001, 500, 1, "window")},
                                                 SEKISAN_MIN_DEDUCT_M2);
  ASSERT_EQ(r.opening_skipped.size(), 1u);
  EXPECT_EQ(r.opening_skipped[0].width_mm, 1000.0);
  EXPECT_DOUBLE_EQ(*r.opening_m2, 0.5005);
  EXPECT_EQ(r.notes, std::vector<std::string>{"1か所あたり 0.5 ㎡以下の開口部（2 か所）は壁から差し引いていません。"});
  // Without the threshold every opening is deducted.
  const RoomFinishResult all =
      compute_room_finish(kArea, kPerimeter, 2400.0, std::vector<OpeningValue>{make_opening(1000, 500, 2, "window")});
  EXPECT_DOUBLE_EQ(*all.opening_m2, 1.0);
}

TEST(RoomFinish, OpeningsBeyondWallHeightAndPerimeter) {
  // A 2 m × 2 m room 1 m high: wall 8 m²; ten doors of 900 × 1200.
  const RoomFinishResult r = compute_room_finish(4.0, 8.0, 1000.0, std::string("D 900x1200 x10"));
  EXPECT_EQ(*r.wall_m2, 0.0);
  // Only what the wall could give is deducted (the note names the full 10.80),
  // so wall + openings is the gross wall in every row and total.
  EXPECT_DOUBLE_EQ(*r.opening_m2, 8.0);
  EXPECT_DOUBLE_EQ(*r.wall_m2 + *r.opening_m2, *r.wall_gross_m2);
  EXPECT_EQ(*r.baseboard_m, 0.0);
  ASSERT_EQ(r.notes.size(), 3u);
  EXPECT_EQ(r.notes[0],
            "開口部の合計（10.80 ㎡）が壁の面積（8.00 ㎡）を超えたため、壁は 0 ㎡としました。開口部の寸法・箇所数を確かめてください。");
  EXPECT_EQ(r.notes[1], "天井高さ（1000 mm）より高い開口部があります（ドア 900×1200 ×10）。寸法を確かめてください。");
  EXPECT_EQ(r.notes[2],
            "巾木を切る開口部の幅の合計（9.00 m）が周長（8.00 m）を超えたため、巾木は 0 m としました。開口部の寸法・箇所数を確かめてください。");

  // A door that keeps the baseboard and a window that cuts it.
  const RoomFinishResult b = compute_room_finish(
      kArea, kPerimeter, 2400.0,
      std::vector<OpeningValue>{make_opening(800, 2000, 1, "door", "", false), make_opening(1800, 2000, 1, "window", "", true)});
  // The explicit flags win over the kinds: only the 1.8 m window is subtracted from 18 m.
  EXPECT_DOUBLE_EQ(*b.baseboard_m, 16.2);
}

TEST(RoomFinish, InvalidRoomValues) {
  EXPECT_EQ(error_of([] { compute_room_finish(-1.0, 18.0, 2400.0); }), "部屋の面積に負の値は入力できません（-1.0）");
  // NaN gets the "finite number" message because a test for negative values would not catch it.
  EXPECT_EQ(error_of([] { compute_room_finish(20.0, std::numeric_limits<double>::quiet_NaN(), 2400.0); }),
            "部屋の周長は有限の数で入力してください（nan）");
  EXPECT_EQ(error_of([] { compute_room_finish(20.0, 18.0, -2400.0); }), "天井高さに負の値は入力できません（-2400.0）");
  EXPECT_EQ(error_of([] { compute_room_finish(20.0, 18.0, 2400.0, {}, -0.5); }),
            "開口部を差し引く面積のしきい値に負の値は入力できません（-0.5）");
}

TEST(RoomFinish, RowsAndTotals) {
  std::vector<RoomInput> rooms(3);
  rooms[0].label = "居間";
  rooms[0].group = "1階";
  rooms[0].area_m2 = kArea;
  rooms[0].perimeter_m = kPerimeter;
  rooms[0].openings = std::string("D 800x2000");
  rooms[1].area_m2 = 10.0;  // 2.5 m × 4 m; its own height 0 takes the default
  rooms[1].perimeter_m = 13.0;
  rooms[1].ceiling_height_mm = 0.0;
  rooms[2].label = "納戸";
  rooms[2].area_m2 = 4.0;
  rooms[2].perimeter_m = 8.0;
  rooms[2].ceiling_height_mm = 2000.0;
  rooms[2].baseboard = false;

  // The default fills in for a missing or zero height but does not replace the third room's own
  // 2000 mm. Gross walls are 18 × 2.5 = 45, 13 × 2.5 = 32.5 and 8 × 2 = 16 m².
  const FinishRows with_default = build_finish_rows(rooms, 2500.0);
  ASSERT_EQ(with_default.rows.size(), 3u);
  EXPECT_EQ(with_default.rows[0].label, "居間");
  EXPECT_EQ(with_default.rows[0].group, "1階");
  EXPECT_EQ(with_default.rows[0].openings.size(), 1u);
  EXPECT_EQ(with_default.rows[1].ceiling_height_mm, 2500.0);
  EXPECT_EQ(with_default.rows[2].ceiling_height_mm, 2000.0);
  const FinishTotals& t = with_default.totals;
  EXPECT_DOUBLE_EQ(*t.floor_m2, 34.0);
  EXPECT_DOUBLE_EQ(*t.wall_gross_m2, 45.0 + 32.5 + 16.0);
  EXPECT_DOUBLE_EQ(*t.wall_m2, 45.0 - 1.6 + 32.5 + 16.0);
  EXPECT_DOUBLE_EQ(*t.baseboard_m, 17.2 + 13.0);  // the third room has none
  EXPECT_EQ(t.room_count, 3);
  EXPECT_EQ(t.no_height_count, 0);
  EXPECT_TRUE(t.notes.empty());

  // Without a default, the first two rooms have no wall: the totals are the third's.
  const FinishRows partial = build_finish_rows(rooms);
  EXPECT_DOUBLE_EQ(*partial.totals.wall_m2, 16.0);
  // The total is a real zero here because the third room has a wall and no openings. The first
  // room's door is not counted, since that room has no wall figure.
  EXPECT_DOUBLE_EQ(*partial.totals.opening_m2, 0.0);
  EXPECT_EQ(partial.totals.no_height_count, 2);
  EXPECT_EQ(partial.totals.notes,
            std::vector<std::string>{"天井高さが未入力の部屋（2 室）は、壁・開口部の合計に入っていません。"});
  EXPECT_EQ(partial.rows[0].notes.size(), 1u);

  rooms[2].ceiling_height_mm.reset();
  const FinishRows no_height = build_finish_rows(rooms);
  // Once no room has a height, the wall totals become absent, while the floor total is still
  // given.
  EXPECT_FALSE(no_height.totals.wall_m2 || no_height.totals.wall_gross_m2 || no_height.totals.opening_m2);
  EXPECT_TRUE(no_height.totals.floor_m2);

  const FinishRows empty = build_finish_rows({});
  // An empty list also gives an absent floor total, not 0.
  EXPECT_FALSE(empty.totals.floor_m2);
  EXPECT_EQ(empty.totals.room_count, 0);

  // Failures carry the room's name.
  std::vector<RoomInput> bad = rooms;
  bad[1].openings = std::string("D 800");
  // A room without a label is named by its position, counted from one.
  EXPECT_EQ(error_of([&] { build_finish_rows(bad); }),
            "2 番目の部屋: 開口部の入力「D 800」を読めません（例: D 800x2000 x2、W 1690x1100）。");
  // Clearing the bad text leaves the missing perimeter as the only fault in the list.
  bad[1].openings = {};
  bad[0].perimeter_m.reset();
  EXPECT_EQ(error_of([&] { build_finish_rows(bad); }), "居間: 面積（area_m2）と周長（perimeter_m）が要ります");
  EXPECT_EQ(error_of([&] { build_finish_rows(rooms, -1.0); }), "既定の天井高さに負の値は入力できません（-1.0）");
}

TEST(RoomFinish, Perimeter) {
  // The closing edge is added by default: 5 + 4 + 5 + 4 = 18. Passing false leaves out the last 4.
  EXPECT_EQ(polygon_perimeter({{0, 0}, {5, 0}, {5, 4}, {0, 4}}), 18.0);
  EXPECT_EQ(polygon_perimeter({{0, 0}, {5, 0}, {5, 4}, {0, 4}}, false), 14.0);
  EXPECT_EQ(polygon_perimeter({{0, 0}, {3, 4}, {0, 0}}), 10.0);  // a repeated first point adds nothing
  EXPECT_EQ(polygon_perimeter({{1, 1}}), 0.0);
}

TEST(RoomFinish, CleanInputs) {
  const std::string long_text = std::string(2500, 'D');
  const json raw = json::parse(R"({
    "height_mm": 100000, "min_deduct": true,
    "rooms": {
      "m:5000.0,2500.0|1.25e+07": {"height_mm": 2400, "openings": "  D 800x2000  ", "use": false},
      "m:1.0,1.0|4": {"height_mm": 100001, "baseboard": true},
      "h:2.0,2.0|9": {"baseboard": false, "openings": "   "},
      "bad": 5
    }})");
  json with_long = raw;
  // The ideographic space is trimmed before the text is cut to 2000 characters; cutting first
  // would leave only 1999 letters.
  with_long["rooms"]["h:3.0,3.0|1"] = json{{"openings", "　" + long_text}};
  const RoomFinishInputs in = clean_inputs(with_long);
  EXPECT_EQ(in.height_mm, 100000.0);
  EXPECT_TRUE(in.min_deduct);
  // The non-object entry and the room with no usable field are dropped, leaving three of the five.
  ASSERT_EQ(in.rooms.size(), 3u);
  const RoomFinishRoom& a = in.rooms.at("m:5000.0,2500.0|1.25e+07");
  EXPECT_EQ(a.height_mm, 2400.0);
  EXPECT_EQ(a.openings, "D 800x2000");
  EXPECT_EQ(a.use, false);
  EXPECT_FALSE(in.rooms.count("m:1.0,1.0|4"));  // a height above the bound and baseboard true only
  EXPECT_EQ(in.rooms.at("h:2.0,2.0|9").baseboard, false);
  EXPECT_FALSE(in.rooms.at("h:2.0,2.0|9").openings);
  EXPECT_EQ(in.rooms.at("h:3.0,3.0|1").openings, long_text.substr(0, 2000));

  // Unset fields are not written, and keys come out sorted because nlohmann's default object type
  // is an ordered map. Lengths are stored as doubles, hence 100000.0.
  EXPECT_EQ(room_finish_inputs_to_json(in).dump(),
            R"({"height_mm":100000.0,"min_deduct":true,"rooms":{"h:2.0,2.0|9":{"baseboard":false},)"
            R"("h:3.0,3.0|1":{"openings":")" + long_text.substr(0, 2000) +
                R"("},"m:5000.0,2500.0|1.25e+07":{"height_mm":2400.0,"openings":"D 800x2000","use":false}}})");

  // Each of these leaves nothing to keep. A wrong top-level type is treated as empty input and
  // does not throw, and min_deduct must be a true boolean, so 1 does not switch it on.
  struct Drop {
    const char* raw;
  } dropped[] = {{"[1, 2]"}, {"\"text\""}, {"null"}, {R"({"height_mm": 0})"}, {R"({"height_mm": "abc"})"},
                 {R"({"height_mm": -5, "min_deduct": 1})"}, {R"({"rooms": []})"}, {R"({"rooms": {"k": {}}})"},
                 {R"({"height_mm": true})"}};
  for (const Drop& d : dropped) {
    SCOPED_TRACE(d.raw);
    const RoomFinishInputs e = clean_inputs(json::parse(d.raw));
    EXPECT_TRUE(e.empty());
    EXPECT_EQ(room_finish_inputs_to_json(e).dump(), "{}");
  }
  EXPECT_EQ(clean_inputs(json::parse(R"({"height_mm": "2400"})")).height_mm, 2400.0);

  // An edited record is normalised by the same rules.
  RoomFinishInputs edited;
  edited.height_mm = 200000.0;
  edited.rooms["m:x"].openings = "  ";
  edited.rooms["m:y"].baseboard = true;
  // A true "use" is kept as a stated choice, unlike a true baseboard, which is dropped and takes
  // its room entry with it.
  edited.rooms["m:z"].use = true;
  const RoomFinishInputs cleaned = clean_inputs(edited);
  EXPECT_FALSE(cleaned.height_mm);
  ASSERT_EQ(cleaned.rooms.size(), 1u);
  EXPECT_EQ(cleaned.rooms.at("m:z").use, true);

  // The canvas keeps the record; absent until the finish window or a load sets it.
  CanvasModel canvas;
  // The null pointer separates "never set" from a record that exists but is empty.
  EXPECT_FALSE(canvas._room_finish_inputs);
  canvas._room_finish_inputs = std::make_shared<RoomFinishInputs>(cleaned);
  EXPECT_EQ(room_finish_inputs_to_json(*canvas._room_finish_inputs).dump(), R"({"rooms":{"m:z":{"use":true}}})");
}
