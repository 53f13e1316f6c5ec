// The drawing-open road: the open dialog, a drop and a reload choose the
// file; DWG and JWW drawings become a temporary DXF; the DXF is parsed, the
// previous drawing's state is reset and the entities go to the canvas; then
// the scale step and the load message.
#include "ui/window/features/drawing_open_controller.h"

#include "core/figures/area_math.h"
#include "core/figures/edit_diff.h"
#include "core/format/number_format.h"
#include "core/format/output_presets.h"
#include "core/picking/compose_at_click.h"
#include "core/scale/scale_detector.h"
#include "core/scale/scale_texts.h"
#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_writer.h"
#include "io/jww/jww_error.h"
#include "io/jww/jww_reader.h"
#include "io/jww/jww_stats.h"
#include "io/platform/settings_store.h"
#include "io/reader/drawing_file_check.h"
#include "io/reader/drawing_kind.h"
#include "io/reader/dwg_route.h"
#include "io/reader/window_dxf_read.h"
#include "io/scale/scale_document_facts.h"
#include "ui/canvas/drawing_view.h"
#include "ui/dialogs/scale_confirm_dialog.h"
#include "ui/window/drawing_hash.h"
#include "ui/window/features/drawing_type_controller.h"
#include "ui/window/features/exports_controller.h"
#include "ui/window/features/layers_controller.h"
#include "ui/window/features/learning_controller.h"
#include "ui/window/features/project_controller.h"
#include "ui/window/features/purpose_controller.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/features/tool_windows_controller.h"
#include "ui/window/features/undo_controller.h"
#include "ui/window/features/window_services.h"
#include "ui/window/features/compose_controller.h"
#include "ui/window/prompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <set>

namespace korvane {

QString drawing_file_hash16(const QString& path, const std::atomic<bool>* stop) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash h(QCryptographicHash::Sha256);
  QByteArray chunk(1 << 20, Qt::Uninitialized);
  for (;;) {
    if (stop && stop->load()) return {};
    const qint64 n = f.read(chunk.data(), chunk.size());
    if (n < 0) return {};
    if (n == 0) break;
    h.addData(QByteArrayView(chunk.constData(), n));
  }
  return QString::fromLatin1(h.result().toHex().left(16));
}

namespace {

const char* const kOpenFilter = "CAD Files (*.dxf *.dwg *.jww);;DXF Files (*.dxf);;DWG Files (*.dwg);;JWW Files (Jw_cad) (*.jww)";

QString ext_lower(const QString& path) { return QFileInfo(path).suffix().toLower(); }

QString thousands(long long n) { return QString::fromStdString(format_int(n, FixedStyle{true, false})); }

// A window-modal busy window that is drawn before the work starts and
// closes when it goes out of scope.
class BusyWindow {
 public:
  BusyWindow(QWidget* parent, const QString& text, const QString& title) : dlg_(text, QString(), 0, 0, parent) {
    dlg_.setWindowTitle(title);
    dlg_.setCancelButton(nullptr);
    dlg_.setWindowModality(Qt::WindowModal);
    dlg_.setMinimumDuration(0);
    dlg_.show();
    QApplication::processEvents();
  }
  void label(const QString& text) {
    dlg_.setLabelText(text);
    QApplication::processEvents();
  }
  void close() { dlg_.close(); }

 private:
  QProgressDialog dlg_;
};


// A temporary folder removed with everything in it when the road returns,
// only when its name carries the road's prefix.
struct TempFolder {
  explicit TempFolder(const QString& prefix) : prefix(prefix) {
    QTemporaryDir d(QDir(QDir::tempPath()).filePath(prefix + QStringLiteral("XXXXXX")));
    if (d.isValid()) {
      d.setAutoRemove(false);
      path = d.path();
    }
  }
  ~TempFolder() { remove(); }
  void remove() {
    if (!path.isEmpty() && QFileInfo(path).fileName().contains(prefix)) QDir(path).removeRecursively();
    path.clear();
  }
  QString prefix;
  QString path;
};

// Segments summed over the distance groups.
long long distance_segments(const CanvasModel& v) { return v._dist_segment_count(); }

// Windows whose drawing-open road is reading a file right now.
std::set<const DrawingOpenController*>& windows_loading() {
  static std::set<const DrawingOpenController*> loading;
  return loading;
}

// Every undo and redo stack of the canvas's modes.
void clear_undo_stacks(CanvasModel& v) {
  v._manual_undo_stack.clear();
  v._manual_redo_stack.clear();
  v._manual_vertex_undo.clear();
  v._edit_undo_stack.clear();
  v._edit_redo_stack.clear();
  v._measure_undo_stack.clear();
  v._measure_redo_stack.clear();
  v._dist_undo_stack.clear();
  v._dist_redo_stack.clear();
  v._ann_undo_stack.clear();
  v._ann_redo_stack.clear();
}

}  // namespace

