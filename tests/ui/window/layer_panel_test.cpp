// The layer panel on the window: rows by entity count, the heavy-layer mark,
// showing and hiding layers on the canvas (painted and picked), the
// collapsible list, and the JWW switch while a DXF is open.
#include "window_fixture.h"

#include "ui/canvas/drawing_view.h"
#include "ui/window/features/layers_controller.h"
#include "ui/window/features/drawing_open_controller.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace korvane {
namespace {

using testing::WindowTest;

EntityPtr line_on(const std::string& layer, long long id, double x = 0) {
  auto e = std::make_shared<DrawingEntity>("LINE", id);
  e->layer = layer;
  e->points = {{x, 0}, {x + 10, 0}};
  return e;
}

// A closed square of side 100 at (x, 0) on `layer`.
EntityPtr square_on(const std::string& layer, long long id, double x) {
  // The first point is repeated at the end to close the outline. Area and centroid are set by
  // hand, as no load computes them here, and the picking test reads both.
  auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", id);
  e->layer = layer;
  e->points = {{x, 0}, {x + 100, 0}, {x + 100, 100}, {x, 100}, {x, 0}};
  e->area = 10000.0;
  e->centroid = {x + 50, 50};
  return e;
}

// Gives the tests short ways to the rows. They are looked up afresh at each call, so no checkbox
// pointer has to survive a refresh of the panel.
class LayerPanelTest : public WindowTest {
 protected:
  DrawingView& view() { return *window->_view; }
  // The entities go straight into the view without a load, so the panel is refreshed by hand
  // afterwards.
  void show_entities(EntityList list) {
    view().set_entities(std::move(list));
    window->layers()._refresh_layer_panel();
  }
  QStringList row_texts() const {
    QStringList out;
    for (const auto& [layer, cb] : window->layers().layer_checkboxes()) out << cb->text();
    return out;
  }
  // Returns null when the layer has no row.
  QCheckBox* row(const std::string& layer) const {
    for (const auto& [l, cb] : window->layers().layer_checkboxes()) {
      if (l == layer) return cb;
    }
    return nullptr;
  }
  // The legend is found by its object name; null means that the window has no such label at all,
  // not merely that it is hidden.
  QLabel* legend() const { return window->findChild<QLabel*>(QStringLiteral("lblLayerManyLegend")); }
};

TEST_F(LayerPanelTest, RowsFollowTheCountsThenTheFirstOccurrence) {
  EntityList list;
  long long id = 1;
  // A occurs three times and D twice. B and C tie at one, and B comes first because it was seen
  // first.
  for (const char* l : {"B", "A", "D", "A", "C", "A", "D"}) list.push_back(line_on(l, id++));
  auto gone = line_on("Z", id++);
  gone->deleted = true;  // a deleted entity counts nowhere
  list.push_back(gone);
  show_entities(list);
  EXPECT_EQ(row_texts(), (QStringList{QStringLiteral("A (3)"), QStringLiteral("D (2)"), QStringLiteral("B (1)"),
                                      QStringLiteral("C (1)")}));
  EXPECT_EQ(window->layers().widgets().toggle_btn->text(), QStringLiteral("▶ レイヤー表示 (4)"));
  // Visibility is asked relative to the window, which works although the window itself has not
  // been shown.
  EXPECT_FALSE(window->layers().widgets().list_widget->isVisibleTo(window.get()));
  window->layers().widgets().toggle_btn->click();
  EXPECT_TRUE(window->layers().widgets().list_widget->isVisibleTo(window.get()));
  EXPECT_EQ(window->layers().widgets().toggle_btn->text(), QStringLiteral("▼ レイヤー表示 (4)"));
  // A refresh keeps the list open and the rows of hidden layers unticked.
  view()._hidden_layers = {"D"};
  window->layers()._refresh_layer_panel();
  EXPECT_EQ(window->layers().widgets().toggle_btn->text(), QStringLiteral("▼ レイヤー表示 (4)"));
  EXPECT_FALSE(row("D")->isChecked());
  EXPECT_TRUE(row("A")->isChecked());
  window->layers().widgets().toggle_btn->click();
  EXPECT_EQ(window->layers().widgets().toggle_btn->text(), QStringLiteral("▶ レイヤー表示 (4)"));
}

TEST_F(LayerPanelTest, ALayerOfThreeThousandEntitiesIsMarked) {
  // The limit is inclusive: 3000 is marked and 2999 is not. The larger count runs first, so the
  // second pass also proves that a refresh takes the mark and the legend away again.
  for (const int n : {3000, 2999}) {
    SCOPED_TRACE(n);
    EntityList list;
    for (int i = 0; i < n; ++i) list.push_back(line_on("HEAVY", i + 1, i));
    list.push_back(line_on("LIGHT", n + 1));
    show_entities(list);
    QCheckBox* heavy = row("HEAVY");
    ASSERT_NE(heavy, nullptr);
    if (n == 3000) {
      EXPECT_TRUE(heavy->property("many").toBool());
      EXPECT_EQ(heavy->toolTip(), QStringLiteral("図形が 3,000 個あるレイヤ（3,000 以上は表示の切替や描画が重い目安）。\n"
                                                 "計測・自動検出・面積の値には影響しません。"));
      ASSERT_NE(legend(), nullptr);
      EXPECT_EQ(legend()->text(), QStringLiteral("黄色＝図形が 3,000 以上あるレイヤ（描画が重い目安）。計測・自動検出・面積には影響しません。"));
    } else {
      EXPECT_FALSE(heavy->property("many").toBool());
      EXPECT_TRUE(heavy->toolTip().isEmpty());
      EXPECT_EQ(legend(), nullptr);
    }
    EXPECT_FALSE(row("LIGHT")->property("many").toBool());
  }
}

TEST_F(LayerPanelTest, HideAllThenOneLayerShowsAndPicksOnlyThatLayer) {
  window->resize(1200, 800);
  // Painting and screen positions need a window with its real size, so it is shown and the events
  // are run before anything is measured.
  window->show();
  show_entities({square_on("LEFT", 1, 0), square_on("RIGHT", 2, 300)});
  testing::spin_events(50);
  // Bright pixels in the canvas columns of each square.
  auto painted = [&](double x0) {
    const QImage img = view().grab().toImage();
    // Drawing y grows upwards and screen y downwards, so the corner at y = 100 is the top left of
    // the pixel box and the one at y = 0 the bottom right.
    const PointF a = view()._to_screen(x0, 100), b = view()._to_screen(x0 + 100, 0);
    int n = 0;
    // Three pixels of margin take in the width of the outline.
    for (int y = static_cast<int>(a.y) - 3; y <= static_cast<int>(b.y) + 3; ++y) {
      for (int x = static_cast<int>(a.x) - 3; x <= static_cast<int>(b.x) + 3; ++x) {
        // The box may reach past the image; pixels out there are skipped.
        if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) continue;
        const QColor c = img.pixelColor(x, y);
        // Each pixel's sum runs from 0 to 765. Above 300 it counts as drawn, which the canvas
        // background must stay below for a hidden square to give 0.
        n += (c.red() + c.green() + c.blue() > 300) ? 1 : 0;
      }
    }
    return n;
  };
  // On the square's left side.
  auto click_on = [&](double x) {
    // Half the height of the square, so the click lands on the middle of a vertical side when x is
    // its left edge.
    const PointF s = view()._to_screen(x, 50);
    view().measure_tool().apply_click_toggle(QPointF(s.x, s.y), false, false);
  };
  // Both squares must be seen first; otherwise a later 0 could just mean that they lie outside the
  // canvas.
  ASSERT_GT(painted(0), 50);
  ASSERT_GT(painted(300), 50);

