#include "ui/window/ollama_status.h"

#include "io/platform/settings_store.h"
#include "support/llm_stand_in.h"
#include "support/scripted_prompter.h"
#include "support/temp_settings.h"
#include "ui/window/status_line.h"

#include <QAction>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTest>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

#include <thread>

namespace korvane {
namespace {

using nlohmann::json;
using testing::kGiB;
using testing::LlmStandIn;
using testing::StandInAnswer;

// Picks menu entries by their text, submenus included, and keeps what each menu held.
class MenuPrompter : public testing::ScriptedPrompter {
 public:
  QString pick;  // part of the entry's text; empty chooses nothing
  struct Entry {
    QString text;
    bool enabled;
  };
  std::vector<Entry> entries;
  // Stands in for running the menu: returns the chosen action, or null as when a menu is
  // dismissed. The record is cleared first, so it describes only the latest menu.
  QAction* exec_menu(QMenu& menu, const QPoint&) override {
    entries.clear();
    QAction* chosen = nullptr;
    // A std::function because the lambda calls itself for submenus. A submenu's own title is not
    // recorded, only its entries, which land in the flat list at the place where the submenu
    // stood.
    std::function<void(QMenu&)> walk = [&](QMenu& m) {
      for (QAction* a : m.actions()) {
        if (a->menu()) {
          walk(*a->menu());
          continue;
        }
        if (a->isSeparator()) continue;
        entries.push_back({a->text(), a->isEnabled()});
        // The first match in menu order wins, and the entry's enabled flag is not looked at, so a
        // pick text must be specific enough to skip earlier entries.
        if (!pick.isEmpty() && !chosen && a->text().contains(pick)) chosen = a;
      }
    };
    walk(menu);
    return chosen;
  }
};

// The temporary settings home is the first member, so it is in place before the status object is
// built and is destroyed last. The status bar takes over the label as its child, and the timer
// belongs to the window.
struct StatusRig {
  testing::TempSettingsHome home;
  QMainWindow window;
  QLabel* label = new QLabel(QStringLiteral(" Ollama: 未確認 "));
  QTimer* timer = new QTimer(&window);
  OllamaStatus* status = nullptr;
  StatusRig() {
    window.statusBar()->addPermanentWidget(label);
    timer->setSingleShot(true);
    status = new OllamaStatus(&window, label, timer);
  }
  void probe_and_wait() {
    status->_update_ollama_status_label();
    wait_probe();
  }
  // Runs the event loop while it waits, for at most 20 seconds. A timeout fails the test but
  // returns only from this helper, so the caller's next lines still run.
  void wait_probe() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !status->probe_running(); }, 20000));
  }
};

// Gives the same capabilities for both models, so the menu's embedding-only mark on bge-m3 has to
// rest on something other than this answer.
StandInAnswer models_server(const std::string& path, const json&) {
  if (path == "/api/tags")
    return {200, LlmStandIn::tags({{"qwen3:8b", 5.2 * kGiB}, {"bge-m3", 1.2 * kGiB}})};
  if (path == "/api/show") return {200, R"({"capabilities":["completion"]})"};
  return {404, "{}"};
}

TEST(OllamaStatusLabel, RedWithoutServerAndProbedRarely) {
  StatusRig rig;
  // Nothing is expected to listen on this local port, so the connection is refused at once.
  LlmStandIn::point_client_here("http://127.0.0.1:1");
  rig.probe_and_wait();
  EXPECT_EQ(rig.label->text(), " 🔴 Ollama: 未起動 ");
  EXPECT_TRUE(rig.label->styleSheet().contains("background:#3a1a1a"));
  EXPECT_TRUE(rig.label->toolTip().startsWith("Ollama サーバーが起動していません。\n"));
  EXPECT_TRUE(rig.timer->isActive());
  // In milliseconds: 30 minutes without a server, against 300000, or 5 minutes, when one answers.
  EXPECT_EQ(rig.timer->interval(), 1800000);
}

