/*
 * Checks the path from a drawing's dimension texts to a corrected polygon. Texts and lines are
 * first paired into dimension records, the records are then matched with polygon edges to give
 * proposals, and the solver moves the corners so that the accepted edges get their written
 * lengths. The solver tests mostly feed in hand-made proposals, so that they do not depend on the
 * matching, while one room runs through all the stages. The last tests turn a solution into
 * summary and formula texts. Edge i runs from point i to the next point, and the edge numbers tie
 * proposals, solutions and letters together.
 */
#include "core/scale/dim_snap.h"

#include "scale_test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace korvane;
using namespace korvane::testing_support;

namespace {

// The rotation is in degrees, counter-clockwise, and turns the text about its insertion point.
EntityPtr rotated_text(double x, double y, std::string content, double h, double rot) {
  EntityPtr e = text_at(x, y, std::move(content), h);
  e->text_mut().text_rotation = rot;
  return e;
}

// Describes a horizontal dimension line: pos is its y coordinate, a and b are its ends in x, and
// value is the written length, which may differ from b - a.
DimRecord hdim(double value, double pos, double a, double b, double h = 100.0) {
  return DimRecord(value, 'x', pos, a, b, {a, pos}, h, "segment");
}

// Fills just the fields that the solver tests need. The label is the target turned into
// millimetres, so a target of 180 at sf 50 is labelled 9000.
DimSnapProposal proposal(int edge, char axis, double target_raw, double sf = 1.0) {
  DimSnapProposal p;
  p.edge = edge;
  p.letter = edge_letter(edge);
  p.axis = axis;
  p.target_raw = target_raw;
  p.label_mm = target_raw * sf;
  p.sf = sf;
  return p;
}

// Starts at the origin and runs counter-clockwise: edge 0 is the bottom, 1 the right side, 2 the
// top and 3 the left side.
PointList rect(double w, double h) { return {{0, 0}, {w, 0}, {w, h}, {0, h}}; }

double edge_after(const DimSnapSolution& s, int edge) { return s.edges.at(edge).after_raw; }

}  // namespace

// ---------------------------------------------------------------------------
// Index

TEST(DimSnapIndex, ParseValue) {
  // Values from 100 to 200000 count, both ends included. Full-width digits and commas are read
  // like plain ones, but a comma in the wrong place, as in 1,0000, rejects the text.
  const std::pair<const char*, std::optional<long long>> cases[] = {
      {"4,050", 4050},      {"４，０５０", 4050},     {" 1200 ", 1200},        {"100", 100},
      {"200000", 200000},   {"99", std::nullopt},     {"200001", std::nullopt}, {"1,0000", std::nullopt},
      {"12a", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(parse_dim_value(in), out);
  }
}

// The cross lines at 0 and 4050 bracket the same span as the dimension line itself, so a second
// record would only repeat the first.
TEST(DimSnapIndex, BracketEqualToSegmentGivesSegmentOnly) {
  EntityList ents = {text_at(1000, 50, "4,050", 100), line(0, 0, 4050, 0), line(0, -100, 0, 100),
                     line(4050, -100, 4050, 100)};
  const auto idx = build_dim_index(ents);
  ASSERT_EQ(idx.size(), 1u);
  EXPECT_EQ(idx[0].source, "segment");
  EXPECT_EQ(idx[0].value, 4050.0);
  EXPECT_EQ(idx[0].axis, 'x');
  EXPECT_EQ(idx[0].span(), 4050.0);
  EXPECT_EQ(idx[0].debug_text(), "DimRecord(4050 x [0.0,4050.0] segment)");
  const auto d = idx[0].to_dict();
  ASSERT_EQ(d.size(), 8u);
  EXPECT_EQ(d[5].first, "text_xy");
  EXPECT_EQ(d[5].second, "[1000.0, 50.0]");
}

// The cross line at 2500 divides the 6000 line. Each text gives one record for the whole line and
// one for the part between the cross lines around it, because only the proposal step can tell
// which span fits an edge.
TEST(DimSnapIndex, ChainGivesSegmentAndBracketPerText) {
  EntityList ents = {line(0, 0, 6000, 0),          line(0, -100, 0, 100),       line(2500, -100, 2500, 100),
                     line(6000, -100, 6000, 100),  text_at(1000, 50, "2,500", 100),
                     text_at(4000, 50, "３，５００", 100)};
  const auto idx = build_dim_index(ents);
  ASSERT_EQ(idx.size(), 4u);
  const struct {
    double value;
    const char* source;
    double a, b;
  } want[] = {{2500, "segment", 0, 6000}, {2500, "bracket", 0, 2500}, {3500, "segment", 0, 6000},
              {3500, "bracket", 2500, 6000}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(idx[i].value, want[i].value);
    EXPECT_EQ(idx[i].source, want[i].source);
    EXPECT_EQ(idx[i].a, want[i].a);
    EXPECT_EQ(idx[i].b, want[i].b);
    EXPECT_EQ(idx[i].pos, 0.0);
  }
}

TEST(DimSnapIndex, TextCentreFollowsRotation) {
  // Text "1000" at the origin, height 100: width 300. The centre decides
  // which of two lines on either side the text belongs to.
  const struct {
    double rot;
    char axis;
    double pos;
  } cases[] = {{0, 'x', 60}, {180, 'x', -60}, {90, 'y', -60}, {270, 'y', 60}, {-90, 'y', 60}, {360, 'x', 60}};
  // Unrotated, the centre is at (150, 50), nearest to the line y = 60. Turned by 90 degrees it
  // moves to (-50, 150), so the vertical line x = -60 wins and the axis becomes y.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rot);
    EntityList ents = {line(-1000, 60, 1000, 60), line(-1000, -60, 1000, -60), line(60, -1000, 60, 1000),
                       line(-60, -1000, -60, 1000), rotated_text(0, 0, "1000", 100, c.rot)};
    const auto idx = build_dim_index(ents);
    ASSERT_FALSE(idx.empty());
    EXPECT_EQ(idx[0].axis, c.axis);
    EXPECT_EQ(idx[0].pos, c.pos);
    EXPECT_EQ(idx[0].source, "segment");
  }
}

