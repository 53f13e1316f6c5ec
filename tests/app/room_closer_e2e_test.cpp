// End to end: the real program under a virtual X display, with the room
// closer switched on, opens a plan of six dwelling units (18 named rooms
// with door openings) and an elevation beside it, fences the plan and
// presses the AI button: the 18 rooms are highlighted beside the result
// panel, and "✓ すべて選択" measures them with the plan's total floor area.
#include "support/named_room_plan.h"
#include "support/open_probe_run.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace korvane {
namespace {

TEST(RoomCloserEndToEnd, ThePlanRoomsAreHighlightedAndMeasured) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome home;
  testing::prepare_probe_settings();
  QTemporaryDir out, store;
  const testing::NamedRoomPlan plan = testing::named_room_plan(3, 2, true);
  const QString drawing = QDir(out.path()).filePath(QStringLiteral("plan.dxf"));
  {
    QFile f(drawing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(plan.dxf());
  }
  double total = 0.0;
  for (const auto& r : plan.rooms) total += r.area();
  QTemporaryDir program;
  const testing::ProbeRun r =
      testing::run_under_xvfb(QStringLiteral(KORVANE_ROOM_CLOSER_PROBE), {program.path(), out.path(), drawing},
                              home.path(), {{QStringLiteral("KORVANE_LEARNING_DB_DIR"), store.path()}});
  ASSERT_TRUE(r.finished) << r.out.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[button] 🏠 部屋を一括検出（実験）"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[rooms] 18"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[panel] visible"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[selected] 18"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[area] %1").arg(total, 0, 'f', 3))) << r.out.toStdString();
  ASSERT_TRUE(r.out.contains(QStringLiteral("[shot] room_closer saved"))) << r.out.toStdString();
  const QImage shot(QDir(out.path()).filePath(QStringLiteral("room_closer.png")));
  EXPECT_FALSE(shot.isNull());
  if (const QByteArray keep = qgetenv("KORVANE_KEEP_SHOTS"); !keep.isEmpty())
    shot.save(QDir(QString::fromLocal8Bit(keep)).filePath(QStringLiteral("room_closer.png")));
}

}  // namespace
}  // namespace korvane
