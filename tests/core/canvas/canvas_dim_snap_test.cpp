// The canvas's written-dimension snap over drawings built in code: which
// figures get a plan, which edges a confirmation applies, the fitted region
// that takes the figure's place, and the one undo step of an application.
#include "core/canvas/measure_undo.h"
#include "core/scale/dim_snap.h"
#include "core/formula/basis_panes.h"
#include "core/formula/calc_method.h"

#include "canvas_fixtures.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace korvane {
namespace {

using testing_canvas::make_entity;
using testing_canvas::make_line;

// Builds small drawings of rooms with written dimensions and takes them through two steps:
// propose_dim_snaps reads the drawing and returns plans, and apply_dim_snaps turns accepted plans
// into new regions. The canvas class here replaces two notification hooks with a list, so a test
// can tell silence from a change. The fixture shares its room pointers with the canvas, which lets
// tests watch a source figure while regions are added beside it. Undo and redo are then run on the
// same canvas and must bring back both the entity list and the selection.
class RecordingCanvas : public CanvasModel {
 public:
  // Names are kept in call order, so a comparison with a whole list checks the order and the
  // number of notifications as well.
  std::vector<std::string> signals;

 protected:
  void _emit_selection_changed() override { signals.push_back("selectionChanged"); }
  void _emit_entities_edited() override { signals.push_back("entitiesEdited"); }
};

// A text has a single point. The rotation is in degrees; the fixture passes 90 for a dimension
// written along a vertical line.
EntityPtr text(long long id, double x, double y, const char* s, double h = 100.0, double rot = 0.0) {
  auto e = make_entity("TEXT", id, {{x, y}});
  e->text_mut().text_content = s;
  e->text_mut().text_height = h;
  e->text_mut().text_rotation = rot;
  return e;
}

// A room meant as 4000 × 3000 drawn `dx` further right, its lower left
// corner at (dx, 0): 3998 × 3001 as a converted drawing gives it.
EntityPtr room(long long id, double dx, const std::string& type = "LWPOLYLINE") {
  auto e = make_entity(type, id, {{dx, 0}, {dx + 3998, 0}, {dx + 3998, 3001}, {dx, 3001}});
  // make_entity fills in only the type, id and points, so area, centroid and selection are set by
  // hand. The area as read is 11,997,998, against 12,000,000 as written.
  e->area = 3998.0 * 3001.0;
  e->centroid = {dx + 1999, 1500.5};
  e->selected = true;
  return e;
}

// The written dimensions of room(dx): "4,000" under it, "3,000" on its left.
EntityList dimensions_of(double dx, long long first_id) {
  // Takes five consecutive ids from first_id on. The dimension lines are 4000 and 3000 long, as
  // the texts say, while the room's edges measure 3998 and 3001; that difference is what a fit
  // removes.
  auto dim = make_entity("DIMENSION", first_id, {{dx + 2000, -450}});
  return {dim,
          make_line(first_id + 1, dx, -500, dx + 4000, -500),
          text(first_id + 2, dx + 1800, -450, "4,000"),
          make_line(first_id + 3, dx - 500, 0, dx - 500, 3000),
          text(first_id + 4, dx - 550, 1300, "3,000", 100.0, 90.0)};
}

// Holds 18 entities after SetUp: three rooms, each with five dimension entities. The counts in the
// tests start from this number, so another entity here changes them all.
class CanvasDimSnap : public ::testing::Test {
 protected:
  // Rooms at x = 0, 10000, 20000, each with its dimensions.
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      // Room ids are 1 to 3 and dimension ids start at 100, 110 and 120, so none collide. The
      // 10000 spacing leaves 5502 between a room's right edge and the next room's vertical
      // dimension line.
      rooms.push_back(room(i + 1, i * 10000.0));
      c.entities.push_back(rooms.back());
      for (const EntityPtr& d : dimensions_of(i * 10000.0, 100 + 10 * i)) c.entities.push_back(d);
    }
    // The entities were pushed straight into the list, so the grid has to be built by hand.
    c._rebuild_spatial_index();
  }
  int applied_edges(const DrawingEntity& region) const {
    int n = 0;
    // Adds each flag as 0 or 1. The region must carry a dim_snap record, as it is dereferenced
    // unchecked.
    for (const DimSnapEdge& e : region.extra().dim_snap->edges) n += e.applied;
    return n;
  }
  // Matches by equal points, not by identity. This works because each room lies at its own x and a
  // source keeps its points after the fit. Null means that no region was made from the source.
  EntityPtr region_of(const EntityPtr& source) const {
    for (const EntityPtr& e : c.entities)
      if (e->extra().dim_snap && e->extra().dim_snap->orig_points == source->points) return e;
    return nullptr;
  }

  RecordingCanvas c;
  EntityList rooms;
};

