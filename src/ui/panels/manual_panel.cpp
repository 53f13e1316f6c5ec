// The manual panel: the side panel of manual mode. Around the manual table
// it holds the measure purpose, undo and redo, the manual group row and the
// group settings, the delete and split modes, survey import, closing a
// shape, the display settings, the calculation basis and clearing. The
// table lists the canvas's closed manual shapes by manual group; the rows
// and totals come from core/measure/manual_table, this file shows them and
// handles the row buttons and row clicks.
#include "ui/panels/manual_panel.h"

#include "core/figures/area_math.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/measure/manual_table.h"
#include "core/measure/measure_table.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/group_icons.h"
#include "ui/panels/panel_widgets.h"
#include "ui/window/features/exports_controller.h"
#include "ui/window/features/purpose_controller.h"
#include "ui/window/features/survey_import_controller.h"
#include "ui/window/features/unfold_controller.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"
#include "ui/window/text_lines.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace korvane {

namespace {

using panel::button;
using panel::square;

// Gold text is shared by all rows that are not shape rows; the dark background is added for header
// rows alone, which is how a header differs from the other group rows.
const QColor kGroupRowText(255, 215, 0);
const QColor kGroupHeaderBackground(50, 50, 20);
const QColor kExcludedText(100, 100, 100);
// Column order is shape, vertices, area, state, delete. The literals 3 and 4 in the delegate
// setup, the click handlers and the row filling rely on this order, so adding or moving a column
// means changing them together with this count.
constexpr int kManualColumns = 5;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Fills one full-width row: a single item in column 0, stretched over the five columns by a span.
// The item carries no Qt::UserRole data, so _manual_row_shape returns null for such a row and
// clicks on it do nothing.
void put_group_row(QTableWidget* table, int row, const QString& text, bool header) {
  auto* item = new QTableWidgetItem(text);
  // Enabled alone leaves out the selectable and editable flags, so a group row keeps normal
  // colours but cannot be selected like a shape row.
  item->setFlags(Qt::ItemIsEnabled);
  QFont f = item->font();
  f.setBold(true);
  item->setFont(f);
  item->setForeground(kGroupRowText);
  if (header) item->setBackground(kGroupHeaderBackground);
  table->setItem(row, 0, item);
  table->setSpan(row, 0, 1, kManualColumns);
}

}  // namespace

// Only stores the collaborators. The widgets are created by _build_manual_panel, which is why
// several methods below test their widget pointers before use.
ManualPanel::ManualPanel(WindowServices& window, PurposeController& purpose, UnfoldController& unfold, Sources sources)
    : _window(window), _purpose(purpose), _unfold(unfold), _sources(std::move(sources)) {}

DrawingView& ManualPanel::view() const { return _window.window_canvas(); }

