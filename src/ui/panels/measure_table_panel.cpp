// The measure table in the measure panel, its totals and area unit, and the
// selection refresh behind it: every selection change of the canvas lands
// in _on_selection, which rebuilds the table at once for small selections
// and after a short pause for large ones. The rows and totals come from
// core/measure/measure_table; this file only shows them.
#include "ui/panels/measure_table_panel.h"

#include "core/checks/area_multi_check.h"
#include "core/checks/recalc_check.h"
#include "core/measure/measure_table.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/panel_widgets.h"
#include "ui/panels/row_button_delegate.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace korvane {

namespace {

// Keeps a stored list of selected figures and redraws the table, total and perimeter from it. A
// canvas change replaces the list and then rebuilds directly or through a single-shot timer; unit
// changes and exclusion toggles rebuild from the list already stored. Each rebuild computes a
// fresh model, fills the cells and finally updates the combined total. The figure pointer put into
// the cells is what links a later click back to the drawing, so rows never need to be matched by
// number.
const QColor kComposedText(80, 200, 80);
const QColor kExcludedText(100, 100, 100);
const QColor kRoundsToZeroText(230, 120, 0);
const QColor kGroupText(100, 200, 255);
const QColor kHeaderBackground(40, 60, 80);

// A cell whose tooltip text is turned into a QString only when the view
// asks for it (on hover), so that a rebuild of thousands of rows with
// add-on notes stays quick.
class LazyTipItem : public QTableWidgetItem {
 public:
  LazyTipItem(const QString& text, std::string tip) : QTableWidgetItem(text), tip_(std::move(tip)) {}
  QVariant data(int role) const override {
    // An empty tip falls through to the base class, as does every other role.
    if (role == Qt::ToolTipRole && !tip_.empty()) return QString::fromStdString(tip_);
    return QTableWidgetItem::data(role);
  }
  // Copies the derived type, so a cloned cell keeps its tip text; the base version would return a
  // plain item without it.
  QTableWidgetItem* clone() const override { return new LazyTipItem(*this); }

 private:
  std::string tip_;
};

// A span row: header or subtotal.
void put_span_row(QTableWidget* table, int row, const QString& text, bool header) {
  auto* item = new QTableWidgetItem(text);
  // Enabled only, so the row can be neither selected nor edited. It also gets no figure under
  // UserRole, which is how click handlers recognise it as a row without one.
  item->setFlags(Qt::ItemIsEnabled);
  QFont f = item->font();
  f.setBold(true);
  item->setFont(f);
  item->setForeground(kGroupText);
  if (header) item->setBackground(kHeaderBackground);
  table->setItem(row, 0, item);
  // The span of 7 must equal the column count set in _build_table_rows.
  table->setSpan(row, 0, 1, 7);
}

// Rounds a count down to the highest notice step it reaches: 1999 gives 1000, 250 gives 250 and
// 249 gives 0. The tests must run from the largest step down, or the first match would hide the
// higher ones.
int notice_level(std::size_t n) {
  if (n >= 2000) return 2000;
  if (n >= 1000) return 1000;
  if (n >= 500) return 500;
  if (n >= 250) return 250;
  return 0;
}

}  // namespace

MeasureTablePanel::MeasureTablePanel(WindowServices& window, OutputPanelController& output, GroupAddons& addons,
                                     Sources sources)
    : _window(window), _output(output), _addons(addons), _sources(std::move(sources)) {}

DrawingView& MeasureTablePanel::view() const { return _window.window_canvas(); }

// Collects the figures in canvas order. A deleted figure may still have its selected flag set, so
// both flags are tested.
EntityList MeasureTablePanel::canvas_selection() const {
  EntityList selected;
  for (const EntityPtr& e : view().entities) {
    if (e->selected && !e->deleted) selected.push_back(e);
  }
  return selected;
}

