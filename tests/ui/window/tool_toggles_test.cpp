// The panels' tool switches in the real window: which switches turn each
// other off and in what order their texts appear, the tile size text, the
// three 💡 buttons kept in step and stored, snap, the manual modes, the
// reset when a drawing opens, and "📐 記載寸法に合わせる" up to the fitted
// regions.
#include "core/figures/manual_shape.h"
#include "core/scale/dim_snap.h"
#include "io/platform/settings_store.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/measure_panel.h"
#include "ui/window/features/dim_snap_controller.h"
#include "ui/dialogs/dim_snap_dialog.h"
#include "ui/panels/distance_panel.h"
#include "ui/panels/manual_panel.h"
#include "window_fixture.h"
#include "ui/window/features/undo_controller.h"
#include "ui/window/features/drawing_open_controller.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/features/mode_controller.h"

#include <QPushButton>
#include <QTableWidget>

namespace korvane::testing {
namespace {

// Clicks the panel buttons of a real main window and, after each press, compares three things that
// must agree: the tool state in the drawing view, the checked state of the buttons, and the status
// text. The base fixture here also records the status messages as they come, so a test can tell
// which of two texts came first when one click produces several. A second fixture further down
// loads a generated room with written dimensions, keeps hold of its two polylines and runs the
// dimension fitting on them. Dialog answers are queued in prompts before the click, because the
// dialog opens and closes within that click.
class ToolToggles : public WindowTest {
 protected:
  // The base SetUp must run first, since the connection needs the window's status bar. It is tied
  // to that one window: messages of a window a test builds later are not recorded in shown.
  void SetUp() override {
    WindowTest::SetUp();
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged, [this](const QString& m) {
      // Qt also emits messageChanged with an empty string when a message is removed; those are
      // dropped so that positions in the list count real texts.
      if (!m.isEmpty()) shown.push_back(m);
    });
  }
  DrawingView& view() { return *window->_view; }
  // Position of `text` among the status texts shown, -1 when never shown.
  int shown_at(const QString& text) const {
    // Searches from the newest entry, so a text shown more than once gives its last position: in
    // A, B, A the text A is at 2. Order checks therefore speak about the most recent click.
    for (int i = static_cast<int>(shown.size()) - 1; i >= 0; --i)
      if (shown[i] == text) return i;
    return -1;
  }
  QStringList shown;
};

// These texts are compared whole, by equality, in status() checks and in shown_at. A change of
// wording in the window, even of one space or the icon, has to be made here too.
const QString kRectOn = QStringLiteral("□ 2点で枠 ON: 枠の対角2点をクリック → 矩形を計測（端点/交点に吸着）");
const QString kRectOff = QStringLiteral("🔘 2点で枠 OFF: 通常のクリック計測に戻りました");
const QString kDeleteOn = QStringLiteral("🗑 削除モード ON: 計測した図形をクリックで計測から外します（戻る/Ctrl+Z で復元）");
const QString kDeleteOff = QStringLiteral("🔘 削除モード OFF: 通常のクリック計測に戻りました");
const QString kTileOff = QStringLiteral("🔘 同サイズ連続 OFF: 2点で枠（2クリック）に戻りました");

// Goes through both directions: the rectangle tool pressed while deleting, then delete pressed
// while the tool and tiling are on with half-finished input.
TEST_F(ToolToggles, RectangleToolAndDeleteModeExcludeEachOther) {
  window->measure().widgets()._btn_delete_mode->click();
  ASSERT_TRUE(view().tools().delete_mode.active());
  window->measure().widgets()._btn_rect_tool->click();
  EXPECT_TRUE(view().tools().rect.active());
  EXPECT_FALSE(view().tools().delete_mode.active());
  EXPECT_FALSE(window->measure().widgets()._btn_delete_mode->isChecked());
  // The delete mode says it is off first; the pressed switch speaks last.
  EXPECT_LT(shown_at(kDeleteOff), shown_at(kRectOn));
  EXPECT_EQ(status(), kRectOn);

  // Delete mode on: the tool and tiling go, with the pending corner and size.
  window->measure().widgets()._btn_rect_tile->click();
  // One click leaves the rectangle waiting for its opposite corner, which is the state the delete
  // mode has to throw away.
  view().tools().rect.click(QPointF(400, 300));
  ASSERT_TRUE(view().tools().rect.first());
  // The size is set by hand, and only after the click: with a size known, tiling places a cell on
  // a single click, so no corner would be left pending.
  view().tools().rect.set_tile_size(std::pair{1820.0, 910.0});
  window->measure().widgets()._btn_delete_mode->click();
  EXPECT_TRUE(view().tools().delete_mode.active());
  EXPECT_FALSE(view().tools().rect.active());
  EXPECT_FALSE(view().tools().rect.tile_active());
  EXPECT_FALSE(view().tools().rect.first());
  EXPECT_FALSE(view().tools().rect.tile_size());
  EXPECT_FALSE(window->measure().widgets()._btn_rect_tool->isChecked());
  EXPECT_FALSE(window->measure().widgets()._btn_rect_tile->isChecked());
  // One click yields three texts in a fixed order: tiling off, tool off, delete on. The two
  // comparisons together check the whole chain.
  EXPECT_LT(shown_at(kTileOff), shown_at(kRectOff));
  EXPECT_LT(shown_at(kRectOff), shown_at(kDeleteOn));
  EXPECT_EQ(status(), kDeleteOn);
}

// The text for tiling on has three forms, and the test walks through them in turn: tool off, tool
// on without a size, tool on with a size.
TEST_F(ToolToggles, TilingTellsWhatItNeedsAndTheSizeItPlaces) {
  window->measure().widgets()._btn_rect_tile->click();
  EXPECT_EQ(status(), QStringLiteral("□ 同サイズ連続 ON: 「2点で枠」もONにしてからお使いください"));
  // Tiling can be switched on by itself; it asks for the rectangle tool in its text but does not
  // press that switch.
  EXPECT_FALSE(view().tools().rect.active());
  EXPECT_FALSE(window->measure().widgets()._btn_rect_tool->isChecked());
  window->measure().widgets()._btn_rect_tile->click();
  EXPECT_EQ(status(), kTileOff);

  // One real 1820 × 910 rectangle over the corners of a room of that size.
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("cell.dxf"), dxf_room(1820, 910)), true));
  window->modes()._switch_mode(AppMode::MEASURE);
  window->measure().widgets()._btn_rect_tool->click();
  window->measure().widgets()._btn_rect_tile->click();
  EXPECT_EQ(status(), QStringLiteral("□ 同サイズ連続 ON: まず「2点で枠」で1つ測ってサイズを決めてください"));
  // Tiling goes off again so that the next two clicks draw an ordinary rectangle from corner to
  // corner.
  window->measure().widgets()._btn_rect_tile->click();
  // The tool takes screen positions, so the room's corners are converted from drawing coordinates
  // first. From (0, 0) to (1820, 910) the size is 1820 by 910, the numbers expected in the text
  // below.
  for (const PointF p : {PointF{0, 0}, PointF{1820, 910}}) {
    const PointF s = view()._to_screen(p.x, p.y);
    view().tools().rect.click(QPointF(s.x, s.y));
  }
  // The measured rectangle leaves its size behind even though tiling was off while it was drawn.
  ASSERT_TRUE(view().tools().rect.tile_size());
  window->measure().widgets()._btn_rect_tile->click();
  EXPECT_EQ(status(), QStringLiteral("□ 同サイズ連続 ON: 1クリックで 1820×910 のセルを配置します"));
  // Tiling off and on keeps the size; the tool off forgets it.
  window->measure().widgets()._btn_rect_tile->click();
  window->measure().widgets()._btn_rect_tile->click();
  EXPECT_TRUE(view().tools().rect.tile_size());
  // Switching the tool off takes tiling and the size with it, yet the last text is the tool's own,
  // as it is the switch that was pressed.
  window->measure().widgets()._btn_rect_tool->click();
  EXPECT_FALSE(view().tools().rect.tile_size());
  EXPECT_FALSE(window->measure().widgets()._btn_rect_tile->isChecked());
  EXPECT_EQ(status(), kRectOff);
}

