/*
 * Turns the canvas's measurements into output files: Excel, PDF, CSV, XML, room fragments and DXF,
 * and opens the print-frame and calculation-basis windows. An export first checks that there is
 * something to write, then asks for a path, where an empty path means the user cancelled. It next
 * gathers a call or input structure from the canvas, the output panel and the callbacks in
 * _sources, and hands that to a writer inside a try block. Writers report failure by throwing, and
 * report_failure turns the exception into one error box. The save folder is remembered between the
 * exports in _last_export_dir.
 */
#include "ui/window/features/exports_controller.h"

#include "core/canvas/distance_real_size.h"
#include "core/conversion/hatch_rings.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/format/output_presets.h"
#include "core/formula/basis_panes.h"
#include "core/platform/dev_options.h"
#include "io/export/combined_workbook.h"
#include "io/export/measurement_csv.h"
#include "io/export/side_workbooks.h"
#include "io/export/output_consistency.h"
#include "io/export/report_writers.h"
#include "io/export/workbook_writer.h"
#include "io/export/xlsx_reader.h"
#include "io/fittings/fitting_code_scan.h"
#include "io/platform/atomic_file.h"
#include "io/reader/drawing_kind.h"
#include "io/writeback/dxf_writeback.h"
#include "io/writeback/measurement_dxf_text.h"
#include "ui/app/uncaught_error.h"
#include "ui/canvas/drawing_view.h"
#include "ui/dialogs/formula_dialog.h"
#include "ui/dialogs/print_frame_dialog.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryFile>

#include <cerrno>
#include <filesystem>
#include <map>
#include <system_error>
#include <tuple>

