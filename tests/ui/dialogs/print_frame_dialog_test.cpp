// The print-frame output window on a real canvas offscreen: frame control,
// the PNG, one-page PDF and combined PDF outputs read back (pdfinfo,
// pdftotext, pdfimages), label sizes put back on every path, and the opener
// on the main window.
#include "core/canvas/canvas_fixtures.h"
#include "support/label_probe_view.h"
#include "support/scripted_prompter.h"
#include "ui/canvas/drawing_view.h"
#include "ui/dialogs/print_frame_dialog.h"
#include "ui/window/features/exports_controller.h"
#include "ui/window/main_window.h"
#include "ui/window/features/mode_controller.h"
#include "ui/window/window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace korvane {
namespace {

using testing_canvas::make_line;
using testing_canvas::make_square;

using ProbeView = testing::LabelProbeView;

// Waits up to 30 seconds and returns standard output only. If the program cannot start the result
// is empty, which the parsers below turn into 0 pages or an invalid size, so the caller's checks
// fail.
QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Only pdfinfo is looked up; it stands for pdfimages and pdftotext too, which belong to the same
// Poppler tools.
bool have_poppler() { return !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty(); }

// "Page size:      595.276 x 841.89 pts (A4)" → (595.276, 841.89).
QSizeF page_size_pts(const QString& info) {
  for (const QString& line : info.split(QLatin1Char('\n'))) {
    if (!line.startsWith(QStringLiteral("Page size:"))) continue;
    // mid(10) cuts off "Page size:" and simplified() reduces the padding to single blanks. The
    // example then splits into 595.276, x, 841.89, pts and (A4), so the numbers are at 0 and 2.
    const QStringList p = line.mid(10).simplified().split(QLatin1Char(' '));
    return {p.value(0).toDouble(), p.value(2).toDouble()};
  }
  // A default QSizeF is -1 × -1, which cannot pass for a real page size.
  return {};
}

// Returns 0 when there is no "Pages:" line, a value that none of the tests accepts.
int pages_of(const QString& info) {
  for (const QString& line : info.split(QLatin1Char('\n'))) {
    if (line.startsWith(QStringLiteral("Pages:"))) return line.mid(6).trimmed().toInt();
  }
  return 0;
}

// Holds a probe view with a sheet outline, one measured square and one distance, plus a temporary
// folder and a scripted prompter. Save paths are queued in prompts.file_answers before an export,
// and the message boxes are read back from prompts.shown.
class PrintDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(800, 600);
    figure = make_square(7, 5000, 5000, 4000, true);
    // Matches the 4000 × 4000 square, whose centre is 5000 + 2000 = 7000 on both axes. In the
    // combined PDF this area appears as 16.00.
    figure->area = 16'000'000.0;
    figure->centroid = {7000, 7000};
    figure->is_closed = true;
    view.set_entities({make_line(1, 0, 0, 42000, 0), make_line(2, 42000, 0, 42000, 29700),
                       make_line(3, 42000, 29700, 0, 29700), make_line(4, 0, 29700, 0, 0), figure});
    figure->selected = true;
    // The outline is 42000 × 0.015 = 630 px wide, which leaves 85 px on either side of the 800 px
    // view. Fixed values keep the frame's place the same from run to run.
    view._scale = 0.015;
    view._offset = {85.0, 520.0};
    // The two sizes differ from each other and from the size used for exporting, so a value put
    // back in the wrong field would be noticed.
    view._label_font_size = 11;
    view._dist_font_size = 7;
    view.dist_new_group();
    // Gives the export a distance label to draw, whose font size the probe view records in
    // dist_sizes.
    view._dist_append_segment({20000, 10000}, {30000, 10000});
  }
  QString file(const QString& name) const { return QDir(dir.path()).filePath(name); }
  // Maps 150, 200 and 600 to combo entries 0, 1 and 3. Any other value selects entry 2, which is
  // 300 dpi.
  void choose_dpi(PrintFrameDialog& d, int dpi) {
    d._dpi_combo->setCurrentIndex(dpi == 150 ? 0 : dpi == 200 ? 1 : dpi == 600 ? 3 : 2);
  }

  ProbeView view;
  EntityPtr figure;
  QTemporaryDir dir;
  testing::ScriptedPrompter prompts;
  ScopedPrompter scoped{&prompts};
};

