// DIMENSION entities in the written-dimension index: read from a parsed
// DXF, they give a room drawn 2 mm short its fit where no dimension text
// and no dimension line was drawn as such.
#include "io/scale/dimension_index.h"

#include "core/canvas/dim_snap_plans.h"
#include "core/scale/dim_snap.h"
#include "io/dxf/dxf_document.h"
#include "io/reader/dxf_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

std::string n(double v) { return std::to_string(v); }

std::string line(double x1, double y1, double x2, double y2) {
  return "0\nLINE\n8\n0\n10\n" + n(x1) + "\n20\n" + n(y1) + "\n30\n0\n11\n" + n(x2) + "\n21\n" + n(y2) + "\n31\n0\n";
}

// A rotated (kind 0) dimension between (x1, y1) and (x2, y2), its line
// through (lx, ly).
std::string dimension(const std::string& handle, double x1, double y1, double x2, double y2, double lx, double ly,
                      double rotation, double measurement, const std::string& text) {
  return "0\nDIMENSION\n5\n" + handle + "\n8\nDIM\n2\n*D1\n10\n" + n(lx) + "\n20\n" + n(ly) + "\n30\n0\n11\n" + n((x1 + x2) / 2) + "\n21\n" +
         n(ly + 100) + "\n31\n0\n70\n32\n1\n" + text + "\n13\n" + n(x1) + "\n23\n" + n(y1) + "\n33\n0\n14\n" + n(x2) +
         "\n24\n" + n(y2) + "\n34\n0\n50\n" + n(rotation) + "\n42\n" + n(measurement) + "\n";
}

std::shared_ptr<dxf::Document> read(const std::string& entities, const std::string& header = "") {
  const std::string dxf = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n" + header + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" +
                          entities + "0\nENDSEC\n0\nEOF\n";
  return dxf::Document::read_string(dxf);
}

TEST(DimensionIndex, DimensionEntitiesGiveTheFitOfARoom) {
  // A room meant as 4000 × 3000, drawn 3998 × 3001; its dimensions are
  // DIMENSION entities whose texts say what was meant.
  const std::string room = line(0, 0, 3998, 0) + line(3998, 0, 3998, 3001) + line(3998, 3001, 0, 3001) + line(0, 3001, 0, 0);
  const std::string dims = dimension("A1", 0, 0, 3998, 0, 0, -600, 0, 3998, "4000") +
                           dimension("A2", 3998, 0, 3998, 3001, 4600, 0, 90, 3001, "<>") +
                           dimension("A3", 0, 0, 3998, 3001, 0, 0, 37, 5000, "");  // sloped: not an axis dimension
  auto doc = read(room + dims);
  ConversionRun run(doc);
  CanvasModel c;
  c.entities = DXFParser::_convert_modelspace(run);
  auto figure = std::make_shared<DrawingEntity>("LWPOLYLINE", 100);
  figure->points = {{0, 0}, {3998, 0}, {3998, 3001}, {0, 3001}};
  figure->area = 3998.0 * 3001.0;
  figure->centroid = {1999, 1500.5};
  figure->selected = true;
  c.entities.push_back(figure);

  const std::vector<DimRecord> index = dimension_index(c.entities);
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0].value, 4000.0);
  EXPECT_EQ(index[0].axis, 'x');
  EXPECT_DOUBLE_EQ(index[0].pos, -600.0);
  EXPECT_DOUBLE_EQ(index[0].a, 0.0);
  EXPECT_DOUBLE_EQ(index[0].b, 3998.0);
  EXPECT_EQ(index[0].source, "dimension");
  EXPECT_EQ(index[1].value, 3001.0);  // "<>" is the measurement
  EXPECT_EQ(index[1].axis, 'y');

  // Without the DIMENSION records no proposal; with them the 3998 edges fit 4000.
  EXPECT_TRUE(c.propose_dim_snaps({figure}).empty());
  const auto plans = propose_dim_snaps(c, {figure}, index);
  ASSERT_EQ(plans.size(), 1u);
  bool fits_4000 = false;
  for (const DimSnapProposal& p : plans[0].proposals) fits_4000 = fits_4000 || p.label_mm == 4000.0;
  EXPECT_TRUE(fits_4000);

  // A deleted DIMENSION figure is no longer in the index.
  for (const EntityPtr& e : c.entities)
    if (e->entity_type == "DIMENSION") e->deleted = true;
  EXPECT_TRUE(dimension_index(c.entities).empty());
}

TEST(DimensionIndex, WrittenValuesOfDimensionEntities) {
  auto facts = [](std::string text, std::optional<double> measurement, int kind = 0, double rotation = 0) {
    DimensionEntityFacts d;
    d.kind = kind;
    d.rotation_deg = rotation;
    d.measurement = measurement;
    d.text_override = std::move(text);
    d.line_point = PointF{0, -500};
    d.first = PointF{0, 0};
    d.second = PointF{40, 0};
    return d;
  };
  struct Case {
    const char* what;
    DimensionEntityFacts facts;
    double linear_factor;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"measurement times DIMLFAC (paper mm at 1/100)", facts("", 40.0), 100.0, 4000.0},
      {"override wins", facts("3,640", 40.0), 100.0, 3640.0},
      {"<> stands for the scaled measurement", facts("<>", 36.4), 100.0, 3640.0},
      {"a blank override hides the text", facts(" ", 40.0), 100.0, std::nullopt},
      {"no measurement: the span", facts("", std::nullopt), 100.0, 4000.0},
      {"angular kind", facts("", 40.0, 2), 100.0, std::nullopt},
      {"aligned along the axis", facts("", 40.0, 1), 100.0, 4000.0},
      {"rotated off the axis", facts("", 40.0, 0, 30), 100.0, std::nullopt},
      {"text that is no number", facts("W=4000", 40.0), 100.0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = dimension_record(c.facts, c.linear_factor);
    ASSERT_EQ(r.has_value(), c.value.has_value());
    if (r) EXPECT_EQ(r->value, *c.value);
  }
}

}  // namespace
}  // namespace korvane
