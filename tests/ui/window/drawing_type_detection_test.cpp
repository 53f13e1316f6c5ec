// Drawing-type detection after a load, against a loopback stand-in for the
// LLM server: the answer for the open drawing only, the entity limit, an
// unreadable answer, and a close that does not wait for a slow server.
#include "window_fixture.h"

#include "core/llm/ollama_client.h"
#include "core/platform/tracked_threads.h"
#include "io/platform/settings_store.h"
#include "support/llm_stand_in.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/drawing_type_controller.h"

#include <QTest>

#include <atomic>

namespace korvane::testing {
namespace {

using json = nlohmann::json;

class DrawingTypeDetection : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    server.on([this](const std::string& path, const json& body) -> StandInAnswer {
      if (path == "/api/tags") return {200, LlmStandIn::tags({{"llava-v:7b", 4 * kGiB}})};
      // One model is listed, and /api/show gives it the vision capability; any path not handled
      // here gets a 404.
      if (path == "/api/show")
        return {200,
                json{{"capabilities", {"completion", "vision"}}, {"model_info", {{"general.architecture", "x"}}}}.dump()};
      if (path == "/api/generate") {
        // Counted before the delayed reply is even returned, so a test that sees `generates` rise
        // knows a request is still in flight when `delay` is long.
        ++generates;
        return {200, LlmStandIn::reply(answer), delay};
      }
      return {404, "{}"};
    });
  }
  // Puts n parallel lines straight into the view without loading a file: entities(3) gives ids 1
  // to 3 at y = 0, 1 and 2.
  void entities(std::size_t n) {
    EntityList list;
    for (std::size_t i = 0; i < n; ++i) {
      auto e = std::make_shared<DrawingEntity>("LINE", static_cast<long long>(i + 1));
      e->points = {{0.0, static_cast<double>(i)}, {10.0, static_cast<double>(i)}};
      list.push_back(e);
    }
    window->_view->set_entities(list);
  }
  LlmStandIn server;
  std::string answer = "Plan.";
  std::chrono::milliseconds delay{0};
  std::atomic<int> generates{0};
};

TEST_F(DrawingTypeDetection, AnswerIsShownForTheOpenDrawing) {
  // The largest count that is still sent; 10001 is refused in a later test.
  entities(10000);
  window->drawing_type()._schedule_ai_drawing_type_detection(QStringLiteral("読込完了"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->_view->_detected_drawing_type.has_value(); }, 10000));
  // The reply "Plan." is matched despite its capital and full stop, and the status line appends
  // the Japanese name to the message passed in.
  EXPECT_EQ(*window->_view->_detected_drawing_type, "plan");
  EXPECT_EQ(status(), QStringLiteral("読込完了  📋 図面種別: 平面図"));
}

// "使用しない（無効化）": no picture of the drawing is posted.
TEST_F(DrawingTypeDetection, SwitchedOffPostsNoPicture) {
  {
    SettingsStore store(SettingsScope::Program);
    store.set_value(QStringLiteral("ollama_model"), QStringLiteral("off"));
    store.sync();
  }
  entities(10);
  window->drawing_type()._schedule_ai_drawing_type_detection(QStringLiteral("読込完了"));
  // `threads()` may be null here, hence the checks. The second join covers work that the processed
  // events might start.
  if (window->drawing_type().threads()) window->drawing_type().threads()->join_all();
  QApplication::processEvents();
  if (window->drawing_type().threads()) window->drawing_type().threads()->join_all();
  EXPECT_EQ(generates.load(), 0);
  EXPECT_TRUE(server.requests_to("/api/generate").empty());
  EXPECT_FALSE(window->_view->_detected_drawing_type.has_value());
}

TEST_F(DrawingTypeDetection, TooManyEntitiesAreNotSentButStillCancelTheLastOne) {
  entities(10);
  // Holds back A's reply so that B is scheduled while A is still pending.
  delay = std::chrono::milliseconds(300);
  window->drawing_type()._schedule_ai_drawing_type_detection(QStringLiteral("A"));
  QTest::qWaitFor([&] { return generates.load() > 0; }, 5000);
  entities(10001);
  window->drawing_type()._schedule_ai_drawing_type_detection(QStringLiteral("B"));
  window->drawing_type().threads()->join_all();
  // A result queued for the window's event loop gets its turn here; without this, the check below
  // could pass just because nothing had been delivered yet.
  QTest::qWait(50);
  QApplication::processEvents();
  EXPECT_FALSE(window->_view->_detected_drawing_type.has_value());
  // The single request is A's: B posted none, yet A's answer was still dropped.
  EXPECT_EQ(generates.load(), 1);
}

TEST_F(DrawingTypeDetection, OnlyTheLaterDrawingsAnswerIsApplied) {
  entities(10);
  delay = std::chrono::milliseconds(300);
  answer = "elevation";
  window->drawing_type()._schedule_ai_drawing_type_detection(QStringLiteral("A"));
  QTest::qWaitFor([&] { return generates.load() > 0; }, 5000);
  answer = "わかりません";  // B's answer cannot be read as a type
  delay = std::chrono::milliseconds(0);
  window->drawing_type()._schedule_ai_drawing_type_detection(QStringLiteral("B"));
  window->drawing_type().threads()->join_all();
  QTest::qWaitFor([&] { return window->_view->_detected_drawing_type.has_value(); }, 5000);
  QApplication::processEvents();
  // An unreadable reply is stored as "unknown" rather than left empty; "elevation" here would mean
  // A's late answer had won.
  EXPECT_EQ(window->_view->_detected_drawing_type.value_or(""), "unknown");
  EXPECT_EQ(status(), QStringLiteral("B  📋 図面種別: 不明"));
}

TEST_F(DrawingTypeDetection, ClosingDoesNotWaitForASlowImageRequest) {
  entities(10);
  // Far longer than the 5-second wait below, so the reply is still outstanding when the window
  // closes.
  delay = std::chrono::milliseconds(60000);
  window->drawing_type()._schedule_ai_drawing_type_detection(QStringLiteral("A"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return generates.load() > 0; }, 5000));
  window->close();  // aborts the request and joins the threads
  EXPECT_EQ(window->drawing_type().threads()->running(), 0u);
  EXPECT_FALSE(window->_view->_detected_drawing_type.has_value());
}

TEST(DrawingTypeDetectionNoServer, NothingIsShown) {
  LlmStandIn::point_client_here("http://127.0.0.1:1");
  // The settings home and the prompter are declared before the window, so they are in place when
  // it is built and outlive it.
  TempSettingsHome home;
  ScriptedPrompter prompts;
  ScopedPrompter scoped(&prompts);
  MainWindow w;
  w.drawing_type()._schedule_ai_drawing_type_detection(QStringLiteral("A"));
  w.drawing_type().threads()->join_all();
  QApplication::processEvents();
  EXPECT_FALSE(w._view->_detected_drawing_type.has_value());
}

}  // namespace
}  // namespace korvane::testing
