// Files of the user's written in one step: the new content replaces the
// target only as a whole, and every failure leaves the target as it was
// with no temporary file behind.
#include "io/platform/atomic_file.h"

#include "support/small_tmpfs.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(AtomicFile, ReplacesTheWholeFileKeepingPermissionsAndBackup) {
  QTemporaryDir dir;
  const std::string target = dir.filePath("out.dxf").toStdString();
  AtomicFile::write_bytes(target, "first");
  EXPECT_EQ(slurp(target), "first");
  ::chmod(target.c_str(), 0640);

  AtomicFileOptions keep;
  keep.keep_backup = true;
  AtomicFile::write_bytes(target, "second", keep);
  EXPECT_EQ(slurp(target), "second");
  EXPECT_EQ(slurp(target + ".bak"), "first");
  EXPECT_EQ(mode_of(target), 0640u);
  AtomicFile::write_with(target, [](AtomicFile& f) {
    f.write("thi");
    f.write("rd");
  }, keep);
  EXPECT_EQ(slurp(target), "third");
  EXPECT_EQ(slurp(target + ".bak"), "second");
  EXPECT_EQ(names_in(dir.path().toStdString()), (std::set<std::string>{"out.dxf", "out.dxf.bak"}));
}

TEST(AtomicFile, FailuresLeaveTheTargetAndNoTemporaryFile) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  const std::string target = folder + "/plan.dxf";
  AtomicFile::write_bytes(target, "previous");

  // A writer that fails half-way.
  EXPECT_THROW(AtomicFile::write_with(target, [](AtomicFile& f) {
    f.write("half of the new");
    throw std::runtime_error("stopped");
  }), std::runtime_error);
  EXPECT_EQ(slurp(target), "previous");
  EXPECT_EQ(names_in(folder), std::set<std::string>{"plan.dxf"});

  // An object dropped before commit.
  {
    AtomicFile f(target);
    f.write("never committed");
  }
  EXPECT_EQ(slurp(target), "previous");
  EXPECT_EQ(names_in(folder), std::set<std::string>{"plan.dxf"});

  // A target that is a folder, a folder that does not exist: Japanese
  // sentences with the name and the reason.
  fs::create_directory(folder + "/sub.dxf");
  try {
    AtomicFile::write_bytes(folder + "/sub.dxf", "x");
    FAIL() << "wrote over a folder";
  } catch (const FileWriteError& e) {
    EXPECT_THAT(e.what(), HasSubstr("ファイル「" + folder + "/sub.dxf」を書き込めませんでした。"));
    EXPECT_THAT(e.what(), HasSubstr("同じ名前のフォルダがあります"));
  }
  try {
    AtomicFile::write_bytes(folder + "/none/plan.dxf", "x");
    FAIL() << "wrote into a missing folder";
  } catch (const FileWriteError& e) {
    EXPECT_THAT(e.what(), HasSubstr("フォルダが見つかりません"));
  }
}

// What killed saves leave behind (the new file's temporary and the backup's)
// goes at the next write of the same target; a live writer's temporary, the
// temporaries of other targets and files of other kinds stay.
TEST(AtomicFile, StaleTemporariesOfTheTargetGoAtItsNextWrite) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  const std::string target = folder + "/plan.dxfprj";
  AtomicFile::write_bytes(target, "previous");
  const auto leave = [&](const std::string& name) { std::ofstream(folder + "/" + name) << std::string(4096, 'x'); };
  for (const char* stale : {".dxfprj_save_plan.dxfprj.a1B2c3.tmp", ".dxfprj_save_plan.dxfprj.Zz9Yy8.tmp",
                            ".plan.dxfprj.bak.Qw3Er4", ".plan.dxfprj.xK8mN2.tmp"})
    leave(stale);
  const std::set<std::string> others = {".dxfprj_save_other.dxfprj.a1B2c3.tmp", ".plan.dxfprj.bak.notsix.tmp",
                                        "plan.dxfprj.a1B2c3.tmp", ".dxfprj_save_plan.dxfprj.toolong7.tmp"};
  for (const std::string& name : others) leave(name);
  // A name of the target's shape that is a link is never followed nor removed.
  fs::create_symlink(folder + "/plan.dxfprj", folder + "/.dxfprj_save_plan.dxfprj.Link00.tmp");

  AtomicFileOptions project;
  project.temp_prefix = ".dxfprj_save_";
  project.keep_backup = true;
  AtomicFile::write_bytes(target, "new", project);
  EXPECT_EQ(slurp(target), "new");
  std::set<std::string> expected = others;
  expected.insert({"plan.dxfprj", "plan.dxfprj.bak", ".dxfprj_save_plan.dxfprj.Link00.tmp"});
  EXPECT_EQ(names_in(folder), expected);

  // A writer still at work keeps its temporary (and the backup's) while
  // another write of the same target goes on.
  fs::remove(folder + "/.dxfprj_save_plan.dxfprj.Link00.tmp");
  {
    AtomicFile live(target, project);
    live.write("in progress");
    leave(".plan.dxfprj.bak.Qw3Er4");
    AtomicFile::write_bytes(target, "other", project);
    EXPECT_TRUE(fs::exists(live.temp_path()));
    EXPECT_TRUE(fs::exists(folder + "/.plan.dxfprj.bak.Qw3Er4"));
    live.commit();
  }
  EXPECT_EQ(slurp(target), "in progress");
  AtomicFile::write_bytes(target, "last", project);
  EXPECT_FALSE(fs::exists(folder + "/.plan.dxfprj.bak.Qw3Er4"));
  expected.erase(".dxfprj_save_plan.dxfprj.Link00.tmp");
  EXPECT_EQ(names_in(folder), expected);
}

TEST(AtomicFile, FullDiskKeepsThePreviousFile) {
  testing::SmallTmpfs disk("2m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const std::string target = disk.path("plan.dxf");
  AtomicFile::write_bytes(target, std::string(1000, 'p'));
  try {
    AtomicFile::write_bytes(target, std::string(3 << 20, 'n'));
    FAIL() << "3 MB fit on a 2 MB disk";
  } catch (const FileWriteError& e) {
    EXPECT_EQ(e.error_number(), ENOSPC);
    EXPECT_THAT(e.what(), HasSubstr("ディスクの空き容量が足りません"));
  }
  EXPECT_EQ(slurp(target), std::string(1000, 'p'));
  EXPECT_EQ(names_in(disk.root()), std::set<std::string>{"plan.dxf"});
}

TEST(AtomicFile, FileSizeLimitFailsTheWriteInsteadOfTheProcess) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  const std::string target = folder + "/big.dxf";
  AtomicFile::write_bytes(target, "previous");
  // In a child, so that the limit binds nothing else.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int code = 1;
    try {
      AtomicFile::write_bytes(target, std::string(1 << 20, 'n'));
    } catch (const FileWriteError& e) {
      code = e.error_number() == EFBIG ? 0 : 2;
    } catch (...) {
      code = 3;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(target), "previous");
  EXPECT_EQ(names_in(folder), std::set<std::string>{"big.dxf"});
}

}  // namespace
}  // namespace korvane