TEST_F(CanvasDimSnap, NoWrittenDimensionGivesNoPlan) {
  RecordingCanvas bare;
  // Both dimension lines are there, but no text gives them a value.
  bare.entities = {room(1, 0), make_line(2, 0, -500, 4000, -500), make_line(3, -500, 0, -500, 3000)};
  EXPECT_TRUE(bare.propose_dim_snaps({bare.entities[0]}).empty());
  // Texts without any dimension line pair with nothing either.
  bare.entities = {room(1, 0), text(2, 1800, -450, "4,000")};
  EXPECT_TRUE(bare.propose_dim_snaps({bare.entities[0]}).empty());
}

TEST_F(CanvasDimSnap, PlansOnlyForAxisParallelFiguresWithMatchingEdges) {
  // A slanted right edge, and a rectangle that no dimension line spans.
  auto slanted = make_entity("LWPOLYLINE", 50, {{0, 0}, {3998, 0}, {3700, 3001}, {0, 3001}});
  auto unmatched = make_entity("LWPOLYLINE", 51, {{0, 5000}, {2500, 5000}, {2500, 6500}, {0, 6500}});
  c.entities.push_back(slanted);
  c.entities.push_back(unmatched);
  // The slanted figure shares its bottom edge with rooms[0] and still gets no plan, so one slanted
  // side rules out the whole figure. The rooms are passed last to first to show that plans follow
  // the order of the request, not of the drawing.
  const auto plans = c.propose_dim_snaps({rooms[2], slanted, unmatched, rooms[0]});
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[0].entity, rooms[2]);
  EXPECT_EQ(plans[1].entity, rooms[0]);
  std::vector<int> edges;
  for (const DimSnapProposal& p : plans[1].proposals) edges.push_back(p.edge);
  // Edge i runs from point i to the next: 0 is the bottom, 1 the right, 2 the top and 3 the left.
  // The 4,000 under the room serves both bottom and top.
  EXPECT_EQ(edges, (std::vector<int>{0, 2, 3}));
  EXPECT_DOUBLE_EQ(plans[1].proposals[0].label_mm, 4000.0);
  // Nothing changed yet.
  EXPECT_EQ(c.entities.size(), 20u);
  EXPECT_TRUE(c._measure_undo_stack.empty());
  EXPECT_TRUE(c.signals.empty());
}

TEST_F(CanvasDimSnap, AcceptedMapDecidesWhichFiguresChange) {
  const auto plans = c.propose_dim_snaps({rooms[0], rooms[1], rooms[2]});
  ASSERT_EQ(plans.size(), 3u);
  // Room 1 is missing from the map, room 2 has an empty set.
  const DimSnapAccepted accepted = {{rooms[0].get(), {0, 2}}, {rooms[1].get(), {}}};
  const auto [regions, edges] = c.apply_dim_snaps(plans, accepted);
  EXPECT_EQ(regions, 1);
  EXPECT_EQ(edges, 2);
  // The 18 entities of the fixture plus one region.
  EXPECT_EQ(c.entities.size(), 19u);
  EXPECT_FALSE(rooms[0]->selected);
  EXPECT_TRUE(rooms[1]->selected);
  EXPECT_TRUE(rooms[2]->selected);
  EXPECT_EQ(region_of(rooms[1]), nullptr);
  EXPECT_EQ(region_of(rooms[2]), nullptr);
  EXPECT_EQ(c.signals, (std::vector<std::string>{"selectionChanged", "entitiesEdited"}));

  // A map that accepts nothing changes nothing and records nothing.
  c.signals.clear();
  // The first application left its undo step here; without this the emptiness check below would
  // fail.
  c._measure_undo_stack.clear();
  EXPECT_EQ(c.apply_dim_snaps(plans, DimSnapAccepted{{rooms[1].get(), {}}}), std::make_pair(0, 0));
  EXPECT_EQ(c.entities.size(), 19u);
  EXPECT_TRUE(c._measure_undo_stack.empty());
  EXPECT_TRUE(c.signals.empty());
}

