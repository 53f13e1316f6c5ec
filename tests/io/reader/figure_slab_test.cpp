// Figures converted on the loader's threads, from its slabs, against the
// same figures converted on one thread; and the slabs' blocks given back
// whatever the order in which figures are freed.
#include "io/reader/figure_slab.h"

#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_writer.h"
#include "io/reader/dxf_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace korvane {
namespace {

// One round of the pattern: arcs, circles, texts, closed polylines with
// bulges, lines with a line type, an ellipse, a solid and references to a
// block of an arc, a line and a circle (scaled, turned).
void add_pattern(dxf::Document& doc, int round) {
  using namespace dxf;
  const double x = 1000.0 * (round % 50), y = 1000.0 * (round / 50 % 50);
  EntityAttribs wall;
  wall.layer = "壁";
  EntityAttribs dashed;
  dashed.layer = "A-WALL-1";
  dashed.linetype = "DASHED";
  add_entity(doc, make_arc(doc, {x + 10, y + 20, 0}, 150.5, 12.0, 278.0, wall));
  add_entity(doc, make_arc(doc, {x - 40, y, 0}, 3.25, 300.0, 30.0));
  add_entity(doc, make_circle(doc, {x + 300, y + 300, 0}, 45.0, wall));
  add_entity(doc, make_circle(doc, {x, y - 500, 0}, 0.5));
  TextOptions t;
  t.height = 250.0;
  add_entity(doc, make_text(doc, {x + 5, y + 700, 0}, "洋室 6帖", t, wall));
  add_entity(doc, make_text(doc, {x + 900, y + 700, 0}, "W.I.C", t));
  add_entity(doc, make_lwpolyline(doc, {{x, y, 0.0}, {x + 400, y, 0.5}, {x + 400, y + 300, 0.0}, {x, y + 300, 0.0}}, true,
                                  wall));
  add_entity(doc, make_lwpolyline(doc, {{x, y, 0.0}, {x + 3640, y, 0.0}, {x + 3640, y + 2730, 0.0}, {x, y + 2730, 0.0}},
                                  true));
  add_entity(doc, make_line(doc, {x, y, 0}, {x + 910, y + 455, 0}, dashed));
  add_entity(doc, make_line(doc, {x + 1, y + 2, 0}, {x + 3, y + 4, 0}));
  add_entity(doc, make_ellipse(doc, {x + 50, y + 60, 0}, {200, 100, 0}, 0.4));
  add_entity(doc, make_solid(doc, {x, y, 0}, {x + 100, y, 0}, {x, y + 100, 0}, {x + 100, y + 100, 0}));
  add_entity(doc, make_insert(doc, "DOOR", {x + 1200, y + 40, 0}, 1.0, 1.0, 90.0 * (round % 4)));
  add_entity(doc, make_insert(doc, "DOOR", {x - 1200, y + 40, 0}, 0.5, 2.0, 33.0, wall));
}

// A drawing of `rounds` rounds of the pattern, read back from its text as a
// file would be.
std::shared_ptr<dxf::Document> pattern_drawing(int rounds) {
  using namespace dxf;
  auto doc = create_document();
  add_layer(*doc, "壁", 3);
  add_layer(*doc, "A-WALL-1", 5);
  add_linetype(*doc, "DASHED", "__ __", {12.7, -6.35});
  Block* door = add_block(*doc, "DOOR");
  add_entity_to_block(*doc, *door, make_arc(*doc, {0, 0, 0}, 900, 0, 90));
  add_entity_to_block(*doc, *door, make_line(*doc, {0, 0, 0}, {900, 0, 0}));
  add_entity_to_block(*doc, *door, make_circle(*doc, {450, 450, 0}, 30));
  for (int r = 0; r < rounds; ++r) add_pattern(*doc, r);
  ReadOptions opts;
  opts.encoding = "utf-8";
  return Document::read_string(to_dxf_string(*doc), opts);
}

EntityList convert(const std::shared_ptr<dxf::Document>& doc) {
  ConversionRun run(doc);
  return DXFParser::_convert_modelspace(run);
}

// Everything a figure carries from its entity, except its id.
void expect_same_figure(const DrawingEntity& a, const DrawingEntity& b, std::size_t at) {
  SCOPED_TRACE("figure " + std::to_string(at) + " (" + a.entity_type + ")");
  EXPECT_EQ(a.entity_type, b.entity_type);
  EXPECT_EQ(a.layer, b.layer);
  EXPECT_EQ(a.linetype, b.linetype);
  EXPECT_EQ(a.color.r, b.color.r);
  EXPECT_EQ(a.color.g, b.color.g);
  EXPECT_EQ(a.color.b, b.color.b);
  EXPECT_EQ(a.is_closed, b.is_closed);
  EXPECT_EQ(a.is_noise, b.is_noise);
  EXPECT_EQ(a.is_solid_fill, b.is_solid_fill);
  EXPECT_EQ(a.area, b.area);
  EXPECT_EQ(a.centroid.x, b.centroid.x);
  EXPECT_EQ(a.centroid.y, b.centroid.y);
  ASSERT_EQ(a.points.size(), b.points.size());
  for (std::size_t k = 0; k < a.points.size(); ++k) {
    EXPECT_EQ(a.points[k].x, b.points[k].x);
    EXPECT_EQ(a.points[k].y, b.points[k].y);
  }
  EXPECT_EQ(a.arc().arc_cx, b.arc().arc_cx);
  EXPECT_EQ(a.arc().arc_cy, b.arc().arc_cy);
  EXPECT_EQ(a.arc().arc_r, b.arc().arc_r);
  EXPECT_EQ(a.arc().arc_sa, b.arc().arc_sa);
  EXPECT_EQ(a.arc().arc_ea, b.arc().arc_ea);
  EXPECT_EQ(a.text().text_content, b.text().text_content);
  EXPECT_EQ(a.text().text_height, b.text().text_height);
  EXPECT_EQ(a.text().text_rotation, b.text().text_rotation);
  EXPECT_TRUE(a.formula == b.formula);
  EXPECT_TRUE(a._bulge_pts == b._bulge_pts);
  EXPECT_TRUE(a._bulge_vals == b._bulge_vals);
}

TEST(FigureSlab, FiguresConvertedOnSeveralThreadsEqualThoseConvertedOnOne) {
  // One round converts on one thread; 3,000 rounds (42,000 entities, 54,000
  // figures) on several, each from its own slab.
  const EntityList one = convert(pattern_drawing(1));
  ASSERT_EQ(one.size(), 18u);  // 12 figures and two references of 3 figures each
  const int rounds = 3000;
  const std::size_t blocks_before = FigureSlab::blocks_in_use();
  EntityList many = convert(pattern_drawing(rounds));
  ASSERT_EQ(many.size(), one.size() * rounds);
  // The figures live in slab blocks: 54,000 figures of some 200 bytes fill
  // more than five blocks of 2 MB, however many threads shared the work.
  EXPECT_GT(FigureSlab::blocks_in_use(), blocks_before + 5);

  // Each round sits elsewhere: the one-thread figures of a round are the
  // first round's, converted again at that round's place.
  for (int r : {0, 1, 777, 1500, 2999}) {
    const EntityList alone = [&] {
      auto d = pattern_drawing(0);
      add_pattern(*d, r);
      return convert(dxf::Document::read_string(dxf::to_dxf_string(*d), dxf::ReadOptions{"utf-8"}));
    }();
    ASSERT_EQ(alone.size(), one.size());
    for (std::size_t k = 0; k < alone.size(); ++k) {
      const std::size_t at = static_cast<std::size_t>(r) * one.size() + k;
      expect_same_figure(*many[at], *alone[k], at);
    }
  }
  // Ids from 0 without gaps, in drawing order.
  for (std::size_t i = 0; i < many.size(); ++i) ASSERT_EQ(many[i]->entity_id, static_cast<long long>(i));
  // The pattern's own figures stay what they are at round 0.
  for (std::size_t k = 0; k < one.size(); ++k) expect_same_figure(*many[k], *one[k], k);
}

TEST(FigureSlab, BlocksGoBackWhenTheirLastFigureIsFreedInAnyOrder) {
  const std::size_t blocks_before = FigureSlab::blocks_in_use();
  EntityList many = convert(pattern_drawing(3000));
  EntityList reference = convert(pattern_drawing(1));
  ASSERT_GT(FigureSlab::blocks_in_use(), blocks_before);

  // Freed in a shuffled order, partly from other threads, with copies and
  // weak references outliving the list's own pointers for a while.
  std::mt19937_64 rng(7);
  std::shuffle(many.begin(), many.end(), rng);
  std::vector<std::weak_ptr<DrawingEntity>> watched;
  EntityList kept;
  for (std::size_t i = 0; i < many.size(); i += 997) {
    watched.push_back(many[i]);
    kept.push_back(many[i]);
  }
  const std::size_t half = many.size() / 2;
  many.resize(half);  // the second half is freed here, on this thread
  std::vector<std::thread> freers;
  const std::size_t quarter = half / 2;
  EntityList first(many.begin(), many.begin() + static_cast<std::ptrdiff_t>(quarter));
  EntityList second(many.begin() + static_cast<std::ptrdiff_t>(quarter), many.end());
  many.clear();
  freers.emplace_back([list = std::move(first)]() mutable { list.clear(); });
  freers.emplace_back([list = std::move(second)]() mutable { list.clear(); });
  for (std::thread& t : freers) t.join();

  // What is still held is intact: each kept figure equals the reference
  // figure of its place in the pattern (the rounds differ only in place).
  for (const EntityPtr& e : kept) {
    const std::size_t k = static_cast<std::size_t>(e->entity_id) % reference.size();
    if (e->entity_id < static_cast<long long>(reference.size())) expect_same_figure(*e, *reference[k], k);
    EXPECT_EQ(e->entity_type, reference[k]->entity_type);
    EXPECT_EQ(e->points.size(), reference[k]->points.size());
  }
  EXPECT_GT(FigureSlab::blocks_in_use(), blocks_before);
  for (const auto& w : watched) EXPECT_FALSE(w.expired());
  kept.clear();
  for (const auto& w : watched) EXPECT_TRUE(w.expired());
  // A weak reference keeps the shared block of its figure (and so its slab
  // block) until it goes too.
  watched.clear();
  reference.clear();
  EXPECT_EQ(FigureSlab::blocks_in_use(), blocks_before);
}

TEST(FigureSlab, PiecesLargerThanABlockAndSlabsEndingBeforeTheirFigures) {
  const std::size_t blocks_before = FigureSlab::blocks_in_use();
  std::vector<void*> pieces;
  {
    FigureSlab slab;
    pieces.push_back(slab.take(3 * FigureSlab::kBlockBytes));  // a block of its own
    for (int i = 0; i < 5000; ++i) pieces.push_back(slab.take(1000));  // across several blocks
    pieces.push_back(slab.take(0));
    for (void* p : pieces) {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
    }
    std::memset(pieces.front(), 0xAB, 3 * FigureSlab::kBlockBytes);
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) std::memset(pieces[i], static_cast<int>(i & 0x7F), 1000);
    EXPECT_GE(FigureSlab::blocks_in_use(), blocks_before + 4);
  }
  // The slab is gone; its pieces are still there until given back.
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    ASSERT_EQ(static_cast<unsigned char*>(pieces[i])[999], static_cast<unsigned char>(i & 0x7F));
  }
  std::reverse(pieces.begin(), pieces.end());
  for (void* p : pieces) FigureSlab::release(p);
  EXPECT_EQ(FigureSlab::blocks_in_use(), blocks_before);
}

}  // namespace
}  // namespace korvane
