/*
 * Checks the letter sequence, the labels that figures get, and the choice of a group name. Labels
 * from an optional callback are kept and the remaining figures continue its count; when the
 * callback throws, numbering runs through the given list alone. Label maps are keyed by raw entity
 * pointers, so the lists that own the figures have to outlive the lookups.
 */
#include "core/figures/figure_labels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace korvane;

namespace {

// Stands in for the canvas's figure numbering: selected, undeleted figures
// with an area, in measuring order, labelled 1-A, 1-B, … ("✕" when
// excluded); figures without a sequence number get the next one.
struct StandInCanvas {
  EntityList entities;
  // Must stay above every number set by hand, as the 2 in the canvas test does, or a new figure
  // could tie with or precede one already measured.
  long long _measure_seq_counter = 0;

  FigureLabelMap figure_labels() {
    EntityList numbered;
    for (const EntityPtr& e : entities) {
      if (!e->selected || e->deleted || e->area <= 0) continue;
      // The number is written back to the figure, so a later call finds it and keeps the same
      // order.
      if (!e->extra()._measure_seq) e->extra_mut()._measure_seq = _measure_seq_counter++;
      numbered.push_back(e);
    }
    // Stable, so figures with equal numbers stay in entity order.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const EntityPtr& a, const EntityPtr& b) { return *a->extra()._measure_seq < *b->extra()._measure_seq; });
    FigureLabelMap out;
    for (std::size_t i = 0; i < numbered.size(); ++i) {
      const std::string label = "1-" + _idx_to_alpha(static_cast<long long>(i));
      // An excluded figure still uses up its index: with the second of three excluded, the labels
      // are 1-A, ✕1-B, 1-C.
      out[numbered[i].get()] = numbered[i]->subtract ? "✕" + label : label;
    }
    return out;
  }
};

EntityPtr figure(long long id, bool selected = true, bool subtract = false) {
  auto e = std::make_shared<DrawingEntity>("POLYGON", id);
  // Any positive area will do; zero would make figure_labels() skip the figure.
  e->area = 100.0;
  e->selected = selected;
  e->subtract = subtract;
  return e;
}

TEST(LetterSequence, BijectiveBase26) {
  // There is no zero digit: 26 one-letter labels fill 0 to 25, the 676 two-letter ones fill 26 to
  // 701, and 702 starts the three-letter ones. A negative index gives an empty text.
  const std::pair<long long, const char*> cases[] = {{0, "A"},   {25, "Z"},  {26, "AA"},  {27, "AB"},
                                                     {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"},
                                                     {-1, ""}};
  for (const auto& [n, text] : cases) EXPECT_EQ(_idx_to_alpha(n), text) << n;
}

TEST(FigureLabels, WithoutCanvasExcludedFiguresKeepTheirNumber) {
  const EntityList ents = {figure(1), figure(2, true, true), figure(3)};
  const FigureLabelMap labels = build_figure_labels(ents);
  EXPECT_EQ(labels.at(ents[0].get()), "1-A");
  EXPECT_EQ(labels.at(ents[1].get()), "✕1-B");
  EXPECT_EQ(labels.at(ents[2].get()), "1-C");
}

TEST(FigureLabels, CanvasLabelsComeFirstAndAreKept) {
  StandInCanvas canvas;
  const EntityPtr a = figure(10), b = figure(11, true, true), loose = figure(12, false);
  b->extra_mut()._measure_seq = 0;  // measured first
  a->extra_mut()._measure_seq = 1;
  canvas.entities = {a, b, loose};
  canvas._measure_seq_counter = 2;
  // The canvas skips the unselected loose figure and returns two labels, b before a by sequence
  // number. Although loose stands first in the list, it is numbered after them, at index 2, which
  // is C.
  const FigureLabelMap labels = build_figure_labels({loose, a}, [&] { return canvas.figure_labels(); });
  EXPECT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels.at(b.get()), "✕1-A");  // not in ents, still returned
  EXPECT_EQ(labels.at(a.get()), "1-B");
  EXPECT_EQ(labels.at(loose.get()), "1-C");
}

TEST(FigureLabels, FailingCanvasCountsAsNone) {
  const EntityList ents = {figure(1), figure(2)};
  // The lambda only throws, so without the written return type it would be deduced as void and not
  // fit the callback.
  const FigureLabelMap labels =
      build_figure_labels(ents, []() -> FigureLabelMap { throw std::runtime_error("numbering failed"); });
  EXPECT_EQ(labels.at(ents[0].get()), "1-A");
  EXPECT_EQ(labels.at(ents[1].get()), "1-B");
}

TEST(GroupName, GroupThenLayerThenZero) {
  const std::map<int, std::string> groups = {{0, " 1階 "}, {1, "　 "}};
  DrawingEntity e("POLYGON", 1);
  e.layer = " 壁 ";
  // The group name is trimmed and wins over the layer; a blank or absent group falls through to
  // the trimmed layer, and an empty layer to "0".
  e.measure_group = 0;
  EXPECT_EQ(_resolve_group_name(e, groups), "1階");
  e.measure_group = 1;  // blanks only, the ideographic space included
  EXPECT_EQ(_resolve_group_name(e, groups), "壁");
  e.measure_group = 7;  // no such group
  EXPECT_EQ(_resolve_group_name(e, groups), "壁");
  e.layer = "";
  EXPECT_EQ(_resolve_group_name(e, groups), "0");
}

}  // namespace
