// One HTTP request with a limit on the whole exchange and on the reply size.
// The only place that talks to the HTTP library; callers see plain records.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

struct BoundedRequest {
  std::string origin;  // "http://host:port"
  std::string method = "GET";  // "GET" or "POST"
  std::string path = "/";      // path and query, already encoded
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // POST only
  std::string content_type = "application/json";
  double timeout_s = 5.0;  // the whole request, connection to last byte
  std::size_t max_reply_bytes = 64 * 1024;
  // A reply with a Content-Encoding other than identity is refused unread.
  bool refuse_compressed = true;
  // Receives the action that aborts the running request (called from any
  // thread), and an empty action once the request has ended.
  std::function<void(std::function<void()>)> on_abort_handle;
};

struct BoundedReply {
  enum class Outcome { answered, refused, timed_out, unreachable };
  Outcome outcome = Outcome::unreachable;
  int status = 0;     // answered only
  std::string body;   // answered only
  std::string error;  // the library's error text when unreachable
  bool answered() const { return outcome == Outcome::answered; }
};

// Never throws for network failures; the outcome tells what happened.
BoundedReply bounded_request(const BoundedRequest& request);

}  // namespace korvane