TEST(DimSnapIndex, NothingToPair) {
  EXPECT_TRUE(build_dim_index({text_at(0, 0, "1000", 100)}).empty());
  EXPECT_TRUE(build_dim_index({line(0, 0, 1000, 0)}).empty());
  EntityPtr gone = text_at(0, 50, "1000", 100);
  // The text and line would pair if the text were not deleted.
  gone->deleted = true;
  EXPECT_TRUE(build_dim_index({gone, line(0, 0, 1000, 0)}).empty());
  // A slanted line is not a dimension line.
  EXPECT_TRUE(build_dim_index({text_at(0, 50, "1000", 100), line(0, 0, 1000, 30)}).empty());
}

// ---------------------------------------------------------------------------
// Polygon, letters, proposals

TEST(DimSnapProposals, AxisParallelTolerance) {
  // A rise of 5 over 1000 is too slanted, 0.4 over 1000 still counts as level. The dimension below
  // fits the slanted edge in length and ends, so the slant alone is what stops the proposal.
  EXPECT_FALSE(effective_axis_polygon({{0, 0}, {1000, 5}, {1000, 500}, {0, 500}}));
  EXPECT_TRUE(effective_axis_polygon({{0, 0}, {1000, 0.4}, {1000, 500}, {0, 500}}));
  const std::vector<DimRecord> dims = {hdim(1000, -200, 0, 1000)};
  EXPECT_TRUE(propose_edge_snaps({{0, 0}, {1000, 5}, {1000, 500}, {0, 500}}, dims).empty());
  EXPECT_FALSE(effective_axis_polygon({{0, 0}, {1000, 0}}));
}

