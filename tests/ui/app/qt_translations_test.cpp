// Qt's own texts in Japanese: the standard buttons of a message box and of
// the file dialog once qtbase's Japanese translator is installed.
#include "ui/app/qt_translations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(QtJapanese, StandardButtonsSpeakJapanese) {
  ASSERT_TRUE(install_qt_japanese(*qApp)) << "qtbase_ja.qm missing: install qt6-translations-l10n";
  EXPECT_TRUE(install_qt_japanese(*qApp));  // a second call adds nothing
  EXPECT_EQ(qApp->findChildren<QTranslator*>(QStringLiteral("korvaneQtJapanese")).size(), 1);

  QMessageBox box(QMessageBox::Question, QStringLiteral("確認"), QStringLiteral("続けますか？"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  EXPECT_TRUE(box.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("はい"))) << box.button(QMessageBox::Yes)->text().toStdString();
  EXPECT_TRUE(box.button(QMessageBox::No)->text().startsWith(QStringLiteral("いいえ")));
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("キャンセル"));

  QDialogButtonBox buttons(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
  EXPECT_TRUE(buttons.button(QDialogButtonBox::Open)->text().startsWith(QStringLiteral("開く")));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Open"), QStringLiteral("開く(&O)"));

  // Later tests of this process see Qt's texts as they were.
  delete qApp->findChild<QTranslator*>(QStringLiteral("korvaneQtJapanese"));
}

}  // namespace
}  // namespace korvane
