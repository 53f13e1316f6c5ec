// What the take-off tool windows share: saving their table as CSV or as a
// one-sheet workbook after asking for the target, point lists for the
// canvas marks, and a drawing's base name for default file names.
#pragma once

#include "core/figures/figure_model.h"
#include "core/figures/geometry_types.h"
#include "core/format/csv_table.h"

#include <QDialog>
#include <QPolygonF>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QTableWidgetItem;
class QWidget;

namespace korvane {

class CanvasModel;
class DrawingView;
struct DrawingEntity;
class WindowServices;
namespace dxf {
class Document;
}

// What a take-off tool window reaches of the program: the window's services
// (the dialogs' parent, the status line, the folders, the open drawing's
// path, the canvas and the changed mark) and three readings of the window's
// other families.
struct ToolHost {
  WindowServices* window = nullptr;
  // The output panel's list rounding ("truncate", "ceil", "round").
  std::function<std::string()> rounding_mode;
  // The window's copy of the canvas's figure list.
  std::function<const EntityList&()> figures;
  // The open drawing's document; null when none is open.
  std::function<const dxf::Document*()> document;
};

// A take-off tool window beside the drawing: non-modal, and its marks on
// the canvas go when it closes or ends with a result.
class ToolDialog : public QDialog {
  Q_OBJECT
 public:
  // `host.window` must be set; the window outlives its tool windows.
  explicit ToolDialog(const ToolHost& host);
  void done(int result) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Clears the canvas's tool marks; a failure there is ignored.
  void clear_marks();

  WindowServices& services() const { return *_host.window; }
  DrawingView& canvas() const;

  ToolHost _host;
};

// The points that read as two finite numbers.
PointList xy_list(const PointList& points);
PointList xy_list(const QPolygonF& points);

// Writers; a failure throws with the system's reason.
void write_csv(const QString& path, const TableRows& rows);
void write_xlsx(const QString& path, const TableRows& rows, const QString& title = QStringLiteral("集計"));

// Asks for a target ("{title}を保存"), writes CSV or a workbook by the chosen
// name and filter, and answers the path written; nothing when the user
// cancelled or writing failed (a warning box says why).
std::optional<QString> ask_and_save_table(QWidget* parent, const TableRows& rows, const QString& default_name,
                                          const QString& title = QStringLiteral("集計"), bool allow_excel = true);

// The output panel's list rounding ("truncate", "ceil", "round");
// "truncate" when it cannot be read.
std::string tool_rounding_mode(const ToolHost& host);

// The real-size factor of a measured figure: its scale zones' factor when
// the canvas has zones, else (or when it cannot be told) 1.0.
double figure_scale_factor(const CanvasModel& view, const DrawingEntity& e);

// A table cell that can be selected but not edited; numbers right-aligned.
QTableWidgetItem* read_only_cell(const QString& text, bool number = false);

// The file name without folder and last extension; empty for an empty path.
QString base_name(const QString& path);

// Start path of the save dialog: the window's folder for file dialogs
// joined with `file_name`, or the bare name outside a window.
QString tool_start_dir(QWidget* parent, const QString& file_name);

}  // namespace korvane
