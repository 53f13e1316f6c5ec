/*
 * Runs the real update check against small HTTP servers on the loopback address and looks at what
 * the user would be shown. A server thread answers the fetch, the check posts its notice to the
 * event loop, a scripted prompter stands in for the message box, and a callback collects addresses
 * instead of opening a browser. A scripted reply has to be set before the check starts, and posted
 * events have to be processed before the results are read. Other cases call the fetch directly,
 * where a refused or late reply shows up as an exception.
 */
#include "app/version_check.h"
#include "core/platform/app_version.h"
#include "support/scripted_prompter.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace korvane {
namespace {

// A version service on 127.0.0.1 with an ephemeral port.
class VersionService {
 public:
  VersionService() {
    server_.Get("/api/korvane/version.json", [this](const httplib::Request& req, httplib::Response& res) {
      user_agent_ = req.get_header_value("User-Agent");
      // A held reply waits until the test lets it go (or the server stops).
      while (hold_ && server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // Stays false when the wait ended because the server stopped while the hold was still on.
      replied_ = !hold_;
      res.set_content(body_, "application/json");
    });
    // Binding before the thread starts makes the port known at once. The constructor then waits
    // until the server is running, so a test can neither send a request too early nor stop a
    // server that has not yet begun to listen.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The hold is lifted first so that a handler still waiting in its loop can finish. The join has
  // to come before the members are destroyed: the handler uses them, and destroying a joinable
  // std::thread terminates the program.
  ~VersionService() {
    hold_ = false;
    server_.stop();
    thread_.join();
  }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/api/korvane/version.json";
  }
  // Called before a request is made, because the server thread reads the body without a lock; the
  // flags that change during a request are atomic.
  void answer(std::string body, bool hold = false) {
    body_ = std::move(body);
    hold_ = hold;
  }
  void release() { hold_ = false; }
  bool replied() const { return replied_; }
  std::string user_agent() const { return user_agent_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::string body_;
  std::atomic<bool> hold_{false};
  std::atomic<bool> replied_{false};
  std::string user_agent_;
};

struct CheckRun {
  testing::ScriptedPrompter prompts;
  std::vector<QUrl> opened;
};

// Runs one whole check against the service and lets the posted notice run.
void run_check(VersionService& service, CheckRun& run, QMessageBox::StandardButton answer,
               double timeout = 2.0) {
  // The window is declared before the check, so the check is destroyed first and its parent window
  // outlives it.
  QWidget window;
  ScopedPrompter scoped(&run.prompts);
  run.prompts.answers.push_back(answer);
  const std::string url = service.url();
  auto check = start_update_check(
      &window, [url, timeout](FetchCancel& c) { return _fetch_latest_info(url, timeout, &c); },
      [&](const QUrl& u) { run.opened.push_back(u); return true; });
  // Waiting covers the fetch alone. The notice is posted to this thread, so without the two calls
  // below it would not have run when the caller looks at the prompts.
  check->wait();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

TEST(VersionCheck, NewerVersionOffersTheDownloadPage) {
  VersionService service;
  service.answer(R"({"latest": "6.3.0", "download_url": "https://maker.example/dl"})");
  CheckRun run;
  run_check(service, run, QMessageBox::Yes);
  EXPECT_EQ(service.user_agent(), std::string("Korvane/") + APP_VERSION);
  ASSERT_EQ(run.prompts.shown.size(), 1u);
  // The expected text shows the running version as 6.2.15, so 6.3.0 is newer through its second
  // number.
  const auto& box = run.prompts.shown[0];
  EXPECT_EQ(box.title, QStringLiteral("アップデート"));
  EXPECT_EQ(box.icon, QMessageBox::Information);
  EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_NE(box.parent, nullptr);
  EXPECT_EQ(box.text, QStringLiteral("新しいバージョン v6.3.0 が利用可能です。\n（現在: v6.2.15）\n\n"
                                     "ダウンロードページを開きますか？"));
  ASSERT_EQ(run.opened.size(), 1u);
  EXPECT_EQ(run.opened[0].toString(), QStringLiteral("https://maker.example/dl"));
}

TEST(VersionCheck, NoOpeningOnNo) {
  VersionService service;
  service.answer(R"({"latest": "7.0", "download_url": "https://maker.example/dl"})");
  CheckRun run;
  run_check(service, run, QMessageBox::No);
  EXPECT_EQ(run.prompts.shown.size(), 1u);
  EXPECT_TRUE(run.opened.empty());
}

TEST(VersionCheck, NothingShownForTheseAnswers) {
  struct Case {
    const char* name;
    const char* body;
  };
  // The "older" case needs a comparison by number: 9 is less than 15, so 6.2.9 is older than
  // 6.2.15, although as plain text it would sort after it. Each case answers Yes, so a notice
  // shown by mistake would also open a page where an address is given.
  const Case cases[] = {
      {"equal", R"({"latest": "6.2.15", "download_url": "https://maker.example/dl"})"},
      {"equal with v", R"({"latest": "v6.2.15"})"},
      {"older", R"({"latest": "6.2.9", "download_url": "https://maker.example/dl"})"},
      {"not JSON", "<html>maintenance</html>"},
      {"not an object", R"(["6.3.0"])"},
      {"no latest", R"({"download_url": "https://maker.example/dl"})"},
      {"latest without digits", R"({"latest": "newest"})"},
  };
  for (const Case& c : cases) {
    VersionService service;
    service.answer(c.body);
    CheckRun run;
    run_check(service, run, QMessageBox::Yes);
    EXPECT_TRUE(run.prompts.shown.empty()) << c.name;
    EXPECT_TRUE(run.opened.empty()) << c.name;
  }
}

TEST(VersionCheck, LateReplyShowsNothing) {
  VersionService service;
  service.answer(R"({"latest": "9.0.0"})", /*hold=*/true);
  CheckRun run;
  run_check(service, run, QMessageBox::Yes, 0.3);  // the limit stands in for 5 s
  EXPECT_TRUE(run.prompts.shown.empty());
  EXPECT_FALSE(service.replied());  // the check ended before any reply
  // The same held service asked directly: the time limit surfaces as an exception, which the whole
  // check above turns into silence.
  EXPECT_THROW(_fetch_latest_info(service.url(), 0.3), std::exception);
}

TEST(VersionCheck, OnlyWebAddressesAreOpened) {
  const char* refused[] = {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm",
                           "smb://host/share/setup.exe", ""};
  for (const char* address : refused) {
    VersionService service;
    // The version is newer and the answer is Yes, so the address alone decides whether something
    // is opened. The addresses hold no quotes or backslashes and can go into the JSON unescaped.
    service.answer(std::string(R"({"latest": "6.3.0", "download_url": ")") + address + "\"}");
    CheckRun run;
    run_check(service, run, QMessageBox::Yes);
    EXPECT_EQ(run.prompts.shown.size(), 1u) << address;  // the notice is still shown
    EXPECT_TRUE(run.opened.empty()) << address;
  }
}

TEST(VersionCheck, FetchParsesTheRecord) {
  VersionService service;
  service.answer(R"({"latest": "6.3.0-beta1", "download_url": "https://maker.example/"})");
  const VersionRecord r = _fetch_latest_info(service.url(), 2.0);
  EXPECT_EQ(r.latest, "6.3.0-beta1");
  EXPECT_EQ(r.download_url, "https://maker.example/");
  // Failures are thrown, not returned as an empty record: first a port where no service is
  // expected, then a scheme other than http.
  EXPECT_THROW(_fetch_latest_info("http://127.0.0.1:1/api/korvane/version.json", 0.5), std::exception);
  EXPECT_THROW(_fetch_latest_info("ftp://127.0.0.1/x", 0.5), std::exception);
}

// A hostile or broken service on 127.0.0.1: replies that never end, that
// trickle, that are compressed or oversized.
class HostileService {
 public:
  HostileService() {
    server_.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      // The provider never calls done(), so the server keeps asking for blocks until a write
      // fails, for instance once the client has hung up.
      res.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& sink) {
        static const std::string block(16 * 1024, ' ');
        return sink.write(block.data(), block.size());
      });
    });
    server_.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [this](std::size_t, httplib::DataSink& sink) {
        static const std::string body = R"({"latest": "9.0.0"})";
        // The body has 19 bytes, one per call, so the end is reached on the 20th call. The
        // position belongs to the service and not to the request: a second request would go on
        // where the first stopped, so a test needs a fresh service.
        if (sent_ >= body.size()) {
          finished_ = true;
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return sink.write(body.data() + sent_++, 1);
      });
    });
    server_.Get("/gzip", [](const httplib::Request&, httplib::Response& res) {
      // Only the header matters: the reply must not be unpacked at all.
      res.set_header("Content-Encoding", "gzip");
      // The explicit length of 10 is needed because the literal contains zero bytes; without it
      // the string would end after the third byte.
      res.set_content(std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + std::string(4096, '\0'),
                      "application/json");
    });
    server_.Get("/large", [](const httplib::Request&, httplib::Response& res) {
      // Valid JSON, padded beyond the cap.
      res.set_content(R"({"latest": "9.0.0", "pad": ")" + std::string(kMaxVersionReplyBytes, 'x') + "\"}",
                      "application/json");
    });
    server_.Get("/markup", [](const httplib::Request&, httplib::Response& res) {
      // The raw string keeps the backslashes, so the reply is valid JSON and it is the version
      // text itself that must be refused, even though it begins with digits.
      res.set_content(R"({"latest": "9.0 <a href=\"file:///etc/passwd\">x</a>"})", "application/json");
    });
    server_.Get("/small", [](const httplib::Request&, httplib::Response& res) {
      // The text around the padding takes 30 bytes, so this reply is 70 bytes below the cap, while
      // the one from /large is 30 bytes above it.
      res.set_content(R"({"latest": "9.0.0", "pad": ")" + std::string(kMaxVersionReplyBytes - 100, 'x') + "\"}",
                      "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~HostileService() {
    server_.stop();
    thread_.join();
  }
  std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  bool trickle_finished() const { return finished_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<std::size_t> sent_{0};
  std::atomic<bool> finished_{false};
};

TEST(VersionCheck, HostileRepliesEndTheCheck) {
  HostileService service;
  // An endless body stops at the cap (it would otherwise never end).
  EXPECT_THROW(_fetch_latest_info(service.url("/endless"), 5.0), std::exception);
  // A compressed reply is refused unread.
  EXPECT_THROW(_fetch_latest_info(service.url("/gzip"), 5.0), std::exception);
  // A body beyond the cap is refused even when it is valid JSON; one just
  // below it is read.
  EXPECT_THROW(_fetch_latest_info(service.url("/large"), 5.0), std::exception);
  EXPECT_EQ(_fetch_latest_info(service.url("/small"), 5.0).latest, "9.0.0");
  // A latest text that is no version is refused.
  EXPECT_THROW(_fetch_latest_info(service.url("/markup"), 5.0), std::exception);
}

TEST(VersionCheck, TheLimitHoldsForTheWholeRequest) {
  HostileService service;
  // One byte every 300 ms never trips a per-read limit of 1 s; the whole
  // reply would take about 6 s.
  EXPECT_THROW(_fetch_latest_info(service.url("/trickle"), 1.0), std::exception);
  // At 300 ms a byte, about three of the 19 bytes have gone out when the limit of 1 s ends the
  // fetch.
  EXPECT_FALSE(service.trickle_finished());
}

TEST(VersionCheck, DestroyingTheCheckAbortsTheFetch) {
  VersionService service;
  service.answer(R"({"latest": "9.0.0"})", /*hold=*/true);
  QWidget window;
  testing::ScriptedPrompter prompts;
  ScopedPrompter scoped(&prompts);
  const std::string url = service.url();
  auto check = start_update_check(
      &window, [url](FetchCancel& c) { return _fetch_latest_info(url, 5.0, &c); },
      [](const QUrl&) { return true; });
  // Gives the fetch time to get under way, so that the reset meets a request in progress.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  check.reset();  // returns without the reply (which only comes after release)
  EXPECT_FALSE(service.replied());
  service.release();
  // Would deliver a notice left in the queue, so the empty list below also covers one posted late.
  QCoreApplication::processEvents();
  EXPECT_TRUE(prompts.shown.empty());
}

}  // namespace
}  // namespace korvane
