// The project commands of the window: saving the working state, opening a
// project with its drawing, the settings sync around both, the drawing
// decoded from a project's embedded copy, and the project-information dialog.
#include "ui/window/features/project_controller.h"

#include "core/format/output_presets.h"
#include "core/format/project_info_json.h"
#include "core/platform/thread_stacks.h"
#include "core/scale/scale_texts.h"
#include "io/platform/atomic_file.h"
#include "io/platform/program_paths.h"
#include "io/project/project_putback.h"
#include "io/project/project_serializer.h"
#include "io/reader/drawing_kind.h"
#include "ui/canvas/drawing_view.h"
#include "ui/dialogs/project_info_dialog.h"
#include "ui/panels/distance_panel.h"
#include "ui/panels/edit_panel.h"
#include "ui/panels/manual_panel.h"
#include "ui/window/drawing_hash.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/features/tool_switches_controller.h"
#include "ui/window/features/tool_windows_controller.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>

#include <cxxabi.h>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

namespace korvane {

using Json = nlohmann::ordered_json;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Works only inside a catch block; elsewhere there is no current exception and it returns "Error".
// The name is demangled, so "St13runtime_error" becomes "std::runtime_error"; if that fails, the
// raw name is returned. The demangler allocates its buffer with malloc, hence the std::free
// deleter.
std::string type_name_of_current() {
  const std::type_info* t = abi::__cxa_current_exception_type();
  if (!t) return "Error";
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(t->name(), nullptr, nullptr, &status), std::free);
  return status == 0 && d ? std::string(d.get()) : std::string(t->name());
}

// The frames are those at the point of the call. In a catch block this is the way to the handler,
// since the frames below the try have been unwound by then.
std::string stack_here() {
  try {
    return platform::format_frames(platform::symbolize(platform::current_stack_pcs(64)), 64);
  } catch (...) {
    // Called while an error is being reported: an exception from here would replace that report,
    // so an empty text is returned.
    return {};
  }
}

// Only a regular file counts as the drawing being there: a pipe or a device
// named by a received project would block the window.
bool regular_file(const QString& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts as one. An empty path is false
  // without asking the system.
  return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Two files that exist are compared by canonical path, so a link and its target are the same. If
// one is missing, the cleaned absolute paths decide, because canonicalFilePath is empty for a
// missing file and two missing files would look equal. An empty path equals nothing, not even
// another empty one.
bool same_file(const QString& a, const QString& b) {
  if (a.isEmpty() || b.isEmpty()) return false;
  const QFileInfo fa(a), fb(b);
  if (fa.exists() && fb.exists()) return fa.canonicalFilePath() == fb.canonicalFilePath();
  return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

// A missing key or a value of another type gives the fallback instead of an exception. An empty
// string that is present is returned as it is, so callers who treat empty as missing test for it
// themselves.
std::string text_or(const Json& obj, const char* key, const std::string& fallback) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Reads through double so that both 4 and 4.0 are accepted; a fraction is cut off, 4.9 gives 4.
// The limit of 2e9 keeps the cast inside the range of int, so 3e9 gives the fallback, as do text
// and booleans.
int int_or(const Json& obj, const char* key, int fallback) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return fallback;
  const double v = it->get<double>();
  return std::isfinite(v) && std::abs(v) < 2e9 ? static_cast<int>(v) : fallback;
}

// Local time "YYYY-MM-DD HH:MM:SS" with ".ffffff" when not zero.
QString log_time() {
  // The clock is read once, so seconds and fraction belong together. The milliseconds are widened
  // to six digits: 7 ms becomes 7000 and prints as ".007000".
  const QDateTime now = QDateTime::currentDateTime();
  QString t = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  const int ms = now.time().msec();
  if (ms != 0) t += QStringLiteral(".%1").arg(ms * 1000, 6, 10, QLatin1Char('0'));
  return t;
}

// Six significant digits without trailing zeros: 100.0 prints as "100" and 2.5 as "2.5".
QString general_number(double v) { return QString::number(v, 'g', 6); }

// The project's drawing path as a file to try: a relative path is taken
// from the project's own folder.
QString drawing_path_of(const QString& saved, const QString& project_path) {
  // Empty and absolute paths pass unchanged. "../dxf/plan.dxf" recorded in "/work/prj/a.dxfprj"
  // becomes "/work/dxf/plan.dxf".
  if (saved.isEmpty() || !QDir::isRelativePath(saved)) return saved;
  return QDir::cleanPath(QFileInfo(project_path).absoluteDir().filePath(saved));
}

// Embedded drawings are decoded into "Korvane_<pid>_XXXXXX" folders, so that a
// later start can tell the folders of runs that have ended.
const QString kEmbeddedPrefix = QStringLiteral("Korvane_");

// QTemporaryDir replaces the trailing XXXXXX with six characters. _remove_stale_embedded_drawings
// takes the names apart by this form, so both have to change together.
QString embedded_folder_template() {
  return QDir(QDir::tempPath()).filePath(kEmbeddedPrefix + QString::number(QCoreApplication::applicationPid()) +
                                         QStringLiteral("_XXXXXX"));
}

}  // namespace

