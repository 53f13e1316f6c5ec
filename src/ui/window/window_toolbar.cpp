/*
 * Builds the main toolbar and a menu that mirrors it. _build has to run first: it creates the
 * widgets with the frame as their parent and stores plain pointers in _w, which the menu and width
 * code read. Whenever the menu is about to open, it is emptied and refilled from _toolbar_actions;
 * choosing an entry is passed on to the bar's own action, so handlers need connecting only there.
 * The two switches at the end change a setting instead and report through _window. The size
 * methods turn the widgets' size hints into a first window size.
 */
#include "ui/window/window_toolbar.h"

#include "ui/app/single_instance.h"
#include "ui/dialogs/scale_confirm_dialog.h"
#include "ui/window/features/window_services.h"
#include "ui/window/text_lines.h"

#include <QAction>
#include <QActionGroup>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPolygonF>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace korvane {

namespace {

// Dynamic property that carries an action's longer menu text; an action without it is listed under
// its toolbar text.
const char* const kMenuLabel = "menu_label";

// The toolbar's overflow button shows Qt's dark arrow, which cannot be seen on
// the dark bar: it gets a light double chevron instead.
void mark_toolbar_extension(QToolBar* bar) {
  // Qt gives its overflow button this object name; if no such button is found, the bar keeps its
  // default look.
  auto* ext = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
  if (!ext) return;
  // The button is only as wide as the style's extension extent (about 12 px).
  QPixmap chevrons(8, 14);
  // A new pixmap has undefined contents, so it is cleared before drawing.
  chevrons.fill(Qt::transparent);
  QPainter p(&chevrons);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(QStringLiteral("#cdd6f4")), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // The strokes span x = 1 to 4 and x = 4.5 to 7.5, so both chevrons fit the 8-pixel width.
  for (const double x : {1.0, 4.5}) p.drawPolyline(QPolygonF({{x, 3.5}, {x + 3.0, 7.0}, {x, 10.5}}));
  p.end();
  ext->setIcon(QIcon(chevrons));
  ext->setToolTip(QStringLiteral("ツールバーに入りきらないボタンを表示"));
}

}  // namespace

WindowToolbar::WindowToolbar(WindowServices& window) : _window(window) {}

// Creates an action owned by the frame and appends it to both the bar and _toolbar_actions, so the
// order of calls sets the order in both. An empty menu_label sets no property.
QAction* WindowToolbar::add_toolbar_action(QMainWindow& frame, const QString& text, const QString& menu_label,
                                           const QString& tip) {
  auto* a = new QAction(text, &frame);
  if (!menu_label.isEmpty()) a->setProperty(kMenuLabel, menu_label);
  a->setToolTip(tip);
  _w._toolbar->addAction(a);
  _w._toolbar_actions.push_back(a);
  return a;
}

