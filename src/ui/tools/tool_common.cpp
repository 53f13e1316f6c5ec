/*
 * Holds the shared plumbing of the take-off tool windows: canvas marks that go away with their
 * window, point filtering, table cells, and the way from a table to a file. ask_and_save_table
 * drives that way: it asks for a path starting at tool_start_dir, settles the format from the
 * typed extension and the chosen filter, and passes the rows to write_csv or write_xlsx, whose
 * standard exceptions become a warning box. Readings taken from the host or the canvas fall back
 * to a neutral value when they throw, so a tool window keeps working.
 */
#include "ui/tools/tool_common.h"

#include "io/export/workbook_model.h"
#include "io/export/workbook_writer.h"
#include "io/platform/atomic_file.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"

#include <QFileInfo>
#include <QTableWidgetItem>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>

namespace korvane {

// The host is copied, so its callbacks stay usable after the caller's own ToolHost is gone.
ToolDialog::ToolDialog(const ToolHost& host) : QDialog(host.window->window_widget()), _host(host) { setModal(false); }

DrawingView& ToolDialog::canvas() const { return _host.window->window_canvas(); }

// Runs while a window is ending, so the guard also covers fetching the canvas; an exception here
// would keep the dialog from closing.
void ToolDialog::clear_marks() {
  try {
    canvas().tools().marks.clear();
  } catch (...) {
  }
}

void ToolDialog::closeEvent(QCloseEvent* event) {
  clear_marks();
  QDialog::closeEvent(event);
}

// accept() and reject() end here, while the window frame's close button arrives at closeEvent, so
// both clear the marks. Clearing an already empty list a second time does no harm.
void ToolDialog::done(int result) {
  clear_marks();
  QDialog::done(result);
}

// Dropped points shorten the list, so indices of the result need not match those of the input.
PointList xy_list(const PointList& points) {
  PointList out;
  out.reserve(points.size());
  for (const PointF& p : points) {
    if (std::isfinite(p.x) && std::isfinite(p.y)) out.push_back(p);
  }
  return out;
}

PointList xy_list(const QPolygonF& points) {
  PointList out;
  out.reserve(points.size());
  for (const QPointF& p : points) {
    if (std::isfinite(p.x()) && std::isfinite(p.y())) out.push_back({p.x(), p.y()});
  }
  return out;
}

void write_csv(const QString& path, const TableRows& rows) {
  AtomicFile::write_bytes(path.toStdString(), csv_document(rows));
}

void write_xlsx(const QString& path, const TableRows& rows, const QString& title) {
  WorkbookModel book;
  // Excel limits a sheet name to 31 characters, and a sheet cannot go without a name.
  const QString name = title.isEmpty() ? QStringLiteral("Sheet") : title.left(31);
  SheetModel& sheet = book.add_sheet(name.toStdString());
  std::map<int, std::size_t> longest;  // column → characters of its longest value
  CellStyle bold;
  bold.bold = true;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const int row = static_cast<int>(r) + 1;
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const int col = static_cast<int>(c) + 1;
      const TableCell& cell = rows[r][c];
      // Row 1 is taken as the heading, so callers must put their column titles first.
      const CellStyle style = row == 1 ? bold : CellStyle{};
      std::string shown;
      if (std::holds_alternative<long long>(cell)) {
        sheet.number(row, col, static_cast<double>(std::get<long long>(cell)), style);
        shown = std::to_string(std::get<long long>(cell));
      } else if (std::holds_alternative<double>(cell)) {
        sheet.number(row, col, std::get<double>(cell), style);
        shown = shortest_number_text(std::get<double>(cell));
      } else if (std::holds_alternative<std::string>(cell)) {
        // A workbook cell stays plain text, whatever it begins with.
        sheet.text(row, col, std::get<std::string>(cell), style);
        shown = std::get<std::string>(cell);
      } else {
        // An empty cell is written only in the heading row, to carry its style. The column is
        // still registered, without lowering a length already found, so that it gets a width
        // below.
        if (row == 1) sheet.blank(row, col, style);
        longest.try_emplace(col, 0);
        continue;
      }
      std::size_t& n = longest[col];
      // Counts UTF-16 units and not UTF-8 bytes; a Japanese character of three bytes would
      // otherwise widen the column threefold.
      if (!shown.empty()) n = std::max(n, static_cast<std::size_t>(QString::fromStdString(shown).size()));
    }
  }
  for (const auto& [col, n] : longest) {
    const double chars = n == 0 ? 4.0 : static_cast<double>(n);
    // Widths stay between 8 and 60: 10 characters give 16, 3 give 4.8 and are raised to 8, 50 give
    // 80 and are cut to 60.
    sheet.column_width(col, std::min(60.0, std::max(8.0, 1.6 * chars)));
  }
  write_workbook(book, path.toStdString());
}

std::string tool_rounding_mode(const ToolHost& host) {
  try {
    return host.rounding_mode ? host.rounding_mode() : std::string("truncate");
  } catch (...) {
    return "truncate";
  }
}

double figure_scale_factor(const CanvasModel& view, const DrawingEntity& e) {
  if (view._scale_zones.empty()) return 1.0;
  try {
    return view.get_scale_factor_for_entity(e);
  } catch (...) {
    return 1.0;
  }
}

QTableWidgetItem* read_only_cell(const QString& text, bool number) {
  auto* item = new QTableWidgetItem(text);
  // Setting the flags replaces Qt's defaults, which include editing.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return item;
}

QString base_name(const QString& path) {
  if (path.isEmpty()) return {};
  // Only the last extension goes: "plan.v2.dxf" gives "plan.v2".
  return QFileInfo(path).completeBaseName();
}

QString tool_start_dir(QWidget* parent, const QString& file_name) {
  try {
    // The search starts at `parent` itself and takes the nearest object that offers the window
    // services.
    for (QObject* o = parent; o; o = o->parent()) {
      if (auto* window = dynamic_cast<WindowServices*>(o)) return window->window_default_dir(file_name);
    }
  } catch (...) {
  }
  return file_name;
}

std::optional<QString> ask_and_save_table(QWidget* parent, const TableRows& rows, const QString& default_name,
                                          const QString& title, bool allow_excel) {
  QString filters = QStringLiteral("CSV (*.csv)");
  if (allow_excel) filters += QStringLiteral(";;Excel (*.xlsx)");
  QString chosen_filter;
  QString path = prompter().save_file_name_with_filter(parent, title + QStringLiteral("を保存"),
                                                        tool_start_dir(parent, default_name), filters,
                                                        &chosen_filter);
  if (path.isEmpty()) return std::nullopt;
  const bool ends_xlsx = path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive);
  const bool ends_csv = path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
  // A typed extension wins over the filter: "a.csv" under the Excel filter is written as CSV.
  // Without a known extension the filter decides: "a" under Excel becomes "a.xlsx", and "a.txt"
  // under CSV becomes "a.txt.csv".
  const bool excel = ends_xlsx || (chosen_filter.contains(QStringLiteral("xlsx"), Qt::CaseInsensitive) && !ends_csv);
  if (excel && !ends_xlsx) path += QStringLiteral(".xlsx");
  if (!excel && !ends_csv) path += QStringLiteral(".csv");
  try {
    if (excel) write_xlsx(path, rows, title);
    else write_csv(path, rows);
  } catch (const std::exception& ex) {
    prompter().warning(parent, QStringLiteral("保存できません"),
                       QStringLiteral("ファイルを書けませんでした。\n%1\n%2").arg(path, QString::fromUtf8(ex.what())));
    return std::nullopt;
  }
  return path;
}

}  // namespace korvane
