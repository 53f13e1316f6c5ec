// Ending LLM requests early: requests made on a thread that carries an abort
// token are cut off when the token is aborted, and refused at once after
// that, so a shutdown never waits on a long image request.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace korvane {

class LlmAbortToken {
 public:
  // Stops every running request of the token; later ones fail at once. Any thread.
  void abort();
  bool aborted() const;

  // For the client: registers the stop action of a running request (called
  // at once when already aborted) and removes it when the request ends.
  std::size_t add(std::function<void()> stop);
  void remove(std::size_t id);

 private:
  mutable std::mutex mutex_;
  bool aborted_ = false;
  std::size_t next_ = 0;
  std::map<std::size_t, std::function<void()>> running_;
};

// The token of the requests made on the calling thread; null for none.
std::shared_ptr<LlmAbortToken> thread_llm_abort_token();

// Gives the calling thread a token for its lifetime and restores the previous one.
class ScopedLlmAbortToken {
 public:
  explicit ScopedLlmAbortToken(std::shared_ptr<LlmAbortToken> token);
  ~ScopedLlmAbortToken();
  ScopedLlmAbortToken(const ScopedLlmAbortToken&) = delete;
  ScopedLlmAbortToken& operator=(const ScopedLlmAbortToken&) = delete;

 private:
  std::shared_ptr<LlmAbortToken> previous_;
};

}  // namespace korvane
