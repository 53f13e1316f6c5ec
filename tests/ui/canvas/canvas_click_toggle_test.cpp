// The measure-mode click on an offscreen 800 × 600 canvas with a real
// learning store in a temporary folder: container rule, composition on the
// spot, AI highlights, frame filter, warnings, feedback rows and templates,
// learned ranking and similar-shape highlights.
#include "core/learning/learning_records.h"
#include "io/learning/learning_db.h"
#include "io/learning/shape_cluster_manager.h"
#include "io/learning/sqlite_connection.h"
#include "support/canvas_line_work.h"
#include "support/measure_canvas.h"
#include "support/image_pixels.h"
#include "support/scoped_env.h"
#include "support/scripted_prompter.h"
#include "ui/canvas/canvas_host.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/prompter.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <tuple>
#include <vector>

namespace korvane {
namespace {

using testing::line;
using testing::rect_lines;

double shoelace(const PointList& p) {
  double s = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const PointF& a = p[i];
    const PointF& b = p[(i + 1) % p.size()];
    s += a.x * b.y - b.x * a.y;
  }
  return std::abs(s) / 2.0;
}

EntityPtr region(long long& id, PointList pts, const std::string& layer = "0") {
  auto e = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", ++id);
  e->layer = layer;
  e->points = std::move(pts);
  e->area = shoelace(e->points);
  double cx = 0, cy = 0;
  for (const PointF& p : e->points) cx += p.x, cy += p.y;
  e->centroid = {cx / e->points.size(), cy / e->points.size()};
  e->is_composed = true;
  return e;
}

EntityPtr box_region(long long& id, double x0, double y0, double x1, double y1, const std::string& layer = "0") {
  return region(id, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, layer);
}

long long count_rows(const std::string& sql) {
  LearningDB db;
  SqliteStatement q = db.conn().prepare(sql);
  return q.step() ? q.column_int(0) : -1;
}

struct ClickToggle : ::testing::Test {
  QTemporaryDir store;
  testing::ScopedEnv env;
  testing::ScriptedPrompter prompts;
  ScopedPrompter scoped{&prompts};
  testing::RecordingCanvasHost host{QStringLiteral("/drawings/1F平面図.dxf"), QStringLiteral("feedc0de")};
  DrawingView view;
  long long id = 0;
  void SetUp() override { testing::prepare_click_canvas(view, host, env, store); }
  void show(EntityList list, double x0, double y0, double x1, double y1) {
    view.set_entities(std::move(list));
    const double s = std::min(800.0 / (x1 - x0), 600.0 / (y1 - y0));
    view._scale = s;
    view._offset = {400.0 - s * (x0 + x1) / 2.0, 300.0 + s * (y0 + y1) / 2.0};
  }
  QPointF at(PointF p) const { return {p.x * view._scale + view._offset.x, -p.y * view._scale + view._offset.y}; }
  void click(PointF p) { view.measure_tool().apply_click_toggle(at(p), false, false); }
  long long rows(const std::string& where = "1") {
    return count_rows("SELECT COUNT(*) FROM feedback WHERE " + where);
  }
  long long templates(const std::string& where = "1") {
    return count_rows("SELECT COUNT(*) FROM shape_templates WHERE " + where);
  }
};

TEST_F(ClickToggle, ContainerRuleByPurpose) {
  struct Case {
    std::string purpose;
    double inner;  // side of the square inside the 4000 × 3000 room
    bool room_selected, inner_selected;
  };
  // 6,000,000 is the room: 1000² is under half, 2500² (6.25 m² ≈ 1.04×) is of the same grade.
  for (const Case& c : {Case{"structure", 1000, false, false}, Case{"structure", 2500, true, true},
                        Case{"glass", 1000, true, true}}) {
    SCOPED_TRACE(c.purpose + " " + std::to_string(c.inner));
    EntityList list;
    EntityPtr room = box_region(id, 0, 0, 4000, 3000);
    room->selected = true;
    EntityPtr inner = box_region(id, 500, 200, 500 + c.inner, 200 + c.inner);
    list = {room, inner, line(id, "FAR", {-20000, -20000}, {-19000, 20000})};
    show(list, -500, -500, 4500, 3500);
    view._measure_purpose = c.purpose;
    click({600, 300});
    EXPECT_EQ(inner->selected, c.inner_selected);
    // Two overlapping rooms of one grade: the later selection wins the dedup.
    if (c.inner != 2500) {
      EXPECT_EQ(room->selected, c.room_selected);
    }
  }
}

TEST_F(ClickToggle, NoHitInsideSelectedRegionDeselectsWithoutRow) {
  EntityPtr room = box_region(id, 0, 0, 4000, 3000, "HIDDEN");
  room->selected = true;
  show({room}, -500, -500, 4500, 3500);
  view._hidden_layers = {"HIDDEN"};
  view._measure_purpose = "structure";
  QSignalSpy sel(&view, &DrawingView::selectionChanged);
  click({2000, 1500});
  EXPECT_FALSE(room->selected);
  EXPECT_EQ(sel.count(), 1);
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(view._measure_undo_stack.size(), 1u);
}

// A click on a region outline measures it and takes its courtyards out of
// the total. Undo puts every figure's selection, exclusion and group back,
// the rooms measured before and a figure excluded while not selected
// included; redo brings the click's state back, and so for the click that
// takes the room out again.
TEST_F(ClickToggle, UndoAfterARoomWithHolesPutsEveryFigureBack) {
  auto outline = [&](double x0, double y0, double x1, double y1) {
    return testing::region_outline(id, x0, y0, x1, y1);
  };
  const EntityPtr outer = outline(0, 0, 30000, 20000);
  const EntityPtr yard1 = outline(2000, 2000, 6000, 6000);
  const EntityPtr yard2 = outline(10000, 2000, 14000, 8000);
  const EntityPtr pond = outline(3000, 3000, 4000, 4000);  // in a courtyard, not in the room
  const EntityPtr other = box_region(id, 40000, 0, 50000, 10000);
  const EntityPtr shaft = box_region(id, 41000, 1000, 42000, 2000);
  const EntityPtr loose = box_region(id, 60000, 0, 61000, 1000);
  other->selected = true;
  other->measure_group = 2;
  shaft->selected = true;
  shaft->subtract = true;
  shaft->measure_group = 2;
  loose->subtract = true;
  const EntityList all{outer, yard1, yard2, pond, other, shaft, loose};
  show(all, -10000, -40000, 90000, 60000);
  view._measure_purpose = "structure";
  view._measure_groups.push_back(MeasureGroup{7, "2F", 2});
  view._measure_groups.push_back(MeasureGroup{8, "3F", 3});
  view._measure_cur_grp = 1;

  // Selection, exclusion and, for a selected figure, its group.
  using State = std::vector<std::tuple<bool, bool, int>>;
  const auto state = [&] {
    State out;
    for (const EntityPtr& e : all) out.emplace_back(e->selected, e->subtract, e->selected ? e->measure_group : -1);
    return out;
  };
  const State before = state();
  click({20000, 15000});
  const State measured = state();
  ASSERT_TRUE(outer->selected);
  for (const EntityPtr& y : {yard1, yard2}) {
    EXPECT_TRUE(y->selected && y->subtract);
    EXPECT_EQ(y->measure_group, 1);
  }
  EXPECT_FALSE(pond->selected);

  ASSERT_TRUE(view.measure_undo());
  EXPECT_EQ(state(), before);
  ASSERT_TRUE(view.measure_redo());
  EXPECT_EQ(state(), measured);

  click({20000, 15000});
  ASSERT_FALSE(outer->selected);
  EXPECT_FALSE(yard1->selected || yard1->subtract || yard2->selected || yard2->subtract);
  const State released = state();
  ASSERT_TRUE(view.measure_undo());
  EXPECT_EQ(state(), measured);
  ASSERT_TRUE(view.measure_undo());
  EXPECT_EQ(state(), before);
  ASSERT_TRUE(view.measure_redo());
  ASSERT_TRUE(view.measure_redo());
  EXPECT_EQ(state(), released);
}

TEST_F(ClickToggle, ComposedRoomIsLearnedOnAcceptAndReject) {
  EntityList list;
  rect_lines(list, id, "WALL-OUT", 0, 0, 8240, 3240);
  rect_lines(list, id, "WALL-IN", 120, 120, 4060, 3120);
  rect_lines(list, id, "WALL-IN", 4180, 120, 8120, 3120);
  show(list, -500, -500, 8740, 3740);
  QSignalSpy learned(&view, &DrawingView::learningRecorded);
  click({2000, 1500});
  const EntityPtr room = view.entities.back();
  ASSERT_TRUE(room->is_composed);
  EXPECT_NEAR(room->area, 3940.0 * 3000.0, 1e-6);
  EXPECT_TRUE(room->selected);
  EXPECT_EQ(rows("label = 'accept' AND source = 'click'"), 1);
  EXPECT_EQ(templates("weight = 1.0 AND source = 'click'"), 1);
  EXPECT_NEAR(count_rows("SELECT CAST(area_mm2 AS INTEGER) FROM shape_templates"), 3940.0 * 3000.0, 1);
  ASSERT_EQ(learned.count(), 1);
  EXPECT_EQ(learned[0][0].toString(), "accept");
  EXPECT_EQ(learned[0][1].toInt(), 1);
  EXPECT_EQ(learned[0][2].toString(), "click");

  // The same place again: the room found again and taken out, a reject without a template.
  click({3000, 1000});
  EXPECT_FALSE(room->selected);
  EXPECT_EQ(rows("label = 'reject'"), 1);
  EXPECT_EQ(templates(), 1);
  EXPECT_EQ(learned.count(), 2);
  EXPECT_EQ(std::count_if(view.entities.begin(), view.entities.end(), [](const EntityPtr& e) { return e->is_composed && !e->deleted; }), 1);
}

TEST_F(ClickToggle, BoundaryLineTogglesItsRoomWithoutRow) {
  EntityList list;
  rect_lines(list, id, "WALL", 0, 0, 4000, 3000);
  EntityPtr room = box_region(id, 0, 0, 4000, 3000);
  list.push_back(room);
  show(list, -500, -500, 4500, 3500);
  view._source_to_composed[list[0]->entity_id] = room;
  // On the bottom wall line, the line's own pick wins over the region's edge.
  click({2000, 0});
  EXPECT_TRUE(room->selected);
  EXPECT_EQ(rows(), 0);
}

TEST_F(ClickToggle, AiHighlightIsRemovedFirstAndUndoneFirst) {
  for (bool loose : {false, true}) {
    SCOPED_TRACE(loose);
    EntityPtr cand = box_region(id, 0, 0, 4000, 3000);
    cand->extra_mut()._highlight_color = Color{255, 0, 0};
    cand->is_loose_closure = loose;
    show({cand, line(id, "FAR", {-20000, -20000}, {-19000, 20000})}, -500, -500, 4500, 3500);
    view._ai_highlight_active = true;
    view._ai_removed_highlights.clear();
    QSignalSpy sel(&view, &DrawingView::selectionChanged);
    const long long rows_before = rows();
    click({2000, 1500});
    EXPECT_FALSE(cand->selected);
    EXPECT_FALSE(cand->extra()._highlight_color);
    EXPECT_EQ(sel.count(), 0);
    EXPECT_EQ(rows(), rows_before);
    EXPECT_EQ(std::count(view.entities.begin(), view.entities.end(), cand), loose ? 0 : 1);
    ASSERT_EQ(view._ai_removed_highlights.size(), 1u);
    // A second click there: a candidate that left the list is not picked again.
    click({2000, 1500});
    EXPECT_EQ(cand->selected, !loose);
    EXPECT_TRUE(view.measure_undo());  // the selection step, if any
    EXPECT_TRUE(view.measure_undo());  // then the highlight comes back
    EXPECT_TRUE(cand->extra()._highlight_color);
    EXPECT_EQ(std::count(view.entities.begin(), view.entities.end(), cand), 1);
  }
}

TEST_F(ClickToggle, FrameFilterKeepsTheFigureInsideALargeComposedFrame) {
  // The drawing spans 12000 × 12000 (1.44e8): 30 % is 4.32e7, 8 % 1.152e7.
  struct Case {
    std::string purpose;
    double side;      // composed frame around the polyline
    bool frame_wins;  // frame kept by the filter (composed regions rank before polylines)
  };
  for (const Case& c : {Case{"structure", 10000, false}, Case{"structure", 5000, true}, Case{"glass", 5000, false}}) {
    SCOPED_TRACE(c.purpose + " " + std::to_string(c.side));
    EntityPtr frame = box_region(id, 0, 0, c.side, c.side);
    auto poly = std::make_shared<DrawingEntity>("LWPOLYLINE", ++id);
    poly->points = {{500, 500}, {2500, 500}, {2500, 2500}, {500, 2500}};
    poly->is_closed = true;
    poly->area = 4e6;
    poly->centroid = {1500, 1500};
    show({frame, poly, line(id, "EDGE", {0, 0}, {12000, 0}), line(id, "EDGE", {0, 12000}, {12000, 12000})}, -500,
         -500, 12500, 12500);
    view._measure_purpose = c.purpose;
    click({1500, 1500});
    EXPECT_EQ(frame->selected, c.frame_wins);
    // Without the frame the polyline's room is taken (the polyline, or the region composed on it).
    if (!c.frame_wins) {
      const auto sel = std::find_if(view.entities.begin(), view.entities.end(), [](const EntityPtr& e) { return e->selected; });
      ASSERT_NE(sel, view.entities.end());
      EXPECT_NEAR((*sel)->area, 4e6, 1e-6);
    }
  }
  // Only the frame under the click: the list stays unfiltered and the frame is taken.
  EntityPtr frame = box_region(id, 0, 0, 10000, 10000);
  show({frame, line(id, "EDGE", {0, 0}, {12000, 0}), line(id, "EDGE", {0, 12000}, {12000, 12000})}, -500, -500,
       12500, 12500);
  view._measure_purpose = "structure";
  click({8000, 8000});
  EXPECT_TRUE(frame->selected);
}

TEST_F(ClickToggle, ComposedCopyOfASelectedRoomTakesItOut) {
  EntityList list;
  rect_lines(list, id, "WALL-OUT", 0, 0, 8240, 3240);
  rect_lines(list, id, "WALL-IN", 120, 120, 4060, 3120);
  rect_lines(list, id, "WALL-IN", 4180, 120, 8120, 3120);
  // A measured copy of the left room, slightly larger (IoU ≈ 0.99), already selected.
  EntityPtr copy = box_region(id, 110, 110, 4070, 3130);
  copy->selected = true;
  copy->is_measured_region = true;
  list.push_back(copy);
  show(list, -500, -500, 8740, 3740);
  view._hidden_layers = {};
  view._measure_purpose = "unspecified";
  click({2000, 1500});
  EXPECT_FALSE(copy->selected);
  EXPECT_EQ(std::count_if(view.entities.begin(), view.entities.end(), [](const EntityPtr& e) { return e->selected; }),
            0);
}

TEST_F(ClickToggle, ShapeWarnings) {
  struct Case {
    std::string name;
    PointList pts;
    std::optional<double> area;  // forced area (fill ratio)
    PointF click;
    QString expected;  // empty: no warning
  };
  auto ring31 = [](int n) {
    PointList p;
    for (int i = 0; i < n - 3; ++i) p.push_back({4000.0 * i / (n - 3), 0});
    p.push_back({4000, 0});
    p.push_back({4000, 3000});
    p.push_back({0, 3000});
    return p;
  };
  const std::vector<Case> cases = {
      {"2 crossings", {{0, 500}, {1000, 0}, {2000, 1000}, {3000, 0}, {4000, 500}}, std::nullopt, {500, 420}, ""},
      // Its shoelace cancels to 0; a figure of no area is never measured, so it is given one.
      {"3 crossings", {{0, 500}, {1000, 0}, {2000, 1000}, {3000, 0}, {4000, 1000}, {5000, 500}}, 1.5e6,
       {500, 420},
       "この図形は自己交差が3箇所あります。\n正確な面積計算ができない可能性があります。\n\n平面図の部屋計測は「手動計測モード」を推奨します。"},
      {"31 points", ring31(31), 0.39 * 12e6, {2000, 1500},
       "この図形は複雑な形状（頂点31個、充填率39%）です。\n壁線以外の線が含まれている可能性があります。\n\n平面図の部屋計測は「手動計測モード」を推奨します。"},
      {"30 points", ring31(30), 0.39 * 12e6, {2000, 1500}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompts.shown.clear();
    EntityPtr r = region(id, c.pts);
    if (c.area) r->area = *c.area;
    show({r, line(id, "FAR", {-20000, -20000}, {-19000, 20000})}, -500, -500, 5500, 3500);
    click(c.click);
    ASSERT_TRUE(r->selected);
    if (c.expected.isEmpty()) {
      EXPECT_TRUE(prompts.shown.empty());
    } else {
      ASSERT_EQ(prompts.shown.size(), 1u);
      EXPECT_EQ(prompts.shown[0].title, QStringLiteral("形状品質警告"));
      EXPECT_EQ(prompts.shown[0].text, c.expected);
    }
  }
}

CandidateFeatures features_of(double area) {
  CandidateFeatures f;
  f.area_mm2 = area;
  f.n_vertices = 4;
  f.fill_ratio = 1.0;
  f.aspect_ratio = 1.0;
  return f;
}

TEST_F(ClickToggle, LearnedReorderGateAndBonuses) {
  // Nested sash candidates: the pane inside the frame.
  EntityPtr frame = box_region(id, 0, 0, 3000, 3000);
  EntityPtr pane = box_region(id, 1000, 1000, 2000, 2000);
  show({frame, pane, line(id, "FAR", {-30000, -30000}, {-29000, 30000})}, -500, -500, 3500, 3500);
  view._measure_purpose = "sash";
  {
    LearningDB db;
    for (int i = 0; i < 9; ++i) db.record_feedback(100 + i, "accept", features_of(1e6), "", "sash", "click");
  }
  EXPECT_EQ(view.click_learning().reorder_hits_by_learning({pane, frame}).front(), frame);  // sash: the largest wins
  click({1500, 1500});
  EXPECT_TRUE(pane->selected);  // 9 accepts: hit-test order kept; the click wrote the 10th
  ASSERT_TRUE(view.measure_undo());
  ASSERT_FALSE(pane->selected);
  click({1500, 1500});
  EXPECT_TRUE(frame->selected);
  EXPECT_FALSE(pane->selected);

  // A LINE of a room is scored as that room.
  EntityPtr wall = line(id, "WALL", {0, 0}, {3000, 0});
  view._source_to_composed[wall->entity_id] = frame;
  view._measure_purpose = "structure";
  EXPECT_EQ(view.click_learning().reorder_hits_by_learning({pane, wall}).front(), wall);
}

TEST_F(ClickToggle, GlassBonusAndStandardSizes) {
  // Areas 1, 4 and 9 (squares of side 1000, 2000, 3000 mm, centred): bonus 1.0, 0.625, 0.0.
  // Equal rectangles, no learning: the score is 0.30 × rect + 0.30 × bonus, so the order
  // is by bonus; with only the bonus differing, the smallest comes first.
  EntityPtr a = box_region(id, 1000, 1000, 2000, 2000);
  EntityPtr b = box_region(id, 500, 500, 2500, 2500);
  EntityPtr c = box_region(id, 0, 0, 3000, 3000);
  show({a, b, c}, -500, -500, 3500, 3500);
  view._measure_purpose = "glass";
  const EntityList order = view.click_learning().reorder_hits_by_learning({c, b, a});
  EXPECT_EQ(order, (EntityList{a, b, c}));

  // The symbols file: a pair of widths by one height, a zero width, a skipped category.
  const std::string file = (store.path() + "/data/building_symbols_standard.json").toStdString();
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream(file) << R"({"window_symbols": {"引違い窓": {"typical_width": [780, 1690], "height_mm": 2000},
                             "なし": {"width_mm": 0, "height_mm": 900}},
                             "_meta": {"x": {"width_mm": 1, "height_mm": 1}}})";
  view.click_learning().set_standard_specs_folders({std::filesystem::path(store.path().toStdString()) / "data"});
  view.click_learning().set_standard_specs(std::nullopt);
  const std::vector<StandardSize>& specs = view.click_learning().standard_specs();
  ASSERT_EQ(specs.size(), 2u);
  EXPECT_EQ(specs[0], (StandardSize{"window_symbols.引違い窓", 780, 2000}));
  EXPECT_EQ(specs[1], (StandardSize{"window_symbols.引違い窓", 1690, 2000}));
  EXPECT_DOUBLE_EQ(view.click_learning().compute_spec_score(1690, 2000, 1.0, 4), 1.0);
  EXPECT_DOUBLE_EQ(view.click_learning().compute_spec_score(1690, 2000, 1.0, 5), 0.0);
  // 2000 × 845 against 2000 × 780: d = 65 / 845.
  EXPECT_NEAR(view.click_learning().compute_spec_score(845, 2000, 1.0, 4), std::exp(-6.0 * 65.0 / 845.0), 1e-12);
}