// Creates the table, the total labels and the unit combo, and wires their signals. Until this has
// run, _update_table returns at once and _get_unit_factor uses the default unit.
void MeasureTablePanel::_build_table_rows(QVBoxLayout* layout) {
  QWidget* ctx = _window.window_widget();
  // The table and its totals.
  _w._table = new QTableWidget(0, 7);
  _w._table->setObjectName(QStringLiteral("measureTable"));
  _w._table->setHorizontalHeaderLabels({QStringLiteral("No."), QStringLiteral("図形No."), QStringLiteral("グループ"),
                                     QStringLiteral("面積"), QStringLiteral("使用公式"), QStringLiteral("除外"),
                                     QStringLiteral("解除")});
  _w._table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  _w._table->setMaximumHeight(220);
  _w._table->verticalHeader()->setVisible(false);
  // The five text columns share the free width, while the two button columns stay at 48 pixels.
  for (int c = 0; c < 5; ++c) _w._table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch);
  for (int c = 5; c < 7; ++c) {
    _w._table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
    _w._table->setColumnWidth(c, 48);
  }
  // Without tracking, Qt reports mouse moves only while a button is held down.
  _w._table->setMouseTracking(true);
  _w._table->viewport()->setAttribute(Qt::WA_Hover);
  // The include/exclude and release buttons are drawn in their cells.
  auto* buttons = new RowButtonDelegate(_w._table);
  // These keys must match the ones _update_table passes to button_item, since they tie a cell to
  // its colours.
  buttons->set_look(QStringLiteral("include"), {QColor(0x27, 0xae, 0x60), QColor(0x2e, 0xcc, 0x71), true});
  buttons->set_look(QStringLiteral("exclude"), {QColor(0xe6, 0x7e, 0x22), QColor(0xf3, 0x9c, 0x12), true});
  buttons->set_look(QStringLiteral("release"), {QColor(0xc0, 0x39, 0x2b), QColor(0xe7, 0x4c, 0x3c), false});
  _w._table->setItemDelegateForColumn(5, buttons);
  _w._table->setItemDelegateForColumn(6, buttons);
  QObject::connect(buttons, &RowButtonDelegate::clicked, ctx, [this, ctx](const QModelIndex& index) {
    // The figure is taken from column 0 of the clicked row, where _update_table stores it.
    const QTableWidgetItem* head = _w._table->item(index.row(), 0);
    if (!head) return;
    const EntityPtr fig = head->data(Qt::UserRole).value<EntityPtr>();
    if (!fig) return;
    // The column and the figure are copied now because the rebuild removes the rows, so neither
    // the index nor the cell may be used once the deferred call runs.
    const int col = index.column();
    // Run after the table has finished with the click: both rebuild it.
    QTimer::singleShot(0, ctx, [this, fig, col] {
      if (col == 5) {
        _toggle_entity_subtract(fig);
      } else if (col == 6) {
        view().deselect_entity(*fig);
      }
    });
  });
  QObject::connect(_w._table, &QTableWidget::cellClicked, ctx, [this](int r, int c) { _on_meas_table_clicked(r, c); });
  _w._table->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(_w._table, &QTableWidget::customContextMenuRequested, ctx, [this](const QPoint& p) { _on_meas_table_context(p); });
  layout->addWidget(_w._table);
  _w._lbl_total = new QLabel(QStringLiteral("合計面積: ―"));
  _w._lbl_total->setTextFormat(Qt::RichText);
  _w._lbl_total->setWordWrap(true);
  _w._lbl_total->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold; color: #4ECDC4;"));
  layout->addWidget(_w._lbl_total);
  _w._lbl_perimeter = new QLabel(QStringLiteral("選択図形 辺合計: ―"));
  _w._lbl_perimeter->setStyleSheet(QStringLiteral("font-size: 11px; color: #aaa;"));
  layout->addWidget(_w._lbl_perimeter);

  // 42. Area unit.
  {
    auto* box = new QGroupBox(QStringLiteral("単位変換"));
    auto* f = panel::form_in(box);
    _w._unit_combo = new QComboBox;
    // The combo is filled and preset before its signal is connected, so building the panel does
    // not trigger _on_unit_combo_changed.
    for (const AreaUnit& u : AREA_UNITS) _w._unit_combo->addItem(QString::fromUtf8(u.text));
    _w._unit_combo->setCurrentIndex(DEFAULT_AREA_UNIT);
    QObject::connect(_w._unit_combo, &QComboBox::currentIndexChanged, ctx, [this] { _on_unit_combo_changed(); });
    f->addRow(QStringLiteral("単位:"), _w._unit_combo);
    layout->addWidget(box);
  }

}

// Falls back to the default unit while the combo does not exist or when its index is outside
// AREA_UNITS, such as the -1 Qt reports for no current item.
double MeasureTablePanel::_get_unit_factor() const {
  const int i = _w._unit_combo ? _w._unit_combo->currentIndex() : DEFAULT_AREA_UNIT;
  if (i < 0 || i >= static_cast<int>(AREA_UNITS.size())) return AREA_UNITS[DEFAULT_AREA_UNIT].factor;
  return AREA_UNITS[static_cast<std::size_t>(i)].factor;
}

