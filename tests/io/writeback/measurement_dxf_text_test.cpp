// The measurement entities of the DXF output, read back with the project's
// DXF reader (and audited by python3-ezdxf where installed): heights,
// notations, vertex numbers and their crowding, excluded figures,
// distances, manual shapes, notes and zones against values known by
// construction.
#include "core/canvas/canvas_model.h"
#include "core/canvas/distance_records.h"
#include "core/figures/manual_shape.h"
#include "io/dxf/dxf_document.h"
#include "io/writeback/dxf_writeback.h"
#include "io/writeback/measurement_dxf_text.h"
#include "support/area_agreement_fixture.h"
#include "support/ezdxf_audit.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace korvane {
namespace {

// Turns measurement entities into plain records so that tests can compare them with values worked
// out by hand. A test fills the fixture's canvas through `set`, adjusts notation, scale or
// distance fields directly, then calls `build`. That call generates the entity text, splices it
// into an empty drawing, writes a temporary file and parses it again, so the checks see what a
// reader sees, not the raw string. The canvas is shared state within one test: fields changed for
// one build stay in force for the next.
struct Ent {
  std::string type, layer, text;
  int color = 0;
  double x = 0, y = 0, h = 0, rot = 0;
  bool centred = false;
};

// The smallest drawing the tests need: one layer and an empty ENTITIES section. Every entity read
// back therefore comes from the text under test.
const std::string kHead =
    "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  0\nENDSEC\n"
    "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n 70\n1\n  0\nLAYER\n  2\n0\n 70\n0\n 62\n7\n  6\nCONTINUOUS\n"
    "  0\nENDTAB\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n";

// The text written into a drawing with the measurement layers, read back.
std::vector<Ent> read_back(const std::string& text, bool audit = false) {
  // The directory is deleted when this function returns, so everything needed is copied into the
  // records before then.
  QTemporaryDir dir;
  const std::string path = dir.filePath("m.dxf").toStdString();
  std::string bytes = kHead;
  add_measurement_bytes(bytes, text, "cp932");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement. A
  // named stream still open here could leave the audit and the reader with a partial file.
  std::ofstream(path, std::ios::binary) << bytes;
  if (audit) {
    // Without an interpreter the audit is skipped silently and the read-back checks still run.
    if (auto py = test::ezdxf_python()) {
      const auto r = test::ezdxf_audit(*py, path);
      EXPECT_TRUE(r.ok) << r.report;
    }
  }
  const auto doc = dxf::Document::read_file(path, {"cp932"});
  std::vector<Ent> out;
  for (const dxf::Entity* e : doc->modelspace()) {
    Ent r;
    r.type = e->type();
    r.layer = e->layer();
    r.color = e->color();
    // The numbers are DXF group codes: 1 is the text, 10 and 20 the first point, 40 the height, 50
    // the rotation, and 72 with value 1 means horizontally centred. They mean this for TEXT; other
    // types use some codes differently, so filter by type before using the height or rotation.
    r.text = e->get_string(1);
    r.x = e->get_double(10);
    r.y = e->get_double(20);
    r.h = e->get_double(40);
    r.rot = e->get_double(50);
    r.centred = e->get_int(72) == 1;
    out.push_back(r);
  }
  return out;
}

std::vector<Ent> texts(const std::vector<Ent>& all) {
  std::vector<Ent> t;
  for (const Ent& e : all) {
    if (e.type == "TEXT") t.push_back(e);
  }
  return t;
}
// Returns the first exact match in file order, or null. The pointer refers into the caller's
// vector, so keep that vector in a variable and never pass a temporary.
const Ent* find_text(const std::vector<Ent>& all, const std::string& text) {
  for (const Ent& e : all) {
    if (e.type == "TEXT" && e.text == text) return &e;
  }
  return nullptr;
}
int count_text(const std::vector<Ent>& all, const std::string& text) {
  int n = 0;
  for (const Ent& e : all) n += e.type == "TEXT" && e.text == text;
  return n;
}

// Area and centroid are stored as given, not computed from the points, so the caller must keep
// them consistent. The id also serves as the measuring sequence number.
EntityPtr room(long long id, std::vector<PointF> pts, double area, PointF c) {
  auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", id);
  e->points = std::move(pts);
  e->area = area;
  e->centroid = c;
  e->is_closed = true;
  e->selected = true;
  e->extra_mut()._measure_seq = id;
  return e;
}
// Corners run counter-clockwise from (x, y), which fixes the numbering: P1 is at (x, y) and P2 at
// (x + w, y).
EntityPtr rect(long long id, double x, double y, double w, double h) {
  return room(id, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, w * h, {x + w / 2, y + h / 2});
}

class MeasurementTextTest : public ::testing::Test {
 protected:
  void set(EntityList ents) {
    canvas.set_entities(ents);
    // Selection is set after the canvas has received the figures, so they are selected whatever
    // `set_entities` does to the flag.
    for (const EntityPtr& e : ents) e->selected = true;
  }
  std::vector<Ent> build(MeasurementDxfOptions o = {}) { return read_back(build_measurement_dxf_text(canvas, o)); }
  CanvasModel canvas;
};

TEST_F(MeasurementTextTest, TextHeightFollowsTheDrawingExtent) {
  struct Case {
    double extent;
    // The expected heights fit 0.004 × the longer side, held between 50 and 500: 20,000 gives 80,
    // 200,000 would give 800 and stops at 500, and 100 would give 0.4 and is raised to 50.
    double h;
  } cases[] = {{20000, 80}, {200000, 500}, {100, 50}};
  for (const Case& c : cases) {
    set({rect(1, 0, 0, c.extent, c.extent / 2)});
    EXPECT_DOUBLE_EQ(measurement_text_height(canvas), c.h) << c.extent;
  }
  set({});
  EXPECT_DOUBLE_EQ(measurement_text_height(canvas), 200.0);  // no point: extent 50,000
  canvas._label_font_size = 18;
  set({rect(1, 0, 0, 20000, 100)});
  // Font size 18 doubles the 80 that the same extent gave in the first case.
  EXPECT_DOUBLE_EQ(measurement_text_height(canvas), 160.0);
}

TEST_F(MeasurementTextTest, VertexOnlyNotationWritesNumbersAndMarkersOnly) {
  set({rect(1, 0, 0, 3640, 2000)});
  canvas._dxf_vtx_mode = 1;
  const auto all = build();
  const auto t = texts(all);
  // Four corners and nothing else: a label, area or edge length would raise the count.
  ASSERT_EQ(t.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t[i].text, "P" + std::to_string(i + 1));
    EXPECT_EQ(t[i].layer, "0");
    EXPECT_EQ(t[i].color, 3);
    EXPECT_TRUE(t[i].centred);
  }
  // P1 at the corner (0, 0) sits inside the angle, along (1, 1)/√2.
  const double h = measurement_text_height(canvas);
  // The extent of 3640 gives the minimum height 50, so the number lies 28 from the corner, about
  // 19.8 along each axis.
  EXPECT_NEAR(t[0].x, 0.56 * h / std::sqrt(2.0), 1e-3);
  EXPECT_NEAR(t[0].y, 0.56 * h / std::sqrt(2.0), 1e-3);
  int markers = 0;
  for (const Ent& e : all) markers += e.type != "TEXT";
  EXPECT_GT(markers, 0);
}

