// Shape templates through the store: refusals, cluster upkeep, the shape
// score, cleanups, templates rebuilt from feedback and project imports.
#include "learning_db_fixture.h"

#include "io/learning/learning_samples.h"
#include "io/learning/shape_cluster_manager.h"

#include <nlohmann/json.hpp>

using namespace korvane;
using namespace korvane::testing;

namespace {

// Both bounds checked here are inclusive: a width of 100000.0 and a fill of 0.3 are stored, while
// 100000.5 and 0.29 are refused. Sides of 0 are refused as well.
TEST_F(LearningDbTest, TemplateRefusalsAndPurpose) {
  LearningDB db;
  struct Case {
    const char* name;
    double w, h, fill;
    bool stored;
  };
  const Case cases[] = {
      {"width 0.0005", 0.0005, 1000, 1.0, false}, {"width 100000.0", 100000.0, 1000, 1.0, true},
      {"width 100000.5", 100000.5, 1000, 1.0, false}, {"fill 0.29", 1000, 1000, 0.29, false},
      {"fill 0.3", 1000, 1000, 0.3, true},          {"default sizes", 0, 0, 1.0, false},
  };
  // The running total is compared after each case, so a refusal must leave the table untouched and
  // not merely return false.
  long long expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(db.record_shape_template(1e6, 1.0, 4, c.w, c.h, c.fill, "glass"), c.stored);
    expected += c.stored ? 1 : 0;
    EXPECT_EQ(db.get_shape_template_count(), expected);
  }
  // The purpose "window" is stored as "unspecified"; the weight and the source are kept as given.
  EXPECT_TRUE(db.record_shape_template(1e6, 1.0, 4, 1000, 1000, 1.0, "window", 2.0, "ai_accept"));
  RawDb raw(db_file());
  EXPECT_EQ(raw.one("SELECT purpose || '|' || weight || '|' || source FROM shape_templates ORDER BY id DESC"),
            "unspecified|2.0|ai_accept");
  EXPECT_EQ(db.get_shape_template_count("unspecified"), 1);
  // Two of the six cases were stored as glass: width 100000.0 and fill 0.3.
  EXPECT_EQ(db.get_shape_template_count("glass"), 2);
}

// Whether recording the n-th template of `purpose` rebuilt its clusters.
// The purpose gets n − 1 templates (plus `others` of another purpose) and a
// stored marker cluster that only a rebuild removes.
bool rebuild_ran_at(const std::filesystem::path& file, int n, const std::string& purpose, int others = 0) {
  {
    // The block closes this handle, with its transaction committed, before the store opens the
    // same file.
    RawDb raw(file);
    // Clears what an earlier call left, so calls on one file do not influence each other. The
    // BEGIN stays open over the inserts, which saves a commit for each row.
    raw.exec("DELETE FROM shape_templates; DELETE FROM shape_clusters; BEGIN");
    for (int i = 0; i < n - 1 + others; ++i) {
      const std::string p = i < n - 1 ? purpose : "glass";
      // The side grows by 37 per row, so no two templates have the same area.
      const double side = 1000.0 + 37.0 * i;
      raw.exec("INSERT INTO shape_templates (purpose, area_mm2, aspect_ratio, width_mm, height_mm) VALUES ('" + p +
               "', " + std::to_string(side * side) + ", 1.0, " + std::to_string(side) + ", " +
               std::to_string(side) + ")");
    }
    raw.exec("COMMIT");
    // The centroid lies far from real templates: the natural log of 4e6 is about 15.2, not 50.
    // Merely adjusting the nearest cluster leaves a row with index 99 in place, so its absence
    // shows a rebuild.
    raw.exec("INSERT INTO shape_clusters (purpose, cluster_idx, centroid_log_area, member_count) VALUES ('" +
             purpose + "', 99, 50.0, 3)");
  }
  LearningDB db;
  // This is the n-th template, the one whose recording may set off the rebuild.
  EXPECT_TRUE(db.record_shape_template(4e6, 1.0, 4, 2000, 2000, 1.0, purpose));
  RawDb raw(file);
  return raw.count("shape_clusters WHERE cluster_idx = 99") == 0;
}

TEST_F(LearningDbTest, ClusterRebuildEveryFifthThenEveryFiftieth) {
  { LearningDB db; }
  // Small counts rebuild at multiples of 5, as 195 still does. Later only multiples of 50 count:
  // 210 is a multiple of 5 but does not rebuild, 250 does. 200 fits both rules.
  const std::pair<int, bool> cases[] = {{5, true},    {6, false},   {10, true},  {195, true},
                                        {199, false}, {200, true},  {210, false}, {250, true}};
  for (const auto& [n, rebuilt] : cases) {
    SCOPED_TRACE(n);
    EXPECT_EQ(rebuild_ran_at(db_file(), n, "glass"), rebuilt);
  }
  // "unspecified" counts every template of every purpose: 4 of its own, 5 of glass and the new one make 10.
  EXPECT_TRUE(rebuild_ran_at(db_file(), 5, "unspecified", 5));
  // One more glass row makes the total 11, which is no multiple of 5.
  EXPECT_FALSE(rebuild_ran_at(db_file(), 5, "unspecified", 6));
}