void MeasureTablePanel::_on_selection(const EntityList& selected) {
  // Stored before anything is drawn, because the delayed rebuild reads _selection rather than this
  // argument.
  _selection = selected;
  // 40 figures are drawn at once and 41 go to the timer. A timer still pending from a larger
  // selection is not stopped; it simply draws the current _selection again.
  if (selected.size() <= 40) {
    _update_table(selected);
  } else {
    _schedule_table_update();
  }
  view()._schedule_update();
  _sources.update_undo_buttons();

  // Selection notices: only the highest level reached, once until the
  // selection drops below 100.
  const std::size_t n = selected.size();
  const int level = notice_level(n);
  // A jump from 0 to 1200 shows only the 1000 notice. Falling to 600 and rising to 1500 stays
  // silent, while reaching 2000 shows the next one.
  if (level > _last_sel_warn_threshold) {
    // Raised before the message is shown, so a selection change handled while a dialog is open
    // does not announce the same level again.
    _last_sel_warn_threshold = level;
    const QString count = QString::number(n);
    try {
      if (level == 250) {
        _window.window_status(QStringLiteral("💡 選択中: %1個 — 大量選択時は定期的なCtrl+Sを推奨").arg(count));
      } else if (level == 500) {
        _window.window_status(QStringLiteral("⚠ 選択中: %1個 — Ctrl+Sでプロジェクト保存を推奨").arg(count));
      } else if (level == 1000) {
        prompter().information(_window.window_widget(), QStringLiteral("選択数のお知らせ"),
                               QStringLiteral("現在%1個の図形を選択中です。\n\n大量選択のため、以下を推奨します:\n"
                                              "・ Ctrl+S で現在の状態を保存\n・ 操作はこまめに行い、Undoに頼らない\n"
                                              "・ メモリ不足時はUndo履歴が縮小されます")
                                   .arg(count));
      } else if (level == 2000) {
        prompter().warning(_window.window_widget(), QStringLiteral("⚠ 大量選択警告"),
                           QStringLiteral("現在%1個の図形を選択中です。\n\n★ 今すぐCtrl+Sで保存してください。\n"
                                          "★ これ以上の選択はパフォーマンス低下の可能性があります。")
                               .arg(count));
      }
    } catch (...) {
    }
  } else if (n < 100) {
    _last_sel_warn_threshold = 0;
  }

  // Precision check of a single curved figure; its grade is kept on the figure.
  try {
    // Needs exactly one figure with at least three points and a positive area; the count is tested
    // first because front() is not valid on an empty list.
    if (n == 1 && selected.front() && selected.front()->points.size() >= 3 && selected.front()->area > 0.0) {
      DrawingEntity& fig = *selected.front();
      const std::string cls = _classify_shape(fig);
      if (cls.find("円弧") != std::string::npos || cls.find("スプライン") != std::string::npos) {
        // The multi-method check runs only while no grade is stored, so selecting the figure again
        // reuses the result. The warning below still appears each time a figure graded "低" is
        // selected alone.
        if (fig.extra()._arc_confidence.empty()) fig.extra_mut()._arc_confidence = _verify_area_multi_method(fig.points, fig.area).grade;
        if (fig.extra()._arc_confidence == "低") {
          _window.window_status(QStringLiteral("⚠ ARC精度警告: 4手法偏差>1% — 精度検証タブで確認してください"));
        }
      }
    }
  } catch (...) {
  }
}

void MeasureTablePanel::_schedule_table_update() {
  // Created on first use and owned by the window widget through Qt's parent relation.
  if (!_table_update_timer) {
    _table_update_timer = new QTimer(_window.window_widget());
    _table_update_timer->setSingleShot(true);
    QObject::connect(_table_update_timer, &QTimer::timeout, _window.window_widget(), [this] { _refresh_table(); });
  }
  const std::size_t n = _selection.size();
  // Starting a running timer restarts it, so a burst of changes leads to one rebuild after the
  // last of them. The pause grows with the count: 100 figures wait 70 ms, 151 to 400 wait 250 ms,
  // and 401 or more wait 500 ms.
  _table_update_timer->start(n > 400 ? 500 : n > 150 ? 250 : 70);
}

// Returns a copy of the selection sorted by figure number, or in its stored order if numbering or
// sorting throws a standard exception.
EntityList MeasureTablePanel::_ordered_targets() {
  const EntityList& selected = _selection;
  if (selected.empty()) return {};
  try {
    return sort_by_figure_number(selected, view().figure_number_map());
  } catch (const std::exception&) {
    return selected;
  }
}

