/*
 * Checks how a CanvasModel turns its selected figures into labels such as 1-A and into number
 * maps. The tests fill the entity list, set flags on the figures directly and ask the model again.
 * Asking is itself a step: the first call that meets a newly selected figure fixes its place in
 * the sequence, so a bare figure_labels() call between two changes decides the later order.
 */
#include "core/canvas/canvas_model.h"
#include "core/figures/figure_labels.h"

#include "canvas_fixtures.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using testing_canvas::make_square;

std::vector<std::string> labels_in_list_order(CanvasModel& c) {
  const FigureLabelMap m = c.figure_labels();
  std::vector<std::string> out;
  for (const EntityPtr& e : c.entities) {
    auto it = m.find(e.get());
    out.push_back(it == m.end() ? "-" : it->second);
  }
  return out;
}

// 703 is the smallest count that reaches three letters: 26 single letters (index 0 to 25), 26 × 26
// = 676 pairs (26 to 701), then AAA at 702.
TEST(FigureNumbering, LabelsThroughTripleLetters) {
  CanvasModel c;
  for (int i = 0; i < 703; ++i) c.entities.push_back(make_square(i, i * 20.0, 0, 10, true));
  const FigureLabelMap m = c.figure_labels();
  EXPECT_EQ(m.at(c.entities[0].get()), "1-A");
  EXPECT_EQ(m.at(c.entities[25].get()), "1-Z");
  EXPECT_EQ(m.at(c.entities[26].get()), "1-AA");
  EXPECT_EQ(m.at(c.entities[51].get()), "1-AZ");
  EXPECT_EQ(m.at(c.entities[52].get()), "1-BA");
  EXPECT_EQ(m.at(c.entities[701].get()), "1-ZZ");
  EXPECT_EQ(m.at(c.entities[702].get()), "1-AAA");
}

TEST(FigureNumbering, NothingNumberedGivesEmptyMaps) {
  CanvasModel c;
  auto zero_area = make_square(1, 0, 0, 10, true);
  zero_area->area = 0;
  auto gone = make_square(2, 0, 0, 10, true);
  gone->deleted = true;
  // One figure for each reason to be left out: not selected, no area, deleted.
  c.entities = {make_square(3, 0, 0, 10), zero_area, gone};
  EXPECT_TRUE(c.figure_all_order().empty());
  EXPECT_TRUE(c.figure_labels().empty());
  EXPECT_TRUE(c.figure_number_map().empty());
  EXPECT_FALSE(zero_area->extra()._measure_seq);
}

TEST(FigureNumbering, ExclusionChangesOnlyThePrefix) {
  CanvasModel c;
  for (int i = 0; i < 5; ++i) c.entities.push_back(make_square(i, i * 20.0, 0, 10, true));
  c.figure_labels();
  c.entities[2]->subtract = true;
  EXPECT_EQ(labels_in_list_order(c), (std::vector<std::string>{"1-A", "1-B", "✕1-C", "1-D", "1-E"}));
  const FigureNumberMap ex = c.excluded_number_map();
  ASSERT_EQ(ex.size(), 1u);
  EXPECT_EQ(ex.at(c.entities[2].get()), 0);
  EXPECT_EQ(c.figure_plus_order().size(), 4u);
  // Letters and numbers part here: the excluded figure still uses up C, but the numbers count the
  // plus figures alone, so index 3 is labelled D and numbered 3.
  EXPECT_EQ(c.figure_number_map().at(c.entities[3].get()), 3);
}

TEST(FigureNumbering, DeselectAndReselectKeepsSequences) {
  CanvasModel c;
  for (int i = 0; i < 4; ++i) c.entities.push_back(make_square(i, i * 20.0, 0, 10, true));
  c.figure_labels();
  c.entities[1]->selected = false;
  EXPECT_EQ(labels_in_list_order(c), (std::vector<std::string>{"1-A", "-", "1-B", "1-C"}));
  c.entities[1]->selected = true;
  // Index 1 gets B back instead of going to the end, because its sequence outlives the
  // deselection.
  EXPECT_EQ(labels_in_list_order(c), (std::vector<std::string>{"1-A", "1-B", "1-C", "1-D"}));
}

TEST(FigureNumbering, SelectionOrderAndNewDrawing) {
  CanvasModel c;
  for (int i = 0; i < 4; ++i) c.entities.push_back(make_square(i, 100.0 - i * 20.0, 0, 10));
  c.entities[3]->selected = true;
  c.figure_labels();  // clicked first
  c.entities[2]->selected = c.entities[0]->selected = true;  // one range selection
  // x falls as the index rises, so B for index 0 and C for index 2 show that figures first met in
  // the same call go by list order, not by position.
  EXPECT_EQ(labels_in_list_order(c), (std::vector<std::string>{"1-B", "-", "1-C", "1-A"}));

  EntityList next{make_square(10, 0, 0, 5, true)};
  c.set_entities(next);
  EXPECT_EQ(c.figure_labels().at(next[0].get()), "1-A");
}

}  // namespace
}  // namespace korvane
