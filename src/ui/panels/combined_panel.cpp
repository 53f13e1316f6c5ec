// The combined total below the panels (CombinedPanel).
#include "ui/panels/combined_panel.h"

#include "ui/canvas/drawing_view.h"
#include "ui/panels/manual_panel.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/features/window_services.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <exception>

namespace korvane {

// The three references are stored as they are, so the window, the output controller and the manual
// panel must outlive this object.
CombinedPanel::CombinedPanel(WindowServices& window, OutputPanelController& output, ManualPanel& manual,
                             Sources sources)
    : _window(window), _output(output), _manual(manual), _sources(std::move(sources)) {}

DrawingView& CombinedPanel::view() const { return _window.window_canvas(); }

// Builds the widgets without a parent, so whoever receives the returned panel takes it over. The
// label stays empty until the first _update_combined_total.
QWidget* CombinedPanel::_build_combined_panel() {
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
  _w._combined_mode_combo = new QComboBox;
  // The order matters: _update_combined_total reads position 1 as the breakdown and 2 as hidden,
  // and treats the rest as the sum.
  _w._combined_mode_combo->addItems({QStringLiteral("合算表示"), QStringLiteral("内訳表示"), QStringLiteral("非表示")});
  _w._combined_mode_combo->setFixedWidth(100);
  row->addWidget(_w._combined_mode_combo);
  lay->addLayout(row);
  _w._lbl_combined = new QLabel;
  _w._lbl_combined->setWordWrap(true);
  _w._lbl_combined->setTextFormat(Qt::RichText);
  _w._lbl_combined->setStyleSheet(QStringLiteral(
      "font-size: 12px; color: #eee; padding: 6px; background: #1a1a2e; border: 1px solid #444; border-radius: 4px;"));
  lay->addWidget(_w._lbl_combined);
  // Connected after the items are added, so filling the combo does not start a calculation. With
  // the panel as context, the connection ends when the panel is destroyed.
  QObject::connect(_w._combined_mode_combo, &QComboBox::currentIndexChanged, panel,
                   [this] { _update_combined_total(); });
  _w._panel_combined = panel;
  return panel;
}

CombinedTotals CombinedPanel::_combined_totals() const {
  CombinedTotals t = compute_combined_totals(_sources.selected(), view(), _sources.project_info(),
                                             _output._list_rounding_mode());
  // A table listed in 坪 gives the panel its 坪: the panel and the table
  // show one number, the sum of the rows the table lists.
  constexpr int tsubo_unit = 3;
  // A position of -1, before the table exists, simply compares as not 坪.
  t.measured_listed_in_tsubo = _sources.measure_unit_index() == tsubo_unit;
  const QComboBox* manual_unit = _manual.widgets()._manual_unit_combo;
  t.manual_listed_in_tsubo = manual_unit && manual_unit->currentIndex() == tsubo_unit;
  return t;
}

// Safe to call before the panel is built. The hidden view returns before the sums are calculated;
// the other views show the label again first, since it may still be hidden.
void CombinedPanel::_update_combined_total() {
  if (!_w._lbl_combined || !_w._combined_mode_combo) return;
  const int mode = _w._combined_mode_combo->currentIndex();
  if (mode == 2) {
    _w._lbl_combined->clear();
    _w._lbl_combined->hide();
    return;
  }
  _w._lbl_combined->show();
  try {
    const CombinedTotals totals = _combined_totals();
    const std::string text = mode == 1 ? combined_breakdown_text(totals) : combined_summed_text(totals);
    _w._lbl_combined->setText(QString::fromStdString(text));
  } catch (const std::exception&) {
    // A calculation that throws ends up as a grey "no data" text instead of reaching the signal
    // that asked for the update.
    _w._lbl_combined->setText(QStringLiteral("<span style='color:#888;'>計測データなし</span>"));
  }
}

// Runs the whole calculation again on each call and, unlike the label update, lets its exceptions
// through to the caller.
FloorSummary CombinedPanel::_calc_floor_summary() const { return _combined_totals().floors; }

double CombinedPanel::_get_total_floor_area() const { return _calc_floor_summary().total_floor_area_m2(); }

// Without a valid current group the value is dropped. Otherwise the floor is stored first, so the
// refreshed total already counts the group on its new floor.
void CombinedPanel::_on_floor_changed(int value) {
  DrawingView& v = view();
  const int g = v._measure_cur_grp;
  if (g < 0 || static_cast<std::size_t>(g) >= v._measure_groups.size()) return;
  v._measure_groups[g].floor = value;
  _update_combined_total();
}

}  // namespace korvane
