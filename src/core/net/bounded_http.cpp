/*
 * Runs one HTTP request under a total time and a reply size limit and turns the library's result
 * into a plain outcome. A watchdog thread stops the client at the time limit, while callbacks on
 * the response head and the body chunks cancel by returning false. Both leave flags, read after
 * the call in a fixed order: refusal, deadline, library error, answer.
 */
#include "core/net/bounded_http.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace korvane {

namespace {

// Stops the client when the whole request has run longer than its limit,
// whatever the server trickles in the meantime.
class RequestDeadline {
 public:
  RequestDeadline(std::chrono::steady_clock::duration limit, std::function<void()> on_expiry)
      : thread_([this, limit, on_expiry = std::move(on_expiry)] {
          std::unique_lock lock(mutex_);
          // The predicate catches a done_ set before the wait began, so a very fast request does
          // not sit out the full limit.
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            expired_ = true;
            // The flag is set before the stop, so the failed request finds it; unlocking first
            // keeps expired() from waiting on the callback.
            lock.unlock();
            on_expiry();
          }
        }) {}
  ~RequestDeadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }
  bool expired() {
    std::lock_guard lock(mutex_);
    return expired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool expired_ = false;
  // Declared last because members are initialised in this order: the thread uses the mutex and
  // flags at once.
  std::thread thread_;
};

// Trims blanks and tabs and folds ASCII case: " Identity" passes, "gzip, identity" does not.
bool is_identity(const std::string& coding) {
  std::size_t a = 0, b = coding.size();
  while (a < b && (coding[a] == ' ' || coding[a] == '\t')) ++a;
  while (b > a && (coding[b - 1] == ' ' || coding[b - 1] == '\t')) --b;
  if (b - a != 8) return false;
  static const char kIdentity[] = "identity";
  for (std::size_t i = 0; i < 8; ++i) {
    char c = coding[a + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kIdentity[i]) return false;
  }
  return true;
}

}  // namespace

BoundedReply bounded_request(const BoundedRequest& request) {
  auto client = std::make_shared<httplib::Client>(request.origin);
  // Zero, negative and NaN limits become one millisecond; 2.5 splits into 2 s and 500000 µs below.
  const double timeout = request.timeout_s > 0.0 ? request.timeout_s : 0.001;
  const auto secs = static_cast<time_t>(timeout);
  const auto usecs = static_cast<time_t>((timeout - static_cast<double>(secs)) * 1e6);
  client->set_connection_timeout(secs, usecs);
  client->set_read_timeout(secs, usecs);
  client->set_write_timeout(secs, usecs);
  client->set_follow_location(false);
  // Compressed replies are refused or passed on, never unpacked past the cap.
  client->set_decompress(false);
  // The action holds its own reference, so the client outlives this call if the receiver keeps it.
  if (request.on_abort_handle) request.on_abort_handle([client] { client->stop(); });

  BoundedReply reply;
  httplib::Result res{nullptr, httplib::Error::Unknown};
  std::string body;
  bool refused = false;
  bool is_deadline_expired = false;
  {
    RequestDeadline deadline(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(timeout)),
        [client] { client->stop(); });

    httplib::Headers headers;
    for (const auto& [k, v] : request.headers) headers.emplace(k, v);
    if (!headers.count("Accept-Encoding")) headers.emplace("Accept-Encoding", "identity");

    auto on_response = [&](const httplib::Response& r) {
      const std::string coding = r.get_header_value("Content-Encoding");
      if (request.refuse_compressed && !coding.empty() && !is_identity(coding)) {
        refused = true;
        return false;
      }
      return true;
    };
    auto on_content = [&](const char* data, std::size_t n) {
      // Tested before appending, so the body never exceeds the cap; a reply of exactly the cap is
      // accepted.
      if (body.size() + n > request.max_reply_bytes) {
        refused = true;
        return false;
      }
      body.append(data, n);
      return true;
    };
    if (request.method == "POST") {
      httplib::Request req;
      req.method = "POST";
      req.path = request.path;
      req.headers = headers;
      req.headers.emplace("Content-Type", request.content_type);
      req.body = request.body;
      req.response_handler = on_response;
      req.content_receiver = [&](const char* data, std::size_t n, uint64_t, uint64_t) {
        return on_content(data, n);
      };
      res = client->send(req);
    } else {
      res = client->Get(request.path, headers, on_response, on_content);
    }
    // Must be read inside the block: its end joins the watchdog, after which no late stop can come
    // from it.
    is_deadline_expired = deadline.expired();
  }
  if (request.on_abort_handle) request.on_abort_handle({});

  // A refusal and a stop both surface as library errors too, so their flags are tested before res.
  if (refused) {
    reply.outcome = BoundedReply::Outcome::refused;
  } else if (is_deadline_expired) {
    reply.outcome = BoundedReply::Outcome::timed_out;
  } else if (!res) {
    reply.outcome = res.error() == httplib::Error::Read || res.error() == httplib::Error::ConnectionTimeout
                        ? BoundedReply::Outcome::timed_out
                        : BoundedReply::Outcome::unreachable;
    reply.error = httplib::to_string(res.error());
  } else {
    reply.outcome = BoundedReply::Outcome::answered;
    reply.status = res->status;
    reply.body = std::move(body);
  }
  return reply;
}

}  // namespace korvane
