/*
 * Small drawings built in code go through diff_entities, and the outcome is checked as counts, as
 * ordered lists and as summary text. The offset tests feed an estimated shift back into a
 * comparison, and the cluster tests group the changes of a DiffResult, either computed or filled
 * in by hand. Signatures, the geometry of single changes and the source's extra answers are
 * checked on their own. The measurement tests need no figures: they compare two lists of rows.
 */
#include "core/tools/drawing_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace korvane::drawing_compare {
namespace {

// Figures made here all get id 0, so no match can come from differing ids. Tests in which a source
// answers by id make their figures directly instead.
EntityPtr ent(const std::string& type, PointList pts, const std::string& layer = "0") {
  auto e = std::make_shared<DrawingEntity>(type, 0);
  e->points = std::move(pts);
  e->layer = layer;
  return e;
}
EntityPtr line(double x0, double y0, double x1, double y1) { return ent("LINE", {{x0, y0}, {x1, y1}}); }
EntityPtr text(const std::string& s, double x, double y, double h = 10.0) {
  auto e = ent("TEXT", {{x, y}});
  e->text_mut().text_content = s;
  e->text_mut().text_height = h;
  return e;
}
// Sets centre and radius but not the angles. With an empty point list the caller has to fill in
// arc_sa and arc_ea.
EntityPtr arc(double cx, double cy, double r, PointList pts) {
  auto e = ent("ARC", std::move(pts));
  e->arc_mut().arc_cx = cx;
  e->arc_mut().arc_cy = cy;
  e->arc_mut().arc_r = r;
  return e;
}
// Points at even steps from a0 to a1 in degrees, both ends included, so n must be at least 2 to
// keep the divisor above zero. From 0 to 90 with 9 points the step is 11.25°; swapping a0 and a1
// gives the same points in reverse.
PointList arc_points(double cx, double cy, double r, double a0, double a1, int n = 9) {
  PointList p;
  for (int i = 0; i < n; ++i) {
    const double a = (a0 + (a1 - a0) * i / (n - 1)) * M_PI / 180.0;
    p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return p;
}

struct Counts {
  long long same, added, removed, changed;
};

// Each side is a function, so its figures are built when the case runs and a row can set extra
// fields before returning them. Rows that omit the options run with the defaults.
struct Case {
  const char* name;
  std::function<Entities()> old_side;
  std::function<Entities()> new_side;
  Counts want;
  DiffOptions opt{};
  long long same_exact = -1;  // -1: not checked
};

TEST(DrawingCompareDiff, TableOfCasesAtToleranceOne) {
  DiffOptions with_layer;
  with_layer.use_layer = true;
  DiffOptions shifted;
  // The offset is added to the new drawing's coordinates: the new line from (0, 0) to (100, 50)
  // lands on the old one from (100, 0) to (200, 50).
  shifted.offset = {100, 0};
  // The limit itself still matches: a line moved 1.0 is the same, one moved 1.01 is a removal plus
  // an addition. Texts follow their own rules. A changed text is paired with its old one when
  // moved 3 but not when moved 6, whereas an unchanged text moved 2 counts as removed and added. A
  // height going from 10.0 to 10.05 is ignored, to 10.2 it is not.
  const std::vector<Case> cases = {
      {"line vs reversed two-point polyline", [] { return Entities{line(0, 0, 100, 0)}; },
       [] { return Entities{ent("LWPOLYLINE", {{100, 0}, {0, 0}})}; }, {1, 0, 0, 0}, {}, 1},
      {"0.49 vs 0.51 across a grid line", [] { return Entities{line(0.49, 0, 100.49, 0)}; },
       [] { return Entities{line(0.51, 0, 100.51, 0)}; }, {1, 0, 0, 0}, {}, 0},
      {"moved 1.0 is the same", [] { return Entities{line(0, 0, 100, 0)}; },
       [] { return Entities{line(1.0, 0, 101.0, 0)}; }, {1, 0, 0, 0}},
      {"moved 1.01 differs", [] { return Entities{line(0, 0, 100, 0)}; },
       [] { return Entities{line(1.01, 0, 101.01, 0)}; }, {0, 1, 1, 0}},
      {"closed rectangle from another corner, other direction",
       [] { return Entities{ent("LWPOLYLINE", {{0, 0}, {100, 0}, {100, 50}, {0, 50}, {0, 0}})}; },
       [] { return Entities{ent("LWPOLYLINE", {{100, 50}, {100, 0}, {0, 0}, {0, 50}, {100, 50}})}; }, {1, 0, 0, 0}},
      {"four points with the last repeating: closed triangle",
       [] { return Entities{ent("LWPOLYLINE", {{0, 0}, {100, 0}, {0, 100}, {0, 0}})}; },
       [] { return Entities{ent("LWPOLYLINE", {{100, 0}, {0, 100}, {0, 0}, {100, 0}})}; }, {1, 0, 0, 0}},
      {"open polyline of the triangle's points is not the closed one",
       [] { return Entities{ent("LWPOLYLINE", {{0, 0}, {100, 0}, {0, 100}, {0, 0}})}; },
       [] { return Entities{ent("LWPOLYLINE", {{0, 0}, {100, 0}, {0, 100}})}; }, {0, 1, 1, 0}},
      {"three points with the last repeating: open two-point line",
       [] { return Entities{ent("LWPOLYLINE", {{0, 0}, {100, 0}, {0, 0}})}; },
       [] { return Entities{line(100, 0, 0, 0)}; }, {1, 0, 0, 0}},
      {"two equal lines against one", [] { return Entities{line(0, 0, 100, 0), line(0, 0, 100, 0)}; },
       [] { return Entities{line(0, 0, 100, 0)}; }, {1, 0, 1, 0}},
      {"text changed and moved 3", [] { return Entities{text("居室", 0, 0)}; },
       [] { return Entities{text("寝室", 3, 0)}; }, {0, 0, 0, 1}},
      {"text changed and moved 6", [] { return Entities{text("居室", 0, 0)}; },
       [] { return Entities{text("寝室", 6, 0)}; }, {0, 1, 1, 0}},
      {"unchanged text moved 2", [] { return Entities{text("居室", 0, 0)}; },
       [] { return Entities{text("居室", 2, 0)}; }, {0, 1, 1, 0}},
      {"text height 10.0 to 10.2", [] { return Entities{text("居室", 0, 0, 10.0)}; },
       [] { return Entities{text("居室", 0, 0, 10.2)}; }, {0, 1, 1, 0}},
      {"text height 10.0 to 10.05", [] { return Entities{text("居室", 0, 0, 10.0)}; },
       [] { return Entities{text("居室", 0, 0, 10.05)}; }, {1, 0, 0, 0}},
      {"TEXT equals MTEXT", [] { return Entities{text("居室", 0, 0)}; },
       [] {
         // Neither the spaces around the text nor the MTEXT type may make a difference.
         auto m = text(" 居室 ", 0, 0);
         m->entity_type = "MTEXT";
         return Entities{m};
       },
       {1, 0, 0, 0}},
      {"layer change alone", [] { return Entities{ent("LINE", {{0, 0}, {9, 9}}, "A")}; },
       [] { return Entities{ent("LINE", {{0, 0}, {9, 9}}, "B")}; }, {1, 0, 0, 0}},
      {"layer change with layers compared", [] { return Entities{ent("LINE", {{0, 0}, {9, 9}}, "A")}; },
       [] { return Entities{ent("LINE", {{0, 0}, {9, 9}}, "B")}; }, {0, 1, 1, 0}, with_layer},
      {"layer case alone with layers compared", [] { return Entities{ent("LINE", {{0, 0}, {9, 9}}, "wall")}; },
       [] { return Entities{ent("LINE", {{0, 0}, {9, 9}}, "WALL")}; }, {1, 0, 0, 0}, with_layer},
      {"hatch vs polyline of one outline",
       [] { return Entities{ent("HATCH", {{0, 0}, {10, 0}, {10, 10}, {0, 10}})}; },
       [] { return Entities{ent("LWPOLYLINE", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}})}; }, {0, 1, 1, 0}},
      {"hatch from another corner, within tol",
       [] { return Entities{ent("HATCH", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}})}; },
       [] { return Entities{ent("HATCH", {{10.4, 10.4}, {0.4, 10.4}, {0.4, 0.4}, {10.4, 0.4}})}; }, {1, 0, 0, 0}},
      {"minor vs major arc", [] { return Entities{arc(0, 0, 100, arc_points(0, 0, 100, 0, 90))}; },
       [] { return Entities{arc(0, 0, 100, arc_points(0, 0, 100, 90, 360))}; }, {0, 1, 1, 0}},
      {"reversed arc", [] { return Entities{arc(0, 0, 100, arc_points(0, 0, 100, 0, 90))}; },
       [] { return Entities{arc(0, 0, 100, arc_points(0, 0, 100, 90, 0))}; }, {1, 0, 0, 0}},
      {"arc from angles equals arc from points",
       [] {
         // Without points the arc's course has to come from its centre, radius and two angles, and
         // must agree with the sampled quarter arc on the other side.
         auto a = arc(0, 0, 100, {});
         a->arc_mut().arc_sa = 0;
         a->arc_mut().arc_ea = 90;
         return Entities{a};
       },
       [] { return Entities{arc(0, 0, 100, arc_points(0, 0, 100, 0, 90))}; }, {1, 0, 0, 0}},
      {"circle from its area", [] {
         auto c = ent("CIRCLE", {});
         c->centroid = {50, 50};
         // With no points and no stored radius, the size can only come from the area: √(400π / π)
         // = 20.
         c->area = M_PI * 400;
         return Entities{c};
       },
       [] {
         auto c = ent("CIRCLE", {});
         c->centroid = {50.3, 50};
         // One percent more area is a radius of 20 × √1.01 ≈ 20.1. Together with the centre's move
         // of 0.3 this stays within the tolerance of 1.
         c->area = M_PI * 400.0 * 1.01;
         return Entities{c};
       },
       {1, 0, 0, 0}},
      {"circle never equals an arc",
       [] {
         auto c = ent("CIRCLE", {});
         c->centroid = {0, 0};
         // Radius 100 around the origin, just like the full-sweep arc on the new side, so only the
         // kind of figure keeps the two apart.
         c->area = M_PI * 100 * 100;
         return Entities{c};
       },
       [] { return Entities{arc(0, 0, 100, arc_points(0, 0, 100, 0, 360))}; }, {0, 1, 1, 0}},
      {"dimension never equals a leader", [] { return Entities{ent("DIMENSION", {{5, 5}})}; },
       [] { return Entities{ent("LEADER", {{5, 5}})}; }, {0, 1, 1, 0}},
      {"offset (100, 0)", [] { return Entities{line(100, 0, 200, 50)}; },
       [] { return Entities{line(0, 0, 100, 50)}; }, {1, 0, 0, 0}, shifted, 1},
      {"two empty drawings", [] { return Entities{}; }, [] { return Entities{}; }, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiffResult r = diff_entities(c.old_side(), c.new_side(), c.opt);
    EXPECT_EQ(r.same, c.want.same);
    EXPECT_EQ(static_cast<long long>(r.added.size()), c.want.added);
    EXPECT_EQ(static_cast<long long>(r.removed.size()), c.want.removed);
    EXPECT_EQ(static_cast<long long>(r.changed_text.size()), c.want.changed);
    // Matches are found either exactly or within the tolerance. The 0.49 and 0.51 row shows the
    // second way: the values round to 0 and 1, so it expects no exact match and still one same
    // figure.
    EXPECT_EQ(r.stats.same, r.stats.same_exact + r.stats.same_within_tol);
    if (c.same_exact >= 0) EXPECT_EQ(r.stats.same_exact, c.same_exact);
  }
}