TEST(DimSnapProposals, ClosingAndMidEdgeVerticesDropped) {
  const PointList pts = {{0, 0}, {500, 0}, {1000, 0}, {1000, 500}, {0, 500}, {0, 0}};
  const auto poly = effective_axis_polygon(pts);
  ASSERT_TRUE(poly);
  // Edge numbers refer to this reduced polygon, not to the input points: without the point at x =
  // 500 the top edge is number 2.
  EXPECT_EQ(*poly, (PointList{{0, 0}, {1000, 0}, {1000, 500}, {0, 500}}));
  // The line above serves both horizontal edges (within an edge length).
  const auto props = propose_edge_snaps(pts, {hdim(1000, 600, 0, 1000)});
  ASSERT_EQ(props.size(), 2u);
  EXPECT_EQ(props[0].edge, 0);
  EXPECT_EQ(props[1].edge, 2);
  EXPECT_EQ(props[1].letter, "c");
  EXPECT_EQ(props[1].axis, 'x');
  // perp is the edge's own position across the axis, here y = 500, and not that of the dimension
  // line at 600.
  EXPECT_EQ(props[1].perp, 500.0);
}

TEST(DimSnapProposals, EndsMustMatch) {
  // Inner face 370 (30..400) inside a centre-line dimension of 430.
  const PointList inner = {{30, 0}, {400, 0}, {400, 2000}, {30, 2000}};
  // The written 370 equals the edge length, but the ends 0 and 430 each miss the edge by 30.
  // Agreement in length alone must not make a proposal.
  EXPECT_TRUE(propose_edge_snaps(inner, {hdim(370, -200, 0, 430)}).empty());

  // The far end is shifted by beyond. The limits tested lie around 0.3 % of the width: 27 for a
  // width of 9000, and 0.54 for a width of 180.
  const struct {
    double sf;
    double width;  // drawing units
    double value;
    double beyond;
    bool qualifies;
  } cases[] = {
      {1, 9000, 9000, 2, true},   {1, 9000, 9000, 26.9, true},  {1, 9000, 9000, 27.2, false},
      {50, 180, 9000, 0.5, true}, {50, 180, 9000, 0.6, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.beyond);
    // The height of 100000 puts the top edge out of reach of the dimension line at -50, so at most
    // the bottom edge can get a proposal.
    const auto props = propose_edge_snaps(rect(c.width, 100000), {hdim(c.value, -50, 0, c.width + c.beyond)},
                                          [&](double, double) { return c.sf; });
    ASSERT_EQ(props.size(), c.qualifies ? 1u : 0u);
    if (c.qualifies) {
      EXPECT_EQ(props[0].sf, c.sf);
      EXPECT_DOUBLE_EQ(props[0].read_mm, c.width * c.sf);
      EXPECT_DOUBLE_EQ(props[0].target_raw, c.value / c.sf);
    }
  }
}

TEST(DimSnapProposals, NearerLineWinsAndValuesFilled) {
  // Exact value far away, 2 % off close by: the near line wins.
  const std::vector<DimRecord> dims = {hdim(1000, -200, 0, 1000), hdim(1020, -100, 0, 1000)};
  const auto props = propose_edge_snaps(rect(1000, 3000), dims);
  ASSERT_EQ(props.size(), 1u);
  EXPECT_EQ(props[0].label_mm, 1020.0);
  EXPECT_EQ(props[0].dim_pos, -100.0);
  // The difference is read minus written: 1000 - 1020 = -20, or about -1.96 %.
  EXPECT_DOUBLE_EQ(props[0].diff_mm, -20.0);
  EXPECT_NEAR(props[0].diff_pct, (1000.0 / 1020.0 - 1.0) * 100.0, 1e-12);
  // More than 3 % off: none.
  EXPECT_TRUE(propose_edge_snaps(rect(1000, 3000), {hdim(1040, -100, 0, 1000)}).empty());
}

// Neither an exception from the scale callback nor a negative scale may lose the proposal.
TEST(DimSnapProposals, FailingScaleCountsAsOne) {
  const auto props = propose_edge_snaps(rect(1000, 3000), {hdim(1000, -100, 0, 1000)},
                                        [](double, double) -> double { throw std::runtime_error("no zone"); });
  ASSERT_EQ(props.size(), 1u);
  EXPECT_EQ(props[0].sf, 1.0);
  const auto neg = propose_edge_snaps(rect(1000, 3000), {hdim(1000, -100, 0, 1000)}, [](double, double) { return -2.0; });
  ASSERT_EQ(neg.size(), 1u);
  EXPECT_EQ(neg[0].sf, 1.0);
}