// ---- ways in -----------------------------------------------------------------------

DrawingOpenController::DrawingOpenController(WindowServices& window, ProjectController& project,
                                             ScaleZonesController& scale_zones, LayersController& layers,
                                             DrawingTypeController& drawing_type, LearningController& learning,
                                             PurposeController& purpose, ExportsController& exports,
                                             ToolWindowsController& tool_windows, ComposeController& compose,
                                             UndoController& undo, Sources sources)
    : _window(window),
      _project(project),
      _scale_zones(scale_zones),
      _layers(layers),
      _drawing_type(drawing_type),
      _learning(learning),
      _purpose(purpose),
      _exports(exports),
      _tool_windows(tool_windows),
      _compose(compose),
      _undo(undo),
      _sources(std::move(sources)) {}

DrawingOpenController::~DrawingOpenController() = default;

DrawingView& DrawingOpenController::view() const { return _window.window_canvas(); }

EntityList& DrawingOpenController::figures() { return view().entities; }

const EntityList& DrawingOpenController::figures() const { return view().entities; }

void DrawingOpenController::_open_dxf() {
  const QString path = prompter().open_file_name(_window.window_widget(), QStringLiteral("図面を開く"), _window.window_default_dir(),
                                                 QString::fromLatin1(kOpenFilter));
  if (path.isEmpty()) return;
  const QString ext = ext_lower(path);
  if (ext == QLatin1String("dwg")) {
    _load_dwg(path);
  } else if (ext == QLatin1String("jww")) {
    _load_jww(path);
  } else {
    _load_dxf(path);
  }
}

bool DrawingOpenController::_load_drawing_file(const QString& path) {
  const std::string kind = drawing_kind(path.toStdString());
  if (kind == KIND_DWG) return _load_dwg(path);
  if (kind == KIND_JWW || kind == KIND_JWC) return _load_jww(path);
  return _load_dxf(path);
}

void DrawingOpenController::_reload_dxf() {
  if (_drawing.path.isEmpty()) return;
  const QString ext = ext_lower(_drawing.path);
  if (ext == QLatin1String("jww")) {
    _load_jww(_drawing.path);
  } else if (ext == QLatin1String("dwg")) {
    _load_dwg(_drawing.path);
  } else {
    _load_dxf(_drawing.path);
  }
}

// ---- discard question ----------------------------------------------------------------

int DrawingOpenController::_count_geometry_edits() const {
  try {
    return edit_diff::count_geometry_edits(view());
  } catch (...) {
    return 0;
  }
}

QString DrawingOpenController::_declined_open_status(const QString& what) const {
  const QStringList kept = _measurements_at_stake();
  if (kept.isEmpty()) return what + QStringLiteral("を取りやめました（前の図面のままです）");
  return what + QStringLiteral("を取りやめました（確認に「いいえ」: 現在の計測データ（") + kept.join(QStringLiteral(", ")) +
         QStringLiteral("）を残して前の図面のままです）");
}

QStringList DrawingOpenController::_measurements_at_stake() const {
  QStringList parts;
  const int edits = _count_geometry_edits();
  if (edits > 0) parts << QStringLiteral("図面の線の編集 %1件").arg(edits);
  int selected = 0;
  for (const EntityPtr& e : view().entities) selected += e->selected ? 1 : 0;
  if (selected > 0) parts << QStringLiteral("計測データ %1件").arg(selected);
  if (!view()._manual_shapes.empty()) parts << QStringLiteral("手動計測 %1件").arg(view()._manual_shapes.size());
  if (!view()._dist_groups.empty()) parts << QStringLiteral("距離計測 %1本").arg(distance_segments(view()));
  return parts;
}