TEST(DrawingCompareDiff, SkippedIgnoredOrderAndBox) {
  auto composed = line(0, 0, 5, 5);
  composed->is_composed = true;
  auto measured = line(0, 0, 6, 6);
  measured->is_measured_region = true;
  auto deleted = line(0, 0, 7, 7);
  deleted->deleted = true;
  auto no_points = ent("LINE", {});
  auto hidden = ent("LINE", {{500, 500}, {600, 600}}, "Hidden");
  auto a1 = line(0, 0, 10, 0);
  auto a2 = line(0, 0, 0, 10);
  // The null entry must be passed over without being counted: the three skipped ones are the
  // composed, the measured and the pointless figure. The line at y = -20 is the only real figure
  // here and becomes the single removal.
  Entities olds{composed, nullptr, measured, line(-50, -20, -40, -20), hidden, no_points};
  auto hidden_deleted = ent("LINE", {{1, 1}, {2, 2}}, "hidden");
  hidden_deleted->deleted = true;
  // a2 stands before a1 although it was made later, so the order of the added list can be told
  // from the order of creation.
  Entities news{a2, deleted, a1, ent("LINE", {{700, 700}, {800, 800}}, "HIDDEN"), hidden_deleted};
  DiffOptions opt;
  // Written in lower case while the layers are Hidden and HIDDEN, so a match requires ignoring
  // case.
  opt.ignore_layers = {"hidden"};
  DiffResult r = diff_entities(olds, news, opt);
  EXPECT_EQ(r.stats.old_skipped, 3);  // composed, measured, without points
  EXPECT_EQ(r.stats.new_skipped, 1);  // deleted
  EXPECT_EQ(r.stats.old_ignored, 1);
  EXPECT_EQ(r.stats.new_ignored, 1);  // the deleted one on the hidden layer counts nowhere
  EXPECT_EQ(r.stats.ignore_layers, std::vector<std::string>{"hidden"});
  ASSERT_EQ(r.added.size(), 2u);
  EXPECT_EQ(r.added[0], a2);  // the new drawing's order
  EXPECT_EQ(r.added[1], a1);
  ASSERT_EQ(r.removed.size(), 1u);
  for (const auto& e : r.added) EXPECT_FALSE(e->is_composed || e->deleted || e->is_measured_region);
  ASSERT_TRUE(r.stats.bbox);
  // The removed line gives the lower corner (-50, -20), and the added a1 and a2 reach 10 on either
  // axis. The ignored lines at 500 to 800 would have stretched the box.
  EXPECT_EQ(*r.stats.bbox, (ToolBox{-50, -20, 10, 10}));

  DiffResult empty = diff_entities({}, {});
  EXPECT_FALSE(empty.stats.bbox);
  EXPECT_EQ(empty.same, 0);
}

