// Workers whose answer is no longer wanted (the line work changed while they
// ran). A future of std::async waits for its worker when the last copy is
// dropped, so their records are kept here until the worker has ended.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace korvane {

// Keeps `pending` while its `future` member is still running; drops the
// records of earlier ones that have ended. One list per kind of record.
template <class Pending, class Future>
void retire_until_done(std::shared_ptr<Pending> pending, Future Pending::*future) {
  static std::mutex mutex;
  static std::vector<std::shared_ptr<Pending>> retired;
  const auto running = [future](const Pending& p) {
    return (p.*future).valid() && (p.*future).wait_for(std::chrono::seconds(0)) != std::future_status::ready;
  };
  const std::lock_guard<std::mutex> lock(mutex);
  std::erase_if(retired, [&](const std::shared_ptr<Pending>& p) { return !running(*p); });
  if (pending && running(*pending)) retired.push_back(std::move(pending));
}

}  // namespace korvane
