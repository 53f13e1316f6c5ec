/*
 * Turns the canvas's measure and manual groups and the panels' choices into a template file, and
 * puts such a file back onto them. Saving gathers both group lists and the settings into one JSON
 * value and writes it. Loading builds the merged lists in local variables and asks its questions
 * first, so a cancel or an unreadable file leaves the canvas as it was. After the last answer the
 * order is groups, id counters, current indexes, panel settings, tables, because the later steps
 * work on what the earlier ones set.
 */
#include "ui/window/features/measure_templates_controller.h"

#include "core/measure/measure_template.h"
#include "core/platform/app_version.h"
#include "io/project/measure_template_file.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"

#include <QComboBox>
#include <QDate>
#include <QFileInfo>

#include <algorithm>

namespace korvane {

namespace {

const QString kTemplateFilter = QStringLiteral("計測テンプレート (*.kvtpl)");

}  // namespace

// The callbacks in `panels` are called without a check for an empty function, so each must be set.
// The combo lists are fetched anew at each use, and null entries in them are skipped, so the
// panels may be built after this controller.
MeasureTemplatesController::MeasureTemplatesController(WindowServices& window, Panels panels)
    : _window(window), _panels(std::move(panels)) {}

TemplateJson MeasureTemplatesController::_template_settings() const {
  TemplateJson s = TemplateJson::object();
  s["app_version"] = APP_VERSION;
  for (const auto& [key, combo] : _panels.combos()) {
    if (!combo) continue;
    const QVariant data = combo->currentData();
    // A combo without data, or with empty data, leaves its key out of the settings rather than
    // storing an empty choice.
    if (data.isValid() && !data.toString().isEmpty()) s[key] = data.toString().toStdString();
  }
  for (const auto& [key, combo] : _panels.unit_combos()) {
    // Stored as a number, unlike the data strings above; it is -1 when the combo has no current
    // item.
    if (combo) s[key] = combo->currentIndex();
  }
  return s;
}

// A given name or path skips its dialog. An empty but confirmed name is accepted: only the
// suggested file name falls back to a default, while the template keeps the name as typed,
// untrimmed.
std::optional<QString> MeasureTemplatesController::_save_measure_template(std::optional<QString> path, std::optional<QString> name) {
  if (!name) {
    name = prompter().text_input(_window.window_widget(), QStringLiteral("計測テンプレートを保存"),
                                 QStringLiteral("テンプレートの名前（例: RC造 平面図）\n今のグループと出力の設定を保存します（計測した図形は入りません）。"),
                                 QString());
    if (!name) return std::nullopt;
  }
  if (!path) {
    const QString base = name->trimmed().isEmpty() ? QStringLiteral("計測テンプレート") : name->trimmed();
    QString chosen = prompter().save_file_name(_window.window_widget(), QStringLiteral("計測テンプレートを保存"),
                                               _window.window_default_dir(base + QString::fromUtf8(TEMPLATE_EXT)), kTemplateFilter);
    if (chosen.isEmpty()) return std::nullopt;
    // The extension is compared without case, so a name already ending in it in capitals does not
    // get it twice. A path passed in by the caller is used unchanged.
    if (!chosen.endsWith(QString::fromUtf8(TEMPLATE_EXT), Qt::CaseInsensitive)) chosen += QString::fromUtf8(TEMPLATE_EXT);
    path = chosen;
  }
  // Building and writing share one handler, so a failure in either shows the warning and returns
  // none before the folder is remembered.
  try {
    const TemplateJson tpl =
        extract_template(measure_groups_json(_window.window_canvas()._measure_groups), manual_groups_json(_window.window_canvas()._manual_groups),
                         _template_settings(), name->toStdString(), "",
                         QDate::currentDate().toString(Qt::ISODate).toStdString());
    save_template(path->toStdString(), tpl);
  } catch (const std::exception& ex) {
    prompter().warning(_window.window_widget(), QStringLiteral("保存できません"),
                       QStringLiteral("計測テンプレートを保存できませんでした。\n%1\n%2").arg(*path, QString::fromUtf8(ex.what())));
    return std::nullopt;
  }
  _window.window_remember_dir(*path);
  _window.window_status(QStringLiteral("📋 計測テンプレートを保存しました: ") + QFileInfo(*path).absoluteFilePath());
  return path;
}

// A given `mode` skips the merge question, and `confirm` false applies the template without
// showing the merge warnings. False is returned for a cancel, a failed read or a declined warning,
// in each case before the canvas is touched.
bool MeasureTemplatesController::_load_measure_template(std::optional<QString> path, std::optional<std::string> mode, bool confirm) {
  if (!path) {
    const QString chosen =
        prompter().open_file_name(_window.window_widget(), QStringLiteral("計測テンプレートを読み込む"), _window.window_default_dir(), kTemplateFilter);
    if (chosen.isEmpty()) return false;
    path = chosen;
  }
  TemplateJson tpl;
  try {
    tpl = load_template(path->toStdString());
  } catch (const std::exception& ex) {
    prompter().warning(_window.window_widget(), QStringLiteral("読み込めません"),
                       QStringLiteral("計測テンプレートを読み込めませんでした。\n%1\n%2").arg(*path, QString::fromUtf8(ex.what())));
    return false;
  }
  if (!mode) {
    const int answer = prompter().choice_message(
        QMessageBox::Question, _window.window_widget(), QStringLiteral("計測テンプレートを読み込む"),
        QString::fromStdString(describe(tpl)) +
            QStringLiteral("\n\nグループをどう反映しますか？（元に戻す〔Ctrl+Z〕では戻りません）"),
        {{QStringLiteral("今のグループに足す（同じ名前は設定を上書き）"), QMessageBox::AcceptRole},
         {QStringLiteral("グループを置き換える"), QMessageBox::DestructiveRole},
         {QStringLiteral("やめる"), QMessageBox::RejectRole}},
        0);
    // The answer is the position in the button list above, so reordering the buttons means
    // changing these numbers. Anything but 0 or 1 counts as a cancel.
    if (answer == 0) mode = "merge";
    else if (answer == 1) mode = "replace";
    else return false;
  }
  DrawingView& v = _window.window_canvas();
  // The last argument lies one above the id counter, which keeps it clear of ids the canvas has
  // already given out.
  auto [measure, measure_report] = apply_groups(tpl["measure_groups"], measure_groups_json(v._measure_groups), *mode,
                                                v._measure_grp_counter + 1);
  auto [manual, manual_report] = apply_groups(tpl["manual_groups"], manual_groups_json(v._manual_groups), *mode,
                                              v._manual_grp_counter + 1);
  if (confirm && (!measure_report.warnings.empty() || !manual_report.warnings.empty())) {
    QStringList lines;
    for (const auto& w : measure_report.warnings) lines << QString::fromStdString(w);
    for (const auto& w : manual_report.warnings) lines << QString::fromStdString(w);
    const auto answer = prompter().question(_window.window_widget(), QStringLiteral("計測テンプレートを読み込む"),
                                            lines.join('\n') + QStringLiteral("\n\nこのまま反映しますか？"),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return false;
  }
  // The lists keep their identity (figures and panels refer to them); only
  // their contents change. Loading is no undo step.
  v._measure_groups = measure_groups_from_json(measure);
  v._manual_groups = manual_groups_from_json(manual);
  // Raises the counters to the highest id now in the lists and never lowers them. With a counter
  // of 4 and loaded ids 2 and 5 it becomes 5, and the next load starts from 6.
  for (const MeasureGroup& g : v._measure_groups) v._measure_grp_counter = std::max<long long>(v._measure_grp_counter, g.id);
  for (const ManualGroup& g : v._manual_groups) v._manual_grp_counter = std::max<long long>(v._manual_grp_counter, g.id);
  // Keeps the current index inside the new list: index 5 with three groups becomes 2. The empty
  // list is handled apart because std::clamp needs a lower bound no greater than the upper, which
  // would be -1 here.
  auto clamp = [](int cur, std::size_t n) { return n == 0 ? 0 : std::clamp(cur, 0, static_cast<int>(n) - 1); };
  v._measure_cur_grp = clamp(v._measure_cur_grp, v._measure_groups.size());
  v._manual_cur_grp = clamp(v._manual_cur_grp, v._manual_groups.size());
  _panels.groups_replaced();
  // Settings go in before the tables are refreshed, so the refresh already sees the loaded
  // choices.
  _apply_template_settings(apply_settings(tpl));
  _panels.refresh_tables();
  v.update();
  _window.window_mark_changed();
  _window.window_remember_dir(*path);
  const std::size_t added = measure_report.added.size() + manual_report.added.size();
  const std::size_t overwritten = measure_report.updated.size() + manual_report.updated.size();
  _window.window_status(QStringLiteral("📋 計測テンプレートを反映しました（グループ 追加 %1・設定の上書き %2）: %3")
                     .arg(added)
                     .arg(overwritten)
                     .arg(QFileInfo(*path).fileName()));
  return true;
}

void MeasureTemplatesController::_apply_template_settings(const TemplateJson& settings) {
  for (auto it = settings.begin(); it != settings.end(); ++it) {
    // Both lookups below compare strings, so values of another type are passed over.
    if (!it.value().is_string()) continue;
    const std::string value = it.value().get<std::string>();
    bool done = false;
    for (const auto& [key, combo] : _panels.unit_combos()) {
      if (it.key() != key) continue;
      // Set as soon as the key is a unit key, even if the combo is null or the value unknown, so a
      // unit setting never goes on to the data lookup below.
      done = true;
      const auto pos = std::find(UNIT_KEYS.begin(), UNIT_KEYS.end(), value);
      // The position in UNIT_KEYS is used as the combo's index, so the unit combos must list their
      // entries in that same order. An unknown unit leaves the choice as it is.
      if (combo && pos != UNIT_KEYS.end()) combo->setCurrentIndex(static_cast<int>(pos - UNIT_KEYS.begin()));
    }
    if (done) continue;
    for (const auto& [key, combo] : _panels.combos()) {
      if (it.key() != key || !combo) continue;
      const int at = combo->findData(QString::fromStdString(value));
      // findData gives -1 for a value the combo does not offer; the present choice then stays.
      if (at >= 0) combo->setCurrentIndex(at);
    }
  }
  // Called once after the whole loop, whether or not the standard was among the settings. An
  // exception is swallowed here so that the caller still refreshes the tables and marks the
  // project changed.
  try {
    _panels.standard_changed();
  } catch (...) {
  }
}

}  // namespace korvane
