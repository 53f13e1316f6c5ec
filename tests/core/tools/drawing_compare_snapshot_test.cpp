// Copies for the comparison worker: the same comparison as on the live
// figures, with every answer of the source taken while copying.
#include "core/tools/drawing_compare_snapshot.h"

#include <gtest/gtest.h>

namespace korvane::drawing_compare {
namespace {

// Answers by entity id and counts how often it was asked.
class CountingSource : public SourceInfo {
 public:
  // Mutable because both overrides are const. Each of them raises it, so an unchanged value means
  // that neither was asked.
  mutable int calls = 0;
  RawExtras raw_extras(const DrawingEntity& e) const override {
    ++calls;
    if (e.entity_type != "DIMENSION") return {};
    // The extra point lies at x = entity id. Dimensions 100 and 200 share their own point (500, 0)
    // but get (100, 0) and (200, 0) here, which is what makes them differ.
    return {{{e.entity_id * 1.0, 0.0}}, "0|"};
  }
  std::optional<bool> source_closed(const DrawingEntity& e) const override {
    ++calls;
    if (e.entity_type == "LWPOLYLINE") return e.entity_id < 10;
    // No value means that the source has no answer, which is different from an answer of open.
    return std::nullopt;
  }
};

EntityPtr ent(const char* type, long long id, PointList pts) {
  auto e = std::make_shared<DrawingEntity>(type, id);
  e->points = std::move(pts);
  return e;
}

// Old and new: a square whose closed flag only the source knows (new one
// starts at another corner), a dimension whose extra point only the source
// knows, a text, a line, and a deleted and a composed figure.
struct Pair {
  Entities old_ents, new_ents;
};
Pair drawings() {
  Pair p;
  p.old_ents = {ent("LWPOLYLINE", 1, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}), ent("DIMENSION", 100, {{500, 0}}),
                ent("LINE", 3, {{0, 300}, {400, 300}})};
  p.new_ents = {ent("LWPOLYLINE", 1, {{100, 100}, {0, 100}, {0, 0}, {100, 0}}), ent("DIMENSION", 200, {{500, 0}}),
                ent("LINE", 3, {{0, 300}, {400, 300}})};
  auto text = ent("TEXT", 4, {{0, 600}});
  text->text_content = "居室";
  text->text_height = 50;
  p.new_ents.push_back(text);
  auto gone = ent("LINE", 5, {{9, 9}, {10, 10}});
  gone->deleted = true;
  auto composed = ent("LWPOLYLINE", 6, {{0, 0}, {1, 0}, {1, 1}});
  composed->is_composed = true;
  p.new_ents.push_back(gone);
  p.new_ents.push_back(composed);
  return p;
}

std::vector<long long> ids(const Entities& ents) {
  std::vector<long long> out;
  for (const auto& e : ents) out.push_back(e->entity_id);
  return out;
}

TEST(DrawingCompareSnapshot, ComparesLikeTheLiveFiguresWithoutAskingTheSourceAgain) {
  CountingSource src;
  const Pair live = drawings();
  DiffOptions direct;
  direct.source = &src;
  // The comparison on the live figures is the reference. The assertions below pin it first, so
  // that two equally wrong results can't pass as agreement.
  const DiffResult expected = diff_entities(live.old_ents, live.new_ents, direct);
  ASSERT_EQ(ids(expected.removed), (std::vector<long long>{100})) << "the dimension differs by its extra point";
  ASSERT_EQ(ids(expected.added), (std::vector<long long>{200, 4}));
  ASSERT_EQ(expected.same, 2) << "the square is closed, so its other start is the same loop";

  Snapshot old_snap = take_snapshot(live.old_ents, &src);
  Snapshot new_snap = take_snapshot(live.new_ents, &src);
  // DiffOptions holds one source only, so the new side's copied answers fall back on the old
  // side's. A plain pointer is handed over, so old_snap has to stay alive while this source is in
  // use.
  new_snap.source->set_fallback(old_snap.source.get());
  // Read after both snapshots, because copying itself asks the source. A later rise could only
  // come from the comparison or from change_geom.
  const int asked = src.calls;
  DiffOptions copied;
  copied.source = new_snap.source.get();
  const DiffResult got = diff_entities(old_snap.entities, new_snap.entities, copied);
  // change_geom takes the source as well, so it is run on each reported figure before the count is
  // checked again.
  for (const auto& e : got.added) change_geom(*e, 0, 0, copied.source);
  for (const auto& e : got.removed) change_geom(*e, 0, 0, copied.source);
  EXPECT_EQ(src.calls, asked) << "the worker's side never reaches the live source";
  EXPECT_EQ(ids(got.removed), ids(expected.removed));
  EXPECT_EQ(ids(got.added), ids(expected.added));
  EXPECT_EQ(got.same, expected.same);
  EXPECT_EQ(got.stats.new_skipped, expected.stats.new_skipped);
  EXPECT_EQ(got.stats.new_skipped, 2);

  // Skipped figures keep their place in the copy, so the indexes match the live list: 3 is the
  // text and 4 the deleted line.
  ASSERT_EQ(new_snap.entities.size(), live.new_ents.size());
  for (std::size_t i = 0; i < live.new_ents.size(); ++i) {
    EXPECT_NE(new_snap.entities[i], live.new_ents[i]) << "copies, not the live figures";
    EXPECT_FALSE(new_snap.entities[i]->_raw);
  }
  EXPECT_TRUE(new_snap.entities[4]->deleted);
  EXPECT_TRUE(new_snap.entities[4]->points.empty()) << "a skipped figure keeps its flags only";
  EXPECT_EQ(new_snap.entities[3]->text_content, "居室");
  EXPECT_EQ(new_snap.entities[3]->text_height, 50);
}

TEST(DrawingCompareSnapshot, WithoutASourceNothingIsKept) {
  const Pair live = drawings();
  const Snapshot snap = take_snapshot(live.new_ents, nullptr);
  EXPECT_EQ(snap.source->size(), 0u);
  // Entity 0 is the square that CountingSource would call closed; with no source there is no
  // answer at all.
  EXPECT_FALSE(snap.source->source_closed(*snap.entities[0]));
  EXPECT_TRUE(snap.source->raw_extras(*snap.entities[1]).points.empty());
}

}  // namespace
}  // namespace korvane::drawing_compare
