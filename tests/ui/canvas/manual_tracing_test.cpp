// Manual tracing on the real canvas: presses and snap, the menu, arcs,
// closing with the real-size check, learning feedback and the painters.
#include "core/canvas/canvas_fixtures.h"
#include "core/canvas/manual_undo.h"
#include "core/figures/manual_shape.h"
#include "core/learning/learning_writer.h"
#include "io/learning/learning_db.h"
#include "io/learning/learning_db_writer.h"
#include "support/scoped_env.h"
#include "support/manual_shapes.h"
#include "support/real_menu_prompter.h"
#include "support/scripted_prompter.h"
#include "ui/canvas/drawing_view.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QInputDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace korvane {
namespace {

using testing_canvas::make_line;

struct RecordingWriter : LearningWriter {
  std::vector<FeedbackWrite> rows;
  void write(const FeedbackWrite& w) override { rows.push_back(w); }
};

// 800 × 600 canvas in manual mode, one pixel per drawing unit, drawing
// (x, y) at screen (100 + x, 500 − y).
class ManualTracing : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(800, 600);
    view.app_mode = AppMode::MANUAL;
    view.click_learning().set_learning_writer(writer);
    place();
  }
  void place() {
    view._scale = 1.0;
    view._offset = {100.0, 500.0};
  }
  void set_drawing(EntityList list) {
    view.set_entities(std::move(list));
    place();
  }
  static QPointF screen(double x, double y) { return {100.0 + x, 500.0 - y}; }
  void send(QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::LeftButton) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent ev(type, pos, view.mapToGlobal(pos), button, held, Qt::NoModifier);
    QApplication::sendEvent(&view, &ev);
  }
  void click(QPointF pos, Qt::MouseButton button = Qt::LeftButton) {
    send(QEvent::MouseButtonPress, pos, button);
    send(QEvent::MouseButtonRelease, pos, button);
  }
  // The mouse moved over the drawing point p without a button.
  void hover(PointF p) { send(QEvent::MouseMove, screen(p.x, p.y), Qt::NoButton); }
  std::size_t traced() const { return view._manual_current ? view._manual_current->vertices.size() : 0; }
  void set_current(PointList v, long long id = 0) {
    view._manual_current = std::make_shared<ManualShape>(id);
    view._manual_current->vertices = std::move(v);
    view._manual_next_id = id + 1;
  }

  testing::ScriptedPrompter prompter;
  ScopedPrompter scoped{&prompter};
  std::shared_ptr<RecordingWriter> writer = std::make_shared<RecordingWriter>();
  DrawingView view;
};

TEST_F(ManualTracing, ClosingRadiusIsStrictlyBelowTwentyPixels) {
  struct Case {
    double dx;
    bool closes;
  };
  for (const Case c : {Case{19.0, true}, Case{20.0, false}}) {
    SCOPED_TRACE(c.dx);
    view._manual_shapes.clear();
    view._manual_current.reset();
    click(screen(0, 0));
    click(screen(1000, 0));
    click(screen(1000, 1000));
    ASSERT_EQ(traced(), 3u);
    click(screen(0, 0) + QPointF(0, -c.dx));  // c.dx pixels above the first vertex
    if (c.closes) {
      ASSERT_EQ(view._manual_shapes.size(), 1u);
      EXPECT_FALSE(view._manual_current);
      EXPECT_TRUE(view._manual_shapes[0]->closed);
      EXPECT_EQ(view._manual_shapes[0]->vertices.size(), 3u);
      EXPECT_EQ(view._manual_shapes[0]->area, 500000.0);
    } else {
      EXPECT_TRUE(view._manual_shapes.empty());
      EXPECT_EQ(traced(), 4u);
    }
  }
}

