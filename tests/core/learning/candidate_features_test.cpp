/*
 * Tests what is measured on a candidate region for learning: size and shape, room and window words
 * nearby, the share of wall layers among its source lines, neighbouring regions and the drawing
 * type. compute_extended_features takes the region plus optional text and entity lists, and gives
 * no result for regions it cannot measure. The vocabulary tables behind the word checks are pinned
 * first. The last test shows that the shortened lists from FeatureIndex give the same features as
 * the full ones.
 */
#include "core/learning/candidate_features.h"
#include "core/learning/learning_vocabulary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace korvane;

namespace {

// A negative area stands for w × h. Any other value is stored as it is, including 0 and NaN, since
// NaN < 0 is false; the refusal tests depend on that. All regions made here share one id.
EntityPtr rect(double x0, double y0, double w, double h, double area = -1.0) {
  auto e = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", 900001);
  e->points = {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}};
  e->area = area < 0 ? w * h : area;
  e->centroid = {x0 + w / 2, y0 + h / 2};
  e->is_composed = true;
  return e;
}

EntityPtr text_at(double x, double y, std::string text) {
  auto t = std::make_shared<DrawingEntity>("TEXT", 1);
  t->centroid = {x, y};
  t->text_mut().text_content = std::move(text);
  return t;
}

TEST(LearningVocabulary, SetsAndNumbers) {
  // The sizes and last entries pin the tables, so adding or removing a word means updating these
  // lines.
  EXPECT_EQ(ROOM_KEYWORDS.size(), 123u);
  EXPECT_EQ(WINDOW_KEYWORDS.size(), 95u);
  EXPECT_EQ(WALL_LAYER_PATTERNS.size(), 86u);
  EXPECT_EQ(ROOM_KEYWORDS.back(), "BALCONY");
  EXPECT_EQ(WINDOW_KEYWORDS.back(), "GRILLE");
  EXPECT_EQ(WALL_LAYER_PATTERNS.back(), "ARC-WALL");
  ASSERT_EQ(DRAWING_TYPE_PATTERNS.size(), 4u);
  EXPECT_EQ(DRAWING_TYPE_PATTERNS[0].type, "elevation");
  EXPECT_EQ(DRAWING_TYPE_PATTERNS[3].type, "plan");
  // The keyword array is read up to its count, so the last valid entry is at count − 1.
  EXPECT_EQ(DRAWING_TYPE_PATTERNS[3].keywords[DRAWING_TYPE_PATTERNS[3].count - 1], "2階");

  EXPECT_EQ(drawing_type_number("plan"), 0);
  EXPECT_EQ(drawing_type_number("detail"), 3);
  EXPECT_EQ(drawing_type_number("roof"), 4);
  // Unknown values are replaced, not refused: a purpose becomes "unspecified" and a feedback
  // source becomes "click".
  EXPECT_EQ(normalize_purpose("window"), "unspecified");
  EXPECT_EQ(normalize_purpose("sash"), "sash");
  EXPECT_EQ(normalize_feedback_source("batch"), "click");
  EXPECT_EQ(normalize_feedback_source("auto"), "auto");
  EXPECT_EQ(weight_for_source("manual"), 3.0);
  EXPECT_EQ(weight_for_source("auto"), 0.5);
  EXPECT_EQ(weight_for_source("ai_accept"), 1.0);
  EXPECT_EQ(purpose_label("structure"), "その他構造物");
  EXPECT_EQ(purpose_label("unspecified"), "未指定");
}

