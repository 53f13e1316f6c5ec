/*
 * Writes the working state to a recovery file while work is unsaved, asks before a close drops
 * that work, and looks for a recent recovery file at start-up. The timer calls _autosave_recovery,
 * which takes its target from _autosave_path and remembers the drawing after a successful write.
 * The start-up check combines those remembered drawings with a few fixed folders, so a recovery
 * file is found wherever its drawing sits. A close confirmed with Yes removes the files at the
 * same places, which ends the cycle for that drawing. Standard exceptions in the timer and
 * start-up paths are logged and go no further.
 */
#include "ui/window/features/autosave_controller.h"

#include "io/platform/atomic_file.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/autosave_places.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcAutosave, "Korvane")

namespace korvane {

AutosaveController::AutosaveController(WindowServices& window, Sources sources)
    : _window(window), _sources(std::move(sources)) {}

void AutosaveController::start_timer() {
  // A repeated call keeps the running timer, so two saves never compete on separate timers.
  if (_autosave_timer) return;
  // The window widget owns the timer. The slot captures this controller, so the controller must
  // live as long as the timer can fire.
  _autosave_timer = new QTimer(_window.window_widget());
  _autosave_timer->setInterval(_AUTOSAVE_INTERVAL_MS);
  QObject::connect(_autosave_timer, &QTimer::timeout, _autosave_timer, [this] { _autosave_recovery(); });
  _autosave_timer->start();
}

bool AutosaveController::_confirm_close() {
  if (!_sources.unsaved()) return true;
  const DrawingView& v = _window.window_canvas();
  int selected = 0;
  for (const EntityPtr& e : v.entities) selected += e->selected ? 1 : 0;
  int notes = 0;
  for (const auto& a : v._annotations) notes += a && !a->deleted ? 1 : 0;
  const int segments = v._dist_segment_count();
  const int edits = _sources.geometry_edits();
  QStringList parts;
  if (edits > 0) parts << QStringLiteral("図面の線の編集（%1件）").arg(edits);
  if (selected > 0) parts << QStringLiteral("計測データ（%1件）").arg(selected);
  if (!v._manual_shapes.empty()) parts << QStringLiteral("手動計測（%1件）").arg(v._manual_shapes.size());
  if (segments > 0) parts << QStringLiteral("距離計測（%1本）").arg(segments);
  if (notes > 0) parts << QStringLiteral("テキスト注記（%1件）").arg(notes);
  // Work can be flagged unsaved while nothing countable is left, for example after everything was
  // deselected. The window then closes without a question, and the recovery files stay because
  // only a Yes removes them.
  if (parts.isEmpty()) return true;
  const QString text = QStringLiteral("以下のデータが保存されていません:\n\n  %1\n\n保存せずに終了しますか？").arg(parts.join(QStringLiteral("、")));
  if (prompter().question(_window.window_widget(), QStringLiteral("未保存データの確認"), text, QMessageBox::Yes | QMessageBox::No,
                          QMessageBox::No) != QMessageBox::Yes)
    return false;
  // The user chose to leave the work: its autosave is not offered again.
  for (const QString& p : autosave_places(_window.window_drawing_path())) QFile::remove(p);
  return true;
}

QString AutosaveController::_autosave_path() const {
  const QString drawing = _window.window_drawing_path();
  if (drawing.isEmpty()) return {};
  const QString beside = autosave_beside(drawing);
  const QString user = autosave_in_user_folder(drawing);
  // A folder that cannot be written (a read-only share) sends it to the
  // per-user folder; so does a failed write beside the drawing.
  const bool writable = ::access(QFile::encodeName(QFileInfo(beside).absolutePath()).constData(), W_OK) == 0;
  // Reads as (writable or no user folder) ? beside : user. Without a user folder the path beside
  // the drawing is returned even if it is not writable, and the save itself then reports the
  // error.
  return writable || user.isEmpty() ? beside : user;
}

void AutosaveController::_autosave_recovery() {
  try {
    if (!_sources.has_document() || !_sources.unsaved()) return;
    QString path = _autosave_path();
    if (path.isEmpty()) return;
    const QString drawing = _window.window_drawing_path();
    // The panels are synced before the write, otherwise the file would hold the canvas's older
    // settings.
    _sources.sync_panels();
    const auto save = [&](const QString& target) { _sources.write_project(target); };
    const QString user = autosave_in_user_folder(drawing);
    try {
      save(path);
    } catch (const FileWriteError& e) {
      const int err = e.error_number();
      // Only a permission or read-only error is worth a second try elsewhere. Another error, such
      // as a full disk, or a failure already in the user folder goes to the outer handler and is
      // logged. Changing path here also lets the notice below see that the fallback was used.
      if (path == user || user.isEmpty() || (err != EACCES && err != EPERM && err != EROFS)) throw;
      path = user;
      save(path);
    }
    // Reached only after a successful write, so a failed save is not remembered for the start-up
    // search.
    remember_autosaved_drawing(drawing);
    // Once per drawing the user learns where the autosave went instead.
    static QStringList announced;
    // The list lives as long as the process. The first fallback save of a drawing shows this
    // notice instead of the usual status; later ones show the usual status with the time.
    if (path == user && !announced.contains(drawing)) {
      announced << drawing;
      _window.window_status(QStringLiteral("💾 図面のフォルダに書き込めないため、自動保存はユーザーフォルダに保存しています（%1）")
                         .arg(QDir::toNativeSeparators(path)));
      return;
    }
    _window.window_status(QStringLiteral("💾 自動保存しました（%1）").arg(QTime::currentTime().toString(QStringLiteral("HH:mm"))));
  } catch (const std::exception& e) {
    qCWarning(lcAutosave).noquote() << QStringLiteral("autosave failed: ") + QString::fromStdString(e.what());
  }
}

void AutosaveController::_check_autosave_on_startup() {
  try {
    QStringList folders{QDir(QDir::homePath()).filePath(QStringLiteral("Desktop")),
                        QDir(QDir::homePath()).filePath(QStringLiteral("Documents"))};
    if (const QString last = _sources.last_dir(); !last.isEmpty()) folders << last;
    QFileInfoList candidates;
    for (const QString& folder : folders)
      candidates << QDir(folder).entryInfoList({QStringLiteral("*.dxfprj_autosave")}, QDir::Files | QDir::NoDotAndDotDot);
    // Every drawing that got an autosave, wherever it sits.
    for (const QString& drawing : autosaved_drawings())
      for (const QString& p : autosave_places(drawing)) candidates << QFileInfo(p);
    // Newest first, and only those of the last day: the first one with
    // something to restore is the offer, so older and larger files are
    // never read at start-up.
    const QDateTime now = QDateTime::currentDateTime();
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() > b.lastModified(); });
    QFileInfo newest;
    for (const QFileInfo& f : candidates) {
      // A remembered drawing contributes its possible places whether or not a file exists there,
      // so missing ones are dropped here.
      if (!f.isFile()) continue;
      // The limit is 1440 minutes, one day. Because the list is sorted newest first, a file aged
      // 1500 minutes ends the search: those after it are at least as old.
      if (static_cast<double>(f.lastModified().msecsTo(now)) / 60000.0 > 1440.0) break;
      if (autosave_has_work(f.absoluteFilePath())) {
        newest = f;
        break;
      }
    }
    // A default QFileInfo does not exist, so this also covers a search that found nothing to
    // offer.
    if (!newest.exists()) return;
    const double age_min = static_cast<double>(newest.lastModified().msecsTo(now)) / 60000.0;
    const long long shown = std::llrint(age_min);  // halves to even
    const QString text = QStringLiteral("前回の自動保存が見つかりました:\n\n  %1\n  (%2分前)\n\n追加線・選択・計測データを全て復元しますか？")
                             .arg(newest.fileName())
                             .arg(shown);
    if (prompter().question(_window.window_widget(), QStringLiteral("自動保存の復元"), text, QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::Yes) == QMessageBox::Yes) {
      _sources.open_project(newest.absoluteFilePath());
    }
  } catch (const std::exception& e) {
    qCWarning(lcAutosave).noquote() << QStringLiteral("autosave restore check failed: ") + QString::fromStdString(e.what());
  }
}

}  // namespace korvane