// Builds the column from top to bottom. Widgets that other methods use are kept in _w, while the
// rest stay local and belong to the layout's widget. Connections take panel_widget as context, so
// they end with it, but the lambdas hold a plain this: the ManualPanel has to outlive the widget.
// The result has no parent, so the caller must place it or own it.
QWidget* ManualPanel::_build_manual_panel() {
  auto* panel_widget = new QWidget;
  auto* lay = new QVBoxLayout(panel_widget);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(6);

  // 1. Hint.
  lay->addWidget(panel::hint(QStringLiteral("📌 手動計測モード"),
                             {QStringLiteral("クリックで頂点を追加（A1→A2→A3...）"),
                              QStringLiteral("最初の頂点付近クリック→閉じて確定"),
                              QStringLiteral("右クリック→図形を閉じる・取り消し・ARC辺指定"),
                              QStringLiteral("複数図形の合計・除外に対応"),
                              QStringLiteral("スナップ: 既存線の端点に自動吸着"),
                              QStringLiteral("ESC：作業中の図形をキャンセル")},
                             QStringLiteral("💡 計測データはAI提案の学習に使われます")));

  // 2. Purpose.
  {
    auto* row = new QHBoxLayout;
    auto* l = new QLabel(QStringLiteral("🎯 計測目的:"));
    l->setStyleSheet(QStringLiteral("color: #90caf9; font-size: 11px; font-weight: bold;"));
    l->setToolTip(join_lines({"🎯 計測目的（種別）を選ぶと、学習データが目的別に分離・最適化されます。",
                              "・手動計測で確定したサイズは種別ごとに学習され、同じ図面/似た図面の",
                              "  自動クリック認識に効きます（手動計測は最も信頼度の高い学習源です）。",
                              "計測モードと共通の設定です。"}));
    _w._manual_purpose_combo = new QComboBox;
    _w._manual_purpose_combo->setFixedHeight(24);
    _w._manual_purpose_combo->addItem(QStringLiteral("未指定"), QStringLiteral("unspecified"));
    _w._manual_purpose_combo->addItem(QStringLiteral("ガラス"), QStringLiteral("glass"));
    _w._manual_purpose_combo->addItem(QStringLiteral("サッシ"), QStringLiteral("sash"));
    _w._manual_purpose_combo->addItem(QStringLiteral("その他構造物"), QStringLiteral("structure"));
    // Starts from the choice already made in the measure panel; a negative index means there is
    // none to copy. The index is passed over as it is, so 2 selects the sash entry, and the entry
    // order here has to match the order of the other combo.
    if (const int measure = _sources.measure_purpose_index(); measure >= 0) {
      _w._manual_purpose_combo->setCurrentIndex(measure);
    }
    // Connected after the starting index is set, so building the panel does not count as the user
    // changing the purpose.
    QObject::connect(_w._manual_purpose_combo, &QComboBox::currentIndexChanged, panel_widget, [this](int i) { _purpose._on_purpose_changed_manual(i); });
    row->addWidget(l);
    row->addWidget(_w._manual_purpose_combo, 1);
    lay->addLayout(row);
  }

  // 3. Learning counters (the learning handlers fill it).
  _w._manual_learn_label = new QLabel;
  _w._manual_learn_label->setWordWrap(true);
  _w._manual_learn_label->setTextFormat(Qt::RichText);
  _w._manual_learn_label->setStyleSheet(QStringLiteral(
      "font-size: 11px; color: #8bc34a; background: #1a2a3a; border: 1px solid #2d5278; padding: 3px;"));
  lay->addWidget(_w._manual_learn_label);

  // 4. Undo and redo.
  {
    auto* row = new QHBoxLayout;
    _w._btn_manual_undo = button(QStringLiteral("↩ 戻る"), QStringLiteral("1操作単位で元に戻す (Ctrl+Z)"));
    _w._btn_manual_redo = button(QStringLiteral("↪ 進む"), QStringLiteral("戻した操作を1つやり直す (Ctrl+Y)"));
    QObject::connect(_w._btn_manual_undo, &QPushButton::clicked, panel_widget, [this] { _do_manual_undo(); });
    QObject::connect(_w._btn_manual_redo, &QPushButton::clicked, panel_widget, [this] { _do_manual_redo(); });
    row->addWidget(_w._btn_manual_undo);
    row->addWidget(_w._btn_manual_redo);
    lay->addLayout(row);
  }

  // 5. Group row (its operations belong to the manual group family).
  {
    auto* row = new QHBoxLayout;
    _w._manual_grp_combo = new QComboBox;
    // The first item moves the current index from -1 to 0. Since the combo is connected further
    // down, this does not trigger _manual_switch_grp during the build.
    _w._manual_grp_combo->addItem(QStringLiteral("グループ1"));
    row->addWidget(_w._manual_grp_combo, 1);
    _w._btn_manual_grp_new = square(QStringLiteral("➕"), QStringLiteral("新規グループ追加"), 38, 32);
    _w._btn_manual_grp_rename = square(QStringLiteral("✏"), QStringLiteral("グループ名変更"), 38, 32);
    _w._btn_manual_grp_up = square(QStringLiteral("▲"), QStringLiteral("グループを上へ（順番変更）"), 30, 32);
    _w._btn_manual_grp_down = square(QStringLiteral("▼"), QStringLiteral("グループを下へ（順番変更）"), 30, 32);
    _w._btn_manual_grp_deselect = square(QStringLiteral("🔓"), QStringLiteral("このグループの図形を一括除外"), 38, 32);
    _w._btn_manual_grp_restore = square(QStringLiteral("🔒"), QStringLiteral("このグループの除外を復旧"), 38, 32);
    _w._btn_manual_grp_deduct = square(
        QStringLiteral("➖"),
        QStringLiteral("グループごとに差引(−)/算入(＋)を明示選択（選んだ状態がそのまま反映・差引=総合計から減算）"), 38, 32);
    _set_pencil_icon(_w._btn_manual_grp_rename);
    _set_tri_icon(_w._btn_manual_grp_up, true);
    _set_tri_icon(_w._btn_manual_grp_down, false);
    for (QPushButton* b : {_w._btn_manual_grp_new, _w._btn_manual_grp_rename, _w._btn_manual_grp_up, _w._btn_manual_grp_down,
                           _w._btn_manual_grp_deselect, _w._btn_manual_grp_restore, _w._btn_manual_grp_deduct}) {
      row->addWidget(b);
    }
    QObject::connect(_w._manual_grp_combo, &QComboBox::currentIndexChanged, panel_widget, [this](int i) { _manual_switch_grp(i); });
    QObject::connect(_w._btn_manual_grp_new, &QPushButton::clicked, panel_widget, [this] { _manual_new_grp(); });
    QObject::connect(_w._btn_manual_grp_rename, &QPushButton::clicked, panel_widget, [this] { _manual_rename_grp(); });
    // The argument is the step in the group order: -1 for up, +1 for down.
    QObject::connect(_w._btn_manual_grp_up, &QPushButton::clicked, panel_widget, [this] { _manual_reorder_grp(-1); });
    QObject::connect(_w._btn_manual_grp_down, &QPushButton::clicked, panel_widget, [this] { _manual_reorder_grp(+1); });
    QObject::connect(_w._btn_manual_grp_deselect, &QPushButton::clicked, panel_widget, [this] { _manual_grp_deselect(); });
    QObject::connect(_w._btn_manual_grp_restore, &QPushButton::clicked, panel_widget, [this] { _manual_grp_restore(); });
    QObject::connect(_w._btn_manual_grp_deduct, &QPushButton::clicked, panel_widget, [this] { _manual_toggle_grp_deduct(); });
    lay->addLayout(row);
  }

  // 6. Group settings.
  {
    auto* row = new QHBoxLayout;
    auto* l = new QLabel(QStringLiteral("グループの設定:"));
    l->setStyleSheet(QStringLiteral("color: #9fb3c8; font-size: 11px;"));
    row->addWidget(l);
    _w._btn_manual_thickness =
        button(QStringLiteral("📏 厚み"), QStringLiteral("このグループの厚み(高さ mm)を設定／立米㎥を出力（0で解除）"));
    _w._btn_manual_slope = button(QStringLiteral("📐 勾配"),
                               join_lines({"このグループの勾配（屋根・斜面）を設定／勾配補正後の実面積を出力（0で解除）",
                                           "例: 4寸・4/10・30°・1:1.5。面積の一覧・合計は水平のまま、実面積を別に併記します"}));
    _w._btn_manual_repeat =
        button(QStringLiteral("×N 回数"),
               join_lines({"このグループの繰り返し回数を設定（基準階・同じ住戸タイプなど・1 で解除）",
                           "合計面積は 1 回分のまま、「繰り返し込み」を別に併記します"}));
    row->addWidget(_w._btn_manual_thickness);
    row->addWidget(_w._btn_manual_slope);
    row->addWidget(_w._btn_manual_repeat);
    QObject::connect(_w._btn_manual_thickness, &QPushButton::clicked, panel_widget, [this] { _sources.set_grp_thickness(); });
    QObject::connect(_w._btn_manual_slope, &QPushButton::clicked, panel_widget, [this] { _sources.set_grp_slope(); });
    QObject::connect(_w._btn_manual_repeat, &QPushButton::clicked, panel_widget, [this] { _sources.set_grp_repeat(); });
    row->addStretch();
    lay->addLayout(row);
  }

  // 7. Moving shapes between groups, deleting a group.
  {
    auto* row = new QHBoxLayout;
    _w._btn_manual_move_grp = button(QStringLiteral("📋 図形のグループ変更"), QStringLiteral("選択中の図形を別のグループに移動"), 24);
    _w._btn_manual_move_grp->setStyleSheet(QStringLiteral("font-size: 10px;"));
    _w._btn_manual_grp_delete = button(QStringLiteral("🗑 グループ削除"), {}, 24);
    _w._btn_manual_grp_delete->setStyleSheet(QStringLiteral("font-size: 10px; color: #ff6666;"));
    row->addWidget(_w._btn_manual_move_grp);
    row->addWidget(_w._btn_manual_grp_delete);
    QObject::connect(_w._btn_manual_move_grp, &QPushButton::clicked, panel_widget, [this] { _manual_move_to_grp(); });
    QObject::connect(_w._btn_manual_grp_delete, &QPushButton::clicked, panel_widget, [this] { _manual_delete_grp(); });
    lay->addLayout(row);
  }

  // 8-9. Totals.
  _w._lbl_manual_total = new QLabel(QStringLiteral("合計面積: ―"));
  _w._lbl_manual_total->setWordWrap(true);
  _w._lbl_manual_total->setStyleSheet(
      QStringLiteral("font-size: 14px; font-weight: bold; color: #FFD700; background: #1a1a1a; padding: 2px;"));
  lay->addWidget(_w._lbl_manual_total);
  _w._lbl_manual_perimeter = new QLabel(QStringLiteral("辺合計: ―"));
  _w._lbl_manual_perimeter->setStyleSheet(QStringLiteral("font-size: 11px; color: #aaa;"));
  lay->addWidget(_w._lbl_manual_perimeter);

  // 10. Delete and split modes (their toggles belong to the tool toggles).
  {
    auto* row = new QHBoxLayout;
    _w._btn_manual_delete_mode = button(
        QStringLiteral("🗑 削除モード"),
        join_lines({"🗑 削除モード: ONにすると、図面上の手動計測図形をクリックするだけで削除できます",
                    "（集計で図形名を探してスクロールする手間なし）。", "・消した図形は「戻る」/Ctrl+Z で復元できます。",
                    "・OFFにすると通常のクリック（頂点追加）に戻ります。",
                    "・右クリック→「🗑 この図形を削除」でも 1 つだけ消せます（削除モード不要）。"}),
        26, true);
    // The colour applies only in the checked state, so a lit button tells the user that canvas
    // clicks now delete instead of adding vertices.
    _w._btn_manual_delete_mode->setStyleSheet(QStringLiteral("QPushButton:checked { background: #c0392b; color: white; }"));
    _w._btn_manual_split_mode = button(
        QStringLiteral("✂ 線で分ける"),
        join_lines({"✂ 線で分ける: ONにして 2 点をクリックすると、その線が端から端まで横切った図形を分けます。",
                    "・分けた図形はグループ・除外・厚み・勾配を受け継ぎます（面積の合計は変わりません）。",
                    "・「戻る」/Ctrl+Z で元に戻せます。Esc で 1 点目を取り消します。",
                    "・大きな部屋を用途ごとに分けるときなどに使います。"}),
        26, true);
    _w._btn_manual_split_mode->setStyleSheet(QStringLiteral("QPushButton:checked { background: #2471a3; color: white; }"));
    auto* note = new QLabel(QStringLiteral("行クリック＝図面で光る／右クリック＝この図形を削除"));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("font-size: 10px; color: #888;"));
    row->addWidget(_w._btn_manual_delete_mode);
    row->addWidget(_w._btn_manual_split_mode);
    row->addWidget(note, 1);
    lay->addLayout(row);
  }
  // Comes after both mode buttons have been stored in _w, because no handler is connected to them
  // here.
  _sources.wire_tool_toggles();

  // 11. Survey import.
  _w._btn_manual_survey = button(QStringLiteral("📍 測量座標（SIMA/CSV）を取り込む"),
                              join_lines({"測量の座標ファイル（SIMA・CSV）を読み、敷地の図形として手動計測に足します。",
                                          "・面積は座標から直接出します（座標求積）。図面の縮尺の影響を受けません。",
                                          "・図形は今の画面の真ん中に置きます（位置は図面と合わせません）。"}),
                              24);
  _w._btn_manual_survey->setStyleSheet(QStringLiteral("font-size: 10px;"));
  lay->addWidget(_w._btn_manual_survey);
  QObject::connect(_w._btn_manual_survey, &QPushButton::clicked, panel_widget, [this] { _sources.import_survey_coords(); });

  // 12. The table; the state and delete buttons are drawn in their cells.
  _w._manual_table = new QTableWidget(0, kManualColumns);
  _w._manual_table->setObjectName(QStringLiteral("manualTable"));
  _w._manual_table->setHorizontalHeaderLabels({QStringLiteral("図形"), QStringLiteral("頂点"), QStringLiteral("面積"),
                                            QStringLiteral("除外"), QStringLiteral("削除")});
  // Cells are a rendering of the shapes, and text typed into one would be lost at the next
  // rebuild, so editing is switched off.
  _w._manual_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  _w._manual_table->verticalHeader()->setVisible(false);
  _w._manual_table->setMaximumHeight(220);
  for (int c = 0; c < 3; ++c) _w._manual_table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch);
  for (int c = 3; c < 5; ++c) {
    _w._manual_table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
    _w._manual_table->setColumnWidth(c, 48);
  }
  // Qt emits customContextMenuRequested only under this policy; without it the connection below
  // would never fire.
  _w._manual_table->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(_w._manual_table, &QTableWidget::customContextMenuRequested, panel_widget,
          [this](const QPoint& pos) { _on_manual_table_context(pos); });
  // Without tracking, Qt reports mouse moves only while a button is held down, and the drawn
  // buttons could not react to the pointer passing over them.
  _w._manual_table->setMouseTracking(true);
  _w._manual_table->viewport()->setAttribute(Qt::WA_Hover);
  // One delegate serves both button columns. setItemDelegateForColumn does not take ownership, so
  // setting it twice is fine.
  auto* buttons = new RowButtonDelegate(_w._manual_table);
  // The look names are keys: _on_manual_changed passes the same strings to panel::button_item, so
  // a renamed look has to be changed in both places.
  buttons->set_look(QStringLiteral("include"), {QColor(0x27, 0xae, 0x60), QColor(0x2e, 0xcc, 0x71), true});
  buttons->set_look(QStringLiteral("exclude"), {QColor(0xe6, 0x7e, 0x22), QColor(0xf3, 0x9c, 0x12), true});
  buttons->set_look(QStringLiteral("delete"), {QColor(0xc0, 0x39, 0x2b), QColor(0xe7, 0x4c, 0x3c), false});
  _w._manual_table->setItemDelegateForColumn(3, buttons);
  _w._manual_table->setItemDelegateForColumn(4, buttons);
  QObject::connect(buttons, &RowButtonDelegate::clicked, panel_widget, [this](const QModelIndex& index) {
    // The shape is looked up now and captured as a shared pointer, not as a row number. By the
    // time the delayed call runs, the rows may have been rebuilt and the same number could mean
    // another shape.
    const std::shared_ptr<ManualShape> shape = _manual_row_shape(index.row());
    if (!shape) return;
    const int col = index.column();
    // After the table has finished with the click: both rebuild it.
    QTimer::singleShot(0, _w._manual_table, [this, shape, col] {
      if (col == 3) _toggle_manual_subtract(shape);
      else if (col == 4) _delete_manual_shape(shape);
    });
  });
  QObject::connect(_w._manual_table, &QTableWidget::cellClicked, panel_widget, [this](int row, int col) {
    // The button cells answer through the delegate.
    if (col < 3) _on_manual_table_clicked(row, col);
  });
  lay->addWidget(_w._manual_table);

  // 13. Closing the shape, taking back a vertex.
  {
    auto* row = new QHBoxLayout;
    auto* close = button(QStringLiteral("✅ 図形を確定"), QStringLiteral("置いた頂点で図形を閉じ、面積を確定します（3点以上）"));
    close->setStyleSheet(QStringLiteral("background: #2e7d32; color: white;"));
    auto* back = button(QStringLiteral("↩ 頂点を戻す"), QStringLiteral("直前に置いた頂点を1つ取り消します"));
    back->setStyleSheet(QStringLiteral("background: #555; color: white;"));
    QObject::connect(close, &QPushButton::clicked, panel_widget, [this] {
      view().tools().manual.close_shape();
      // The refresh runs whatever close_shape did with the points, so the table and totals match
      // the canvas list afterwards.
      _on_manual_changed(view()._manual_shapes);
    });
    QObject::connect(back, &QPushButton::clicked, panel_widget, [this] { view().tools().manual.undo_vertex(); });
    row->addWidget(close);
    row->addWidget(back);
    lay->addLayout(row);
  }

  // 14. Next shape, auxiliary lines, section profile.
  {
    auto* row = new QHBoxLayout;
    auto* next = button(QStringLiteral("➕ 新しい図形"), QStringLiteral("現在の図形を確定し、次の図形の頂点入力を始めます"));
    next->setStyleSheet(QStringLiteral("background: #1565c0; color: white;"));
    QObject::connect(next, &QPushButton::clicked, panel_widget, [this] {
      DrawingView& v = view();
      // Closing has to come before the reset, which lets go of the current shape. Three or more
      // vertices are closed and kept; an outline with one or two is simply discarded.
      if (v._manual_current && v._manual_current->vertices.size() >= 3) v.tools().manual.close_shape();
      v._manual_current.reset();
      v._schedule_update();
    });
    _w._btn_aux_hl_manual = _sources.new_aux_hl_button();
    _w._btn_manual_section = button(QStringLiteral("💾 断面プロファイル保存"),
                                 join_lines({"閉じた手動計測図形を断面プロファイル（断面積A）として保存します。",
                                             "距離計測パネルの「✖ 展開計算を作成」で延長Lと掛けると打設数量㎥になります",
                                             "（基礎・地中梁・擁壁・側溝・立上り躯体など）。"}));
    _w._btn_manual_section->setStyleSheet(QStringLiteral("background: #37475e; color: white;"));
    QObject::connect(_w._btn_manual_section, &QPushButton::clicked, panel_widget, [this] { _unfold._unfold_save_section_from_manual(); });
    row->addWidget(next);
    row->addWidget(_w._btn_aux_hl_manual);
    row->addWidget(_w._btn_manual_section);
    lay->addLayout(row);
  }

  // 15. Display settings.
  {
    auto* box = new QGroupBox(QStringLiteral("表示設定"));
    auto* f = new QFormLayout(box);
    f->setContentsMargins(6, 4, 6, 4);
    _w._manual_unit_combo = new QComboBox;
    // Items are added in the order of AREA_UNITS, so the combo index can be used directly as the
    // unit index when the table is built.
    for (const AreaUnit& u : AREA_UNITS) _w._manual_unit_combo->addItem(QString::fromUtf8(u.text));
    // Set before the connection is made; otherwise the default would already run
    // _on_manual_unit_changed and a table refresh in the middle of the build.
    _w._manual_unit_combo->setCurrentIndex(DEFAULT_MANUAL_UNIT);
    QObject::connect(_w._manual_unit_combo, &QComboBox::currentIndexChanged, panel_widget, [this](int i) { _on_manual_unit_changed(i); });
    f->addRow(QStringLiteral("単位:"), _w._manual_unit_combo);
    _w._manual_dp_spin = new QSpinBox;
    // Changes go to the _sources callback only. The table refresh does not read this box, as it
    // sets the canvas decimals to AREA_LIST_DP itself.
    _w._manual_dp_spin->setRange(0, 6);
    _w._manual_dp_spin->setValue(4);
    QObject::connect(_w._manual_dp_spin, &QSpinBox::valueChanged, panel_widget, [this] { _sources.manual_dp_changed(); });
    f->addRow(QStringLiteral("小数桁数:"), _w._manual_dp_spin);
    _w._manual_sym_spin = new QSpinBox;
    // The range must come before the value: a new QSpinBox stops at 99, so setting 100 first would
    // be cut to 99.
    _w._manual_sym_spin->setRange(30, 300);
    _w._manual_sym_spin->setValue(100);
    _w._manual_sym_spin->setSingleStep(10);
    _w._manual_sym_spin->setSuffix(QStringLiteral(" %"));
    _w._manual_sym_spin->setToolTip(join_lines({"手動計測の図形記号（頂点の○と A1… の文字）の大きさ。",
                                             "文字の大きさ＝「フォントサイズ (px)」×この％。○も同じ比率で大きくなります。",
                                             "計測パネルの「頂点マーカー (%)」と同じ値です（どちらを変えても両方に反映）。"}));
    QObject::connect(_w._manual_sym_spin, &QSpinBox::valueChanged, panel_widget, [this](int v) { _on_manual_sym_spin_changed(v); });
    f->addRow(QStringLiteral("記号の大きさ (%):"), _w._manual_sym_spin);
    lay->addWidget(box);
  }

  // 16. Calculation basis.
  _w._btn_manual_formula = button(QStringLiteral("📐 計算根拠を表示"), QStringLiteral("手動計測の計算根拠（座標求積・辺長）を表示します"));
  _w._btn_manual_formula->setStyleSheet(QStringLiteral("background: #4a235a; color: white; font-weight: bold;"));
  QObject::connect(_w._btn_manual_formula, &QPushButton::clicked, panel_widget, [this] { _sources.show_formula(); });
  lay->addWidget(_w._btn_manual_formula);

  // 17. Clearing everything.
  lay->addSpacing(12);
  {
    auto* clear = button(QStringLiteral("🧹 全手動計測クリア"), QStringLiteral("手動計測図形をすべて削除（確認あり）"), 30);
    clear->setStyleSheet(QStringLiteral("QPushButton { background: #444; color: #ddd; padding: 0 12px; }"
                                        "QPushButton:hover { background: #c0392b; color: white; }"));
    QObject::connect(clear, &QPushButton::clicked, panel_widget, [this] { view().tools().manual.clear_all(); });
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(clear);
    row->addStretch();
    lay->addLayout(row);
  }
  return panel_widget;
}