ProjectController::ProjectController(WindowServices& window, OutputPanelController& output,
                                     ScaleZonesController& scale_zones, ToolWindowsController& tool_windows,
                                     ManualPanel& manual, DistancePanel& distance, Sources sources, Panels panels)
    : _window(window),
      _output(output),
      _scale_zones(scale_zones),
      _tool_windows(tool_windows),
      _manual(manual),
      _distance(distance),
      _sources(std::move(sources)),
      _panels(std::move(panels)) {}

ProjectController::~ProjectController() = default;

// Runs the normal load with a flag that keeps back the summary and the offer to save again. The
// path must not be empty, since _load_project would then open its file dialog. The catch makes
// sure the line that clears the flag is reached; a flag left set would silence later loads too.
void ProjectController::_load_replacement_project(const QString& path) {
  _replacing_drawing = true;
  try {
    _load_project(path);
  } catch (...) {
  }
  _replacing_drawing = false;
}

// While the open drawing is a decoded copy in the temporary folder, the path to record is the one
// the project held. The temporary path would lead nowhere once the folder is removed.
QString ProjectController::_drawing_path_to_record() const {
  // The added slash limits the match to files inside the folder; a neighbour whose name merely
  // starts with the same characters does not count.
  if (_embedded_drawing_dir && _window.window_drawing_path().startsWith(_embedded_drawing_dir->path() + QLatin1Char('/'))) {
    return _embedded_drawing_recorded;
  }
  return _window.window_drawing_path();
}

// Expects the path of the drawing that is to stay open. Dropping the last owner of the
// QTemporaryDir deletes the folder with its file, so nothing happens while that drawing lies in
// it. The recorded path is cleared together with the folder because it belongs to it.
void ProjectController::_drop_embedded_drawing_unless(const QString& path) {
  if (!_embedded_drawing_dir || path.startsWith(_embedded_drawing_dir->path() + QLatin1Char('/'))) return;
  _embedded_drawing_dir.reset();
  _embedded_drawing_recorded.clear();
}

