/*
 * Keeps the stop actions of running requests under one mutex with the aborted flag, and carries a
 * token per thread in thread-local storage.
 */
#include "core/llm/llm_abort.h"

namespace korvane {

namespace {
thread_local std::shared_ptr<LlmAbortToken> t_token;
}

void LlmAbortToken::abort() {
  std::map<std::size_t, std::function<void()>> running;
  {
    std::lock_guard lock(mutex_);
    aborted_ = true;
    // Copied so that the actions run unlocked; one that came back to remove would otherwise lock
    // this mutex twice.
    running = running_;
  }
  // Stopping a client only flags its socket; safe outside the lock.
  for (auto& [id, stop] : running)
    if (stop) stop();
}

bool LlmAbortToken::aborted() const {
  std::lock_guard lock(mutex_);
  return aborted_;
}

std::size_t LlmAbortToken::add(std::function<void()> stop) {
  bool now = false;
  std::size_t id;
  {
    std::lock_guard lock(mutex_);
    id = next_++;
    running_[id] = stop;
    // Read under the lock of the insert: an earlier abort shows here, a later one finds the entry.
    now = aborted_;
  }
  if (now && stop) stop();
  return id;
}

void LlmAbortToken::remove(std::size_t id) {
  std::lock_guard lock(mutex_);
  running_.erase(id);
}

std::shared_ptr<LlmAbortToken> thread_llm_abort_token() { return t_token; }

ScopedLlmAbortToken::ScopedLlmAbortToken(std::shared_ptr<LlmAbortToken> token) : previous_(std::move(t_token)) {
  t_token = std::move(token);
}

ScopedLlmAbortToken::~ScopedLlmAbortToken() { t_token = std::move(previous_); }

}  // namespace korvane