TEST(DrawingCompareDiff, BadToleranceIsRefusedWithItsSentence) {
  // NaN needs its own place in the list: it compares false with everything, so a plain test for
  // tol <= 0 would let it through.
  for (double tol : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
    DiffOptions opt;
    opt.tol = tol;
    try {
      diff_entities({}, {}, opt);
      ADD_FAILURE() << tol;
    } catch (const ToleranceError& e) {
      EXPECT_STREQ(e.what(), "tol は正の数で指定してください");
    }
    // The tolerance is refused even with nothing to compare, so it has to be checked before any
    // early return for empty drawings.
    EXPECT_THROW(estimate_offset({}, {}, tol), ToleranceError);
  }
}

TEST(DrawingCompareDiff, SignatureIgnoresStartAndDirection) {
  auto a = ent("LWPOLYLINE", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
  // The same ring as a, begun at the opposite corner and walked the other way round.
  auto b = ent("LWPOLYLINE", {{10, 10}, {10, 0}, {0, 0}, {0, 10}, {10, 10}});
  EXPECT_EQ(signature(*a), signature(*b));
  auto c = ent("LWPOLYLINE", {{10, 10}, {0, 0}, {10, 0}, {0, 10}, {10, 10}});  // other order: bow tie
  EXPECT_NE(signature(*a), signature(*c));
  auto d = line(0, 0, 1, 1);
  d->deleted = true;
  EXPECT_FALSE(signature(*d));
}

// Source stand-in: a dimension's definition points by entity id.
class FakeSource : public SourceInfo {
 public:
  RawExtras raw_extras(const DrawingEntity& e) const override {
    if (e.entity_type != "DIMENSION") return {};
    return {{{e.entity_id * 1.0, 0.0}}, "0|"};
  }
  std::optional<bool> source_closed(const DrawingEntity& e) const override {
    // Only id 1 is closed, so a test can switch a polyline between open and closed by changing its
    // id and nothing else.
    if (e.entity_type == "LWPOLYLINE") return e.entity_id == 1;
    return std::nullopt;
  }
};

TEST(DrawingCompareDiff, SourceExtrasAndClosedFlags) {
  FakeSource src;
  auto d_old = std::make_shared<DrawingEntity>("DIMENSION", 100);
  d_old->points = {{0, 0}};
  auto d_new = std::make_shared<DrawingEntity>("DIMENSION", 200);
  d_new->points = {{0, 0}};
  DiffOptions opt;
  opt.source = &src;
  DiffResult r = diff_entities({d_old}, {d_new}, opt);
  EXPECT_EQ(r.removed.size(), 1u);
  EXPECT_EQ(r.added.size(), 1u);
  EXPECT_EQ(diff_entities({d_old}, {d_new}).same, 1);  // without a source only the insertion point counts

  // Closed flag of the source polyline: a closed square vs an open one.
  auto closed = std::make_shared<DrawingEntity>("LWPOLYLINE", 1);
  closed->points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  auto open = std::make_shared<DrawingEntity>("LWPOLYLINE", 2);
  // Neither polyline repeats its first point, so the points don't tell whether they are closed.
  // Only the source does, and an open run that starts elsewhere is a different figure.
  open->points = {{10, 10}, {0, 10}, {0, 0}, {10, 0}};  // same ring started elsewhere
  EXPECT_EQ(diff_entities({closed}, {open}, opt).same, 0);
  // With id 1 the source calls this one closed too, and its starting corner stops mattering
  // although the points are unchanged.
  open->entity_id = 1;
  EXPECT_EQ(diff_entities({closed}, {open}, opt).same, 1);
}

// Drawing with `n` unique shapes: lines of distinct lengths.
Entities unique_shapes(int n, double dx = 0, double dy = 0) {
  Entities out;
  // The lines are 10, 17, 24 … wide and all 5 high, so each can be recognised by its shape alone,
  // wherever the drawing has been moved. They start 300 apart.
  for (int i = 0; i < n; ++i) out.push_back(line(i * 300 + dx, dy, i * 300 + 10 + i * 7 + dx, 5 + dy));
  return out;
}

TEST(DrawingCompareOffset, EstimatesAndScores) {
  {
    Entities olds = unique_shapes(12);
    // The new drawing is moved by (-500, 250). The estimate is the shift that brings it back,
    // (500, -250), and can be used as the options' offset unchanged.
    Entities news = unique_shapes(12, -500, 250);
    auto o = estimate_offset(olds, news);
    EXPECT_DOUBLE_EQ(o.dx, 500);
    EXPECT_DOUBLE_EQ(o.dy, -250);
    EXPECT_DOUBLE_EQ(o.score, 1.0);
    DiffOptions opt;
    opt.offset = {o.dx, o.dy};
    DiffResult r = diff_entities(olds, news, opt);
    EXPECT_EQ(r.same, 12);
    EXPECT_TRUE(r.added.empty());
  }
  {
    // All four lines agree on -30, yet the score is only 0.5 and below the reliable limit: full
    // agreement among so few shapes is not enough.
    auto o = estimate_offset(unique_shapes(4), unique_shapes(4, 30, 0));
    EXPECT_DOUBLE_EQ(o.dx, -30);
    EXPECT_DOUBLE_EQ(o.score, 0.5);
    EXPECT_LT(o.score, OFFSET_RELIABLE_SCORE);
  }
  {
    // Peak of weight 10 at (100, 0), second of weight 5 at (-2000, 0).
    Entities olds = unique_shapes(15);
    Entities news;
    for (int i = 0; i < 10; ++i) news.push_back(line(i * 300 - 100, 0, i * 300 + 10 + i * 7 - 100, 5));
    for (int i = 10; i < 15; ++i) news.push_back(line(i * 300 + 2000, 0, i * 300 + 10 + i * 7 + 2000, 5));
    auto o = estimate_offset(olds, news);
    EXPECT_DOUBLE_EQ(o.dx, 100);
    EXPECT_DOUBLE_EQ(o.dy, 0);
    // The rival shift with half the weight brings the score down to 0.5; the mere share of
    // agreeing lines would be 10 / 15 ≈ 0.67.
    EXPECT_DOUBLE_EQ(o.score, 0.5);
  }
  {
    Entities olds, news;
    // All six lines have one length and direction, so no old line can be tied to a particular new
    // one. The true shift of -7 is not guessed: the answer is zero with score 0.
    for (int i = 0; i < 6; ++i) {
      olds.push_back(line(i * 100, 0, i * 100 + 50, 0));
      news.push_back(line(i * 100 + 7, 0, i * 100 + 57, 0));
    }
    auto o = estimate_offset(olds, news);
    EXPECT_EQ(o.dx, 0.0);
    EXPECT_EQ(o.dy, 0.0);
    EXPECT_EQ(o.score, 0.0);
  }
}

DiffResult changes_with_frame(Entities added, Entities removed, double diag_side) {
  DiffResult r;
  r.added = std::move(added);
  r.removed = std::move(removed);
  // Despite its name, diag_side is the diagonal of the frame: a square of side d / √2 has diagonal
  // d. A caller wanting a given side passes side × √2.
  r.stats.bbox = ToolBox{0, 0, diag_side / std::sqrt(2.0), diag_side / std::sqrt(2.0)};
  return r;
}

TEST(DrawingCompareClusters, NearChangesShareAPlace) {
  {
    auto r = changes_with_frame({line(100, 100, 102, 100)}, {line(103, 100, 105, 100)}, 1000);
    auto places = cluster_changes(r);
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].count, 2);
    EXPECT_EQ(places[0].added, 1);
    EXPECT_EQ(places[0].removed, 1);
    EXPECT_EQ(places[0].bbox, (ToolBox{100, 100, 105, 100}));
  }
  {
    // The gap of 4 between x = 102 and 106 is bridged, the one of 95 between 107 and 202 is not.
    auto r = changes_with_frame({line(100, 100, 102, 100), line(106, 100, 107, 100)}, {line(202, 100, 204, 100)}, 1000);
    auto places = cluster_changes(r);
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].count, 2);  // most changes first
    EXPECT_EQ(places[1].removed, 1);
    // Handing over the places adds the closing clause with their number.
    EXPECT_EQ(summary_text(r, &places), "追加 2 件・削除 1 件・文字の変更 0 件（同じ図形 0 件）・変更箇所 2 か所");
  }
  {
    // Two small changes 3000 apart are two places at gap 1 …
    const double side = 1e6;
    auto pair = changes_with_frame({line(0, 0, 1, 0)}, {line(3000, 0, 3001, 0)}, side * std::sqrt(2.0));
    EXPECT_EQ(cluster_changes(pair, 1.0).size(), 2u);
    // … but beside 2000 long changes the cell size doubles (1381 → 5524)
    // to keep the marks within the budget, and the coarser cells join them.
    Entities added{line(0, 0, 1, 0)};
    // The long lines run across the whole frame from y = 500000 upwards, far from the two small
    // changes at y = 0.
    for (int i = 0; i < 2000; ++i) added.push_back(line(0, 500000 + i * 200.0, side, 500000 + i * 200.0));
    auto r = changes_with_frame(added, {line(3000, 0, 3001, 0)}, side * std::sqrt(2.0));
    auto places = cluster_changes(r, 1.0);
    long long total = 0;
    bool pair_joined = false;
    for (const auto& p : places) {
      total += p.count;
      // Only a place made of the small changes alone has its top below 1. If they stayed apart,
      // each place would lack one of the two counts; if they were merged into the long lines, no
      // place would pass this test. Both leave the flag false.
      if (p.bbox[3] < 1.0) pair_joined = p.added == 1 && p.removed == 1;
    }
    // 2000 long lines and the two small ones: no change may be lost or counted in two places.
    EXPECT_EQ(total, 2002);
    EXPECT_TRUE(pair_joined);
  }
  EXPECT_TRUE(cluster_changes(DiffResult{}).empty());
}

