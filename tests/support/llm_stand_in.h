// A stand-in for the local LLM server on 127.0.0.1 with an ephemeral port:
// scripted answers per path, optional bounded delays, and a record of the
// requests it saw. While it lives, OLLAMA_HOST points at it; the client's
// caches and setting reader start empty.
#pragma once

#include "core/llm/ollama_client.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvane::testing {

// Runs a scripted HTTP server inside the test process and aims the client at it. Each GET or POST
// is parsed, recorded under the mutex, answered by the current handler, held for the answer's
// delay and then sent. Tests install a handler with on() and afterwards read back the recorded
// requests and the peak overlap of /api/show calls. Server threads and the test thread share the
// handler, the record and the stop flag through one mutex.
struct StandInAnswer {
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};
};

class LlmStandIn {
 public:
  using Handler = std::function<StandInAnswer(const std::string& path, const nlohmann::json& body)>;

  LlmStandIn() {
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
      // With exceptions off, an empty or non-JSON body, as a GET usually has, becomes a discarded
      // value and the request is still recorded.
      nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
      Handler handler;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back({req.path, body});
        // The copy lets the handler run without the lock, so a slow one does not block other
        // requests and it may itself call requests() or on().
        handler = handler_;
      }
      const int now = ++concurrent_[req.path == "/api/show" ? 1 : 0];
      int seen = max_concurrent_show_.load();
      // Raises the peak without losing a concurrent update: a failed exchange reloads `seen`, so
      // with now = 3 and seen = 2 it retries until 3 is stored or another thread has stored 3 or
      // more.
      while (req.path == "/api/show" && now > seen && !max_concurrent_show_.compare_exchange_weak(seen, now)) {
      }
      StandInAnswer answer = handler ? handler(req.path, body) : StandInAnswer{404, "{}"};
      if (answer.delay.count() > 0) {
        std::unique_lock lock(mutex_);
        // Waiting releases the mutex, so delayed requests overlap, and the destructor can cut the
        // delay short.
        stop_cv_.wait_for(lock, answer.delay, [this] { return stopping_; });
      }
      --concurrent_[req.path == "/api/show" ? 1 : 0];
      res.status = answer.status;
      res.set_content(answer.body, "application/json");
    };
    server_.Get(".*", serve);
    server_.Post(".*", serve);
    // Binding before the thread starts makes the port known for address().
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    point_client_here(address());
    OllamaClient::set_setting_reader({});
  }
  ~LlmStandIn() {
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex so that a delayed request cannot miss the wake-up between its check
      // and its sleep.
      stopping_ = true;
    }
    stop_cv_.notify_all();
    server_.stop();
    thread_.join();
    point_client_here("http://127.0.0.1:1");
  }

  // OLLAMA_HOST at `address`, a fresh address and fresh caches.
  static void point_client_here(const std::string& address) {
    ::setenv("OLLAMA_HOST", address.c_str(), 1);
    OllamaClient::reset_base_url_for_tests();
    OllamaClient::reset_caches_for_tests();
  }

  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void on(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  struct Seen {
    std::string path;
    nlohmann::json body;
  };
  std::vector<Seen> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<Seen> requests_to(const std::string& path) const {
    std::vector<Seen> out;
    for (auto& r : requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
  int max_concurrent_show() const { return max_concurrent_show_; }

  // An /api/tags answer listing these (name, size in bytes) models.
  static std::string tags(const std::vector<std::pair<std::string, double>>& models) {
    // An explicit array keeps an empty model list as [] instead of null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [name, bytes] : models)
      list.push_back({{"name", name}, {"size", bytes}, {"details", {{"parameter_size", "8B"}, {"family", "x"}}}});
    return nlohmann::json{{"models", list}}.dump();
  }
  static std::string reply(const std::string& text) { return nlohmann::json{{"response", text}}.dump(); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  Handler handler_;
  std::vector<Seen> requests_;
  std::atomic<int> concurrent_[2] = {0, 0};
  std::atomic<int> max_concurrent_show_{0};
};

constexpr double kGiB = 1073741824.0;

}  // namespace korvane::testing