TEST_F(LearningDbTest, RecordedTemplateMovesItsNearestCluster) {
  LearningDB db;
  // The tenth template triggers a rebuild, so the clusters loaded next must account for all ten.
  for (int i = 0; i < 10; ++i) db.record_shape_template(1e6 + i * 1000, 1.0, 4, 1000, 1000 + i, 1.0, "sash");
  const auto before = ShapeClusterManager::_load_clusters(db, "sash");
  ASSERT_FALSE(before.empty());
  long long members = 0;
  for (const auto& c : before) members += c.member_count;
  EXPECT_EQ(members, 10);
  // The eleventh does not fall on a rebuild. The total can then rise to 11 only if recording adds
  // the template to an existing cluster's member_count or opens a new one.
  db.record_shape_template(1.2e6, 1.0, 4, 1000, 1200, 1.0, "sash");
  long long after = 0;
  for (const auto& c : ShapeClusterManager::_load_clusters(db, "sash")) after += c.member_count;
  EXPECT_EQ(after, 11);
}

TEST_F(LearningDbTest, ShapeScoreWindowAndSimilarity) {
  LearningDB db;
  EXPECT_EQ(db.get_shape_score(1e6, 2.0, 4, 1414, 707), 0.0);
  ASSERT_TRUE(db.record_shape_template(2e6, 2.0, 4, 2000, 1000, 1.0, "glass"));
  EXPECT_DOUBLE_EQ(db.get_shape_score(2e6, 2.0, 4, 2000, 1000), 1.0);
  // Swapping width and height costs nothing, so a shape turned by 90° still matches fully.
  EXPECT_DOUBLE_EQ(db.get_shape_score(2e6, 2.0, 4, 1000, 2000, "glass"), 1.0);
  // Without sizes the score stops at 0.8 even when area, aspect ratio and vertex count agree: the
  // sizes make up the remaining 0.2.
  EXPECT_DOUBLE_EQ(db.get_shape_score(2e6, 2.0, 4, 0, 0), 0.8);
  EXPECT_EQ(db.get_shape_score(2e6, 2.0, 4, 2000, 1000, "sash"), 0.0);
  // "unspecified" compares with templates of every purpose, so the glass template is found,
  // whereas "sash" above finds none.
  EXPECT_DOUBLE_EQ(db.get_shape_score(2e6, 2.0, 4, 2000, 1000, "unspecified"), 1.0);
  EXPECT_EQ(db.get_shape_score(0, 2.0, 4, 2000, 1000), 0.0);

  // The template is 2e6: 31 % larger than the candidate is outside ±30 %, 29 % inside.
  EXPECT_EQ(db.get_shape_score(2e6 / 1.31, 2.0, 4), 0.0);
  // The limits are taken from the candidate, not the template. 2e6 / 1.29 is about 1,550,388 and
  // 1.3 times that is 2,015,504, which still reaches 2e6; with 1.31 it is 1,984,733, which does
  // not.
  EXPECT_GT(db.get_shape_score(2e6 / 1.29, 2.0, 4), 0.0);
}

TEST_F(LearningDbTest, MigrateFeedbackToTemplates) {
  LearningDB db;
  CandidateFeatures f;
  f.area_mm2 = 1'000'000;
  f.aspect_ratio = 2.0;
  f.fill_ratio = 0.5;
  db.record_feedback(1, "accept", f, "", "glass");
  // The inverse ratio describes the same shape turned round. It is folded to 2.0, so both rows
  // give identical templates.
  f.aspect_ratio = 0.5;
  db.record_feedback(2, "accept", f, "", "glass");
  f.area_mm2 = 5;  // below min_area_mm2
  db.record_feedback(3, "accept", f, "", "glass");
  // The area is valid again, so the label alone keeps this row out.
  f.area_mm2 = 1e6;
  db.record_feedback(4, "reject", f, "", "glass");

  EXPECT_EQ(db.migrate_feedback_to_shape_templates("glass"), 2);
  RawDb raw(db_file());
  // The sides follow from area, fill and ratio: the box is 1,000,000 / 0.5 = 2,000,000, the width
  // √(2,000,000 × 2) = 2000 and the height 1000. Migrated templates carry the weight 0.5.
  EXPECT_EQ(raw.rows("SELECT purpose, area_mm2, aspect_ratio, width_mm, height_mm, fill_ratio, weight, source"
                     " FROM shape_templates ORDER BY id"),
            (std::vector<std::string>{"glass|1000000.0|2.0|2000.0|1000.0|0.5|0.5|migrated",
                                      "glass|1000000.0|2.0|2000.0|1000.0|0.5|0.5|migrated"}));
  // The purpose has templates now: nothing more.
  EXPECT_EQ(db.migrate_feedback_to_shape_templates("glass"), 0);
  EXPECT_EQ(db.migrate_feedback_to_shape_templates("sash"), 0);  // no accepted sash rows
}