bool DrawingOpenController::_confirm_discard_measurements(const QString& consequence) {
  if (_project.replacing()) return true;
  const QStringList parts = _measurements_at_stake();
  if (parts.isEmpty()) return true;
  const QString text = QStringLiteral("現在の計測データ（%1）が\n%2。\n\n続行しますか？").arg(parts.join(QStringLiteral(", ")), consequence);
  return prompter().question(_window.window_widget(), QStringLiteral("計測データの確認"), text, QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) == QMessageBox::Yes;
}

// ---- DWG ------------------------------------------------------------------------------

bool DrawingOpenController::_load_dwg(const QString& dwg_path) {
  const auto exe = _find_oda_converter();
  if (!exe) {
    prompter().warning(_window.window_widget(), QStringLiteral("DWG対応"),
                       QStringLiteral("DWGファイルを読み込むには ODA File Converter が必要です。\n\n"
                                      "Open Design Alliance の公式サイトからダウンロードしてください:\n"
                                      "https://www.opendesign.com/guestfiles/oda_file_converter\n\n"
                                      "インストール後、Korvaneを再起動してください。"));
    return false;
  }
  if (!_confirm_discard_measurements()) {
    _window.window_status(_declined_open_status(QStringLiteral("DWG: 「") + QFileInfo(dwg_path).fileName() + QStringLiteral("」の読み込み")));
    return false;
  }
  QString folder;
  auto remove_folder = [&folder] {
    if (!folder.isEmpty() && folder.contains(QLatin1String(DWG_TEMP_PREFIX))) QDir(folder).removeRecursively();
    folder.clear();
  };
  try {
    QString dxf;
    {
      BusyWindow busy(_window.window_widget(), QStringLiteral("DWGファイルを変換中..."), QStringLiteral("Korvane — DWG変換"));
      dxf = QString::fromStdString(_convert_dwg_to_dxf(dwg_path.toStdString(), *exe));
    }
    folder = QFileInfo(dxf).absolutePath();
    if (!_load_dxf(dxf, true)) {
      remove_folder();
      return false;
    }
    _drawing.path = dwg_path;
    _last_dwg_path = dwg_path;
    view()._detected_drawing_type.reset();
    _window.window_remember_dir(dwg_path);
    remove_folder();
    _window.window_status(QStringLiteral("DWG→DXF変換完了: ") + QFileInfo(dwg_path).fileName());
    return true;
  } catch (const std::exception& e) {
    remove_folder();
    QString details;
    if (const auto* conv = dynamic_cast<const DwgConversionError*>(&e)) details = QString::fromStdString(conv->details());
    prompter().critical(_window.window_widget(), QStringLiteral("DWG変換エラー"),
                        QStringLiteral("DWG→DXF変換に失敗しました。\n\n%1\n\n%2").arg(QString::fromStdString(e.what()), details));
    return false;
  }
}

// ---- JWW ------------------------------------------------------------------------------

