// The room suggestion on plans in an offscreen window: the rooms of a plan
// with door openings are offered with their areas known by construction,
// polished by the click composition with the view left as it was, fenced
// by a detection range, confirmed or taken away; and the boxes when nothing
// is found, without GEOS and without a drawing.
#include "window_fixture.h"

#include "core/figures/area_math.h"
#include "core/geos/geos_api.h"
#include "core/picking/compose_at_click.h"
#include "io/platform/settings_store.h"
#include "support/named_room_plan.h"
#include "support/plan_corpus.h"
#include "support/plan_room_regions.h"
#include "support/scoped_env.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/room_closer_controller.h"
#include "ui/window/features/ai_suggest_controller.h"
#include "ui/window/features/purpose_controller.h"
#include "ui/window/features/drawing_open_controller.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>

namespace korvane::testing {
namespace {

void set_switch(const char* key, bool on) {
  SettingsStore s(SettingsScope::Program);
  s.set_value(QString::fromLatin1(key), on);
  s.sync();
}

void mouse(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent ev(type, pos, w.mapToGlobal(pos), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(&w, &ev);
}

void left_drag(QWidget& w, QPointF from, double dx, double dy) {
  mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  mouse(w, QEvent::MouseMove, from + QPointF(dx, dy), Qt::NoButton, Qt::LeftButton);
  mouse(w, QEvent::MouseButtonRelease, from + QPointF(dx, dy), Qt::LeftButton, Qt::NoButton);
}

// The rooms of the suggestion matched one to one with the rooms built.
void expect_rooms(const EntityList& offered, const std::vector<NamedRoom>& built) {
  ASSERT_EQ(offered.size(), built.size());
  std::vector<bool> used(offered.size(), false);
  for (const NamedRoom& r : built) {
    SCOPED_TRACE(r.name + " at " + std::to_string(r.x0) + ", " + std::to_string(r.y0));
    const double cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    bool found = false;
    for (std::size_t i = 0; i < offered.size() && !found; ++i) {
      const DrawingEntity& e = *offered[i];
      if (used[i] || !e._bbox) continue;
      const BBox& b = *e._bbox;
      if (b.min_x < cx && cx < b.max_x && b.min_y < cy && cy < b.max_y) {
        used[i] = found = true;
        EXPECT_NEAR(e.area, r.area(), 1e-6 * r.area());
        EXPECT_NEAR(b.min_x, r.x0, 1e-6);
        EXPECT_NEAR(b.max_x, r.x1, 1e-6);
        EXPECT_NEAR(b.min_y, r.y0, 1e-6);
        EXPECT_NEAR(b.max_y, r.y1, 1e-6);
        EXPECT_EQ(e.text().text_label, r.name);
        EXPECT_TRUE(e.is_room_closure);
      }
    }
    EXPECT_TRUE(found);
  }
}

class RoomCloserWindow : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    env.set("KORVANE_LEARNING_DB_DIR", (std::filesystem::path(files.path().toStdString()) / "store").string());
    window->resize(1400, 900);
    set_switch("use_room_closer", true);
    window->purpose()._set_measure_purpose(QStringLiteral("unspecified"), QString());
  }
  QString last_text() const { return prompts.shown.empty() ? QString() : prompts.shown.back().text; }
  ScopedEnv env;
};

TEST_F(RoomCloserWindow, RoomsOfAPlanAreOfferedWithTheirAreasAndConfirmed) {
  DrawingView& v = *window->_view;
  const NamedRoomPlan plan = named_room_plan(3, 2);
  v.set_entities(plan.entities());
  const std::size_t drawn = v.entities.size();
  v._scale = 0.037;
  v._offset = {123.0, 456.0};
  ASSERT_TRUE(window->ai_suggest().widgets().suggest_btn->isEnabled());
  EXPECT_EQ(window->ai_suggest().widgets().suggest_btn->text(), QStringLiteral("🏠 部屋を一括検出（実験）"));
  window->ai_suggest().widgets().suggest_btn->click();
  EXPECT_TRUE(prompts.shown.empty()) << last_text().toStdString();
  // The view is where it was, although every room was composed at its own zoom.
  EXPECT_EQ(v._scale, 0.037);
  EXPECT_EQ(v._offset, (PointF{123.0, 456.0}));
  expect_rooms(window->ai_suggest().ai_candidates(), plan.rooms);
  EXPECT_EQ(window->ai_suggest().ai_suggested_indices().size(), 18u);
  EXPECT_EQ(window->ai_suggest().ai_purpose(), QStringLiteral("unspecified"));
  EXPECT_TRUE(v._ai_highlight_active);
  EXPECT_EQ(v.entities.size(), drawn + 18);  // the click compositions left nothing behind
  EXPECT_EQ(window->ai_suggest().ai_loose_added_on_highlight().size(), 18u);
  for (const EntityPtr& r : window->ai_suggest().ai_candidates()) {
    EXPECT_EQ(std::optional<Color>(r->extra()._highlight_color), (Color{0, 255, 100, 100}));
    EXPECT_EQ(std::count(v.entities.begin(), v.entities.end(), r), 1);
  }
  EXPECT_FALSE(window->ai_suggest().widgets().panel->isHidden());
  const QString panel = window->ai_suggest().widgets().summary_lbl->text();
  EXPECT_TRUE(panel.startsWith(QStringLiteral("<b style='color:#4caf50;'>🏠 部屋クロージャ: 18室を検出</b>")));
  EXPECT_TRUE(panel.contains(QStringLiteral("室名ラベル付き 18 室 / ")));
  EXPECT_EQ(status(), QStringLiteral("🏠 部屋クロージャ: 18室をハイライト中 — 不要な部屋はクリックで解除できます"));
  EXPECT_TRUE(window->findChildren<QProgressDialog*>().empty() ||
              std::none_of(window->findChildren<QProgressDialog*>().begin(),
                           window->findChildren<QProgressDialog*>().end(),
                           [](QProgressDialog* d) { return d->isVisible(); }));

  // One room clicked away, the rest confirmed: 17 selected, one undo step.
  const EntityPtr dropped = window->ai_suggest().ai_candidates()[4];
  dropped->clear_highlight_color();
  QSignalSpy sel(&v, &DrawingView::selectionChanged);
  window->ai_suggest()._ai_apply_all();
  int selected = 0;
  double total = 0.0;
  for (const EntityPtr& r : window->ai_suggest().ai_loose_added_on_highlight()) {
    if (r->selected) {
      ++selected;
      total += r->area;
    }
  }
  EXPECT_EQ(selected, 17);
  double expected = 0.0;
  for (const NamedRoom& r : plan.rooms) expected += r.area();
  EXPECT_NEAR(total, expected - dropped->area, 1e-6 * expected);
  EXPECT_FALSE(dropped->selected);
  EXPECT_GE(sel.count(), 1);
  EXPECT_TRUE(window->ai_suggest().widgets().panel->isHidden());
  // The room clicked away stays listed until a cancel takes it away; the
  // confirmed ones stay.
  EXPECT_EQ(std::count(v.entities.begin(), v.entities.end(), dropped), 1);
  window->ai_suggest()._ai_cancel();
  EXPECT_EQ(std::count(v.entities.begin(), v.entities.end(), dropped), 0);
  EXPECT_EQ(v.entities.size(), drawn + 17);
  v.measure_undo();
  for (std::size_t i = drawn; i < v.entities.size(); ++i) EXPECT_FALSE(v.entities[i]->selected) << i;
}

TEST_F(RoomCloserWindow, EachRoomTakesTheOutlineOfItsClickComposition) {
  DrawingView& v = *window->_view;
  // Closed rooms, so that a click in each composes exactly that room.
  const NamedRoomPlan plan = named_room_plan(3, 2, false, false);
  v.set_entities(plan.entities());
  const std::size_t drawn = v.entities.size();
  EntityList rooms;
  for (const NamedRoom& r : plan.rooms) {
    // Outlines a little off the walls, as a coarse detection gives them.
    auto e = std::make_shared<DrawingEntity>("POLYGON(部屋クロージャ)", 960000 + static_cast<long long>(rooms.size()));
    e->points = {{r.x0 + 40, r.y0 + 40}, {r.x1 - 40, r.y0 + 40}, {r.x1 - 40, r.y1 - 40}, {r.x0 + 40, r.y1 - 40}};
    e->area = (r.x1 - r.x0 - 80) * (r.y1 - r.y0 - 80);
    e->is_composed = e->is_room_closure = true;
    e->text_mut().text_label = r.name;
    rooms.push_back(e);
  }
  v._scale = 0.05;
  v._offset = {10.0, 700.0};
  const auto [refined, n] = window->room_closer()._refine_rooms_with_click_engine(rooms);
  EXPECT_EQ(n, 18);
  EXPECT_EQ(refined, 18);
  for (std::size_t i = 0; i < rooms.size(); ++i) {
    SCOPED_TRACE(plan.rooms[i].name);
    EXPECT_NEAR(rooms[i]->area, plan.rooms[i].area(), 1e-6 * plan.rooms[i].area());
    ASSERT_TRUE(rooms[i]->_bbox);
    EXPECT_NEAR(rooms[i]->_bbox->min_x, plan.rooms[i].x0, 1e-6);
    EXPECT_NEAR(rooms[i]->_bbox->max_y, plan.rooms[i].y1, 1e-6);
  }
  EXPECT_EQ(v.entities.size(), drawn);
  EXPECT_EQ(v._scale, 0.05);
  EXPECT_EQ(v._offset, (PointF{10.0, 700.0}));
}

TEST_F(RoomCloserWindow, CancelAndEmergencyResetTakeTheRoomsAway) {
  DrawingView& v = *window->_view;
  v.set_entities(named_room_plan(3, 2).entities());
  const std::size_t drawn = v.entities.size();
  window->ai_suggest()._ai_suggest_rooms();
  ASSERT_EQ(v.entities.size(), drawn + 18);
  window->ai_suggest()._ai_cancel();
  EXPECT_EQ(v.entities.size(), drawn);
  EXPECT_EQ(status(), QStringLiteral("AI 提案をキャンセルしました"));
  window->ai_suggest()._ai_suggest_rooms();
  ASSERT_EQ(v.entities.size(), drawn + 18);
  window->ai_suggest()._ai_force_clear_all();
  EXPECT_EQ(v.entities.size(), drawn);
  EXPECT_FALSE(v._ai_highlight_active);
}

TEST_F(RoomCloserWindow, AKeptDocumentARangeAndUnnamedFaces) {
  DrawingView& v = *window->_view;
  const NamedRoomPlan plan = named_room_plan(3, 2, true);
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("plan.dxf"), plan.dxf().toStdString()), true));
  ASSERT_TRUE(window->drawing_open().drawing().document);
  window->purpose()._set_measure_purpose(QStringLiteral("unspecified"), QString());
  prompts.shown.clear();
  // Only faces with a room name: the plan's rooms, not the elevation.
  window->ai_suggest()._ai_suggest_rooms();
  ASSERT_TRUE(prompts.shown.empty()) << last_text().toStdString();
  expect_rooms(window->ai_suggest().ai_candidates(), plan.rooms);
  window->ai_suggest()._ai_cancel();

  // Unnamed faces too: the elevation's outline and windows come after the rooms.
  set_switch("room_closer_include_unlabeled", true);
  window->ai_suggest()._ai_suggest_rooms();
  const EntityList& all = window->ai_suggest().ai_candidates();
  ASSERT_GT(all.size(), plan.rooms.size());
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]->text().text_label.empty(), i >= plan.rooms.size()) << i;
  for (std::size_t i = plan.rooms.size(); i < all.size(); ++i) EXPECT_GE(all[i]->_bbox->min_x, plan.elevation_box[0]);
  window->ai_suggest()._ai_cancel();

  // A range around the plan keeps the elevation out.
  v._room_region_rect = RectF{plan.plan_box[0], plan.plan_box[1], plan.plan_box[2] - plan.plan_box[0],
                              plan.plan_box[3] - plan.plan_box[1]};
  window->ai_suggest()._ai_suggest_rooms();
  expect_rooms(window->ai_suggest().ai_candidates(), plan.rooms);
}