TEST_F(LearningDbTest, ImportProjectSamples) {
  LearningDB db;
  EXPECT_EQ(db.import_dxfprj_training({}), 0);
  const nlohmann::json data = nlohmann::json::parse(R"([
    {"source": "composed", "vertices": [[0, 0], [5, 5]], "area_mm2": 400, "n_vertices": 0},
    {"source": "manual", "vertices": [[10, 10], [50, 10], [50, 30], [10, 30]], "area_mm2": 800, "n_vertices": 4},
    {"source": "manual", "vertices": [[0, 0], ["x", 1], [2, 2]], "area_mm2": 10},
    {"source": "composed", "area_mm2": null},
    "not an object"
  ])");
  std::vector<LearningSample> samples = learning_samples_from_json(data);
  ASSERT_EQ(samples.size(), 2u + 1u);  // the broken vertex list and the non-object are left out
  // Paper sizes become real ones: the 40 × 20 rectangle turns into 2000 × 1000, and its area of
  // 800 is multiplied by 50² to give 2,000,000.
  samples[1].scale = 50.0;

  // Three samples go in but the one with a null area yields no row, so 2 are reported.
  EXPECT_EQ(db.import_dxfprj_training(samples, "window", "dxfprj:house.dxfprj"), 2);
  RawDb raw(db_file());
  // Two points span no outline, so the first sample gets square sides of √400 = 20, and its vertex
  // count of 0 is replaced by the length of the list. A manual sample weighs 3.0, a composed one
  // 1.0.
  EXPECT_EQ(raw.rows("SELECT purpose, area_mm2, aspect_ratio, n_vertices, width_mm, height_mm, fill_ratio, weight,"
                     " source FROM shape_templates ORDER BY id"),
            (std::vector<std::string>{"unspecified|400.0|1.0|2|20.0|20.0|1.0|1.0|dxfprj:house.dxfprj",
                                      "unspecified|2000000.0|2.0|4|2000.0|1000.0|1.0|3.0|dxfprj:house.dxfprj"}));
  // The centre is the vertex mean in unscaled paper units, (30, 20), although the area beside it
  // is scaled. The source "composed" is stored as "click", "manual" stays.
  EXPECT_EQ(raw.rows("SELECT entity_id, label, dxf_hash, area_mm2, n_vertices, aspect_ratio, cx, cy, purpose, source"
                     " FROM feedback ORDER BY id"),
            (std::vector<std::string>{"0|accept||400.0|2|1.0|0.0|0.0|unspecified|click",
                                      "0|accept||2000000.0|4|2.0|30.0|20.0|unspecified|manual"}));
  // The templates of one import share a single timestamp.
  EXPECT_EQ(raw.count("(SELECT DISTINCT timestamp FROM shape_templates)"), 1);
}

TEST_F(LearningDbTest, ImportTemplatesAreAllOrNothing) {
  { LearningDB db; }
  {
    RawDb raw(db_file());
    // Makes the second of three inserts fail, so the first template is already in the table when
    // the error comes and has to be rolled back.
    raw.exec("CREATE TRIGGER refuse_odd BEFORE INSERT ON shape_templates WHEN NEW.area_mm2 = 999"
             " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  LearningDB db;
  std::vector<LearningSample> samples(3);
  samples[0].area_mm2 = 400;
  samples[1].area_mm2 = 999;
  samples[2].area_mm2 = 625;
  EXPECT_EQ(db.import_dxfprj_training(samples), 0);
  RawDb raw(db_file());
  EXPECT_EQ(raw.count("shape_templates"), 0);
  EXPECT_EQ(raw.count("feedback"), 3);  // the accept rows written before stay
}

TEST_F(LearningDbTest, CleanupsOfPaperSizeAndOversizedTemplates) {
  {
    LearningDB db;
    RawDb raw(db_file());
    raw.exec(R"(INSERT INTO shape_templates (purpose, width_mm, height_mm, source) VALUES
      ('glass', 80, 90, 'migrated'), ('glass', 80, 90, 'click'), ('glass', 80, 400, 'migrated'),
      ('sash', 80, 90, 'dxfprj:a.dxfprj'), ('sash', 80, 90, NULL), ('sash', 80, 90, 'dxfprj_import'),
      ('glass', 150000, 10, 'click'))");
    // A row goes only when both sides are below the limit, so 80 × 400 stays, and the source
    // matters too: the "click" row of the same size is kept.
    EXPECT_EQ(db.cleanup_paper_scale_templates(100.0, "glass"), 1);
    // Without a purpose the sash rows are covered: "dxfprj:a.dxfprj" and the NULL source go, while
    // "dxfprj_import" is spared.
    EXPECT_EQ(db.cleanup_paper_scale_templates(100.0), 2);
    EXPECT_EQ(raw.rows("SELECT purpose || ' ' || width_mm || 'x' || height_mm || ' ' || source FROM shape_templates"
                       " ORDER BY id"),
              (std::vector<std::string>{"glass 80.0x90.0 click", "glass 80.0x400.0 migrated",
                                        "sash 80.0x90.0 dxfprj_import", "glass 150000.0x10.0 click"}));
    EXPECT_EQ(db.cleanup_corrupted_shape_templates(400.0), 2);
    EXPECT_EQ(db.get_shape_template_count(), 2);
  }
}

}  // namespace
