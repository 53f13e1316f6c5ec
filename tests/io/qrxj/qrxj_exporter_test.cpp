/*
 * Checks the path from measured figures to the bytes of a .qrxj file. collect_rooms drops figures
 * that can't be rooms and gives the rest a floor label, an area in m² and a perimeter in m;
 * build_fragment numbers them and ties a shot point to each zone; fragment_text and write_fragment
 * put out the JSON. The ids, floor labels, zone kinds and UUIDs are tested on their own first.
 * Figures are built by hand in millimetres, and scale and rounding are passed in as functions.
 */
#include "io/qrxj/qrxj_exporter.h"

#include "core/format/number_format.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <set>
#include <sstream>

namespace korvane::qrxj {
namespace {

// A selected rectangle, w wide and h high, with one corner at (x, 0). The label becomes the room's
// name, and the group leads to its floor.
EntityPtr room(long long id, const std::string& name, double x, double w, double h, int group = 0) {
  auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", id);
  e->points = {{x, 0}, {x + w, 0}, {x + w, h}, {x, h}};
  e->area = w * h;
  e->centroid = {x + w / 2, h / 2};
  e->text_mut().text_label = name;
  e->measure_group = group;
  e->selected = true;
  return e;
}

double one(const DrawingEntity&) { return 1.0; }
// The mode decides, not the name of the function called: 12.349 gives 12.34 with "truncate" and
// 12.35 with "round".
double list_round(double v, int dp, std::string_view mode) { return _truncate_area(v, dp, mode); }

TEST(Qrxj, HumanIdsAndCheckSymbols) {
  EXPECT_EQ(crockford32_check_char("1F-R001-01"), 'N');  // byte sum 533, 533 mod 32 = 21
  EXPECT_EQ(build_room_human_id("1F", 1), "1F-R001-01*N");
  // The byte sum is 600 here, and 600 mod 32 = 24 stands for R, since Crockford's alphabet skips
  // I, L and O.
  EXPECT_EQ(build_room_human_id("B1F", 2), "B1F-R002-01*R");
  // Three digits are a minimum width: room 1000 takes four instead of being cut.
  EXPECT_EQ(build_room_human_id("1F", 1000), "1F-R1000-01*5");
  // The third argument replaces the default 01 at the end; ten characters stop short of the star
  // and the check symbol.
  EXPECT_EQ(build_room_human_id("2F", 7, 12).substr(0, 10), "2F-R007-12");
  for (auto [n, want] : {std::pair{1LL, "1F"}, {3LL, "3F"}, {0LL, "1F"}, {-1LL, "B1F"}, {-2LL, "B2F"}}) {
    EXPECT_EQ(floor_label_from_number(n), want) << n;
  }
  // Fractions are cut toward zero, so -1.5 is B1F and not B2F as rounding down would give.
  EXPECT_EQ(floor_label_from_number(2.9), "2F");
  EXPECT_EQ(floor_label_from_number(-1.5), "B1F");
  EXPECT_EQ(floor_label_from_number(std::string_view("4")), "4F");
  // Text that isn't a number falls back to 1F, as does empty text.
  EXPECT_EQ(floor_label_from_number(std::string_view("地上")), "1F");
  EXPECT_EQ(floor_label_from_number(std::string_view("")), "1F");
}

TEST(Qrxj, ZoneKinds) {
  struct Case {
    const char* name;
    const char* kind;
  };
  // Latin keywords count as whole words: "HALLWAY" and "UPS室" stay rooms although they contain
  // HALL and PS, while "HALLWAY HALL" is a corridor. A number after the keyword does no harm, as
  // in "PS1". Full-width "ＥＰＳ" and half-width "ﾊﾞﾙｺﾆｰ" are recognised too.
  for (const Case& c : {Case{"EVホール", "corridor"}, Case{"ＥＰＳ", "shaft"}, Case{"HALLWAY", "room"}, Case{"PS1", "shaft"},
                        Case{"PS-2", "shaft"}, Case{"UPS室", "room"}, Case{"外部階段", "stair"}, Case{"屋上テラス", "roof"},
                        Case{"Corridor", "corridor"}, Case{"洋室", "room"}, Case{"", "room"},
                        Case{"HALLWAY HALL", "corridor"}, Case{"ﾊﾞﾙｺﾆｰ", "exterior"}}) {
    EXPECT_EQ(zone_kind_from_name(c.name), c.kind) << c.name;
  }
}

TEST(Qrxj, UuidsAreVersionSeven) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string u = _new_uuid();
    ASSERT_EQ(u.size(), 36u);
    EXPECT_EQ(u[8], '-');
    EXPECT_EQ(u[14], '7');
    // The top two bits of this digit are the fixed variant bits 10, which leaves 8, 9, a or b.
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
    EXPECT_TRUE(seen.insert(u).second);
  }
  // The first 48 bits are the time in milliseconds.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  const std::string u = _new_uuid();
  // Twelve hex digits make the 48 bits; the hyphen at index 8 is stepped over.
  const long long stamp = std::stoll(u.substr(0, 8) + u.substr(9, 4), nullptr, 16);
  EXPECT_LE(std::llabs(stamp - ms), 5000);
}