bool DrawingOpenController::_load_jww(const QString& jww_path) {
  if (jww::looks_like_jwc(jww_path.toStdString())) {
    prompter().warning(_window.window_widget(), QStringLiteral("JWW読込"),
                       QStringLiteral("このファイルは Jw_cad の古い形式（JWC）です。Korvane が読むのは JWW 形式です。\n\n"
                                      "Jw_cad で開いてから、次のどちらかで保存し直してください。\n"
                                      "  ・［ファイル］→［名前を付けて保存］→ JWW 形式\n"
                                      "  ・［ファイル］→［DXF形式で保存］→ DXF 形式"));
    return false;
  }
  if (!_confirm_discard_measurements()) {
    _window.window_status(_declined_open_status(QStringLiteral("JWW: 「") + QFileInfo(jww_path).fileName() + QStringLiteral("」を開くの")));
    return false;
  }
  TempFolder folder(QStringLiteral("korvane_jww_"));
  const bool read_hidden = _layers._jww_read_hidden();
  try {
    std::optional<jww::JwwStats> stats;
    QString tmp_dxf;
    {
      BusyWindow busy(_window.window_widget(), QStringLiteral("JWWファイルを読み込み中..."), QStringLiteral("Korvane — JWW読込"));
      auto doc = jww::read_jww(jww_path.toStdString(), std::nullopt, !read_hidden);
      stats = jww::jww_stats(*doc);
      if (folder.path.isEmpty()) throw std::runtime_error("一時フォルダを作れません");
      tmp_dxf = QDir(folder.path).filePath(QFileInfo(jww_path).completeBaseName() + QStringLiteral(".dxf"));
      dxf::save(*doc, tmp_dxf.toStdString());
    }
    if (stats) {
      _pending_jww_scales = stats->scales;
      _pending_jww_stats = std::make_shared<jww::JwwStats>(*stats);
    }
    bool ok = false;
    try {
      ok = _load_dxf(tmp_dxf, true);
    } catch (...) {
      _pending_jww_scales.clear();
      _pending_jww_stats.reset();
      throw;
    }
    _pending_jww_scales.clear();
    _pending_jww_stats.reset();
    if (!ok || _drawing.path != tmp_dxf) return false;

    _drawing.path = jww_path;
    _last_jww_path = jww_path;
    view()._detected_drawing_type.reset();
    _window.window_remember_dir(jww_path);

    QString msg = QStringLiteral("JWW読込完了: ") + QFileInfo(jww_path).fileName();
    if (stats) {
      msg += QStringLiteral("（実寸mm・線%1・円弧%2・文字%3）")
                 .arg(thousands(stats->converted.lines), thousands(stats->converted.arcs), thousands(stats->converted.texts));
      if (!read_hidden && stats->hidden.entities > 0) {
        msg += QStringLiteral(" ／Jw_cad で非表示の") + _layers._jww_hidden_phrase(stats->hidden) +
               QStringLiteral("は読んでいません（読むにはレイヤー表示の「JWW: …非表示のレイヤも読み込む」）");
      }
      if (read_hidden) msg += QStringLiteral(" ／非表示レイヤも読み込みました（レイヤー表示の切替）");
      std::vector<double> nonzero;
      for (double s : stats->scales) {
        if (s != 0.0) nonzero.push_back(s);
      }
      if (!nonzero.empty()) {
        const QString scale_msg = QString::fromStdString(ScaleDetector::jww_scale_message(nonzero));
        const int cut = scale_msg.indexOf(QStringLiteral("＝"));
        if (cut >= 0) {
          msg += QStringLiteral(" ／") + scale_msg.left(cut) +
                 (scale_msg.contains(QStringLiteral("縮尺の指定は不要")) ? QStringLiteral("＝縮尺の指定は不要") : QString());
        } else {
          msg += QStringLiteral(" ／") + scale_msg;
        }
      }
      if (const QString groups = _layers._jww_groups_status_phrase(); !groups.isEmpty()) msg += QStringLiteral(" ／") + groups;
      if (!stats->warnings.empty()) msg += QStringLiteral(" ※") + QString::fromStdString(stats->warnings.front());
    }
    _window.window_status(msg);
    _layers._set_jww_hidden_note(stats ? &*stats : nullptr);
    return true;
  } catch (const jww::JwwError& e) {
    prompter().warning(_window.window_widget(), QStringLiteral("JWW読込"),
                       QStringLiteral("この JWW ファイルは読み込めませんでした。\n\n%1\n\nJw_cad で開いて［DXF形式で保存］をし、その DXF を開いてください。")
                           .arg(QString::fromStdString(e.what())));
  } catch (const std::exception& e) {
    prompter().critical(_window.window_widget(), QStringLiteral("JWW読込エラー"),
                        QStringLiteral("JWW の読み込みに失敗しました。\n\n%1\n\n").arg(QString::fromStdString(e.what())));
  }
  return false;
}

// ---- DXF ------------------------------------------------------------------------------

void DrawingOpenController::_reset_per_drawing_state() {
  DrawingView& v = view();
  _exports.forget_export_dir();  // a new drawing's exports start beside it
  _tool_windows._close_drawing_tool_dialogs();
  v._hidden_layers.clear();
  clear_undo_stacks(v);
  v._manual_shapes.clear();
  v._manual_current.reset();
  v.tools().manual.cancel();
  v._measure_thickness_overrides.clear();
  v._measure_slope_overrides.clear();
  v._room_finish_inputs.reset();
  v._dist_groups.clear();
  v._dist_current_grp = -1;
  v._dist_grp_counter = 0;
  v._dist_selected.clear();
  v._dist_start.reset();
  v._dist_edge_pick = false;
  v._dist_edge_hover.reset();
  v._clipboard_entities.clear();
  v._measure_clipboard.clear();
  v.tools().edit.clear_boundary_segs();
  v.tools().edit.cancel();
  _sources.reset_tool_switches();
  // The notes and the scale of the previous drawing do not belong to this
  // one: a project restore sets its own afterwards.
  v._annotations.clear();
  v._ann_selected.reset();
  v.tools().text.new_drawing();
  v._ann_undo_stack.clear();
  v._ann_redo_stack.clear();
  v._ann_next_id = 0;
  v._scale_zones.clear();
  v._base_scale = 50.0;
  _project.project_info() = FormatPresetManager::default_project_info();
}