TEST(DimSnapProposals, EdgeLetters) {
  // The letters count like spreadsheet columns, with no zero digit: after z (25) comes aa (26),
  // and after zz (701) comes aaa (702).
  const std::pair<long long, const char*> cases[] = {{0, "a"},   {25, "z"},  {26, "aa"},  {27, "ab"},
                                                     {51, "az"}, {52, "ba"}, {701, "zz"}, {702, "aaa"}};
  for (const auto& [i, s] : cases) EXPECT_EQ(edge_letter(i), s) << i;
}

// ---------------------------------------------------------------------------
// Solver

TEST(DimSnapSolver, RoomSnapsToWrittenArea) {
  // A 4000 × 3000 room drawn 3998 × 3001, its dimensions written below and
  // on the left.
  EntityList ents = {line(0, -500, 4000, -500), text_at(1800, -450, "4,000", 100),
                     line(-500, 0, -500, 3000), rotated_text(-550, 1300, "3,000", 100, 90)};
  const auto idx = build_dim_index(ents);
  ASSERT_EQ(idx.size(), 2u);
  const PointList room = {{0, 0}, {3998, 0}, {3998, 3001}, {0, 3001}};
  // The right edge gets no proposal: it lies 4498 from the left dimension line, more than its own
  // length of 3001.
  const auto props = propose_edge_snaps(room, idx);
  // The bottom line serves the top edge as well (within the edge's length).
  ASSERT_EQ(props.size(), 3u);
  EXPECT_EQ(props[0].edge, 0);
  EXPECT_EQ(props[1].edge, 2);
  EXPECT_EQ(props[2].edge, 3);
  const auto sol = apply_proposals(room, props);
  ASSERT_TRUE(sol);
  EXPECT_NEAR(sol->area_raw, 12'000'000.0, 1e-6);
  EXPECT_DOUBLE_EQ(sol->orig_area_raw, 3998.0 * 3001.0);
  // The right edge still becomes 3000, because it shares its two y levels with the left edge.
  for (int e = 0; e < 4; ++e) EXPECT_NEAR(edge_after(*sol, e), e % 2 == 0 ? 4000.0 : 3000.0, 1e-9) << e;
  // Edges 0 and 2 ask for the same 4000 between the same two levels, and such a repeat is no
  // conflict.
  EXPECT_FALSE(sol->conflict);
  EXPECT_EQ(sol->applied_count(), 3);
}

TEST(DimSnapSolver, RectangleTopAccepted) {
  const PointList r = rect(399, 299);
  const auto sol = apply_proposals(r, {proposal(2, 'x', 400)});
  ASSERT_TRUE(sol);
  // The free position comes from a tiny prior weight: within 1e-6.
  EXPECT_NEAR(sol->points[0].x, -0.5, 1e-6);
  EXPECT_NEAR(sol->points[1].x, 399.5, 1e-6);
  EXPECT_NEAR(edge_after(*sol, 0), 400.0, 1e-9);
  EXPECT_NEAR(edge_after(*sol, 2), 400.0, 1e-9);
  EXPECT_NEAR(edge_after(*sol, 1), 299.0, 1e-9);
  EXPECT_NEAR(sol->moved_max_raw, 0.5, 1e-6);
  EXPECT_FALSE(sol->conflict);
  EXPECT_TRUE(sol->edges[2].applied);
  // The bottom edge grew to 400 along with the top, but it had no proposal of its own, so it is
  // neither marked as applied nor given a label.
  EXPECT_FALSE(sol->edges[0].applied);
  EXPECT_FALSE(sol->edges[0].label_mm);
  // Nothing accepted, or not axis-parallel: nothing.
  EXPECT_FALSE(apply_proposals(r, {proposal(2, 'x', 400)}, std::set<int>{}));
  EXPECT_FALSE(apply_proposals({{0, 0}, {400, 50}, {400, 300}, {0, 300}}, {proposal(2, 'x', 400)}));
}

TEST(DimSnapSolver, ConflictingTargetsFallBack) {
  // Both edges span the same two x levels, so 401 and 400 cannot both hold. The result follows
  // edge 0 rather than the mean of 400.5, and the vertical edges keep their length.
  const auto sol = apply_proposals(rect(399, 299), {proposal(0, 'x', 401), proposal(2, 'x', 400)});
  ASSERT_TRUE(sol);
  EXPECT_TRUE(sol->conflict);
  EXPECT_NEAR(edge_after(*sol, 0), 401.0, 0.01);
  EXPECT_NEAR(edge_after(*sol, 1), 299.0, 1e-9);
}