TEST_F(PrintDialog, FrameControlAndFormatSwitch) {
  PrintFrameDialog d(&view, nullptr, QStringLiteral("pdf"));
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Korvane — 図面出力 / 印刷枠設定"));
  EXPECT_EQ(d.format(), QStringLiteral("pdf"));
  EXPECT_EQ(d._btn_export->text(), QStringLiteral("📄 PDF出力"));
  EXPECT_EQ(d._status->text(), QStringLiteral("まず「印刷枠を表示」で出力範囲を配置してください。"));
  // The spin box starts from the view's own label size, set to 11 in SetUp.
  EXPECT_EQ(d._lbl_size_spin->value(), 11);
  EXPECT_EQ(d.dpi(), 300);
  EXPECT_TRUE(d._chk_floor_info->isChecked());

  // Export without a frame: the warning, nothing else.
  d._do_export();
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("注意"));
  EXPECT_EQ(prompts.shown[0].text, QStringLiteral("先に「印刷枠を表示」を押して、出力範囲を設定してください。"));

  d._paper_combo->setCurrentText(QStringLiteral("A4"));
  d._orient_combo->setCurrentIndex(1);
  EXPECT_FALSE(view._print_frame_world);  // no frame until asked
  d._btn_frame->click();
  EXPECT_TRUE(view.tools().print_frame.active());
  ASSERT_TRUE(view._print_frame_world);
  EXPECT_TRUE(view._print_frame_aspect_lock);
  EXPECT_EQ(view._print_frame_paper, "A4");
  // A4 portrait gives 210 / 297, about 0.707, so the frame in drawing units has the same shape as
  // the page.
  EXPECT_NEAR(view._print_frame_world->width / view._print_frame_world->height, 210.0 / 297.0, 1e-9);
  EXPECT_EQ(d._btn_frame->text(), QStringLiteral("🔄 枠をリセット"));
  EXPECT_EQ(d._status->text(), QStringLiteral("印刷枠が表示されました（A4 縦）。図面上でドラッグして調整してください。"));

  // PDF → PNG while shown: the lock goes off and a new frame replaces the dragged one.
  const RectF placed = *view._print_frame_world;
  // Stands for a frame the user has dragged and resized; its odd values cannot be mistaken for a
  // freshly placed one.
  view._print_frame_world = RectF{1, 2, 3000, 4000};
  d._fmt_combo->setCurrentIndex(1);
  EXPECT_FALSE(view._print_frame_aspect_lock);
  // Paper, orientation and view are unchanged, so the new frame must equal the one first placed.
  EXPECT_EQ(*view._print_frame_world, placed);
  EXPECT_EQ(d._btn_export->text(), QStringLiteral("🖼 PNG出力"));
  d._btn_frame->click();
  EXPECT_EQ(d._status->text(),
            QStringLiteral("印刷枠が表示されました。図面上でドラッグ移動・コーナーでリサイズして出力範囲を決めてください。"));
  // Paper change while shown: a frame of the new proportions.
  d._orient_combo->setCurrentIndex(0);
  EXPECT_EQ(view._print_frame_orient, "landscape");
  // The lock is off for PNG, yet a new frame still starts with the proportions of the chosen
  // paper.
  EXPECT_NEAR(view._print_frame_world->width / view._print_frame_world->height, 297.0 / 210.0, 1e-9);

  // Cancel: frame gone, cross cursor.
  d._btn_cancel->click();
  EXPECT_FALSE(view.tools().print_frame.active());
  EXPECT_FALSE(view._print_frame_world);
  EXPECT_EQ(view.cursor().shape(), Qt::CrossCursor);
  EXPECT_EQ(d.result(), QDialog::Rejected);

  // The close box clears the frame and leaves the cursor.
  PrintFrameDialog e(&view, nullptr, QStringLiteral("png"));
  e.show();
  e._btn_frame->click();
  // A cursor other than the cross is set first, since otherwise the test could not tell "left
  // alone" from "reset to the cross".
  view.setCursor(Qt::PointingHandCursor);
  e.close();
  EXPECT_FALSE(view.tools().print_frame.active());
  EXPECT_FALSE(view._print_frame_world);
  EXPECT_EQ(view.cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(PrintDialog, LabelSizesDuringTheExportAndBackOnEveryPath) {
  PrintFrameDialog d(&view, nullptr, QStringLiteral("png"));
  d._btn_frame->click();
  choose_dpi(d, 150);
  d._lbl_size_spin->setValue(4);
  // Success: the distance size was 4 (not 3), scaled to 150 dpi: 6.
  prompts.file_answers = {file(QStringLiteral("a.png"))};
  d._do_export();
  // Asserted before front() is read, which is undefined on an empty container.
  ASSERT_FALSE(view.dist_sizes.empty());
  EXPECT_EQ(view.dist_sizes.front(), scaled_font_size(4, 150));
  EXPECT_NE(view.dist_sizes.front(), scaled_font_size(3, 150));
  // The enlarged sizes apply only while the image is painted. If they stayed on the view, the
  // labels on screen would change after an export.
  EXPECT_EQ(view._label_font_size, 11);
  EXPECT_EQ(view._dist_font_size, 7);
  EXPECT_TRUE(QFile::exists(file(QStringLiteral("a.png"))));
  // A cancelled save dialog.
  prompts.file_answers = {QString()};
  d._do_export();
  EXPECT_EQ(d._status->text(), QStringLiteral("キャンセルされました。"));
  EXPECT_EQ(view._label_font_size, 11);
  EXPECT_EQ(view._dist_font_size, 7);
  // A failing painter: error status and box, the window stays usable.
  view.fail = true;
  prompts.shown.clear();
  d._do_export();
  EXPECT_EQ(d._status->text(), QStringLiteral("❌ エラー: painter failed"));
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("エラー"));
  EXPECT_EQ(view._label_font_size, 11);
  EXPECT_EQ(view._dist_font_size, 7);
  // The view's scale must survive the failure as well, or the drawing on screen would jump.
  EXPECT_EQ(view._scale, 0.015);
}