// The scale detection of a drawing just shown. It reads the figures' points,
// types and texts and the document only, none of which the panels' refresh
// writes, so it runs on a worker beside that refresh; the scale step takes
// its result when it looked at the very figures the canvas holds.
struct EarlyScaleDetection {
  EntityList entities;
  std::string path;
  std::future<ScaleDetectionResult> result;  // last: waited for before the list goes
};

namespace {

// A JWW drawing's own scale other than 1:1 decides the scale without detection.
bool jww_scale_is_fixed(const std::vector<double>& scales) {
  bool fixed = false;
  for (double s : scales) fixed = fixed || (s != 0.0 && std::abs(s - 1.0) > 1e-9);
  return fixed;
}

}  // namespace

bool DrawingOpenController::_load_dxf(const QString& path, bool confirmed) {
  // The window serves events while a read runs; a second open that arrives
  // meanwhile waits its turn instead of starting beside the first.
  if (windows_loading().count(this)) {
    _window.window_status(QStringLiteral("読み込み中です。終わってからもう一度開いてください"));
    return false;
  }
  if (!confirmed && !_confirm_discard_measurements()) {
    _window.window_status(_declined_open_status(QStringLiteral("「") + QFileInfo(path).fileName() + QStringLiteral("」を開くの")));
    return false;
  }
  windows_loading().insert(this);
  struct LoadingMark {
    const DrawingOpenController* w;
    ~LoadingMark() { windows_loading().erase(w); }
  } loading_mark{this};
  std::optional<BusyWindow> busy;
  try {
    busy.emplace(_window.window_widget(), QStringLiteral("DXFファイルを読み込み中..."), QStringLiteral("Korvane — 読み込み中"));
    const QDoubleSpinBox* tol_spin = _sources.connect_tol_spin();
    const double tol = tol_spin ? tol_spin->value() : 0.2;
    view()._connect_tol = tol;

    busy->label(QStringLiteral("DXFファイルを解析中..."));
    // Nothing opens what is no regular file (a pipe would block the hash).
    check_drawing_file(path.toStdString());
    // The hash reads the same bytes; it runs beside the parse and is joined
    // before anything uses it. A parse that fails (or a drawing read from a
    // conversion's file) stops it at once: only what loaded is hashed.
    auto stop_hash = std::make_shared<std::atomic<bool>>(false);
    std::future<QString> hash =
        std::async(std::launch::async, [path, stop_hash] { return drawing_file_hash16(path, stop_hash.get()); });
    DxfReadOutcome read;
    try {
      // The parse and the conversion run on a worker; the window keeps
      // painting and answering meanwhile (the busy window holds its input),
      // and nothing of the window changes until the result is back.
      std::future<DxfReadOutcome> reading =
          std::async(std::launch::async, [file = path.toStdString(), tol] { return read_dxf_for_window(file, tol); });
      while (reading.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
      }
      read = reading.get();
    } catch (...) {
      *stop_hash = true;
      hash.wait();
      throw;
    }

    busy->label(QStringLiteral("描画準備中..."));
    _early_scale.reset();
    EntityList figures = std::move(read.entities);
    _drawing.document = read.doc;
    _drawing.encoding = read.encoding;
    _drawing.loaded_by_repair = !read.repair_info.empty();
    _project._drop_embedded_drawing_unless(path);
    _drawing.path = path;
    _scale_zones.set_learning_restore_pending(false);
    view()._detected_drawing_type.reset();
    _drawing_type.forget_pending_answer();
    if (read.parsed_path != path.toStdString()) *stop_hash = true;
    _drawing.hash = read.parsed_path == path.toStdString() ? hash.get() : drawing_file_hash16(QString::fromStdString(read.parsed_path));
    _window.window_remember_dir(path);
    // A confirmation dialog left open for the previous drawing must not
    // apply its scale to this one.
    _scale_zones._close_scale_confirm_dialog();
    _reset_per_drawing_state();
    for (const EntityPtr& e : figures) {
      e->selected = false;
      e->subtract = false;
    }
    view()._fit_rect_hint = _layers._jww_paper_rect(_pending_jww_stats.get());
    view().set_entities(std::move(figures));
    _sources.selection().clear();
    _undo._reset_edit_count();
    _last_jww_path.clear();
    _layers._clear_jww_group_zones();
    _layers._set_jww_hidden_note(nullptr);
    // A drawing just opened holds no work of the user's yet: changes made
    // to the drawing before it give it no autosave.
    _project.set_unsaved(false);
    busy->close();
    busy.reset();
    // The drawing shows before the steps that follow the read (the scale
    // detection's answer, the start of the line roles, the load message):
    // the first look at it waits for none of them.
    view().repaint();
    // The scale detection reads every figure on several threads: it starts
    // once the drawing shows, on a worker beside the panels that follow.
    if (!jww_scale_is_fixed(_pending_jww_scales)) {
      auto early = std::make_shared<EarlyScaleDetection>();
      early->entities = view().entities;
      early->path = path.toStdString();
      early->result = std::async(std::launch::async, [doc = _drawing.document, ents = &early->entities, file = early->path] {
        return detect_drawing_scale(doc.get(), ents, file);
      });
      _early_scale = std::move(early);
    }
    // The panels beside the canvas follow its first paint.
    _sources.update_table({});
    _undo._update_all_undo_buttons();
    _layers._refresh_layer_panel();

    _scale_step(path);
    // The roles of the plan's line work are worked out on a worker while the
    // user looks at the drawing; the first click takes them. On a plan with
    // walls the regions of the load then give way to its rooms, made from
    // the roles on a worker too.
    try {
      start_canvas_line_roles(view());
      view()._plan_rooms_after_load();
    } catch (const std::exception&) {
    }
    // Earlier accepts of this drawing are matched once its own scale is set:
    // when the confirmation window is open, once it is answered. A project
    // being opened brings its own selection.
    if (!_project.restoring()) {
      if (_scale_zones.confirm_dialog()) {
        _scale_zones.set_learning_restore_pending(true);
      } else {
        try {
          _learning._offer_project_learning_restore();
        } catch (...) {
        }
      }
    }
    _show_load_message(path, read);
    try {
      _purpose.forget_nudge_dismissal();
      _purpose._maybe_nudge_purpose_by_drawing_type();
    } catch (...) {
    }
    return true;
  } catch (const DrawingFileError& e) {
    // No drawing to repair: a folder, a pipe, a missing or unreadable file.
    busy.reset();
    prompter().critical(_window.window_widget(), QStringLiteral("エラー"), QString::fromStdString(e.what()));
    return false;
  } catch (const std::exception& e) {
    busy.reset();
    const QString err = QString::fromStdString(e.what());
    if (err.contains(QStringLiteral("修復も失敗")) || err.contains(QStringLiteral("読み込めません"))) {
      prompter().critical(_window.window_widget(), QStringLiteral("エラー"),
                          QStringLiteral("DXFファイルの読み込みに失敗しました。\n\n■ 対処法:\n・他のCADソフトで開いて再保存してください\n"
                                         "・DXFバージョンをR2010以降で保存し直してください\n\n■ 詳細エラー:\n") +
                              err);
    } else {
      prompter().critical(_window.window_widget(), QStringLiteral("エラー"), err);
    }
    return false;
  }
}