TEST(DrawingCompareClusters, TextChangeBoxCoversBothTexts) {
  auto a = text("居室", 0, 0, 10);
  auto b = text("寝室ABC", 3, 0, 10);
  DiffResult r = diff_entities({a}, {b});
  ASSERT_EQ(r.changed_text.size(), 1u);
  auto places = cluster_changes(r);
  ASSERT_EQ(places.size(), 1u);
  // 居室: 2 wide characters → 20 wide; 寝室ABC: 2 + 3 × 0.6 = 3.8 → 38 wide from x 3.
  EXPECT_DOUBLE_EQ(places[0].bbox[0], 0);
  // The new text starts at x = 3 and is 38 wide, so it ends at 41, beyond the old text's end at
  // 20.
  EXPECT_DOUBLE_EQ(places[0].bbox[2], 41);
  EXPECT_DOUBLE_EQ(places[0].bbox[3], 10);
  // An empty text still counts as one wide character, so its width doesn't drop to zero.
  EXPECT_DOUBLE_EQ(text_width_factor(""), 1.0);
  EXPECT_DOUBLE_EQ(text_width_factor("ＡB"), 1.6);
}

TEST(DrawingCompareGeom, ShapesOfChanges) {
  auto hatch = ent("HATCH", {{0, 0}, {4, 0}, {4, 3}});
  auto g = change_geom(*hatch, 10, 20);
  ASSERT_EQ(g.polylines.size(), 1u);
  // Three outline points become four, because the shape is drawn as a closed line.
  EXPECT_EQ(g.polylines[0].size(), 4u);  // closed: first point again
  EXPECT_EQ(*g.bbox, (ToolBox{10, 20, 14, 23}));
  auto rotated = text("A", 0, 0, 10);
  rotated->text_mut().text_rotation = 90;
  auto t = change_geom(*rotated, 0, 0);
  // Unturned, the letter's box is 0.6 × 10 = 6 wide and 10 high. Turned by 90° around its
  // insertion point, the height reaches to x = -10 and the width up to y = 6.
  EXPECT_NEAR((*t.bbox)[0], -10, 1e-12);
  EXPECT_NEAR((*t.bbox)[3], 6, 1e-12);
}