TEST_F(PrintDialog, MonochromePngAt600Dpi) {
  PrintFrameDialog d(&view, nullptr, QStringLiteral("png"));
  d._btn_frame->click();
  choose_dpi(d, 600);
  d._chk_mono->setChecked(true);
  const QString path = file(QStringLiteral("grey.png"));
  prompts.file_answers = {path};
  d._do_export();
  QImageReader reader(path);
  // A limit of 0 switches off the reader's allocation check, so the size of the image cannot be
  // the reason for a failed read.
  reader.setAllocationLimit(0);
  const QImage img = reader.read();
  ASSERT_FALSE(img.isNull()) << d._status->text().toStdString() << " " << reader.errorString().toStdString();
  EXPECT_EQ(img.format(), QImage::Format_Grayscale8);
  // PNG: the frame's own proportions (33,600 × 23,760 units at 600 dpi), capped.
  EXPECT_EQ(img.size(), QSize(8000, 5657));
  EXPECT_EQ(d._status->text(), QStringLiteral("✅ PNG保存完了: ") + path);
  ASSERT_FALSE(prompts.shown.empty());
  EXPECT_EQ(prompts.shown.back().title, QStringLiteral("完了"));
  EXPECT_EQ(prompts.shown.back().text,
            QStringLiteral("PNG を保存しました:\n") + path + QStringLiteral("\n解像度: 600 DPI  (8000×5657 px)"));
  // An unwritable path: the PNG failure messages.
  prompts.file_answers = {file(QStringLiteral("missing/x.png"))};
  d._do_export();
  EXPECT_EQ(d._status->text(), QStringLiteral("❌ PNG保存に失敗しました。"));
  EXPECT_EQ(prompts.shown.back().text, QStringLiteral("PNG保存に失敗しました。"));
}

