// OCS axes, splines, hatch edges, block references and the ACI palette.
#include "io/dxf/dxf_blocks.h"
#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_entities.h"
#include "io/dxf/dxf_geometry.h"
#include "io/dxf/dxf_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane::dxf {
namespace {

using test::data_path;
using test::r12_with_entities;

// Checks the geometry derived from DXF entities against figures that can be worked out by hand.
// Documents come either from short group-code texts assembled in the test or from sample files;
// typed accessors such as hatch_of and spline_of turn their entities into values, which are then
// flattened, transformed or measured. Curves are mostly tested by a property, such as distance
// from an exact circle, so the tests do not depend on how many points a flattening picks. Block
// tests expand an insert and compare the resulting entities in world coordinates. The last tests
// cover the colour palette, bulges and MTEXT without a document.
void expect_vec(const Vec3& a, const Vec3& b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

TEST(DxfGeometry, OcsByArbitraryAxisAlgorithm) {
  // This normal is close to the z axis, so the x axis is world Y cross the normal: (0,1,0) x
  // (0,0,-1) = (-1,0,0). World x is therefore flipped while y stays.
  Ocs mirrored({0, 0, -1});
  EXPECT_TRUE(mirrored.transforms());
  expect_vec(mirrored.ux(), {-1, 0, 0});
  expect_vec(mirrored.uy(), {0, 1, 0});
  expect_vec(mirrored.to_wcs({100, 0, 0}), {-100, 0, 0});

  const double a = 1 / std::sqrt(3.0);
  // The normal need not have unit length. Here the x axis is world Z cross the normal, (-1,1,0)
  // before scaling to length 1.
  Ocs oblique({1, 1, 1});
  expect_vec(oblique.ux(), {-1 / std::sqrt(2.0), 1 / std::sqrt(2.0), 0});
  expect_vec(oblique.uy(), {-1 / std::sqrt(6.0), -1 / std::sqrt(6.0), 2 / std::sqrt(6.0)});
  expect_vec(oblique.uz(), {a, a, a});
  // Near the z axis the world y axis is used instead.
  Ocs steep({0.001, 0, 1});
  EXPECT_NEAR(steep.ux().dot(steep.uz()), 0.0, 1e-12);
  // This tells the two rules apart: world Y cross the normal points along x, whereas world Z cross
  // the normal would give (0,1,0), with an x of 0.
  EXPECT_GT(steep.ux().x, 0.99);
  // Only the direction counts, so a long normal along +z still needs no transform.
  EXPECT_FALSE(Ocs({0, 0, 5}).transforms());
  // Round trip.
  expect_vec(oblique.from_wcs(oblique.to_wcs({3, 4, 5})), {3, 4, 5});
}

TEST(DxfGeometry, NegativeExtrusionFileMapsToMirroredWorld) {
  auto d = Document::read_file(data_path("text_negative_extrusion.dxf"));
  int mirrored = 0;
  for (const Entity* e : d->modelspace()) {
    if (e->extrusion().z < 0) ++mirrored;
  }
  EXPECT_GT(mirrored, 50);
}

TEST(DxfGeometry, RationalSplineFlatteningStaysWithinDeviation) {
  // A quarter circle of radius 100 as an exact rational quadratic.
  const double w = std::sqrt(2.0) / 2.0;
  // The second argument is the order, degree + 1, so three control points need 3 + 3 = 6 knots.
  // The middle weight cos 45° makes the arc exact; with weight 1 the point at t = 0.5 would be
  // (75, 75), about 106.07 from the centre instead of 100.
  BSpline s({{100, 0, 0}, {100, 100, 0}, {0, 100, 0}}, 3, {0, 0, 0, 1, 1, 1}, {1, w, 1});
  EXPECT_TRUE(s.is_rational());
  for (double t = 0; t <= 1.0; t += 0.05) EXPECT_NEAR(s.point(t).length(), 100.0, 1e-9);
  std::vector<Vec3> pts = s.flattening(0.01);
  ASSERT_GT(pts.size(), 10u);
  expect_vec(pts.front(), {100, 0, 0});
  expect_vec(pts.back(), {0, 100, 0});
  for (std::size_t i = 1; i < pts.size(); ++i) {
    // Sagitta of each chord against the exact circle.
    Vec3 mid = (pts[i - 1] + pts[i]) * 0.5;
    // At radius 100 a sagitta of 0.01 allows a chord of about 0.0283 radians, so equal steps need
    // about 56 chords for the quarter circle. The upper limit on the point count below leaves room
    // for uneven steps.
    EXPECT_LE(100.0 - mid.length(), 0.01 + 1e-9);
  }
  // The flattening is not wastefully fine either.
  EXPECT_LT(pts.size(), 200u);
}

TEST(DxfGeometry, SplineEntitiesFromFileFlatten) {
  auto d = Document::read_file(data_path("dxfparser_splines.dxf"));
  for (const Entity* e : d->modelspace()) {
    Spline sp = spline_of(*e);
    EXPECT_FALSE(sp.control_points.empty());
    BSpline c = sp.curve();
    std::vector<Vec3> pts = sp.flattening(0.01);
    ASSERT_GE(pts.size(), 2u);
    // Dense samples of the curve lie within 0.01 of the polyline.
    for (int k = 0; k <= 400; ++k) {
      double t = c.t_min() + (c.t_max() - c.t_min()) * k / 400.0;
      Vec3 p = c.point(t);
      double best = 1e300;
      // The sample is measured against the whole polyline and the nearest segment wins, because
      // the parameter t does not tell which chord covers it.
      for (std::size_t i = 1; i < pts.size(); ++i) best = std::min(best, distance_to_segment(p, pts[i - 1], pts[i]));
      EXPECT_LE(best, 0.01 + 1e-9);
    }
  }
}

TEST(DxfGeometry, FitPointSplinePassesThroughItsPoints) {
  // The entity gives degree 3 and four fit points (groups 11, 21, 31) but no control points or
  // knots, so the curve has to be built from the fit points.
  auto d = Document::read_string(r12_with_entities(
      "0\nSPLINE\n8\n0\n70\n8\n71\n3\n74\n4\n11\n0\n21\n0\n31\n0\n11\n10\n21\n5\n31\n0\n11\n20\n21\n0\n31\n0\n11\n30\n21\n5\n31\n0\n"));
  Spline sp = spline_of(*d->modelspace()[0]);
  ASSERT_EQ(sp.fit_points.size(), 4u);
  // The tolerance is ten times finer than the 1e-6 checked below, so a miss there comes from the
  // curve and not from its chords.
  std::vector<Vec3> pts = sp.flattening(1e-7);
  expect_vec(pts.front(), sp.fit_points.front());
  expect_vec(pts.back(), sp.fit_points.back());
  for (const Vec3& f : sp.fit_points) {
    double best = 1e300;
    for (std::size_t i = 1; i < pts.size(); ++i) best = std::min(best, distance_to_segment(f, pts[i - 1], pts[i]));
    EXPECT_LT(best, 1e-6);
  }
}

// One path of two edges: an arc about the origin with radius 10 and stored angles 0 and 90, then a
// line from (0,10) to (10,0). Only the direction flag in group 73 varies; the stored angles stay
// the same.
std::string hatch_with_arc(int ccw) {
  return r12_with_entities(
      "0\nHATCH\n8\n0\n10\n0\n20\n0\n30\n0\n2\nSOLID\n70\n1\n71\n0\n91\n1\n92\n1\n93\n2\n"
      "72\n2\n10\n0\n20\n0\n40\n10\n50\n0\n51\n90\n73\n" + std::to_string(ccw) +
      "\n72\n1\n10\n0\n20\n10\n11\n10\n21\n0\n97\n0\n75\n0\n76\n1\n98\n0\n");
}

TEST(DxfGeometry, HatchArcEdgesWithCcwFlag) {
  struct Case {
    int ccw;
    double start, end;
  };
  // Clockwise edges store their angles measured clockwise. They are negated and swapped so that
  // start stays below end: 0 to 90 becomes 360 - 90 = 270 to 360 - 0 = 360.
  for (const Case& c : {Case{1, 0, 90}, Case{0, 270, 360}}) {
    SCOPED_TRACE(c.ccw);
    auto d = Document::read_string(hatch_with_arc(c.ccw));
    Hatch h = hatch_of(*d->modelspace()[0]);
    EXPECT_EQ(h.pattern_name, "SOLID");
    EXPECT_TRUE(h.solid_fill);
    ASSERT_EQ(h.paths.size(), 1u);
    const HatchPath& p = h.paths[0];
    EXPECT_EQ(p.flags, 1);
    ASSERT_EQ(p.edges.size(), 2u);
    const HatchEdge& arc = p.edges[0];
    EXPECT_EQ(arc.type, EdgeType::Arc);
    EXPECT_EQ(arc.ccw, c.ccw == 1);
    EXPECT_DOUBLE_EQ(arc.radius, 10.0);
    EXPECT_DOUBLE_EQ(arc.start_angle, c.start);
    EXPECT_DOUBLE_EQ(arc.end_angle, c.end);
    // The angles as written in the file are kept beside the converted ones, whatever the flag
    // says.
    EXPECT_DOUBLE_EQ(arc.stored_start, 0.0);
    EXPECT_DOUBLE_EQ(arc.stored_end, 90.0);
    EXPECT_EQ(p.edges[1].type, EdgeType::Line);
    expect_vec(p.edges[1].end, {10, 0, 0});
  }
}

TEST(DxfGeometry, HatchSplineAndEllipseEdges) {
  // Group codes change meaning with their place here. Group 97 inside the spline edge counts its
  // fit points (2), but after the last edge it counts source objects (0). Likewise group 10 is a
  // control point, an ellipse centre, a line start and finally the seed point after group 98, so
  // the reader must consume exactly the announced counts.
  auto d = Document::read_string(r12_with_entities(
      "0\nHATCH\n8\n0\n10\n0\n20\n0\n30\n0\n2\nANSI31\n70\n0\n71\n0\n91\n1\n92\n0\n93\n3\n"
      "72\n4\n94\n2\n73\n1\n74\n0\n95\n6\n96\n3\n40\n0\n40\n0\n40\n0\n40\n1\n40\n1\n40\n1\n"
      "10\n10\n20\n0\n42\n1\n10\n10\n20\n10\n42\n0.7071067811865476\n10\n0\n20\n10\n42\n1\n"
      "97\n2\n11\n10\n21\n0\n11\n0\n21\n10\n12\n0\n22\n1\n13\n-1\n23\n0\n"
      "72\n3\n10\n0\n20\n0\n11\n0\n21\n10\n40\n0.5\n50\n90\n51\n180\n73\n0\n"
      "72\n1\n10\n-5\n20\n0\n11\n10\n21\n0\n97\n0\n75\n0\n76\n1\n52\n0\n41\n1\n77\n0\n78\n1\n"
      "53\n45\n43\n0\n44\n0\n45\n-2\n46\n2\n79\n0\n98\n1\n10\n3\n20\n3\n"));
  Hatch h = hatch_of(*d->modelspace()[0]);
  EXPECT_EQ(h.pattern_name, "ANSI31");
  ASSERT_EQ(h.paths.size(), 1u);
  const auto& edges = h.paths[0].edges;
  ASSERT_EQ(edges.size(), 3u);
  const HatchEdge& sp = edges[0];
  EXPECT_EQ(sp.type, EdgeType::Spline);
  EXPECT_EQ(sp.degree, 2);
  EXPECT_TRUE(sp.rational);
  EXPECT_EQ(sp.knots.size(), 6u);
  ASSERT_EQ(sp.control_points.size(), 3u);
  EXPECT_EQ(sp.weights.size(), 3u);
  EXPECT_EQ(sp.fit_points.size(), 2u);
  // The weighted quadratic is an exact quarter circle of radius 10 about (0, 0).
  BSpline c(sp.control_points, sp.degree + 1, sp.knots, sp.weights);
  // Flattening returns points on the curve itself, so they meet the circle to 1e-9 although the
  // chords between them may stray by 0.1.
  for (const Vec3& p : c.flattening(0.1)) EXPECT_NEAR(p.length(), 10.0, 1e-9);
  const HatchEdge& el = edges[1];
  EXPECT_EQ(el.type, EdgeType::Ellipse);
  EXPECT_FALSE(el.ccw);
  EXPECT_DOUBLE_EQ(el.ratio, 0.5);
  expect_vec(el.major_axis, {0, 10, 0});
  // The stored range 90 to 180 is clockwise and turns into 360 - 180 = 180 to 360 - 90 = 270, the
  // same rule as for arcs.
  EXPECT_DOUBLE_EQ(el.start_angle, 180.0);
  EXPECT_DOUBLE_EQ(el.end_angle, 270.0);
  EXPECT_EQ(edges[2].type, EdgeType::Line);
  expect_vec(edges[2].start, {-5, 0, 0});
}

// Where an edge starts and ends when walked in path order.
std::pair<Vec3, Vec3> edge_ends(const HatchEdge& e) {
  auto at = [&](double deg) {
    double a = deg * kPi / 180.0;
    return Vec3{e.center.x + e.radius * std::cos(a), e.center.y + e.radius * std::sin(a), 0};
  };
  // Any edge that is not a line is computed as a circular arc below, so callers must filter out
  // ellipse and spline edges first.
  if (e.type == EdgeType::Line) return {e.start, e.end};
  // A clockwise edge runs from its counter-clockwise end back to its start.
  if (e.ccw) return {at(e.start_angle), at(e.end_angle)};
  // For example, a clockwise edge held as 270 to 360 is walked from 360 down to 270.
  return {at(e.end_angle), at(e.start_angle)};
}

TEST(DxfGeometry, ClockwiseArcEdgesFormClosedPaths) {
  auto d = Document::read_file(data_path("clockwise_arcs_hatch.dxf"));
  Hatch h = hatch_of(*d->modelspace()[0]);
  ASSERT_FALSE(h.paths.empty());
  int cw = 0;
  for (const HatchPath& p : h.paths) {
    ASSERT_FALSE(p.edges.empty());
    for (std::size_t i = 0; i < p.edges.size(); ++i) {
      if (p.edges[i].type != EdgeType::Line && p.edges[i].type != EdgeType::Arc) continue;
      cw += p.edges[i].type == EdgeType::Arc && !p.edges[i].ccw;
      // The modulo pairs the last edge with the first, so the closing joint is tested too.
      const HatchEdge& next = p.edges[(i + 1) % p.edges.size()];
      if (next.type != EdgeType::Line && next.type != EdgeType::Arc) continue;
      Vec3 end = edge_ends(p.edges[i]).second;
      Vec3 start = edge_ends(next).first;
      EXPECT_LT((end - start).length(), 1e-6) << "gap after edge " << i;
    }
  }
  // Without this the test could pass on a file that has no clockwise arcs at all.
  EXPECT_GT(cw, 0);
}

TEST(DxfGeometry, HatchPathsOfFile) {
  auto d = Document::read_file(data_path("hatches_1.dxf"));
  int multi = 0, polyline_paths = 0, bulges = 0;
  for (const Entity* e : d->modelspace()) {
    if (e->type() != "HATCH") continue;
    Hatch h = hatch_of(*e);
    ASSERT_FALSE(h.paths.empty());
    multi += h.paths.size() > 1;
    for (const HatchPath& p : h.paths) {
      // A path carries either vertices with bulges or a list of edges, and the matching container
      // must be filled.
      if (p.is_polyline()) {
        ++polyline_paths;
        EXPECT_GE(p.vertices.size(), 2u);
        for (const HatchVertex& v : p.vertices) bulges += v.bulge != 0.0;
      } else {
        EXPECT_FALSE(p.edges.empty());
      }
    }
  }
  EXPECT_EQ(multi, 6);
  EXPECT_GT(polyline_paths, 0);
  EXPECT_GT(bulges, 0);
}

// Builds an R12 document with one block named B. The base text lands directly after the block's
// flags and must hold the groups of its base point, since the first entity ends the block header.
// Each argument has to be whole code and value lines ending in a newline.
std::string block_doc(const std::string& block_entities, const std::string& base, const std::string& ms) {
  return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n"
         "0\nBLOCK\n8\n0\n2\nB\n70\n0\n" + base + block_entities + "0\nENDBLK\n8\n0\n0\nENDSEC\n"
         "0\nSECTION\n2\nENTITIES\n" + ms + "0\nENDSEC\n0\nEOF\n";
}

TEST(DxfGeometry, BlockReferenceContentsInWorldCoordinates) {
  auto d = Document::read_string(block_doc("0\nLINE\n8\n0\n10\n10\n20\n0\n11\n20\n21\n0\n",
                                           "10\n10\n20\n0\n30\n0\n",
                                           "0\nINSERT\n8\n0\n2\nB\n10\n1000\n20\n2000\n50\n90\n"));
  // The block is stored as "B"; the lookup ignores case.
  Block* b = d->block("b");
  ASSERT_NE(b, nullptr);
  expect_vec(b->base_point(), {10, 0, 0});
  // The base point is taken off first, then the reference rotates and moves: the line end (20,0)
  // becomes (10,0), turned by 90° it is (0,10), and moved by the insertion point (1000,2010).
  auto ents = virtual_entities(*d, *d->modelspace()[0]);
  ASSERT_EQ(ents.size(), 1u);
  Line l = line_of(*ents[0]);
  expect_vec(l.start, {1000, 2000, 0});
  expect_vec(l.end, {1000, 2010, 0});
  // Block extents stay in the block's own coordinates, so neither the base point nor the insert
  // shifts them.
  auto ext = block_extents(*d, *b);
  ASSERT_TRUE(ext);
  expect_vec(ext->min, {10, 0, 0});
  expect_vec(ext->max, {20, 0, 0});
}

TEST(DxfGeometry, NonUniformScaleTurnsCircleIntoEllipseAndMirrorKeepsArcs) {
  auto d = Document::read_string(block_doc(
      "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n40\n5\n0\nARC\n8\n0\n10\n0\n20\n0\n40\n5\n50\n0\n51\n90\n",
      "10\n0\n20\n0\n30\n0\n",
      "0\nINSERT\n8\n0\n2\nB\n10\n0\n20\n0\n41\n2\n42\n1\n0\nINSERT\n8\n0\n2\nB\n10\n0\n20\n0\n41\n-1\n"));
  // Scales 2 and 1 stretch radius 5 to half axes of 10 and 5, hence the ratio 0.5.
  auto stretched = virtual_entities(*d, *d->modelspace()[0]);
  ASSERT_EQ(stretched.size(), 2u);
  EXPECT_EQ(stretched[0]->type(), "ELLIPSE");
  Ellipse el = ellipse_of(*stretched[0]);
  EXPECT_NEAR(el.major_axis.length(), 10.0, 1e-9);
  EXPECT_NEAR(el.ratio, 0.5, 1e-9);
  // Scale -1 in x alone leaves all lengths equal, so the arc can stay an ARC.
  auto mirrored = virtual_entities(*d, *d->modelspace()[1]);
  ASSERT_EQ(mirrored.size(), 2u);
  ASSERT_EQ(mirrored[1]->type(), "ARC");
  Arc a = arc_of(*mirrored[1]);
  // The mirrored quarter arc from 0° to 90° covers 90°..180° in the world.
  Ocs ocs(a.extrusion);
  // An arc's centre and angles are given in the coordinate system of its extrusion, so they must
  // be converted before comparing with world points.
  auto world = [&](double deg) {
    double r = deg * kPi / 180;
    return ocs.to_wcs({a.center.x + a.radius * std::cos(r), a.center.y + a.radius * std::sin(r), a.center.z});
  };
  Vec3 p0 = world(a.start_angle), p1 = world(a.end_angle);
  // Either order of the ends is accepted, since a mirrored arc can be written with a flipped
  // extrusion or with exchanged angles.
  EXPECT_TRUE(((p0 - Vec3{-5, 0, 0}).length() < 1e-9 && (p1 - Vec3{0, 5, 0}).length() < 1e-9) ||
              ((p1 - Vec3{-5, 0, 0}).length() < 1e-9 && (p0 - Vec3{0, 5, 0}).length() < 1e-9));
}

TEST(DxfGeometry, MinsertGridAndAttribs) {
  auto d = Document::read_file(data_path("multi_insert_with_attribs.dxf"));
  Entity* ins = d->modelspace()[0];
  Block* b = d->block(insert_of(*ins).name);
  ASSERT_NE(b, nullptr);
  std::size_t drawable = 0;
  for (const Entity* e : b->entities) drawable += e->type() != "ATTDEF";
  auto ents = virtual_entities(*d, *ins);
  // Each of the 25 grid cells repeats the block's entities, while the attributes attached to the
  // insert appear once. ATTDEF entities are only templates and are left out of the expansion.
  EXPECT_EQ(ents.size(), 25 * drawable + ins->sub_entities().size());
  EXPECT_EQ(insert_transforms(*ins, b->base_point()).size(), 25u);
}

TEST(DxfGeometry, SelfReferencingBlockStopsAtDepthLimit) {
  auto d = Document::read_string(block_doc("0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n0\n0\nINSERT\n8\n0\n2\nB\n10\n1\n20\n0\n",
                                           "10\n0\n20\n0\n30\n0\n", "0\nINSERT\n8\n0\n2\nB\n10\n0\n20\n0\n"));
  // Block B holds a line and an insert of B itself, so only the depth argument ends the expansion;
  // every level adds one line.
  auto ents = virtual_entities(*d, *d->modelspace()[0], 8);
  EXPECT_EQ(ents.size(), 9u);  // the top level and 8 nested levels
}

TEST(DxfGeometry, AciPalette) {
  EXPECT_EQ(aci_to_rgb(1), 0xFF0000u);
  EXPECT_EQ(aci_to_rgb(7), 0xFFFFFFu);
  EXPECT_EQ(aci_to_rgb(8), 0x808080u);
  EXPECT_EQ(aci_to_rgb(30), 0xFF7F00u);
  EXPECT_EQ(aci_to_rgb(255), 0xFFFFFFu);
  // 0 and 256 mean BYBLOCK and BYLAYER, which have no colour of their own.
  EXPECT_FALSE(aci_to_rgb(0));
  EXPECT_FALSE(aci_to_rgb(256));
}

// Each hue row holds five brightness levels, each in full and half
// saturation: no channel of a shade may exceed that shade's level, and the
// grey ramp rises from dark to white.
TEST(DxfGeometry, AciPaletteShadesStayWithinTheirLevel) {
  const std::uint32_t levels[] = {0xFF, 0xA5, 0x7F, 0x4C, 0x26};
  for (int i = 10; i < 250; ++i) {
    const std::uint32_t rgb = *aci_to_rgb(i);
    // Neighbouring indexes share a level, the even one in full and the odd one in half saturation.
    // For 147, (137 % 10) / 2 = 3 picks 0x4C, which is also the largest channel of its colour
    // 0x26424C.
    const std::uint32_t level = levels[((i - 10) % 10) / 2];
    for (int shift : {16, 8, 0}) {
      EXPECT_LE((rgb >> shift) & 0xFFu, level) << "ACI " << i;
    }
  }
  const struct { int index; std::uint32_t rgb; } known[] = {
      {109, 0x132617}, {147, 0x26424C}, {209, 0x211326}, {249, 0x261317},
      {250, 0x333333}, {251, 0x505050}, {252, 0x696969}, {253, 0x828282}, {254, 0xBEBEBE},
  };
  for (const auto& k : known) EXPECT_EQ(aci_to_rgb(k.index), k.rgb) << "ACI " << k.index;
}

TEST(DxfGeometry, BulgeArcOfSemicircle) {
  // A bulge is the tangent of a quarter of the arc's angle, so 1 means 4 * 45° = 180°. The chord
  // of 10 is then the diameter.
  BulgeArc a = bulge_to_arc({0, 0, 0}, {10, 0, 0}, 1.0);
  expect_vec(a.center, {5, 0, 0});
  EXPECT_NEAR(a.radius, 5.0, 1e-12);
  std::vector<Vec3> pts = bulge_points({0, 0, 0}, {10, 0, 0}, 1.0, 1.0);
  // In steps of 1° the half circle has 180 chords and so 179 points between them; the two ends are
  // not included.
  EXPECT_EQ(pts.size(), 179u);
  for (const Vec3& p : pts) EXPECT_LT(p.y, 1e-9);  // counter-clockwise from (0,0) to (10,0) runs below
}

TEST(DxfGeometry, MtextPlainText) {
  // Braces and the font code vanish, \P breaks the line, \~ gives a space, the stacked 1^2 reads
  // 1/2, %%c is the diameter sign and a doubled backslash leaves one.
  EXPECT_EQ(mtext_to_plain("{\\fArial|b1;ABC}\\PLine 2\\~x \\S1^2; %%c5 \\\\"), "ABC\nLine 2 x 1/2 Ø5 \\");
  // Height and colour codes are dropped up to their semicolon, and a closing \P keeps its line
  // break.
  EXPECT_EQ(mtext_to_plain("\\H2.5x;\\C1;Red\\P"), "Red\n");
}

}  // namespace
}  // namespace korvane::dxf
