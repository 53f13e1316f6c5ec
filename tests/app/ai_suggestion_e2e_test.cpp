// End to end: the real program under a virtual X display opens a plan of
// twelve repeated windows, one of them measured, with ten glass accepts
// learned; the AI button highlights the other eleven in green beside the
// result panel, and "✓ すべて選択" selects them all.
#include "support/open_probe_run.h"
#include "support/repeated_windows.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace korvane {
namespace {

TEST(AiSuggestionEndToEnd, RepeatedWindowsAreHighlightedAndConfirmed) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome home;
  testing::prepare_probe_settings();
  QTemporaryDir out, store;
  const QString drawing = QDir(out.path()).filePath(QStringLiteral("windows.dxf"));
  {
    QFile f(drawing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(testing::repeated_windows_dxf(false));
  }
  QTemporaryDir program;
  const testing::ProbeRun r =
      testing::run_under_xvfb(QStringLiteral(KORVANE_AI_SUGGEST_PROBE), {program.path(), out.path(), drawing},
                              home.path(), {{QStringLiteral("KORVANE_LEARNING_DB_DIR"), store.path()}});
  ASSERT_TRUE(r.finished) << r.out.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[highlighted] 11"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[panel] visible"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[selected] 12"))) << r.out.toStdString();
  ASSERT_TRUE(r.out.contains(QStringLiteral("[shot] ai_suggest saved"))) << r.out.toStdString();
  const QImage shot(QDir(out.path()).filePath(QStringLiteral("ai_suggest.png")));
  EXPECT_FALSE(shot.isNull());
  if (const QByteArray keep = qgetenv("KORVANE_KEEP_SHOTS"); !keep.isEmpty())
    shot.save(QDir(QString::fromLocal8Bit(keep)).filePath(QStringLiteral("ai_suggest.png")));
}

}  // namespace
}  // namespace korvane
