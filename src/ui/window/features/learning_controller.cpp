/*
 * Fills the learning store from project files and old feedback, restores earlier selections from
 * it, and reports its state as HTML and status messages. The methods open a LearningDB of their
 * own for as long as they need it, except _offer_template_migration, which works on the caller's.
 * A recorded feedback enters through _on_learning_recorded, which keeps it as the last event,
 * renews the counter labels and starts a timer for the open learning page. Learning must not
 * disturb the drawing work, so failures are caught and fall back to defaults; the import is the
 * one that shows them in a warning.
 */
#include "ui/window/features/learning_controller.h"

#include "core/learning/learning_status_text.h"
#include "core/learning/learning_vocabulary.h"
#include "core/learning/ml_availability.h"
#include "core/learning/project_learning_restore.h"
#include "io/learning/learning_db.h"
#include "io/learning/learning_samples.h"
#include "io/learning/room_profile_file.h"
#include "io/learning/shape_cluster_manager.h"
#include "io/platform/settings_store.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QTextBrowser>
#include <QTimer>

#include <algorithm>
#include <filesystem>

namespace korvane {

namespace {

// A string_view need not end in a null character, so the length is passed along.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A mode setting read as text: missing or empty is "ask", compared in lower case.
QString mode_setting(const QString& key) {
  // Read from the settings on each call, so a changed mode counts from the next offer on. A failed
  // read also gives "ask", which leads to a question instead of an unasked change.
  try {
    SettingsStore s(SettingsScope::Program);
    const QString v = s.value(key, QString()).toString().trimmed().toLower();
    return v.isEmpty() ? QStringLiteral("ask") : v;
  } catch (...) {
    return QStringLiteral("ask");
  }
}

// Handles waiting events for up to 20 ms, so the progress dialog can repaint while the import
// occupies the UI thread.
void pump_events() { QApplication::processEvents(QEventLoop::AllEvents, 20); }

// The import's own failure (a project file whose JSON is no object).
struct ImportError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace

LearningController::LearningController(WindowServices& window, Sources sources)
    : _window(window), _sources(std::move(sources)) {}

// ---- learning import ----------------------------------------------------------------

void LearningController::_import_dxfprj_for_learning() {
  // The choice comes back as an index into this table, which keeps the label shown and the key
  // stored paired: index 1 gives "サッシ" and "sash".
  static const std::pair<const char*, const char*> choices[] = {
      {"ガラス", "glass"}, {"サッシ", "sash"}, {"構造物", "structure"}, {"未指定", "unspecified"}};
  QStringList items;
  for (const auto& c : choices) items << QString::fromUtf8(c.first);
  const std::optional<int> picked =
      prompter().item_choice(_window.window_widget(), QStringLiteral("学習データ取込 — Purpose を選択"),
                             QStringLiteral("取込むデータを以下の Purpose として記録します:"), items, 0, false);
  if (!picked || *picked < 0 || *picked >= static_cast<int>(items.size())) return;
  const QString label = items[*picked];
  const std::string purpose = choices[*picked].second;

  const QStringList files = prompter().open_file_names(_window.window_widget(), QStringLiteral("学習データを取込む .dxfprj を選択（複数可）"),
                                                       _window.window_default_dir(),
                                                       QStringLiteral("Korvane プロジェクト (*.dxfprj);;すべて (*.*)"));
  if (files.isEmpty()) return;
  const int n = static_cast<int>(files.size());

  // One step per file plus two for the cluster rebuild and the finish: three files give a range of
  // 0 to 5, with 4 set after the rebuild and 5 at the end.
  QProgressDialog progress(QStringLiteral("学習データを取込み中…"), QString(), 0, std::max(n + 2, 1), _window.window_widget());
  progress.setWindowTitle(QStringLiteral("学習データ取込"));
  progress.setWindowModality(Qt::WindowModal);
  progress.setCancelButton(nullptr);
  progress.setMinimumDuration(0);
  // Keeps the dialog from closing or resetting itself at the maximum; both ways out of the import
  // close it explicitly.
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setValue(0);
  progress.show();
  pump_events();

  long long ok = 0, skipped = 0, total = 0;
  try {
    LearningDB db;
    for (int i = 0; i < n; ++i) {
      const QString name = QFileInfo(files[i]).fileName();
      progress.setLabelText(QStringLiteral("取込中: ") + name);
      pump_events();
      nlohmann::json doc;
      bool readable = false;
      {
        QFile f(files[i]);
        if (f.open(QIODevice::ReadOnly)) {
          const QByteArray bytes = f.readAll();
          // The final `false` turns parse exceptions off: broken JSON yields a discarded value,
          // and the file is skipped like one that cannot be opened.
          doc = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
          readable = !doc.is_discarded();
        }
      }
      if (!readable) {
        ++skipped;
        progress.setValue(i + 1);
        continue;
      }
      // Valid JSON that is no object ends the whole run through the catch below, unlike an
      // unreadable file, which is only skipped.
      if (!doc.is_object()) throw ImportError("プロジェクトファイルの形式が正しくありません: " + name.toStdString());
      const auto data = doc.find("training_data");
      // Missing, null and empty training data are treated alike: the file is skipped and the bar
      // still moves on.
      if (data == doc.end() || data->is_null() || data->empty()) {
        ++skipped;
        progress.setValue(i + 1);
        continue;
      }
      const std::vector<LearningSample> samples = learning_samples_from_project(doc);
      // The file is recorded by its bare name, without the folder, as in "dxfprj:plan.dxfprj".
      const long long added =
          db.import_dxfprj_training(samples, purpose, "dxfprj:" + name.toStdString(), 1.0);
      total += added;
      // Only a file that added rows counts as a success: files adding 5, 0 and 7 give two
      // successes and a total of 12.
      if (added > 0) ++ok;
      progress.setValue(i + 1);
      pump_events();
    }
    progress.setLabelText(QStringLiteral("形状クラスタを再構築中…"));
    pump_events();
    // The samples have been handed to the store by now, so a failed rebuild is ignored and the
    // import still reports its counts.
    try {
      ShapeClusterManager::rebuild_for_purpose(purpose, db);
    } catch (...) {
    }
    progress.setValue(n + 1);
    db.close();
  } catch (const std::exception& e) {
    // Closed before the warning opens, since the dialog does not close by itself and would stay up
    // behind it.
    progress.close();
    prompter().warning(_window.window_widget(), QStringLiteral("学習データ取込"),
                       QStringLiteral("取込中にエラーが発生しました:\n") + QString::fromStdString(e.what()));
    return;
  }
  progress.setValue(n + 2);
  progress.close();
  prompter().information(_window.window_widget(), QStringLiteral("学習データ取込 — 完了"),
                         QStringLiteral("Purpose「%1」として取込みました。\n\n"
                                        "  • 成功ファイル: %2 件\n"
                                        "  • スキップ（training_data 無し / 読込失敗）: %3 件\n"
                                        "  • 取込み件数: %4 件\n\n"
                                        "次回の AI 提案から反映されます。")
                             .arg(label)
                             .arg(ok)
                             .arg(skipped)
                             .arg(total));
  _window.window_status(QStringLiteral("📥 %1に %2 件の学習データを取込みました").arg(label).arg(total));
  _update_learning_counters();
}

// ---- template migration offer -------------------------------------------------------

long long LearningController::_offer_template_migration(LearningDB& db, const QString& purpose, long long n_accept_feedback) {
  // "declined" ends the offer at once, "auto" rebuilds without asking, and any other value asks.
  // The result is the number of templates added, 0 after a refusal or a failure.
  const QString mode = mode_setting(QStringLiteral("template_migration_mode"));
  if (mode == QLatin1String("declined")) return 0;
  const QString label = qs(purpose_label(purpose.toStdString()));
  if (mode != QLatin1String("auto")) {
    const QString text = QStringLiteral(
                             "%1の形状学習データ (shape_templates) が 0 件です。\n"
                             "過去の accept 履歴 %2 件から、面積と縦横比をもとに\n"
                             "逆算で shape_templates を再構築できます。\n\n"
                             "再構築すると、AI 提案の拾い率が大幅に改善する可能性があります。\n"
                             "（マイグレーションデータの重みは 0.5 = 信頼度低めで記録します）\n\n"
                             "再構築しますか？\n"
                             "- 「はい」: 即座に実行（数秒）\n"
                             "- 「いいえ」: 今回は実行せず、再度この提案を出さない設定にする")
                             .arg(label)
                             .arg(n_accept_feedback);
    const auto answer = prompter().question(_window.window_widget(), QStringLiteral("形状学習データの再構築"), text,
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes) {
      // Saving the refusal keeps the question from coming back; if that fails, it is asked again
      // next time. The key is shared by the purposes, so a no for glass also ends the offer for
      // sash.
      try {
        SettingsStore s(SettingsScope::Program);
        s.set_value(QStringLiteral("template_migration_mode"), QStringLiteral("declined"));
        s.sync();
      } catch (...) {
      }
      _window.window_status(QStringLiteral("形状学習データ再構築をスキップしました"));
      return 0;
    }
  }
  long long added = 0;
  try {
    const std::string p = purpose.toStdString();
    // The 0.5 is the weight the question above tells the user about, so the two have to change
    // together.
    added = db.migrate_feedback_to_shape_templates(p, 10.0, 5000, 0.5, true);
  } catch (...) {
    return 0;
  }
  if (added > 0) {
    // Clusters are rebuilt only after templates were added, and a failure here does not change the
    // count returned.
    try {
      ShapeClusterManager::rebuild_for_purpose(purpose.toStdString(), db);
    } catch (...) {
    }
    _window.window_status(QStringLiteral("✅ %1の形状学習データを %2 件再構築しました").arg(label).arg(added));
  }
  return added;
}

// ---- project-learning restore -------------------------------------------------------

void LearningController::_offer_project_learning_restore() {
  const QString hash = _sources.drawing_hash();
  // Records are looked up by the drawing's hash, so without one there is nothing to restore.
  if (hash.isEmpty()) return;
  DrawingView& view = _window.window_canvas();
  const QString mode = mode_setting(QStringLiteral("project_learning_restore"));
  if (mode == QLatin1String("off")) return;
  std::vector<AcceptRecord> records;
  // The records are copied out and the store goes out of scope with this block, so it is not held
  // open while the question waits for an answer.
  try {
    LearningDB db;
    records = db.get_accept_records_by_hash(hash.toStdString());
  } catch (...) {
    return;
  }
  if (records.empty()) return;
  const EntityList& ents = view.entities;
  // A match pairs a position in `records` with one in the canvas's own entity list, not with
  // copies. Neither list may change until the matches have been applied below.
  const std::vector<RestoreMatch> matches =
      match_accept_records(records, ents, [&view](const DrawingEntity& e) { return view._learn_scale(&e); });
  if (matches.empty()) return;
  const int m = static_cast<int>(matches.size());
  if (mode != QLatin1String("auto")) {
    const QString text = QStringLiteral(
                             "この DXF ファイルでは過去に %1 件の計測履歴があります。\n"
                             "そのうち %2 件の composed が現在の図面でも一致しました。\n\n"
                             "これらを自動的に選択しますか？\n"
                             "（「キャンセル」を選んでも履歴は保持されます。\n"
                             " 自動復元の有効/無効はステータスバー右クリックメニューで変更できます）")
                             .arg(records.size())
                             .arg(m);
    const auto answer = prompter().question(_window.window_widget(), QStringLiteral("プロジェクト学習の復元"), text,
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes) {
      _window.window_status(QStringLiteral("プロジェクト学習: 自動復元をスキップしました（候補 %1 件）").arg(m));
      return;
    }
  }
  try {
    // Has to come before the first entity is changed, because the closing message promises undo
    // with Ctrl+Z. A failed snapshot does not stop the restore.
    view.measure_save_snapshot();
  } catch (...) {
  }
  for (const RestoreMatch& match : matches) {
    DrawingEntity& e = *ents[match.entity];
    e.selected = true;
    // The restored entities all join the canvas's current measure group, whatever group they
    // belonged to when they were accepted.
    e.measure_group = view._measure_cur_grp;
    const std::string& p = records[match.record].purpose;
    // Only these three purposes are carried over; with another value in the record the entity's
    // purpose stays as it was.
    if (p == "glass" || p == "sash" || p == "structure") e.extra_mut().measure_purpose = p;
  }
  try {
    view.update();
    // Collected afresh from the whole canvas, so the signal also carries entities that were
    // selected before the restore.
    EntityList selected;
    for (const EntityPtr& e : view.entities) {
      if (e && e->selected) selected.push_back(e);
    }
    emit view.selectionChanged(selected);
  } catch (...) {
  }
  _window.window_status(QStringLiteral("✅ プロジェクト学習で %1 件を自動復元しました（Ctrl+Z で取り消し可能）").arg(m));
}

// ---- counters and status ------------------------------------------------------------

long long LearningController::_get_bundled_learning_samples() const { return _get_bundled_profile_metadata().second; }

std::pair<std::map<std::string, std::string>, long long> LearningController::_get_bundled_profile_metadata() const {
  try {
    // A path in _room_profile_file takes precedence over the default profile.
    const BundledProfileInfo info =
        read_bundled_profile(_room_profile_file.empty() ? room_profile_path() : _room_profile_file);
    std::map<std::string, std::string> meta;
    for (const auto& [k, v] : info.metadata.items()) {
      // Text is taken without its JSON quotes and numbers and booleans as written (3 becomes "3");
      // nulls, arrays and objects are left out.
      if (v.is_string()) meta[k] = v.get<std::string>();
      else if (v.is_number() || v.is_boolean()) meta[k] = v.dump();
    }
    return {meta, info.n_samples};
  } catch (...) {
    return {{}, 0};
  }
}

bool LearningController::_room_classifier_available() {
  // The classifier is usable once a general model has been trained and stored.
  try {
    // Asked first, so the store is not opened when the machine-learning support is absent.
    if (!ml_available()) return false;
    LearningDB db;
    return db.load_model().clf.has_value();
  } catch (...) {
    return false;
  }
}

QString LearningController::_build_learning_status_html() {
  LearningStatusData data;
  // A store that cannot be read leaves its figures at their defaults, and the page still shows the
  // bundled profile. The block also closes this LearningDB before _room_classifier_available opens
  // its own.
  try {
    LearningDB db;
    const ModelStats stats = db.get_model_stats();
    data.general = stats.general;
    data.by_type = stats.by_type;
    // A label that was never counted has no entry, and the default stays.
    if (auto it = stats.counts.find("accept"); it != stats.counts.end()) data.accepts = it->second;
    if (auto it = stats.counts.find("reject"); it != stats.counts.end()) data.rejects = it->second;
  } catch (...) {
  }
  const auto [meta, samples] = _get_bundled_profile_metadata();
  for (const auto& [k, v] : meta) data.profile_metadata[k] = v;
  data.bundled_samples = samples;
  data.ml_library_present = ml_available();
  data.classifier_available = _room_classifier_available();
  return QString::fromStdString(learning_status_html(data));
}

QString LearningController::_build_learning_counter_html() {
  try {
    const std::string purpose = _window.window_canvas()._measure_purpose;
    // Nothing learned yet: the counter shows zeros without making the store.
    if (!std::filesystem::exists(LearningDB::db_path()))
      return QString::fromStdString(learning_counter_html(purpose, {}, _last_learning_event));
    LearningDB db;
    return QString::fromStdString(
        learning_counter_html(purpose, db.get_purpose_breakdown(), _last_learning_event, _room_classifier_available()));
  } catch (...) {
    // The error text takes the place of the counter, so the labels do not go on showing old
    // numbers.
    return QStringLiteral("🧠 学習カウンター読込エラー");
  }
}

void LearningController::_update_learning_counters() {
  try {
    std::vector<QLabel*> labels = _sources.counter_labels();
    // Null labels are dropped first; if none remain, the store is not read at all. Otherwise the
    // HTML is built once and shared by the labels.
    labels.erase(std::remove(labels.begin(), labels.end(), nullptr), labels.end());
    if (labels.empty()) return;
    const QString html = _build_learning_counter_html();
    for (QLabel* label : labels) label->setText(html);
  } catch (...) {
  }
}

void LearningController::_on_learning_recorded(const QString& label, int delta, const QString& source) {
  try {
    _last_learning_event = LearningEvent{label.toStdString(), delta, source.toStdString()};
    // Stays empty when the store cannot be read, and the message is then made without totals. A
    // label missing from the counts reads as 0.
    std::optional<std::pair<long long, long long>> totals;
    try {
      LearningDB db;
      const auto counts = db.get_label_counts();
      const auto get = [&](const char* k) {
        const auto it = counts.find(k);
        return it == counts.end() ? 0LL : it->second;
      };
      totals = std::make_pair(get("accept"), get("reject"));
    } catch (...) {
    }
    _sources.timed_status(
        QString::fromStdString(learning_event_message(*_last_learning_event, totals, _room_classifier_available())), 8000);
    _update_learning_counters();
    // Made at the first feedback and then reused; the window's widget owns it.
    if (!_learning_status_timer) {
      _learning_status_timer = new QTimer(_window.window_widget());
      _learning_status_timer->setSingleShot(true);
      QObject::connect(_learning_status_timer, &QTimer::timeout, _learning_status_timer,
                       [this] { _refresh_learning_status_tab(); });
    }
    // Starting a running timer begins its 500 ms again, so a burst of feedback costs one refresh:
    // events at 0, 200 and 400 ms renew the page once, at about 900 ms.
    _learning_status_timer->start(500);
  } catch (...) {
  }
}

void LearningController::_refresh_learning_status_tab() {
  try {
    // With no page set the HTML is not built either, which spares reading the store.
    if (_learning_status_view) _learning_status_view->setHtml(_build_learning_status_html());
  } catch (...) {
  }
}

void LearningController::_on_similar_highlights_changed(int count) {
  // A count of zero or less leaves the current status message standing.
  if (count <= 0) return;
  _sources.timed_status(QStringLiteral("📐 似た形状が %1 個見つかりました — Tab で一括選択 / Esc で解除").arg(count), 10000);
}

}  // namespace korvane