TEST(DrawingCompareMeasurements, RowsByKey) {
  std::vector<MeasureRow> olds{{"A", "計測", 10.000}, {"B", "計測", 5.000}};
  std::vector<MeasureRow> news{{"A", "計測", 10.004}, {"C", "手動計測", 2.0}};
  auto rows = diff_measurements(olds, news, MeasureKey::GroupLabel);
  // Old rows come first in their own order, then those found only in the new list.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].label, "A");
  EXPECT_EQ(rows[0].status, STATUS_SAME);
  // The difference is reported even when it is small enough for the row to count as the same.
  EXPECT_NEAR(*rows[0].delta_m2, 0.004, 1e-12);
  EXPECT_EQ(rows[1].label, "B");
  EXPECT_EQ(rows[1].status, STATUS_REMOVED);
  EXPECT_DOUBLE_EQ(*rows[1].delta_m2, -5.0);
  EXPECT_FALSE(rows[1].new_m2);
  EXPECT_EQ(rows[2].label, "C");
  EXPECT_EQ(rows[2].status, STATUS_ADDED);
  EXPECT_DOUBLE_EQ(*rows[2].delta_m2, 2.0);
  EXPECT_FALSE(rows[2].old_group);

  struct {
    double old_a, new_a;
    const char* status;
  } tol_cases[] = {{10.000, 10.006, STATUS_CHANGED}, {10.000, 10.005, STATUS_SAME}, {10.000, 9.995, STATUS_SAME}};
  for (const auto& c : tol_cases) {
    auto r = diff_measurements({{"A", "g", c.old_a}}, {{"A", "g", c.new_a}});
    EXPECT_EQ(r[0].status, c.status) << c.new_a;
  }
  auto missing = diff_measurements({{"A", "g", std::nullopt}}, {{"A", "g", 1.0}});
  // An area missing on one side only is a change without a difference; missing on both sides, the
  // row is the same.
  EXPECT_EQ(missing[0].status, STATUS_CHANGED);
  EXPECT_FALSE(missing[0].delta_m2);
  EXPECT_EQ(diff_measurements({{"A", "g", std::nullopt}}, {{"A", "g", std::nullopt}})[0].status, STATUS_SAME);
  // Equal keys pair one to one in order.
  auto dup = diff_measurements({{"A", "g", 1.0}, {"A", "g", 2.0}}, {{"A", "g", 2.0}});
  // Order decides, not the best fit: the old 1.0 takes the new 2.0, and the old 2.0, which would
  // have matched exactly, is left as removed.
  EXPECT_EQ(dup[0].status, STATUS_CHANGED);
  EXPECT_EQ(dup[1].status, STATUS_REMOVED);

  EXPECT_DOUBLE_EQ(*to_area("1,234.5"), 1234.5);
  // Unreadable input gives no value rather than 0, which would pass for a real area.
  EXPECT_FALSE(to_area(""));
  EXPECT_FALSE(to_area("abc"));
}

