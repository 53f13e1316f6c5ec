// run_off_gui_thread: a request on a worker while the GUI thread goes on painting.
#pragma once

#include <QEventLoop>
#include <QMetaObject>

#include <exception>
#include <optional>
#include <thread>
#include <type_traits>

namespace korvane {

template <class Fn>
auto run_off_gui_thread(Fn fn) -> decltype(fn()) {
  using R = decltype(fn());
  QEventLoop loop;
  std::exception_ptr failure;
  std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};
  std::thread worker([&] {
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
      } else {
        result = fn();
      }
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  // Input is held back meanwhile, so nothing starts a second request.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<R>) return std::move(*result);
}

}  // namespace korvane