TEST_F(MeasurementTextTest, FullNotationLabelsAboveAreasBelowAndEdgeTexts) {
  set({rect(1, 0, 0, 3640, 2000), rect(2, 5000, 0, 1000, 1000)});
  canvas._dxf_vtx_mode = 3;
  const auto all = read_back(build_measurement_dxf_text(canvas, {}), true);
  const Ent* label = find_text(all, "1-A");
  // 3640 × 2000 is 7,280,000 square units, or 7.28 m². The centroid is at y = 1000, so label and
  // area are checked on either side of it.
  const Ent* area = find_text(all, "7.2800m2");
  ASSERT_TRUE(label && area);
  EXPECT_GT(label->y, 1000.0);
  EXPECT_LT(area->y, 1000.0);
  EXPECT_DOUBLE_EQ(label->x, 1820.0);
  EXPECT_EQ(label->layer, "AREA_CYAN");
  EXPECT_EQ(label->color, 4);
  // The second figure takes the other layer and colour, which keeps neighbouring figures apart.
  const Ent* second = find_text(all, "1.0000m2");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->layer, "AREA_MAGENTA");
  EXPECT_EQ(second->color, 6);
  // Both 3640 edges are labelled with the figure's symbol.
  EXPECT_EQ(count_text(all, "1-A 3.6400m"), 2);
  EXPECT_EQ(count_text(all, "1-A 2.0000m"), 2);
  EXPECT_EQ(count_text(all, "1-B 1.0000m"), 4);
  // Notation ③: the lengths alone, no label.
  canvas._dxf_vtx_mode = 0;
  // The same canvas is built again with only the notation changed. The area is still written here,
  // without the symbol.
  const auto numbers = build();
  EXPECT_EQ(count_text(numbers, "3.6400m"), 2);
  EXPECT_EQ(find_text(numbers, "1-A"), nullptr);
  EXPECT_NE(find_text(numbers, "7.2800m2"), nullptr);
  // Notation ②: the symbol at the centroid, no area.
  canvas._dxf_vtx_mode = 2;
  const auto symbols = build();
  ASSERT_NE(find_text(symbols, "1-A"), nullptr);
  // With no area to share the place, the symbol sits exactly on the centroid instead of above it.
  EXPECT_DOUBLE_EQ(find_text(symbols, "1-A")->y, 1000.0);
  EXPECT_EQ(find_text(symbols, "7.2800m2"), nullptr);
}