TEST_F(ManualTracing, TwoVerticesDoNotCloseAndADoubleClickAddsOne) {
  click(screen(0, 0));
  send(QEvent::MouseButtonPress, screen(4000 / 10.0, 0));
  send(QEvent::MouseButtonRelease, screen(400, 0));
  send(QEvent::MouseButtonDblClick, screen(400, 0));
  send(QEvent::MouseButtonRelease, screen(400, 0));
  EXPECT_EQ(traced(), 2u);
  // With two vertices a click on the first is snapped onto it and added.
  click(screen(0, 0) + QPointF(3, 0));
  ASSERT_EQ(traced(), 3u);
  EXPECT_EQ(view._manual_current->vertices[2], (PointF{0, 0}));
  click(screen(0, 0) + QPointF(5, 5));
  EXPECT_EQ(view._manual_shapes.size(), 1u);
  // Other buttons than left and right do nothing; the middle one pans.
  click(screen(300, 300), Qt::BackButton);
  EXPECT_FALSE(view._manual_current);
}

TEST_F(ManualTracing, SnapPassesAndTies) {
  // Line a: (0,0)–(200,0), middle (100,0). Line b starts at (100,20).
  set_drawing({make_line(1, 0, 0, 200, 0), make_line(2, 100, 20, 300, 20)});
  auto [p, kind] = view._manual_snap({100, 10});  // both 10 px away
  EXPECT_EQ(p, (PointF{100, 20}));
  EXPECT_EQ(kind, "端点");
  std::tie(p, kind) = view._manual_snap({100, 9});
  EXPECT_EQ(p, (PointF{100, 0}));
  EXPECT_EQ(kind, "中点");
  // A vertex of the traced shape wins only when strictly closer.
  set_current({{100, 0}}, 0);
  std::tie(p, kind) = view._manual_snap({100, 10});
  EXPECT_EQ(kind, "端点");
  std::tie(p, kind) = view._manual_snap({100, 9});
  EXPECT_EQ(kind, "中点");  // the midpoint there is the same point, found first
  view._snap_enabled = false;
  std::tie(p, kind) = view._manual_snap({100, 9});
  EXPECT_EQ(kind, "既存頂点");
  EXPECT_EQ(p, (PointF{100, 0}));
  // Nothing within 18 px: the point itself.
  std::tie(p, kind) = view._manual_snap({600, 300});
  EXPECT_EQ(p, (PointF{600, 300}));
  EXPECT_FALSE(kind);
}

// A door swing (quarter arc of radius 300 about the origin, flattened into
// 7.5° steps as a drawing is read) beside a wall corner at (290, 50): the
// click lands on the corner, not on the flattening point 4 px away; the arc
// itself offers its true ends, its centre and its middle.
TEST_F(ManualTracing, AnArcOffersItsEndsCentreAndMiddleNeverItsFlatteningPoints) {
  auto swing = std::make_shared<DrawingEntity>("ARC", 5);
  PointList flat;
  for (int i = 0; i <= 12; ++i) {
    const double a = i * 7.5 * std::numbers::pi / 180.0;
    flat.push_back({300 * std::cos(a), 300 * std::sin(a)});
  }
  swing->points = flat;
  swing->arc_mut().arc_r = 300;
  swing->arc_mut().arc_sa = 0;
  swing->arc_mut().arc_ea = 90;
  set_drawing({swing, make_line(1, 290, 50, 290, 500)});

  click(screen(295, 42));
  ASSERT_EQ(traced(), 1u);
  EXPECT_EQ(view._manual_current->vertices[0], (PointF{290, 50})) << "a flattening point of the arc was taken";
  view._manual_current.reset();

  const double h = 300 * std::sqrt(0.5);
  struct Case {
    PointF at;
    PointF snapped;
    const char* kind;
  };
  for (const Case& c : {Case{{303, 2}, {300, 0}, "端点"}, Case{{2, 305}, {0, 300}, "端点"},
                        Case{{-3, 4}, {0, 0}, "中心"}, Case{{h + 3, h - 2}, {h, h}, "中点"}}) {
    SCOPED_TRACE(c.kind);
    const auto [p, kind] = view._manual_snap(c.at);
    EXPECT_NEAR(p.x, c.snapped.x, 1e-9);
    EXPECT_NEAR(p.y, c.snapped.y, 1e-9);
    EXPECT_EQ(kind, c.kind);
  }
  // Between two flattening points and away from everything else: no snap.
  const auto [p, kind] = view._manual_snap({300 * std::cos(0.4), 300 * std::sin(0.4)});
  EXPECT_FALSE(kind) << "snapped to " << p.x << ", " << p.y;
}