TEST_F(CanvasDimSnap, TwoAcceptedEdgesAreExactlyTheAppliedOnes) {
  const auto plans = c.propose_dim_snaps({rooms[0]});
  ASSERT_EQ(plans.size(), 1u);
  ASSERT_EQ(plans[0].proposals.size(), 3u);
  const PointList before = rooms[0]->points;
  EXPECT_EQ(c.apply_dim_snaps(plans, DimSnapAccepted{{rooms[0].get(), {0, 2}}}), std::make_pair(1, 2));
  const EntityPtr r = region_of(rooms[0]);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->extra().dim_snap->edges.size(), 4u);
  // Edge 3 was proposed but not accepted, and edge 1 was not proposed. Both stay in the record,
  // with applied false.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r->extra().dim_snap->edges[i].applied, i == 0 || i == 2) << i;
  EXPECT_EQ(applied_edges(*r), 2);
  // The width follows the written 4000, the height keeps its 3001.
  EXPECT_NEAR(r->area, 4000.0 * 3001.0, 1e-6);
  EXPECT_NEAR(r->extra().dim_snap->area_raw, 4000.0 * 3001.0, 1e-6);
  EXPECT_DOUBLE_EQ(r->extra().dim_snap->orig_area_raw, 3998.0 * 3001.0);
  const BBox box = *r->_bbox;
  EXPECT_NEAR(box.max_x - box.min_x, 4000.0, 1e-9);
  EXPECT_NEAR(box.max_y - box.min_y, 3001.0, 1e-9);
  // The source keeps its own points and stays in the drawing.
  EXPECT_EQ(rooms[0]->points, before);
  EXPECT_FALSE(rooms[0]->deleted);
  EXPECT_EQ(std::count(c.entities.begin(), c.entities.end(), rooms[0]), 1);
}