TEST_F(ClickToggle, SimilarShapesTabAndEscape) {
  // Rooms of 3000 × 3000 taught to "structure", then three similar rooms and one very different.
  {
    LearningDB db;
    for (int i = 0; i < 12; ++i)
      db.record_shape_template(9e6 + i * 1e4, 1.0, 4, 3000 + i, 3000, 1.0, "structure", 1.0, "click");
    ASSERT_GT(ShapeClusterManager::rebuild_for_purpose("structure", db).second, 0);
  }
  EntityPtr accepted = box_region(id, 0, 0, 3000, 3000);
  EntityList rooms = {box_region(id, 4000, 0, 7000, 3000), box_region(id, 8000, 0, 11000, 3000),
                      box_region(id, 12000, 0, 15000, 3000)};
  EntityPtr odd = box_region(id, 0, 4000, 30000, 4300);
  EntityList list = {accepted, odd};
  list.insert(list.end(), rooms.begin(), rooms.end());
  show(list, -500, -500, 31000, 5000);
  QSignalSpy similar(&view, &DrawingView::similarHighlightsChanged);

  view._measure_purpose = "unspecified";
  view.click_learning().detect_similar_shapes(accepted, "unspecified");
  EXPECT_TRUE(view._similar_highlights.empty());
  view.click_learning().detect_similar_shapes(accepted, "glass");  // no clusters for glass
  EXPECT_TRUE(view._similar_highlights.empty());
  EXPECT_EQ(similar.count(), 0);

  view._measure_purpose = "structure";
  click({1500, 1500});
  ASSERT_TRUE(accepted->selected);
  EXPECT_EQ(view._similar_highlights, rooms);
  ASSERT_GE(similar.count(), 1);
  EXPECT_EQ(similar.back()[0].toInt(), 3);
  // The accepted room filled, the three similar ones outlined (looked at by eye).
  EXPECT_TRUE(view.images().render_to_image().save(QDir::temp().filePath(QStringLiteral("click_toggle_similar.png"))));

  // Escape: highlights gone, selection and undo untouched.
  const std::size_t undo = view._measure_undo_stack.size();
  view.measure_tool().clear_similar_highlights();
  EXPECT_TRUE(view._similar_highlights.empty());
  EXPECT_EQ(similar.back()[0].toInt(), 0);
  EXPECT_EQ(view._measure_undo_stack.size(), undo);
  EXPECT_TRUE(accepted->selected);

  // Tab after one of three was selected meanwhile: 2, and one undo takes both out.
  view.click_learning().detect_similar_shapes(accepted, "structure");
  ASSERT_EQ(view._similar_highlights.size(), 3u);
  rooms[0]->selected = true;
  const long long rows_before = rows();
  EXPECT_EQ(view.measure_tool().select_similar_highlights(), 2);
  EXPECT_TRUE(rooms[1]->selected && rooms[2]->selected);
  EXPECT_EQ(rows(), rows_before);
  view.measure_undo();
  EXPECT_FALSE(rooms[1]->selected || rooms[2]->selected);
  EXPECT_TRUE(rooms[0]->selected);
}