  window->layers().widgets().none_btn->click();
  EXPECT_EQ(view()._hidden_layers, (std::set<std::string>{"LEFT", "RIGHT"}));
  EXPECT_FALSE(row("LEFT")->isChecked());
  EXPECT_EQ(painted(0), 0);
  EXPECT_EQ(painted(300), 0);

  // Ticking one row takes only that layer out of the hidden set; LEFT stays hidden.
  row("RIGHT")->setChecked(true);
  EXPECT_EQ(view()._hidden_layers, (std::set<std::string>{"LEFT"}));
  EXPECT_EQ(painted(0), 0);
  EXPECT_GT(painted(300), 50);
  // Both places are clicked, but the one on the hidden layer must pick nothing.
  click_on(0);
  click_on(300);
  // Only the shown square's room is measured (the square, or the region composed on it).
  int picked = 0;
  for (const EntityPtr& e : view().entities) {
    SCOPED_TRACE(e->layer + " " + e->entity_type);
    if (!e->selected) continue;
    ++picked;
    // RIGHT spans x from 300 to 400 with its centre at 350, LEFT has its centre at 50, so 300
    // tells them apart.
    EXPECT_GE(e->centroid.x, 300.0);
    EXPECT_NEAR(e->area, 100.0 * 100.0, 1e-6);
  }
  EXPECT_EQ(picked, 1);

