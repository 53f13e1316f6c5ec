// Saving a project never damages the previous file: the backup copy, steps
// that fail on purpose, and a saving process killed at random moments.
#include "io/project/project_serializer.h"

#include "io/platform/atomic_file.h"

#include "io/dxf/dxf_tokenizer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; posix_spawn gets it below so that the probe runs
// with the test's own environment.
extern char** environ;

namespace korvane {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

std::string read_bytes(const fs::path& p) { return dxf::read_file_bytes(p.string()); }

// rfind from position 0 can match at the very start of a name and nowhere else, so a name that
// merely contains the prefix isn't counted.
int temp_files_in(const fs::path& folder) {
  int n = 0;
  for (const auto& f : fs::directory_iterator(folder)) {
    const std::string name = f.path().filename().string();
    n += name.rfind(ProjectSerializer::TEMP_PREFIX, 0) == 0 ? 1 : 0;
  }
  return n;
}

// A canvas with one measured square; `next_id` tells two states apart.
struct SmallCanvas {
  CanvasModel c;
  explicit SmallCanvas(long long next_id) {
    auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", 1);
    e->points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    e->area = 100;
    e->centroid = {5, 5};
    e->selected = true;
    c.set_entities({e});
    // Ends up in the file as "manual_next_id", where the tests read it back to learn which canvas
    // was saved.
    c._manual_next_id = next_id;
  }
};

// Makes one step fail with the given errno while the object lives; 0 lets the other steps run. The
// hook is set through a static function and would also hit later saves, so the destructor has to
// clear it even when an assertion leaves the scope early.
struct FaultAt {
  explicit FaultAt(AtomicFile::Step step, int err = EIO) {
    AtomicFile::set_fault_hook([step, err](AtomicFile::Step s, const std::string&) { return s == step ? err : 0; });
  }
  ~FaultAt() { AtomicFile::set_fault_hook(nullptr); }
};

TEST(ProjectSave, BackupOnlyFromTheSecondSaveWithItsTimestamps) {
  QTemporaryDir dir;
  const fs::path tmp_path = dir.path().toStdString();
  const fs::path file = tmp_path / "p.dxfprj";
  SmallCanvas a(100), b(200);
  ProjectSerializer::save(file.string(), "", "", a.c);
  EXPECT_FALSE(fs::exists(file.string() + ".bak"));
  const std::string first = read_bytes(file);
  const timespec old_times[2] = {{1600000000, 0}, {1600000000, 0}};
  // With the old time set on the first file, a backup stamped with the moment of copying could not
  // show 1600000000 below.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old_times, 0), 0);

  ProjectSerializer::save(file.string(), "", "", b.c);
  EXPECT_EQ(read_bytes(file.string() + ".bak"), first);
  struct stat st {};
  ASSERT_EQ(::stat((file.string() + ".bak").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
  EXPECT_EQ(Json::parse(read_bytes(file))["manual_next_id"], 200);
  EXPECT_EQ(temp_files_in(tmp_path), 0);
}

TEST(ProjectSave, FailedStepsLeaveThePreviousFile) {
  struct Case {
    const char* name;
    AtomicFile::Step step;
    // True where save() must still end normally with the new state in place; false where it must
    // throw and leave the old bytes.
    bool save_goes_on;
  };
  const Case cases[] = {
      {"write", AtomicFile::Step::Write, false},   {"flush", AtomicFile::Step::Flush, false},
      {"rename", AtomicFile::Step::Rename, false}, {"create", AtomicFile::Step::Create, false},
      {"sync", AtomicFile::Step::Sync, true},      {"backup copy", AtomicFile::Step::Backup, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    QTemporaryDir dir;
  const fs::path tmp_path = dir.path().toStdString();
    const fs::path file = tmp_path / "p.dxfprj";
    SmallCanvas a(100), b(200);
    ProjectSerializer::save(file.string(), "", "", a.c);
    const std::string before = read_bytes(file);
    {
      // The first save is already done, so the fault hits the second one; the inner block removes
      // it before the checks.
      FaultAt fault(k.step, ENOSPC);
      if (k.save_goes_on) {
        EXPECT_NO_THROW(ProjectSerializer::save(file.string(), "", "", b.c));
      } else {
        try {
          ProjectSerializer::save(file.string(), "", "", b.c);
          // Reached only when save() returns without throwing; an exception of another type passes
          // the catch and fails the test too.
          ADD_FAILURE() << "the save reported success";
        } catch (const FileWriteError& e) {
          EXPECT_EQ(e.error_number(), ENOSPC);
          EXPECT_NE(std::string(e.what()).find("ディスクの空き容量が足りません"), std::string::npos);
        }
      }
    }
    EXPECT_EQ(temp_files_in(tmp_path), 0);
    if (k.save_goes_on) {
      EXPECT_EQ(Json::parse(read_bytes(file))["manual_next_id"], 200);
    } else {
      EXPECT_EQ(read_bytes(file), before);
    }
  }
}

// Reads the probe's "ready" line; false when it ended first.
bool wait_ready(int fd) {
  std::string got;
  char ch;
  // Also stops at end of file, which comes only once no write end of the pipe is open. That is why
  // the test closes its own out[1] before calling this.
  while (::read(fd, &ch, 1) == 1) {
    if (ch == '\n') return got == "ready";
    got.push_back(ch);
  }
  return false;
}

TEST(ProjectSave, KilledSavesLeaveOneWholeState) {
  QTemporaryDir dir;
  const fs::path tmp_path = dir.path().toStdString();
  const fs::path file = tmp_path / "big.dxfprj";
  std::mt19937 rng(47);
  std::uniform_int_distribution<int> delay_us(0, 300000);
  constexpr int kKills = 30;
  // The file stays between rounds, so from the second round on the probe starts with what a killed
  // one left behind.
  for (int round = 0; round < kKills; ++round) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string probe = KORVANE_PROJECT_SAVE_PROBE, path = file.string(), count = "4000";
    char* argv[] = {probe.data(), path.data(), count.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    const bool ready = wait_ready(out[0]);
    if (ready) std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    // Waiting makes sure the probe is gone before the file is read. It comes before the assertion
    // on `ready`, so a probe that ended early is reaped too.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    ASSERT_TRUE(ready) << "the probe ended before its first save";

    SCOPED_TRACE("kill " + std::to_string(round));
    Json d;
    ASSERT_NO_THROW(d = Json::parse(read_bytes(file)));
    const long long next = d["manual_next_id"].get<long long>();
    ASSERT_TRUE(next == 100 || next == 200);
    // State 100 goes with "kenchiku" and 200 with "mlit", so a file mixed from both states would
    // show here.
    EXPECT_EQ(d["preset_key"], next == 100 ? "kenchiku" : "mlit");
    EXPECT_EQ(d["measured_regions"].size(), 4000u);
  }
}

}  // namespace
}  // namespace korvane
