// The symbol count window: block references per name with category
// subtotals, over the whole drawing or inside one measured figure or manual
// shape, optionally with the references nested in blocks, plus texts that
// match typed patterns. A click on a row marks the positions on the canvas;
// the tables go to CSV or a workbook. It never changes a measurement.
#pragma once

#include "core/format/csv_table.h"
#include "io/tools/symbol_count.h"
#include "ui/tools/tool_common.h"

#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace korvane {

class CanvasModel;

inline constexpr const char* SYMBOL_COUNT_TITLE = "🔣 記号・個数を数える";
inline constexpr const char* WHOLE_DRAWING_CHOICE = "図面全体";

struct SymbolRegionChoice {
  QString name;
  std::optional<PointList> polygon;  // none: the whole drawing
};

struct SymbolCountResult {
  std::vector<SymbolBlockRow> blocks;
  std::vector<SymbolTextRow> texts;
  std::vector<SymbolCategoryRow> categories;
  SymbolLeftOut left_out;
};

// The sentence that tells what a count left out and why; empty when nothing was.
QString left_out_text(const SymbolLeftOut& left_out);

// The whole drawing, then each measured figure that counts towards the
// totals, then each closed manual shape.
std::vector<SymbolRegionChoice> region_choices(CanvasModel& canvas);
// "SW、◎, C" → {"SW", "◎", "C"}.
std::vector<std::string> parse_patterns(const QString& text);
SymbolCountResult run_count(const dxf::Document* doc, const std::optional<PointList>& region = std::nullopt,
                            const std::set<std::string>& hidden_layers = {}, bool include_nested = false,
                            const std::vector<std::string>& patterns = {});
// The saved table of a count.
TableRows table_rows(const std::vector<SymbolBlockRow>& blocks, const std::vector<SymbolTextRow>& texts,
                     const std::vector<SymbolCategoryRow>& cats, const QString& region_name, bool include_nested);

class SymbolCountDialog : public ToolDialog {
  Q_OBJECT
 public:
  // Builds the window and counts at once.
  explicit SymbolCountDialog(const ToolHost& host);

  // Counts with the current controls.
  void run();
  void save_table();

  QComboBox* region_combo() const { return _region_combo; }
  QCheckBox* nested_box() const { return _nested_box; }
  QLineEdit* pattern_edit() const { return _pattern_edit; }
  QTableWidget* category_table() const { return _cat_table; }
  QTableWidget* symbol_table() const { return _sym_table; }
  QLabel* summary_label() const { return _summary; }
  const SymbolCountResult& result() const { return _result; }
  const QString& counted_region_name() const { return _region_name; }
  bool counted_nested() const { return _nested; }

 private:
  void _refill_regions();
  void _fill_tables();
  void _mark_symbol_row(int row);
  void _mark_category_row(int row);
  void _set_marks(PointList points);

  std::vector<SymbolRegionChoice> _choices;
  SymbolCountResult _result;
  QString _region_name = QString::fromUtf8(WHOLE_DRAWING_CHOICE);
  bool _nested = false;
  std::vector<PointList> _row_points;  // per symbol-table row

  QComboBox* _region_combo = nullptr;
  QCheckBox* _nested_box = nullptr;
  QLineEdit* _pattern_edit = nullptr;
  QTableWidget* _cat_table = nullptr;
  QTableWidget* _sym_table = nullptr;
  QLabel* _summary = nullptr;
};

}  // namespace korvane