void WindowToolbar::_build(QMainWindow& frame) {
  _w._toolbar = new QToolBar(QStringLiteral("メイン"), &frame);
  _w._toolbar->setObjectName(QStringLiteral("mainToolBar"));
  _w._toolbar->setMovable(false);
  frame.addToolBar(_w._toolbar);
  mark_toolbar_extension(_w._toolbar);

  _w._act_open_dxf = add_toolbar_action(frame, QStringLiteral("📂 開く"), QStringLiteral("📂 DXFを開く"),
                                        QStringLiteral("DXF/DWG/JWW（Jw_cad）図面を開きます（ウィンドウへのドラッグ&ドロップも可）"));
  _w._act_replace_drawing = add_toolbar_action(
      frame, QStringLiteral("🔁 差し替え"), QStringLiteral("🔁 図面を差し替える（計測を引き継ぐ）"),
      join_lines({"改訂版の図面（DXF/DWG/JWW）に差し替えます。いまの計測・手動計測・注記は、",
             "同じ形の図形が新しい図面にあれば引き継ぎます（見つからない図形は報告します）。"}));
  _w._act_save = add_toolbar_action(frame, QStringLiteral("💾 保存"), QStringLiteral("💾 プロジェクト保存"),
                                    QStringLiteral("計測状態をプロジェクト（.dxfprj）に保存します"));
  _w._act_open_project = add_toolbar_action(frame, QStringLiteral("📁 復元"), QStringLiteral("📁 プロジェクト復元"),
                                            QStringLiteral("保存したプロジェクト（.dxfprj）を開きます"));
  _w._act_import_learning = add_toolbar_action(frame, QStringLiteral("📥 学習データ取込"), {},
                     join_lines({"過去の .dxfprj プロジェクトファイルから training_data を取込み、",
                            "shape_templates と feedback (accept) に追加します。", "取込時に Purpose を選択できます。"}));
  _w._toolbar->addSeparator();

  _w._mode_grp = new QActionGroup(&frame);
  _w._mode_grp->setExclusive(true);
  struct ModeRow {
    QAction** field;
    const char* text;
    const char* tip;
  };
  // Each row holds the address of a _w field, so the loop below can create the action and store
  // its pointer in one pass.
  const ModeRow modes[] = {
      {&_w._act_measure, "📐 計測モード", "範囲選択・面積計算モード"},
      {&_w._act_edit, "✏ 編集モード", "線分の修復・追加・削除モード"},
      {&_w._act_manual, "📌 手動計測モード", "頂点をクリックして自由に面積計測（自動認識不要）"},
      {&_w._act_text, "✏ テキスト注記", "図面にテキストを追加。ドラッグで移動、右クリックで編集"},
      {&_w._act_distance, "📏 距離計測", "2点間の距離を計測。端点スナップ対応"},
  };
  for (const ModeRow& m : modes) {
    QAction* a = add_toolbar_action(frame, QString::fromUtf8(m.text), {}, QString::fromUtf8(m.tip));
    a->setCheckable(true);
    _w._mode_grp->addAction(a);
    *m.field = a;
  }
  _w._act_measure->setChecked(true);
  _w._toolbar->addSeparator();
  _w._act_export_img = add_toolbar_action(frame, QStringLiteral("🖼 画像出力"), QStringLiteral("🖼 図面を画像出力"),
                                          QStringLiteral("現在の図面（注記・計測結果含む）をPNG/PDFで出力"));
  _w._toolbar->addSeparator();
  _w._act_formula = add_toolbar_action(frame, QStringLiteral("📐 計算根拠"), {},
                                       QStringLiteral("計測・手動・距離の計算根拠と面積照合をプレビューします"));
  _w._act_tools = add_toolbar_action(
      frame, QStringLiteral("🧰 集計"), QStringLiteral("🧰 集計ツール（記号の数・内装の数量・新旧比較・テンプレート・案件）"),
      QStringLiteral("記号・個数を数える／内装の数量（天井・壁・床・巾木）／新旧図面の比較／計測テンプレート／案件（複数図面）の集計"));
  _w._toolbar->addSeparator();
  _w._act_force_compose = add_toolbar_action(
      frame, QStringLiteral("🔧 LINE自動接続を実行"), {},
      join_lines({"大規模図面で自動スキップされた LINE自動接続（composed閉領域生成）を実行。", "処理に数十秒〜数分かかります。"}));
  _w._toolbar->addSeparator();
  _w._act_output = add_toolbar_action(frame, QStringLiteral("📤 出力"), {},
                                      join_lines({"出力設定パネルを表示", "Excel・PDF・DXF出力、プリセット選択、案件情報設定"}));
  _w._act_output->setCheckable(true);
  _w._toolbar->addSeparator();
  _w._act_help = add_toolbar_action(frame, QStringLiteral("❓ ヘルプ"), {}, QStringLiteral("各モードの操作ガイドを表示"));
  _w._act_keys = add_toolbar_action(
      frame, QStringLiteral("⌨ キー設定"), QStringLiteral("⌨ キー操作（ショートカット）の設定"),
      QStringLiteral("戻る・保存・モードの切替などのキーを変えます（空いている操作にもキーを付けられます）"));

  // The tool-list button in front of the first action.
  _w._overflow_menu = new QMenu(&frame);
  // The menu is also the context object, so the connection ends with it; the lambda uses this, so
  // the WindowToolbar must still exist whenever the menu opens.
  QObject::connect(_w._overflow_menu, &QMenu::aboutToShow, _w._overflow_menu, [this] { _populate_overflow_menu(); });
  _w._overflow_btn = new QToolButton(&frame);
  _w._overflow_btn->setText(QStringLiteral("☰ ツール一覧"));
  _w._overflow_btn->setObjectName(QStringLiteral("tbOverflow"));
  _w._overflow_btn->setToolTip(join_lines({"ツールバーの全機能を一覧表示", "（画面が狭くて端のタブが見切れるときはここから操作できます）"}));
  _w._overflow_btn->setPopupMode(QToolButton::InstantPopup);
  _w._overflow_btn->setMenu(_w._overflow_menu);
  // Both inserts go in front of the same action, which gives the order button, separator, first
  // action. Neither passes through add_toolbar_action, so the list button never appears in its own
  // menu.
  QAction* first = _w._toolbar_actions.front();
  _w._toolbar->insertWidget(first, _w._overflow_btn);
  _w._toolbar->insertSeparator(first);
}

// The pointers are null before _build has run.
std::vector<std::pair<AppMode, QAction*>> WindowToolbar::mode_actions() const {
  return {{AppMode::MEASURE, _w._act_measure},
          {AppMode::EDIT, _w._act_edit},
          {AppMode::MANUAL, _w._act_manual},
          {AppMode::TEXT, _w._act_text},
          {AppMode::DISTANCE, _w._act_distance}};
}

