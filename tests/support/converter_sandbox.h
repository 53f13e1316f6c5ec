// A test fixture with its own system temporary folder and a search path
// holding only a stand-in for the DWG converter, so the folders a drawing
// route leaves behind can be counted and the converter can be scripted.
#pragma once

#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>

namespace korvane::testing {

class ConverterSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    root = root_.path().toStdString();
    tmp = root / "tmp";
    bin = root / "bin";
    std::filesystem::create_directories(tmp);
    std::filesystem::create_directories(bin);
    env.set("TMPDIR", tmp.string());
    env.set("PATH", bin.string() + ":/usr/bin:/bin");
  }

  // A stand-in converter on the search path: `body` runs as a shell script
  // with the converter's seven arguments.
  std::string converter(const std::string& body) {
    const std::filesystem::path exe = bin / "ODAFileConverter";
    std::ofstream(exe) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
    return exe.string();
  }
  bool temp_empty() const { return std::filesystem::is_empty(tmp); }

  std::filesystem::path root, tmp, bin;
  ScopedEnv env;

 private:
  QTemporaryDir root_;
};

}  // namespace korvane::testing