TEST_F(ToolToggles, AuxSwitchesAgreeClearTheHighlightsAndAreStored) {
  // These pointers belong to the first window and dangle once it is replaced at the end of the
  // test, which is why the last checks ask the new window for its buttons.
  QPushButton* const buttons[] = {window->measure().widgets()._btn_aux_hl,
                                  window->manual().widgets()._btn_aux_hl_manual,
                                  window->distance().widgets()._btn_aux_hl_dist};
  for (QPushButton* b : buttons) {
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->isChecked());  // nothing stored: off
    EXPECT_EQ(b->text(), QStringLiteral("💡 補助線"));
  }
  // The stored state rules the canvas from the start.
  EXPECT_FALSE(view()._show_similar_highlights);
  EXPECT_FALSE(view()._show_composed_hints);

  // The three clicks in this test come from three different panels: manual here, distance for off,
  // measure for on again. Each button is thus tried once as the source that the other two follow.
  window->manual().widgets()._btn_aux_hl_manual->click();
  for (QPushButton* b : buttons) EXPECT_TRUE(b->isChecked());
  EXPECT_TRUE(view()._show_similar_highlights);
  EXPECT_TRUE(view()._show_composed_hints);
  EXPECT_EQ(status(), QStringLiteral("💡 補助線表示 ON: 類似候補(水色)・認識ヒント(緑)を表示します"));

  auto similar = std::make_shared<DrawingEntity>("LWPOLYLINE", 5);
  similar->points = {{0, 0}, {10, 0}, {10, 10}};
  // The candidate is put straight into the view, without a search, to show that switching off
  // empties the list and does not merely stop drawing it.
  view()._similar_highlights = {similar};
  window->distance().widgets()._btn_aux_hl_dist->click();
  for (QPushButton* b : buttons) EXPECT_FALSE(b->isChecked());
  EXPECT_FALSE(view()._show_similar_highlights);
  EXPECT_FALSE(view()._show_composed_hints);
  EXPECT_TRUE(view()._similar_highlights.empty());
  EXPECT_EQ(status(), QStringLiteral("🔘 補助線表示 OFF: 図面をクリーンに表示します（計測結果には影響しません）"));
  {
    // A separate store reads back what the click wrote, in its own block so that it is gone before
    // the next click writes. The value is compared as the text false.
    SettingsStore s(SettingsScope::Program);
    EXPECT_EQ(s.value(QStringLiteral("show_aux_highlights")).toString(), QStringLiteral("false"));
  }

  // Stored on: the next window starts with all three on.
  window->measure().widgets()._btn_aux_hl->click();
  // The new window is built before the assignment destroys the old one, so both exist for a
  // moment. The setting must therefore be written at the click; writing it when the old window
  // closes would be too late for the new one to read.
  window = std::make_unique<MainWindow>();
  EXPECT_TRUE(window->measure().widgets()._btn_aux_hl->isChecked());
  EXPECT_TRUE(window->manual().widgets()._btn_aux_hl_manual->isChecked());
  EXPECT_TRUE(window->distance().widgets()._btn_aux_hl_dist->isChecked());
  EXPECT_TRUE(window->_view->_show_similar_highlights);
}