TEST_F(ManualTracing, MidpointBeyondObjectSnapRadiusIsNotOfferedButAVertexIs) {
  set_drawing({make_line(1, 0, 0, 1000, 0), make_line(2, 500, 33, 900, 33)});
  // The middle (500, 0) is 16 px away, beyond the 15 px object-snap radius;
  // the vertex (500, 33) is 17 px away, inside the 18 px catch.
  const auto [p, kind] = view._manual_snap({500, 16});
  EXPECT_EQ(p, (PointF{500, 33}));
  EXPECT_EQ(kind, "端点");
  click(screen(500, 16));
  ASSERT_EQ(traced(), 1u);
  EXPECT_EQ(view._manual_current->vertices[0], (PointF{500, 33}));
}

TEST_F(ManualTracing, MenuEntriesFollowTheState) {
  auto texts = [&](QPointF pos) {
    QStringList out;
    const auto menu = view.tools().manual.build_menu(pos);
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
  };
  EXPECT_TRUE(texts({0, 0}).isEmpty());
  set_current({{0, 0}, {1000, 0}});
  EXPECT_EQ(texts({0, 0}), (QStringList{"↩ 最後の頂点を取り消す", "-", "⌒ 最後の辺をARCに変換（半径を指定）", "-",
                                        "✖ 作業中の図形を破棄"}));
  view._manual_current->vertices.push_back({1000, 1000});
  view._manual_shapes.push_back(std::make_shared<ManualShape>(7));
  EXPECT_EQ(texts({0, 0}),
            (QStringList{"✅ 図形を閉じて確定", "↩ 最後の頂点を取り消す", "-", "⌒ 最後の辺をARCに変換（半径を指定）", "-",
                         "± 最後の図形の除外/計算対象を切り替え", "🗑 最後の確定図形を削除", "-",
                         "✖ 作業中の図形を破棄"}));
  // A right press runs the menu through the prompter; the chosen entry acts.
  view._manual_shapes.clear();
  prompter.menu_answers.push_back(0);
  click(screen(500, 500), Qt::RightButton);
  ASSERT_EQ(view._manual_shapes.size(), 1u);
  EXPECT_FALSE(view._manual_current);
}

// Through the real menu: "🗑 最後の確定図形を削除" deletes one shape, teaches
// one reject, and one undo brings it back.
TEST_F(ManualTracing, TheRealMenuRunsThePickedEntryOnce) {
  testing::RealMenuPrompter menus;
  ScopedPrompter scoped_menus(&menus);
  view.show();
  for (long long id : {1, 2, 3}) {
    const double x = 2000.0 * static_cast<double>(id);
    set_current({{x, 0}, {x + 1000, 0}, {x + 1000, 1000}, {x, 1000}}, id);
    view.tools().manual.close_shape();
  }
  ASSERT_EQ(view._manual_shapes.size(), 3u);
  const std::size_t taught = writer->rows.size();
  menus.pick = QStringLiteral("最後の確定図形を削除");
  view.tools().manual.right_menu(screen(500, 500), view.mapToGlobal(screen(500, 500).toPoint()));
  EXPECT_EQ(menus.menus_run, 1);
  EXPECT_EQ(view._manual_shapes.size(), 2u);
  ASSERT_EQ(writer->rows.size(), taught + 1);
  EXPECT_EQ(writer->rows.back().label, "reject");
  ASSERT_TRUE(view.manual_undo());
  EXPECT_EQ(view._manual_shapes.size(), 3u);
}

