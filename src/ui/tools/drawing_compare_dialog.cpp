/*
 * Compares the open drawing with an earlier version and shows the differences as summary text, two
 * tables and marks on the canvas. The dialog gathers its inputs into a CompareJob on the GUI
 * thread; a worker thread then loads the old side, diffs the figures and, for an old project, the
 * group areas. The thread's finished signal brings the job back to the GUI thread, where its
 * results move into the members that the tables, marks and saved file are built from. The worker
 * reads the open drawing's figures themselves, not copies of them, so they must stay unchanged
 * until the thread has ended. Closing the dialog therefore waits for the worker first.
 */
#include "ui/tools/drawing_compare_dialog.h"

#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "io/project/project_serializer.h"
#include "io/reader/drawing_file_check.h"
#include "io/reader/drawing_kind.h"
#include "io/reader/drawing_loader.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"

#include <QByteArray>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>

#include <cmath>
#include <map>
#include <sys/stat.h>

namespace korvane {

namespace compare_window {

namespace {

using namespace drawing_compare;
using Json = ProjectSerializer::Json;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Only a regular file counts as the drawing being there: a named pipe or a
// device named by a received project would block the reading.
bool regular_file(const std::string& path) {
  // stat follows symbolic links, so a link to a regular file passes. A path that cannot be
  // examined counts as absent.
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Plain drawings, the file a project names and the unpacked embedded drawing are all read through
// here, so none of them skips the check.
EntityList read_drawing(const std::string& path, double tol) {
  check_drawing_file(path);  // refuses what is no regular file before anything opens it
  return load_drawing(path, tol).entities;
}

// Called from catch blocks to turn any read error into the one type load_old_drawing promises,
// with a sentence start that says which source failed.
[[noreturn]] void fail(const std::string& prefix, const std::exception& ex) {
  throw OldDrawingError(prefix + ex.what());
}

// The embedded drawing, written into a temporary folder that is gone when
// this returns, whatever happened.
EntityList read_embedded(const std::string& b64, const std::string& dxf_path, double tol) {
  // fromRawData wraps the text without copying it, so b64 must outlive the decoding; the result
  // owns its bytes. With the abort option a single invalid character fails the whole decoding
  // instead of being skipped, which would yield a damaged drawing.
  const auto decoded = QByteArray::fromBase64Encoding(
      QByteArray::fromRawData(b64.data(), static_cast<qsizetype>(b64.size())), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw std::runtime_error("埋め込みデータがbase64として読めません");
  const QByteArray& bytes = *decoded;
  // A drawing shorter than SNIFF_BYTES is passed whole; the minimum keeps the read inside the
  // buffer.
  const std::string head(bytes.constData(), static_cast<std::size_t>(std::min<qsizetype>(bytes.size(), SNIFF_BYTES)));
  // An empty path becomes "no name", so the kind has to come from the leading bytes alone. The
  // view points into dxf_path, which lives until the function returns.
  const std::optional<std::string_view> saved =
      dxf_path.empty() ? std::nullopt : std::optional<std::string_view>(dxf_path);
  const std::string kind = drawing_kind(saved, head);
  QTemporaryDir dir(QDir(QDir::tempPath()).filePath(QStringLiteral("Korvane_compare_XXXXXX")));
  if (!dir.isValid()) throw std::runtime_error("一時フォルダを作れません");
  const QString file = QDir(dir.path()).filePath(q(temp_name_for(kind, saved)));
  {
    // The inner block closes the file, and so flushes its buffer, before read_drawing opens it by
    // name. Without it the loader could meet a file whose last bytes are still unwritten.
    QFile out(file);
    // A short write, as on a full disk, counts as failure just like a failed open.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
      throw std::runtime_error("一時ファイルを書けません: " + out.errorString().toStdString());
  }
  return read_drawing(file.toStdString(), tol);
}

// A missing key and a value that is not a string both come back as empty text, so the caller has
// one case to test for "not given".
std::string text_of(const Json& data, const char* key) {
  const auto it = data.find(key);
  return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string fixed1(double v) { return format_fixed(v, 1); }

// The source that reads each entity's own DXF document.
const SourceInfo& own_documents() {
  // One shared instance, created on first use. The worker reaches it through compare and the GUI
  // thread through overlay_marks, and the language makes the creation of a local static
  // thread-safe.
  static const DxfCompareSource source;
  return source;
}

}  // namespace

bool is_project_path(const QString& path) { return path.endsWith(QStringLiteral(".dxfprj"), Qt::CaseInsensitive); }

// The project branch tries its sources in order and sets out.project last, after a drawing was
// read. A set project therefore means both that the old side was a project and that its figures
// are loaded.
OldDrawing load_old_drawing(const QString& path, double tol) {
  const std::string p = path.toStdString();
  OldDrawing out;
  if (!is_project_path(path)) {
    try {
      out.entities = read_drawing(p, tol);
    } catch (const std::exception& ex) {
      fail("図面を読めません: ", ex);
    }
    return out;
  }
  Json data;
  try {
    data = ProjectSerializer::load(p);
  } catch (const std::exception& ex) {
    fail("プロジェクトを読めません: ", ex);
  }
  // The lookups below go by key, so content that is not a JSON object is refused here.
  if (!data.is_object()) throw OldDrawingError("プロジェクトを読めません: プロジェクトの形式ではありません");
  const std::string dxf_path = text_of(data, "dxf_path");
  const std::string embedded = text_of(data, "dxf_data");
  if (!embedded.empty()) {
    try {
      out.entities = read_embedded(embedded, dxf_path, tol);
    } catch (const std::exception& ex) {
      // A damaged embedding is not final as long as the named file can stand in for it. If there
      // is no such file, the user sees the embedding's error; if that file fails as well, the user
      // sees the file's error and the first one is dropped.
      if (!regular_file(dxf_path)) fail("プロジェクトに入っている図面を読めません: ", ex);
      try {
        out.entities = read_drawing(dxf_path, tol);
      } catch (const std::exception& ex2) {
        fail("プロジェクトの図面を読めません: ", ex2);
      }
    }
  } else if (regular_file(dxf_path)) {
    try {
      out.entities = read_drawing(dxf_path, tol);
    } catch (const std::exception& ex) {
      fail("プロジェクトの図面を読めません: ", ex);
    }
  } else {
    throw OldDrawingError("このプロジェクトの図面が見つかりません（元の図面の場所が変わり、図面の埋め込みもありません）。");
  }
  out.project = std::move(data);
  return out;
}

// Reads the canvas, so run calls it on the GUI thread before the worker starts. Measured figures
// and manual shapes are summed separately, giving up to one row for each group of either sort.
std::vector<MeasureRow> current_group_rows(CanvasModel& canvas, const std::string& mode) {
  std::vector<MeasureRow> rows;
  CanvasModel* const view = &canvas;
  std::map<int, double> measure;  // group → sum; present once a figure counted
  const int n_measure = static_cast<int>(view->_measure_groups.size());
  for (const EntityPtr& e : view->entities) {
    // Written as !(area > 0) so that a NaN area is skipped along with zero and negative ones.
    if (!e || !e->selected || e->deleted || !(e->area > 0)) continue;
    // A group index outside the list falls back to the first group. With an empty list everything
    // gathers under 0, and the label below stays empty.
    const int g = e->measure_group >= 0 && e->measure_group < n_measure ? e->measure_group : 0;
    // The entry is created before the subtract test, so a group holding nothing but excluded
    // figures still gets a row, with the sum 0.
    double& sum = measure[g];
    if (e->subtract) continue;
    const double f = figure_scale_factor(*view, *e);
    // Areas are in square millimetres and the factor applies to lengths, hence f twice: 3,000,000
    // with f = 2 gives 12.00 m². Each figure is reduced before adding, so two of 1.239 m² under
    // truncation give 1.23 + 1.23 = 2.46, not the 2.47 that truncating the sum would give.
    sum += _truncate_area(e->area * f * f / 1'000'000.0, 2, mode);
  }
  // The map iterates by ascending index, so rows follow the order of the group list. The size test
  // keeps index 0 from being read out of an empty list.
  for (const auto& [g, sum] : measure) {
    const std::string label = n_measure > 0 ? view->_measure_groups[static_cast<std::size_t>(g)].name : std::string();
    rows.push_back({label, "計測", sum});
  }
  std::map<int, double> manual;
  const int n_manual = static_cast<int>(view->_manual_groups.size());
  for (const auto& shape : view->_manual_shapes) {
    if (!shape || !shape->closed) continue;
    const int g = shape->group_id >= 0 && shape->group_id < n_manual ? shape->group_id : 0;
    double& sum = manual[g];
    if (shape->subtract) continue;
    // The canvas already gives this area in square metres, so no scale factor or division is
    // applied.
    sum += _truncate_area(view->get_manual_shape_area_m2(*shape), 2, mode);
  }
  for (const auto& [g, sum] : manual) {
    const std::string label = n_manual > 0 ? view->_manual_groups[static_cast<std::size_t>(g)].name : std::string();
    rows.push_back({label, "手動計測", sum});
  }
  return rows;
}

// The rounding mode must be the one used for the open drawing's rows; otherwise equal figures
// could differ in the last decimal and show up as changed.
std::pair<std::vector<MeasureRow>, CaseJson> project_group_rows(const QString& path, const std::string& mode) {
  CaseJson summary = summarize_project(path.toStdString(), mode, 2);
  std::vector<MeasureRow> rows;
  for (const CaseJson& g : summary["groups"]) {
    const std::string kind = g.value("kind", std::string());
    // An area that is missing or not a number stays empty rather than 0, so "unknown" is not
    // mistaken for "nothing measured".
    std::optional<double> area;
    if (g.contains("area_m2") && g["area_m2"].is_number()) area = g["area_m2"].get<double>();
    rows.push_back({g.value("name", std::string()), case_kind_label(kind), area});
  }
  return {std::move(rows), std::move(summary)};
}

Comparison compare(const Entities& old_ents, const Entities& new_ents, double tol, bool auto_offset, bool use_layer,
                   const SourceInfo* source) {
  if (!source) source = &own_documents();
  Comparison c;
  if (auto_offset) {
    const OffsetEstimate est = estimate_offset(old_ents, new_ents, tol, source);
    // The score is kept even when the shift is rejected, because _fill uses it to tell the user
    // that the estimate was too weak.
    c.offset.score = est.score;
    // One axis beyond tol is enough, and then both components are applied. With tol 1.0 a shift of
    // (0.4, 0.9) is ignored, since the comparison tolerates it anyway, while (0.4, 1.2) is used
    // whole.
    if (est.score >= OFFSET_RELIABLE_SCORE && (std::abs(est.dx) > tol || std::abs(est.dy) > tol)) {
      c.offset.dx = est.dx;
      c.offset.dy = est.dy;
      c.offset.used = true;
    }
  }
  DiffOptions opt;
  opt.tol = tol;
  opt.use_layer = use_layer;
  // Stays (0, 0) when no shift was accepted, so the drawings are compared where they lie.
  opt.offset = {c.offset.dx, c.offset.dy};
  opt.source = source;
  c.result = diff_entities(old_ents, new_ents, opt);
  c.places = cluster_changes(c.result, std::nullopt, source);
  return c;
}

ToolMarks overlay_marks(const DiffResult& result, PointF offset, const SourceInfo* source) {
  if (!source) source = &own_documents();
  ToolMarks marks;
  // Flattens each figure's polylines into one list and moves them, since the geometry is a
  // temporary that nobody else needs.
  auto add = [](std::vector<PointList>& to, ChangeGeom&& g) {
    for (PointList& line : g.polylines) to.push_back(std::move(line));
  };
  for (const EntityPtr& e : result.added) add(marks.added, change_geom(*e, 0, 0, source));
  // Old figures are passed the negated offset to bring them into the new drawing's coordinates: an
  // offset of (100, -20) goes in as (-100, 20). New figures are already there and get (0, 0).
  for (const EntityPtr& e : result.removed) add(marks.removed, change_geom(*e, -offset.x, -offset.y, source));
  // A changed text shows in both colours: the pair's second member is the new text, the first the
  // old one.
  for (const TextPair& pair : result.changed_text) {
    add(marks.added, change_geom(*pair.second, 0, 0, source));
    add(marks.removed, change_geom(*pair.first, -offset.x, -offset.y, source));
  }
  return marks;
}

QString _f(std::optional<double> v, bool sign) {
  if (!v) return {};
  FixedStyle style;
  style.thousands = true;
  style.sign = sign;
  return q(format_fixed(*v, 2, style));
}

std::string box_text(const ToolBox& b) {
  return "(" + fixed1(b[0]) + ", " + fixed1(b[1]) + ")\u2013(" + fixed1(b[2]) + ", " + fixed1(b[3]) + ")";
}

// Runs on the worker thread, so it touches the job and no widget. Standard exceptions are caught
// here because one leaving a thread function would end the program. A failure in loading or
// comparing sets error, while a failure in the group areas leaves the comparison standing and sets
// only a note.
void run_compare_job(CompareJob& job) {
  OldDrawing old;
  try {
    // The default reading tolerance applies here. job.tol is something else, the distance within
    // which two figures count as the same.
    old = load_old_drawing(job.old_path);
  } catch (const std::exception& ex) {
    job.error = QString::fromUtf8(ex.what());
    return;
  }
  // The flag is looked at only between steps, so a cancel during a long read takes effect once
  // that read returns.
  if (job.cancelled) return;
  try {
    job.comparison = compare(old.entities, job.current, job.tol, job.auto_offset, job.use_layer);
  } catch (const std::exception& ex) {
    job.error = QString::fromUtf8(ex.what());
    return;
  }
  if (job.cancelled || !old.project) return;
  try {
    // old.project only tells that there are areas to compare; the rows themselves come from the
    // summary made from the path.
    const auto old_rows = project_group_rows(job.old_path, job.rounding_mode).first;
    job.meas_rows = diff_measurements(old_rows, job.current_rows, MeasureKey::GroupLabel);
  } catch (const std::exception& ex) {
    job.meas_rows.clear();
    job.meas_note = QStringLiteral("計測の比較はできませんでした: ") + QString::fromUtf8(ex.what());
  }
}

}  // namespace compare_window

using namespace compare_window;

DrawingCompareDialog::DrawingCompareDialog(const ToolHost& host) : ToolDialog(host) {
  setWindowTitle(QStringLiteral("🔍 新旧図面の比較"));
  resize(760, 620);
  auto* lay = new QVBoxLayout(this);

  auto* note = new QLabel(QStringLiteral(
      "いま開いている図面（新）と、前の版の図面（旧）を比べます。図面の上に 追加＝緑・削除＝赤の点線・変更箇所＝橙の枠 "
      "で示します（画面だけ・出力には出ません）。\n旧にプロジェクト（.dxfprj）を選ぶと、グループごとの面積も比べます。"));
  note->setWordWrap(true);
  lay->addWidget(note);

  auto* pick_row = new QHBoxLayout;
  _old_label = new QLabel(QStringLiteral("旧の図面: （未選択）"));
  _old_label->setTextFormat(Qt::PlainText);  // a file name
  pick_row->addWidget(_old_label, 1);
  _pick_btn = new QPushButton(QStringLiteral("旧の図面を選ぶ…"));
  connect(_pick_btn, &QPushButton::clicked, this, [this] { _pick(); });
  pick_row->addWidget(_pick_btn);
  lay->addLayout(pick_row);

  auto* opt_row = new QHBoxLayout;
  opt_row->addWidget(new QLabel(QStringLiteral("同じとみなす差")));
  _tol = new QDoubleSpinBox;
  // The lower limit keeps the tolerance above zero, and it is the smallest step that three
  // decimals can show.
  _tol->setRange(0.001, 1000.0);
  _tol->setDecimals(3);
  _tol->setValue(1.0);
  _tol->setToolTip(QStringLiteral("座標の差がこの値以内なら同じ図形とみなします（図面の単位）"));
  opt_row->addWidget(_tol);
  _auto_offset = new QCheckBox(QStringLiteral("原点のずれを自動で合わせる"));
  _auto_offset->setChecked(true);
  _auto_offset->setToolTip(QStringLiteral("書き出し直しで図面全体がずれているとき、ずれを推定して合わせてから比べます"));
  opt_row->addWidget(_auto_offset);
  _use_layer = new QCheckBox(QStringLiteral("画層も比べる"));
  opt_row->addWidget(_use_layer);
  opt_row->addStretch(1);
  _run_btn = new QPushButton(QStringLiteral("比べる"));
  connect(_run_btn, &QPushButton::clicked, this, [this] { run(); });
  opt_row->addWidget(_run_btn);
  lay->addLayout(opt_row);

  _summary = new QLabel;
  // The summary can carry the text of a caught error, which must not be interpreted as markup.
  _summary->setTextFormat(Qt::PlainText);
  _summary->setWordWrap(true);
  _summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lay->addWidget(_summary);

  auto* split = new QSplitter(Qt::Vertical);
  _change_table = new QTableWidget(0, 5);
  _change_table->setHorizontalHeaderLabels({QStringLiteral("変更箇所"), QStringLiteral("追加"), QStringLiteral("削除"),
                                            QStringLiteral("文字の変更"), QStringLiteral("合計")});
  _change_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  _change_table->verticalHeader()->setVisible(false);
  _change_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(_change_table, &QTableWidget::cellClicked, this, [this](int row, int col) { _on_cluster_clicked(row, col); });
  _meas_table = new QTableWidget(0, 6);
  _meas_table->setHorizontalHeaderLabels({QStringLiteral("区分"), QStringLiteral("グループ"), QStringLiteral("旧(m²)"),
                                          QStringLiteral("新(m²)"), QStringLiteral("差(m²)"), QStringLiteral("結果")});
  _meas_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  _meas_table->verticalHeader()->setVisible(false);
  _meas_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  split->addWidget(_change_table);
  split->addWidget(_meas_table);
  lay->addWidget(split, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* clear_btn = new QPushButton(QStringLiteral("印を消す"));
  connect(clear_btn, &QPushButton::clicked, this, [this] { clear_marks(); });
  buttons->addWidget(clear_btn);
  auto* save_btn = new QPushButton(QStringLiteral("💾 CSV／Excel に保存"));
  connect(save_btn, &QPushButton::clicked, this, [this] { _save(); });
  buttons->addWidget(save_btn);
  auto* close_btn = new QPushButton(QStringLiteral("閉じる"));
  connect(close_btn, &QPushButton::clicked, this, &QDialog::close);
  buttons->addWidget(close_btn);
  lay->addLayout(buttons);
}

// Destroying a QThread that is still running aborts the program, so the worker has to end before
// the members go.
DrawingCompareDialog::~DrawingCompareDialog() { _stop_worker(); }

// Ends a run without showing anything: raise the flag, cut the signal, then wait. The wait blocks
// the GUI thread until the worker's current step is over, and only then may the thread object be
// deleted. The results of the last finished comparison stay in place, and compared is not emitted.
// Without a running worker it does nothing, so it can be called repeatedly.
void DrawingCompareDialog::_stop_worker() {
  if (!_thread) return;
  if (_job) _job->cancelled = true;
  disconnect(_thread, nullptr, this, nullptr);
  _thread->wait();
  delete _thread;
  _thread = nullptr;
  _job.reset();
  _close_progress();
}

void DrawingCompareDialog::cancel() { _stop_worker(); }

void DrawingCompareDialog::closeEvent(QCloseEvent* event) {
  _stop_worker();
  ToolDialog::closeEvent(event);
}

// Escape and the accept or reject calls end a dialog through done without a close event, so the
// worker is stopped here as well as in closeEvent.
void DrawingCompareDialog::done(int result) {
  _stop_worker();
  ToolDialog::done(result);
}

void DrawingCompareDialog::_pick() {
  const QString dir = services().window_default_dir();
  const QString path =
      prompter().open_file_name(this, QStringLiteral("比べる旧の図面を選ぶ"), dir, QString::fromUtf8(DRAWING_FILTER));
  // Cancelling the file prompt keeps the earlier choice and starts nothing.
  if (path.isEmpty()) return;
  set_old_path(path);
  run();
}

void DrawingCompareDialog::set_old_path(const QString& path) {
  _old_path = path;
  _old_label->setText(QStringLiteral("旧の図面: ") + QFileInfo(path).fileName());
}

// The drawing must not change under the worker: the progress window is
// modal to the window hierarchy, so nothing can be edited until it closes,
// while everything goes on painting.
void DrawingCompareDialog::_show_progress() {
  // A range of 0 to 0 shows a busy bar, as the steps report no measurable progress.
  _progress = new QProgressDialog(QStringLiteral("図面を比べています…\n図面が大きいと時間がかかります。"),
                                  QStringLiteral("キャンセル"), 0, 0, this);
  _progress->setWindowTitle(QStringLiteral("Korvane — 処理中"));
  _progress->setWindowModality(Qt::WindowModal);
  // Shows the window at once instead of after Qt's default delay, since it is also what blocks
  // editing.
  _progress->setMinimumDuration(0);
  _progress->setAutoClose(false);
  _progress->setAutoReset(false);
  // Its button, Escape and its title bar all stop the comparison: the
  // window may not go while the worker still reads the drawing.
  connect(_progress, &QProgressDialog::canceled, this, [this] { cancel(); });
  connect(_progress, &QDialog::finished, this, [this] { cancel(); });
  _progress->show();
  // Override cursors are stacked, so this one needs exactly one restore; _close_progress gives it,
  // guarded by _progress.
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

void DrawingCompareDialog::_close_progress() {
  if (!_progress) return;
  QApplication::restoreOverrideCursor();
  // Closing the window emits the very signals that are wired to cancel, so they are cut first.
  disconnect(_progress, nullptr, this, nullptr);
  _progress->close();
  // This may run inside a signal of the progress window itself, where deleting it at once would
  // pull the object from under its own code.
  _progress->deleteLater();
  _progress = nullptr;
}

bool DrawingCompareDialog::run() {
  if (_thread) return false;
  if (_old_path.isEmpty()) {
    _summary->setText(QStringLiteral("旧の図面を選んでください。"));
    return false;
  }
  const EntityList* current = nullptr;
  // The host's figures take precedence; the canvas's own list serves when the host supplies none.
  if (_host.figures && !_host.figures().empty()) current = &_host.figures();
  else if (!canvas().entities.empty()) current = &canvas().entities;
  if (!current) {
    _summary->setText(QStringLiteral("比べる図面（新）を先に開いてください。"));
    return false;
  }
  // The member, the thread function and the finished handler share the job, so it lives as long as
  // the last of them needs it.
  auto job = std::make_shared<CompareJob>();
  job->old_path = _old_path;
  job->tol = _tol->value();
  job->auto_offset = _auto_offset->isChecked();
  job->use_layer = _use_layer->isChecked();
  job->rounding_mode = tool_rounding_mode(_host);
  job->current = *current;
  // Group areas are needed only against a project, because a plain drawing has none to set beside
  // them.
  if (is_project_path(_old_path)) job->current_rows = current_group_rows(canvas(), job->rounding_mode);

  _job = job;
  _thread = QThread::create([job] { run_compare_job(*job); });
  // Connected before start, so that a very short run cannot finish unheard. The progress window is
  // shown before start too, which blocks editing before the worker reads its first figure.
  connect(_thread, &QThread::finished, this, [this, job] { _on_job_done(job); });
  _show_progress();
  _thread->start();
  return true;
}

void DrawingCompareDialog::_on_job_done(const std::shared_ptr<CompareJob>& job) {
  // A finished signal already queued when _stop_worker disconnected can still be delivered.
  // Comparing the job discards it, even if another run has begun since.
  if (job != _job || !_thread) return;
  // finished is emitted slightly before the thread has really ended, so the wait must precede the
  // delete.
  _thread->wait();
  delete _thread;
  _thread = nullptr;
  // The handler holds its own reference to the job, so the results survive this reset.
  _job.reset();
  _close_progress();
  if (job->cancelled) return;
  if (job->error || !job->comparison) {
    prompter().warning(this, QStringLiteral("比べられません"), job->error.value_or(QString()));
    emit compared(false);
    return;
  }
  Comparison& c = *job->comparison;
  _result = std::move(c.result);
  _clusters = std::move(c.places);
  _offset = c.offset.used ? PointF{c.offset.dx, c.offset.dy} : PointF{0, 0};
  _meas_rows = std::move(job->meas_rows);
  // Remembers the option as it was for this run; the box may be toggled while the result is on
  // show.
  _auto_offset_used_box = job->auto_offset;
  _fill(c.offset.score, c.offset.used);
  // _fill replaces the summary text, so the note can be added only after it.
  if (!job->meas_note.isEmpty()) _summary->setText(_summary->text() + "\n" + job->meas_note);
  emit compared(true);
}

void DrawingCompareDialog::_fill(double score, bool used) {
  if (!_result) return;
  QString summary = q(summary_text(*_result, &_clusters));
  if (_auto_offset_used_box) {
    if (used) {
      FixedStyle style;
      style.thousands = true;
      style.sign = true;
      summary += QStringLiteral("\n原点のずれを合わせて比べました（x %1・y %2）")
                     .arg(q(format_fixed(_offset.x, 3, style)), q(format_fixed(_offset.y, 3, style)));
    } else if (score > 0 && score < OFFSET_RELIABLE_SCORE) {
      // Reached when an estimate exists but scored too low to trust. A score of 0, or a reliable
      // shift within the tolerance, adds no line.
      summary += QStringLiteral("\n原点のずれは推定できなかったので、そのままの位置で比べました");
    }
  }
  _summary->setText(summary);

  // Row r must stay _clusters[r], because a click turns the row number straight into an index.
  _change_table->setRowCount(static_cast<int>(_clusters.size()));
  for (int r = 0; r < static_cast<int>(_clusters.size()); ++r) {
    const ChangePlace& p = _clusters[static_cast<std::size_t>(r)];
    const long long values[] = {r + 1, p.added, p.removed, p.changed_text, p.count};
    for (int c = 0; c < 5; ++c) _change_table->setItem(r, c, read_only_cell(QString::number(values[c]), true));
  }
  _meas_table->setRowCount(static_cast<int>(_meas_rows.size()));
  for (int r = 0; r < static_cast<int>(_meas_rows.size()); ++r) {
    const MeasureDiffRow& m = _meas_rows[static_cast<std::size_t>(r)];
    _meas_table->setItem(r, 0, read_only_cell(q(m.group)));
    _meas_table->setItem(r, 1, read_only_cell(q(m.label)));
    _meas_table->setItem(r, 2, read_only_cell(_f(m.old_m2), true));
    _meas_table->setItem(r, 3, read_only_cell(_f(m.new_m2), true));
    _meas_table->setItem(r, 4, read_only_cell(_f(m.delta_m2, true), true));
    _meas_table->setItem(r, 5, read_only_cell(q(m.status)));
  }

  auto marks = std::make_shared<ToolMarks>(overlay_marks(*_result, _offset));
  // The boxes are in the new drawing's coordinates, as the shapes from overlay_marks are, so both
  // fit the canvas without further shifting.
  for (const ChangePlace& p : _clusters) marks->boxes.push_back(p.bbox_new);
  canvas().tools().marks.set(std::move(marks));
}

void DrawingCompareDialog::_on_cluster_clicked(int row, int /*column*/) {
  if (row < 0 || row >= static_cast<int>(_clusters.size())) return;
  const ToolBox& b = _clusters[static_cast<std::size_t>(row)].bbox_new;
  canvas().tools().marks.set_focus(b);
  canvas().zoom_to_bbox(b[0], b[1], b[2], b[3]);
}

// Built from the stored results rather than the widgets, with empty rows between the sections. The
// text and area sections are left out when they would have no lines.
TableRows DrawingCompareDialog::table_rows() const {
  TableRows rows;
  rows.push_back({std::string(COMPARE_TITLE)});
  rows.push_back({std::string("旧の図面"), QFileInfo(_old_path).fileName().toStdString()});
  const QString new_path = services().window_drawing_path();
  rows.push_back({std::string("新の図面"), new_path.isEmpty() ? std::string() : QFileInfo(new_path).fileName().toStdString()});
  if (_result) rows.push_back({std::string("結果"), summary_text(*_result, &_clusters)});
  rows.push_back({});
  rows.push_back({std::string("変更箇所"), std::string("追加"), std::string("削除"), std::string("文字の変更"),
                  std::string("合計"), std::string("範囲（新の座標）")});
  for (std::size_t i = 0; i < _clusters.size(); ++i) {
    const ChangePlace& p = _clusters[i];
    rows.push_back({static_cast<long long>(i + 1), p.added, p.removed, p.changed_text, p.count, box_text(p.bbox_new)});
  }
  if (_result && !_result->changed_text.empty()) {
    rows.push_back({});
    rows.push_back({std::string("文字の変更"), std::string("旧"), std::string("新")});
    // The first column stays blank so that the old and new texts fall under their headings.
    for (const TextPair& pair : _result->changed_text)
      rows.push_back({std::string(), pair.first->text().text_content, pair.second->text().text_content});
  }
  if (!_meas_rows.empty()) {
    rows.push_back({});
    rows.push_back({std::string("区分"), std::string("グループ"), std::string("旧(m²)"), std::string("新(m²)"),
                    std::string("差(m²)"), std::string("結果")});
    for (const MeasureDiffRow& m : _meas_rows)
      rows.push_back({m.group, m.label, _f(m.old_m2).toStdString(), _f(m.new_m2).toStdString(),
                      _f(m.delta_m2, true).toStdString(), m.status});
  }
  return rows;
}

void DrawingCompareDialog::_save() {
  if (!_result) {
    prompter().information(this, QString::fromUtf8(COMPARE_TITLE), QStringLiteral("先に「比べる」を押してください。"));
    return;
  }
  const QString base = base_name(services().window_drawing_path());
  // Without a drawing path the proposed name is 図面_新旧比較.csv.
  const QString name = (base.isEmpty() ? QStringLiteral("図面") : base) + QStringLiteral("_新旧比較.csv");
  const auto path = ask_and_save_table(this, table_rows(), name, QString::fromUtf8(COMPARE_TITLE));
  if (path) services().window_status(QStringLiteral("💾 新旧図面の比較を保存しました: ") + *path);
}

}  // namespace korvane
