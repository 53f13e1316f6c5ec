// The spin-box arrow images lie in the user's own data folder and are
// written by replacing their names: a link planted there is replaced, and
// the file it points at stays as it was.
#include "support/scoped_env.h"
#include "ui/window/main_window_style.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace korvane {
namespace {

namespace fs = std::filesystem;

TEST(SpinArrowImages, WrittenInThePrivateDataFolderWithoutFollowingLinks) {
  QTemporaryDir data, elsewhere;
  testing::ScopedEnv env;
  env.unset("APPDATA");
  env.set("XDG_DATA_HOME", data.path().toStdString());
  const std::string folder = data.path().toStdString() + "/Korvane/ui";
  fs::create_directories(folder);
  ::chmod((data.path().toStdString() + "/Korvane").c_str(), 0755);
  // Another user's trap: the image name is a link to a file of the user's.
  const std::string victim = elsewhere.path().toStdString() + "/work.txt";
  std::ofstream(victim) << "the user's work";
  fs::create_symlink(victim, folder + "/spin_up.png");

  const QString qss = _spinbox_arrow_qss();
  ASSERT_FALSE(qss.isEmpty());
  EXPECT_TRUE(qss.contains(QString::fromStdString(folder) + QStringLiteral("/spin_up.png")));
  std::ifstream in(victim);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "the user's work");
  EXPECT_FALSE(fs::is_symlink(folder + "/spin_up.png"));
  EXPECT_EQ(QImage(QString::fromStdString(folder + "/spin_up.png")).size(), QSize(10, 8));
  EXPECT_EQ(QImage(QString::fromStdString(folder + "/spin_dn.png")).size(), QSize(10, 8));
  // Both folders are the user's alone.
  for (const std::string& f : {data.path().toStdString() + "/Korvane", folder}) {
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << f;
  }
}

}  // namespace
}  // namespace korvane