// Each room of the house plan among `regions` once, its area equal to the
// reference worked out from its wall faces.
void expect_house_rooms_once(const EntityList& regions) { expect_each_room_once(regions, house_rooms()); }

// On the house plan the suggestion offers the rooms the walls close, each
// once and named by its room text, and so does the whole-drawing
// composition: no floor-board strip, no region across a wall.
TEST_F(RoomCloserWindow, HousePlanRoomsAreOfferedEachOnce) {
  DrawingView& v = *window->_view;
  ASSERT_TRUE(window->drawing_open()._load_jww(QString::fromStdString(std::string(KORVANE_TEST_DATA_DIR) +
                                                       "/jww/plans/wooden_house_plan.jww")));
  window->purpose()._set_measure_purpose(QStringLiteral("unspecified"), QString());
  prompts.shown.clear();
  window->ai_suggest()._ai_suggest_rooms();
  ASSERT_TRUE(prompts.shown.empty()) << last_text().toStdString();
  expect_house_rooms_once(window->ai_suggest().ai_candidates());
  for (const EntityPtr& r : window->ai_suggest().ai_candidates()) {
    if (_point_in_polygon(12250, 9650, r->points)) EXPECT_EQ(r->text().text_label, "玄関");
    if (_point_in_polygon(11300, 6900, r->points)) EXPECT_EQ(r->text().text_label, "ＤＫ");
  }
  window->ai_suggest()._ai_cancel();

  v._rebuild_composed(false, true);
  EntityList regions;
  for (const EntityPtr& e : v.entities)
    if (e->is_composed && !e->deleted) regions.push_back(e);
  expect_house_rooms_once(regions);
}

