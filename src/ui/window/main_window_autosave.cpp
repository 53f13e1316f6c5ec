// Protecting unsaved work at the edges of the window's life: the close
// question that lists what is not saved, the automatic project save beside
// the drawing every 90 seconds, and the start-up offer of the newest one.
#include "ui/window/main_window.h"

#include "io/project/project_serializer.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/prompter.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTime>

#include <cmath>

// Guards unsaved work with a close question, a background save and a start-up restore offer. The
// save and the offer are linked only by the file suffix .dxfprj_autosave: one writes such a file
// next to the open drawing, the other searches folders for that pattern, so the two must change
// together. The dirty flag gates both the question and the save. Failures in saving or restoring
// are logged as warnings and not passed on to the caller.
Q_LOGGING_CATEGORY(lcAutosave, "Korvane")

namespace korvane {

// True means the window may close. A clean project or a missing canvas passes at once; otherwise
// each kind of work with a non-zero count adds one entry to the question.
bool MainWindow::_confirm_close() {
  if (!_project_dirty || !_view) return true;
  const DrawingView& v = *_view;
  int selected = 0;
  for (const EntityPtr& e : v.entities) selected += e->selected ? 1 : 0;
  int notes = 0;
  for (const auto& a : v._annotations) notes += a && !a->deleted ? 1 : 0;
  const int segments = v._dist_segment_count();
  const int edits = _count_geometry_edits();
  QStringList parts;
  if (edits > 0) parts << QStringLiteral("図面の線の編集（%1件）").arg(edits);
  if (selected > 0) parts << QStringLiteral("計測データ（%1件）").arg(selected);
  if (!v._manual_shapes.empty()) parts << QStringLiteral("手動計測（%1件）").arg(v._manual_shapes.size());
  if (segments > 0) parts << QStringLiteral("距離計測（%1本）").arg(segments);
  if (notes > 0) parts << QStringLiteral("テキスト注記（%1件）").arg(notes);
  // The dirty flag alone does not raise the question: with all five counts at zero the window
  // closes unasked.
  if (parts.isEmpty()) return true;
  const QString text = QStringLiteral("以下のデータが保存されていません:\n\n  %1\n\n保存せずに終了しますか？").arg(parts.join(QStringLiteral("、")));
  return prompter().question(this, QStringLiteral("未保存データの確認"), text, QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) == QMessageBox::Yes;
}

// Empty while no drawing is open, which callers must take as "nowhere to save". Only the last
// extension is replaced: plan.v2.dxf gives plan.v2.dxfprj_autosave in the same folder.
QString MainWindow::_autosave_path() const {
  if (_dxf_path.isEmpty()) return {};
  const QFileInfo info(_dxf_path);
  return info.dir().filePath(info.completeBaseName() + QStringLiteral(".dxfprj_autosave"));
}

void MainWindow::_autosave_recovery() {
  try {
    if (!_dxf_doc || !_project_dirty || !_view) return;
    const QString path = _autosave_path();
    if (path.isEmpty()) return;
    // Has to come before the save, which reads its data from the canvas.
    _sync_ui_to_view();
    // Stays unset when there is no preset box or its current entry carries no data.
    std::optional<std::string> preset;
    if (_preset_combo && !_preset_combo->currentData().toString().isEmpty()) {
      preset = _preset_combo->currentData().toString().toStdString();
    }
    ProjectSerializer::save(path.toStdString(), _dxf_path.toStdString(), _dxf_encoding.value_or(""), *_view, _project_info,
                            preset, false);
    _update_status(QStringLiteral("💾 自動保存しました（%1）").arg(QTime::currentTime().toString(QStringLiteral("HH:mm"))));
  } catch (const std::exception& e) {
    qCWarning(lcAutosave).noquote() << QStringLiteral("autosave failed: ") + QString::fromStdString(e.what());
  }
}

void MainWindow::_check_autosave_on_startup() {
  try {
    QStringList folders{QDir(QDir::homePath()).filePath(QStringLiteral("Desktop")),
                        QDir(QDir::homePath()).filePath(QStringLiteral("Documents"))};
    if (!_last_dir.isEmpty()) folders << _last_dir;
    QFileInfo newest;
    for (const QString& folder : folders) {
      const QFileInfoList found =
          QDir(folder).entryInfoList({QStringLiteral("*.dxfprj_autosave")}, QDir::Files | QDir::NoDotAndDotDot);
      for (const QFileInfo& f : found) {
        // A default QFileInfo does not exist, so the first file found is taken; later ones replace
        // it only when strictly newer.
        if (!newest.exists() || f.lastModified() > newest.lastModified()) newest = f;
      }
    }
    if (!newest.exists()) return;
    const double age_min =
        static_cast<double>(newest.lastModified().msecsTo(QDateTime::currentDateTime())) / 60000.0;
    // 1440 minutes is 24 hours; a file of exactly that age is still offered.
    if (age_min > 1440.0) return;
    const long long shown = std::llrint(age_min);  // halves to even
    const QString text = QStringLiteral("前回の自動保存が見つかりました:\n\n  %1\n  (%2分前)\n\n追加線・選択・計測データを全て復元しますか？")
                             .arg(newest.fileName())
                             .arg(shown);
    if (prompter().question(this, QStringLiteral("自動保存の復元"), text, QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::Yes) == QMessageBox::Yes) {
      _load_project(newest.absoluteFilePath());
    }
  } catch (const std::exception& e) {
    qCWarning(lcAutosave).noquote() << QStringLiteral("autosave restore check failed: ") + QString::fromStdString(e.what());
  }
}

}  // namespace korvane