TEST_F(ManualTracing, ArcOnTheLastEdgeAndItsUndo) {
  click(screen(0, 0));
  click(screen(1000, 0));
  prompter.dialog_answers.push_back([](QDialog& d) {
    auto* input = qobject_cast<QInputDialog*>(&d);
    if (!input) return int(QDialog::Rejected);
    EXPECT_EQ(input->labelText(), "半径を入力してください:");
    EXPECT_EQ(input->doubleValue(), 700.0);
    EXPECT_EQ(input->doubleMinimum(), 500.0);
    EXPECT_EQ(input->doubleMaximum(), 100000.0);
    EXPECT_EQ(input->doubleDecimals(), 2);
    return int(QDialog::Accepted);
  });
  view.tools().manual.set_arc_edge();
  ASSERT_EQ(prompter.dialog_titles, QStringList{"ARC辺の半径"});
  const ArcEdge* arc = view._manual_current->arc_edges.find({0, 1});
  ASSERT_TRUE(arc);
  EXPECT_NEAR(arc->cx, 500.0, 1e-9);
  EXPECT_NEAR(arc->cy, 489.9, 0.05);
  EXPECT_NEAR(arc->ea - arc->sa, 91.2, 0.05);
  // Cancel changes nothing.
  view.tools().manual.set_arc_edge();
  EXPECT_EQ(view._manual_current->arc_edges.size(), 1u);
  // Removing the last vertex drops the arc; one undo brings back both.
  view.tools().manual.undo_vertex();
  EXPECT_EQ(traced(), 1u);
  EXPECT_TRUE(view._manual_current->arc_edges.empty());
  ASSERT_TRUE(view.manual_undo());
  EXPECT_EQ(traced(), 2u);
  EXPECT_TRUE(view._manual_current->arc_edges.find({0, 1}));
  // Closed with a third vertex, the arc's segment is in the area.
  click(screen(500, 1000));
  view.tools().manual.close_shape();
  ASSERT_EQ(view._manual_shapes.size(), 1u);
  const double theta = 91.2 * std::acos(-1.0) / 180.0;
  EXPECT_NEAR(view._manual_shapes[0]->area, 500000.0 + 0.5 * 700 * 700 * (theta - std::sin(theta)), 300.0);
}

TEST_F(ManualTracing, ImplausibleSizesAskBeforeKeeping) {
  // Longest edge 150 m: no suggestion line; No leaves nothing confirmed and no accept row.
  set_current({{0, 0}, {150000, 0}, {150000, 1000}, {0, 1000}}, 0);
  prompter.answers.push_back(QMessageBox::No);
  QSignalSpy changed(&view, &DrawingView::manualShapesChanged);
  view.tools().manual.close_shape();
  ASSERT_EQ(prompter.shown.size(), 1u);
  EXPECT_EQ(prompter.shown[0].title, "⚠ 測定値チェック");
  EXPECT_EQ(prompter.shown[0].icon, QMessageBox::Warning);
  EXPECT_EQ(prompter.shown[0].text,
            "実寸 150.0m は建築部材としては大きすぎます。\n\n選択された最大辺の実寸: 150.00m\n現在の基準縮尺: 1/50\n\n\n"
            "続行しますか？");
  EXPECT_TRUE(view._manual_shapes.empty());
  EXPECT_FALSE(view._manual_current);
  EXPECT_TRUE(writer->rows.empty());
  EXPECT_EQ(changed.count(), 1);
  // Undo brings the shape in progress back.
  ASSERT_TRUE(view.manual_undo());
  ASSERT_TRUE(view._manual_current);
  EXPECT_EQ(traced(), 4u);

  // 0.5 mm: the too-small message and 1/10; Yes keeps it.
  set_current({{0, 0}, {0.5, 0}, {0.5, 0.3}, {0, 0.3}}, 1);
  prompter.answers.push_back(QMessageBox::Yes);
  view.tools().manual.close_shape();
  ASSERT_EQ(prompter.shown.size(), 2u);
  EXPECT_TRUE(prompter.shown[1].text.startsWith("実寸 0.50mm は小さすぎます。\n\n選択された最大辺の実寸: 0.00m\n"));
  EXPECT_TRUE(prompter.shown[1].text.contains("\n\n考えられる原因: 縮尺が 1/10 の可能性はありませんか？\n\n続行しますか？"));
  EXPECT_EQ(view._manual_shapes.size(), 1u);
  // Under 1 unit on a side: no feedback and no signal.
  EXPECT_TRUE(writer->rows.empty());
  // A plausible shape asks nothing.
  set_current({{0, 0}, {4000, 0}, {4000, 3000}, {0, 3000}}, 2);
  view.tools().manual.close_shape();
  EXPECT_EQ(prompter.shown.size(), 2u);
  EXPECT_EQ(view._manual_shapes.size(), 2u);
  EXPECT_NEAR(view.get_manual_shape_area_m2(*view._manual_shapes[1]), 12.0, 1e-12);
}