void MeasureTablePanel::_update_table(const EntityList& entities) {
  if (!_w._table) return;
  MeasureTableOptions options;
  options.unit_factor = _get_unit_factor();
  // Without a rounding combo, the default mode of the options stays in force.
  if (const QComboBox* rounding = _output.widgets().rounding_mode_combo) {
    options.rounding_mode = rounding->currentData().toString().toStdString();
  }
  // The model is complete before the table is touched, so an exception here leaves the old rows in
  // place.
  const MeasureTable model = build_measure_table(entities, view(), options);

  // Painting is held back until the cells are filled, which avoids repaints during the rebuild.
  _w._table->setUpdatesEnabled(false);
  // Spans belong to row positions, not to items. Left in place, one from an old header could merge
  // the cells of a figure row now at that position. Setting the row count to 0 then discards the
  // old items.
  _w._table->clearSpans();
  _w._table->setRowCount(0);
  _w._table->setRowCount(static_cast<int>(model.rows.size()));
  const QString include_tip = QStringLiteral("クリックで計算に含める⇔除外を切り替え");
  const QString release_tip = QStringLiteral("この図形の選択を解除（リストから除去）");
  int r = 0;
  for (const MeasureTableRow& row : model.rows) {
    if (row.kind != MeasureRowKind::Figure) {
      // The row index advances here as well as at the end of a figure row, which keeps it in step
      // with the model.
      put_span_row(_w._table, r++, QString::fromStdString(row.text), row.kind == MeasureRowKind::Header);
      continue;
    }
    const QVariant data = QVariant::fromValue(row.figure);
    const QString cells[5] = {QString::number(row.number), QString::fromStdString(row.label),
                              QString::fromStdString(row.group), QString::fromStdString(row.area_text),
                              QString::fromStdString(row.formula)};
    for (int c = 0; c < 5; ++c) {
      // Only the figure number column carries the row's notes as a tooltip.
      auto* item = c == 1 && !row.tooltip.empty() ? new LazyTipItem(cells[c], row.tooltip) : new QTableWidgetItem(cells[c]);
      item->setTextAlignment(Qt::AlignCenter);
      item->setData(Qt::UserRole, data);
      // The first matching state decides the colour, so an excluded figure stays grey even if its
      // area also rounds to zero or it is composed.
      if (row.excluded) {
        item->setForeground(kExcludedText);
      } else if (row.rounds_to_zero) {
        item->setForeground(kRoundsToZeroText);
      } else if (row.composed) {
        item->setForeground(kComposedText);
      }
      _w._table->setItem(r, c, item);
    }
    _w._table->setItem(r, 5, row.excluded ? panel::button_item(QStringLiteral("exclude"), QStringLiteral("除外"), include_tip)
                                       : panel::button_item(QStringLiteral("include"), QStringLiteral("算入"), include_tip));
    _w._table->setItem(r, 6, panel::button_item(QStringLiteral("release"), QStringLiteral("解除"), release_tip));
    ++r;
  }
  _w._table->setUpdatesEnabled(true);

  // Uses the same fallback as _get_unit_factor, so the unit name shown always belongs to the
  // factor used for the model.
  const int unit_index = _w._unit_combo ? _w._unit_combo->currentIndex() : DEFAULT_AREA_UNIT;
  const char* unit_name =
      AREA_UNITS[unit_index >= 0 && unit_index < static_cast<int>(AREA_UNITS.size()) ? unit_index : DEFAULT_AREA_UNIT]
          .name;
  _w._lbl_total->setText(QString::fromStdString(measure_total_text(model, unit_name)));
  if (_w._lbl_perimeter) {
    _w._lbl_perimeter->setText(QString::fromStdString(measure_perimeter_text(model)));
    view()._lbl_perimeter_mm = model.perimeter_mm;
  }
  _sources.update_combined_total();
}

// Draws whatever _selection holds, so code that changes which figures are selected must update
// that list first.
void MeasureTablePanel::_refresh_table() { _update_table(_selection); }

void MeasureTablePanel::_toggle_entity_subtract(const EntityPtr& figure) {
  if (!figure) return;
  // The snapshot comes before the flip, so that it holds the old state.
  view().measure_save_snapshot();
  figure->subtract = !figure->subtract;
  // The rebuild empties the table and with it the scroll position, so the position is saved and
  // put back to keep the clicked row in sight.
  const int scroll = _w._table->verticalScrollBar()->value();
  _refresh_table();
  _w._table->verticalScrollBar()->setValue(scroll);
  view()._schedule_update();
}

void MeasureTablePanel::_on_unit_combo_changed() {
  try {
    // The drawing's length unit follows the area unit by index. If that call throws, the table is
    // still redrawn with the new factor.
    view().overlays().labels().set_length_unit_from_area_index(_w._unit_combo->currentIndex());
  } catch (...) {
  }
  _refresh_table();
}


}  // namespace korvane