TEST_F(ClickToggle, MigrationAddsOnceAtRealSize) {
  view._base_scale = 50.0;
  EntityPtr measured = box_region(id, 0, 0, 20, 30);
  measured->is_measured_region = true;
  EntityPtr sparse = region(id, {{0, 100}, {100, 100}, {100, 200}, {90, 200}, {90, 110}, {0, 110}});  // fill 0.19
  sparse->is_measured_region = true;
  // 2100 × 2100 units is a 105 m square at base 50: the store refuses sides over 100 m, so it is not counted.
  EntityPtr refused = box_region(id, 300, 300, 2400, 2400);
  refused->is_measured_region = true;
  show({measured, sparse, refused}, -10, -10, 200, 210);
  view._base_scale = 50.0;
  view._measure_purpose = "structure";
  EXPECT_EQ(view.click_learning().migrate_measurements_to_shape_templates(), 1);
  EXPECT_EQ(view.click_learning().migrate_measurements_to_shape_templates(), 0);
  EXPECT_EQ(templates("source = 'migration_measured' AND weight = 3.0 AND ABS(width_mm - 1000) < 1e-6 AND "
                      "ABS(height_mm - 1500) < 1e-6 AND purpose = 'structure'"),
            1);
  EXPECT_EQ(templates(), 1);
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// The similar-shape highlights on the screen paint: a dashed cyan outline
// round each unselected highlight (none round a selected one) and "Tab" by the
// first one; the output render leaves them out.
TEST_F(ClickToggle, SimilarHighlightsArePaintedOnScreenOnly) {
  EntityPtr a = box_region(id, 0, 0, 3000, 3000), b = box_region(id, 4000, 0, 7000, 3000),
            c = box_region(id, 8000, 0, 11000, 3000);
  show({a, b, c}, -500, -2000, 11500, 5000);
  view.app_mode = AppMode::MEASURE;
  const QColor cyan(0, 200, 255);
  auto cyan_in = [&](const QImage& img, PointF lo, PointF hi) {
    const QPointF p = at(lo), q = at(hi);
    const QRect box = QRectF(p, q).normalized().toAlignedRect().adjusted(-3, -3, 3, 3);
    return testing::pixels_near(img.copy(box), cyan, 40);
  };
  const QImage before = view.grab().toImage();
  EXPECT_EQ(cyan_in(before, {-500, -500}, {11500, 3500}), 0);

  b->selected = true;
  view._similar_highlights = {a, b, c};
  const QImage shown = view.grab().toImage();
  EXPECT_GT(cyan_in(shown, {0, 0}, {3000, 3000}), 100);
  EXPECT_GT(cyan_in(shown, {8000, 0}, {11000, 3000}), 100);
  // The selected one is not outlined (its selection fill is another colour).
  const QPointF bl = at({4000, 0}), tr = at({7000, 3000});
  EXPECT_EQ(testing::pixels_near(shown.copy(QRectF(bl, tr).normalized().toAlignedRect().adjusted(3, 3, -3, -3)), cyan, 40),
            0);
  // "Tab" 10 px right of and above the first highlight's mean vertex, (1500, 1500).
  const QPointF mid = at({1500, 1500});
  const QImage tab = shown.copy(QRect(static_cast<int>(mid.x()) + 8, static_cast<int>(mid.y()) - 26, 40, 20));
  EXPECT_GT(testing::pixels_near(tab, cyan, 40), 10);
  shown.save(QDir::temp().filePath(QStringLiteral("click_toggle_similar_screen.png")));

  // One highlight: no "Tab".
  view._similar_highlights = {a};
  EXPECT_EQ(testing::pixels_near(view.grab().toImage().copy(
                                     QRect(static_cast<int>(mid.x()) + 8, static_cast<int>(mid.y()) - 26, 40, 20)),
                                 cyan, 40),
            0);
  // Output renders never show them.
  view._similar_highlights = {a, c};
  EXPECT_EQ(cyan_in(view.images().render_to_image(), {-500, -500}, {11500, 3500}), 0);
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

EntityPtr region_outline(long long& id, double x0, double y0, double x1, double y1) {
  auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", ++id);
  e->layer = "PELMORA_REGION";
  e->points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  e->is_closed = true;
  e->area = (x1 - x0) * (y1 - y0);
  e->centroid = {(x0 + x1) / 2, (y0 + y1) / 2};
  return e;
}

// An outline on the region layer around 17 smaller outlines is a block, never
// what a click means: a click in it away from its children, where no room can be
// composed, says so in the status bar and selects nothing; a click on a child
// selects the child.
TEST_F(ClickToggle, RegionBlockIsPassedOverAndAnOpenPlaceSaysSo) {
  const EntityPtr block = region_outline(id, 0, 0, 10000, 10000);
  EntityList list{block};
  for (int i = 0; i < 17; ++i) list.push_back(region_outline(id, 100 + i * 550, 8000, 600 + i * 550, 8500));
  const EntityPtr child = list[5];
  show(list, -500, -500, 10500, 10500);
  view._main_window_ref = &host;

  click({5000, 3000});
  EXPECT_FALSE(block->selected);
  for (const EntityPtr& e : view.entities) EXPECT_FALSE(e->selected);
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages.back().first,
            QStringLiteral("⛔ この場所は枠が閉じておらず自動検出できません。『□ 2点で枠』（対角2点クリック）または手動計測モードをお試しください"));
  EXPECT_EQ(host.messages.back().second, 7000);
  EXPECT_EQ(view._measure_undo_stack.size(), 1u);
  EXPECT_EQ(rows(), 0);

  click({child->centroid.x, child->centroid.y});
  EXPECT_TRUE(child->selected);
  EXPECT_FALSE(block->selected);
}

// Of the composed regions under a click the user's own (the smallest of them)
// is toggled, before a smaller automatic one.
TEST_F(ClickToggle, UserAddedRegionIsPreferredOverASmallerAutomaticOne) {
  const EntityPtr automatic = box_region(id, 4500, 4500, 5500, 5500);
  const EntityPtr mine_big = box_region(id, 3000, 3000, 7000, 7000);
  const EntityPtr mine = box_region(id, 4000, 4000, 6000, 6000);
  mine->is_user_added = mine_big->is_user_added = true;
  const EntityPtr far = line(id, "0", {0, 0}, {20000, 20000});  // widens the drawing past the frame filter
  show({automatic, mine_big, mine, far}, -500, -500, 20500, 20500);
  click({5000, 5000});
  EXPECT_TRUE(mine->selected);
  EXPECT_FALSE(automatic->selected);
  EXPECT_FALSE(mine_big->selected);
  EXPECT_EQ(rows("label = 'accept' AND source = 'click'"), 1);
}

// The batch feedback of range selection and the context menu: one row per
// composed region of the list (other figures write none), templates only for
// accepts, one signal per batch, nothing outside measure mode.
TEST_F(ClickToggle, EntityFeedbackWritesOneRowPerComposedRegion) {
  const EntityPtr a = box_region(id, 0, 0, 3000, 2000), b = box_region(id, 4000, 0, 6500, 2000);
  const EntityPtr wall = line(id, "WALL", {0, -100}, {6500, -100});
  show({a, b, wall}, -500, -500, 7000, 2500);
  QSignalSpy learned(&view, &DrawingView::learningRecorded);

  view.app_mode = AppMode::EDIT;
  view.click_learning().record_entity_feedback({a, b, wall}, "accept");
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(learned.count(), 0);

  view.app_mode = AppMode::MEASURE;
  view.click_learning().record_entity_feedback({a, b, wall}, "accept");
  EXPECT_EQ(rows("label = 'accept'"), 2);
  EXPECT_EQ(templates(), 2);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM feedback WHERE ABS(area_mm2 - 6e6) < 1e-6 AND cx = 1500 AND cy = 1000"), 1);
  ASSERT_EQ(learned.count(), 1);
  EXPECT_EQ(learned[0][0].toString(), "accept");
  EXPECT_EQ(learned[0][1].toInt(), 2);
  EXPECT_EQ(learned[0][2].toString(), "batch");

  view.click_learning().record_entity_feedback({b}, "reject");
  EXPECT_EQ(rows("label = 'reject'"), 1);
  EXPECT_EQ(templates(), 2);
  ASSERT_EQ(learned.count(), 2);
  EXPECT_EQ(learned[1][1].toInt(), 1);

  view.click_learning().record_entity_feedback({wall}, "accept");  // nothing written: no signal
  EXPECT_EQ(learned.count(), 2);
  EXPECT_EQ(rows(), 3);
}

}  // namespace
}  // namespace korvane