TEST_F(PrintDialog, OnePagePdfPerPaperAndOrientation) {
  if (!have_poppler()) GTEST_SKIP() << "pdfinfo is not installed";
  PrintFrameDialog d(&view, nullptr, QStringLiteral("pdf"));
  choose_dpi(d, 150);
  // Orientation 0 is landscape and 1 portrait. Sizes are in points, millimetres × 72 / 25.4, so
  // the 210 mm side of A4 becomes 595.276.
  struct Case {
    const char* paper;
    int orient;
    double w, h;  // points
  };
  for (const Case& c : {Case{"A1", 0, 2383.94, 1683.78}, Case{"A2", 1, 1190.55, 1683.78}, Case{"A3", 0, 1190.55, 841.89},
                        Case{"A3", 1, 841.89, 1190.55}, Case{"A4", 0, 841.89, 595.276}, Case{"A4", 1, 595.276, 841.89}}) {
    SCOPED_TRACE(std::string(c.paper) + (c.orient ? " portrait" : " landscape"));
    d._paper_combo->setCurrentText(QString::fromLatin1(c.paper));
    d._orient_combo->setCurrentIndex(c.orient);
    // Pressed again in every round, which places a new frame for the paper and orientation just
    // chosen.
    d._btn_frame->click();
    // Paper and orientation are part of the name, so a file from an earlier round cannot satisfy
    // the existence check.
    const QString path = file(QStringLiteral("p_%1_%2.pdf").arg(QString::fromLatin1(c.paper)).arg(c.orient));
    prompts.file_answers = {path};
    d._do_export();
    ASSERT_TRUE(QFile::exists(path)) << d._status->text().toStdString();
    const QString info = run(QStringLiteral("pdfinfo"), {path});
    EXPECT_EQ(pages_of(info), 1);
    const QSizeF size = page_size_pts(info);
    // The tolerance of 0.6 points is about 0.2 mm, enough for rounding but far below the
    // difference between two paper sizes.
    EXPECT_NEAR(size.width(), c.w, 0.6) << info.toStdString();
    EXPECT_NEAR(size.height(), c.h, 0.6);
    EXPECT_EQ(d._status->text(), QStringLiteral("✅ PDF保存完了: ") + path);
  }
  EXPECT_EQ(prompts.shown.back().text.section(QLatin1Char('\n'), 0, 0), QStringLiteral("PDF を保存しました:"));
}