TEST(DimSnapSolver, LShapeSharesTheDifference) {
  const PointList L = {{0, 0}, {400, 0}, {400, 100}, {200, 100}, {200, 300}, {0, 300}};
  const auto sol = apply_proposals(L, {proposal(0, 'x', 402)});
  ASSERT_TRUE(sol);
  EXPECT_FALSE(sol->conflict);
  // The extra 2 is split between the outer levels, 0 to -1 and 400 to 401. The inner level stays
  // at 200, so the two shorter horizontal edges become 201 each.
  EXPECT_NEAR(sol->points[0].x, -1.0, 1e-6);
  EXPECT_NEAR(sol->points[3].x, 200.0, 1e-6);
  EXPECT_NEAR(sol->points[1].x, 401.0, 1e-6);
  EXPECT_NEAR(edge_after(*sol, 2), 201.0, 1e-6);
  EXPECT_NEAR(edge_after(*sol, 4), 201.0, 1e-6);
  EXPECT_NEAR(sol->area_raw, 402.0 * 100.0 + 201.0 * 200.0, 1e-3);

  // All three horizontal edges: dependent constraints, weighted solution.
  const auto all = apply_proposals(L, {proposal(0, 'x', 402), proposal(2, 'x', 201), proposal(4, 'x', 201)});
  ASSERT_TRUE(all);
  // The targets agree, since 201 + 201 = 402, but the third follows from the other two. The flag
  // therefore also covers dependent targets, and the lengths are met only to within 0.01.
  EXPECT_TRUE(all->conflict);
  EXPECT_NEAR(edge_after(*all, 0), 402.0, 0.01);
  EXPECT_NEAR(edge_after(*all, 2), 201.0, 0.01);
}

TEST(DimSnapSolver, RealJogOnWideFigureKept) {
  // 60,000 wide: level tolerance 120, yet the 100-unit jog is a real edge.
  const PointList pts = {{0, 0}, {60000, 0}, {60000, 20000}, {30000, 20000}, {30000, 20100}, {0, 20100}};
  const auto sol = apply_proposals(pts, {proposal(0, 'x', 60060), proposal(3, 'y', 100)});
  ASSERT_TRUE(sol);
  EXPECT_FALSE(sol->conflict);
  // The levels 20000 and 20100 must stay apart although they differ by less than the tolerance;
  // merging them would flatten the jog and lose the target of 100.
  EXPECT_NEAR(sol->points[3].y, 20000.0, 1e-4);
  EXPECT_NEAR(sol->points[4].y, 20100.0, 1e-4);
  EXPECT_NEAR(edge_after(*sol, 3), 100.0, 1e-6);
  EXPECT_TRUE(sol->edges[3].applied);
  // The extra 60 moves the outer sides by 30 each while x = 30000 stays, so both upper edges
  // become 30030.
  EXPECT_NEAR(edge_after(*sol, 2), 30030.0, 1e-6);
  EXPECT_NEAR(edge_after(*sol, 4), 30030.0, 1e-6);
  EXPECT_NEAR(sol->area_raw, 60060.0 * 20000.0 + 30030.0 * 100.0, 1e-2);
}

TEST(DimSnapSolver, CollapsingEdgeNotReportedApplied) {
  // A 0.3-unit step is below the level tolerance and collapses.
  const PointList pts = {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 5.3}, {0, 5.3}};
  const auto sol = apply_proposals(pts, {proposal(3, 'y', 0.31)});
  ASSERT_TRUE(sol);
  // A solution still comes back, but an edge that ended at length 0 must not be counted or listed
  // in the summary.
  EXPECT_FALSE(sol->edges[3].applied);
  EXPECT_EQ(edge_after(*sol, 3), 0.0);
  EXPECT_EQ(sol->applied_count(), 0);
  EXPECT_EQ(dim_snap_summary(*sol), "");
}

