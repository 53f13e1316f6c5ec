/*
 * Keeps a status bar label in step with the local Ollama server and offers a context menu for its
 * settings. A probe object asks the server on its own thread and reports through a signal. The GUI
 * side then repaints the label and starts the single-shot timer that leads to the next probe. Menu
 * choices are written to the program settings, which the client reads back through a callback, and
 * a new probe is requested after each change. Requests made from GUI code go through
 * run_off_gui_thread.
 */
#include "ui/window/ollama_status.h"

#include "core/llm/ollama_client.h"
#include "io/platform/settings_store.h"
#include "ui/window/prompter.h"
#include "ui/window/text_lines.h"

#include <QAction>
#include <QMenu>
#include <QStatusBar>

namespace korvane {

namespace {

const QString kAiSuggestKey = QStringLiteral("use_ollama_in_ai_suggest");
const QString kModelKey = QStringLiteral("ollama_model");

const char* const kGreenStyle =
    "QLabel{padding:2px 8px; color:#4caf50; font-size:11px;background:#1a3a1a; border-radius:3px;}";

// A settings store that cannot be read counts as "off", the same as a missing value, so the LLM
// step has to be switched on explicitly.
bool llm_step_on() {
  try {
    SettingsStore store(SettingsScope::Program);
    return store.value(kAiSuggestKey, false).toBool();
  } catch (...) {
    return false;
  }
}

QString model_setting() {
  try {
    SettingsStore store(SettingsScope::Program);
    return store.value(kModelKey, QStringLiteral("auto")).toString();
  } catch (...) {
    return QStringLiteral("auto");
  }
}

QString one_decimal(double v) { return QString::number(v, 'f', 1); }

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Runs on the probe thread and touches no widgets; its findings travel in the `done` signal. The
// signal has to be emitted on failure too, because ending the thread and planning the next probe
// both hang on it.
void OllamaProbe::run() {
  bool available = false;
  QString model;
  int timeout = 0;
  double ram = 0.0;
  try {
    if (OllamaClient::is_available()) {
      const auto [name, t] = OllamaClient::select_model();
      ram = OllamaClient::get_available_ram_gb();
      // The result is dropped, and the call has its own try block so that a failure here does not
      // make a running server look unavailable.
      try {
        OllamaClient::pick_vision_models();
      } catch (...) {
      }
      available = true;
      // Without a usable model the name stays empty while `available` is true.
      // _apply_ollama_status shows that pair as the yellow state.
      if (name) {
        model = q(*name);
        timeout = t;
      }
    }
  } catch (...) {
    available = false;
    model.clear();
    timeout = 0;
    ram = 0.0;
  }
  emit done(available, model, timeout, ram);
}

OllamaStatus::OllamaStatus(QMainWindow* window, QLabel* label, QTimer* timer)
    : QObject(window), window_(window), label_(label), timer_(timer) {
  // The reader captures nothing and opens its own store at each call, so it does not depend on the
  // lifetime of this object and sees a changed setting at once. With no stored value it returns
  // nullopt, which the client can tell from an empty one.
  OllamaClient::set_setting_reader([]() -> std::optional<std::string> {
    SettingsStore store(SettingsScope::Program);
    if (!store.contains(kModelKey)) return std::nullopt;
    return store.value(kModelKey).toString().toStdString();
  });
  if (timer_) connect(timer_, &QTimer::timeout, this, &OllamaStatus::_update_ollama_status_label);
  if (label_) {
    // The model name comes from the server: never markup.
    label_->setTextFormat(Qt::PlainText);
    label_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(label_, &QLabel::customContextMenuRequested, this,
            [this](const QPoint& p) { _show_ollama_context_menu(label_->mapToGlobal(p)); });
  }
}

OllamaStatus::~OllamaStatus() {
  // The probe ends within its request time-outs; the window waits for it.
  if (probe_thread_) {
    // quit() has to be called here: the one connected to `done` is delivered through the GUI
    // thread's event loop, which stands still during wait(). Destroying a QThread that is still
    // running would abort the program.
    probe_thread_->quit();
    probe_thread_->wait();
  }
}

void OllamaStatus::_update_ollama_status_label() {
  // A set `probe_thread_` means that a probe is under way, so at most one runs at a time. The
  // pointer is cleared when its thread has finished, and a call made before that does nothing.
  if (!label_ || probe_thread_) return;
  try {
    auto* thread = new QThread(this);
    // Created without a parent, since an object with a parent cannot be moved to another thread.
    // Its deletion is tied to the thread's `finished` signal instead.
    auto* worker = new OllamaProbe;
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &OllamaProbe::run);
    // The queued connection makes the slot run on the thread of this object, where the label may
    // be touched, and not on the probe thread that emits the signal.
    connect(worker, &OllamaProbe::done, this, &OllamaStatus::_on_ollama_probe_done, Qt::QueuedConnection);
    connect(worker, &OllamaProbe::done, thread, &QThread::quit);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, thread] {
      // The comparison makes sure that a late `finished` of an older thread does not clear the
      // pointers of a newer probe.
      if (probe_thread_ == thread) {
        probe_thread_ = nullptr;
        probe_worker_ = nullptr;
      }
    });
    probe_thread_ = thread;
    probe_worker_ = worker;
    thread->start();
  } catch (...) {
    probe_thread_ = nullptr;
    probe_worker_ = nullptr;
  }
}