int ProjectController::_remove_stale_embedded_drawings() {
  int removed = 0;
  const QDir temp(QDir::tempPath());
  const QStringList names = temp.entryList({kEmbeddedPrefix + QStringLiteral("*_??????")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const QString& name : names) {
    // "Korvane_<pid>_XXXXXX": other folders of that prefix are not ours.
    const QStringList parts = name.mid(kEmbeddedPrefix.size()).split(QLatin1Char('_'));
    // "Korvane_4711_aB3xYz" splits into "4711" and "aB3xYz" and passes; a name with another
    // underscore gives three parts and is skipped.
    if (parts.size() != 2 || parts[1].size() != 6) continue;
    bool ok = false;
    const qint64 pid = parts[0].toLongLong(&ok);
    // Zero and negative numbers must not reach kill() below, where they address process groups
    // instead of one process. Folders with this process's own number are left alone because one of
    // them may be in use.
    if (!ok || pid <= 0 || pid == QCoreApplication::applicationPid()) continue;
    const QString full = temp.filePath(name);
    struct stat st {};
    // Only a real folder of this user, never through a link; a running
    // program keeps its own.
    if (::lstat(QFile::encodeName(full).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
    // Signal 0 delivers nothing and only asks whether the process exists. EPERM also means that it
    // exists, under another user. A number that has since gone to a new process keeps the folder
    // for now; a later call can remove it.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;
    if (QDir(full).removeRecursively()) ++removed;
  }
  return removed;
}

// ---- settings sync -----------------------------------------------------------------------

bool ProjectController::_restore_rounding(const Json& rounding) {
  if (!rounding.is_object()) return false;
  const std::string mode = text_or(rounding, "mode", "");
  // Checked before any widget is touched, so an unknown mode returns false and leaves standard and
  // rounding as they are.
  if (mode != "truncate" && mode != "ceil" && mode != "round") return false;
  std::string std_key = text_or(rounding, "sekisan_std", "");
  if (std_key.empty()) std_key = "manual";
  if (_output.widgets().sekisan_std_combo) {
    int i = _output.widgets().sekisan_std_combo->findData(q(std_key));
    // A standard that is not in the list becomes the first item, "manual", which leaves the
    // rounding open for the saved mode.
    if (i < 0) i = 0;
    _output.widgets().sekisan_std_combo->setCurrentIndex(i);
    // The standard's own handler runs also when the index stays.
    _output._on_sekisan_std_changed();
  }
  // The combo is disabled when the standard fixes the rounding, and the standard then wins. A
  // project with "mlit" and "truncate" ends up with "round"; with "manual" and "truncate" it gets
  // "truncate". The standard therefore has to be restored first.
  if (_output.widgets().rounding_mode_combo && _output.widgets().rounding_mode_combo->isEnabled()) {
    const int i = _output.widgets().rounding_mode_combo->findData(q(mode));
    if (i >= 0) _output.widgets().rounding_mode_combo->setCurrentIndex(i);
  }
  // The combos may already have stood at these values and sent no signal, so the canvas is brought
  // up to date explicitly.
  _output._sync_rounding_to_view();
  return true;
}

// Copies the panel values into the canvas fields before a save, because the serializer is handed
// the canvas and not the panels. A control that does not exist leaves its field unchanged.
void ProjectController::_sync_ui_to_view() {
  const DistancePanel::Widgets& dw = _distance.widgets();
  _output._sync_rounding_to_view();
  const MeasureSettingWidgets mw = _panels.measure_widgets();
  DrawingView& v = _window.window_canvas();
  if (mw.label_size) v._label_font_size = mw.label_size->value();
  if (mw.label_decimals) v._label_decimals = mw.label_decimals->value();
  if (QSpinBox* manual_dp = _manual.widgets()._manual_dp_spin) v._manual_dp = manual_dp->value();
  if (dw._dist_decimal_spin) v._dist_dp = dw._dist_decimal_spin->value();
  if (dw._dist_unit_combo) {
    // The position in this array is the index of the combo item; _sync_view_to_ui holds the same
    // mapping the other way round, so the two must match.
    static const char* const units[] = {"mm", "m", "cm"};
    const int i = dw._dist_unit_combo->currentIndex();
    if (i >= 0 && i < 3) v._dist_unit = units[i];
  }
  if (dw._dist_lbl_mode) {
    static const char* const modes[] = {"both", "number", "label"};
    const int i = dw._dist_lbl_mode->currentIndex();
    // Without a valid index the label mode becomes "both", whereas the unit above keeps its former
    // value.
    v._dist_label_mode = i >= 0 && i < 3 ? modes[i] : "both";
  }
}

// Sets the panel controls from the saved settings, not from the canvas fields; the canvas only
// supplies the shapes and groups announced at the end. A missing or unusable entry gets the
// default given here, so values from the project open before do not linger in these controls.
void ProjectController::_sync_view_to_ui(const Json& settings) {
  const DistancePanel::Widgets& dw = _distance.widgets();
  const MeasureSettingWidgets mw = _panels.measure_widgets();
  DrawingView& view = _window.window_canvas();
  const Json s = settings.is_object() ? settings : Json::object();
  // Signals are blocked while the value is set, so that a restore does not run the handlers meant
  // for changes by the user.
  const auto set_spin = [](QSpinBox* box, int value) {
    if (!box) return;
    const QSignalBlocker block(box);
    box->setValue(value);
  };
  set_spin(mw.label_size, int_or(s, "label_font_size", 9));
  set_spin(mw.label_decimals, int_or(s, "label_decimals", 4));
  set_spin(_manual.widgets()._manual_dp_spin, int_or(s, "manual_dp", 4));
  set_spin(dw._dist_decimal_spin, int_or(s, "dist_dp", 3));
  if (dw._dist_unit_combo) {
    const std::string unit = text_or(s, "dist_unit", "m");
    const QSignalBlocker block(dw._dist_unit_combo);
    // Anything but "mm" and "cm" selects index 1, metres.
    dw._dist_unit_combo->setCurrentIndex(unit == "mm" ? 0 : unit == "cm" ? 2 : 1);
  }
  if (dw._dist_lbl_mode) {
    const std::string mode = text_or(s, "dist_label_mode", "both");
    const QSignalBlocker block(dw._dist_lbl_mode);
    dw._dist_lbl_mode->setCurrentIndex(mode == "number" ? 1 : mode == "label" ? 2 : 0);
  }
  set_spin(dw._dist_fs_spin, int_or(s, "dist_font_size", 8));
  // With the slider's signals blocked, nothing else would update the percentage beside it, so the
  // label is written here.
  if (mw.dim_slider) {
    const int dim = int_or(s, "color_dim", 30);
    const QSignalBlocker block(mw.dim_slider);
    mw.dim_slider->setValue(dim);
    if (mw.dim_label) mw.dim_label->setText(QString::number(dim) + QStringLiteral("%"));
  }
  // Sent after the controls are set, so that a slot reading decimals or units from them finds the
  // restored values.
  emit view.manualShapesChanged(view._manual_shapes);
  emit view.distanceChanged(view._dist_groups);
  _panels.update_table(_sources.canvas_selection());
}

// ---- save ------------------------------------------------------------------------------

QString ProjectController::_save_error_log_path() {
  // Prefers the "_internal" folder beside the program when there is one and otherwise takes the
  // program folder. It only builds the path and creates nothing.
  const QDir program(program_folder());
  const QString internal = program.filePath(QStringLiteral("_internal"));
  const QString folder = QFileInfo(internal).isDir() ? internal : program.absolutePath();
  return QDir(folder).filePath(QStringLiteral("save_error.log"));
}

void ProjectController::_save_project() {
  DrawingView& view = _window.window_canvas();
  if (view.entities.empty()) {
    prompter().warning(_window.window_widget(), QStringLiteral("警告"), QStringLiteral("DXFを先に読み込んでください。"));
    return;
  }
  // completeBaseName cuts only the last suffix: "plan.v2.dxf" suggests "plan.v2.dxfprj".
  const QString name = _window.window_drawing_path().isEmpty() ? QStringLiteral("project.dxfprj")
                                           : QFileInfo(_window.window_drawing_path()).completeBaseName() + QStringLiteral(".dxfprj");
  const QString path = prompter().save_file_name(_window.window_widget(), QStringLiteral("プロジェクト保存"), _window.window_default_dir(name),
                                                 QStringLiteral("DXFプロジェクト (*.dxfprj);;JSON (*.json)"));
  if (path.isEmpty()) return;
  try {
    // Has to come before the save, or the file would hold the canvas values from before the latest
    // changes in the panels.
    _sync_ui_to_view();
    // Brings the flags on the figures in line with the selection list; it only sets flags and does
    // not clear those of other figures.
    for (const EntityPtr& e : _sources.selection()) e->selected = true;
    const QComboBox* preset_combo = _output.widgets().preset_combo;
    const QString preset = preset_combo ? preset_combo->currentData().toString() : QString();
    // Two drawing paths are passed: the file actually open, and as the last argument the path to
    // write into the project. They differ while the drawing is a decoded embedded copy. A missing
    // or empty preset is passed as no value.
    ProjectSerializer::save(path.toStdString(), _window.window_drawing_path().toStdString(), _sources.encoding().value_or(""), view,
                            _project_info,
                            preset.isEmpty() ? std::nullopt : std::optional<std::string>(preset.toStdString()), true,
                            _drawing_path_to_record().toStdString());
    // Reached only when the save did not throw, so after a failure the work still counts as
    // unsaved.
    set_unsaved(false);
    _sources.edits_saved();
    _window.window_remember_dir(path);
    _window.window_status(QStringLiteral("プロジェクト保存完了: ") + QFileInfo(path).fileName());
    int selected = 0;
    // Deleted figures can still carry the selected flag, so they are left out of the number shown.
    for (const EntityPtr& e : view.entities) selected += e->selected && !e->deleted;
    prompter().information(
        _window.window_widget(), QStringLiteral("完了"),
        QStringLiteral("プロジェクトを保存しました:\n%1\n\n計測選択: %2個 (全%3エンティティ中)\n手動図形: %4個 / 距離グループ: %5個\n\n"
                       "「プロジェクト復元」でこのファイルを開くと、図面と一緒に\n計測データ・選択状態・注記が復元されます。")
            .arg(path)
            .arg(selected)
            .arg(view.entities.size())
            .arg(view._manual_shapes.size())
            .arg(view._dist_groups.size()));
  } catch (const std::exception& e) {
    // Has to be asked for inside the handler, where the exception is still the current one.
    const std::string kind = type_name_of_current();
    const QString stack = q(stack_here());
    std::fprintf(stderr, "%s: %s\n%s\n", kind.c_str(), e.what(), stack.toLocal8Bit().constData());
    QString log_path = _save_error_log_path();
    {
      // The enclosing block closes the log before the dialog opens, so the entry is written out
      // while the user reads the path.
      QFile log(log_path);
      const QByteArray entry = (QStringLiteral("\n") + QString(60, QLatin1Char('=')) + QStringLiteral("\n") + log_time() +
                                QStringLiteral("\n") + q(kind) + QStringLiteral(": ") + q(e.what()) + QStringLiteral("\n") +
                                stack + QStringLiteral("\n"))
                                   .toUtf8();
      // A log that cannot be opened, or takes only part of the entry, is replaced in the dialog by
      // a note, so that the user is not sent to a file without the details.
      if (!log.open(QIODevice::Append) || log.write(entry) != entry.size()) log_path = QStringLiteral("(ログ書込み失敗)");
    }
    // The dialog shows at most 2000 characters of the stack; the log and stderr get all of it. The
    // four texts are filled in by one arg() call, so a percent sign inside the error text is not
    // taken for a marker.
    prompter().critical(_window.window_widget(), QStringLiteral("プロジェクト保存エラー"),
                        QStringLiteral("保存に失敗しました:\n%1: %2\n\n詳細ログ: %3\n\n--- スタックトレース ---\n%4")
                            .arg(q(kind), q(e.what()), log_path, stack.left(2000)));
  }
}

// ---- open -------------------------------------------------------------------------------

void ProjectController::_load_project(const QString& path_in) {
  // The order matters: read and check the file, settle which drawing is open, restore the canvas,
  // set the panels, put the measured figures back, then report. The user can cancel only in the
  // first two stages; after the restore has begun there is no early return.
  QString path = path_in;
  if (path.isEmpty()) {
    path = prompter().open_file_name(_window.window_widget(), QStringLiteral("プロジェクト復元"), _window.window_default_dir(),
                                     QStringLiteral("DXFプロジェクト (*.dxfprj);;JSON (*.json);;全てのファイル (*)"));
    if (path.isEmpty()) return;
  }
  DrawingView& view = _window.window_canvas();
  try {
    // Filled by the load with whether the backup copy was used, when that was saved and why the
    // file itself failed. The status line, the summary and the unsaved mark at the end depend on
    // it.
    ProjectSerializer::LoadInfo info;
    const Json data = ProjectSerializer::load(path.toStdString(), &info);
    // Every record is checked before the open drawing is touched: a damaged
    // project leaves drawing and measurements as they are.
    ProjectSerializer::check(data);
    // Both forms are kept: the resolved path is the one to open, while the recorded one is needed
    // for the message and for saving an embedded drawing again.
    const QString saved_dxf = q(text_or(data, "dxf_path", ""));
    const QString prj_dxf = drawing_path_of(saved_dxf, path);
    const bool drawing_open = !view.entities.empty();
    // When the project belongs to the drawing already open, the file is not loaded again and the
    // records are restored onto the open figures.
    const bool same_drawing = drawing_open && same_file(_window.window_drawing_path(), prj_dxf);

    // Asked only when the drawing stays open, since no load step runs in that case. It comes
    // before the first change, so a refusal leaves the measurements as they were.
    if (same_drawing && _unsaved &&
        !_sources.confirm_discard(QStringLiteral("保存されていないまま、復元するプロジェクトの内容に置き換わります"))) {
      _window.window_status(QStringLiteral("プロジェクトの復元を取りやめました（いまの計測データのままです）"));
      return;
    }
    _scale_zones._close_scale_confirm_dialog();

    if (!same_drawing) {
      // The guard below clears the flag on every way out of this block, including the returns and
      // an exception.
      _restoring_project = true;
      struct ClearFlag {
        bool& flag;
        ~ClearFlag() { flag = false; }
      } clear_flag{_restoring_project};
      bool loaded = false;
      // Stays local until the load succeeds. After a failure or an early return it deletes the new
      // folder, while the folder of the drawing opened before is still held by the member.
      std::shared_ptr<QTemporaryDir> fresh_dir;
      const auto embedded = data.find("dxf_data");
      // The file on disk comes first, then the embedded copy, then a file picked by the user. The
      // user is asked only when a path is recorded but leads to no regular file and nothing is
      // embedded.
      if (regular_file(prj_dxf)) {
        loaded = _sources.load_drawing_file(prj_dxf);
      } else if (embedded != data.end() && embedded->is_string()) {
        QString file;
        try {
          // The text is decoded in place without copying it, which is valid because data outlives
          // this block. Decoding stops at the first bad character; otherwise a damaged drawing
          // would be written out with bytes missing.
          const std::string& b64 = embedded->get_ref<const std::string&>();
          const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(b64.data(), static_cast<qsizetype>(b64.size())),
                                                              QByteArray::AbortOnBase64DecodingErrors);
          if (!decoded) throw std::runtime_error("埋め込みデータがbase64として読めません");
          const QByteArray& bytes = *decoded;
          // At most the first 4096 bytes go to the kind test; a shorter drawing is passed whole.
          const std::string head(bytes.constData(), static_cast<std::size_t>(std::min<qsizetype>(bytes.size(), 4096)));
          const std::string saved = prj_dxf.toStdString();
          // The views passed here point into saved, so that string has to live through both calls.
          // An empty path is passed as no name.
          const std::string kind = drawing_kind(saved.empty() ? std::nullopt : std::optional<std::string_view>(saved), head);
          const std::string name = temp_name_for(kind, saved.empty() ? std::nullopt : std::optional<std::string_view>(saved));
          // The folder lives while this drawing is open (window field).
          fresh_dir = std::make_shared<QTemporaryDir>(embedded_folder_template());
          if (!fresh_dir->isValid()) throw std::runtime_error("一時フォルダを作れません");
          file = QDir(fresh_dir->path()).filePath(q(name));
          AtomicFileOptions options;
          // The copy can be made again from the project at any time, so the sync is switched off.
          options.sync = false;
          AtomicFile::write_bytes(file.toStdString(), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                  options);
        } catch (const std::exception& e) {
          prompter().critical(_window.window_widget(), QStringLiteral("エラー"), QStringLiteral("埋め込みDXFの展開に失敗:\n") + q(e.what()));
          return;
        }
        loaded = _sources.load_drawing_file(file);
        // The folder and the recorded path change owner together, and only now:
        // _drawing_path_to_record pairs them, and a failed load must not disturb the pair of the
        // drawing still open.
        if (loaded) {
          _embedded_drawing_dir = std::move(fresh_dir);
          _embedded_drawing_recorded = saved_dxf;
        }
      } else if (!prj_dxf.isEmpty()) {
        QString tried = prj_dxf;
        // When the recorded path was relative, the message also shows it as recorded, beside the
        // full path that was tried.
        if (saved_dxf != prj_dxf) tried += QStringLiteral("\n（プロジェクトに記録されたパス: %1）").arg(saved_dxf);
        prompter().information(_window.window_widget(), QStringLiteral("図面ファイル"),
                               QStringLiteral("元の図面ファイルが見つかりません:\n%1\n\n図面ファイル（DXF／DWG／JWW）を選んでください。").arg(tried));
        const QString chosen = prompter().open_file_name(
            _window.window_widget(), QStringLiteral("図面ファイル選択"), _window.window_default_dir(),
            QStringLiteral("CAD Files (*.dxf *.dwg *.jww);;DXF Files (*.dxf);;DWG Files (*.dwg);;JWW Files (Jw_cad) (*.jww)"));
        if (chosen.isEmpty()) return;
        // A picked file is not compared with the project here; if it is another drawing, the hash
        // test below notices it, provided that the project has a hash.
        loaded = _sources.load_drawing_file(chosen);
      } else {
        prompter().warning(_window.window_widget(), QStringLiteral("警告"), QStringLiteral("DXFパスが記録されていません。"));
        return;
      }
      if (!loaded) {
        _window.window_status(QStringLiteral("プロジェクトの復元を取りやめました（前の図面のままです）"));
        return;
      }
    }

    // A drawing that is not the one measured (changed since, or another
    // file under its name): the figures still come back at their saved
    // coordinates, and the user is told.
    bool drawing_changed = false;
    // A project without a hash skips the test, and a current file that yields no hash does not
    // count as changed, so the warning appears only when two real hashes differ.
    if (const std::string saved_hash = text_or(data, "dxf_hash", ""); !saved_hash.empty()) {
      const QString now = drawing_file_hash16(_window.window_drawing_path());
      drawing_changed = !now.isEmpty() && now != q(saved_hash);
    }

    // 8. What the drawing holds, for the summary.
    const std::size_t n_entities = view.entities.size();
    // Figure count and id range are read before the restore, so the summary describes the drawing
    // as it was loaded.
    QString id_range;
    if (n_entities > 0) {
      // The ids need not be in order, so the first one is only a starting point: 7, 3, 12 gives 3
      // to 12.
      long long lo = view.entities.front()->entity_id, hi = lo;
      for (const EntityPtr& e : view.entities) {
        lo = std::min(lo, e->entity_id);
        hi = std::max(hi, e->entity_id);
      }
      id_range = QStringLiteral("ID範囲: %1〜%2").arg(lo).arg(hi);
    }

    // 9-11. Restore, zones, the first diagnostic section.
    const QString diag = q(ProjectSerializer::restore(data, view));
    // Zone list and toast are only display; an error in them must not stop the restore halfway.
    try {
      _scale_zones._update_scale_zone_list();
      // Recognises the case by a phrase in the diagnostic text, so changing that wording in the
      // serializer silently switches this message off.
      if (diag.contains(QStringLiteral("自動認識ゾーン"))) {
        const QString msg = QStringLiteral("プロジェクトの縮尺設定を復元しました（基準縮尺 1/") + general_number(view._base_scale) +
                            QStringLiteral("・ゾーン無し＝換算 ×1）");
        view.overlays().show_toast(msg, 5000);
        _window.window_status(msg);
      }
    } catch (...) {
    }
    try {
      write_restore_diag_first(view, data, path.toStdString());
    } catch (const std::exception& e) {
      _window.window_status(QStringLiteral("診断ログ出力失敗: ") + q(e.what()));
    }

    // 12-14.
    for (const EntityPtr& e : view.entities) {
      // Figures composed from lines start unselected and are left out of the selection built
      // below; the put-back step further down deals with them.
      if (e->is_composed) {
        e->selected = false;
        e->subtract = false;
      }
    }
    // The steps on the stacks belong to the state that the restore has just replaced.
    view.clear_all_undo_stacks();
    // The list is rebuilt from the flags on the figures, which the restore has set, so it follows
    // the order of the drawing.
    _sources.selection().clear();
    for (const EntityPtr& e : view.entities) {
      if (e->selected && !e->deleted && !e->is_composed) _sources.selection().push_back(e);
    }
    emit view.selectionChanged(_sources.selection());
    _panels.update_table(_sources.selection());

    // 15-20. The panels.
    const auto settings = data.find("settings");
    // Settings that are missing or not an object are passed as an empty object, which gives the
    // panel controls their defaults.
    _sync_view_to_ui(settings != data.end() && settings->is_object() ? *settings : Json::object());
    if (const auto r = data.find("rounding"); r != data.end()) _restore_rounding(*r);
    if (_output.widgets().preset_combo) {
      // Signals are not blocked here on purpose of the code path: a changed preset runs
      // _on_preset_changed, which sets the vertex mode too. A project without a key gets
      // "kenchiku"; an unknown key leaves the preset as it is.
      const int i = _output.widgets().preset_combo->findData(q(text_or(data, "preset_key", "kenchiku")));
      if (i >= 0) _output.widgets().preset_combo->setCurrentIndex(i);
    }
    if (const auto pi = data.find("project_info"); pi != data.end() && pi->is_object() && !pi->empty()) {
      // The saved entries are laid over the present information: a key in the file wins, and one
      // it lacks keeps its present value. A project that holds only a location thus changes only
      // the location.
      Json merged = project_info_to_json(_project_info);
      for (const auto& [k, v] : pi->items()) merged[k] = v;
      _project_info = project_info_from_json(merged);
    }
    _panels.rebuild_group_combo();
    _scale_zones._show_base_scale_in_choice();
    _scale_zones._update_scale_zone_list();
    if (const MeasureSettingWidgets mw = _panels.measure_widgets(); mw.connect_tol) {
      // Shows the tolerance of the canvas, or 5.0 when it has none, without running the handler
      // for changes by the user.
      const QSignalBlocker block(mw.connect_tol);
      mw.connect_tol->setValue(view._connect_tol.value_or(5.0));
    }
    _panels.update_combined_total();

    // 21. The measured figures.
    PutBackHost host;
    // The put-back code knows no window; it reaches dialogs and selection through these callbacks.
    // They capture the local canvas reference, so host must not be kept beyond the call.
    host.information = [this](const std::string& t, const std::string& x) { prompter().information(_window.window_widget(), q(t), q(x)); };
    host.warning = [this](const std::string& t, const std::string& x) { prompter().warning(_window.window_widget(), q(t), q(x)); };
    host.purge_huge_selections = [this] { return _sources.purge_huge_selections(); };
    host.selection_changed = [this, &view] {
      _sources.selection() = _sources.canvas_selection();
      emit view.selectionChanged(_sources.selection());
    };
    // Needs the restored canvas and selection. Its counts of restored rooms, rescued figures and
    // repaired groups go into the status line and the summary.
    const PutBackResult put = put_back_measured_figures(view, data, path.toStdString(), host);
    // Counted again because the total above was taken before the measured figures were back.
    _panels.update_combined_total();
    _tool_windows._close_drawing_tool_dialogs();

    // 22-24.
    QString status = info.from_backup
                         ? QStringLiteral("プロジェクト復元完了（バックアップ .bak %1 から）: ").arg(q(info.backup_time))
                         : QStringLiteral("プロジェクト復元完了: ");
    status += QFileInfo(path).fileName();
    // Shows restored out of saved rooms: 2 of 3 prints as 2/3, so a room that could not be rebuilt
    // is visible.
    if (put.composed_entries > 0) {
      status += QStringLiteral(" (線から閉じた部屋: %1/%2 を復元)").arg(put.composed_restored).arg(put.composed_entries);
    }
    if (drawing_changed) status += QStringLiteral("  ⚠ 図面が保存時と違います");
    _window.window_status(status);
    _sources.update_undo_buttons();
    _sources.reset_tool_switches();
    // Read from the canvas once more, since the put-back and the reset of the tools may have
    // changed what is selected.
    _sources.selection() = _sources.canvas_selection();
    emit view.selectionChanged(_sources.selection());
    _panels.update_table(_sources.selection());

    // 25. The summary.
    int composed_sel = 0;
    for (const EntityPtr& e : _sources.selection()) composed_sel += e->is_composed;
    QStringList lines;
    if (info.from_backup) {
      lines << QStringLiteral("プロジェクトをバックアップ(.bak)から復元しました（%1 保存）:").arg(q(info.backup_time)) << path
            << QStringLiteral("元のファイルは使えませんでした: ") + q(info.failure)
            << QStringLiteral("最後の保存の内容は含まれていない可能性があります。");
    } else {
      lines << QStringLiteral("プロジェクトを復元しました:") << path;
    }
    lines << QString() << QStringLiteral("エンティティ: %1個 (%2)").arg(n_entities).arg(id_range);
    QString sel_line = QStringLiteral("計測選択: %1個").arg(_sources.selection().size());
    if (composed_sel > 0) sel_line += QStringLiteral(" (うち線から閉じた部屋: %1個)").arg(composed_sel);
    lines << sel_line
          << QStringLiteral("手動図形: %1個 / 距離グループ: %2個").arg(view._manual_shapes.size()).arg(view._dist_groups.size());
    if (!view._scale_zones.empty()) {
      QStringList zones;
      for (const ScaleZone& z : view._scale_zones) zones << q(zone_display_text(z.scale, z.print_scale));
      lines << QStringLiteral("縮尺ゾーン: %1個 (%2) / 基準: 1/%3")
                   .arg(view._scale_zones.size())
                   .arg(zones.join(QStringLiteral(", ")))
                   .arg(general_number(view._base_scale));
    }
    if (!diag.isEmpty()) lines << QString() << diag;
    if (put.rescued > 0) lines << QString() << QStringLiteral("★ 位置ベース救済: %1個").arg(put.rescued);
    if (put.groups_repaired > 0) {
      lines << QString()
            << QStringLiteral("グループ番号の修復: %1個（保存されていた番号に当たるグループが無いため、最初のグループにしました）")
                   .arg(put.groups_repaired);
    }
    if (drawing_changed) {
      lines << QString()
            << QStringLiteral("⚠ 図面ファイルが保存時と違います（保存の後に変更されたか、別の図面に置き換わっています）:")
            << _window.window_drawing_path()
            << QStringLiteral("計測した図形は保存時の座標で戻しています。図面の線と合っているかを確かめてください。");
    }
    // The drawing replacement reports on its own; its temporary project is
    // nothing the user should see.
    if (!_replacing_drawing) prompter().information(_window.window_widget(), QStringLiteral("完了"), lines.join(QLatin1Char('\n')));

    // What was opened is what the file holds: nothing is unsaved yet (a
    // broken file's backup copy is not the file, so that one counts as
    // changed).
    set_unsaved(info.from_backup);

    // 26. Projects of the old form are offered a re-save.
    if (!_replacing_drawing && !data.contains("measured_regions")) {
      const QString text = QStringLiteral(
          "このプロジェクトファイルは旧形式（計測図形の座標を保存していない形式）です。\n\n"
          "旧形式では計測データの復元精度が低下する場合があります。\n"
          "現在の計測状態を維持するため、このまま上書き保存することを\n強く推奨します。\n\n"
          "【上書き保存】→ 次回以降は座標ベースの高精度復元が可能になります。\n\n今すぐ上書き保存しますか？");
      // Enter accepts the save because Yes is the default button. Declining leaves the file as it
      // is.
      if (prompter().question(_window.window_widget(), QStringLiteral("旧形式プロジェクト — 再保存推奨"), text, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::Yes) == QMessageBox::Yes) {
        // A failed save has its own handler here: the project is already restored, so the outer
        // handlers, which report a failed restore, would be wrong.
        try {
          // The stored path, unless it names no readable file (the drawing
          // came from the embedded copy or a picked file): then the drawing
          // actually open, so that its bytes stay embedded.
          QString resave_dxf = data.contains("dxf_path") ? prj_dxf : _window.window_drawing_path();
          if (!regular_file(resave_dxf)) resave_dxf = _window.window_drawing_path();
          // The encoding comes from the project file, not from how the drawing was just read, with
          // "utf-8" when it is missing or no text.
          const std::string enc = data.contains("dxf_encoding") ? text_or(data, "dxf_encoding", "utf-8") : "utf-8";
          const QComboBox* preset_combo = _output.widgets().preset_combo;
          const QString preset = preset_combo ? preset_combo->currentData().toString() : QString();
          // A separate path to record is passed only when the file to save is the one open. With
          // an embedded copy, the temporary file is the source and the project's own path is
          // recorded; in the other case no override is given.
          ProjectSerializer::save(path.toStdString(), resave_dxf.toStdString(), enc, view, _project_info,
                                  preset.isEmpty() ? std::nullopt : std::optional<std::string>(preset.toStdString()), true,
                                  resave_dxf == _window.window_drawing_path() ? std::optional<std::string>(_drawing_path_to_record().toStdString())
                                                          : std::nullopt);
          prompter().information(_window.window_widget(), QStringLiteral("完了"),
                                 QStringLiteral("プロジェクトを新形式で再保存しました:\n%1\n\n次回以降は計測図形の座標から高い精度で復元できます。")
                                     .arg(path));
        } catch (const std::exception& e) {
          prompter().warning(_window.window_widget(), QStringLiteral("保存エラー"),
                             QStringLiteral("再保存に失敗しました:\n%1\n\n手動で[ファイル]→[プロジェクト保存]を実行してください。").arg(q(e.what())));
        }
      }
    }
  } catch (const ProjectLoadError& e) {
    // A file that cannot be used says why in its own words; no stack.
    prompter().critical(_window.window_widget(), QStringLiteral("エラー"), QStringLiteral("プロジェクト復元に失敗:\n%1").arg(q(e.what())));
  } catch (const ProjectOpenError& e) {
    prompter().critical(_window.window_widget(), QStringLiteral("エラー"), QStringLiteral("プロジェクト復元に失敗:\n%1").arg(q(e.what())));
  } catch (const std::exception& e) {
    // Reached by errors other than the two above, which explain themselves; here the stack is
    // added to stderr and to the dialog.
    const std::string stack = stack_here();
    std::fprintf(stderr, "project restore failed: %s\n%s\n", e.what(), stack.c_str());
    prompter().critical(_window.window_widget(), QStringLiteral("エラー"),
                        QStringLiteral("プロジェクト復元に失敗:\n%1\n\n%2").arg(q(e.what()), q(stack)));
  }
}

// ---- project information ---------------------------------------------------------------

void ProjectController::_edit_project_info() {
  const OutputPanelController::Widgets& out = _output.widgets();
  // Without the panel the key is empty, and the dialog gets the preset that get_preset returns for
  // it.
  const std::string key = out.preset_combo ? out.preset_combo->currentData().toString().toStdString() : std::string();
  const OutputPreset& preset = FormatPresetManager::get_preset(key);
  ProjectInfoDialog dialog(_project_info, preset, _window.window_widget());
  if (prompter().exec_dialog(dialog) != QDialog::Accepted) return;
  // The present information is passed along with the dialog's answers, and only after the dialog
  // was accepted; a cancel has returned before this.
  _project_info = dialog.result(_project_info);

  // The municipality's area rounding becomes the list rounding only while
  // the quantity standard leaves the rounding to the user: a locked
  // standard keeps its own mode, which its disabled combo shows.
  const bool free_rounding =
      !out.sekisan_std_combo || out.sekisan_std_combo->currentData().toString() == QLatin1String("manual");
  if (out.rounding_mode_combo && free_rounding) {
    const MunicipalPreset& m = FormatPresetManager::get_municipality(_project_info.municipality);
    // Translates the municipality's area rounding into a key of the rounding combo. If the key is
    // not in the combo, the rounding stays as chosen.
    const QString mode = QString::fromStdString(FormatPresetManager::list_rounding_mode_for(m.area_round_mode));
    const int i = out.rounding_mode_combo->findData(mode);
    // A changed index runs the combo's handler, which rebuilds the tables and copies the mode to
    // the canvas.
    if (i >= 0) out.rounding_mode_combo->setCurrentIndex(i);
  }
  // Comes after the new information is stored, because the summary fetches it through its own
  // callback instead of taking it as an argument.
  _output._update_project_summary();
  _panels.update_combined_total();
  _window.window_status(QStringLiteral("案件情報を更新しました（プリセット: ") + QString::fromStdString(preset.name) +
                 QStringLiteral(" / 自治体: ") + QString::fromStdString(_project_info.municipality) +
                 QStringLiteral("）"));
}

}  // namespace korvane
