// The calculation-basis window ("計算根拠"): for everything measured, four
// tabs — the area list with groups, exclusions, totals and add-on
// quantities; the basis of every figure and manual shape; perimeters and
// distances; and the recalculation check, whose figure rows highlight their
// figure on the canvas. All text is built once, in the constructor; the
// window changes nothing but the highlight colour of one figure, which every
// way of closing and every tab change clears.
#pragma once

#include "core/formula/basis_panes.h"

#include <QDialog>
#include <QPointer>

#include <vector>

class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QTabWidget;

namespace korvane {

class DrawingView;

class FormulaDialog : public QDialog {
  Q_OBJECT
 public:
  // `in.canvas` should be `view` when there is one; `in.dp` also becomes the
  // digits of the simple formulas (formula_display_dp).
  FormulaDialog(BasisPaneInput in, DrawingView* view, QWidget* parent = nullptr);
  ~FormulaDialog() override;

  // Clears the highlight on every way of closing (Close, Escape, the
  // window's own close control).
  void done(int result) override;

  QTabWidget* _tabs = nullptr;
  std::vector<QPlainTextEdit*> _all_tabs_text;  // tabs 1 to 3
  QListWidget* _verify_list = nullptr;         // null when there is nothing to check
  EntityList _verify_ents;
  EntityPtr _highlight_ent;
  BasisPanes _panes;

  void _on_verify_clicked(QListWidgetItem* item);
  void _clear_highlight();
  void _copy_all();

 private:
  QWidget* _build_verify_tab();
  QPointer<DrawingView> _view;
};

}  // namespace korvane
