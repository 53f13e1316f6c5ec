// The distance panel: the side panel of distance mode. Undo and redo, the
// end-point constraint (kept in the program store under
// "DistHV/constraint"), chained input, arc length and the part tag with the
// section-unfold buttons, the distance-group row, the distance table with
// its grand total, the three input modes, the label display settings and
// the DXF output. The group row, the table and the input modes call the
// handlers in distance_handlers.cpp.
#include "ui/panels/distance_panel.h"

#include "core/measure/distance_table.h"
#include "core/tools/unfold.h"
#include "io/platform/settings_store.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/group_icons.h"
#include "ui/panels/panel_widgets.h"
#include "ui/window/features/exports_controller.h"
#include "ui/window/features/unfold_controller.h"
#include "ui/window/features/window_services.h"
#include "ui/window/text_lines.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace korvane {

namespace {

using panel::button;
using panel::square;

// Builds the side panel for measuring distances and turns what the user does there into canvas
// state or handler calls. One build method creates the widgets section by section, keeps those
// needed later in _w and connects their signals. Plain choices such as the constraint, chained
// input or the part tag go straight into the canvas; group, table and mode actions go to the
// _dist_ handlers; the rest goes to UnfoldController or the Sources callbacks. The end-point
// constraint makes a full circle: it is read from the store during the build and written back when
// a radio button is switched on.
const QString kConstraintKey = QStringLiteral("DistHV/constraint");

}  // namespace

// Keeps references to the window and the unfold controller, so both must outlive this object. No
// widget is made here: the pointers in _w stay null until _build_distance_panel runs.
DistancePanel::DistancePanel(WindowServices& window, UnfoldController& unfold, Sources sources)
    : _window(window), _unfold(unfold), _sources(std::move(sources)) {}

// Asks the window for its canvas on each use instead of keeping a pointer, so the signal lambdas
// reach whichever canvas the window returns at that moment.
DrawingView& DistancePanel::view() const { return _window.window_canvas(); }

// Returns one of four values: "auto", "" for free, "H" or "V". An absent key, a value outside
// these four (the comparison is case-sensitive, so "h" is outside) and a store that throws end in
// "auto".
QString DistancePanel::_stored_dist_constraint() {
  try {
    SettingsStore s(SettingsScope::Program);
    if (!s.contains(kConstraintKey)) return QStringLiteral("auto");
    const QVariant v = s.value(kConstraintKey);
    // The key exists at this point, so a null value is read as the empty string, which means free.
    // The two cases have to stay apart: if null were treated like an absent key, a saved free
    // choice could come back as automatic.
    const QString t = v.isNull() ? QString() : v.toString();
    if (t == QLatin1String("auto") || t.isEmpty() || t == QLatin1String("H") || t == QLatin1String("V")) return t;
  } catch (...) {
  }
  return QStringLiteral("auto");
}

// Slot of the four constraint radio buttons, with the value bound by the connecting lambda.
// Changing from one button to another emits toggled twice, off for the old one and on for the new;
// the first test drops the off signal, so one change is stored once.
void DistancePanel::_on_dist_constraint_radio(const QString& value, bool checked) {
  if (!checked) return;
  try {
    // The canvas gets the value before the store is touched, so a store that throws still leaves
    // the canvas on the new choice.
    view()._dist_constraint = value.toStdString();
    SettingsStore s(SettingsScope::Program);
    s.set_value(kConstraintKey, value);
    s.sync();
    view()._schedule_update();
  } catch (...) {
  }
}