TEST(CandidateFeatures, RectangleAtScale) {
  const auto r = rect(0, 0, 100, 50);
  const auto f = compute_extended_features(*r, nullptr, nullptr, "unknown", 50.0);
  ASSERT_TRUE(f);
  // Lengths grow by the scale, areas by its square: 100 × 50 × 50² = 12.5 million.
  EXPECT_DOUBLE_EQ(f->area_mm2, 12'500'000.0);
  EXPECT_DOUBLE_EQ(f->fill_ratio, 1.0);
  EXPECT_DOUBLE_EQ(f->aspect_ratio, 2.0);
  EXPECT_DOUBLE_EQ(f->convexity, 1.0);
  EXPECT_EQ(f->n_vertices, 4);
  EXPECT_EQ(f->drawing_type, 4);
  EXPECT_EQ(f->layer_name, "0");
  EXPECT_DOUBLE_EQ(f->cx, 50.0);
  EXPECT_DOUBLE_EQ(f->cy, 25.0);

  // A stored area below the enclosed one (a hole taken out) lowers convexity.
  EXPECT_DOUBLE_EQ(compute_extended_features(*rect(0, 0, 100, 50, 2500))->convexity, 0.5);
  EXPECT_EQ(compute_extended_features(*r, nullptr, nullptr, "section")->drawing_type, 2);
}