TEST_F(MeasurementTextTest, TwentyVertexNumbersAtMost) {
  // A 25-gon: 25 effective vertices.
  std::vector<PointF> pts;
  for (int i = 0; i < 25; ++i) {
    const double a = 2 * M_PI * i / 25;
    // Each vertex turns the outline by 14.4°, so none can be dropped as lying on a straight line.
    pts.push_back({10000 * std::cos(a), 10000 * std::sin(a)});
  }
  set({room(1, pts, 3.1e8, {0, 0})});
  const auto all = build();
  EXPECT_NE(find_text(all, "P20"), nullptr);
  EXPECT_EQ(find_text(all, "P21"), nullptr);
  // The total also shows that the default notation writes vertex numbers only, so the rounded area
  // passed to `room` appears nowhere.
  EXPECT_EQ(texts(all).size(), 20u);
}

TEST_F(MeasurementTextTest, SharedCornerPushesTheSecondNumber) {
  // Two rooms side by side share the corners (1000, 0) and (1000, 1000).
  set({rect(1, 0, 0, 1000, 1000), rect(2, 1000, 0, 1000, 1000)});
  const double H = measurement_text_height(canvas);
  const auto t = texts(build());
  ASSERT_EQ(t.size(), 8u);
  // Room 1's P2 is at (1000, 0) pointing (−1, 1)/√2; room 2's P1 there
  // points (1, 1)/√2 and lies 1.2 × H further out.
  const Ent& first = t[1];
  // Texts come out figure by figure, four per room, so index 1 is room 1's P2 and index 4 is room
  // 2's P1. With H = 50 the first lies 28 from the shared corner and the second 28 + 60 = 88.
  const Ent& second = t[4];
  EXPECT_NEAR(std::hypot(first.x - 1000, first.y), 0.56 * H, 1e-3);
  EXPECT_NEAR(std::hypot(second.x - 1000, second.y), 0.56 * H + 1.2 * H, 1e-3);
  EXPECT_GT(second.x, 1000.0);
}

TEST_F(MeasurementTextTest, ExcludedFigureHasNegativeAreaInRedOnLayerZero) {
  auto counted = rect(1, 0, 0, 2000, 1000);
  auto excluded = rect(2, 3000, 0, 1000, 500);
  excluded->subtract = true;
  set({counted, excluded});
  canvas._dxf_vtx_mode = 3;
  const auto all = build();
  const Ent* area = find_text(all, "-0.5000m2");
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->layer, "0");
  EXPECT_EQ(area->color, 1);
  // Its vertex numbers are written, its edges have no label, in red.
  EXPECT_EQ(count_text(all, "P1"), 2);
  // The match is exact, so the counted figure's 1000 edge, which carries the "1-A" prefix, cannot
  // satisfy this search.
  const Ent* edge = find_text(all, "1.0000m");
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(edge->color, 1);
  EXPECT_EQ(edge->layer, "0");
  EXPECT_EQ(find_text(all, "1-B"), nullptr);
  EXPECT_NE(find_text(all, "1-A 2.0000m"), nullptr);
}