// Finds the shape behind a table row through the pointer stored in its first cell. Counting rows
// would not work, because group rows stand between the shapes. Returns null when there is no table
// yet, when the row does not exist and when it is a group row, so callers have to check the
// result.
std::shared_ptr<ManualShape> ManualPanel::_manual_row_shape(int row) const {
  if (!_w._manual_table) return nullptr;
  const QTableWidgetItem* item = _w._manual_table->item(row, 0);
  if (!item) return nullptr;
  // For an item without stored data the variant is invalid, and value() then gives an empty shared
  // pointer.
  return item->data(Qt::UserRole).value<std::shared_ptr<ManualShape>>();
}

// The common refresh after a change to the manual shapes: it brings labels and highlight up to
// date, builds the table model from the canvas, refills the widget and then sets the totals from
// that same model. The table is rebuilt from nothing, so the scroll position is not kept; a caller
// that needs it saves and restores it, as _toggle_manual_subtract does.
void ManualPanel::_on_manual_changed(const ManualShapeList& shapes) {
  DrawingView& v = view();
  // 1-2. Labels by position; a highlight whose shape is gone is dropped.
  v.renumber_manual_shapes();
  try {
    // The comparison is by pointer, not by content. The highlight is an owning pointer, so it
    // would otherwise keep a removed shape alive and marked.
    if (v._manual_highlight &&
        std::find(v._manual_shapes.begin(), v._manual_shapes.end(), v._manual_highlight) == v._manual_shapes.end()) {
      v._manual_highlight.reset();
    }
  } catch (...) {
  }
  // 3.
  if (!_w._manual_table || !_w._lbl_manual_total) return;
  (void)shapes;  // the canvas's own list, which the table reads

  // 4. The table always shows the list decimals; so do the painted labels.
  ManualTableOptions options;
  options.unit_index = _w._manual_unit_combo ? _w._manual_unit_combo->currentIndex() : DEFAULT_MANUAL_UNIT;
  options.rounding_mode = _sources.list_rounding_mode();
  v._manual_dp = AREA_LIST_DP;
  v._schedule_update();

  const ManualTable model = build_manual_table(v, options);

  // 5-7. Rows.
  _w._manual_table->setUpdatesEnabled(false);
  // Spans belong to the view, not to the items. If row 3 was a group row before and is a shape row
  // now, a leftover span would cover its other four cells.
  _w._manual_table->clearSpans();
  // Going through zero deletes the old items, so no cell, tooltip or stored shape survives from
  // the previous model. The second call then makes room for shape and group rows together.
  _w._manual_table->setRowCount(0);
  _w._manual_table->setRowCount(static_cast<int>(model.rows.size()));
  const QString state_tip = QStringLiteral("クリックで計算に含める⇔除外を切り替え");
  int r = 0;
  for (const ManualTableRow& row : model.rows) {
    if (row.kind != ManualRowKind::Shape) {
      // The row counter advances here because continue skips the increment at the end of the loop.
      put_group_row(_w._manual_table, r++, qs(row.text), row.kind == ManualRowKind::Header);
      continue;
    }
    const QString cells[3] = {qs(row.label), QString::number(row.vertex_count), qs(row.area_text)};
    for (int c = 0; c < 3; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      item->setTextAlignment(Qt::AlignCenter);
      if (row.excluded) item->setForeground(kExcludedText);
      if (c == 0) {
        // The first cell holds the shared pointer that _manual_row_shape reads back. The table
        // therefore shares ownership of its shapes until the next refresh replaces the items.
        item->setData(Qt::UserRole, QVariant::fromValue(row.shape));
        if (!row.tooltip.empty()) item->setToolTip(qs(row.tooltip));
      }
      _w._manual_table->setItem(r, c, item);
    }
    // The button shows the present state, not the action: an excluded shape carries the exclude
    // look, and clicking it switches the shape over.
    _w._manual_table->setItem(r, 3, row.excluded ? panel::button_item(QStringLiteral("exclude"), QStringLiteral("除外"), state_tip)
                                              : panel::button_item(QStringLiteral("include"), QStringLiteral("算入"), state_tip));
    // Uses row.shape without a test, so a row of kind Shape must come with a shape.
    _w._manual_table->setItem(r, 4, panel::button_item(QStringLiteral("delete"), QStringLiteral("削除"),
                                                    QStringLiteral("図形 ") + qs(row.shape->label) +
                                                        QStringLiteral(" を完全に削除")));
    ++r;
  }
  _w._manual_table->setUpdatesEnabled(true);

  // 8-9. Totals and the edge sum.
  _w._lbl_manual_total->setText(qs(manual_total_text(model)));
  if (_w._lbl_manual_perimeter) _w._lbl_manual_perimeter->setText(qs(manual_edge_text(model)));
  // 10.
  _sources.update_combined_total();
}

