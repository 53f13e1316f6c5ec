// Environment variables set for one test and put back afterwards.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <map>
#include <optional>
#include <string>

namespace korvane::testing {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_) {
      if (old) {
        qputenv(name.c_str(), *old);
      } else {
        qunsetenv(name.c_str());
      }
    }
  }

  void set(const std::string& name, const std::string& value) {
    remember(name);
    qputenv(name.c_str(), QByteArray::fromStdString(value));
  }
  void unset(const std::string& name) {
    remember(name);
    qunsetenv(name.c_str());
  }

 private:
  // Saves only the value from before the first change: with A in the environment, setting B and
  // then C still puts back A. It has to run before the variable is written, or the new value would
  // be saved as the old one.
  void remember(const std::string& name) {
    if (saved_.count(name) == 0) {
      saved_[name] = qEnvironmentVariableIsSet(name.c_str()) ? std::optional<QByteArray>(qgetenv(name.c_str()))
                                                             : std::nullopt;
    }
  }
  // No value marks a variable that was not set before, so the destructor removes it instead of
  // leaving it empty.
  std::map<std::string, std::optional<QByteArray>> saved_;
};

}  // namespace korvane::testing