TEST_F(MeasurementTextTest, ShortEdgesGetNoLength) {
  // A 2000 × 8 sliver: its two short edges are under 10 units.
  set({rect(1, 0, 0, 2000, 8)});
  canvas._dxf_vtx_mode = 0;
  const auto all = build();
  EXPECT_EQ(count_text(all, "2.0000m"), 2);
  // This is how the 8-unit edge would read if it were labelled.
  EXPECT_EQ(find_text(all, "0.0080m"), nullptr);
}

std::shared_ptr<DistanceGroup> group(std::string name, std::vector<DistanceSegment> segs) {
  auto g = std::make_shared<DistanceGroup>();
  g->name = std::move(name);
  g->segments = std::move(segs);
  // The total is derived from the segments, so it must be computed after they are assigned.
  g->recompute_total();
  return g;
}
DistanceSegment seg(double x1, double y1, double x2, double y2, std::string label = {}) {
  return DistanceSegment{{x1, y1}, {x2, y2}, std::hypot(x2 - x1, y2 - y1), false, std::move(label)};
}

TEST_F(MeasurementTextTest, DistancesLabelsExclusionAndSummary) {
  set({rect(1, 0, 0, 20000, 10000)});
  // Area texts are turned off so that the text count at the end covers distances alone. The figure
  // stays because its 20,000 extent sets the height to 80.
  canvas._show_area_labels = false;
  auto counted = group("wall", {seg(0, 0, 3640, 0, "W-1"), seg(3640, 0, 3640, 2000)});
  auto excluded = group("old", {seg(0, 5000, 1000, 5000)});
  excluded->subtract = true;
  auto outer = group("外周", {seg(0, 9000, 2000, 9000), seg(2000, 9000, 2000, 7000), seg(2000, 7000, 0, 7000)});
  outer->summary_only = true;
  canvas._dist_groups = {counted, excluded, outer};
  const double h = measurement_text_height(canvas);
  const auto all = build();
  int lines = 0;
  for (const Ent& e : all) lines += e.type == "LINE" && e.color == 5;
  EXPECT_EQ(lines, 5);  // 2 + 3, never the excluded group's
  const Ent* a = find_text(all, "W-1: 3.640m");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->color, 5);
  EXPECT_NEAR(a->x, 1820.0, 1e-6);
  // The label is shifted off the line by 1.2 × 80 = 96, upwards for this horizontal segment.
  EXPECT_NEAR(a->y, 1.2 * h, 1e-6);
  const Ent* b = find_text(all, "B: 2.000m");  // no label: the letter of its position
  ASSERT_NE(b, nullptr);
  EXPECT_NEAR(b->rot, 90.0, 1e-9);
  // The summary-only group has no ASCII in its name: G3, one label.
  const Ent* g = find_text(all, "G3: 6.000m");
  ASSERT_NE(g, nullptr);
  // Three segments of 2000 total 6.000m. The label goes to the middle segment, whose midpoint is
  // (2000, 8000), raised by h to 8080. The number 3 counts the excluded group too.
  EXPECT_NEAR(g->x, 2000.0, 1e-6);
  EXPECT_NEAR(g->y, 8000.0 + h, 1e-6);
  EXPECT_EQ(texts(all).size(), 3u);

  MeasurementDxfOptions off;
  off.include_distances = false;
  for (const Ent& e : build(off)) EXPECT_NE(e.color, 5);
}

TEST_F(MeasurementTextTest, SummaryTotalIsTheRealSizeTotalInZones) {
  set({rect(1, 0, 0, 20000, 10000)});
  canvas._show_area_labels = false;
  canvas._base_scale = 50.0;
  canvas._scale_zones = {ScaleZone{RectF{0, 0, 20000, 20000}, 100.0}};  // factor 2
  // Both segments lie inside the zone, so the whole stored total is multiplied by 100 / 50.
  auto outer = group("外周", {seg(0, 1000, 2000, 1000), seg(2000, 1000, 2000, 3000)});
  outer->summary_only = true;
  canvas._dist_groups = {outer};
  const auto all = build();
  EXPECT_NE(find_text(all, "G1: 8.000m"), nullptr);  // 4,000 stored × 2
}

