/*
 * Real Jw_cad files are read, converted to entities and measured, and the results must agree with
 * the scales the reader found. Both tests go through load(), which takes the statistics and the
 * converted entities from one and the same document. The first test checks rules that hold
 * whatever scale a file has, and the second pins exact figures for six files. The main scale from
 * the statistics is the reference for the message, the zone plan and the factors.
 */
#include "io/scale/jww_scale_zones.h"

#include "io/dxf/dxf_document.h"
#include "io/reader/dxf_parser.h"
#include "io/jww/jww_reader.h"
#include "io/scale/scale_document_facts.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvane;
using SD = ScaleDetector;

namespace {

struct Loaded {
  std::shared_ptr<dxf::Document> doc;
  std::optional<jww::JwwStats> stats;
  EntityList ents;
};

// The name may hold a subfolder such as "blocks/2blocks.jww", because it is appended to the data
// folder as it stands.
Loaded load(const std::string& name) {
  Loaded l;
  l.doc = jww::read_jww(std::string(KORVANE_TEST_DATA_DIR) + "/jww/" + name, false, true);
  l.stats = jww::jww_stats(*l.doc);
  ConversionRun run(l.doc);
  l.ents = DXFParser::_convert_modelspace(run);
  return l;
}

}  // namespace

// The real Jw_cad files: the stated scale shown always equals the reader's
// main scale, the message names it, and the zone plan only lists groups of
// other scales, each zone covering its group's entities.
TEST(JwwScaleZones, RealFiles) {
  for (const char* name : {"Test1.jww", "Test2.jww", "Test3.jww", "Test4.jww", "Test5.jww", "Test6.jww", "Test7.jww",
                           "blocks/non_block.jww", "blocks/2blocks.jww", "blocks/3blocks.jww"}) {
    SCOPED_TRACE(name);
    Loaded l = load(name);
    ASSERT_TRUE(l.stats.has_value());
    const jww::JwwStats& st = *l.stats;
    const std::optional<double> stated = SD::jww_print_scale(st.scales);
    const std::string msg = SD::jww_scale_message(st.scales);
    // A main scale of 1 counts as nothing stated: there is no print scale, and the message speaks
    // of automatic detection instead.
    if (std::fabs(st.main_scale - 1.0) < 1e-9) {
      EXPECT_FALSE(stated.has_value());
      EXPECT_NE(msg.find("自動判定"), std::string::npos) << msg;
    } else {
      ASSERT_TRUE(stated.has_value());
      EXPECT_DOUBLE_EQ(*stated, st.main_scale);
      EXPECT_NE(msg.find("1/" + SD::_fmt_denom(st.main_scale)), std::string::npos) << msg;
      EXPECT_NE(msg.find("＝縮尺の指定は不要です"), std::string::npos) << msg;
    }

    const JwwGroupZonePlan plan = jww_group_zone_plan(l.ents, l.stats);
    if (std::fabs(st.main_scale - 1.0) < 1e-9) {
      EXPECT_FALSE(plan.main_scale.has_value());
      // The plan has no main scale to compare with here, so the group checks and the detection run
      // are passed over for this file.
      continue;
    }
    EXPECT_EQ(plan.main_scale, st.main_scale);
    for (const auto* list : {&plan.small, &plan.skipped, &plan.zoned}) {
      for (const JwwGroupZoneEntry& e : *list) {
        EXPECT_GT(std::fabs(e.group.scale - st.main_scale), 1e-9);
        // The factor is relative to the main scale: a group at 50 in a drawing at 100 has 0.5.
        EXPECT_DOUBLE_EQ(*e.factor, e.group.scale / st.main_scale);
      }
    }
    for (const JwwGroupZoneEntry& e : plan.frame) EXPECT_DOUBLE_EQ(e.group.scale, 1.0);
    for (const JwwGroupZoneEntry& z : plan.zoned) {
      for (const EntityPtr& ent : l.ents) {
        // Deleted entities and those of other layer groups may lie outside the zone. The bounds
        // themselves count as inside.
        if (jww::glayer_of_layer_name(ent->layer) != z.group.glayer || ent->deleted) continue;
        for (const PointF& p : ent->points) {
          EXPECT_TRUE(p.x >= z.rect->min_x && p.x <= z.rect->max_x && p.y >= z.rect->min_y && p.y <= z.rect->max_y);
        }
      }
    }
    // Scale detection runs on the converted drawing like on any DXF.
    const ScaleDetectionResult r = detect_drawing_scale(l.doc.get(), &l.ents, name);
    EXPECT_FALSE(r.method.empty());
  }
  // Without statistics the plan stays empty instead of failing.
  EXPECT_FALSE(jww_group_zone_plan({}, std::nullopt).main_scale.has_value());
}

// What the files say: one layer group each at the main scale, so no zone;
// the converted coordinates are real millimetres, which the written
// dimensions confirm where a drawing has them.
TEST(JwwScaleZones, RealFileFigures) {
  struct Case {
    const char* name;
    double main_scale;
    // No value means that the dimension texts must give no result at all. A 1 means that they
    // agree with the converted coordinates.
    std::optional<int> dim_text_scale;
  };
  const Case cases[] = {{"Test1.jww", 100, std::nullopt}, {"Test2.jww", 100, 1}, {"Test3.jww", 200, 1},
                        {"Test4.jww", 200, 1},            {"Test7.jww", 200, std::nullopt},
                        {"blocks/2blocks.jww", 50, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l = load(c.name);
    EXPECT_DOUBLE_EQ(l.stats->main_scale, c.main_scale);
    EXPECT_EQ(SD::jww_scale_message(l.stats->scales),
              "縮尺: Jw_cad の設定 1/" + SD::_fmt_denom(c.main_scale) +
                  " で実寸に直して読み込みました＝縮尺の指定は不要です（面積・長さは実寸 mm で出ます）");
    const JwwGroupZonePlan plan = jww_group_zone_plan(l.ents, l.stats);
    EXPECT_TRUE(plan.frame.empty() && plan.small.empty() && plan.skipped.empty() && plan.zoned.empty());
    auto dim = SD::_detect_from_dimension_texts(l.ents);
    // This has to stop the test on a mismatch, since the expected value is dereferenced below
    // whenever a result exists.
    ASSERT_EQ(dim.has_value(), c.dim_text_scale.has_value());
    if (dim) {
      EXPECT_EQ(dim->detected_scale, *c.dim_text_scale);
      EXPECT_NE(dim->note.find("（座標は実寸＝換算不要）"), std::string::npos) << dim->note;
    }
  }
}