TEST_F(CanvasDimSnap, RegionTakesTheSourcesPlaceAndKeepsItsType) {
  auto hatch = room(7, 40000, "HATCH");
  // These values let the checks below tell a copied attribute from one left unset.
  hatch->measure_group = 2;
  hatch->subtract = true;
  hatch->text_mut().text_label = "居間";
  hatch->extra_mut().thickness_mm = 150.0;
  hatch->extra_mut().slope_ratio = 0.4;
  hatch->source_ids = {11, 12};
  hatch->layer = "仕上";
  c.entities.push_back(hatch);
  for (const EntityPtr& d : dimensions_of(40000, 200)) c.entities.push_back(d);
  auto untyped = room(8, 60000, "");
  c.entities.push_back(untyped);
  for (const EntityPtr& d : dimensions_of(60000, 300)) c.entities.push_back(d);
  // SetUp built the grid before these figures were added.
  c._rebuild_spatial_index();
  const std::size_t n_before = c.entities.size();

  const auto plans = c.propose_dim_snaps({hatch, untyped});
  ASSERT_EQ(plans.size(), 2u);
  // Without a map every proposal is applied: two figures with three edges each give 6.
  EXPECT_EQ(c.apply_dim_snaps(plans), std::make_pair(2, 6));
  ASSERT_EQ(c.entities.size(), n_before + 2);
  // Regions are appended in plan order, so the first new one sits at the old size of the list.
  const EntityPtr r = c.entities[n_before];
  ASSERT_EQ(r, region_of(hatch));
  EXPECT_EQ(r->entity_type, "HATCH");
  EXPECT_EQ(c.entities[n_before + 1]->entity_type, "POLYGON(LINE結合)");
  EXPECT_EQ(r->entity_id, 900001);
  EXPECT_EQ(c.entities[n_before + 1]->entity_id, 900002);
  EXPECT_EQ(r->layer, "仕上");
  EXPECT_EQ(r->color, (Color{255, 140, 0}));
  EXPECT_TRUE(r->is_composed && r->is_user_added && r->is_measured_region && r->selected);
  EXPECT_EQ(r->measure_group, 2);
  EXPECT_TRUE(r->subtract);
  EXPECT_EQ(r->text().text_label, "居間");
  EXPECT_DOUBLE_EQ(r->extra().thickness_mm, 150.0);
  EXPECT_DOUBLE_EQ(r->extra().slope_ratio, 0.4);
  EXPECT_EQ(r->source_ids, (std::vector<long long>{11, 12}));
  EXPECT_FALSE(hatch->selected);
  EXPECT_EQ(hatch->entity_type, "HATCH");
  // 4000 × 3000 as written; the centroid is the middle of the fitted box.
  EXPECT_NEAR(r->area, 12'000'000.0, 1e-6);
  const BBox box = *r->_bbox;
  EXPECT_NEAR(r->centroid.x, (box.min_x + box.max_x) / 2, 1e-9);
  EXPECT_NEAR(r->centroid.y, (box.min_y + box.max_y) / 2, 1e-9);
  // The record of the fit, and the calculation basis that tells it.
  EXPECT_EQ(r->extra().dim_snap->orig_points, hatch->points);
  EXPECT_DOUBLE_EQ(r->extra().dim_snap->sf, 1.0);
  EXPECT_TRUE(std::regex_match(r->extra().dim_snap->applied_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")))
      << r->extra().dim_snap->applied_at;
  ASSERT_TRUE(r->formula);
  EXPECT_TRUE(r->formula->formula_name.ends_with("（記載寸法適用）")) << r->formula->formula_name;
  EXPECT_TRUE(r->formula->notes.starts_with("【記載寸法適用】")) << r->formula->notes;
  EXPECT_DOUBLE_EQ(r->formula->result, r->area);
  // Clicks find the region at once.
  const EntityList near = c._spatial_grid->query(41000, 1000, 41010, 1010);
  // The test does not rebuild the grid after the application, so apply_dim_snaps itself must have
  // made the region findable.
  EXPECT_NE(std::find(near.begin(), near.end(), r), near.end());
}

// The calculation-basis preview tells the fit, also after the records were
// switched to the triangle methods.
TEST_F(CanvasDimSnap, TheBasisPreviewTellsTheFit) {
  const auto plans = c.propose_dim_snaps({rooms[0]});
  ASSERT_EQ(plans.size(), 1u);
  ASSERT_EQ(c.apply_dim_snaps(plans).first, 1);
  const EntityPtr r = region_of(rooms[0]);
  ASSERT_TRUE(r);
  for (const char* method : {"gauss", "sansa", "heron"}) {
    SCOPED_TRACE(method);
    // The same region goes through all three methods in turn, so the fit must survive each switch,
    // not just the first.
    apply_calc_method({r}, method);
    BasisPaneInput in;
    in.entities = {r};
    in.canvas = &c;
    const BasisPanes p = build_basis_panes(in);
    EXPECT_NE(p.basis.find("【記載寸法適用】辺"), std::string::npos) << p.basis;
    EXPECT_NE(p.basis.find("（適用前の読取面積 "), std::string::npos);
  }
}

TEST_F(CanvasDimSnap, OneUndoTakesEveryRegionAndGivesTheSelectionBack) {
  rooms[1]->selected = false;  // planned, but not selected before
  const auto plans = c.propose_dim_snaps({rooms[0], rooms[1], rooms[2]});
  ASSERT_EQ(plans.size(), 3u);
  EXPECT_EQ(c.apply_dim_snaps(plans), std::make_pair(3, 9));
  EXPECT_EQ(c.entities.size(), 21u);
  // Three regions share one step, so a single undo removes them all.
  ASSERT_EQ(c._measure_undo_stack.size(), 1u);
  EXPECT_EQ(c._measure_undo_stack.back()->tag, "dim_snap");

  ASSERT_TRUE(c.measure_undo());
  EXPECT_EQ(c.entities.size(), 18u);
  EXPECT_TRUE(rooms[0]->selected);
  // Undo restores the selection as it was and does not simply select every source.
  EXPECT_FALSE(rooms[1]->selected);
  EXPECT_TRUE(rooms[2]->selected);
  for (const EntityPtr& e : c.entities) EXPECT_FALSE(e->extra().dim_snap);

  ASSERT_TRUE(c.measure_redo());
  EXPECT_EQ(c.entities.size(), 21u);
  for (const EntityPtr& src : rooms) {
    EXPECT_FALSE(src->selected);
    const EntityPtr r = region_of(src);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->selected);
  }
}

TEST_F(CanvasDimSnap, ZoneFactorTurnsReadLengthsIntoRealMillimetres) {
  // A half-size room in a 1/100 zone on a 1/50 base: factor 2. Drawn
  // 1999 × 1500.5 for the written 4,000 × 3,000.
  RecordingCanvas z;
  // The factor is the zone's scale over the base scale: 100 / 50 = 2.
  z._base_scale = 50.0;
  z._scale_zones.push_back(ScaleZone{RectF{-1000, -1000, 6000, 6000}, 100.0});
  auto half = make_entity("LWPOLYLINE", 1, {{0, 0}, {1999, 0}, {1999, 1500.5}, {0, 1500.5}});
  half->selected = true;
  // Only the width has a dimension. Its line is 2000 long as drawn, which the factor turns into
  // the written 4000.
  z.entities = {half, make_line(2, 0, -250, 2000, -250), text(3, 900, -225, "4,000", 50.0)};
  const auto plans = z.propose_dim_snaps({half});
  ASSERT_EQ(plans.size(), 1u);
  ASSERT_FALSE(plans[0].proposals.empty());
  EXPECT_DOUBLE_EQ(plans[0].proposals[0].sf, 2.0);
  // Read length in millimetres is 1999 × 2 = 3998; the target goes back to drawing units as 4000 /
  // 2 = 2000.
  EXPECT_DOUBLE_EQ(plans[0].proposals[0].read_mm, 3998.0);
  EXPECT_DOUBLE_EQ(plans[0].proposals[0].target_raw, 2000.0);
  EXPECT_EQ(z.apply_dim_snaps(plans).first, 1);
  const EntityPtr r = z.entities.back();
  ASSERT_TRUE(r->extra().dim_snap);
  EXPECT_DOUBLE_EQ(r->extra().dim_snap->sf, 2.0);
  // The area stays in drawing units, without the factor. The height keeps its 1500.5, as no
  // dimension was written for it.
  EXPECT_NEAR(r->area, 2000.0 * 1500.5, 1e-6);
}

}  // namespace
}  // namespace korvane