TEST(DrawingCompareSummary, Texts) {
  DiffResult none;
  none.same = 1234;
  EXPECT_EQ(summary_text(none), "違いは見つかりませんでした（同じ図形 1,234 件）");
  // With the offset of 1000 the new line falls on the old one, and the new text moves from x =
  // 4000 to 5000, where only its content differs.
  DiffResult r = diff_entities({line(1000, 0, 1100, 0), text("A", 5000, 0)}, {line(0, 0, 100, 0), text("B", 4000, 0)},
                               DiffOptions{1.0, {}, false, {1000, 0}, nullptr});
  EXPECT_EQ(r.same, 1);
  EXPECT_EQ(summary_text(r), "追加 0 件・削除 0 件・文字の変更 1 件（同じ図形 1 件）。新図面は原点のずれ（x +1,000.0・y +0.0）を補正して比べました");
  // The sentence is built from the stats, so changing them is enough to test the format: a sign
  // even on zero, thousands separators and one rounded decimal, as in -1234.56 to -1,234.6.
  r.stats.offset = {-1234.56, 250};
  EXPECT_EQ(summary_text(r), "追加 0 件・削除 0 件・文字の変更 1 件（同じ図形 1 件）。新図面は原点のずれ（x -1,234.6・y +250.0）を補正して比べました");
}

}  // namespace
}  // namespace korvane::drawing_compare