void OllamaStatus::_on_ollama_probe_done(bool available, const QString& model, int timeout_s, double ram_gb) {
  try {
    _apply_ollama_status(available, model, timeout_s, ram_gb);
  } catch (...) {
  }
  // Outside the try block, so that polling goes on even if painting the label failed. The timer is
  // single-shot, and the interval depends on whether the server answered.
  if (timer_) timer_->start(available ? up_ms_ : down_ms_);
}

// The states are tested from worst to best: no server is red, a server without a model is yellow,
// the rest is green. Each of the first two returns early, so the last part can rely on a model
// name being there.
void OllamaStatus::_apply_ollama_status(bool available, const QString& model, int timeout_s, double ram_gb) {
  if (!label_) return;
  try {
    if (!available) {
      label_->setText(QStringLiteral(" 🔴 Ollama: 未起動 "));
      label_->setStyleSheet(QStringLiteral(
          "QLabel{padding:2px 8px; color:#888; font-size:11px;background:#3a1a1a; border-radius:3px;}"));
      label_->setToolTip(QStringLiteral("Ollama サーバーが起動していません。\n"
                                        "ローカル統計のみで AI 提案が動作します。\n"
                                        "Ollama を有効化するには ollama serve を起動してください。"));
      return;
    }
    if (model.isEmpty()) {
      label_->setText(QStringLiteral(" 🟡 Ollama: モデル未選択 "));
      label_->setStyleSheet(QStringLiteral(
          "QLabel{padding:2px 8px; color:#fa0; font-size:11px;background:#3a2f1a; border-radius:3px;}"));
      std::vector<LlmModelDetail> details;
      try {
        // Asked for in the yellow state alone, so that the tooltip can list what is installed. A
        // failed request leaves the list empty and does not reach the outer handler, which would
        // paint the error state.
        details = run_off_gui_thread([] { return OllamaClient::list_model_details(); });
      } catch (...) {
      }
      QStringList lines;
      if (!details.empty()) {
        lines << QStringLiteral("Ollama 起動中。検出モデル:");
        for (const auto& d : details)
          lines << QStringLiteral("  ・") + q(d.name) + QStringLiteral("（") + one_decimal(d.size_gb) +
                       QStringLiteral("GB") + (d.is_embedding ? QStringLiteral("・埋込専用＝生成不可") : QString()) +
                       QStringLiteral("）");
        lines << QStringLiteral("利用可能 RAM: ") + one_decimal(ram_gb) + QStringLiteral(" GB");
        lines << QStringLiteral("★右クリック →「🧠使用モデルを選択」で明示指定できます。");
      } else {
        lines << QStringLiteral("Ollama 起動中だがモデルが未インストールです。")
              << QStringLiteral("利用可能 RAM: ") + one_decimal(ram_gb) + QStringLiteral(" GB")
              << QStringLiteral("コマンドプロンプトで  ollama pull qwen3:8b  を実行してください。");
      }
      label_->setToolTip(plain_tooltip(lines.join(QLatin1Char('\n'))));
      return;
    }
    const bool on = llm_step_on();
    label_->setText(QStringLiteral(" 🟢 Ollama: ") + model +
                    (on ? QStringLiteral(" (AI使用) ") : QStringLiteral(" (待機) ")));
    label_->setStyleSheet(QString::fromUtf8(kGreenStyle));
    QStringList lines = {QStringLiteral("Ollama 稼働中"), QStringLiteral("モデル: ") + model,
                         QStringLiteral("タイムアウト: ") + QString::number(timeout_s) + QStringLiteral("s"),
                         QStringLiteral("利用可能 RAM: ") + one_decimal(ram_gb) + QStringLiteral(" GB"),
                         QStringLiteral("PCスペックに応じて自動選択"), QString()};
    if (on) {
      lines << QStringLiteral("AI 提案で結果を補強（オプション ON）");
    } else {
      lines << QStringLiteral("AI 提案では未使用（ローカル UnifiedScorer のみ）。")
            << QStringLiteral("Ollama を補強利用したい場合は QSettings の")
            << QStringLiteral("'use_ollama_in_ai_suggest' を True にしてください。");
    }
    label_->setToolTip(plain_tooltip(lines.join(QLatin1Char('\n'))));
  } catch (...) {
    label_->setText(QStringLiteral(" 🔴 Ollama: エラー "));
    label_->setStyleSheet(QStringLiteral("QLabel{padding:2px 8px; color:#f88; font-size:11px;}"));
  }
}

