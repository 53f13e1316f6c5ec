// Replacing the open drawing by a revised one: the working state goes into
// a temporary project pointed at the new drawing (moved-line records
// dropped), the project restore opens the new drawing and puts the state
// back, and a report compares the counts and the drawings' boxes.
#include "ui/window/features/replace_controller.h"

#include "core/checks/line_work_cover.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

namespace korvane {

namespace {

// Makes two spellings of one path comparable: "/a/b/../c.dxf" becomes "/a/c.dxf". Only the text is
// tidied, so symbolic links are not resolved and the file need not exist.
QString normalised(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Works only inside a catch block; elsewhere there is no current exception and the result is
// "Error".
std::string current_type_name() {
  const std::type_info* t = abi::__cxa_current_exception_type();
  if (!t) return "Error";
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
  // "St13runtime_error" becomes "std::runtime_error"; if demangling fails, the raw name is
  // returned.
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(t->name(), nullptr, nullptr, &status), std::free);
  return status == 0 && d ? std::string(d.get()) : std::string(t->name());
}

}  // namespace

ReplaceController::ReplaceController(WindowServices& window, Sources sources)
    : _window(window), _sources(std::move(sources)) {}

std::map<std::string, int> ReplaceController::_measure_counts() const {
  // All four keys exist from the start, because the report reads them with at(), which throws on a
  // missing key.
  std::map<std::string, int> c{{"measure", 0}, {"manual", 0}, {"dist", 0}, {"ann", 0}};
  DrawingView& v = _window.window_canvas();
  for (const EntityPtr& e : v.entities) {
    // A composed figure counts only when it was also measured as a region; other figures need only
    // be selected and not deleted.
    c["measure"] += e->selected && !e->deleted && (!e->is_composed || e->is_measured_region) ? 1 : 0;
  }
  c["manual"] = static_cast<int>(v._manual_shapes.size());
  c["dist"] = v._dist_segment_count();
  c["ann"] = static_cast<int>(v._annotations.size());
  return c;
}

// Each failure up to the written temporary project returns before any other drawing is opened.
// After that, success is judged by which drawing is open, not by whether the restore threw.
bool ReplaceController::_replace_drawing(const QString& new_path_in) {
  QWidget* parent = _window.window_widget();
  if (!_sources.has_document()) {
    prompter().information(parent, QStringLiteral("図面の差し替え"),
                           QStringLiteral("先に図面を開いてください（差し替える元の図面が要ります）。"));
    return false;
  }
  QString new_path = new_path_in;
  if (new_path.isEmpty()) {
    new_path = prompter().open_file_name(
        parent, QStringLiteral("差し替える図面（改訂版）を開く"), _window.window_default_dir(),
        QStringLiteral("CAD Files (*.dxf *.dwg *.jww);;DXF Files (*.dxf);;DWG Files (*.dwg);;JWW Files (Jw_cad) (*.jww)"));
    if (new_path.isEmpty()) return false;
  }
  // Counts, box and path are taken now because the restore replaces the canvas contents they are
  // read from.
  const std::map<std::string, int> before = _measure_counts();
  const std::optional<BBox> box_before = _sources.drawing_bbox();
  const QString old_path = _window.window_drawing_path();
  // A failed sync does not stop the replacement; the project is then written with the settings as
  // the canvas has them.
  try {
    _sources.sync_panels();
  } catch (...) {
  }

  QTemporaryDir dir(QDir(QDir::tempPath()).filePath(QStringLiteral("Korvane_replace_XXXXXX")));
  const QString project = QDir(dir.path()).filePath(QStringLiteral("replace.dxfprj"));
  int dropped_moves = 0;
  try {
    // Thrown into the handler below so that every failure to save the state ends in the same
    // message box.
    if (!dir.isValid()) throw std::runtime_error("一時フォルダを作れません");
    _sources.write_project(project);
    std::ifstream in(project.toStdString(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::ordered_json data = nlohmann::ordered_json::parse(text.str());
    data["dxf_path"] = new_path.toStdString();
    // Erasing a missing key does nothing, so a project without this entry passes as well.
    data.erase("dxf_data");
    // Only records whose action is "modify" are left out, and they are counted for the report; the
    // rest keep their order. Of four records add, modify, delete, modify, two are kept and
    // dropped_moves is 2. An action that is not a string throws and stops the replacement.
    if (auto edits = data.find("edit_lines"); edits != data.end() && edits->is_array()) {
      nlohmann::ordered_json kept = nlohmann::ordered_json::array();
      for (const auto& r : *edits) {
        if (r.is_object() && r.value("action", std::string()) == "modify") {
          ++dropped_moves;
          continue;
        }
        kept.push_back(r);
      }
      *edits = std::move(kept);
    }
    // The replace handler puts a substitute character in place of invalid UTF-8, where the default
    // would throw.
    const std::string out = data.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::ofstream file(project.toStdString(), std::ios::binary | std::ios::trunc);
    file << out;
    // Closed before the check because buffered data may only reach the disk now; a full disk shows
    // up in the stream state after this.
    file.close();
    if (!file) throw std::runtime_error("一時プロジェクトを書けません");
  } catch (const std::exception& e) {
    prompter().critical(parent, QStringLiteral("図面の差し替え"),
                        QStringLiteral("いまの計測を一時保存できませんでした。\n%1: %2")
                            .arg(QString::fromStdString(current_type_name()), QString::fromStdString(e.what())));
    return false;  // the temporary folder goes with `dir`
  }

  // An exception is dropped here since the path comparison below decides the outcome either way.
  try {
    _sources.open_replacement_project(project);
  } catch (...) {
  }
  // The project file is gone from here on, so the restore must have finished with it when it
  // returns.
  dir.remove();

  // The restore reports nothing back, so the path of the open drawing tells whether the new one
  // was taken.
  if (normalised(_window.window_drawing_path()) != normalised(new_path)) {
    _window.window_status(QStringLiteral("図面の差し替えを取りやめました（前の図面のままです）"));
    return false;
  }
  _window.window_mark_changed();
  const std::map<std::string, int> after = _measure_counts();
  const std::optional<BBox> box_after = _sources.drawing_bbox();

  QStringList lines;
  lines << QStringLiteral("図面を差し替えました: %1 → %2").arg(QFileInfo(old_path).fileName(), QFileInfo(new_path).fileName())
        << QString();
  const std::pair<const char*, const char*> kinds[] = {
      {"measure", "計測した図形"}, {"manual", "手動計測"}, {"dist", "距離計測（線分）"}, {"ann", "注記"}};
  for (const auto& [key, label] : kinds) {
    const int b = before.at(key), a = after.at(key);
    // Kinds that were absent before and after get no line. A drop, such as 12 to 10, adds the
    // warning; an equal or higher count does not.
    if (b == 0 && a == 0) continue;
    lines << QStringLiteral("・%1: %2 → %3%4")
                 .arg(QString::fromUtf8(label))
                 .arg(b)
                 .arg(a)
                 .arg(a < b ? QStringLiteral("\u3000⚠ 減っています（新しい図面に同じ図形が無い）") : QString());
  }
  // Regions put back from their saved outline whose place the new drawing's
  // lines no longer follow: their old areas are no figures of this drawing.
  try {
    // This check is an extra: if it throws, its line is missing from the report and the
    // replacement still stands.
    DrawingView& v = _window.window_canvas();
    const std::vector<EntityPtr> gone = regions_without_line_work(v.entities);
    if (!gone.empty()) {
      const FigureNumberMap numbers = v.figure_number_map();
      QStringList which;
      for (const EntityPtr& e : gone) {
        const auto it = numbers.find(e.get());
        // A figure without a number is still included in the total, so the total can be larger
        // than the list of numbers.
        if (it != numbers.end()) which << QStringLiteral("%1").arg(it->second);
      }
      // Compared as numbers, because as text "10" would come before "9".
      std::sort(which.begin(), which.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
      lines << QStringLiteral("・⚠ 新しい図面に線が無い計測図形 %1 個%2: 面積は前の図面のままです。図形を確かめて解除するか測り直してください")
                   .arg(gone.size())
                   .arg(which.isEmpty() ? QString() : QStringLiteral("（No. %1）").arg(which.join(QStringLiteral("、"))));
    }
  } catch (...) {
  }
  if (dropped_moves > 0) {
    lines << QStringLiteral("・編集モードで動かした線 %1 本は引き継いでいません（新しい図面の線で測り直してください）").arg(dropped_moves);
  }
  lines << QString() << QStringLiteral("計測の面積は差し替え前の形のままです。新しい図面の線と合っているかを画面で確かめてください。");
  QString report = lines.join(QLatin1Char('\n'));
  // Without figures on either side there is no box, and the position check is skipped.
  if (box_before && box_after) {
    const auto diag = [](const BBox& b) {
      const double d = std::hypot(b.max_x - b.min_x, b.max_y - b.min_y);
      // A drawing reduced to one point has diagonal 0; using 1 keeps the divisions below valid.
      return d == 0.0 ? 1.0 : d;
    };
    const double d = diag(*box_before);
    const double shift = std::hypot((box_after->min_x + box_after->max_x) / 2 - (box_before->min_x + box_before->max_x) / 2,
                                    (box_after->min_y + box_after->max_y) / 2 - (box_before->min_y + box_before->max_y) / 2);
    const double ratio = diag(*box_after) / d;
    // The shift of the centres is measured against the old diagonal, and 0.8 and 1.25 are
    // reciprocals, so growing and shrinking are judged alike. From a box of (0, 0) to (300, 400),
    // diagonal 500, to one of (60, 0) to (360, 400), the shift is 60, above the limit of 50: the
    // report says 12% and ×1.00.
    if (shift > 0.1 * d || ratio < 0.8 || ratio > 1.25) {
      report += QStringLiteral("\n⚠ 新しい図面は、前の図面と位置か大きさがずれています（中心のずれ %1%・大きさ ×%2）。\n"
                               "計測は前の図面の位置に戻しています。図面の原点や縮尺が変わっていないか確かめてください。")
                    .arg(std::llround(shift / d * 100.0))
                    .arg(QString::number(ratio, 'f', 2));
    }
  }
  prompter().information(parent, QStringLiteral("図面の差し替え"), report);
  _window.window_status(QStringLiteral("🔁 図面を差し替えました（%1）・保存していません").arg(QFileInfo(new_path).fileName()));
  // True means the new drawing is open, even when the report carries warnings.
  return true;
}

}  // namespace korvane