TEST_F(ManualTracing, ClosingAndDeletingTeach) {
  view._base_scale = 50;
  view._measure_purpose = "glass";
  QSignalSpy learned(&view, &DrawingView::learningRecorded);
  set_current({{0, 0}, {1000, 0}, {1000, 500}, {0, 500}}, 3);
  view.tools().manual.close_shape();
  ASSERT_EQ(writer->rows.size(), 1u);
  const FeedbackWrite& a = writer->rows[0];
  EXPECT_EQ(a.entity_id, 1'000'003);
  EXPECT_EQ(a.label, "accept");
  EXPECT_EQ(a.source, "manual");
  EXPECT_EQ(a.purpose, "glass");
  ASSERT_TRUE(a.shape_template);
  EXPECT_EQ(a.shape_template->weight, 5.0);
  EXPECT_EQ(a.shape_template->width_mm, 50000.0);
  EXPECT_EQ(a.shape_template->height_mm, 25000.0);
  EXPECT_EQ(a.shape_template->area_mm2, 1'250'000'000.0);
  EXPECT_EQ(a.shape_template->aspect_ratio, 2.0);
  EXPECT_EQ(a.shape_template->fill_ratio, 1.0);
  EXPECT_EQ(a.shape_template->n_vertices, 4);
  EXPECT_EQ(a.shape_template->source, "manual");
  EXPECT_EQ(a.features.area_mm2, 500000.0 * 50 * 50);
  ASSERT_EQ(learned.count(), 1);
  EXPECT_EQ(learned[0][0].toString(), "accept");
  EXPECT_EQ(learned[0][1].toInt(), 1);
  EXPECT_EQ(learned[0][2].toString(), "manual");
  // Deleting the last shape: reject without a template.
  view.tools().manual.delete_last();
  ASSERT_EQ(writer->rows.size(), 2u);
  EXPECT_EQ(writer->rows[1].entity_id, 1'000'003);
  EXPECT_EQ(writer->rows[1].label, "reject");
  EXPECT_FALSE(writer->rows[1].shape_template);
  EXPECT_TRUE(view._manual_shapes.empty());
  // Undo, exclusion and discarding teach nothing.
  ASSERT_TRUE(view.manual_undo());
  view.tools().manual.toggle_subtract();
  EXPECT_TRUE(view._manual_shapes[0]->subtract);
  set_current({{0, 0}, {5, 5}}, 9);
  view.tools().manual.discard_current();
  EXPECT_FALSE(view._manual_current);
  EXPECT_EQ(writer->rows.size(), 2u);
  // A failing store never reaches the user.
  struct Failing : LearningWriter {
    void write(const FeedbackWrite&) override { throw std::runtime_error("locked"); }
  };
  view.click_learning().set_learning_writer(std::make_shared<Failing>());
  set_current({{0, 0}, {1000, 0}, {1000, 1000}}, 10);
  view.tools().manual.close_shape();
  EXPECT_EQ(view._manual_shapes.size(), 2u);
  EXPECT_EQ(learned.count(), 2);
}

TEST_F(ManualTracing, ClearAllAsksAndRejectsEveryShape) {
  set_current({{0, 0}, {5, 5}}, 0);
  view.tools().manual.clear_all();
  EXPECT_TRUE(prompter.shown.empty());  // only a shape in progress: nothing
  for (int i = 0; i < 2; ++i) {
    set_current({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, i);
    view.tools().manual.close_shape();
  }
  writer->rows.clear();
  set_current({{0, 0}, {5, 5}}, 2);
  prompter.answers.push_back(QMessageBox::No);
  view.tools().manual.clear_all();
  ASSERT_EQ(prompter.shown.size(), 1u);
  EXPECT_EQ(prompter.shown[0].title, "手動計測クリア");
  EXPECT_EQ(prompter.shown[0].text, "手動計測図形（2個）を全て削除しますか？");
  EXPECT_EQ(view._manual_shapes.size(), 2u);
  EXPECT_TRUE(writer->rows.empty());
  prompter.answers.push_back(QMessageBox::Yes);
  view.tools().manual.clear_all();
  EXPECT_TRUE(view._manual_shapes.empty());
  EXPECT_FALSE(view._manual_current);
  ASSERT_EQ(writer->rows.size(), 2u);
  EXPECT_EQ(writer->rows[0].label, "reject");
  EXPECT_EQ(writer->rows[1].entity_id, 1'000'001);
  EXPECT_EQ(view._manual_next_id, 3);
  ASSERT_TRUE(view.manual_undo());
  EXPECT_EQ(view._manual_shapes.size(), 2u);
}

TEST_F(ManualTracing, FeedbackReachesTheLearningDatabase) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  testing::ScopedEnv env;
  env.set(std::string(LearningDB::DB_DIR_ENV), dir.path().toStdString());
  view.click_learning().set_learning_writer(std::make_shared<LearningDbWriter>());
  view._base_scale = 50;
  set_current({{0, 0}, {1000, 0}, {1000, 500}, {0, 500}}, 3);
  view.tools().manual.close_shape();
  view.tools().manual.delete_last();
  LearningDB db;
  EXPECT_EQ(db.get_label_counts(), (std::map<std::string, long long>{{"accept", 1}, {"reject", 1}}));
  EXPECT_EQ(db.get_shape_template_count(), 1);
  const auto rows = db.get_training_data();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].source, "manual");
  EXPECT_EQ(rows[0].area_mm2, 1'250'000'000.0);
  EXPECT_EQ(db.get_area_stats().count, 1);
}