TEST_F(ToolToggles, SnapOffDropsTheMarkerAtOnce) {
  ASSERT_TRUE(window->measure().widgets()._btn_snap_toggle->isChecked());
  // An empty snap point stands for the marker, so no mouse movement is needed; what counts is that
  // the pointer is null right after the click, not after the next move.
  view()._active_snap = std::make_shared<SnapPoint>();
  window->measure().widgets()._btn_snap_toggle->click();
  EXPECT_FALSE(view()._snap_enabled);
  EXPECT_FALSE(view()._active_snap);
  EXPECT_EQ(status(), QStringLiteral("🔘 Object Snap OFF"));
  window->measure().widgets()._btn_snap_toggle->click();
  EXPECT_TRUE(view()._snap_enabled);
  EXPECT_EQ(status(), QStringLiteral("✅ Object Snap ON: マウス近傍の端点・中点・交点に磁石吸着"));
}

// The manual panel's pair behaves like the measure panel's: the pressed switch turns the other
// off, and the other's text comes first.
TEST_F(ToolToggles, ManualDeleteAndSplitExcludeEachOther) {
  window->modes()._switch_mode(AppMode::MANUAL);
  window->manual().widgets()._btn_manual_split_mode->click();
  EXPECT_TRUE(view().tools().manual.split_mode());
  EXPECT_EQ(status(),
            QStringLiteral("✂ 線で分ける ON: 図形を横切るように 2 点をクリックしてください（Esc で 1 点目を取消し）"));
  // Leaves the split with its first point taken, so the check of split_first below shows that
  // leaving the mode discards the point too.
  view().tools().manual.split_click(PointF{1, 2});
  window->manual().widgets()._btn_manual_delete_mode->click();
  EXPECT_TRUE(view().tools().manual.delete_mode());
  EXPECT_FALSE(view().tools().manual.split_mode());
  EXPECT_FALSE(view().tools().manual.split_first());
  EXPECT_FALSE(window->manual().widgets()._btn_manual_split_mode->isChecked());
  const QString del_on = QStringLiteral("🗑 削除モード ON: 図面上の手動計測図形をクリックで削除します（戻る/Ctrl+Z で復元）");
  EXPECT_LT(shown_at(QStringLiteral("🔘 線で分ける OFF: 通常のクリック（頂点追加）に戻りました")), shown_at(del_on));
  EXPECT_EQ(status(), del_on);
  // The other direction: split pressed while delete is on.
  window->manual().widgets()._btn_manual_split_mode->click();
  EXPECT_FALSE(view().tools().manual.delete_mode());
  EXPECT_FALSE(window->manual().widgets()._btn_manual_delete_mode->isChecked());
  EXPECT_TRUE(view().tools().manual.split_mode());
}