TEST(CandidateFeatures, RefusalsAndScaleFallback) {
  EXPECT_FALSE(compute_extended_features(*rect(0, 0, 0.5, 50)));
  auto two = rect(0, 0, 100, 50);
  two->points.resize(2);
  EXPECT_FALSE(compute_extended_features(*two));
  EXPECT_FALSE(compute_extended_features(*rect(0, 0, 100, 50, 0.0)));
  // NaN makes every ordered comparison false, so a plain check for area <= 0 would let it through.
  EXPECT_FALSE(compute_extended_features(*rect(0, 0, 100, 50, std::nan(""))));

  // An unusable scale is treated as 1, so the area stays at 100 × 50 and the region is still
  // measured.
  for (double scale : {0.0, -3.0, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(scale);
    EXPECT_DOUBLE_EQ(compute_extended_features(*rect(0, 0, 100, 50), nullptr, nullptr, "plan", scale)->area_mm2,
                     5000.0);
  }
}

TEST(CandidateFeatures, TextFlags) {
  const auto r = rect(0, 0, 100, 100);  // centroid (50, 50)
  struct Case {
    const char* name;
    EntityList texts;
    int room;
    int window;
  };
  // Length is counted in characters: two kanji and 29 letters. In UTF-8 the same text takes more
  // bytes.
  const std::string long_room = "洋室" + std::string(29, 'x');  // 31 characters
  // All texts lie at y = 50, so x − 50 is the distance from the centroid. In the last two cases
  // fillers from 10 units on push the window word to sixth place at 60, or leave it fifth at 50.
  Case cases[] = {
      {"room text at 1000", {text_at(1050, 50, "洋室1")}, 1, 0},
      {"room text at exactly 5000", {text_at(5050, 50, "洋室1")}, 0, 0},
      {"31 characters are never looked at", {text_at(60, 50, long_room)}, 0, 0},
      {"KD is a window word holding K and D", {text_at(60, 50, "KD")}, 1, 1},
      {"blank text is skipped", {text_at(60, 50, "   ")}, 0, 0},
      {"sixth nearest does not count",
       {text_at(60, 50, "a"), text_at(70, 50, "b"), text_at(80, 50, "c"), text_at(90, 50, "e"),
        text_at(100, 50, "f"), text_at(110, 50, "窓")},
       0, 0},
      {"fifth nearest counts",
       {text_at(60, 50, "a"), text_at(70, 50, "b"), text_at(80, 50, "c"), text_at(90, 50, "e"),
        text_at(100, 50, "窓")},
       0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = compute_extended_features(*r, &c.texts);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->has_room_text, c.room);
    EXPECT_EQ(f->has_window_text, c.window);
  }
}

TEST(CandidateFeatures, NearbyTextsNearestFirstStable) {
  const auto r = rect(0, 0, 100, 100);
  // "first" and "second" are both 200 away, so their order in the result must be their order in
  // the list. " far " also shows that blanks are trimmed, and "out" lies at exactly 5000, which is
  // no longer near.
  const EntityList texts = {text_at(350, 50, " far "), text_at(50, 250, "first"), text_at(250, 50, "second"),
                            text_at(50, 5050, "out")};
  const auto near = find_nearby_texts(*r, &texts);
  ASSERT_EQ(near.size(), 3u);
  EXPECT_EQ(near[0].text, "first");
  EXPECT_EQ(near[1].text, "second");
  EXPECT_EQ(near[2].text, "far");
  EXPECT_DOUBLE_EQ(near[2].distance, 300.0);
  EXPECT_TRUE(find_nearby_texts(*r, nullptr).empty());
}

// A text is near while its distance is below the radius, whichever way it lies.
TEST(CandidateFeatures, NearbyTextsByDistanceNotByAxis) {
  const auto r = rect(0, 0, 100, 100);  // centroid (50, 50)
  struct Case {
    const char* name;
    PointF offset;
    bool near;
  };
  // A check on each axis alone would accept (3536, 3536) and (4000, 4000), whose real distances
  // are about 5000.6 and 5656.9.
  const Case cases[] = {
      {"diagonal just inside", {3535.0, 3535.0}, true},  // 4999.2
      {"diagonal just outside", {3536.0, 3536.0}, false},  // 5000.6
      {"along x just inside", {4999.5, 0.0}, true},
      {"along y exactly at the radius", {0.0, -5000.0}, false},
      {"within the radius on each axis, beyond it together", {4000.0, 4000.0}, false},
      {"behind on both axes", {-2000.0, -3000.0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EntityList texts = {text_at(50 + c.offset.x, 50 + c.offset.y, "洋室")};
    const auto near = find_nearby_texts(*r, &texts);
    EXPECT_EQ(near.size(), c.near ? 1u : 0u);
    if (!near.empty()) EXPECT_DOUBLE_EQ(near[0].distance, std::hypot(c.offset.x, c.offset.y));
  }
}

TEST(CandidateFeatures, WallRatioAndNeighbours) {
  auto r = rect(0, 0, 100, 100);
  r->source_ids = {1, 2, 3};
  auto line = [](long long id, std::string layer) {
    auto e = std::make_shared<DrawingEntity>("LINE", id);
    e->layer = std::move(layer);
    return e;
  };
  EntityList all = {line(1, "A-WALL"), line(2, "壁芯"), line(3, "DIM"), line(4, "A-WALL"), r};
  // Composed neighbours: one inside 5000, one at exactly 5000, one without area, one not composed.
  auto near = rect(1000, 0, 100, 100);
  auto edge = rect(5000, 0, 100, 100);
  auto empty = rect(200, 0, 100, 100, 0.0);
  auto plain = rect(300, 0, 100, 100);
  plain->is_composed = false;
  all.insert(all.end(), {near, edge, empty, plain});

  const auto f = compute_extended_features(*r, nullptr, &all);
  ASSERT_TRUE(f);
  EXPECT_DOUBLE_EQ(f->wall_layer_ratio, 2.0 / 3.0);
  // r is in the list itself and has the same id as near. The count of 1 therefore needs r to be
  // left out by something other than its id.
  EXPECT_EQ(f->neighbor_count, 1);

  // When no source is found in the list the ratio is 0, not a division by zero.
  r->source_ids = {77};
  EXPECT_DOUBLE_EQ(compute_extended_features(*r, nullptr, &all)->wall_layer_ratio, 0.0);
}

TEST(DrawingTypeLocal, FileNamesThenTexts) {
  struct Case {
    const char* path;
    const char* expected;
  };
  // Only the last path component counts, with either separator: 立面図 and 断面 as folder names have no
  // effect. When a name fits several types the earlier table entry wins, so elevation beats
  // section in the first row.
  const Case names[] = {
      {"南立面図_SECTION.dxf", "elevation"},
      {"SECOND_FLOOR.dxf", "section"},
      {"/work/1F平面図.dxf", "plan"},
      {"/drawings/立面図/first.dxf", "unknown"},
      {"C:\\図面\\断面\\detail_a.dxf", "detail"},
      {"elev-north.DXF", "elevation"},
      {"", "unknown"},
  };
  for (const Case& c : names) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(detect_drawing_type_local(c.path), c.expected);
  }

  // Each word array has three entries, so neither count may exceed 3.
  auto texts = [](int rooms, int windows) {
    const char* room_words[] = {"洋室", "和室", "寝室"};
    const char* window_words[] = {"窓", "扉", "網戸"};
    EntityList out;
    for (int i = 0; i < rooms; ++i) out.push_back(text_at(0, 0, room_words[i]));
    for (int i = 0; i < windows; ++i) out.push_back(text_at(0, 0, window_words[i]));
    return out;
  };
  // The name a.dxf says nothing, so the texts decide. Three room words beat two window words, a
  // tie stays unknown, and two words are too few even without opposition. The last check below
  // shows that a telling file name overrides the texts.
  const EntityList p = texts(3, 2), u = texts(3, 3), two = texts(2, 0), e = texts(0, 3);
  EXPECT_EQ(detect_drawing_type_local("a.dxf", &p), "plan");
  EXPECT_EQ(detect_drawing_type_local("a.dxf", &u), "unknown");
  EXPECT_EQ(detect_drawing_type_local("a.dxf", &two), "unknown");
  EXPECT_EQ(detect_drawing_type_local("a.dxf", &e), "elevation");
  EXPECT_EQ(detect_drawing_type_local("断面.dxf", &p), "section");
}

}  // namespace

namespace {

// Features over the narrowed lists equal those over the whole lists.
TEST(FeatureIndexNarrowing, SameFeaturesAsTheWholeLists) {
  using namespace korvane;
  // A fixed seed gives the same drawing on every run. It must not be 0, because xorshift would
  // then return 0 forever.
  std::uint64_t s = 7;
  auto next = [&s] {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    // Shifting by 11 keeps 53 bits, as many as a double holds exactly; dividing by 2^53 gives a
    // value from 0 up to but not including 1.
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  };
  EntityList all, texts;
  const char* words[] = {"居室", "AW", "洋室 6帖", "x", "WD-1"};
  for (int i = 0; i < 400; ++i) {
    const double x = next() * 60000, y = next() * 60000, w = 500 + next() * 3000, h = 500 + next() * 3000;
    auto e = std::make_shared<DrawingEntity>("POLYGON", 900001 + i);
    e->points = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    e->area = w * h;
    e->centroid = {x + w / 2, y + h / 2};
    e->is_composed = i % 3 != 0;
    // These are the ids of this step's line and the next one. Layers alternate, so for each
    // compared region one of its two sources is a wall line.
    e->source_ids = {i + 1, i + 2};
    all.push_back(e);
    auto line = std::make_shared<DrawingEntity>("LINE", i + 1);
    line->layer = i % 2 ? "A-WALL" : "0";
    line->points = {{x, y}, {x + w, y}};
    all.push_back(line);
    auto t = std::make_shared<DrawingEntity>("TEXT", 5000 + i);
    t->centroid = {next() * 60000, next() * 60000};
    t->points = {t->centroid};
    t->text_mut().text_content = words[i % 5];
    texts.push_back(t);
    all.push_back(t);
  }
  // Built only once both lists are complete; nothing is added to them afterwards.
  const FeatureIndex index(&texts, &all);
  EntityList nt, na;
  int compared = 0;
  for (const EntityPtr& e : all) {
    if (!e->is_composed) continue;
    // nt and na are reused for each region, so the comparison relies on narrow replacing their
    // contents instead of appending.
    index.narrow(*e, nt, na);
    const auto whole = compute_extended_features(*e, &texts, &all, "plan", 50.0);
    const auto narrow = compute_extended_features(*e, &nt, &na, "plan", 50.0);
    ASSERT_TRUE(whole && narrow);
    EXPECT_EQ(whole->neighbor_count, narrow->neighbor_count);
    EXPECT_EQ(whole->has_room_text, narrow->has_room_text);
    EXPECT_EQ(whole->has_window_text, narrow->has_window_text);
    EXPECT_EQ(whole->wall_layer_ratio, narrow->wall_layer_ratio);
    ++compared;
  }
  // Ensures the loop really compared something. Two of every three regions are composed, which
  // makes 266 of 400.
  EXPECT_GT(compared, 200);
}

}  // namespace
