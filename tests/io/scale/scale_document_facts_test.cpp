/*
 * Small DXF texts built in memory, and two files from disk, show which facts are drawn from a
 * document and what scale the detection makes of them. The helpers dimension() and read() put the
 * text together, so that each test controls the measurements, the overrides and the header
 * variables. The tests then follow the facts into detect_drawing_scale and check the winning
 * method, its confidence and the unit conversion.
 */
#include "io/scale/scale_document_facts.h"

#include "io/dxf/dxf_document.h"
#include "io/reader/dxf_parser.h"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

// The extension points lie at (0, 0) and (length, 0), so the drawn length is just the x of the
// second one. A measurement of 0 leaves group 42 out, which is how a dimension without a stored
// measurement is made.
std::string dimension(double measurement, double length, const std::string& override_text = "") {
  return "0\nDIMENSION\n8\n0\n2\n*D1\n10\n0\n20\n50\n30\n0\n11\n50\n21\n60\n31\n0\n70\n0\n1\n" + override_text +
         "\n13\n0\n23\n0\n33\n0\n14\n" + std::to_string(length) + "\n24\n0\n34\n0\n" +
         (measurement > 0 ? "42\n" + std::to_string(measurement) + "\n" : std::string());
}

// The extra header text goes in right after $ACADVER, so it must be whole pairs of group code and
// value, each line ending in a newline.
std::shared_ptr<dxf::Document> read(const std::string& entities, const std::string& header = "") {
  std::string dxf = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n" + header + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" +
                    entities + "0\nENDSEC\n0\nEOF\n";
  return dxf::Document::read_string(dxf);
}

}  // namespace

TEST(ScaleDocumentFacts, DimensionsTextsAndLtscale) {
  // Measurement over drawn length gives 49.8, 50.3 and 99.6, and the written 1,000 over 20 gives
  // 50. The expected scale is therefore 50, with the third dimension as the odd one out.
  std::string ents = dimension(4980, 100) + dimension(5030, 100) + dimension(9960, 100) + dimension(0, 20, "1,000");
  for (int i = 0; i < 3; ++i) ents += "0\nTEXT\n8\n0\n10\n0\n20\n0\n30\n0\n40\n150\n1\n居間\n";
  ents += "0\nMTEXT\n8\n0\n10\n0\n20\n0\n30\n0\n40\n150\n1\nx\n";
  auto doc = read(ents, "9\n$LTSCALE\n40\n48.0\n");
  ScaleDocumentFacts f = scale_facts_from_document(*doc);
  ASSERT_EQ(f.dimensions.size(), 4u);
  EXPECT_EQ(f.dimensions[0].actual_measurement, 4980.0);
  EXPECT_EQ(f.dimensions[0].defpoint3, (PointF{100, 0}));
  EXPECT_FALSE(f.dimensions[3].actual_measurement.has_value());
  EXPECT_EQ(f.dimensions[3].text_override, "1,000");
  // The fourth height comes from the MTEXT, whose group 40 is taken just like that of a TEXT.
  EXPECT_EQ(f.text_heights, (std::vector<double>{150, 150, 150, 150}));
  EXPECT_EQ(f.ltscale, 48.0);

  EntityList none;
  // The entity list is empty, so the dimensions and text heights can only come from the document.
  ScaleDetectionResult r = detect_drawing_scale(doc.get(), &none, "/x/plan.dxf");
  EXPECT_EQ(r.method, "dimension");
  EXPECT_EQ(r.detected_scale, 50);
  std::vector<std::string> methods;
  for (const auto& c : r.candidates) methods.push_back(c.method);
  // The $LTSCALE of 48 is read as a fact but gives no candidate under its own name.
  EXPECT_EQ(methods, (std::vector<std::string>{"dimension", "text_height", "insunits"}));
}

TEST(ScaleDocumentFacts, JwCadExports) {
  // Jw_cad writes $LTSCALE 1 and a drawing of one line or one text: only the
  // extent says anything.
  for (const char* name : {"q002rt.dxf", "q032rt.dxf"}) {
    SCOPED_TRACE(name);
    dxf::ReadOptions opts;
    opts.encoding = "cp932";
    auto doc = dxf::Document::read_file(std::string(KORVANE_TEST_DATA_DIR) + "/dxf/" + name, opts);
    ScaleDocumentFacts f = scale_facts_from_document(*doc);
    EXPECT_EQ(f.ltscale, 1.0);
    EXPECT_TRUE(f.dimensions.empty());
    ConversionRun run(doc);
    const EntityList ents = DXFParser::_convert_modelspace(run);
    ASSERT_EQ(ents.size(), 1u);
    ScaleDetectionResult r = detect_drawing_scale(doc.get(), &ents, std::string("/d/") + name);
    EXPECT_EQ(r.method, "bbox");
    EXPECT_EQ(r.detected_scale, 10);
    EXPECT_DOUBLE_EQ(r.confidence, 0.15);
  }
  // A null document and a null entity list are accepted and lead to the fallback method.
  ScaleDetectionResult n = detect_drawing_scale(nullptr, nullptr, "");
  EXPECT_EQ(n.method, "default");
}

TEST(ScaleDocumentFacts, HeaderUnitsReachTheDetection) {
  // Ten dimensions whose text equals their length: 1:1 in the drawing's own unit.
  std::string ents;
  for (double len : {100.0, 120.0, 250.0, 300.0, 310.0, 400.0, 450.0, 500.0, 520.0, 600.0}) ents += dimension(len, len);
  struct Case {
    const char* header;
    double conversion;
    bool sure;
  } cases[] = {{"9\n$MEASUREMENT\n70\n0\n9\n$INSUNITS\n70\n1\n", 25.4, false},
               {"9\n$INSUNITS\n70\n6\n", 1000.0, false},
               {"9\n$INSUNITS\n70\n4\n", 1.0, true},
               // Imperial without a unit: inches are only said, never applied or sure.
               {"9\n$MEASUREMENT\n70\n0\n", 1.0, false},
               {"", 1.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    auto doc = read(ents, c.header);
    EntityList none;
    const ScaleDetectionResult r = detect_drawing_scale(doc.get(), &none, "/x/plan.dxf");
    // The scale stays 1 under every header. The unit shows only in the conversion, 25.4 for inches
    // and 1000 for metres, and in whether the result is confident enough to be accepted
    // automatically.
    EXPECT_EQ(r.detected_scale, 1);
    EXPECT_DOUBLE_EQ(ScaleDetector::applied_conversion(r), c.conversion);
    EXPECT_EQ(r.confidence >= ScaleDetector::CONFIDENCE_AUTO_ACCEPT, c.sure);
  }
}
