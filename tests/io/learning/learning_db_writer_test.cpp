// The program's learning writer while another writer holds the store's
// lock: the write neither waits nor is dropped; it is stored, in order, as
// soon as the lock is free.
#include "io/learning/learning_db_writer.h"

#include "learning_db_fixture.h"

#include <chrono>

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

FeedbackWrite accept_of(long long id, double area_mm2) {
  FeedbackWrite w;
  w.entity_id = id;
  w.label = "accept";
  w.features.area_mm2 = area_mm2;
  w.shape_template = ShapeTemplate{};
  w.shape_template->area_mm2 = area_mm2;
  w.shape_template->aspect_ratio = 1.0;
  w.shape_template->n_vertices = 4;
  w.shape_template->width_mm = 1000.0;
  w.shape_template->height_mm = area_mm2 / 1000.0;
  return w;
}

TEST_F(LearningDbTest, WritesUnderAnotherWritersLockWaitInOrderAndAreStoredLater) {
  { LearningDB db; }  // the store exists
  LearningDbWriter writer;
  writer.write(accept_of(1, 1e6));
  RawDb raw(db_file());
  EXPECT_EQ(raw.count("feedback"), 1) << "a free store is written at once";

  // Another program holds the write lock.
  RawDb other(db_file());
  other.exec("BEGIN IMMEDIATE");
  other.exec("INSERT INTO feedback (entity_id, label) VALUES (99, 'reject')");
  writer.write(accept_of(2, 2e6));
  writer.write(accept_of(3, 3e6));
  EXPECT_EQ(LearningDbWriter::pending(), 2u) << "both wait, none is dropped";
  EXPECT_FALSE(LearningDbWriter::flush(300ms)) << "still locked";
  other.exec("COMMIT");
  ASSERT_TRUE(LearningDbWriter::flush(20s));
  EXPECT_EQ(LearningDbWriter::pending(), 0u);
  EXPECT_EQ(raw.rows("SELECT entity_id FROM feedback ORDER BY id"),
            (std::vector<std::string>{"1", "99", "2", "3"}));
  EXPECT_EQ(raw.count("shape_templates"), 3);

  // The end of the program stores what still waits.
  other.exec("BEGIN IMMEDIATE");
  writer.write(accept_of(4, 4e6));
  other.exec("COMMIT");
  EXPECT_EQ(LearningDbWriter::finish(20s), 0u);
  EXPECT_EQ(raw.count("feedback"), 5);
}

}  // namespace
}  // namespace korvane::testing