void OllamaStatus::show_timed(const QString& text, int ms) {
  if (window_ && window_->statusBar()) window_->statusBar()->showMessage(text, ms);
}

// Reads the settings, builds the menu, shows it and then acts on the chosen entry. Model entries
// carry the value to be stored as their data; the toggle and the status entry carry none and are
// recognised by their pointers.
void OllamaStatus::_show_ollama_context_menu(const QPoint& global_pos) {
  const bool on = llm_step_on();
  const QString setting = model_setting();
  QMenu menu(label_ ? static_cast<QWidget*>(label_) : window_);
  QAction* toggle = menu.addAction(on ? QStringLiteral("✓ AI 提案で Ollama を補強利用 (現在 ON)")
                                      : QStringLiteral("□ AI 提案で Ollama を補強利用 (現在 OFF)"));
  toggle->setToolTip(QStringLiteral("ON: AI 提案にローカル UnifiedScorer + Ollama (LLM) の両方を使う。\n"
                                    "    精度向上の可能性があるが、実行時間が伸びる。\n"
                                    "OFF: ローカル UnifiedScorer のみ使う（高速・安定）。\n"
                                    "\n"
                                    "いずれもステータスバーの「Ollama 待機」表記が変わる。"));
  menu.setToolTipsVisible(true);
  menu.addSeparator();
  QMenu* models = menu.addMenu(QStringLiteral("🧠 使用モデルを選択"));
  std::vector<LlmModelDetail> details;
  std::optional<std::string> automatic;
  try {
    // Both questions go in one trip off the GUI thread. The automatic choice is asked for only
    // when something is installed; on an error both results are emptied and the menu still opens.
    std::tie(details, automatic) = run_off_gui_thread([] {
      auto d = OllamaClient::list_model_details();
      auto best = d.empty() ? std::optional<std::string>() : OllamaClient::pick_best_installed();
      return std::make_pair(d, best);
    });
  } catch (...) {
    details.clear();
    automatic.reset();
  }
  auto mark = [](bool checked) { return checked ? QStringLiteral("✓ ") : QStringLiteral("　 "); };
  // An empty setting counts as automatic, so one entry has the tick even if nothing was ever
  // chosen.
  const bool is_auto = setting.isEmpty() || setting == QLatin1String("auto");
  QAction* auto_entry = models->addAction(
      mark(is_auto) + QStringLiteral("自動（推奨）") +
      (automatic ? QStringLiteral(" → 現在: ") + q(*automatic) : QStringLiteral(" → 候補なし")));
  auto_entry->setData(QStringLiteral("auto"));
  models->addSeparator();
  if (details.empty()) models->addAction(QStringLiteral("（モデル未検出： ollama pull qwen3:8b で導入）"))->setEnabled(false);
  for (const auto& d : details) {
    // Embedding models are listed so that the user can see they are installed, but they cannot
    // generate text and are therefore disabled and carry no data.
    if (d.is_embedding) {
      models->addAction(QStringLiteral("　 ") + q(d.name) + QStringLiteral("（") + one_decimal(d.size_gb) +
                        QStringLiteral("GB・埋込専用＝選択不可）"))
          ->setEnabled(false);
      continue;
    }
    QAction* a = models->addAction(mark(setting == q(d.name)) + q(d.name) + QStringLiteral("（") +
                                   one_decimal(d.size_gb) + QStringLiteral("GB") +
                                   (d.params.empty() ? QString() : QStringLiteral("・") + q(d.params)) +
                                   QStringLiteral("）"));
    a->setData(q(d.name));
  }
  models->addSeparator();
  QAction* off = models->addAction(mark(setting == QLatin1String("off")) + QStringLiteral("使用しない（無効化）"));
  off->setData(QStringLiteral("off"));
  menu.addSeparator();
  QAction* status = menu.addAction(QStringLiteral("📊 Ollama 詳細状態を表示"));

  QAction* chosen = prompter().exec_menu(menu, global_pos);
  if (!chosen) return;
  if (chosen == toggle) {
    // `on` is the state read before the menu opened, so the new value is its opposite. The
    // messages below follow the same logic: a former ON reports the switch to OFF.
    SettingsStore(SettingsScope::Program).set_value(kAiSuggestKey, !on);
    _update_ollama_status_label();
    show_timed(on ? QStringLiteral("AI 提案 Ollama 補強: OFF に切替えました")
                  : QStringLiteral("AI 提案 Ollama 補強: ON に切替えました"),
               5000);
    return;
  }
  if (chosen == status) {
    QString text;
    try {
      text = q(run_off_gui_thread([] { return OllamaClient::get_status_summary(); }));
    } catch (const std::exception& e) {
      text = QStringLiteral("エラー: ") + QString::fromUtf8(e.what());
    }
    prompter().message(QMessageBox::Information, window_, QStringLiteral("Ollama 状態"), text, QMessageBox::Ok,
                       QMessageBox::NoButton);
    return;
  }
  const QString value = chosen->data().toString();
  // Entries without data end here, so that an empty model name is not written to the settings.
  if (value.isEmpty()) return;
  SettingsStore(SettingsScope::Program).set_value(kModelKey, value);
  std::optional<std::string> now;
  try {
    // The setting is already stored at this point, and the cache has to be emptied before the
    // selection, or an earlier choice could be returned. The result serves the message alone; if
    // the request fails, the message for automatic mode says that there is no candidate.
    now = run_off_gui_thread([] {
      OllamaClient::clear_model_cache();
      return OllamaClient::select_model(true).first;
    });
  } catch (...) {
    now.reset();
  }
  _update_ollama_status_label();
  if (value == QLatin1String("off")) {
    show_timed(QStringLiteral("Ollama を使用しない設定にしました"), 6000);
  } else if (value == QLatin1String("auto")) {
    show_timed(QStringLiteral("使用モデル: 自動選択（現在 ") + (now ? q(*now) : QStringLiteral("候補なし")) +
                   QStringLiteral("）"),
               6000);
  } else {
    show_timed(QStringLiteral("使用モデル: ") + value + QStringLiteral(" に固定しました"), 6000);
  }
}

// Builds the label, the timer and the status object and starts the first probe at once. The status
// bar takes over the label, and the window is the parent of the other two, so the caller must not
// delete the returned pointer. On an exception it is null.
OllamaStatus* add_ollama_status_label(QMainWindow* window) {
  try {
    auto* label = new QLabel(QStringLiteral(" Ollama: 未確認 "));
    label->setStyleSheet(QStringLiteral("QLabel{padding:2px 8px; color:#aaa; font-size:11px;}"));
    label->setToolTip(
        join_lines({"Ollama 動作状態", "★右クリック → 🧠使用モデルを選択（導入済みモデル一覧）／AI提案補強の切替／詳細状態",
               "緑: 利用可能 / 黄: 一部機能 / 赤: 未起動"}));
    window->statusBar()->addPermanentWidget(label);
    auto* timer = new QTimer(window);
    timer->setSingleShot(true);
    auto* status = new OllamaStatus(window, label, timer);
    status->_update_ollama_status_label();
    // A first wait of 300000 ms, or five minutes. The result of the probe is queued and arrives
    // later, restarting the timer with its own interval; this one takes effect if the probe could
    // not be started.
    timer->start(300000);
    return status;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace korvane