TEST_F(RoomCloserWindow, TheDetectionRangeIsDrawnOnTheCanvas) {
  DrawingView& v = *window->_view;
  v.set_entities(named_room_plan(1, 1).entities());
  v.resize(800, 600);
  ASSERT_FALSE(window->room_closer().widgets().region_row->isHidden());
  window->room_closer().widgets().region_btn->click();
  EXPECT_TRUE(v._room_region_mode);
  EXPECT_EQ(status(), QStringLiteral("🔲 平面図の周りをドラッグで囲んでください（その範囲内だけ部屋を検出します・立面/断面や枠外注記を除外）"));
  // 20 pixels on one side are not enough.
  left_drag(v, {100, 100}, 20, 200);
  EXPECT_FALSE(v.overlays().get_room_region());
  EXPECT_EQ(status(), QStringLiteral("検出範囲を解除しました（図面全体が対象）"));
  window->room_closer().widgets().region_btn->click();
  left_drag(v, {100, 100}, 21, 200);
  ASSERT_TRUE(v.overlays().get_room_region());
  EXPECT_EQ(status(), QStringLiteral("✅ 検出範囲を設定しました。「🔍 部屋を一括検出」を押すとこの範囲内だけ検出します"));
  window->room_closer().widgets().region_clear_btn->click();
  EXPECT_FALSE(v.overlays().get_room_region());
  EXPECT_EQ(status(), QStringLiteral("検出範囲を解除しました（図面全体が対象）"));
}