TEST(Qrxj, RoomsFloorsSkipsAndRounding) {
  std::vector<MeasureGroup> groups{MeasureGroup{0, "1階", 1}, MeasureGroup{1, "地下", -1}, MeasureGroup{2, "ピット", 0},
                                   MeasureGroup{3, "B2", -2}};
  auto a = room(1, " 洋室 ", 0, 3000, 4116.333333333);   // 12.349 m² → 12.34 / 12.35
  auto excluded = room(2, "倉庫", 5000, 1000, 1000);
  excluded->subtract = true;
  // The name holds ordinary spaces and a full-width one, and trimming has to remove both kinds for
  // the figure to be dropped.
  auto blank = room(3, "  　", 7000, 1000, 1000);
  auto two_points = room(4, "物入", 9000, 1000, 1000);
  two_points->points.resize(2);
  auto b = room(5, "機械室", 11000, 2000, 2000, 1);
  auto c = room(6, "ピット", 14000, 2000, 2000, 2);
  // No group 9 exists; the room is kept all the same and goes to 1F.
  auto d = room(7, "外れ", 17000, 2000, 2000, 9);
  auto e = room(8, "B2室", 20000, 2000, 2000, 3);
  const EntityList figs{a, excluded, blank, two_points, b, c, d, e};
  const auto rooms = collect_rooms(figs, groups, one, list_round, "truncate");
  // Eight figures less the subtracted one, the one with a blank name and the one with two points.
  ASSERT_EQ(rooms.size(), 5u);
  EXPECT_EQ(rooms[0].name, "洋室");
  EXPECT_DOUBLE_EQ(rooms[0].area_m2, 12.34);
  EXPECT_DOUBLE_EQ(rooms[0].perimeter_m, 14.23);  // 2 × (3 + 4.116…) = 14.2326…
  EXPECT_EQ(collect_rooms({a}, groups, one, list_round, "round")[0].area_m2, 12.35);
  std::vector<std::string> floors;
  for (const auto& r : rooms) floors.push_back(r.floor_label);
  EXPECT_EQ(floors, (std::vector<std::string>{"1F", "B1F", "1F", "1F", "B2F"}));
  EXPECT_DOUBLE_EQ(rooms[1].cx, 12000.0);
  EXPECT_DOUBLE_EQ(rooms[1].cy, 1000.0);
  // A zone factor of 2 doubles lengths and quadruples areas.
  const auto twice = collect_rooms({b}, groups, [](const DrawingEntity&) { return 2.0; }, list_round, "truncate");
  // The side of 2000 mm becomes 4000 mm: 4 × 4 = 16 m², and 4 × 4 m around is 16 m as well.
  EXPECT_DOUBLE_EQ(twice[0].area_m2, 16.0);
  EXPECT_DOUBLE_EQ(twice[0].perimeter_m, 16.0);

  // Numbered without gaps.
  const Json f = build_fragment(rooms);
  ASSERT_EQ(f["zones"].size(), 5u);
  // The machine room is the fifth figure but the second room kept, so it gets number 2. Its human
  // id uses 2 as well: numbers run on across floors instead of starting again on B1F.
  EXPECT_EQ(f["zones"][1]["zone_no"], 2);
  EXPECT_EQ(f["shot_points"][1]["human_id"], build_room_human_id("B1F", 2));
}