void DrawingOpenController::_scale_step(const QString& path) {
  try {
    // Waited for on every path out of this step.
    const std::shared_ptr<EarlyScaleDetection> early = std::move(_early_scale);
    std::vector<double> jww_scales;
    for (double s : _pending_jww_scales) {
      if (s != 0.0) jww_scales.push_back(s);
    }
    if (jww_scale_is_fixed(jww_scales)) {
      const QString msg = QString::fromStdString(ScaleDetector::jww_scale_message(jww_scales));
      _scale_zones._apply_detected_scale_as_zone(1.0, ScaleDetector::jww_print_scale(jww_scales));
      if (_pending_jww_stats) _layers._add_jww_group_zones(*_pending_jww_stats);
      _window.window_status(msg);
      view().overlays().show_toast(msg);
      _scale_zones._after_scale_applied();
      return;
    }
    const EntityList& ents = view().entities;
    const bool early_fits = early && early->path == path.toStdString() && early->entities == ents;
    const ScaleDetectionResult r =
        early_fits ? early->result.get() : detect_drawing_scale(_drawing.document.get(), &ents, path.toStdString());
    const bool skip = ScaleConfirmDialog::should_skip();
    // The drawing unit of the header is part of the conversion.
    const double chosen = ScaleDetector::applied_conversion(r);
    std::optional<double> print;
    if (r.stated_scale) print = *r.stated_scale;
    // A refined conversion belongs to the standard scale it was fitted from.
    if (r.refined_scale && *r.refined_scale != 0.0 && r.refined_base && *r.refined_base == r.detected_scale) {
      if (r.stated_scale && *r.stated_scale != 0) print = *r.stated_scale;
      else print = static_cast<double>(*r.refined_base);
    }
    // In inches or metres the ratio in the drawing's own unit is shown as its scale.
    if (!print && r.unit_mm != 1.0) print = ScaleDetector::applied_ratio(r);
    QString suffix;
    bool apply = false;
    if (skip && r.confidence >= 0.8) {
      apply = true;
      _window.window_status(QString::fromStdString(ScaleDetector::auto_apply_message(r)));
    } else if (r.confidence >= 0.5 && r.method != "default") {
      apply = true;
      suffix = QStringLiteral("（暫定＝確認ウィンドウで変更できます）");
      _window.window_status(QString::fromStdString(ScaleDetector::applied_scale_message(chosen, print, r.unit_mm)) +
                     QStringLiteral("（暫定＝縮尺の確認ウィンドウで変更できます）"));
    } else {
      _window.window_status(QStringLiteral("縮尺を自動判定できませんでした。縮尺の確認ウィンドウで選択してください（図面はスクロールできます）"));
    }
    if (!(skip && r.confidence >= 0.8) && !_project.restoring()) _scale_zones._open_scale_confirm_dialog(r);
    if (apply) {
      _scale_zones._apply_detected_scale_as_zone(chosen, print);
      const QString zone_text = view()._scale_zones.empty()
                                    ? QString::fromStdString(zone_display_text(chosen))
                                    : QString::fromStdString(zone_display_text(view()._scale_zones[0].scale,
                                                                               view()._scale_zones[0].print_scale));
      view().overlays().show_toast(QStringLiteral("縮尺を自動認識して反映: ") + zone_text + suffix);
    }
    _scale_zones._after_scale_applied();
  } catch (const std::exception& e) {
    qDebug("scale step failed: %s", e.what());
  }
}