TEST_F(RoomCloserWindow, NothingFoundShowsTheDiagnosis) {
  DrawingView& v = *window->_view;
  // Two loose lines and a name: no face closes.
  NamedRoomPlan few;
  few.segments = {{0, 0, 1000, 0, "壁"}, {0, 0, 0, 1000, "壁"}};
  few.labels = {{300, 300, "洋室", "室名"}};
  v.set_entities(few.entities());
  window->ai_suggest()._ai_suggest_rooms();
  ASSERT_EQ(titles(), QStringList{QStringLiteral("部屋クロージャ")});
  // Without a kept document nothing is counted, and the wall hint applies.
  EXPECT_EQ(last_text(),
            QStringLiteral("部屋候補が見つかりませんでした。（縮尺非依存・基準縮尺に依存しません）\n\n🔬 診断:\n"
                           "  線分: 素 ?(壁 ?) / ブロック展開後 ?(壁 ?)\n  室名TEXT ?/? / 生成面 ? → 充填OK ? → 室名含有 0\n\n"
                           "→ 壁線がほとんど読めていません。壁が外部参照(XREF)内にある可能性（XREFは外部ファイルのため展開できません→結合が必要）。"));
  EXPECT_TRUE(window->ai_suggest().widgets().panel->isHidden());
  EXPECT_FALSE(v._ai_highlight_active);
  // With the document the counts are read from it.
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("few.dxf"), few.dxf().toStdString()), true));
  window->purpose()._set_measure_purpose(QStringLiteral("unspecified"), QString());
  prompts.shown.clear();
  window->ai_suggest()._ai_suggest_rooms();
  ASSERT_EQ(titles(), QStringList{QStringLiteral("部屋クロージャ")});
  EXPECT_TRUE(last_text().contains(QStringLiteral("  線分: 素 2(壁 2) / ブロック展開後 2(壁 2)\n"))) << last_text().toStdString();
}

TEST_F(RoomCloserWindow, WithoutGeosOrADrawingNothingRuns) {
  DrawingView& v = *window->_view;
  window->ai_suggest()._ai_suggest_rooms();
  EXPECT_EQ(titles(), QStringList{QStringLiteral("警告")});
  EXPECT_EQ(last_text(), QStringLiteral("DXFを先に読み込んでください。"));
  v.set_entities(named_room_plan(1, 1).entities());
  const std::size_t drawn = v.entities.size();
  {
    geos::ScopedGeosOff off;
    window->ai_suggest()._ai_suggest_rooms();
  }
  ASSERT_EQ(prompts.shown.size(), 2u);
  EXPECT_EQ(prompts.shown.back().title, QStringLiteral("部屋クロージャ"));
  EXPECT_EQ(prompts.shown.back().icon, QMessageBox::Warning);
  EXPECT_TRUE(last_text().contains(QStringLiteral("形状演算ライブラリ")));
  EXPECT_EQ(v.entities.size(), drawn);
  EXPECT_TRUE(window->ai_suggest().ai_candidates().empty());
  // The refinement without GEOS changes nothing.
  EntityList rooms = {std::make_shared<DrawingEntity>("POLYGON(部屋クロージャ)", 960000)};
  rooms[0]->points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  geos::ScopedGeosOff off;
  EXPECT_EQ(window->room_closer()._refine_rooms_with_click_engine(rooms), (std::pair<int, int>{0, 1}));
}

}  // namespace
}  // namespace korvane::testing