TEST(OllamaStatusLabel, GreenWithAModelAndTheStepOff) {
  // Declared before the rig, so the rig is torn down first and the server is still there until
  // then.
  LlmStandIn server;
  StatusRig rig;
  server.on(models_server);
  rig.probe_and_wait();
  EXPECT_EQ(rig.label->text(), " 🟢 Ollama: qwen3:8b (待機) ");
  EXPECT_TRUE(rig.label->styleSheet().contains("color:#4caf50"));
  EXPECT_TRUE(rig.label->toolTip().contains("モデル: qwen3:8b\nタイムアウト: 30s\n"));
  EXPECT_EQ(rig.timer->interval(), 300000);
  // The probe worked out the vision order for the status text.
  EXPECT_TRUE(OllamaClient::vision_models_cached().has_value());
}

// What a label shows: its text as it is, or what the rich-text reading of it leaves.
QString shown_text(const QLabel& label) {
  // Follows QLabel's own rule: automatic format counts as rich text when the text looks like
  // markup. A label passes whether it escapes the name or is set to plain text.
  const bool rich = label.textFormat() == Qt::RichText ||
                    (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
  return rich ? QTextDocumentFragment::fromHtml(label.text()).toPlainText() : label.text();
}
QString shown_tooltip(const QString& tip) {
  return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

TEST(OllamaStatusLabel, ModelNamesFromTheServerAreShownAsPlainText) {
  const std::string evil = "<b><font color=red size=7>EVIL</font></b><img src=x>qwen3:8b";
  LlmStandIn server;
  StatusRig rig;
  server.on([&](const std::string& path, const json&) -> StandInAnswer {
    if (path == "/api/tags") return {200, LlmStandIn::tags({{evil, 5.2 * kGiB}})};
    if (path == "/api/show") return {200, R"({"capabilities":["completion"]})"};
    return {404, "{}"};
  });
  {
    SettingsStore store(SettingsScope::Program);
    // Stored as the chosen model, so the label and tooltip must print this very name. The block
    // ends the store before the probe starts.
    store.set_value(QStringLiteral("ollama_model"), QString::fromStdString(evil));
    store.sync();
  }
  rig.probe_and_wait();
  EXPECT_EQ(shown_text(*rig.label), QString::fromStdString(" 🟢 Ollama: " + evil + " (待機) "));
  EXPECT_TRUE(shown_tooltip(rig.label->toolTip()).contains(QString::fromStdString("モデル: " + evil + "\n")));

  // A status message naming it keeps its tags in the full-text tooltip too.
  StatusLine line;
  // Too narrow for the long message, so the full text has to be carried by the tooltip.
  line.resize(80, 20);
  line.show_permanent(QString::fromStdString(evil + " を読み込みました（とても長い説明の続き）"));
  EXPECT_TRUE(shown_tooltip(line.toolTip()).startsWith(QString::fromStdString(evil)));
}

TEST(OllamaStatusLabel, MenuListsModelsAndSwitchesOff) {
  LlmStandIn server;
  StatusRig rig;
  server.on(models_server);
  rig.probe_and_wait();
  MenuPrompter prompts;
  ScopedPrompter scoped(&prompts);
  prompts.pick = QStringLiteral("使用しない（無効化）");
  rig.status->_show_ollama_context_menu({0, 0});
  std::vector<std::pair<QString, bool>> texts;
  for (const auto& e : prompts.entries) texts.push_back({e.text, e.enabled});
  const std::vector<std::pair<QString, bool>> expected = {
      {"□ AI 提案で Ollama を補強利用 (現在 OFF)", true},
      {"✓ 自動（推奨） → 現在: qwen3:8b", true},
      {"　 bge-m3（1.2GB・埋込専用＝選択不可）", false},
      {"　 qwen3:8b（5.2GB・8B）", true},
      {"　 使用しない（無効化）", true},
      {"📊 Ollama 詳細状態を表示", true}};
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(rig.window.statusBar()->currentMessage(), "Ollama を使用しない設定にしました");
  EXPECT_EQ(SettingsStore(SettingsScope::Program).value("ollama_model").toString(), "off");
  // The menu action started a probe of its own; until it ends the label still shows the earlier
  // state.
  rig.wait_probe();
  EXPECT_EQ(rig.label->text(), " 🟡 Ollama: モデル未選択 ");
  EXPECT_TRUE(rig.label->toolTip().contains("  ・bge-m3（1.2GB・埋込専用＝生成不可）"));

  // Fixing a model names it; the switch entry turns the step on.
  prompts.pick = QStringLiteral("qwen3:8b（");
  // The pick ends in an opening bracket because the automatic entry, which comes earlier in the
  // menu, names the same model without one and would otherwise be chosen.
  rig.status->_show_ollama_context_menu({0, 0});
  EXPECT_EQ(rig.window.statusBar()->currentMessage(), "使用モデル: qwen3:8b に固定しました");
  rig.wait_probe();
  prompts.pick = QStringLiteral("AI 提案で Ollama");
  rig.status->_show_ollama_context_menu({0, 0});
  EXPECT_EQ(rig.window.statusBar()->currentMessage(), "AI 提案 Ollama 補強: ON に切替えました");
  rig.wait_probe();
  EXPECT_EQ(rig.label->text(), " 🟢 Ollama: qwen3:8b (AI使用) ");
}

TEST(OllamaStatusLabel, AMenuActionDuringAProbeStartsNone) {
  LlmStandIn server;
  StatusRig rig;
  // The handler waits for a flag that the test body sets, so the two run on different threads and
  // share atomics.
  std::atomic<int> tags{0};
  std::atomic<bool> release{false};
  server.on([&](const std::string& path, const json& body) {
    StandInAnswer a = models_server(path, body);
    // The running probe's availability check answers once the menu action
    // below is done, within the check's own 2 s limit.
    if (path == "/api/tags" && tags++ == 0) {
      // Only the first tags request gets here, since the counter is 0 just once; later requests
      // answer straight away. The 1.9 second cap ends the wait even if the flag is never set.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1900);
      while (!release && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return a;
  });
  rig.status->_update_ollama_status_label();
  ASSERT_TRUE(rig.status->probe_running());
  // The probe's request is the one held back, not one the menu makes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tags > 0; }, 5000));
  MenuPrompter prompts;
  ScopedPrompter scoped(&prompts);
  prompts.pick = QStringLiteral("AI 提案で Ollama");
  rig.status->_show_ollama_context_menu({0, 0});
  EXPECT_EQ(rig.window.statusBar()->currentMessage(), "AI 提案 Ollama 補強: ON に切替えました");
  EXPECT_TRUE(rig.status->probe_running());
  // A second probe would show up as another thread child, so one child proves that the menu action
  // joined the running probe.
  EXPECT_EQ(rig.status->findChildren<QThread*>().size(), 1);
  EXPECT_EQ(rig.label->text(), " Ollama: 未確認 ");
  // The running probe paints the switched state when it ends.
  release = true;
  rig.wait_probe();
  EXPECT_EQ(rig.label->text(), " 🟢 Ollama: qwen3:8b (AI使用) ");
}

TEST(OllamaStatusLabel, StatusEntryShowsTheSummary) {
  StatusRig rig;
  LlmStandIn::point_client_here("http://127.0.0.1:1");
  MenuPrompter prompts;
  ScopedPrompter scoped(&prompts);
  prompts.pick = QStringLiteral("📊");
  rig.status->_show_ollama_context_menu({0, 0});
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, "Ollama 状態");
  EXPECT_EQ(prompts.shown[0].text, "❌ Ollama 未起動（起動すると図面TEXTの解釈補助が有効になります）");
  // Without a server the menu holds the automatic entry, the "not found" entry and "off".
  std::vector<QString> texts;
  // Index 0 is the switch entry for AI suggestions, so the model entries are checked from index 1.
  for (const auto& e : prompts.entries) texts.push_back(e.text);
  EXPECT_EQ(texts[1], "✓ 自動（推奨） → 候補なし");
  EXPECT_EQ(texts[2], "（モデル未検出： ollama pull qwen3:8b で導入）");
  EXPECT_EQ(texts[3], "　 使用しない（無効化）");
}

}  // namespace
}  // namespace korvane