// A false result means there was no step to take back: the user is told and nothing is rebuilt.
// Otherwise the canvas state has changed as a whole, so the table and totals are refreshed in
// full.
void ManualPanel::_do_manual_undo() {
  if (!view().manual_undo()) {
    prompter().information(_window.window_widget(), QStringLiteral("Undo"), QStringLiteral("これ以上戻れません。"));
    return;
  }
  _on_manual_changed(view()._manual_shapes);
}

// The counterpart of _do_manual_undo, with the same split between a message and a full refresh.
void ManualPanel::_do_manual_redo() {
  if (!view().manual_redo()) {
    prompter().information(_window.window_widget(), QStringLiteral("Redo"), QStringLiteral("これ以上進めません。"));
    return;
  }
  _on_manual_changed(view()._manual_shapes);
}

// Flips one shape between counted and excluded, then refreshes the table without losing the user's
// place in a long list. Reached from the state button through the delayed call, with the shape
// captured at click time.
void ManualPanel::_toggle_manual_subtract(const std::shared_ptr<ManualShape>& shape) {
  if (!shape) return;
  // Has to come before the flip, so that the saved state still holds the old value and undo brings
  // it back.
  view()._manual_save_state();
  shape->subtract = !shape->subtract;
  // Read before the refresh, because emptying the table sends the scroll bar back to the top; it
  // is written back once the rows exist again.
  const int scroll = _w._manual_table ? _w._manual_table->verticalScrollBar()->value() : 0;
  view()._schedule_update();
  _on_manual_changed(view()._manual_shapes);
  if (_w._manual_table) _w._manual_table->verticalScrollBar()->setValue(scroll);
  _window.window_mark_changed();
}