TEST_F(ToolToggles, OpeningADrawingResetsTheToolsButNotSnapOrAux) {
  // In manual mode, split waiting for its second point; the measure
  // panel's switches (hidden now) on as well.
  window->modes()._switch_mode(AppMode::MANUAL);
  window->measure().widgets()._btn_rect_tool->click();
  window->measure().widgets()._btn_rect_tile->click();
  view().tools().rect.set_tile_size(std::pair{900.0, 900.0});
  // Snap starts on and the aux lines start off, so one click on each moves both away from their
  // starting state. A reset that wrongly included them would put them back and fail the last
  // checks.
  window->measure().widgets()._btn_snap_toggle->click();  // off
  window->measure().widgets()._btn_aux_hl->click();       // on
  window->manual().widgets()._btn_manual_split_mode->click();
  view().tools().manual.split_click(PointF{50, 50});
  view()._manual_highlight = std::make_shared<ManualShape>(3);

  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("a.dxf"), dxf_squares(1)), true));
  // Covers the delete switches as well, although this test never presses them; the button's text
  // is added to a failure so that it is clear which one stayed down.
  for (QPushButton* b :
       {window->measure().widgets()._btn_rect_tool, window->measure().widgets()._btn_rect_tile,
        window->measure().widgets()._btn_delete_mode, window->manual().widgets()._btn_manual_delete_mode,
        window->manual().widgets()._btn_manual_split_mode}) {
    EXPECT_FALSE(b->isChecked()) << b->text().toStdString();
  }
  EXPECT_FALSE(view().tools().manual.split_mode());
  EXPECT_FALSE(view().tools().manual.split_first());
  EXPECT_FALSE(view()._manual_highlight);
  EXPECT_FALSE(view().tools().rect.active());
  EXPECT_FALSE(view().tools().rect.tile_active());
  EXPECT_FALSE(view().tools().rect.tile_size());
  EXPECT_FALSE(window->measure().widgets()._btn_snap_toggle->isChecked());
  EXPECT_FALSE(view()._snap_enabled);
  EXPECT_TRUE(window->measure().widgets()._btn_aux_hl->isChecked());
}

