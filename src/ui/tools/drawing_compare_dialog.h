// The comparison window: the drawing now open (new) against an earlier
// version (old), a DXF, DWG or JWW file or a saved project. Added figures
// show green, removed ones dashed red and the change places boxed on the
// canvas (screen only); a click on a place zooms to it; an old project also
// compares the group areas. It never changes the drawing, its measurements
// or the project. The comparison runs on a worker thread under a progress
// window that keeps the drawing from being edited meanwhile, so the windows
// go on painting and the comparison can be cancelled.
#pragma once

#include "core/canvas/tool_marks.h"
#include "core/format/csv_table.h"
#include "core/tools/drawing_compare.h"
#include "io/project/case_bundle.h"
#include "io/reader/dxf_compare_source.h"
#include "ui/tools/tool_common.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QProgressDialog;
class QPushButton;
class QTableWidget;
class QThread;

namespace korvane {

class CanvasModel;

namespace compare_window {

inline constexpr const char* COMPARE_TITLE = "新旧図面の比較";
inline constexpr const char* DRAWING_FILTER = "図面・プロジェクト (*.dxf *.dwg *.jww *.dxfprj);;すべてのファイル (*)";
// The drawing reader's line-connection tolerance for the old side.
inline constexpr double OLD_READ_TOL = 5.0;

// The old side cannot be read; the message is the sentence for the user.
class OldDrawingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OldDrawing {
  EntityList entities;
  // The project's content when the old side is a project file.
  std::optional<nlohmann::ordered_json> project;
};

// True for a path ending in ".dxfprj" (any letter case).
bool is_project_path(const QString& path);

// Reads the old side. For a project: the embedded drawing first (it is the
// drawing as it was saved), then the file the project names, which counts
// only when it is a regular file. Throws OldDrawingError.
OldDrawing load_old_drawing(const QString& path, double tol = OLD_READ_TOL);

// Group areas of the open drawing: each figure reduced to 2 decimals by the
// output panel's rounding, summed per group; excluded figures count the
// group but add nothing.
std::vector<drawing_compare::MeasureRow> current_group_rows(CanvasModel& canvas, const std::string& rounding_mode);

// Group areas of a saved project, from its summary (no drawing opened).
// The summary's errors pass through.
std::pair<std::vector<drawing_compare::MeasureRow>, CaseJson> project_group_rows(const QString& path,
                                                                                   const std::string& mode);

struct OffsetUse {
  double dx = 0.0, dy = 0.0, score = 0.0;
  bool used = false;
};

struct Comparison {
  drawing_compare::DiffResult result;
  std::vector<drawing_compare::ChangePlace> places;
  OffsetUse offset;
};

// Estimates the origin shift when asked (used only when reliable and larger
// than tol), compares and gathers the places. No source: each entity's own
// DXF document.
Comparison compare(const drawing_compare::Entities& old_ents, const drawing_compare::Entities& new_ents,
                   double tol = 1.0, bool auto_offset = true, bool use_layer = false,
                   const drawing_compare::SourceInfo* source = nullptr);

// Added and removed shapes in the new drawing's coordinates.
ToolMarks overlay_marks(const drawing_compare::DiffResult& result, PointF offset,
                        const drawing_compare::SourceInfo* source = nullptr);

// Two decimals with comma thousands, signed when asked; empty for none.
QString _f(std::optional<double> v, bool sign = false);

// "(12.0, 34.5)–(56.7, 89.0)".
std::string box_text(const ToolBox& box);

// One comparison as the worker runs it: inputs taken on the GUI thread,
// results read there when it is done.
struct CompareJob {
  QString old_path;
  double tol = 1.0;
  bool auto_offset = true;
  bool use_layer = false;
  std::string rounding_mode = "truncate";
  // The open drawing's figures; the list is a copy, the figures are shared
  // and stay unchanged while the progress window blocks editing.
  drawing_compare::Entities current;
  std::vector<drawing_compare::MeasureRow> current_rows;  // its group areas
  std::atomic<bool> cancelled{false};  // checked between the steps

  std::optional<QString> error;  // the old side could not be read
  std::optional<Comparison> comparison;
  std::vector<drawing_compare::MeasureDiffRow> meas_rows;
  QString meas_note;
};

// Reads the old side, compares and, for a project, compares the group areas.
void run_compare_job(CompareJob& job);

}  // namespace compare_window

class DrawingCompareDialog : public ToolDialog {
  Q_OBJECT
 public:
  explicit DrawingCompareDialog(const ToolHost& host);
  ~DrawingCompareDialog() override;

  void _pick();
  void set_old_path(const QString& path);
  // Starts a comparison; false when it cannot start (no old side chosen, no
  // drawing open, one still running). `compared` tells how it ended; a
  // cancelled one ends without it.
  bool run();
  bool running() const { return _thread != nullptr; }
  void _fill(double score, bool used);
  void _on_cluster_clicked(int row, int column);
  TableRows table_rows() const;
  void _save();
  void done(int result) override;

  const QString& old_path() const { return _old_path; }
  const std::optional<drawing_compare::DiffResult>& result() const { return _result; }
  const std::vector<drawing_compare::ChangePlace>& clusters() const { return _clusters; }
  PointF offset() const { return _offset; }
  const std::vector<drawing_compare::MeasureDiffRow>& meas_rows() const { return _meas_rows; }
  QLabel* old_label() const { return _old_label; }
  QDoubleSpinBox* tol_box() const { return _tol; }
  QCheckBox* auto_offset_box() const { return _auto_offset; }
  QCheckBox* layer_box() const { return _use_layer; }
  QLabel* summary_label() const { return _summary; }
  QTableWidget* change_table() const { return _change_table; }
  QTableWidget* measure_table() const { return _meas_table; }
  QPushButton* run_button() const { return _run_btn; }
  QProgressDialog* progress() const { return _progress; }
  // Stops a running comparison after its current step; nothing is shown.
  void cancel();

 signals:
  // A comparison ended: `made` is false when the old side was unreadable.
  void compared(bool made);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void _show_progress();
  void _close_progress();
  void _on_job_done(const std::shared_ptr<compare_window::CompareJob>& job);
  void _stop_worker();

  QString _old_path;
  std::optional<drawing_compare::DiffResult> _result;
  std::vector<drawing_compare::ChangePlace> _clusters;
  PointF _offset{};
  std::vector<drawing_compare::MeasureDiffRow> _meas_rows;
  bool _auto_offset_used_box = true;  // the box's state for the shown result
  std::shared_ptr<compare_window::CompareJob> _job;  // the one running
  QThread* _thread = nullptr;

  QLabel* _old_label = nullptr;
  QDoubleSpinBox* _tol = nullptr;
  QCheckBox* _auto_offset = nullptr;
  QCheckBox* _use_layer = nullptr;
  QPushButton* _pick_btn = nullptr;
  QPushButton* _run_btn = nullptr;
  QLabel* _summary = nullptr;
  QProgressDialog* _progress = nullptr;
  QTableWidget* _change_table = nullptr;
  QTableWidget* _meas_table = nullptr;
};

}  // namespace korvane