// ---- painting ----

QColor pixel(const QImage& img, double x, double y) { return img.pixelColor(static_cast<int>(x), static_cast<int>(y)); }

int count_near(const QImage& img, QRect area, QColor want, int tol) {
  int n = 0;
  for (int y = std::max(0, area.top()); y <= std::min(img.height() - 1, area.bottom()); ++y) {
    for (int x = std::max(0, area.left()); x <= std::min(img.width() - 1, area.right()); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (std::abs(c.red() - want.red()) <= tol && std::abs(c.green() - want.green()) <= tol &&
          std::abs(c.blue() - want.blue()) <= tol) {
        ++n;
      }
    }
  }
  return n;
}


TEST_F(ManualTracing, OutputRenderShowsShapesButNothingThatFollowsTheMouse) {
  // Drawing units are screen pixels here: a 300 × 200 rectangle A at (0, 0),
  // an excluded one with id 6 (same colour as id 0) at (400, 0).
  view._manual_shapes = {testing::closed_rect_shape(0, 0, 0, 300, 200), testing::closed_rect_shape(6, 400, 0, 200, 200)};
  view._manual_shapes[1]->subtract = true;
  view.renumber_manual_shapes();
  view._manual_highlight = view._manual_shapes[0];
  const QImage out = view.images().render_to_image();
  ASSERT_EQ(out.size(), QSize(800, 600));
  // Fills: the colour (255, 200, 0) at alpha 40 over the background, and grey for the excluded shape.
  auto blend = [](int c, int bg) { return bg + (c - bg) * 40 / 255.0; };
  const QColor a_fill = pixel(out, 100 + 40, 500 - 150);
  EXPECT_NEAR(a_fill.red(), blend(255, 30), 2);
  EXPECT_NEAR(a_fill.green(), blend(200, 30), 2);
  EXPECT_NEAR(a_fill.blue(), blend(0, 30), 2);
  const QColor b_fill = pixel(out, 500 + 40, 500 - 150);
  EXPECT_NEAR(b_fill.red(), blend(70, 30), 2);
  EXPECT_EQ(b_fill.red(), b_fill.green());
  EXPECT_EQ(b_fill.green(), b_fill.blue());
  // Both outlines in (255, 200, 0): ids 0 and 6 share it; no yellow highlight glow in output.
  EXPECT_GT(count_near(out, QRect(180, 497, 40, 6), QColor(255, 200, 0), 10), 20);
  EXPECT_GT(count_near(out, QRect(580, 497, 40, 6), QColor(255, 200, 0), 10), 20);
  EXPECT_EQ(count_near(out, QRect(0, 0, 800, 600), QColor(255, 255, 0), 12), 0);
  // Vertex markers (dark discs), white area text at the vertex mean, edge lengths.
  EXPECT_GT(count_near(out, QRect(100 + 300 - 3, 500 - 200 - 3, 7, 7), QColor(30, 30, 30), 3), 10);
  EXPECT_GT(count_near(out, QRect(100 + 150, 500 - 100 - 14, 110, 18), QColor(255, 255, 255), 60), 10);
  EXPECT_GT(count_near(out, QRect(100 + 150, 500 - 14, 60, 12), QColor(255, 220, 120), 60), 5);

  // The mouse, a shape in progress with the closing preview: the output gains
  // the shape's lines and markers but no rubber line, snap marker, preview or hint.
  auto bare = [&] {
    view._manual_current.reset();
    view.tools().manual.cancel();
    return view.images().render_to_image();
  }();
  view._manual_current = std::make_shared<ManualShape>(1);
  view._manual_current->vertices = {{0, 300}, {200, 300}, {200, 400}};
  hover(PointF{5, 303});
  const QImage traced_out = view.images().render_to_image();
  const QColor line_colour(0, 200, 255);  // id 1
  EXPECT_GT(count_near(traced_out, QRect(150, 500 - 300 - 1, 60, 3), line_colour, 10), 20);
  EXPECT_EQ(count_near(traced_out, QRect(0, 0, 800, 600), QColor(0, 255, 100), 20), 0);   // preview
  EXPECT_EQ(count_near(traced_out, QRect(0, 0, 800, 600), QColor(0, 255, 200), 20), 0);   // snap marker
  EXPECT_EQ(count_near(bare, QRect(15, 20, 400, 30), QColor(200, 200, 200), 60), 0);       // hint

  // On screen the same state shows them.
  const QImage shown = view.grab().toImage();
  EXPECT_GT(count_near(shown, QRect(0, 0, 800, 600), QColor(0, 255, 100), 30), 20);   // closing preview
  EXPECT_GT(count_near(shown, QRect(0, 0, 800, 600), QColor(255, 255, 0), 12), 20);  // highlight
  // The rubber line runs from the last vertex, (300, 100) on screen, to the
  // mouse at (600, 400): on screen only.
  hover(PointF{500, 100});
  EXPECT_EQ(count_near(view.images().render_to_image(), QRect(430, 230, 40, 40), line_colour, 10), 0);
  EXPECT_GT(count_near(view.grab().toImage(), QRect(430, 230, 40, 40), line_colour, 10), 5);
  view._manual_current.reset();
  const QImage hint = view.grab().toImage();
  EXPECT_GT(count_near(hint, QRect(15, 20, 400, 30), QColor(130, 130, 130), 60), 20);
}

TEST_F(ManualTracing, ZoneFactorDoublesTheLengthsAndQuadruplesTheArea) {
  view._base_scale = 50;
  ScaleZone z;
  z.rect = {0, 0, 700, 400};
  z.scale = 100;
  view._scale_zones.push_back(z);
  auto s = testing::closed_rect_shape(0, 0, 0, 1000, 1000);
  EXPECT_EQ(view._manual_area_text(*s), "+1.0000m²");  // the mean (500, 500) lies outside
  s = testing::closed_rect_shape(0, 100, 100, 300, 300);  // 0.09 m² in drawing units, inside
  EXPECT_EQ(view._manual_area_text(*s), "+0.3600m²");
  EXPECT_EQ(view._manual_edge_text({100, 100}, {400, 100}), "0.6000m");
}

}  // namespace
}  // namespace korvane
