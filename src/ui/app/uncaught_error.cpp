/*
 * Turns an exception nobody handled into text and delivers it to the log file, to a message box
 * and to stderr. The entry points for a live exception first take it apart by rethrowing it, then
 * pass the parts on; errors that already come as parts skip that step. Each delivery has its own
 * guard, so a failing one doesn't stop the next. The log path is the one piece of shared state and
 * is read and written under a mutex.
 */
#include "ui/app/uncaught_error.h"

#include "core/platform/thread_stacks.h"
#include "ui/window/prompter.h"

#include <QApplication>
#include <QFile>
#include <QThread>

#include <cxxabi.h>
#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace korvane {

namespace {

std::mutex g_path_mutex;
QString g_error_log_path;

std::string separator() { return std::string(60, '='); }

// __cxa_demangle returns a malloc'd buffer, hence the deleter std::free. When it fails, the
// mangled name is used instead.
std::string demangled(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                            std::free);
  return status == 0 && d ? std::string(d.get()) : std::string(name);
}

struct ExceptionParts {
  std::string kind = "unknown exception";
  std::string message;
  std::string stack;
};

// Kind, message and the stack here of the exception being handled.
ExceptionParts current_exception_parts() {
  ExceptionParts p;
  try {
    // The type is read before the rethrow because the catch-all branch has no object to ask. After
    // throw 42 the kind is "int" and the message stays empty.
    if (const std::type_info* t = abi::__cxa_current_exception_type()) p.kind = demangled(t->name());
    // A bare throw with no exception being handled ends the process through std::terminate, which
    // the surrounding try can't stop.
    throw;
  } catch (const std::exception& e) {
    p.message = e.what();
  } catch (...) {
  }
  // Guarded separately, so kind and message survive when the stack can't be read.
  try {
    p.stack = platform::format_frames(platform::symbolize(platform::current_stack_pcs(64)), 64);
  } catch (...) {
  }
  return p;
}

}  // namespace

QString error_log_path() {
  std::lock_guard<std::mutex> lock(g_path_mutex);
  return g_error_log_path;
}

void set_error_log_path(const QString& path) {
  std::lock_guard<std::mutex> lock(g_path_mutex);
  g_error_log_path = path;
}

std::string log_timestamp() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm tm{};
  const std::time_t secs = tv.tv_sec;
  localtime_r(&secs, &tm);
  char buf[48];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  // Appends at offset n, the length strftime wrote. The padding keeps leading zeros: 5000
  // microseconds give ".005000".
  if (tv.tv_usec != 0) std::snprintf(buf + n, sizeof buf - n, ".%06ld", static_cast<long>(tv.tv_usec));
  return buf;
}

void append_error_log(const std::string& report) {
  try {
    // Takes a copy under the lock, so the mutex isn't held during file access.
    const QString path = error_log_path();
    if (path.isEmpty()) return;
    QFile log(path);
    if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
      const std::string entry = "\n" + separator() + "\n" + log_timestamp() + "\n" + report + "\n";
      log.write(entry.data(), static_cast<qint64>(entry.size()));
    }
  } catch (...) {
  }
}

void log_current_exception(const std::string& where) {
  const ExceptionParts p = current_exception_parts();
  append_error_log(where + "\n" + p.stack + p.kind + (p.message.empty() ? "" : ": " + p.message));
}

void report_uncaught_error(const std::string& kind, const std::string& message,
                           const std::string& stack) {
  try {
    std::string report = "Traceback (most recent call last):\n";
    report += stack;
    report += kind;
    if (!message.empty()) report += ": " + message;

    const QString path = error_log_path();
    // Logged before the box, so the entry doesn't depend on the box being shown or closed.
    append_error_log(report);
    // The box needs the application object and its thread.
    const auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // On a worker thread, or without a QApplication, the report goes to the log and stderr only.
    if (app && QThread::currentThread() == app->thread()) {
      try {
        const QString qreport = QString::fromStdString(report);
        const QString text = QString::fromStdString(message) + QStringLiteral("\n\nLog: ") + path +
                             QStringLiteral("\n\n") + qreport.left(3000);
        prompter().critical(nullptr, QStringLiteral("Error"), text);
      } catch (...) {
      }
    }
    std::cerr << report << std::endl;
  } catch (...) {
  }
}

void report_current_exception() {
  const ExceptionParts p = current_exception_parts();
  report_uncaught_error(p.kind, p.message, p.stack);
}

}  // namespace korvane