void DrawingOpenController::_show_load_message(const QString& path, const DxfReadOutcome& read) {
  long long total = 0, composed = 0, lines = 0, arcs = 0, polys = 0;
  for (const EntityPtr& e : view().entities) {
    ++total;
    composed += e->is_composed ? 1 : 0;
    lines += e->entity_type == "LINE" ? 1 : 0;
    arcs += e->entity_type == "ARC" ? 1 : 0;
    polys += (e->entity_type == "LWPOLYLINE" || e->entity_type == "POLYLINE") ? 1 : 0;
  }
  QString msg = QStringLiteral("読み込み完了: %1  (%2個: LINE %3, ARC %4, POLY %5, 自動接続 %6)")
                    .arg(QFileInfo(path).fileName())
                    .arg(total)
                    .arg(lines)
                    .arg(arcs)
                    .arg(polys)
                    .arg(composed);
  if (!read.skipped_layers_info.empty()) msg += QStringLiteral("  ⚠ ") + QString::fromStdString(read.skipped_layers_info);
  if (!read.conversion_notes.empty()) msg += QStringLiteral("  ⚠ ") + QString::fromStdString(read.conversion_notes);

  if (view()._composed_deferred) {
    msg += QStringLiteral("  ⚠ 大規模図面のため LINE自動接続をスキップ");
    // One question, saying how the run goes; a Yes runs it without another box.
    const QString q =
        QStringLiteral("LINE数 %1本 が閾値 (%2本) を超えたため、\nLINE自動接続（composed閉領域生成）を自動スキップしました。\n\n"
                       "今すぐ実行しますか？\n  • Yes → 今すぐ実行: %3\n"
                       "  • No → 後でツールバーの「🔧 LINE自動接続を実行」から手動実行\n\n"
                       "スキップしても手動計測・距離計測・画面操作は通常通り使えます。")
            .arg(lines)
            .arg(DrawingView::LARGE_DRAWING_LINE_THRESHOLD)
            .arg(_compose._compose_run_note());
    if (prompter().question(_window.window_widget(), QStringLiteral("大規模図面の処理"), q, QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::No) == QMessageBox::Yes) {
      try {
        _compose._force_rebuild_composed(false);
      } catch (const std::exception& e) {
        prompter().warning(_window.window_widget(), QStringLiteral("実行エラー"),
                           QStringLiteral("LINE自動接続中にエラー: ") + QString::fromStdString(e.what()));
      }
    }
  }

  if (!read.repair_info.empty()) {
    const std::string severity = read.repair_detail.severity.empty() ? "warning" : read.repair_detail.severity;
    QStringList items;
    for (const std::string& i : read.repair_detail.items) items << QString::fromStdString(i);
    if (items.isEmpty()) items << QString::fromStdString(read.repair_info);
    const QString counts = QStringLiteral("%1 要素（LINE %2／ARC %3／POLY %4）")
                               .arg(thousands(total), thousands(lines), thousands(arcs), thousands(polys));
    if (severity == "warning") {
      msg += QStringLiteral("  ⚠ ") + QString::fromStdString(read.repair_info);
      QStringList bullets;
      for (const QString& i : items) bullets << QStringLiteral("・") + i;
      prompter().warning(_window.window_widget(), QStringLiteral("DXF修復読み込み"),
                         QStringLiteral("DXFファイルに不正なデータが含まれていたため、自動修復して読み込みました。\n\n%1\n\n"
                                        "読み込めた要素: %2\n\n一部のデータが欠落している可能性があります。\n"
                                        "元のCADソフトで再保存するか、元図面と要素数を照合してください。")
                             .arg(bullets.join(QLatin1Char('\n')), counts));
    } else {
      msg += QStringLiteral("  ℹ DXF を補完して読込（欠落なし）: ") + items.join(QStringLiteral("／"));
      view().overlays().show_toast(QStringLiteral("ℹ DXF を補完して読み込みました（データ欠落なし・%1 要素）").arg(thousands(total)), 8000);
    }
  }
  _window.window_status(msg);
  try {
    _drawing_type._schedule_ai_drawing_type_detection(msg);
  } catch (...) {
  }
  try {
    const int purged = _purge_huge_selections();
    if (purged > 0) _window.window_status(QStringLiteral("⚠ DXF内の不正な巨大選択 %1 件を自動解除しました").arg(purged));
  } catch (...) {
  }
  _purpose.forget_nudge_dismissal();
}

