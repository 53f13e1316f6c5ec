// Conversion of real drawing files made by other programs. Expected hatch
// areas were computed independently from the files' boundary data with exact
// arc integrals (Green's theorem), not with this program's flattening.
#include "io/reader/dxf_parser.h"

#include "core/figures/area_math.h"
#include "io/dxf/dxf_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

using namespace korvane;

namespace {

std::shared_ptr<dxf::Document> open(const std::string& name) {
  return dxf::Document::read_file(std::string(KORVANE_TEST_DATA_DIR) + "/dxf/" + name);
}

EntityList convert(const std::shared_ptr<dxf::Document>& doc, ConversionNotes* notes = nullptr) {
  ConversionRun run(doc);
  EntityList list = DXFParser::_convert_modelspace(run);
  if (notes) *notes = run.notes;
  return list;
}

}  // namespace

TEST(DxfConversionFiles, HatchesWithHolesAndIslands) {
  EntityList list;
  for (EntityPtr& e : convert(open("hatches_1.dxf"))) {
    if (e->entity_type == "HATCH") list.push_back(std::move(e));
  }
  ASSERT_EQ(list.size(), 10u);
  // All ten use the "outermost" style: holes are cut out, islands inside a
  // hole are left unfilled (hatch 4 and 6), never deducted twice.
  const double expected[10] = {38.109904 - 6.879841,    106.105997,
                               107.610335 - 38.511061,  107.610335 - 38.511061,
                               7.094518,                164.273746 - 97.481124,
                               27.860267,               180.069008 - 27.860267,
                               77.856843,               284.440963 - 77.856843};
  const std::size_t rings[10] = {2, 1, 2, 2, 1, 2, 1, 2, 1, 2};
  for (std::size_t i = 0; i < 10; ++i) {
    const DrawingEntity& h = *list[i];
    EXPECT_EQ(h.entity_type, "HATCH");
    EXPECT_NEAR(h.area, expected[i], expected[i] * 2e-4) << "hatch " << i + 1;
    const std::size_t n = h.extra().hatch_ring_ends ? h.extra().hatch_ring_ends->size() : 1;
    EXPECT_EQ(n, rings[i]) << "hatch " << i + 1;
    if (n == 2) EXPECT_EQ(h.extra().hatch_ring_holes, (std::vector<bool>{false, true})) << "hatch " << i + 1;
    ASSERT_TRUE(h.formula);
    EXPECT_EQ(h.formula->result, h.area);
    EXPECT_EQ(h.extra().hatch_pattern, "SOLID");
  }
}

TEST(DxfConversionFiles, ClockwiseArcEdgesFollowTheBoundary) {
  const EntityList list = convert(open("clockwise_arcs_hatch.dxf"));
  ASSERT_EQ(list.size(), 1u);
  const DrawingEntity& h = *list[0];
  // Two adjacent areas, both flagged external: their areas add up. Read as
  // counter-clockwise arcs the edges would give 1971.38 + 687.19.
  EXPECT_NEAR(h.area, 2090.907419 + 729.572239, 0.5);
  ASSERT_TRUE(h.extra().hatch_ring_ends);
  EXPECT_EQ(h.extra().hatch_ring_holes, (std::vector<bool>{false, false}));
  // The boundary is continuous: arc edges start where the edge before ends,
  // so no step is longer than the longest straight edge (54 units).
  int start = 0;
  for (int end : *h.extra().hatch_ring_ends) {
    for (int i = start; i < end; ++i) {
      const PointF& a = h.points[static_cast<std::size_t>(i)];
      const PointF& b = h.points[static_cast<std::size_t>(i + 1 < end ? i + 1 : start)];
      EXPECT_LE(std::hypot(b.x - a.x, b.y - a.y), 54.0 + 1e-3) << "point " << i;
    }
    start = end;
  }
}

TEST(DxfConversionFiles, MinsertWithAttributes) {
  const auto doc = open("multi_insert_with_attribs.dxf");
  const EntityList list = convert(doc);
  // 5 x 5 grid of a block with a polyline, a circle and three ATTDEFs.
  ASSERT_EQ(list.size(), 50u);
  const double rot = 15.0 * std::numbers::pi / 180.0;
  for (std::size_t k = 0; k < 50; ++k) {
    const DrawingEntity& e = *list[k];
    EXPECT_EQ(e.entity_id, static_cast<long long>(k));
    EXPECT_EQ(e.layer, "FLAGS");
  }
  EXPECT_EQ(list[0]->entity_type, "POLYLINE");
  EXPECT_EQ(list[1]->entity_type, "CIRCLE");
  // Last grid position (row 4, column 4): the offset (40, 40) turned by 15°.
  const DrawingEntity& last = *list[48];
  const double ox = 40 * std::cos(rot) - 40 * std::sin(rot);
  const double oy = 40 * std::sin(rot) + 40 * std::cos(rot);
  ASSERT_FALSE(last.points.empty());
  EXPECT_NEAR(last.points[0].x, ox, 1e-9);
  EXPECT_NEAR(last.points[0].y, oy, 1e-9);
  // (0, 5) of the flag pole.
  EXPECT_NEAR(last.points[1].x, ox - 5 * std::sin(rot), 1e-9);
  EXPECT_NEAR(last.points[1].y, oy + 5 * std::cos(rot), 1e-9);
}

TEST(DxfConversionFiles, TextsInTheMirroredPlane) {
  const auto doc = open("text_negative_extrusion.dxf");
  const EntityList list = convert(doc);
  std::vector<BBox> frames;
  for (const EntityPtr& e : list) {
    if (e->entity_type == "LWPOLYLINE" && !e->points.empty()) frames.push_back(bbox_of(e->points));
  }
  int texts = 0, framed = 0;
  for (const EntityPtr& e : list) {
    if (e->entity_type != "TEXT") continue;
    ++texts;
    // The stored OCS point of a text with extrusion (0, 0, -1) lies at -x in the drawing.
    const dxf::Entity* src = doc->by_handle(e->_raw->handle_value);
    ASSERT_NE(src, nullptr);
    const bool aligned = src->get_int(72, 0) != 0 && src->has(11);
    const auto stored = src->get_point(aligned ? 11 : 10);
    ASSERT_TRUE(stored);
    ASSERT_EQ(e->points.size(), 1u);
    EXPECT_NEAR(e->points[0].x, -stored->x, 1e-9);
    EXPECT_NEAR(e->points[0].y, stored->y, 1e-9);
    for (const BBox& b : frames) {
      if (e->points[0].x >= b.min_x && e->points[0].x <= b.max_x && e->points[0].y >= b.min_y &&
          e->points[0].y <= b.max_y) {
        ++framed;
        break;
      }
    }
  }
  EXPECT_EQ(texts, 62);
  // Placed correctly, the texts sit in the table cells drawn around them
  // (read unmirrored, only 4 of them would).
  EXPECT_GE(framed, 28);
}
