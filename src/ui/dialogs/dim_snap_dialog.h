// The confirmation step of the written-dimension snap: edge by edge the
// length read from the drawing, the written dimension and the difference,
// ticks for the edges to correct and a preview of each figure's area before
// and after. It changes no figure; the caller reads accepted_edges() after
// the dialog was accepted (run it through the Prompter's dialog seam).
#pragma once

#include "core/figures/figure_labels.h"
#include "core/scale/dim_snap.h"

#include <QDialog>

#include <array>
#include <map>
#include <set>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace korvane {

struct CanvasModel;

class DimSnapDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr std::array<const char*, 8> COLS = {"適用",     "図形",    "辺",     "読取 (mm)",
                                                      "記載 (mm)", "差 (mm)", "差 (%)", "根拠"};

  // `view` (may be null) gives the figure labels.
  explicit DimSnapDialog(std::vector<DimSnapPlan> plans, CanvasModel* view = nullptr, QWidget* parent = nullptr);

  // Ticked edge indexes per figure (by identity); figures without a ticked
  // row are absent.
  std::map<const DrawingEntity*, std::set<int>> accepted_edges() const;

  QTableWidget* table() const { return _table; }
  QLabel* summary_label() const { return _summary; }
  QPushButton* ok_button() const { return _ok; }

  void _set_all(bool state);
  void _refresh_summary();

 private:
  FigureLabelMap _figure_labels() const;
  QString _label(const DrawingEntity* ent) const;
  void _build_ui();

  std::vector<DimSnapPlan> _plans;
  CanvasModel* _view = nullptr;
  std::vector<std::pair<const DrawingEntity*, int>> _rows;
  FigureLabelMap _labels;
  QTableWidget* _table = nullptr;
  QLabel* _summary = nullptr;
  QPushButton* _ok = nullptr;
};

}  // namespace korvane