// ---- 📐 記載寸法に合わせる --------------------------------------------------

std::string dxf_text(double x, double y, const std::string& s, double h, double rot = 0.0) {
  // std::to_string writes six decimals, 100 becoming 100.000000, which is enough for the whole
  // numbers used here.
  auto n = [](double v) { return std::to_string(v); };
  // In DXF a group code and its value each take a line: 8 is the layer, 10 and 20 the position, 40
  // the text height, 1 the string, 50 the rotation in degrees. A lost line break would shift all
  // the pairs after it.
  return "  0\nTEXT\n  8\nDIM\n 10\n" + n(x) + "\n 20\n" + n(y) + "\n 40\n" + n(h) + "\n  1\n" + s + "\n 50\n" +
         n(rot) + "\n";
}

// A closed polyline room drawn 3998 × 3001 for the written 4,000 × 3,000,
// with its dimension lines and texts, and a slanted closed figure apart.
std::string dxf_dimensioned_room() {
  auto n = [](double v) { return std::to_string(v); };
  auto poly = [&](std::initializer_list<PointF> pts) {
    // Code 90 must equal the number of points that follow. Code 70 with 1 closes the polyline, so
    // callers do not repeat the first point: four points make four edges.
    std::string s = "  0\nLWPOLYLINE\n  8\nROOM\n 90\n" + std::to_string(pts.size()) + "\n 70\n1\n";
    for (const PointF& p : pts) s += " 10\n" + n(p.x) + "\n 20\n" + n(p.y) + "\n";
    return s;
  };
  // The drawn sides miss the written ones by 2 in 4,000 and 1 in 3,000, far inside the 3% limit,
  // and the ends of the dimension lines lie equally close to the corners. The second figure has an
  // edge from (13000, 0) to (12000, 2000), neither horizontal nor vertical, so it cannot be
  // fitted.
  return dxf_of(poly({{0, 0}, {3998, 0}, {3998, 3001}, {0, 3001}}) + dxf_line(0, -500, 4000, -500, "DIM") +
                dxf_text(1800, -450, "4,000", 100) + dxf_line(-500, 0, -500, 3000, "DIM") +
                dxf_text(-550, 1300, "3,000", 100, 90) +
                poly({{10000, 0}, {13000, 0}, {12000, 2000}, {10000, 2000}}));
}

// Adds the dimensioned room to the recording fixture and gives the tests its two polylines, a way
// to select figures and a way to find the fitted result.
class DimFit : public ToolToggles {
 protected:
  void SetUp() override {
    ToolToggles::SetUp();
    ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("room.dxf"), dxf_dimensioned_room()), true));
    for (const EntityPtr& e : view().entities) {
      // The first point tells the polylines apart: the room starts at x 0, the slanted figure at
      // 10000, with 5000 as the dividing line.
      if (e->entity_type != "LWPOLYLINE") continue;
      (e->points[0].x < 5000 ? room : slanted) = e;
    }
    // A fatal failure in SetUp keeps the test body from running, so the tests may use both
    // pointers without checking them.
    ASSERT_TRUE(room && slanted);
  }
  // Sets the flags and then sends the signal with the canvas selection, because a flag alone tells
  // the window nothing. It only adds: figures selected earlier stay selected.
  void select(std::initializer_list<EntityPtr> ents) {
    for (const EntityPtr& e : ents) e->selected = true;
    emit view().selectionChanged(window->measure_table().canvas_selection());
  }
  // A fitted region is known by its dim_snap record. Returns the first one, or null when there is
  // none, which is how the tests check that nothing was fitted.
  EntityPtr fitted() const {
    for (const EntityPtr& e : window->_view->entities)
      if (e->extra().dim_snap) return e;
    return nullptr;
  }
  EntityPtr room, slanted;
};