namespace korvane {

namespace {

const QString kNothingToExport = QStringLiteral(
    "出力対象がありません。\n\n計測モードで図形を選択する／手動計測で図形を確定する／距離計測を行う\n"
    "のいずれかを実施してから再度お試しください。");
const QString kFileInUse = QStringLiteral("ファイルが使用中です。\n閉じてから再度お試しください。");

std::filesystem::path fs_path(const QString& p) { return std::filesystem::path(p.toStdString()); }

// Leaves out null entries and outlines still being drawn, so a half-finished shape neither counts
// as something to export nor reaches a report.
ManualShapeList closed_shapes(const CanvasModel& c) {
  ManualShapeList out;
  for (const auto& s : c._manual_shapes) {
    if (s && s->closed) out.push_back(s);
  }
  return out;
}

// A group without segments does not count, so a distance group that was started but holds no
// segment is not enough to allow an export.
bool any_distance_segment(const CanvasModel& c) {
  for (const auto& g : c._dist_groups) {
    if (g && !g->segments.empty()) return true;
  }
  return false;
}

// The key is the group's position in the canvas's list: the third group gets key 2. The map is a
// snapshot and has to be built anew for each export, since positions shift when groups are added
// or removed.
std::map<int, std::string> group_names(const CanvasModel& c) {
  std::map<int, std::string> names;
  for (std::size_t i = 0; i < c._measure_groups.size(); ++i) names[static_cast<int>(i)] = c._measure_groups[i].name;
  return names;
}

// True for a target that another program holds or that may not be written.
bool is_in_use_error(const std::exception& e) {
  // Three families of exception can mean a refused target: the writers' own types, filesystem
  // errors and FileWriteError with its errno. Anything else gives false, and report_failure then
  // shows and logs the error's own text.
  if (dynamic_cast<const WorkbookInUseError*>(&e) || dynamic_cast<const ReportTargetInUse*>(&e)) return true;
  if (const auto* fe = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
    return fe->code() == std::errc::permission_denied || fe->code() == std::errc::device_or_resource_busy;
  }
  if (const auto* we = dynamic_cast<const FileWriteError*>(&e)) {
    // The list includes EROFS for a read-only file system and ETXTBSY for a program file that is
    // being run, besides the usual permission and busy codes.
    const int n = we->error_number();
    return n == EACCES || n == EPERM || n == EBUSY || n == ETXTBSY || n == EROFS;
  }
  return false;
}

// Clears the canvas's capture flag however the grab ends.
struct CaptureLabels {
  CanvasModel* view;
  explicit CaptureLabels(CanvasModel* v) : view(v) { view->_force_labels_for_capture = true; }
  // The flag is set to false, not put back to its earlier value, so two of these guards must not
  // be nested: the inner one would switch the labels off for the rest of the outer one.
  ~CaptureLabels() { view->_force_labels_for_capture = false; }
};

// Why `target` cannot be written, when its folder or the file itself
// refuses writing (a read-only folder, drive or file); empty otherwise.
QString unwritable_target(const QString& target) {
  // An empty target means the caller has no path to examine, as in the room export, so no cause
  // can be given here.
  if (target.isEmpty()) return {};
  const QFileInfo file(target);
  const QFileInfo folder(file.absolutePath());
  // The folder is tested before the file, so when both refuse writing the user reads about the
  // folder, where another file name would not help. A folder that does not exist gives no text
  // here, and the error's own message is shown instead.
  if (folder.exists() && !folder.isWritable()) {
    return QStringLiteral("保存先のフォルダに書き込めません（読み取り専用か、書き込みの権限がありません）:\n") +
           QDir::toNativeSeparators(folder.absoluteFilePath()) + QStringLiteral("\n\n別のフォルダを選んで保存し直してください。");
  }
  if (file.exists() && !file.isWritable()) {
    return QStringLiteral("保存先のファイルは読み取り専用で、上書きできません:\n") + QDir::toNativeSeparators(file.absoluteFilePath()) +
           QStringLiteral("\n\n別の名前か別のフォルダで保存し直してください。");
  }
  return {};
}

// The box of a failed export: the real cause when `target` (when given)
// cannot be written at all; `in_use` for a target that another program
// holds (when given); else the error's text after `prefix`, with the detail
// in the error log under `what`. Call from inside a catch block.
void report_failure(QWidget* parent, const std::exception& e, const QString& target, const QString& in_use,
                    const std::string& what, const QString& prefix = {}) {
  // This test has to come before the in-use one. A read-only folder can raise the same permission
  // error as a file held by another program, and the user would then be told to close a file that
  // is not open.
  if (const QString why = unwritable_target(target); !why.isEmpty()) {
    log_current_exception(what);
    prompter().critical(parent, QStringLiteral("エラー"), why);
    return;
  }
  // A file in use is an ordinary situation, so this branch shows its text without writing to the
  // error log. The other two branches do log.
  if (!in_use.isEmpty() && is_in_use_error(e)) {
    prompter().critical(parent, QStringLiteral("エラー"), in_use);
    return;
  }
  log_current_exception(what);
  prompter().critical(parent, QStringLiteral("エラー"), prefix + QString::fromUtf8(e.what()));
}

}  // namespace

ExportsController::ExportsController(WindowServices& window, OutputPanelController& output, Sources sources)
    : _window(window), _output(output), _sources(std::move(sources)) {}

DrawingView* ExportsController::_canvas() { return &_window.window_canvas(); }

void ExportsController::_connect_output_buttons() {
  const OutputPanelController::Widgets& out = _output.widgets();
  // Pairs each button with the method it runs; a new export button needs one more row here. A
  // pointer that is null because the panel has no such button is passed over below.
  const std::pair<QPushButton*, void (ExportsController::*)()> buttons[] = {
      {out.btn_excel_export, &ExportsController::_export_excel},
      {out.btn_combined_excel, &ExportsController::_export_combined_excel},
      {out.btn_export_pdf, &ExportsController::_export_pdf},
      {out.btn_write_dxf, &ExportsController::_write_dxf},
      {out.btn_export_csv, &ExportsController::_export_csv},
      {out.btn_export_qrxj, &ExportsController::_export_qrxj},
      {out.btn_consistency, &ExportsController::_check_output_consistency},
      {out.btn_permit_xml, &ExportsController::_export_permit_xml},
  };
  for (const auto& [button, run] : buttons) {
    if (!button) continue;
    // The structured binding is copied to a plain variable because a lambda could not capture a
    // binding before C++20.
    const auto handler = run;
    // The button is also the context object, so the connection ends when the button is destroyed.
    // The lambda holds this controller's address, so the controller has to outlive clicks on the
    // buttons.
    QObject::connect(button, &QPushButton::clicked, button, [this, handler] { (this->*handler)(); });
  }
}

// Asks for the target file and returns an empty string when the user cancels. The dialog starts in
// the folder of the previous export if it still exists, otherwise at the window's default. An
// empty file name starts it at the remembered folder itself.
QString ExportsController::_ask_export_path(const QString& title, const QString& filename, const QString& filter) {
  const QString start = !_last_export_dir.isEmpty() && QFileInfo(_last_export_dir).isDir()
                            ? (filename.isEmpty() ? _last_export_dir : QDir(_last_export_dir).filePath(filename))
                            : _window.window_default_dir(filename);
  const QString path = prompter().save_file_name(_window.window_widget(), title, start, filter);
  // Remembered as soon as a path is chosen, whether or not the export then succeeds; a cancelled
  // dialog leaves the old folder. Choosing /a/b/x.xlsx makes the next dialog start in /a/b.
  if (!path.isEmpty()) _last_export_dir = QFileInfo(QFileInfo(path).absoluteFilePath()).absolutePath();
  return path;
}

// The common start of the Excel and PDF reports. It fills figures and shapes and returns the
// chosen path. An empty result covers three cases: no drawing, nothing to export, or a cancelled
// dialog. The user has already been told where needed, so the caller just returns.
QString ExportsController::_report_road(EntityList& figures, ManualShapeList& shapes, const QString& title,
                                        const QString& name, const QString& filter) {
  if (!_check_loaded()) return {};
  figures = _sources.ordered_targets();
  shapes = closed_shapes(*_canvas());
  // Any one of the three kinds is enough: a canvas with only measured distances still gives a
  // report.
  if (figures.empty() && shapes.empty() && !any_distance_segment(*_canvas())) {
    prompter().warning(_window.window_widget(), QStringLiteral("警告"), kNothingToExport);
    return {};
  }
  // This runs before the dialog, so the calculation method has already been applied when the user
  // cancels.
  _output._apply_calc_method(figures);
  return _ask_export_path(title, name, filter);
}

bool ExportsController::_check_loaded() {
  // Loaded means that the canvas holds at least one figure, so an opened drawing without figures
  // gets the same warning as no drawing.
  if (_canvas() && !_canvas()->entities.empty()) return true;
  prompter().warning(_window.window_widget(), QStringLiteral("警告"), QStringLiteral("DXFを先に読み込んでください。"));
  return false;
}

// Writes the area workbook. The panel's choices and the canvas's measurements are copied into one
// ExcelExportCall, and the writer works from that. Panel widgets may be null, and then the
// matching field keeps the default of the call structure.
void ExportsController::_export_excel() {
  const OutputPanelController::Widgets& out = _output.widgets();
  EntityList figures;
  ManualShapeList shapes;
  const QString path = _report_road(figures, shapes, QStringLiteral("Excel保存"), QStringLiteral("area_result.xlsx"),
                                   QStringLiteral("Excel Files (*.xlsx)"));
  if (path.isEmpty()) return;
  ExcelExportCall call;
  call.entities = figures;
  call.filepath = fs_path(path);
  call.dxf_path = _window.window_drawing_path().toStdString();
  call.dp = AREA_LIST_DP;
  if (out.preset_combo) call.preset_key = out.preset_combo->currentData().toString().toStdString();
  call.project_info = _sources.project_info();
  if (out.vtx_mode_combo) call.vertex_mode_override = out.vtx_mode_combo->currentData().toInt();
  call.rounding_mode = _sources.list_rounding_mode();
  // Distances pass through real_size_distance_groups here, as in the calculation-basis window. The
  // separate distance workbook takes the canvas's groups unchanged and asks for a factor per
  // segment instead.
  call.dist_groups = real_size_distance_groups(*_canvas());
  // Without a perimeter value on the canvas this passes 0. The calculation-basis window differs:
  // it adds up the perimeters of the selected figures in that case.
  call.perim_mm = _canvas()->_lbl_perimeter_mm.value_or(0.0);
  call.measure_groups = group_names(*_canvas());
  call.manual_shapes = shapes;
  call.manual_groups = _canvas()->_manual_groups;
  call.calc_method = _output._calc_method().toStdString();
  call.drawing_view = _canvas();
  try {
    report_writers().excel(call);
  } catch (const std::exception& e) {
    report_failure(_window.window_widget(), e, path, QString::fromUtf8(WORKBOOK_IN_USE_MESSAGE), "Excel出力: " + path.toStdString());
    return;
  }
  // Preset and calculation method in the message are taken from the call, not read again from the
  // panel, so the text names what the file was written with.
  const std::string key = call.preset_key.value_or(std::string());
  prompter().information(_window.window_widget(), QStringLiteral("完了"),
                         QStringLiteral("Excelを出力しました:\n") + path + QStringLiteral("\n\nプリセット: ") +
                             QString::fromStdString(FormatPresetManager::get_preset(key).name) + QStringLiteral("\n") +
                             _output._excel_sheet_note(QString::fromStdString(call.calc_method)));
}

// Writes the PDF report in four steps: gather the call, show the progress window, render the
// canvas to a temporary picture, run the writer. The picture file and the progress window are
// locals here, and the writer uses both, so they have to stay in scope until it returns.
void ExportsController::_export_pdf() {
  const OutputPanelController::Widgets& out = _output.widgets();
  EntityList figures;
  ManualShapeList shapes;
  const QString path = _report_road(figures, shapes, QStringLiteral("PDF保存"), QStringLiteral("area_report.pdf"),
                                   QStringLiteral("PDF Files (*.pdf)"));
  if (path.isEmpty()) return;
  PdfExportCall call;
  call.entities = figures;
  call.filepath = fs_path(path);
  call.dxf_path = _window.window_drawing_path().toStdString();
  // Without the panel's widgets the report includes the formulas, uses font size 8 and is in
  // colour.
  call.include_formula = out.chk_pdf ? out.chk_pdf->isChecked() : true;
  call.rounding_mode = _sources.list_rounding_mode();
  call.measure_groups = group_names(*_canvas());
  call.font_size = out.pdf_font_spin ? out.pdf_font_spin->value() : 8;
  call.monochrome = out.chk_pdf_mono ? out.chk_pdf_mono->isChecked() : false;
  call.manual_shapes = shapes;
  call.project_info = _sources.project_info();
  call.calc_method = _output._calc_method().toStdString();
  call.drawing_view = _canvas();

  // A progress window with a cancel while the report is made; the window
  // keeps painting meanwhile.
  QProgressDialog progress(QStringLiteral("PDFを作成しています…"), QStringLiteral("キャンセル"), 0, 0, _window.window_widget());
  progress.setWindowTitle(QStringLiteral("PDF出力"));
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  // The dialog would otherwise reset and hide itself on reaching its maximum, while the writer may
  // still be busy with the file. Every way out below closes it explicitly.
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.show();
  // Lets the progress window paint before the rendering below keeps this thread busy.
  QCoreApplication::processEvents();
  // The writer calls this as it goes, and a false result asks it to stop. While total is 0 the bar
  // stays in its busy state, as its range is 0 to 0. With done 3 and total 12 the label reads 3 /
  // 12. The dialog is captured by reference, so the callback must not be run after this method
  // ends.
  call.progress = [&progress](int done, int total) {
    if (total > 0) {
      progress.setMaximum(total);
      progress.setValue(done);
      progress.setLabelText(QStringLiteral("PDFを作成しています… %1 / %2 ページ").arg(done).arg(total));
    }
    // Also delivers the click on the cancel button; without it wasCanceled would not change while
    // the writer holds this thread.
    QCoreApplication::processEvents();
    return !progress.wasCanceled();
  };

  // The canvas as shown, labels forced on, printed on white without the
  // screen's marks (grey in a monochrome report), in a temporary PNG that
  // goes away with this scope whatever the writer does.
  QTemporaryFile snapshot(QDir(QDir::tempPath()).filePath(QStringLiteral("korvane_view_XXXXXX.png")));
  try {
    if (snapshot.open()) {
      // Opening creates the file and fixes its unique name. It is closed at once so that the image
      // can be saved under that name, and the object still removes it at the end.
      snapshot.close();
      QImage image;
      {
        // The inner scope limits the forced labels to the rendering: the flag is off again before
        // the conversion and saving, and also if rendering throws.
        CaptureLabels capture(_canvas());
        image = _canvas()->images().render_to_image(2.0, true);
      }
      if (call.monochrome) image = image.convertToFormat(QImage::Format_Grayscale8);
      // The snapshot path is set only after the picture was saved, so the writer is not pointed at
      // an empty file.
      if (!image.isNull() && image.save(snapshot.fileName(), "PNG")) call.drawing_snapshot = fs_path(snapshot.fileName());
    }
  } catch (...) {
    // A failed picture does not stop the export; the report is written without the canvas
    // snapshot.
    call.drawing_snapshot.reset();
  }
  try {
    report_writers().pdf(call);
  } catch (const pdf::StoryCancelled&) {
    // Cancelling ends with a status line and no error box. Here and in the failure branch the
    // window-modal progress dialog is closed first, so it does not stay up behind the next
    // message.
    progress.close();
    _window.window_status(QStringLiteral("PDF出力をキャンセルしました（ファイルは作成していません）"));
    return;
  } catch (const std::exception& e) {
    progress.close();
    report_failure(_window.window_widget(), e, path, kFileInUse, "PDF出力: " + path.toStdString());
    return;
  }
  progress.close();
  prompter().information(_window.window_widget(), QStringLiteral("完了"), QStringLiteral("PDFを出力しました:\n") + path);
}

// Writes the area XML from the measured figures. Closed manual shapes are enough to pass the first
// check, although they are not part of the call; the closing message then states how many were
// left out.
void ExportsController::_export_permit_xml() {
  if (!_check_loaded()) return;
  const EntityList figures = _sources.ordered_targets();
  if (figures.empty() && closed_shapes(*_canvas()).empty()) {
    prompter().warning(_window.window_widget(), QStringLiteral("警告"),
                       QStringLiteral("出力対象がありません。\n\n計測モードで図形を選択する／手動計測で図形を確定する\n"
                                      "のいずれかを実施してから再度お試しください。"));
    return;
  }
  const QString path = _ask_export_path(QStringLiteral("確認申請XML保存"), QStringLiteral("permit_area.xml"),
                                        QStringLiteral("XML Files (*.xml);;全てのファイル (*)"));
  if (path.isEmpty()) return;
  PermitXmlExportCall call;
  call.filepath = fs_path(path);
  call.project_info = _sources.project_info();
  call.entities = figures;
  call.measure_groups = _canvas()->_measure_groups;
  call.site_area_m2 = _sources.project_info().site_area_m2;
  call.rounding_mode = _sources.list_rounding_mode();
  call.drawing_view = _canvas();
  try {
    // The floor summary is computed inside the try block, so an error while building it is
    // reported in the same box as a failed write.
    call.floor_summary = _sources.floor_summary();
    report_writers().permit_xml(call);
  } catch (const std::exception& e) {
    // No in-use text is passed, so a target held by another program shows the error's own text
    // after the prefix.
    report_failure(_window.window_widget(), e, path, {}, "確認申請XML出力: " + path.toStdString(), QStringLiteral("XML出力エラー:\n"));
    return;
  }
  // The XML holds the measured figures only; what it leaves out is said, so
  // its floors are never read as the workbook's.
  QString message = QStringLiteral("確認申請用XMLを出力しました:\n") + path;
  const std::size_t traced = closed_shapes(*_canvas()).size();
  if (traced > 0) {
    message += QStringLiteral("\n\n※ 手動計測の図形 %1 件はこのXMLに含まれていません（階別面積・図形一覧は計測図形のみです）。")
                   .arg(static_cast<qulonglong>(traced));
  }
  prompter().information(_window.window_widget(), QStringLiteral("完了"), message);
}

// Writes a real workbook to a temporary file, reads it back and checks that, so the test covers
// what the writer puts in the file and not only the values in memory. No path is asked for and no
// file of the user is touched.
void ExportsController::_check_output_consistency() {
  if (!_check_loaded()) return;
  EntityList figures = _sources.ordered_targets();
  if (figures.empty()) {
    prompter().warning(_window.window_widget(), QStringLiteral("整合チェック"),
                       QStringLiteral("計測モードで図形を選択してから実行してください。"));
    return;
  }
  // Only figures that are not deleted and have a positive area are counted, for the number in the
  // success message. With five targets, one deleted and one of area 0, it says 3. The workbook
  // itself receives the whole list.
  int counted = 0;
  for (const EntityPtr& e : figures) {
    if (e && !e->deleted && e->area > 0) ++counted;
  }
  ConsistencyReport report;
  {
    QTemporaryFile book(QDir(QDir::tempPath()).filePath(QStringLiteral("korvane_check_XXXXXX.xlsx")));
    try {
      // Thrown so that a temporary file that cannot be created takes the same way out as a failing
      // writer or reader.
      if (!book.open()) throw std::runtime_error("一時ファイルを作成できません: " + book.errorString().toStdString());
      book.close();
      _output._apply_calc_method(figures);
      ExcelExportCall call;
      call.entities = figures;
      call.filepath = fs_path(book.fileName());
      call.dxf_path = _window.window_drawing_path().toStdString();
      call.dp = 4;
      call.measure_groups = group_names(*_canvas());
      call.manual_shapes = closed_shapes(*_canvas());
      call.manual_groups = _canvas()->_manual_groups;
      call.rounding_mode = _sources.list_rounding_mode();
      call.calc_method = _output._calc_method().toStdString();
      call.drawing_view = _canvas();
      report_writers().excel(call);
      report = check_workbook_consistency(read_xlsx(call.filepath));
    } catch (const std::exception& e) {
      // Logged first, while the exception is still the current one and before the message box
      // opens.
      log_current_exception("整合チェック");
      book.remove();
      prompter().critical(_window.window_widget(), QStringLiteral("整合チェック"), QStringLiteral("検査中にエラー:\n") + QString::fromUtf8(e.what()));
      return;
    }
    // The report holds the findings by now, so the workbook can go before any message box waits
    // for the user.
    book.remove();
  }
  if (!report.issues.empty()) {
    QStringList issues;
    for (const std::string& i : report.issues) issues << QString::fromStdString(i);
    prompter().warning(_window.window_widget(), QStringLiteral("整合チェック ⚠ 不一致あり"),
                       QStringLiteral("以下の不一致が見つかりました:\n\n  ・") + issues.join(QStringLiteral("\n  ・")) +
                           QStringLiteral("\n\nこの内容を開発（私）に伝えていただければ修正します。"));
    return;
  }
  prompter().information(_window.window_widget(), QStringLiteral("整合チェック ✅ OK"),
                         QStringLiteral("出力の整合は問題ありません。\n\n"
                                        "  ✓ 図形番号は全タブで一致（1-A＝最初に計測した図形）\n"
                                        "  ✓ 面積はタブ間で一致\n"
                                        "  ✓ 形状の幅×高さは面積と整合（実寸＝縮尺反映）\n"
                                        "  ✓ 全 %1 図形に計算公式あり（計算根拠に掲載）")
                             .arg(counted));
}

// Writes figures, manual shapes and distances as CSV; any one of them is enough. Unlike the Excel
// and PDF reports it does not go through _report_road, so the chosen calculation method is not
// applied here.
void ExportsController::_export_csv() {
  if (!_check_loaded()) return;
  const EntityList figures = _sources.ordered_targets();
  if (figures.empty() && closed_shapes(*_canvas()).empty() && !any_distance_segment(*_canvas())) {
    prompter().warning(_window.window_widget(), QStringLiteral("警告"), kNothingToExport);
    return;
  }
  const QString path = _ask_export_path(QStringLiteral("CSV保存"), QStringLiteral("area_result.csv"),
                                        QStringLiteral("CSV Files (*.csv);;全てのファイル (*)"));
  if (path.isEmpty()) return;
  try {
    // The whole text is built in memory first, so an error while building it leaves an existing
    // target as it was.
    const std::string bytes = build_measurement_csv(figures, *_canvas(), _sources.list_rounding_mode());
    // A temporary file beside the target, renamed over it when complete.
    AtomicFile::write_bytes(path.toStdString(), bytes);
  } catch (const std::exception& e) {
    report_failure(_window.window_widget(), e, path, kFileInUse, "CSV出力: " + path.toStdString());
    return;
  }
  prompter().information(_window.window_widget(), QStringLiteral("完了"),
                         QStringLiteral("CSVを出力しました:\n") + path +
                             QStringLiteral("\n\n積算ソフトへのインポートや独自集計にご利用ください。"));
}

// Writes named rooms, together with the drawing's block inserts, as a JSON fragment. The rooms are
// collected before the path is asked, so the user is not asked for a file name when there is
// nothing to write.
void ExportsController::_export_qrxj() {
  // While the feature is announced as coming soon a notice is returned, and the method ends here
  // before it looks at the drawing.
  if (const auto notice = feature_coming_soon("qrxj_export")) {
    prompter().information(_window.window_widget(), QStringLiteral("近日公開"),
                           QStringLiteral("撮影ポイント/部屋エクスポート（Fennomar連携）は近日公開予定です。\n") +
                               QString::fromStdString(*notice) + QStringLiteral("。"));
    return;
  }
  if (!_check_loaded()) return;
  // To be called from a catch block only, because report_failure logs the current exception.
  // Target and in-use text are empty, so the box shows the error's text after the prefix.
  auto failed = [this](const std::exception& e) {
    report_failure(_window.window_widget(), e, {}, {}, "撮影ポイント/部屋エクスポート", QStringLiteral("エクスポートに失敗しました:\n"));
  };
  std::vector<RoomRecord> rooms;
  try {
    CollectRoomsCall call;
    call.figures = _canvas()->figure_all_order();
    call.measure_groups = _canvas()->_measure_groups;
    CanvasModel* view = _canvas();
    // Without scale zones the factor is 1.0 and the canvas is not asked. With zones it is looked
    // up for each figure.
    call.scale_factor = [view](const DrawingEntity& e) {
      return view->_scale_zones.empty() ? 1.0 : view->get_scale_factor_for_entity(e);
    };
    call.rounding_mode = _sources.list_rounding_mode();
    rooms = report_writers().collect_rooms(call);
  } catch (const std::exception& e) {
    failed(e);
    return;
  }
  if (rooms.empty()) {
    prompter().warning(_window.window_widget(), QStringLiteral("警告"),
                       QStringLiteral("出力対象がありません。\n\nこのエクスポートは「部屋名の付いた求積確定図形」が対象です。\n"
                                      "計測モードで部屋を選択（AI検出/部屋検出は室名が自動で付きます）\n"
                                      "してから再度お試しください。"));
    return;
  }
  const QString path = _ask_export_path(QStringLiteral("撮影ポイント/部屋エクスポート（Fennomar連携）"), QStringLiteral("rooms.qrxj"),
                                        QStringLiteral("QRX断片 (*.qrxj);;JSON (*.json);;全てのファイル (*)"));
  if (path.isEmpty()) return;
  // The candidates are an extra: with no document, or when the scan throws, the list stays empty
  // and the rooms are still exported.
  std::vector<FittingCandidate> inserts;
  if (const std::shared_ptr<dxf::Document> doc = _sources.document()) {
    try {
      inserts = scan_inserts(*doc);
    } catch (...) {
      inserts.clear();
    }
  }
  qrxj::Json fragment;
  try {
    fragment = report_writers().build_fragment(rooms, inserts);
    report_writers().write_fragment(fs_path(path), fragment);
  } catch (const std::exception& e) {
    failed(e);
    return;
  }
  // Told to the window only after the file was written, whereas _last_export_dir already changed
  // when the path was chosen.
  _window.window_remember_dir(path);
  // Gives 0 for a key that is absent or does not hold an array, so the message can be built from
  // any fragment.
  auto count = [&fragment](const char* key) {
    return fragment.contains(key) && fragment[key].is_array() ? static_cast<int>(fragment[key].size()) : 0;
  };
  const int zones = count("zones");
  const int shots = count("shot_points");
  const int candidates = count("instance_candidates");
  _window.window_status(QStringLiteral("📸 撮影ポイント/部屋エクスポート: 部屋%1件 → %2").arg(rooms.size()).arg(path));
  QString text = QStringLiteral("部屋(Zone) %1 件＋撮影ポイント %2 件").arg(zones).arg(shots);
  // This part of the message depends on the key and not on the number: a present but empty list is
  // reported as 0 candidates, an absent one is not mentioned.
  if (fragment.contains("instance_candidates")) text += QStringLiteral("＋建具候補 %1 件").arg(candidates);
  text += QStringLiteral("を書き出しました。\n") + path +
          QStringLiteral("\n\nFennomar の現場パック作成で取り込んでください（署名はFennomar側で付与されます）。");
  prompter().information(_window.window_widget(), QStringLiteral("エクスポート完了"), text);
}

// Puts measured figures and manual shapes into one workbook. There is no check for a loaded
// drawing: the two counts in the totals decide, and either one above 0 is enough.
void ExportsController::_export_combined_excel() {
  const CombinedTotals totals = _sources.combined_totals();
  if (totals.measured_count == 0 && totals.manual_count == 0) {
    prompter().warning(_window.window_widget(), QStringLiteral("警告"), QStringLiteral("出力するデータがありません。"));
    return;
  }
  const QString path = _ask_export_path(QStringLiteral("統合Excel保存"), QStringLiteral("combined_result.xlsx"),
                                        QStringLiteral("Excel Files (*.xlsx)"));
  if (path.isEmpty()) return;
  try {
    CombinedWorkbookInput in;
    in.totals = totals;
    // The rows come from the totals, and the ordered targets supply only their order, so this
    // workbook follows the same figure order as the other exports.
    in.measured_rows = order_combined_rows(totals.measured_rows, _sources.ordered_targets());
    EntityList measured;
    for (const CombinedAreaRow& row : totals.measured_rows) measured.push_back(row.figure);
    CanvasModel* view = _canvas();
    in.labels = build_figure_labels(measured, [view] { return view->figure_labels(); });
    in.measure_groups = _canvas()->_measure_groups;
    in.rounding_mode = _sources.list_rounding_mode();
    report_writers().workbook(build_combined_workbook(in), fs_path(path));
  } catch (const std::exception& e) {
    report_failure(_window.window_widget(), e, path, kFileInUse, "統合Excel出力: " + path.toStdString());
    return;
  }
  prompter().information(_window.window_widget(), QStringLiteral("完了"), QStringLiteral("統合Excel出力を保存しました:\n") + path);
}

namespace {

// Local time of the export, taken when the workbook is built and not when the dialog opened.
QString stamp_now() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy年MM月dd日 HH:mm")); }

}  // namespace

// Writes the measured distances to a workbook of their own. The check looks only at whether the
// group list is empty, so a group without segments is enough here, while the Excel, PDF and CSV
// exports ask for a real segment.
void ExportsController::_export_distance_excel() {
  if (_canvas()->_dist_groups.empty()) {
    prompter().information(_window.window_widget(), QStringLiteral("距離計測"), QStringLiteral("計測データがありません"));
    return;
  }
  const QString path = _ask_export_path(QStringLiteral("距離計測Excel出力"), QString(),
                                        QStringLiteral("Excel (*.xlsx)"));
  if (path.isEmpty()) return;
  try {
    DistanceWorkbookInput in;
    in.groups = _canvas()->_dist_groups;
    CanvasModel* view = _canvas();
    // Segments are passed as stored, with this function giving the scale for each. With scale
    // zones the factor is found from the segment's two end points, so two segments of one group
    // can have different factors; without zones it is 1.0.
    in.factor = [view](const DistanceSegment& s) {
      return view->_scale_zones.empty() ? 1.0 : view->get_scale_factor_for_segment(s.p1, s.p2);
    };
    std::tie(in.unit_index, in.decimals) = _sources.distance_format();
    in.stamp = stamp_now().toStdString();
    report_writers().workbook(build_distance_workbook(in), fs_path(path));
  } catch (const std::exception& e) {
    report_failure(_window.window_widget(), e, path, kFileInUse, "距離計測Excel出力: " + path.toStdString());
    return;
  }
  prompter().information(_window.window_widget(), QStringLiteral("出力完了"), QStringLiteral("保存:\n") + path);
}

// Writes only the closed manual shapes. Neither selected figures nor a loaded drawing matter here,
// so it works from the shapes alone.
void ExportsController::_export_manual_excel() {
  const ManualShapeList shapes = closed_shapes(*_canvas());
  if (shapes.empty()) {
    prompter().warning(_window.window_widget(), QStringLiteral("警告"), QStringLiteral("確定済みの手動計測図形がありません。"));
    return;
  }
  const QString path = _ask_export_path(QStringLiteral("保存"), QStringLiteral("manual_measure.xlsx"),
                                        QStringLiteral("Excel Files (*.xlsx)"));
  if (path.isEmpty()) return;
  try {
    ManualWorkbookInput in;
    in.shapes = shapes;
    CanvasModel* view = _canvas();
    // Areas are asked from the canvas for each shape while the workbook is built, so they match
    // the canvas's own calculation.
    in.area_m2 = [view](const ManualShape& s) { return view->get_manual_shape_area_m2(s); };
    // The manual panel's unit choice (m² while that panel has none).
    std::tie(in.unit_index, in.decimals) = _sources.manual_format();
    in.rounding_mode = _sources.list_rounding_mode();
    in.stamp = stamp_now().toStdString();
    report_writers().workbook(build_manual_workbook(in), fs_path(path));
  } catch (const std::exception& e) {
    report_failure(_window.window_widget(), e, path, kFileInUse, "手動計測Excel出力: " + path.toStdString());
    return;
  }
  prompter().information(_window.window_widget(), QStringLiteral("完了"), QStringLiteral("保存しました:\n") + path);
}

// Builds the DXF text of the measurements that _write_dxf passes on with the drawing. Each option
// comes from its panel widget, or from a fallback when the widget is missing.
std::string ExportsController::_build_measurement_dxf_text() {
  const OutputPanelController::Widgets& out = _output.widgets();
  MeasurementDxfOptions o;
  // A missing checkbox counts as ticked, so distances and edge symbols are left out only when the
  // user has unticked them.
  o.include_distances = !out.chk_dxf_dist || out.chk_dxf_dist->isChecked();
  o.edge_symbol = !out.chk_edge_symbol || out.chk_edge_symbol->isChecked();
  if (out.vtx_ptr_size_combo) {
    bool ok = false;
    const double f = out.vtx_ptr_size_combo->currentData().toDouble(&ok);
    // The size is taken over only when the entry's data is a number above 0. For text, 0 or a
    // negative value the default in the options stands.
    if (ok && f > 0) o.marker_size_factor = f;
  }
  // The position of the chosen entry is itself the value, so reordering or inserting entries in
  // this combo box changes what is written. The canvas's own setting is used when there is no
  // combo box.
  o.marker_lw = out.marker_lw_combo ? out.marker_lw_combo->currentIndex() : static_cast<int>(_canvas()->_marker_lw);
  o.marker_fill = out.marker_fill_chk ? out.marker_fill_chk->isChecked() : _canvas()->_marker_fill;
  return build_measurement_dxf_text(*_canvas(), o);
}

// Saves the drawing with the edits, area labels and distances under a new name. It needs the
// parsed document and so tests for that, not for figures on the canvas as most other exports do.
void ExportsController::_write_dxf() {
  const std::shared_ptr<dxf::Document> doc = _sources.document();
  if (!doc) {
    prompter().warning(_window.window_widget(), QStringLiteral("警告"), QStringLiteral("DXFを先に読み込んでください。"));
    return;
  }
  const QString path = _ask_export_path(QStringLiteral("DXF保存"), QStringLiteral("output_edited.dxf"),
                                        QStringLiteral("DXF Files (*.dxf)"));
  if (path.isEmpty()) return;
  // The output never replaces the drawing it is made from.
  const QString drawing = _window.window_drawing_path();
  // Canonical paths resolve links and relative parts, so the open drawing is recognised under
  // another spelling too. Both files have to exist for the comparison, because the canonical path
  // of a missing file is empty and two empty paths would look equal.
  const QFileInfo target(path), source(drawing);
  if (!drawing.isEmpty() && target.exists() && source.exists() &&
      target.canonicalFilePath() == source.canonicalFilePath()) {
    prompter().warning(_window.window_widget(), QStringLiteral("警告"),
                       QStringLiteral("開いている図面ファイルには上書き保存できません。\n別のファイル名を指定してください。"));
    return;
  }
  DxfOutputResult result;
  try {
    DxfOutputSource src;
    src.kept_doc = doc;
    src.opened_path = drawing.toStdString();
    src.drawing_kind = drawing_kind(src.opened_path);
    src.detected_encoding = _sources.encoding();
    src.loaded_by_repair = _sources.loaded_by_repair();
    // The edits are the difference between the canvas and the drawing as it was read, gathered at
    // the moment of saving. Together with the original points they tell the writer which lines to
    // change.
    const edit_diff::EditDiff diff = edit_diff::collect(*_canvas());
    // Built in memory and moved over the target only when complete.
    result = write_dxf_output(src, diff, edit_diff::original_points_of(*_canvas()), _build_measurement_dxf_text(),
                              path.toStdString());
  } catch (const std::exception& e) {
    report_failure(_window.window_widget(), e, path, QStringLiteral("ファイルが使用中です。\n対象ファイルを閉じてから再度お試しください。"),
                   "DXF保存: " + path.toStdString());
    return;
  }
  QString msg = QStringLiteral("DXFを保存しました:\n") + path + QStringLiteral("\n\n元図面＋面積ラベル＋距離計測を含みます。");
  // Statistics are present only if the writer reports on edits. Skipped edits are listed by name,
  // so the user knows what this DXF lacks.
  if (result.stats) {
    const EditStats& st = *result.stats;
    msg += QStringLiteral("\n\n編集した線: 追加 %1・移動 %2・削除 %3").arg(st.added).arg(st.moved).arg(st.deleted);
    if (!st.skipped.empty()) {
      QStringList lines;
      for (const std::string& l : DXFWriter::skipped_text(st.skipped)) lines << QString::fromStdString(l);
      msg += QStringLiteral("\n\nDXF に書けなかった編集（プロジェクトの 💾 保存 には残ります）:\n") +
             lines.join(QStringLiteral("\n"));
    }
    // Reached only after a write that did not throw and that returned edit statistics; a failed
    // save has already left the method above.
    _sources.edits_written();
  }
  // Names the encoding and the characters that were written as a question mark. Both values go
  // into one arg call, which fills the places in a single pass, so a percent sign among the
  // characters is not taken for a placeholder.
  if (!result.unwritable.empty()) {
    msg += QStringLiteral("\n\n⚠ この図面の文字コード（%1）では書けない文字 %2 は「?」で書きました"
                          "（AutoCAD 2007 以降の形式の DXF なら UTF-8 でそのまま書けます）。")
               .arg(QString::fromStdString(result.encoding), QString::fromStdString(result.unwritable));
  }
  prompter().information(_window.window_widget(), QStringLiteral("完了"), msg);
}

// ---- print frame ----------------------------------------------------------------

PrintFrameDialog* ExportsController::print_frame_dialog() const { return _pf_dialog.data(); }

void ExportsController::_export_drawing_image(const QString& fmt) {
  // An empty format means png.
  _show_print_frame_dialog(fmt.isEmpty() ? QStringLiteral("png") : fmt);
}

void ExportsController::_show_print_frame_dialog(const QString& initial_fmt) {
  // Only one print-frame window is shown at a time. If it is already open it is brought to the
  // front and the format asked for now is ignored.
  if (_pf_dialog && _pf_dialog->isVisible()) {
    _pf_dialog->raise();
    _pf_dialog->activateWindow();
    return;
  }
  // The dialog is not modal and lives on after this method, so it gets functions instead of
  // values: figures, rounding and path are read when it needs them. They hold this controller's
  // address, so the controller has to outlive the dialog.
  PrintFrameServices services;
  services.default_path = [this](const QString& name) { return _window.window_default_dir(name); };
  services.drawing_path = [this] { return _window.window_drawing_path(); };
  services.ordered_targets = [this] { return _sources.ordered_targets(); };
  services.rounding_mode = [this] { return _sources.list_rounding_mode(); };
  services.apply_calc_method = [this](const EntityList& figures) { _output._apply_calc_method(figures); };
  auto* dlg = new PrintFrameDialog(_canvas(), _window.window_widget(),
                                   initial_fmt == QStringLiteral("pdf") ? QStringLiteral("pdf") : QStringLiteral("png"),
                                   std::move(services));
  dlg->_chk_floor_info->setChecked(_qs_print_floor_info);
  // The dialog deletes itself when closed, so _pf_dialog must not be used without a null test.
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  _pf_dialog = dlg;
  QObject::connect(dlg, &QDialog::finished, _window.window_widget(), [this, dlg] {
    // Cleared only if it still points to this dialog, so a late signal from an earlier window does
    // not make the controller forget a newer one.
    if (_pf_dialog == dlg) _pf_dialog.clear();
  });
  dlg->show();
}

// ---- calculation-basis window ---------------------------------------------------

void ExportsController::_show_formula() {
  // Collects manual shapes, distances, groups and perimeter for every mode, then adds figures by
  // mode. Manual mode takes the selected figures, the other modes take the ordered targets with
  // the calculation method applied.
  DrawingView& view = *_canvas();
  const EntityList& selected = _sources.selected();
  BasisPaneInput in;
  in.dp = AREA_DETAIL_DP;
  for (const auto& s : view._manual_shapes) {
    if (s && s->closed) in.manual_shapes.push_back(s);
  }
  in.dist_groups = real_size_distance_groups(view);
  // A perimeter shown on the canvas is used as it is. Otherwise the selected figures are added up
  // without subtracted and deleted ones: 12000 and 8000 mm with a subtracted 3000 mm give 20000
  // mm.
  if (view._lbl_perimeter_mm) {
    in.perim_mm = *view._lbl_perimeter_mm;
  } else {
    for (const EntityPtr& e : selected) {
      if (e && !e->subtract && !e->deleted) in.perim_mm += entity_perimeter_mm(*e);
    }
  }
  in.measure_groups = view._measure_groups;
  in.manual_groups = view._manual_groups;
  in.canvas = &view;
  in.rounding_mode = _sources.list_rounding_mode();

  QString title;
  if (view.app_mode == AppMode::MANUAL) {
    for (const EntityPtr& e : selected) {
      // In manual mode a selected figure is listed only if it has a formula, a positive area and
      // is not deleted.
      if (e && e->area > 0 && !e->deleted && e->formula) in.entities.push_back(e);
    }
    // Distances alone do not open the window in manual mode, whereas in the other modes a distance
    // group is enough.
    if (in.manual_shapes.empty() && in.entities.empty()) {
      prompter().information(_window.window_widget(), QStringLiteral("計算根拠"),
                             QStringLiteral("確定済みの手動計測図形がありません。\n図形を閉じて確定してから表示してください。"));
      return;
    }
  } else {
    in.entities = _sources.ordered_targets();
    try {
      _output._apply_calc_method(in.entities);
    } catch (...) {
      // The window opens with the records as they are.
    }
    if (in.entities.empty() && in.manual_shapes.empty() && view._dist_groups.empty()) {
      prompter().information(
          _window.window_widget(), QStringLiteral("計算根拠"),
          QStringLiteral("計算対象がありません。\n\n・計測モードで図形を選択する\n・手動計測モードで図形を確定する\n・距離計測モードで距離を計測する\nのいずれかを行ってから再度開いてください。"));
      return;
    }
    // The title names the calculation method only outside manual mode, the one place where the
    // method was applied; otherwise the dialog keeps its own title.
    const QComboBox* method = _output.widgets().calc_method_combo;
    if (method && !method->currentText().isEmpty()) {
      title = QStringLiteral("Korvane — 計算根拠（%1）").arg(method->currentText());
    }
  }
  // The input is moved into the dialog and must not be read afterwards. It carries a plain pointer
  // to the canvas, which is valid because the dialog is a local that ends with this method.
  FormulaDialog dlg(std::move(in), &view, _window.window_widget());
  if (!title.isEmpty()) dlg.setWindowTitle(title);
  prompter().exec_dialog(dlg);
}

}  // namespace korvane
