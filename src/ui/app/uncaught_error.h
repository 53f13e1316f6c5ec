// The path of errors that nothing else takes: an entry in the error log, a
// critical box titled "Error", and the event loop goes on.
#pragma once

#include <QString>

#include <concepts>
#include <exception>
#include <string>
#include <utility>

namespace korvane {

// The error log's full path ("korvane_error.log" in the log folder); empty
// until start-up has chosen the log folder.
QString error_log_path();
void set_error_log_path(const QString& path);

// Local time as YYYY-MM-DD HH:MM:SS.ffffff, the fraction left out when zero.
std::string log_timestamp();

// Builds the report of the exception being handled (kind, message and the
// stack where it was caught), appends it to the error log, shows the box and
// prints it to stderr. Call from inside a catch block. Never throws.
void report_current_exception();

// Appends one entry (time stamp and `report`) to the error log; nothing
// while no log folder is chosen. Never throws.
void append_error_log(const std::string& report);

// Logs the exception being handled (kind, message, the stack where it was
// caught) under the heading `where`, without a box. Call from inside a
// catch block. Never throws.
void log_current_exception(const std::string& where);

// The same for an error given as parts.
void report_uncaught_error(const std::string& kind, const std::string& message,
                           const std::string& stack);

// Wraps a slot so that no exception leaves it: connect(b, &QPushButton::clicked, ctx, guard_slot([] {...})).
template <typename F>
auto guard_slot(F f) {
  // Constrained, so that Qt finds how many signal arguments the slot takes.
  return [f = std::move(f)](auto&&... args) mutable
    requires std::invocable<F&, decltype(args)...>
  {
    try {
      f(std::forward<decltype(args)>(args)...);
    } catch (...) {
      report_current_exception();
    }
  };
}

}  // namespace korvane