TEST_F(PrintDialog, CombinedPdfImagePageThenTheCalculationBasis) {
  if (!have_poppler()) GTEST_SKIP() << "pdfinfo is not installed";
  // A temporary folder of the test's own, so that nothing else writes there.
  QTemporaryDir temp;
  const QByteArray old_tmp = qgetenv("TMPDIR");
  qputenv("TMPDIR", temp.path().toLocal8Bit());
  // The destructor puts the variable back even when an ASSERT leaves the test early. Being
  // declared after temp, it runs before that folder is removed. An empty old value is treated as
  // unset.
  struct Back {
    QByteArray v;
    ~Back() { v.isEmpty() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", v); }
  } back{old_tmp};
  // Confirms that Qt really uses the new folder; otherwise the check for leftovers at the end
  // would look in the wrong place.
  ASSERT_EQ(QDir::tempPath(), temp.path());
  PrintFrameServices services;
  // Only the file name is looked for in the PDF text further down, not the folder in front of it.
  services.drawing_path = [] { return QStringLiteral("/plans/plan_1F.dxf"); };
  services.rounding_mode = [] { return std::string("truncate"); };
  PrintFrameDialog d(&view, nullptr, QStringLiteral("pdf"), services);
  // At 150 dpi an A4 portrait page is 210 / 25.4 × 150 = 1240.2 by 297 / 25.4 × 150 = 1753.9 px.
  // Both are cut to whole pixels, hence the 1240 × 1753 expected below.
  choose_dpi(d, 150);
  d._paper_combo->setCurrentText(QStringLiteral("A4"));
  d._orient_combo->setCurrentIndex(1);
  d._chk_combined->setChecked(true);
  d._btn_frame->click();
  const QString path = file(QStringLiteral("combined.pdf"));
  prompts.file_answers = {path};
  d._do_export();
  ASSERT_TRUE(QFile::exists(path)) << d._status->text().toStdString();
  EXPECT_EQ(d._status->text(), QStringLiteral("✅ 統合PDF保存完了: ") + path);
  EXPECT_EQ(prompts.shown.back().text, QStringLiteral("統合PDFを保存しました:\n") + path +
                                           QStringLiteral("\n・1ページ目: 図面画像 (1240×1753 px)\n・2ページ目〜: 計算根拠テーブル"));

  const QString info = run(QStringLiteral("pdfinfo"), {path});
  // A lower bound, since the number of basis pages depends on how much the table holds.
  EXPECT_GE(pages_of(info), 2);
  const QSizeF page = page_size_pts(info);
  EXPECT_NEAR(page.width(), 595.276, 0.6);
  EXPECT_NEAR(page.height(), 841.89, 0.6);
  // The image: 98 % of the largest size of its proportions in 186 × 273 mm.
  const QString images = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
  QStringList row;
  for (const QString& line : images.split(QLatin1Char('\n'))) {
    const QStringList p = line.simplified().split(QLatin1Char(' '));
    // In the pdfimages list, columns 0 and 2 are page and type, 3 and 4 width and height, and 12
    // the horizontal ppi. Requiring more than 13 fields skips the header rule and short lines, and
    // the type test leaves out masks.
    if (p.size() > 13 && p[0] == QStringLiteral("1") && p[2] == QStringLiteral("image")) row = p;
  }
  ASSERT_FALSE(row.isEmpty()) << images.toStdString();
  EXPECT_EQ(row[3].toInt(), 1240);
  EXPECT_EQ(row[4].toInt(), 1753);
  const double pt = 72.0 / 25.4;
  // Width is the tighter limit: 186 mm is 527.24 pt, or 0.4252 pt per pixel, against 0.4415 for
  // the height. Times 0.98 that is 0.4167, so the image should sit at about 72 / 0.4167 = 172.8
  // ppi.
  const double scale = std::min(186 * pt / 1240, 273 * pt / 1753) * 0.98;
  const double want_ppi = 1240 / (1240 * scale / 72.0);
  EXPECT_NEAR(row[12].toDouble(), want_ppi, 1.0) << images.toStdString();
  // Later pages carry the calculation basis.
  const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("2"), path, QStringLiteral("-")});
  EXPECT_TRUE(text.contains(QStringLiteral("Korvane 計算根拠"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("plan_1F.dxf")));
  EXPECT_TRUE(text.contains(QStringLiteral("面積一覧")));
  EXPECT_TRUE(text.contains(QStringLiteral("16.00")));  // the figure's row and the list total
  EXPECT_TRUE(text.contains(QStringLiteral("計算根拠")));
  // No image left behind in the temporary folder.
  EXPECT_TRUE(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

class PrintWindow : public testing::WindowTest {};

TEST_F(PrintWindow, OneWindowRaisedAgainAndClosedByAModeSwitch) {
  window->show();
  // Set before the dialog opens, because its check box is expected to start from this value; a
  // dialog created on its own starts ticked.
  window->exports().set_print_floor_info(false);
  window->exports()._show_print_frame_dialog(QStringLiteral("png"));
  // A QPointer becomes null when the dialog is deleted, which lets the test see the deletion
  // without touching freed memory.
  QPointer<PrintFrameDialog> first = window->exports().print_frame_dialog();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->format(), QStringLiteral("png"));
  EXPECT_FALSE(first->_chk_floor_info->isChecked());
  window->exports()._show_print_frame_dialog(QStringLiteral("pdf"));
  EXPECT_EQ(window->exports().print_frame_dialog(), first);
  EXPECT_EQ(first->format(), QStringLiteral("png"));  // the open one keeps its format
  // Shows a frame first, so that the mode switch has one to remove from the view.
  first->_btn_frame->click();
  window->modes()._switch_mode(AppMode::EDIT);
  QApplication::processEvents();
  // processEvents() does not carry out deleteLater() requests made at this level, so they are sent
  // explicitly. Without this the pointer would still be set at the next check.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(first);  // closed and deleted
  EXPECT_FALSE(window->exports().print_frame_dialog());
  EXPECT_FALSE(window->_view->tools().print_frame.active());
  EXPECT_FALSE(window->_view->_print_frame_world);
  // With the old dialog gone, a new one is created and takes the default format, pdf, rather than
  // the png of the previous one.
  window->exports()._show_print_frame_dialog();
  EXPECT_TRUE(window->exports().print_frame_dialog());
  EXPECT_EQ(window->exports().print_frame_dialog()->format(), QStringLiteral("pdf"));
}

}  // namespace
}  // namespace korvane