// ---- measures -------------------------------------------------------------------------

int DrawingOpenController::_purge_huge_selections() {
  const EntityList& ents = view().entities;
  // Only selected figures can be purged; most loads have none.
  if (std::none_of(ents.begin(), ents.end(),
                   [](const EntityPtr& e) { return e->selected && !e->deleted && e->points.size() >= 3; })) {
    return 0;
  }
  std::optional<BBox> ref =
      entities_points_box(ents, [](const DrawingEntity& e) { return !e.deleted && !e.selected; });
  if (!ref) ref = entities_points_box(ents, [](const DrawingEntity& e) { return !e.deleted; });
  if (!ref) return 0;
  const BBox b = *ref;
  const double bounds_area = (b.max_x - b.min_x) * (b.max_y - b.min_y);
  if (!(bounds_area > 0.0)) return 0;
  // Only the figure's own size against the drawing's counts: a room is not
  // implausible because of the fixtures, boards or mats drawn inside it.
  int n = 0;
  for (const EntityPtr& e : ents) {
    if (!e->selected || e->deleted || e->points.size() < 3) continue;
    const BBox eb = bbox_of(e->points);
    const double box_area = (eb.max_x - eb.min_x) * (eb.max_y - eb.min_y);
    if (!(box_area > 0.0)) continue;
    const bool implausible = box_area >= 0.3 * bounds_area || (e->area > 0.0 && e->area / box_area < 0.3) ||
                             e->area >= 0.3 * bounds_area;
    if (!implausible) continue;
    e->selected = false;
    e->measure_group = 0;
    e->clear_highlight_color();
    ++n;
  }
  return n;
}

std::optional<BBox> DrawingOpenController::_drawing_bbox() const {
  return entities_points_box(view().entities, [](const DrawingEntity& e) {
    return !e.deleted && !e.is_composed && !e.is_measured_region;
  });
}

}  // namespace korvane