TEST(DimSnapSolver, ClusterAndGauss) {
  const auto [lv, idx] = _cluster_levels({5.0, 0.0, 0.4, 10.0, 0.2}, 0.5);
  ASSERT_EQ(lv.size(), 3u);
  // 0, 0.2 and 0.4 merge into their mean. The second result gives the level of each input in input
  // order, so the leading 5.0 maps to level 1.
  EXPECT_NEAR(lv[0], 0.2, 1e-12);
  EXPECT_EQ(lv[1], 5.0);
  EXPECT_EQ(lv[2], 10.0);
  EXPECT_EQ(idx, (std::vector<int>{1, 0, 0, 2, 0}));
  // The pair {0, 1} keeps the two values apart although 0.4 is below the tolerance of 0.5.
  const auto [lv2, idx2] = _cluster_levels({0.0, 0.4}, 0.5, {{0, 1}});
  EXPECT_EQ(lv2.size(), 2u);
  // The second row is twice the first, so there is no single solution and the result is empty.
  EXPECT_FALSE(_gauss_solve({{1, 2}, {2, 4}}, {1, 2}));
  // The zero in the first pivot position forces a row swap; then 2y = 4 gives y = 2, and 3x + 2 =
  // 5 gives x = 1.
  const auto x = _gauss_solve({{0, 2}, {3, 1}}, {4, 5});
  ASSERT_TRUE(x);
  EXPECT_DOUBLE_EQ((*x)[0], 1.0);
  EXPECT_DOUBLE_EQ((*x)[1], 2.0);
}

// ---------------------------------------------------------------------------
// Texts

TEST(DimSnapTexts, Summary) {
  DimSnapEdge a;
  a.letter = "a";
  a.before_raw = 99.4;
  a.after_raw = 100;
  a.applied = true;
  a.sf = 1.0;
  DimSnapEdge skipped = a;
  skipped.applied = false;
  DimSnapEdge b;
  b.letter = "";
  b.before_raw = 81.0;
  b.after_raw = 80.0;
  b.applied = true;  // no own sf: the argument's
  EXPECT_EQ(dim_snap_summary(std::vector<DimSnapEdge>{a}), "辺a 99.4→100（差 -0.6mm）");
  // Edge a keeps its own factor 1, while b takes the 50 from the call: 81 becomes 4,050.0 and 80
  // becomes 4,000. The empty letter shows as a question mark, and the edge not applied is left
  // out.
  EXPECT_EQ(dim_snap_summary(std::vector<DimSnapEdge>{a, skipped, b}, 50.0),
            "辺a 99.4→100（差 -0.6mm）、辺? 4,050.0→4,000（差 +50.0mm）");
}

TEST(DimSnapTexts, AnnotateFormula) {
  const auto sol = apply_proposals({{0, 0}, {3998, 0}, {3998, 3000}, {0, 3000}}, {proposal(0, 'x', 4000)});
  ASSERT_TRUE(sol);
  const DimSnapResult rec = make_dim_snap_result(*sol, 1.0, "2026-12-26T19:30:00");
  FormulaRecord f;
  f.formula_name = "多角形";
  f.notes = "座標から算出";
  EXPECT_EQ(annotate_formula(&f, &rec), &f);
  // The new note goes in front of the existing one. The areas in it are 3998 × 3000 and 4000 ×
  // 3000 mm², written in m².
  EXPECT_EQ(f.formula_name, "多角形（記載寸法適用）");
  EXPECT_EQ(f.notes,
            "【記載寸法適用】辺a 3,998.0→4,000（差 -2.0mm）。図面の記載寸法（設計寸法）を正として辺長を合わせ、"
            "座標を再計算した（適用前の読取面積 11.9940 m² → 12.0000 m²）。 座標から算出");
  annotate_formula(&f, &rec);
  // A second call must not add the suffix to the name again.
  EXPECT_EQ(f.formula_name, "多角形（記載寸法適用）");
  EXPECT_EQ(annotate_formula(nullptr, &rec), nullptr);
  FormulaRecord plain;
  EXPECT_EQ(annotate_formula(&plain, nullptr), &plain);
  EXPECT_TRUE(plain.notes.empty());
  EXPECT_EQ(rec.applied_at, "2026-12-26T19:30:00");
  EXPECT_EQ(rec.sf, 1.0);
}