TEST(Qrxj, HatchWithHoleTakesOuterRingAndFullPerimeter) {
  auto h = std::make_shared<DrawingEntity>("HATCH", 1);
  h->points = {{0, 0}, {4000, 0}, {4000, 3000}, {0, 3000}, {1000, 1000}, {2000, 1000}, {2000, 2000}, {1000, 2000}};
  // Both rings lie one after the other in `points`, and each entry is the index just past a ring:
  // 0 to 3 is the outline, 4 to 7 the hole.
  h->extra_mut().hatch_ring_ends = std::vector<int>{4, 8};
  h->extra_mut().hatch_ring_holes = std::vector<bool>{false, true};
  h->area = 12'000'000.0 - 1'000'000.0;
  h->centroid = {2000, 1500};
  h->text_mut().text_label = "ホール";
  const auto rooms = collect_rooms({h}, {MeasureGroup{0, "g", 1}}, one, list_round, "truncate");
  ASSERT_EQ(rooms.size(), 1u);
  EXPECT_EQ(rooms[0].polygon, (PointList{{0, 0}, {4000, 0}, {4000, 3000}, {0, 3000}}));
  EXPECT_DOUBLE_EQ(rooms[0].perimeter_m, 18.0);  // 14 m outside + 4 m hole
  EXPECT_DOUBLE_EQ(rooms[0].area_m2, 11.0);
  EXPECT_EQ(build_fragment(rooms)["zones"][0]["zone_kind"], "corridor");
}

TEST(Qrxj, FragmentLayoutAndFile) {
  const auto rooms = collect_rooms({room(1, "洋室", 0, 1000, 1000)}, {MeasureGroup{0, "g", 1}}, one, list_round, "truncate");
  const Json f = build_fragment(rooms);
  std::vector<std::string> keys;
  for (auto it = f.begin(); it != f.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"format", "formatVersion", "zones", "shot_points"}));
  // A shot point finds its zone through this uuid, so the two must match, while the point's own
  // uuid has to differ.
  EXPECT_EQ(f["zones"][0]["uuid"], f["shot_points"][0]["zone_ref"]);
  EXPECT_NE(f["zones"][0]["uuid"], f["shot_points"][0]["uuid"]);
  const std::string text = fragment_text(f);
  EXPECT_EQ(text.substr(0, 56), "{\n  \"format\": \"qrx-pack-fragment\",\n  \"formatVersion\": 2,");
  EXPECT_NE(text.find("\"name\": \"洋室\""), std::string::npos);  // not escaped
  EXPECT_NE(text.find("\"confidence\": 1.0"), std::string::npos);
  EXPECT_NE(text.find("\"area_m2\": 1.0"), std::string::npos);
  EXPECT_NE(text.find("\"building\": null"), std::string::npos);
  EXPECT_NE(text.find("      \"polygon_json\": [\n        [\n          0.0,\n          0.0\n        ],"), std::string::npos);
  EXPECT_EQ(text.back(), '}');
  // An empty list stays on one line as [], unlike filled ones, which are spread over several
  // lines.
  EXPECT_NE(fragment_text(build_fragment({})).find("\"zones\": [],"), std::string::npos);

  FittingCandidate cand;
  cand.code = "AW1";
  cand.source = FittingSource::attrib;
  cand.confidence = 0.9;
  cand.block_name = "WIN";
  const Json with = build_fragment(rooms, {candidate_json(cand)});
  EXPECT_EQ(with["instance_candidates"][0]["code"], "AW1");
  // A field left unset in the candidate is written as null, not left out.
  EXPECT_TRUE(with["instance_candidates"][0]["code_raw"].is_null());
  EXPECT_EQ(with["instance_candidates"][0]["source"], "attrib");

  QTemporaryDir dir;
  const std::filesystem::path path = dir.filePath(QStringLiteral("rooms.qrxj")).toStdString();
  write_fragment(path, with);
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), fragment_text(with));
  EXPECT_EQ(Json::parse(bytes.str()), with);
  // The folder "no" doesn't exist; the writer must report that by throwing and not create it.
  EXPECT_THROW(write_fragment(dir.filePath(QStringLiteral("no/rooms.qrxj")).toStdString(), with), std::exception);
}

}  // namespace
}  // namespace korvane::qrxj