void WindowToolbar::_populate_overflow_menu() {
  QMenu* menu = _w._overflow_menu;
  // Also deletes the entries that the menu owns from its last opening, and their connections with
  // them.
  menu->clear();
  for (QAction* a : _w._toolbar_actions) {
    // An exception while one entry is built does not stop the rest of the list from being filled.
    try {
      const QVariant ml = a->property(kMenuLabel);
      const QString label = ml.isValid() && !ml.toString().isEmpty() ? ml.toString() : a->text();
      QAction* entry = menu->addAction(label);
      // Enabled and checked states are copied once per opening; the entry does not follow later
      // changes of the action.
      entry->setEnabled(a->isEnabled());
      if (a->isCheckable()) {
        entry->setCheckable(true);
        entry->setChecked(a->isChecked());
      }
      if (a->toolTip() != a->text()) entry->setToolTip(a->toolTip());
      // The guarded pointer turns null if the bar's action is deleted while the entry still
      // exists.
      QPointer<QAction> target(a);
      QObject::connect(entry, &QAction::triggered, menu, [target] {
        if (!target) return;
        // The group test singles out the mode actions. The output action is checkable too but has
        // no group, so it goes to trigger(), which flips it on or off.
        if (target->isCheckable() && target->actionGroup() && target->isChecked()) {
          emit target->triggered(true);  // a mode that is on stays on and switches again
        } else {
          target->trigger();
        }
      });
    } catch (...) {
    }
  }
  menu->addSeparator();
  try {
    QAction* si = menu->addAction(QStringLiteral("🔒 二重起動を防ぐ（既に起動中なら前面化）"));
    si->setCheckable(true);
    // Set before toggled is connected, so showing the stored state does not run the handler.
    si->setChecked(is_enabled());
    si->setToolTip(join_lines({"ON: Korvane をもう一度起動しても新しい窓は開かず、起動中の窓を前面に出します（既定）。",
                          "OFF: 2 つの図面を並べて見るために 2 本起動できます。切替は次回の起動から有効です。"}));
    QObject::connect(si, &QAction::toggled, menu, [this](bool on) { _toggle_single_instance(on); });
  } catch (...) {
  }
  try {
    QAction* sc = menu->addAction(QStringLiteral("📐 DXF を開くたびに縮尺の確認ウィンドウを出す"));
    sc->setCheckable(true);
    // The setting says skip while the entry says show, so the value is inverted here and again in
    // _toggle_scale_confirm: ticking the entry calls set_skip(false).
    sc->setChecked(!ScaleConfirmDialog::should_skip());
    sc->setToolTip(join_lines({"ON: DXF を開くたびに縮尺の確認ウィンドウを出します（既定）。",
                          "OFF: 自動で判定した縮尺をそのまま使います（確認ウィンドウの「表示しない」と同じ）。"}));
    QObject::connect(sc, &QAction::toggled, menu, [this](bool on) { _toggle_scale_confirm(on); });
  } catch (...) {
  }
}

void WindowToolbar::_toggle_single_instance(bool checked) {
  // When the setting call returns false, no status message claims a change.
  if (!set_enabled(checked)) return;
  _window.window_status(QStringLiteral("二重起動を防ぐ: ") +
                        (checked ? QStringLiteral("ON（次回の起動から有効）") : QStringLiteral("OFF（次回の起動から 2 本起動できます）")));
}

void WindowToolbar::_toggle_scale_confirm(bool checked) {
  if (!ScaleConfirmDialog::set_skip(!checked)) return;
  _window.window_status(QStringLiteral("縮尺の確認ウィンドウ: ") +
                        (checked ? QStringLiteral("DXF を開くたびに出します") : QStringLiteral("出しません（自動で判定した縮尺を使います）")));
}

// Adds up size hints, not current widths, so the result does not depend on how wide the window is
// now. Returns 0 before _build.
int WindowToolbar::_toolbar_full_width() const {
  QToolBar* bar = _w._toolbar;
  if (!bar) return 0;
  const QLayout* lay = bar->layout();
  // A negative spacing counts as 0, so it cannot reduce the sum.
  const int spacing = lay ? std::max(0, lay->spacing()) : 0;
  const QMargins m = lay ? lay->contentsMargins() : QMargins();
  int width = m.left() + m.right() + 2 * bar->style()->pixelMetric(QStyle::PM_ToolBarHandleExtent);
  // The bar's own list is used here because, unlike _toolbar_actions, it includes the list button
  // and the separators, which take up room too.
  for (QAction* a : bar->actions()) {
    if (!a->isVisible()) continue;
    if (const QWidget* w = bar->widgetForAction(a)) width += w->sizeHint().width() + spacing;
  }
  return width;
}

// For a current size of 1200 × 800, a toolbar width of 1500 and a free area of 1366 × 768, the
// width grows to 1516 and is cut to 1366, and the height becomes 736.
QSize WindowToolbar::_initial_window_size(QSize current, int toolbar_width, QRect available) {
  int w = std::max(current.width(), toolbar_width + 16);  // the window frame
  int h = current.height();
  // Without a usable screen area the size is not capped.
  if (available.isValid() && !available.isEmpty()) {
    w = std::min(w, available.width());
    h = std::min(h, available.height() - 32);  // the title bar
  }
  // The minimum height is applied last and so wins over the screen cap: a free area 220 high gives
  // 188, raised to 200.
  return QSize(w, std::max(h, 200));
}

}  // namespace korvane