// Passes the shape on to the canvas and ignores null. This method itself does no table refresh.
void ManualPanel::_delete_manual_shape(const std::shared_ptr<ManualShape>& shape) {
  if (shape) view().manual_delete_shape(shape);
}

// Keeps this box and the vertex marker box of the measure panel on one value. Going from 100 to
// 150 here, the marker still reads 100, so it is set to 150 and its slot does the work. When the
// call comes with both already at 150, only the label settings are applied, which stops the boxes
// from setting each other in turn.
void ManualPanel::_on_manual_sym_spin_changed(int val) {
  if (QSpinBox* marker = _sources.vertex_marker_spin()) {
    if (marker->value() != val) {
      marker->setValue(val);  // its slot applies the size and copies it back here
    } else {
      _sources.update_label_settings();
    }
    return;
  }
  // Used when there is no marker box: the percentage goes straight to the canvas as a factor, so
  // 150 becomes 1.5. The divisor is a double because integer division would give 1.
  view()._vertex_marker_scale = val / 100.0;
  view()._schedule_update();
}

// Works as a switch: the first click on a row highlights its shape and brings it into view, and a
// second click on the same shape removes the highlight. Group rows have no shape and are ignored.
void ManualPanel::_on_manual_table_clicked(int row, int) {
  const std::shared_ptr<ManualShape> shape = _manual_row_shape(row);
  if (!shape) return;
  DrawingView& v = view();
  if (v._manual_highlight == shape) {
    v._manual_highlight.reset();
    // Qt has just selected the clicked row, so the selection is cleared too; otherwise the row
    // would still look active without a highlight.
    _w._manual_table->clearSelection();
    v._schedule_update();
    _window.window_status(QStringLiteral("ハイライトを解除しました（行を再クリックでハイライト）"));
    return;
  }
  v._manual_highlight = shape;
  // Moving the view is an extra: if it throws, the highlight set above stays and the status
  // message still follows.
  try {
    if (!shape->vertices.empty()) {
      const PointF m = mean_point(shape->vertices);
      const PointF p = v._to_screen(m.x, m.y);
      const double w = v.width(), h = v.height();
      // The view moves only when the mean of the vertices lies outside the canvas, so clicking
      // through visible shapes does not make the drawing jump. A point exactly on the border
      // counts as outside.
      if (!(p.x > 0.0 && p.x < w && p.y > 0.0 && p.y < h)) {
        // Shifts the offset by the distance from the point to the middle, leaving the zoom alone.
        // With a width of 800 and the point at x 1000, the offset changes by 400 - 1000 = -600 and
        // the point lands at 400.
        v._offset = PointF{v._offset.x + (w / 2.0 - p.x), v._offset.y + (h / 2.0 - p.y)};
      }
    }
  } catch (...) {
  }
  v._schedule_update();
  try {
    // The status line gives square metres with the detail decimals, whatever unit the combo shows.
    // If the area cannot be computed, the catch branch still reports the highlight, with a
    // question mark for an empty label.
    const double a = v.get_manual_shape_area_m2(*shape);
    _window.window_status(QStringLiteral("📍 ハイライト: 図形 ") + qs(shape->label) + QStringLiteral(" 面積=") +
                   qs(format_area(a, AREA_DETAIL_DP, _sources.list_rounding_mode())) + QStringLiteral(" m²（再クリックで解除）"));
  } catch (...) {
    const QString label = shape->label.empty() ? QStringLiteral("?") : qs(shape->label);
    _window.window_status(QStringLiteral("📍 ハイライト: 図形 ") + label + QStringLiteral("（再クリックで解除）"));
  }
}

// Switches the length unit that goes with the chosen area unit, then refreshes. The table takes
// its unit from the combo itself, which already holds the new index when this signal arrives. A
// failure in the label step does not keep the table from being updated.
void ManualPanel::_on_manual_unit_changed(int index) {
  try {
    view().overlays().labels().set_length_unit_from_area_index(index);
  } catch (...) {
  }
  _on_manual_changed(view()._manual_shapes);
  // _on_manual_changed returns before its own repaint request when the table or total label is
  // missing, so the canvas is asked again here to show the new length unit.
  view()._schedule_update();
}

}  // namespace korvane