TEST_F(MeasurementTextTest, ManualShapesNotesAndZones) {
  set({rect(1, 0, 0, 20000, 10000)});
  canvas._show_area_labels = false;
  auto shape = std::make_shared<ManualShape>(0);
  shape->vertices = {{0, 0}, {2000, 0}, {2000, 3000}, {0, 3000}};
  shape->closed = true;
  // The area is computed last, once the vertices and the closed flag are in place.
  shape->compute_area();
  auto out = std::make_shared<ManualShape>(1);
  out->label = "手動";
  out->vertices = {{5000, 0}, {6000, 0}, {6000, 1000}, {5000, 1000}};
  out->closed = true;
  out->subtract = true;
  out->compute_area();
  canvas._manual_shapes = {shape, out};
  auto note = std::make_shared<TextAnnotation>(0, 100, 200, "memo");
  auto gone = std::make_shared<TextAnnotation>(1, 100, 200, "gone");
  gone->deleted = true;
  canvas._annotations = {note, gone};
  canvas._base_scale = 50.0;
  // The zone starts at x = 10,000, beyond both manual shapes, so their areas stay at the base
  // scale: 2000 × 3000 gives 6.0000.
  canvas._scale_zones = {ScaleZone{RectF{10000, 0, 5000, 5000}, 200.0}};
  const double h = measurement_text_height(canvas);
  const auto all = build();
  const Ent* a = find_text(all, "A: 6.0000m2");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->color, 3);
  EXPECT_DOUBLE_EQ(a->x, 1000.0);
  // An excluded manual shape is marked by its red colour alone; its area has no minus sign, unlike
  // an excluded figure's.
  const Ent* b = find_text(all, "1.0000m2");  // the label has nothing ASCII
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->color, 1);
  const Ent* m = find_text(all, "memo");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->color, 2);
  // With h = 80 the second term is only 40, so the lower limit of 120 decides.
  EXPECT_DOUBLE_EQ(m->h, std::max(120.0, 0.5 * h));
  EXPECT_EQ(find_text(all, "gone"), nullptr);
  const Ent* z = find_text(all, "1/200");
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->layer, "SCALE_ZONE");
  EXPECT_EQ(z->color, 30);
  int zone_lines = 0;
  for (const Ent& e : all) zone_lines += e.type == "LINE" && e.layer == "SCALE_ZONE";
  EXPECT_EQ(zone_lines, 4);
}

// The area texts of the output equal the canvas's own area labels.
TEST_F(MeasurementTextTest, AreaTextsAgreeWithTheCanvasLabels) {
  const testing::AreaAgreement a = testing::install_area_agreement(canvas);
  canvas._dxf_vtx_mode = 0;
  const auto all = build();
  for (const EntityPtr& e : a.figures()) {
    std::string label = canvas._area_label_text(*e);
    label = label.substr(0, label.find(' '));  // without the zone tag
    // The cross takes several bytes in UTF-8, so its string size is used to cut it off. For
    // example, "✕2.0000m²" becomes "-2.0000m2".
    if (label.rfind("✕", 0) == 0) label = "-" + label.substr(std::string("✕").size());
    // The label must contain "m²": otherwise `find` returns npos and `replace` throws.
    label.replace(label.find("m²"), std::string("m²").size(), "m2");
    EXPECT_NE(find_text(all, label), nullptr) << label;
  }
  // Known by construction.
  for (const char* text : {"12.3401m2", "1.2390m2", "8.0000m2", "-2.0000m2", "2.3490m2", "9.0000m2", "4.0000m2"}) {
    // The loop above only compares two outputs with each other; these literals also catch an error
    // common to both.
    EXPECT_NE(find_text(all, text), nullptr) << text;
  }
  // At two places the texts follow the list rounding of the output, as the
  // tables and the canvas do: 12.3401 is 12.35 and 1.239 is 1.24 under 切上げ.
  canvas._label_decimals = 2;
  canvas._manual_dp = 2;
  canvas._rounding_mode = "ceil";
  const auto ceiled = build();
  // 9.0000 stays 9.00, so rounding up must not add a step to a value that is already exact.
  for (const char* text : {"12.35m2", "1.24m2", "2.35m2", "9.00m2"}) {
    EXPECT_NE(find_text(ceiled, text), nullptr) << text;
  }
  // Rounding to nearest would give 12.34, so its absence shows that the rounding mode reached the
  // output.
  EXPECT_EQ(find_text(ceiled, "12.34m2"), nullptr);
  // Only the start is compared, because the canvas label may continue with a zone tag.
  EXPECT_EQ(canvas._area_label_text(*a.f1).rfind("12.35m²", 0), 0u) << canvas._area_label_text(*a.f1);
}

}  // namespace
}  // namespace korvane