// Creates a widget without a parent, so the caller has to place it in a layout or delete it. The
// connections use panel_widget as their context and end with it, but their lambdas hold this, so
// the DistancePanel has to live as long as the widget can emit signals. Another call overwrites
// the pointers in _w, which then describe the newest panel.
QWidget* DistancePanel::_build_distance_panel() {
  auto* panel_widget = new QWidget;
  auto* lay = new QVBoxLayout(panel_widget);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(4);

  // 1. Hint.
  lay->addWidget(panel::hint(QStringLiteral("📏 距離計測モード"),
                             {QStringLiteral("始点→終点クリックで距離確定 / 右クリック：端点・中点へ吸着して点を置く"),
                              QStringLiteral("Ctrl+右クリック：メニュー（線の削除など）"),
                              QStringLiteral("「新規グループ（➕）」で計測1/計測2を分離"),
                              QStringLiteral("ESC：選択解除 / 縮尺ゾーン対応")}));

  // 2. Undo and redo, auxiliary lines.
  {
    auto* row = new QHBoxLayout;
    _w._btn_dist_undo = button(QStringLiteral("↩ 戻る"), QStringLiteral("距離計測を1操作戻す (Ctrl+Z)"));
    _w._btn_dist_redo = button(QStringLiteral("↪ 進む"), QStringLiteral("距離計測を1操作進める (Ctrl+Y)"));
    for (QPushButton* b : {_w._btn_dist_undo, _w._btn_dist_redo}) {
      // The selector limits the grey look to the disabled state, so an enabled button keeps its
      // normal style.
      b->setStyleSheet(QStringLiteral("QPushButton:disabled { background: #2a2a2a; color: #555; }"));
    }
    QObject::connect(_w._btn_dist_undo, &QPushButton::clicked, panel_widget, [this] { _do_dist_undo(); });
    QObject::connect(_w._btn_dist_redo, &QPushButton::clicked, panel_widget, [this] { _do_dist_redo(); });
    // This callback runs during the build, not on a click, so Sources::new_aux_hl_button must be
    // set by then: calling an empty std::function throws.
    _w._btn_aux_hl_dist = _sources.new_aux_hl_button();
    row->addWidget(_w._btn_dist_undo);
    row->addWidget(_w._btn_dist_redo);
    row->addWidget(_w._btn_aux_hl_dist);
    lay->addLayout(row);
  }

  // 3. End-point constraint.
  {
    _w._dist_hv_box = new QGroupBox(QStringLiteral("終点の制約（水平・垂直）"));
    auto* row = new QHBoxLayout(_w._dist_hv_box);
    row->setContentsMargins(4, 4, 4, 4);
    _w._dhv_bg = new QButtonGroup(_w._dist_hv_box);
    _w._dhv_bg->setExclusive(true);
    // One row of the table below per radio button. The field member points at the slot in _w,
    // because the button does not exist yet when the table is written; the first loop creates it
    // and fills the slot.
    struct Radio {
      QRadioButton** field;
      const char* text;
      const char* value;
      QString tip;
      const char* style;
    };
    const Radio radios[] = {
        {&_w._dhv_auto, "🧲 自動", "auto",
         join_lines({"終点の角度が ±2° 以内なら自動的に水平・垂直に揃えて確定します（既定）。",
                     "カーソル側のバッジに距離と角度が出ます。"}),
         "color: #FFFF00; font-weight: bold;"},
        {&_w._dhv_free, "自由", "", QStringLiteral("制約なし。スナップした点のまま確定します。"), ""},
        {&_w._dhv_h, "━ 水平", "H", QStringLiteral("常に水平（始点と同じ Y）で確定します。"), "color: #FF9600; font-weight: bold;"},
        {&_w._dhv_v, "┃ 垂直", "V", QStringLiteral("常に垂直（始点と同じ X）で確定します。"), "color: #00FF96; font-weight: bold;"},
    };
    const QString stored = _stored_dist_constraint();
    for (const Radio& r : radios) {
      auto* b = new QRadioButton(QString::fromUtf8(r.text));
      b->setToolTip(r.tip);
      // An empty style string begins with its terminating zero, so this skips the free button, the
      // one row without a colour.
      if (*r.style) b->setStyleSheet(QString::fromUtf8(r.style));
      const QString value = QString::fromUtf8(r.value);
      // The lambda owns a copy of value, since the loop variables are gone by the time a signal
      // arrives.
      QObject::connect(b, &QRadioButton::toggled, panel_widget, [this, value](bool on) { _on_dist_constraint_radio(value, on); });
      _w._dhv_bg->addButton(b);
      row->addWidget(b);
      *r.field = b;
    }
    // Checks the button of the stored value. _stored_dist_constraint returns one of the four
    // values in the table, so exactly one row matches; a null and an empty QString compare equal,
    // which lets the free choice find its row. The slots are already connected, so setChecked runs
    // _on_dist_constraint_radio and writes the same value back to the store.
    for (const Radio& r : radios) {
      if (stored == QString::fromUtf8(r.value)) (*r.field)->setChecked(true);
    }
    // Sets the canvas from the stored value directly, so its start state does not depend on the
    // signal of the radio button above.
    view()._dist_constraint = stored.toStdString();
    lay->addWidget(_w._dist_hv_box);
  }

  // 4. Section unfolding.
  {
    auto* box = new QGroupBox(QStringLiteral("📐 断面展開（㎡/㎥）"));
    auto* v = new QVBoxLayout(box);
    v->setSpacing(3);
    auto* row1 = new QHBoxLayout;
    _w._chk_dist_chain = new QCheckBox(QStringLiteral("連続折れ線"));
    _w._chk_dist_chain->setToolTip(join_lines({"ON: 前の終点が次の始点になります（断面輪郭を連続で拾う・展開幅W向け）。",
                                            "OFF: 従来どおり独立2点計測。"}));
    // Chained input and arc length are independent flags on the canvas. Toggling writes the flag
    // and does nothing else here: no segment already measured is recalculated.
    QObject::connect(_w._chk_dist_chain, &QCheckBox::toggled, panel_widget, [this](bool on) { view()._dist_chain_mode = on; });
    _w._chk_dist_arc = new QCheckBox(QStringLiteral("弧長"));
    _w._chk_dist_arc->setToolTip(join_lines({"ON: 2点が同一の円弧(ARC)上にあるとき、直線距離ではなく弧の長さで計上します。",
                                          "OFF: 従来どおり直線距離。"}));
    QObject::connect(_w._chk_dist_arc, &QCheckBox::toggled, panel_widget, [this](bool on) { view()._dist_arc_mode = on; });
    _w._lbl_unfold_cum = new QLabel(QStringLiteral("累積: —"));
    _w._lbl_unfold_cum->setStyleSheet(QStringLiteral("font-weight: bold; color: #4ec9b0;"));
    row1->addWidget(_w._chk_dist_chain);
    row1->addWidget(_w._chk_dist_arc);
    row1->addWidget(_w._lbl_unfold_cum, 1);
    v->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    row2->addWidget(new QLabel(QStringLiteral("部位:")));
    // The combo is made from the tag the canvas holds now, and its signal is connected afterwards,
    // so building it does not write a tag back.
    _w._dist_part_combo = _unfold._unfold_part_combo(view()._dist_part_kind);
    _w._dist_part_combo->setToolTip(join_lines({"次に計測する区間の部位タグ（天端/内側立上り/外側/笠木/側溝/その他）。",
                                             "連続クリック中はキー 1〜6 で切替できます（直前タグを継承）。"}));
    QObject::connect(_w._dist_part_combo, &QComboBox::currentIndexChanged, panel_widget, [this](int i) {
      // The tag comes from the item's data, not from its visible text. Index -1, which a combo
      // reports when it has no current item, gives no data and so an empty key; the canvas then
      // keeps its last tag.
      const QString key = _w._dist_part_combo->itemData(i).toString();
      if (!key.isEmpty()) view()._dist_part_kind = key.toStdString();
    });
    row2->addWidget(_w._dist_part_combo, 1);
    v->addLayout(row2);

    const QString unfold_style = QStringLiteral(
        "QPushButton { font-size: 11px; color: white; background: #37475e; border: 1px solid #6b7d99; border-radius: 3px; }");
    // The order is tied to unfold_ops below: position i gives button i its text here and its
    // action there. A button added or moved in one list has to be added or moved in the other.
    const std::pair<const char*, const char*> unfold[] = {
        {"💾 プロファイル保存", "現在のグループを断面プロファイル（展開幅W）として保存"},
        {"📏 延長として保存", "現在のグループを延長（Run・平面図のL）として保存"},
        {"⌨ 手入力", "紙で拾った区間表・閉断面積からプロファイルを作成"},
        {"✖ 展開計算を作成", "プロファイル×延長で㎡/㎥を計算し要素を生成"},
        {"📋 一覧", "プロファイル・延長・展開計算の一覧と削除"}};
    // Emptied first, so that a second build does not leave an earlier panel's pointers in front of
    // the new ones, which would shift the indexes used below.
    _w._dist_unfold_buttons.clear();
    auto* row3 = new QHBoxLayout;
    auto* row4 = new QHBoxLayout;
    // The first two buttons, i = 0 and 1, go into the upper row and the other three into the lower
    // one.
    for (std::size_t i = 0; i < std::size(unfold); ++i) {
      QPushButton* b = button(QString::fromUtf8(unfold[i].first), QString::fromUtf8(unfold[i].second));
      b->setStyleSheet(unfold_style);
      (i < 2 ? row3 : row4)->addWidget(b);
      _w._dist_unfold_buttons.push_back(b);
    }
    const std::function<void()> unfold_ops[] = {[this] { _unfold._unfold_save_profile_from_dist(); },
                                                [this] { _unfold._unfold_save_run_from_dist(); },
                                                [this] { _unfold._unfold_manual_profile(); }, [this] { _unfold._unfold_create_calc(); },
                                                [this] { _unfold._unfold_list_dialog(); }};
    // Pairs by index: the fourth button, i = 3, runs _unfold_create_calc. The buttons set the
    // bound, so unfold_ops needs at least as many entries. The connection keeps its own copy of
    // the std::function, so the local array may go out of scope.
    for (std::size_t i = 0; i < _w._dist_unfold_buttons.size(); ++i) {
      QObject::connect(_w._dist_unfold_buttons[i], &QPushButton::clicked, panel_widget, unfold_ops[i]);
    }
    v->addLayout(row3);
    v->addLayout(row4);
    lay->addWidget(box);
  }

  // 5. Group row: selector, up, down, new, rename, exclude, restore.
  {
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    _w._dist_grp_combo = new QComboBox;
    // currentIndexChanged also fires when code changes the selection or refills the list, so such
    // code has to block the combo's signals unless it wants a group switch.
    QObject::connect(_w._dist_grp_combo, &QComboBox::currentIndexChanged, panel_widget, [this](int i) { _dist_switch_grp(i); });
    row->addWidget(_w._dist_grp_combo, 1);
    _w._btn_dist_grp_up = square(QStringLiteral("▲"), QStringLiteral("グループを上へ（順番変更）"), 30, 32);
    _w._btn_dist_grp_down = square(QStringLiteral("▼"), QStringLiteral("グループを下へ（順番変更）"), 30, 32);
    // The add, exclude and restore buttons stay local: widgets() does not expose them, so code
    // elsewhere cannot enable or restyle them through it.
    auto* add = square(QStringLiteral("➕"), QStringLiteral("新規グループ追加"), 38, 32);
    _w._btn_dist_grp_rename = square(QStringLiteral("✏"), QStringLiteral("グループ名変更"), 38, 32);
    auto* deselect = square(QStringLiteral("🔓"), QStringLiteral("このグループを一括除外"), 38, 32);
    auto* restore = square(QStringLiteral("🔒"), QStringLiteral("このグループの除外を復旧"), 38, 32);
    _set_tri_icon(_w._btn_dist_grp_up, true);
    _set_tri_icon(_w._btn_dist_grp_down, false);
    _set_pencil_icon(_w._btn_dist_grp_rename);
    // The argument is the direction of the move, -1 for the up button and +1 for the down button.
    // No test for the first or last group is made here, so the ends of the list are up to
    // _dist_reorder_grp.
    QObject::connect(_w._btn_dist_grp_up, &QPushButton::clicked, panel_widget, [this] { _dist_reorder_grp(-1); });
    QObject::connect(_w._btn_dist_grp_down, &QPushButton::clicked, panel_widget, [this] { _dist_reorder_grp(+1); });
    QObject::connect(add, &QPushButton::clicked, panel_widget, [this] { _dist_new_grp_btn(); });
    QObject::connect(_w._btn_dist_grp_rename, &QPushButton::clicked, panel_widget, [this] { _dist_rename_grp(); });
    QObject::connect(deselect, &QPushButton::clicked, panel_widget, [this] { _dist_grp_deselect(); });
    QObject::connect(restore, &QPushButton::clicked, panel_widget, [this] { _dist_grp_restore(); });
    for (QPushButton* b : {_w._btn_dist_grp_up, _w._btn_dist_grp_down, add, _w._btn_dist_grp_rename, deselect, restore}) {
      row->addWidget(b);
    }
    lay->addLayout(row);
  }

  // 6. Moving segments, deleting a group.
  {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    auto* move = button(QStringLiteral("📋 セグメントのグループ変更"), {}, 24);
    move->setStyleSheet(QStringLiteral("font-size: 10px;"));
    auto* del = button(QStringLiteral("🗑 グループ削除"), QStringLiteral("現在のグループを削除（セグメントも削除）"), 24);
    del->setStyleSheet(QStringLiteral("font-size: 10px; color: #ff6666;"));
    QObject::connect(move, &QPushButton::clicked, panel_widget, [this] { _dist_move_to_grp(); });
    QObject::connect(del, &QPushButton::clicked, panel_widget, [this] { _dist_delete_grp(); });
    row->addWidget(move);
    row->addWidget(del);
    lay->addLayout(row);
  }

  // 7. Summary only.
  _w._dist_summary_chk = new QCheckBox(QStringLiteral("合計のみ表示（個別ラベル非表示）"));
  _w._dist_summary_chk->setToolTip(join_lines({"ONにすると、このグループの個別距離ラベルを非表示にし、",
                                            "合計値のみ図面上に表示します。R部等の大量セグメントに便利。"}));
  // Unlike clicked, toggled also fires on a setChecked from code. Code that shows another group's
  // setting in this box has to block its signals, or the handler takes the change for a user's
  // choice.
  QObject::connect(_w._dist_summary_chk, &QCheckBox::toggled, panel_widget, [this](bool on) { _dist_toggle_summary(on); });
  lay->addWidget(_w._dist_summary_chk);

  // 8. The table; its state and delete buttons are drawn in their cells.
  _w._dist_table = new QTableWidget(0, 4);
  _w._dist_table->setObjectName(QStringLiteral("distanceTable"));
  _w._dist_table->setHorizontalHeaderLabels({QStringLiteral("ラベル"), QStringLiteral("距離"), QStringLiteral("算入/除外"), QString()});
  _w._dist_table->verticalHeader()->setVisible(false);
  // Editing starts with a double click, so a single click stays free for the cellClicked
  // connection below.
  _w._dist_table->setEditTriggers(QAbstractItemView::DoubleClicked);
  _w._dist_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  _w._dist_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  _w._dist_table->setMaximumHeight(220);
  // The label and distance columns share what the two fixed columns leave. In a table area 300
  // pixels wide, 56 + 44 = 100 go to the button columns and the first two get 100 each.
  for (int c = 0; c < 2; ++c) _w._dist_table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch);
  _w._dist_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Fixed);
  _w._dist_table->setColumnWidth(2, 56);
  _w._dist_table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Fixed);
  _w._dist_table->setColumnWidth(3, 44);
  // The row buttons are painted, not real widgets, so they get no hover events of their own. Mouse
  // tracking and the hover attribute make the table report the pointer while no mouse button is
  // pressed.
  _w._dist_table->setMouseTracking(true);
  _w._dist_table->viewport()->setAttribute(Qt::WA_Hover);
  auto* buttons = new RowButtonDelegate(_w._dist_table);
  buttons->set_look(QStringLiteral("counted"), {QColor(0x27, 0xae, 0x60), QColor(0x2e, 0xcc, 0x71), true});
  buttons->set_look(QStringLiteral("excluded"), {QColor(0xe6, 0x7e, 0x22), QColor(0xf3, 0x9c, 0x12), true});
  buttons->set_look(QStringLiteral("deduct"), {QColor(0x8e, 0x44, 0xad), QColor(0x9b, 0x59, 0xb6), true});
  buttons->set_look(QStringLiteral("delete"), {QColor(0xc0, 0x39, 0x2b), QColor(0xe7, 0x4c, 0x3c), false});
  // One delegate serves both button columns, so its clicked signal has to be told apart by the
  // column of the index.
  _w._dist_table->setItemDelegateForColumn(2, buttons);
  _w._dist_table->setItemDelegateForColumn(3, buttons);
  QObject::connect(buttons, &RowButtonDelegate::clicked, panel_widget, [this](const QModelIndex& index) {
    const QTableWidgetItem* head = _w._dist_table->item(index.row(), 0);
    if (!head) return;
    // The first item of a row carries the row's address: x is the group index, y the segment
    // index, and a negative y marks the group's own row. An item without this data would read as
    // (0, 0), the first segment of the first group, so whatever fills the table has to set it.
    const QPoint pair = head->data(Qt::UserRole).toPoint();
    // The address and the column are copied out now, because the model index cannot be relied on
    // once the table has been rebuilt.
    const int col = index.column();
    // After the table has finished with the click: each rebuilds it.
    QTimer::singleShot(0, _w._dist_table, [this, pair, col] {
      // For example, (2, -1) in column 2 cycles the state of group 2. (2, 5) in column 2 changes
      // how segment 5 of that group counts, and in column 3 deletes it. Column 3 of a group row
      // does nothing, so no group is deleted from here.
      if (pair.y() < 0) {
        if (col == 2) _dist_cycle_grp_state(pair.x());
      } else if (col == 2) {
        _dist_toggle_seg_subtract(pair.x(), pair.y());
      } else if (col == 3) {
        _dist_delete_seg(pair.x(), pair.y());
      }
    });
  });
  QObject::connect(_w._dist_table, &QTableWidget::cellClicked, panel_widget, [this](int row, int col) {
    // Clicks in columns 2 and 3 arrive through the delegate. Without this test, pressing a row
    // button would run the row action as well.
    if (col < 2) _dist_table_clicked(row, col);
  });
  // cellChanged also fires when code sets or alters an item, not just after typing. Code that
  // fills the table has to block its signals, or _dist_label_edited runs for its own entries.
  QObject::connect(_w._dist_table, &QTableWidget::cellChanged, panel_widget, [this](int row, int col) { _dist_label_edited(row, col); });
  lay->addWidget(_w._dist_table);

  // 9. Grand total.
  _w._lbl_dist_total = new QLabel(QStringLiteral("合計距離: ―"));
  _w._lbl_dist_total->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold; color: #00C8FF;"));
  lay->addWidget(_w._lbl_dist_total);

  // 10-11. Input modes; selection deletion.
  {
    auto* row = new QHBoxLayout;
    _w._dist_manual_btn = button(QStringLiteral("📏 手動"), QStringLiteral("始点→終点クリックで手動距離計測"), 34, true);
    // Checked before the toggled signal is connected, so the build shows manual mode without
    // running _dist_set_manual_mode.
    _w._dist_manual_btn->setChecked(true);
    _w._dist_manual_btn->setStyleSheet(QStringLiteral("QPushButton:checked { background: #1565C0; color: white; font-weight: bold; }"));
    _w._dist_quick_btn = button(QStringLiteral("⚡ 簡易選択"),
                             join_lines({"図面の辺をクリックするだけで距離を自動取得。", "ホバーで緑ハイライト表示。",
                                         "LINE/POLYLINE等の辺が対象。"}),
                             34, true);
    _w._dist_quick_btn->setStyleSheet(QStringLiteral("QPushButton:checked { background: #2E7D32; color: white; }"));
    // No button group joins the three mode buttons, so Qt does not release the others when one is
    // pressed; that is left to the handlers, which get both the on and the off signal.
    QObject::connect(_w._dist_manual_btn, &QPushButton::toggled, panel_widget, [this](bool on) { _dist_set_manual_mode(on); });
    QObject::connect(_w._dist_quick_btn, &QPushButton::toggled, panel_widget, [this](bool on) { _dist_set_edge_pick_mode(on); });
    row->addWidget(_w._dist_manual_btn);
    row->addWidget(_w._dist_quick_btn);
    lay->addLayout(row);
  }
  {
    auto* row = new QHBoxLayout;
    _w._dist_sel_btn = button(QStringLiteral("🎯 選択モード"), {}, 38, true);
    _w._dist_sel_btn->setStyleSheet(QStringLiteral("QPushButton:checked { background: #e65100; color: white; }"));
    auto* del = button(QStringLiteral("🗑 選択を削除"), QStringLiteral("選択中の計測線を削除 (Deleteキー)"), 38);
    del->setStyleSheet(QStringLiteral("background: #c0392b; color: white;"));
    QObject::connect(_w._dist_sel_btn, &QPushButton::toggled, panel_widget, [this](bool on) { _dist_toggle_select_mode(on); });
    QObject::connect(del, &QPushButton::clicked, panel_widget, [this] { _dist_delete_selected_btn(); });
    row->addWidget(_w._dist_sel_btn);
    row->addWidget(del);
    lay->addLayout(row);
  }

  // 12. Display settings.
  {
    auto* box = new QGroupBox(QStringLiteral("表示設定"));
    auto* f = new QFormLayout(box);
    f->setContentsMargins(6, 4, 6, 4);
    f->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    f->setRowWrapPolicy(QFormLayout::WrapLongRows);
    auto* rec = new QLabel(QStringLiteral("推奨: 単位 m / 桁数 2〜3 / サイズ 6〜10"));
    rec->setStyleSheet(QStringLiteral("color: #888; font-size: 9px;"));
    f->addRow(rec);

    _w._dist_unit_combo = new QComboBox;
    _w._dist_unit_combo->addItems({QStringLiteral("mm"), QStringLiteral("m"), QStringLiteral("cm")});
    // The constant is used as an index into the list above: 0 is mm, 1 is m, 2 is cm. Reordering
    // the entries would change which unit it selects.
    _w._dist_unit_combo->setCurrentIndex(DEFAULT_DISTANCE_UNIT);
    _w._dist_decimal_spin = new QSpinBox;
    _w._dist_decimal_spin->setRange(0, 6);
    _w._dist_decimal_spin->setValue(3);
    _w._dist_decimal_spin->setFixedWidth(52);
    // Unit and decimals take the same route as a change of the measurements: the new value is
    // dropped and the refresh runs on the canvas's groups. Both widgets have their start values by
    // now, so the build does not trigger a refresh while later widgets are still null.
    QObject::connect(_w._dist_unit_combo, &QComboBox::currentIndexChanged, panel_widget, [this] { _on_distance_changed(view()._dist_groups); });
    QObject::connect(_w._dist_decimal_spin, &QSpinBox::valueChanged, panel_widget, [this] { _on_distance_changed(view()._dist_groups); });
    auto* unit_row = new QHBoxLayout;
    unit_row->addWidget(_w._dist_unit_combo, 1);
    unit_row->addWidget(new QLabel(QStringLiteral("桁数:")));
    unit_row->addWidget(_w._dist_decimal_spin);
    f->addRow(QStringLiteral("単位:"), unit_row);

    _w._dist_lbl_mode = new QComboBox;
    _w._dist_lbl_mode->addItems(
        {QStringLiteral("記号+数値 (A: 5.500m)"), QStringLiteral("数値のみ (5.500m)"), QStringLiteral("記号のみ (A)")});
    // Connected after the entries were added, because the first one moves the index from -1 to 0
    // and would already emit. The handler gets the bare index (0 symbol and value, 1 value, 2
    // symbol), so the order of the entries carries meaning.
    QObject::connect(_w._dist_lbl_mode, &QComboBox::currentIndexChanged, panel_widget, [this](int i) { _dist_label_mode_changed(i); });
    _w._dist_fs_spin = new QSpinBox;
    _w._dist_fs_spin->setRange(1, 36);
    _w._dist_fs_spin->setValue(9);
    _w._dist_fs_spin->setFixedWidth(52);
    _w._dist_fs_spin->setToolTip(join_lines({"距離計測ラベルの画面フォントサイズ", "★ 計測パネルの「フォントサイズ」と双方向連動",
                                          "どちらで変更しても両方に反映されます", "推奨: 9（面積ラベルと共通）"}));
    // A spin box emits valueChanged only when its value really changes, so setting the size it
    // already shows ends there and two linked size fields cannot keep triggering each other.
    QObject::connect(_w._dist_fs_spin, &QSpinBox::valueChanged, panel_widget, [this](int v) { _dist_font_size_changed(v); });
    auto* label_row = new QHBoxLayout;
    label_row->addWidget(_w._dist_lbl_mode, 1);
    label_row->addWidget(new QLabel(QStringLiteral("サイズ:")));
    label_row->addWidget(_w._dist_fs_spin);
    f->addRow(QStringLiteral("ラベル:"), label_row);
    lay->addWidget(box);
  }

  // 13. Vertex coordinates in the DXF output.
  _w._chk_vertex_dxf = new QCheckBox(QStringLiteral("DXFにP1,P2...頂点座標を出力"));
  // Checked before the connection is made, so the build leaves the canvas flag as it is; the flag
  // follows from the first toggle on.
  _w._chk_vertex_dxf->setChecked(true);
  _w._chk_vertex_dxf->setStyleSheet(QStringLiteral("color: #aaa; font-size: 11px;"));
  _w._chk_vertex_dxf->setToolTip(join_lines({"面積ラベルの下に頂点座標 P1(x,y), P2(x,y)... を出力します。",
                                          "計算根拠の第三者確認・図面照合に使用できます。"}));
  QObject::connect(_w._chk_vertex_dxf, &QCheckBox::toggled, panel_widget, [this](bool on) { view()._show_vertex_coords_dxf = on; });
  lay->addWidget(_w._chk_vertex_dxf);

  // 14. DXF output.
  _w._btn_dist_export_dxf = button(QStringLiteral("💾 DXFに保存（全データ）"),
                                QStringLiteral("距離計測・注記・計測結果を書き込んだ DXF を別名で保存します"));
  _w._btn_dist_export_dxf->setObjectName(QStringLiteral("btnExportDxf"));
  _w._btn_dist_export_dxf->setStyleSheet(QStringLiteral("background: #2e7d32; color: white; font-weight: bold;"));
  // The callback is looked up at the click, so write_dxf has to be set by then and not yet during
  // the build.
  QObject::connect(_w._btn_dist_export_dxf, &QPushButton::clicked, panel_widget, [this] { _sources.write_dxf(); });
  lay->addWidget(_w._btn_dist_export_dxf);

  // 15. Clearing everything.
  lay->addSpacing(12);
  {
    auto* clear = button(QStringLiteral("🧹 全距離クリア"), QStringLiteral("距離計測データをすべて削除（確認あり）"), 30);
    clear->setStyleSheet(QStringLiteral("QPushButton { background: #444; color: #ddd; padding: 0 12px; }"
                                        "QPushButton:hover { background: #c0392b; color: white; }"));
    // The tooltip promises a confirmation, but the click goes straight to _dist_clear_all, so the
    // question has to be asked there, before anything is deleted.
    QObject::connect(clear, &QPushButton::clicked, panel_widget, [this] { _dist_clear_all(); });
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(clear);
    row->addStretch();
    lay->addLayout(row);
  }
  return panel_widget;
}

}  // namespace korvane