  window->layers().widgets().all_btn->click();
  EXPECT_TRUE(view()._hidden_layers.empty());
  EXPECT_TRUE(row("LEFT")->isChecked());
  EXPECT_GT(painted(0), 50);
  click_on(0);  // shown again, it is picked
  int left = 0;
  for (const EntityPtr& e : view().entities) {
    if (e->selected && e->centroid.x < 300.0) ++left;
  }
  EXPECT_EQ(left, 1);
}

TEST_F(LayerPanelTest, ADrawingWithoutEntitiesHasNoRows) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("empty.dxf"), testing::dxf_of(""))));
  EXPECT_TRUE(window->layers().layer_checkboxes().empty());
  EXPECT_EQ(window->layers().widgets().toggle_btn->text(), QStringLiteral("▶ レイヤー表示 (0)"));
  // Every entity deleted counts the same.
  auto e = line_on("A", 1);
  e->deleted = true;
  // The entity exists but is deleted, so the total in the button text stays 0.
  show_entities({e});
  EXPECT_EQ(window->layers().widgets().toggle_btn->text(), QStringLiteral("▶ レイヤー表示 (0)"));
}

TEST_F(LayerPanelTest, ALoadFillsTheRowsAndHidesTheJwwParts) {
  using testing::dxf_line;
  // Two lines on WALL and one on DIM, so the rows also show the order by count after a real load.
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("two.dxf"), testing::dxf_of(dxf_line(0, 0, 10, 0, "WALL") +
                                                                                  dxf_line(0, 5, 10, 5, "WALL") +
                                                                                  dxf_line(0, 9, 10, 9, "DIM")))));
  EXPECT_EQ(row_texts(), (QStringList{QStringLiteral("WALL (2)"), QStringLiteral("DIM (1)")}));
  EXPECT_FALSE(window->layers().widgets().jww_hidden_lbl->isVisibleTo(window.get()));
  EXPECT_FALSE(window->layers().widgets().jww_reopen_btn->isVisibleTo(window.get()));
  // The JWW switch while a DXF is open asks nothing.
  prompts.shown.clear();
  // The prompts were cleared just before, so anything recorded now would come from this switch and
  // not from the load.
  window->layers().widgets().read_hidden_cb->setChecked(true);
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_TRUE(window->layers()._current_jww_path().isEmpty());
  // With no JWW path to reopen, the call ends in a status message.
  window->layers()._reopen_jww_with_setting();
  EXPECT_EQ(status(), QStringLiteral("JWW: 開いている JWW がありません（📂 開く で JWW を選んでください）"));
}

}  // namespace
}  // namespace korvane
