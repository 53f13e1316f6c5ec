// The combined total below the panels (MainWindow): the grand total of what
// was measured, traced and measured as distances, the floors and the legal
// check, in a summed view, a breakdown or hidden. The sums come from
// compute_combined_totals so the workbook and the exports read the same.
#include "core/measure/combined_total.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/manual_panel.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/main_window.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <exception>

namespace korvane {

QWidget* MainWindow::_build_combined_panel() {
  auto* panel = new QWidget;
  auto* lay = new QVBoxLayout(panel);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(4);
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color: #555;"));
  lay->addWidget(line);
  auto* row = new QHBoxLayout;
  auto* title = new QLabel(QStringLiteral("📊 統合集計"));
  title->setStyleSheet(QStringLiteral("font-weight: bold; color: #4ECDC4; font-size: 12px;"));
  row->addWidget(title);
  row->addStretch();
  _combined_mode_combo = new QComboBox;
  _combined_mode_combo->addItems({QStringLiteral("合算表示"), QStringLiteral("内訳表示"), QStringLiteral("非表示")});
  _combined_mode_combo->setFixedWidth(100);
  row->addWidget(_combined_mode_combo);
  lay->addLayout(row);
  _lbl_combined = new QLabel;
  _lbl_combined->setWordWrap(true);
  _lbl_combined->setTextFormat(Qt::RichText);
  _lbl_combined->setStyleSheet(QStringLiteral(
      "font-size: 12px; color: #eee; padding: 6px; background: #1a1a2e; border: 1px solid #444; border-radius: 4px;"));
  lay->addWidget(_lbl_combined);
  connect(_combined_mode_combo, &QComboBox::currentIndexChanged, this, [this] { _update_combined_total(); });
  return panel;
}

std::string MainWindow::_list_rounding_mode() const {
  if (!_output->widgets().rounding_mode_combo) return "truncate";
  const QString mode = _output->widgets().rounding_mode_combo->currentData().toString();
  return mode.isEmpty() ? std::string("truncate") : mode.toStdString();
}

CombinedTotals MainWindow::_combined_totals() const {
  CombinedTotals t = compute_combined_totals(_selected, *_view, _project_info, _list_rounding_mode());
  // A table listed in 坪 gives the panel its 坪: the panel and the table
  // show one number, the sum of the rows the table lists.
  constexpr int tsubo_unit = 3;
  t.measured_listed_in_tsubo = _unit_combo && _unit_combo->currentIndex() == tsubo_unit;
  const QComboBox* manual_unit = _manual->widgets()._manual_unit_combo;
  t.manual_listed_in_tsubo = manual_unit && manual_unit->currentIndex() == tsubo_unit;
  return t;
}

void MainWindow::_update_combined_total() {
  if (!_lbl_combined || !_combined_mode_combo || !_view) return;
  const int mode = _combined_mode_combo->currentIndex();
  if (mode == 2) {
    _lbl_combined->clear();
    _lbl_combined->hide();
    return;
  }
  _lbl_combined->show();
  try {
    const CombinedTotals totals = _combined_totals();
    const std::string text = mode == 1 ? combined_breakdown_text(totals) : combined_summed_text(totals);
    _lbl_combined->setText(QString::fromStdString(text));
  } catch (const std::exception&) {
    _lbl_combined->setText(QStringLiteral("<span style='color:#888;'>計測データなし</span>"));
  }
}

FloorSummary MainWindow::_calc_floor_summary() const {
  if (!_view) return {};
  // The floors with the legal check that the panel shows.
  return _combined_totals().floors;
}

double MainWindow::_get_total_floor_area() const { return _calc_floor_summary().total_floor_area_m2(); }

void MainWindow::_on_floor_changed(int value) {
  if (!_view) return;
  const int g = _view->_measure_cur_grp;
  if (g < 0 || static_cast<std::size_t>(g) >= _view->_measure_groups.size()) return;
  _view->_measure_groups[g].floor = value;
  _update_combined_total();
}

}  // namespace korvane