TEST_F(DimFit, NothingSelectedOrOnlyFittedFiguresOpensNoDialog) {
  window->dim_snap().button()->click();
  const QString first =
      QStringLiteral("📐 記載寸法に合わせる: 先に計測モードで図形を選択してください（適用済みの図形は対象外）");
  EXPECT_EQ(status(), first);
  // The record alone, even an empty one, makes the room count as already fitted, so selecting it
  // gives the same answer as selecting nothing.
  room->extra_mut().dim_snap = std::make_shared<DimSnapResult>();
  select({room});
  shown.clear();
  window->dim_snap().button()->click();
  EXPECT_EQ(status(), first);
  EXPECT_TRUE(prompts.dialog_titles.isEmpty());
  EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(DimFit, NoPlanShowsTheConditions) {
  select({slanted});
  window->dim_snap().button()->click();
  // The explanation is a message box, counted in shown; the list of dialog titles stays empty
  // because the fitting dialog is never opened.
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("記載寸法に合わせる"));
  EXPECT_EQ(prompts.shown[0].text,
            QStringLiteral("選択中の図形に対応する記載寸法が見つかりませんでした。\n\n対象になる条件:\n"
                           "・軸並行（水平/垂直の辺だけ）の図形\n"
                           "・辺の両端と寸法線（補助線・目盛）の両端が一致する寸法\n"
                           "\u3000（内法の辺は芯々寸法に対応しないため提案されません）\n"
                           "・記載値と読取長の差が 3% 以内"));
  EXPECT_TRUE(prompts.dialog_titles.isEmpty());
}

TEST_F(DimFit, ConfirmedEdgesBecomeAFittedRegionUndoneInOneStep) {
  select({room, slanted});
  int rows = 0;
  // Runs on the open dialog in place of the user. The cast to a reference throws if another kind
  // of dialog comes up, and rows is copied out here because the dialog cannot be counted on after
  // the click.
  prompts.dialog_answers.push_back([&](QDialog& d) {
    auto& dlg = dynamic_cast<DimSnapDialog&>(d);
    rows = dlg.table()->rowCount();
    return static_cast<int>(QDialog::Accepted);
  });
  window->dim_snap().button()->click();
  // No tick is removed, so the rows offered equal the 3 edges that the status text reports as
  // applied.
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(status(), QStringLiteral("📐 記載寸法を適用: 1 図形・3 辺（計算根拠に内訳を記載・Ctrl+Z で戻せます）"));
  EXPECT_EQ(view()._toast_text, "📐 記載寸法を適用しました: 1 図形・3 辺");
  const EntityPtr r = fitted();
  ASSERT_TRUE(r);
  // The area uses the written sizes, 4000 × 3000 = 12,000,000, where the drawn room has 3998 ×
  // 3001 = 11,997,998; the small tolerance tells the two apart.
  EXPECT_NEAR(r->area, 4000.0 * 3000.0, 1e-6);
  EXPECT_FALSE(room->selected);
  // The window's selection and table follow: the fitted region and the slanted figure.
  EXPECT_EQ(window->measure_table().selection().size(), 2u);
  EXPECT_TRUE(window->undo().widgets().meas_undo->isEnabled());

  // One undo removes the fitted region and also gives the original room its selection back, so the
  // selection is again the room and the slanted figure.
  window->undo().widgets().meas_undo->click();
  EXPECT_FALSE(fitted());
  EXPECT_TRUE(room->selected);
  EXPECT_EQ(window->measure_table().canvas_selection().size(), 2u);

  // Cancelled, or accepted with every tick taken off: nothing changes.
  prompts.dialog_answers.push_back([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
  window->dim_snap().button()->click();
  EXPECT_EQ(status(), QStringLiteral("記載寸法に合わせる: キャンセルしました"));
  prompts.dialog_answers.push_back([](QDialog& d) {
    // Accepting with no edge ticked is not treated as a cancel: it has its own status text.
    dynamic_cast<DimSnapDialog&>(d)._set_all(false);
    return static_cast<int>(QDialog::Accepted);
  });
  window->dim_snap().button()->click();
  EXPECT_EQ(status(), QStringLiteral("記載寸法に合わせる: 適用する辺がありません"));
  EXPECT_FALSE(fitted());
}

}  // namespace
}  // namespace korvane::testing
