// The export handlers of the output panel in the real window: the common
// road with recording writers, the real workbook read back, the
// self-check, the CSV file and the room fragment.
#include "core/canvas/distance_records.h"
#include "core/figures/manual_shape.h"
#include "io/export/measurement_csv.h"
#include "io/export/report_writers.h"
#include "io/export/workbook_writer.h"
#include "io/export/xlsx_reader.h"
#include "io/platform/atomic_file.h"
#include "support/area_agreement_fixture.h"
#include "support/scoped_env.h"
#include "support/small_tmpfs.h"
#include "ui/app/uncaught_error.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/combined_panel.h"
#include "ui/panels/distance_panel.h"
#include "ui/panels/manual_panel.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/features/exports_controller.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/window_fixture.h"
#include "ui/window/features/drawing_open_controller.h"
#include "ui/window/features/project_controller.h"
#include "ui/window/features/settings_controller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace korvane {
namespace {

using testing::AreaAgreement;
using testing::WindowTest;

// Writers that keep their arguments; each may be told to throw.
struct Recorder {
  // One entry per call of the Excel writer, pushed before `fail` runs, so a failing export can
  // still be examined. The self-check also writes its scratch workbook through this writer.
  std::vector<ExcelExportCall> excel;
  std::vector<PdfExportCall> pdf;
  std::vector<PermitXmlExportCall> xml;
  std::vector<CollectRoomsCall> rooms_calls;
  std::vector<std::vector<FittingCandidate>> inserts;
  // Taken while the PDF writer runs, because the image file is gone once the export returns. Each
  // call overwrites it, so it describes the latest export.
  bool snapshot_existed = false;
  // The view images, decoded during the call for the same reason. A call without a snapshot adds
  // nothing, so the indices match those of `pdf` just as long as each call carried one.
  std::vector<QImage> snapshots;
  // Left empty, the writers succeed. When set, the excel, pdf, permit_xml and write_fragment
  // writers call it after recording their arguments, and what it throws travels on to the export
  // handler. The two room steps that only return data do not call it.
  std::function<void()> fail;
  // What collect_rooms hands back. It starts empty, which leads the room export into its warning;
  // a test fills it to get further.
  std::vector<RoomRecord> rooms;
  std::vector<std::filesystem::path> fragments;

  // The lambdas hold `this` and read `fail` and `rooms` at call time, so a test may change both
  // after the writers are installed. It also means the Recorder has to outlive them: `rec` is a
  // fixture member, while the scoped writers are locals of the test body. The `workbook` writer is
  // not set here; tests of the combined, distance and manual workbooks start from
  // default_report_writers() instead.
  ReportWriters writers() {
    ReportWriters w;
    w.excel = [this](const ExcelExportCall& c) {
      excel.push_back(c);
      if (fail) fail();
    };
    w.pdf = [this](const PdfExportCall& c) {
      pdf.push_back(c);
      // The optional is tested first, so a call without an image gives false instead of
      // dereferencing nothing.
      snapshot_existed = c.drawing_snapshot && std::filesystem::exists(*c.drawing_snapshot);
      // QImage reads the file right here, so the pixels stay available after the export has
      // deleted it.
      if (c.drawing_snapshot) snapshots.emplace_back(QString::fromStdString(c.drawing_snapshot->string()));
      if (fail) fail();
    };
    w.permit_xml = [this](const PermitXmlExportCall& c) {
      xml.push_back(c);
      if (fail) fail();
    };
    w.collect_rooms = [this](const CollectRoomsCall& c) {
      rooms_calls.push_back(c);
      return rooms;
    };
    w.build_fragment = [this](const std::vector<RoomRecord>& r, const std::vector<FittingCandidate>& c) {
      inserts.push_back(c);
      // A small fragment with one zone and one shot point per room: for 洋室 and 和室 it gives zones
      // ["洋室", "和室"] and shot_points [0, 1]. The handler's message counts are checked against it.
      qrxj::Json o = {{"zones", qrxj::Json::array()}, {"shot_points", qrxj::Json::array()}};
      for (std::size_t i = 0; i < r.size(); ++i) {
        o["zones"].push_back(r[i].name);
        o["shot_points"].push_back(i);
      }
      // The key appears just when candidates were passed, so a fragment without candidates lacks
      // it altogether instead of carrying an empty array.
      if (!c.empty()) o["instance_candidates"] = qrxj::Json::array({1});
      return o;
    };
    w.write_fragment = [this](const std::filesystem::path& p, const qrxj::Json&) {
      // Keeps the path and writes no file, so tests with this writer check messages and settings,
      // not contents.
      fragments.push_back(p);
      if (fail) fail();
    };
    return w;
  }
};

// Fixture for the export handlers. A test either installs the recording writers of `rec` through
// ScopedReportWriters, to look at what a handler passes on, or leaves the default writers in place
// and reads the real file back. File dialogs are answered from prompts.file_answers and message
// boxes are collected in prompts.shown.
class ExportTest : public WindowTest {
 protected:
  // A temporary folder of this test's own: the self-check's scratch
  // workbook goes there, so the check that it is removed again sees no
  // file of another test running beside this one.
  QTemporaryDir own_tmp;
  // Declared after own_tmp, so it is destroyed before it and the folder is still there at that
  // moment.
  testing::ScopedEnv tmp_env;
  void SetUp() override {
    // A failed ASSERT returns from SetUp at once, and the test body is then not run.
    ASSERT_TRUE(own_tmp.isValid());
    // Set before the base SetUp so that the window is already built with the private temporary
    // folder in force.
    tmp_env.set("TMPDIR", own_tmp.path().toStdString());
    WindowTest::SetUp();
  }
  // Names, not paths, of the files in the private folder that carry the self-check's prefix. The
  // prefix here has to stay the one the self-check uses, since the emptiness checks mean something
  // only while the two agree.
  QStringList scratch_books() const { return QDir(own_tmp.path()).entryList({QStringLiteral("korvane_check_*")}); }
  // Builds a path in the fixture's folder without creating anything there.
  QString target(const QString& name) { return QDir(files.path()).filePath(name); }
  // Needs at least one box shown before, since back() on an empty list is undefined. Where a
  // missing box is possible, assert on prompts.shown first.
  const testing::ScriptedPrompter::Shown& last() const { return prompts.shown.back(); }
  // Puts the shared set of figures, zones, distances and traced shapes on the canvas and selects
  // the figures in the measure table. The returned handles point at the same figures, so a test
  // can change one before it exports.
  AreaAgreement load_agreement() {
    AreaAgreement a = testing::install_area_agreement(*window->_view);
    // Installing the figures is not enough: the exports work on the selected ones, and with an
    // empty selection the self-check refuses to run.
    window->measure_table()._on_selection(a.figures());
    return a;
  }
  // A drawing with one line and nothing measured.
  void load_plain_drawing() {
    // One entity is enough to get past the "load a drawing first" warning, so what follows tests
    // the next check, that something has been measured.
    auto line = std::make_shared<DrawingEntity>("LINE", 1);
    line->points = {{0, 0}, {1000, 0}};
    window->_view->set_entities({line});
  }
  Recorder rec;
};

// Runs five handlers through pointers to member functions. Each must stop at the missing drawing,
// before a file dialog and before a writer.
TEST_F(ExportTest, NoDrawingWarnsBeforeAnyDialog) {
  ScopedReportWriters w(rec.writers());
  for (auto run : {&ExportsController::_export_excel, &ExportsController::_export_pdf,
                   &ExportsController::_export_permit_xml, &ExportsController::_check_output_consistency,
                   &ExportsController::_export_csv}) {
    // Cleared in each round, so the count of one box below belongs to this handler alone.
    prompts.shown.clear();
    // An answer is laid out although none should be taken: if it is still queued afterwards, no
    // dialog has consumed it.
    prompts.file_answers = {target(QStringLiteral("x"))};
    (window->exports().*run)();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(last().icon, QMessageBox::Warning);
    EXPECT_EQ(last().title, QStringLiteral("警告"));
    EXPECT_EQ(last().text, QStringLiteral("DXFを先に読み込んでください。"));
    EXPECT_EQ(prompts.file_answers.size(), 1u);  // no file dialog
  }
  EXPECT_TRUE(rec.excel.empty() && rec.pdf.empty() && rec.xml.empty());
}

// What counts as exportable differs by format: a distance group alone is enough for Excel and PDF,
// but not for the permit XML.
TEST_F(ExportTest, NothingToExportAndOnlyDistances) {
  ScopedReportWriters w(rec.writers());
  load_plain_drawing();
  window->exports()._export_excel();
  // The Excel warning also names distance measuring as a way out. The XML warning at the end of
  // this test leaves it out, because distances alone do not help there.
  EXPECT_TRUE(last().text.startsWith(QStringLiteral("出力対象がありません。\n\n計測モードで図形を選択する")));
  EXPECT_TRUE(last().text.contains(QStringLiteral("距離計測を行う")));

  auto g = std::make_shared<DistanceGroup>();
  g->name = "壁";
  g->segments = {DistanceSegment{{0, 0}, {2000, 0}, 2000.0, false, "壁-A"}};
  g->total_mm = 2000.0;
  // Set straight on the canvas; no figure is selected, so this group is the one thing measured.
  window->_view->_dist_groups = {g};
  prompts.file_answers = {target(QStringLiteral("a.xlsx")), target(QStringLiteral("a.pdf")),
                          target(QStringLiteral("a.xml"))};
  window->exports()._export_excel();
  window->exports()._export_pdf();
  // The call reached the writer, so the distance group alone passed the check.
  EXPECT_EQ(rec.excel.size(), 1u);
  EXPECT_EQ(rec.pdf.size(), 1u);
  window->exports()._export_permit_xml();
  EXPECT_TRUE(rec.xml.empty());
  EXPECT_EQ(last().title, QStringLiteral("警告"));
  EXPECT_EQ(last().text, QStringLiteral("出力対象がありません。\n\n計測モードで図形を選択する／手動計測で図形を確定する\n"
                                        "のいずれかを実施してから再度お試しください。"));
}

// Follows the choices made in the panel, the project data and the canvas state into the single
// argument object of the Excel writer.
TEST_F(ExportTest, WorkbookCallCarriesThePanelsChoices) {
  ScopedReportWriters w(rec.writers());
  const AreaAgreement a = load_agreement();
  // The path is just a string here. The recording writer opens nothing, so no such file has to
  // exist.
  window->drawing_open().set_drawing_path(QStringLiteral("/plans/plan.dxf"));
  // Looked up by item data, not by position, so a reordered combo does not break the test. A value
  // that is not in the list would give index -1 and clear the selection.
  window->output().widgets().vtx_mode_combo->setCurrentIndex(window->output().widgets().vtx_mode_combo->findData(0));  // ③ under 建築確認
  window->output().widgets().rounding_mode_combo->setCurrentIndex(window->output().widgets().rounding_mode_combo->findData(QStringLiteral("ceil")));
  const QString path = target(QStringLiteral("area_result.xlsx"));
  prompts.file_answers = {path};
  window->exports()._export_excel();
  ASSERT_EQ(rec.excel.size(), 1u);
  const ExcelExportCall& c = rec.excel[0];
  EXPECT_EQ(c.entities, a.figures());
  EXPECT_EQ(c.filepath, std::filesystem::path(path.toStdString()));
  EXPECT_EQ(c.dxf_path, "/plans/plan.dxf");
  // Decimals, preset and calculation method are not touched in this test, so 2, "kenchiku" and
  // "gauss" are the values in force without a user's choice.
  EXPECT_EQ(c.dp, 2);
  EXPECT_EQ(c.preset_key, std::optional<std::string>("kenchiku"));
  EXPECT_EQ(c.vertex_mode_override, std::optional<int>(0));
  ASSERT_TRUE(c.project_info);
  EXPECT_EQ(*c.project_info, window->project().project_info());
  EXPECT_EQ(c.rounding_mode, "ceil");
  EXPECT_EQ(c.calc_method, "gauss");
  EXPECT_EQ(c.manual_shapes.size(), 3u);  // every closed shape, excluded ones too
  EXPECT_EQ(c.measure_groups, (std::map<int, std::string>{{0, "1階"}, {1, "吹抜"}, {2, "基準階"}}));
  EXPECT_EQ(c.drawing_view, window->_view);
  // When the canvas holds no perimeter, -1 is passed in its place.
  EXPECT_EQ(c.perim_mm, window->_view->_lbl_perimeter_mm.value_or(-1));
  // The distance copy is real size: 壁A lies in no zone, so factor 1 there;
  // the canvas keeps its own records either way.
  ASSERT_TRUE(c.dist_groups);
  // An ASSERT, because the elements are indexed right below.
  ASSERT_EQ(c.dist_groups->size(), 3u);
  // Compares the pointers: the call must carry its own group objects, not those of the canvas.
  EXPECT_NE((*c.dist_groups)[0].get(), window->_view->_dist_groups[0].get());
  EXPECT_DOUBLE_EQ((*c.dist_groups)[0]->total_mm, 3000.0);
  EXPECT_EQ(last().title, QStringLiteral("完了"));
  EXPECT_EQ(last().text, QStringLiteral("Excelを出力しました:\n") + path +
                             QStringLiteral("\n\nプリセット: 建築確認\n「座標求積表」シートに求積表を含みます。"));
}

// Distances are scaled in a copy made for the export. With factor 2 the 1000 mm segment becomes
// 2000 mm in the call, while the group on the canvas keeps 1000 mm.
TEST_F(ExportTest, ZoneScaledDistanceCopyLeavesTheCanvasAlone) {
  ScopedReportWriters w(rec.writers());
  load_agreement();
  // A group inside zone B (factor 2) with an excluded segment.
  auto g = std::make_shared<DistanceGroup>();
  g->name = "B";
  // Both segments lie inside zone B. The second is marked excluded, so a total that wrongly
  // counted it would come to 3000 instead of 2000 after scaling.
  g->segments = {DistanceSegment{{111000, 500}, {112000, 500}, 1000.0, false, "B-A"},
                 DistanceSegment{{111000, 600}, {111500, 600}, 500.0, true, "B-B"}};
  g->total_mm = 1000.0;
  // Goes behind the three groups of the agreement set, hence index 3 in the copy.
  window->_view->_dist_groups.push_back(g);
  prompts.file_answers = {target(QStringLiteral("z.xlsx"))};
  window->exports()._export_excel();
  ASSERT_EQ(rec.excel.size(), 1u);
  const auto& copy = (*rec.excel[0].dist_groups)[3];
  EXPECT_DOUBLE_EQ(copy->segments[0].dist_mm, 2000.0);
  EXPECT_DOUBLE_EQ(copy->total_mm, 2000.0);  // the excluded segment left out
  // `g` is the object the canvas itself holds, so this shows that the scaling has not written back
  // to it.
  EXPECT_DOUBLE_EQ(g->segments[0].dist_mm, 1000.0);
  EXPECT_DOUBLE_EQ(g->total_mm, 1000.0);
}

// The figures' formula records are converted to the chosen method before the file dialog opens.
// Cancelling the dialog therefore stops the writing but does not take the conversion back.
TEST_F(ExportTest, CancelAfterTheMethodSwitchKeepsTheTriangleRecords) {
  ScopedReportWriters w(rec.writers());
  const AreaAgreement a = load_agreement();
  // Gives f1 a known gauss record whose triangle_method is empty, so both the switch and the
  // return can be recognised.
  a.f1->formula = FormulaRecord{};
  a.f1->formula->formula_name = "座標求積法";
  window->output().widgets().calc_method_combo->setCurrentIndex(1);  // sansa
  // A null string is how the scripted dialog reports a cancel.
  prompts.file_answers = {QString()};
  window->exports()._export_excel();
  EXPECT_TRUE(rec.excel.empty());
  EXPECT_TRUE(prompts.shown.empty());  // a cancel ends silently
  ASSERT_TRUE(a.f1->formula);
  EXPECT_EQ(a.f1->formula->triangle_method, "sansa");
  // The method changes, the area does not: 1000 × 12340.1 = 12,340,100 mm², which is 12.3401 m²
  // and appears as 12.34 in the tables.
  EXPECT_DOUBLE_EQ(a.f1->area, 1000.0 * 12340.1);
  // Back to gauss in a PDF export: the record from before the switch.
  window->output().widgets().calc_method_combo->setCurrentIndex(0);
  // This export is cancelled as well, so the old record must have come back before the dialog, and
  // through a different handler than the one that switched it.
  prompts.file_answers = {QString()};
  window->exports()._export_pdf();
  EXPECT_EQ(a.f1->formula->formula_name, "座標求積法");
  EXPECT_TRUE(a.f1->formula->triangle_method.empty());
}

// A target held by another program gets a fixed message, which for Excel also suggests closing
// Excel. Any other exception thrown here shows its own text and leaves an entry in the error log.
TEST_F(ExportTest, HeldTargetsAndOtherFailuresEndInTheErrorBox) {
  ScopedReportWriters w(rec.writers());
  load_agreement();
  rec.fail = [] { throw WorkbookInUseError(); };
  prompts.file_answers = {target(QStringLiteral("a.xlsx"))};
  window->exports()._export_excel();
  EXPECT_EQ(last().icon, QMessageBox::Critical);
  EXPECT_EQ(last().title, QStringLiteral("エラー"));
  EXPECT_EQ(last().text, QStringLiteral("ファイルが使用中です。\nExcelで開いている場合は閉じてから再度お試しください。"));

  // The English reason inside the exception must not reach the box; the expected text is the fixed
  // Japanese one.
  rec.fail = [] { throw ReportTargetInUse("Permission denied"); };
  prompts.file_answers = {target(QStringLiteral("a.pdf"))};
  window->exports()._export_pdf();
  EXPECT_EQ(last().title, QStringLiteral("エラー"));
  EXPECT_EQ(last().text, QStringLiteral("ファイルが使用中です。\n閉じてから再度お試しください。"));

  // Other failures: the error's text in the box, the detail in the error log.
  const QString log = target(QStringLiteral("korvane_error.log"));
  const QString old_log = error_log_path();
  // Points the log at the test's folder. The old path is put back before the first ASSERT below,
  // because a failed ASSERT returns and would leave later tests logging here.
  set_error_log_path(log);
  rec.fail = [] { throw std::runtime_error("壊れた図形"); };
  // Taken in order, so the calls below have to stay PDF, XML, Excel.
  prompts.file_answers = {target(QStringLiteral("b.pdf")), target(QStringLiteral("b.xml")),
                          target(QStringLiteral("b.xlsx"))};
  window->exports()._export_pdf();
  EXPECT_EQ(last().text, QStringLiteral("壊れた図形"));
  window->exports()._export_permit_xml();
  // The XML handler puts a prefix before the error's text; the PDF and Excel handlers show the
  // text alone.
  EXPECT_EQ(last().text, QStringLiteral("XML出力エラー:\n壊れた図形"));
  window->exports()._export_excel();
  EXPECT_EQ(last().text, QStringLiteral("壊れた図形"));
  set_error_log_path(old_log);
  QFile f(log);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString entries = QString::fromUtf8(f.readAll());
  // An entry names the export and its target, and also the type of the exception, which the box
  // does not show.
  EXPECT_TRUE(entries.contains(QStringLiteral("PDF出力: ") + target(QStringLiteral("b.pdf"))));
  EXPECT_TRUE(entries.contains(QStringLiteral("std::runtime_error: 壊れた図形")));
  EXPECT_TRUE(entries.contains(QStringLiteral("Excel出力: ")));
}

// A writer that reports itself missing must end in its own message, with no file and no success
// box.
TEST_F(ExportTest, WritersNotInThisBuildNeverReportSuccess) {
  load_agreement();
  // Starts from the default writers and replaces just the PDF one.
  ReportWriters w = default_report_writers();
  w.pdf = [](const PdfExportCall&) { throw ReportWriterMissing("PDF帳票はこのバージョンではまだ出力できません。"); };
  ScopedReportWriters scoped(w);
  prompts.file_answers = {target(QStringLiteral("a.pdf"))};
  window->exports()._export_pdf();
  EXPECT_EQ(last().title, QStringLiteral("エラー"));
  EXPECT_EQ(last().text, QStringLiteral("PDF帳票はこのバージョンではまだ出力できません。"));
  EXPECT_FALSE(QFileInfo::exists(target(QStringLiteral("a.pdf"))));
  // Looks through the titles shown so far, so a success box that came before the error would be
  // noticed too.
  EXPECT_FALSE(titles().contains(QStringLiteral("完了")));
}

// The real A4 report from the PDF button: its area list carries the
// figures' list areas and the measure table's total.
TEST_F(ExportTest, RealPdfReportIsWritten) {
  // The text is read back with an external tool. system() returns non-zero when the shell cannot
  // find it, and the test is then skipped, not failed.
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "poppler-utils not installed";
  load_agreement();
  const QString path = target(QStringLiteral("area_report.pdf"));
  prompts.file_answers = {path};
  window->exports()._export_pdf();
  ASSERT_EQ(last().title, QStringLiteral("完了")) << last().text.toStdString();
  EXPECT_EQ(last().text, QStringLiteral("PDFを出力しました:\n") + path);
  const std::string out = (QDir(files.path()).filePath(QStringLiteral("report.txt"))).toStdString();
  // -layout keeps the page's columns together in the text. The quotes keep a path with spaces as
  // one argument for the shell.
  ASSERT_EQ(std::system(("pdftotext -layout '" + path.toStdString() + "' '" + out + "'").c_str()), 0);
  std::ifstream in(out);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Korvane 面積計算書"), std::string::npos) << text.substr(0, 400);
  // Six figure areas and their total. The area 2.34 is subtracted: 12.34 + 1.23 + 8.00 − 2.34 +
  // 9.00 + 4.00 = 32.23.
  for (const char* area : {"12.34", "1.23", "8.00", "2.34", "9.00", "4.00", "32.23"})
    EXPECT_NE(text.find(area), std::string::npos) << area;
  EXPECT_TRUE(window->measure_table().widgets()._lbl_total->text().startsWith(QStringLiteral("合計面積: 32.23 m2")));
}

// The real permit XML writer: the file carries the figures and the verdict
// of the combined panel.
TEST_F(ExportTest, RealPermitXmlIsWritten) {
  load_agreement();
  // project_info() gives access to the window's own record, so this changes what the export will
  // read.
  window->project().project_info().site_area_m2 = 100.0;
  const QString path = target(QStringLiteral("permit_area.xml"));
  prompts.file_answers = {path};
  window->exports()._export_permit_xml();
  ASSERT_EQ(last().title, QStringLiteral("完了")) << last().text.toStdString();
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString xml = QString::fromUtf8(f.readAll());
  // Without a closing bracket, so attributes may follow the element's name.
  EXPECT_TRUE(xml.contains(QStringLiteral("<BuildingAreaReport"))) << xml.left(300).toStdString();
  EXPECT_TRUE(xml.contains(QStringLiteral("1-A")));
}

// The real room fragment: the named, counted room is the one zone; the
// excluded 洋室 is none, and without a kept document there are no
// candidates.
TEST_F(ExportTest, RealRoomFragmentLeavesExcludedRoomsOut) {
  testing::ScopedEnv env;
  // Without this option the handler stops at its "coming soon" box and writes nothing.
  env.set("KORVANE_DEV_OPTIONS", "yes");
  const AreaAgreement a = load_agreement();
  // Both rooms get a name, so what keeps the second one out is its exclusion and not a missing
  // label.
  a.f1->text_mut().text_label = "LDK";
  a.excluded->text_mut().text_label = "洋室";
  const QString path = target(QStringLiteral("rooms.qrxj"));
  prompts.file_answers = {path};
  window->exports()._export_qrxj();
  ASSERT_EQ(last().title, QStringLiteral("エクスポート完了")) << last().text.toStdString();
  EXPECT_TRUE(last().text.startsWith(QStringLiteral("部屋(Zone) 1 件＋撮影ポイント 1 件を書き出しました。")));
  EXPECT_FALSE(last().text.contains(QStringLiteral("建具候補")));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const auto j = qrxj::Json::parse(f.readAll().toStdString());
  // The size is asserted first because element 0 is read below.
  ASSERT_EQ(j["zones"].size(), 1u);
  EXPECT_FALSE(j.contains("instance_candidates"));
  // Searches the whole zone as text, so the excluded room's name would be found in whichever field
  // it stood.
  EXPECT_EQ(j["zones"][0].dump().find("洋室"), std::string::npos);
}

// Checks the option widgets one by one against the PDF call, then the life of the view image:
// there while the writer runs, gone after the export, whether that ended well or not.
TEST_F(ExportTest, PdfCallGetsTheOptionsAndAViewImageThatIsDeletedAfterwards) {
  ScopedReportWriters w(rec.writers());
  load_agreement();
  // The image is made from the view, so the window gets a definite size and is shown before the
  // export.
  window->resize(900, 700);
  window->show();
  window->output().widgets().chk_pdf->setChecked(false);
  window->output().widgets().pdf_font_spin->setValue(11);
  window->output().widgets().chk_pdf_mono->setChecked(true);
  prompts.file_answers = {target(QStringLiteral("r.pdf"))};
  window->exports()._export_pdf();
  ASSERT_EQ(rec.pdf.size(), 1u);
  // Refers into rec.pdf. The second export below pushes into that vector and may move its
  // elements, so `c` must not be used after it; the code there indexes the vector anew.
  const PdfExportCall& c = rec.pdf[0];
  EXPECT_FALSE(c.include_formula);
  EXPECT_EQ(c.font_size, 11);
  EXPECT_TRUE(c.monochrome);
  EXPECT_EQ(c.manual_shapes.size(), 3u);
  ASSERT_TRUE(c.drawing_snapshot);
  // Recorded by the writer itself, which together with the next check shows that the file was
  // removed after the call and was not simply never created.
  EXPECT_TRUE(rec.snapshot_existed);
  EXPECT_FALSE(std::filesystem::exists(*c.drawing_snapshot));
  // The flag that forces labels for the capture has to be down again, or the screen would go on
  // drawing in capture mode.
  EXPECT_FALSE(window->_view->_force_labels_for_capture);
  EXPECT_EQ(last().text, QStringLiteral("PDFを出力しました:\n") + target(QStringLiteral("r.pdf")));
  // Deleted also when the writer fails.
  rec.fail = [] { throw std::runtime_error("x"); };
  prompts.file_answers = {target(QStringLiteral("s.pdf"))};
  window->exports()._export_pdf();
  // The recorder stores the call before it throws, so the path of the failed export's image is
  // known here.
  ASSERT_EQ(rec.pdf.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(*rec.pdf[1].drawing_snapshot));
}

// The report's view image is printed on white without the screen's toast,
// and in grey for a monochrome report.
TEST_F(ExportTest, PdfViewImageIsOnWhiteWithoutTheToast) {
  ScopedReportWriters w(rec.writers());
  load_agreement();
  window->resize(900, 700);
  window->show();
  prompts.file_answers = {target(QStringLiteral("a.pdf")), target(QStringLiteral("b.pdf")),
                          target(QStringLiteral("c.pdf"))};
  // Three exports in a fixed order: plain, with a toast on screen, then monochrome. The indices
  // into rec.snapshots depend on it.
  window->exports()._export_pdf();
  window->_view->overlays().show_toast(QStringLiteral("縮尺を反映しました"));
  window->exports()._export_pdf();
  window->output().widgets().chk_pdf_mono->setChecked(true);
  window->exports()._export_pdf();
  ASSERT_EQ(rec.snapshots.size(), 3u);
  const QImage& plain = rec.snapshots[0];
  ASSERT_FALSE(plain.isNull());
  // The view is rendered at twice its size on screen in both directions.
  EXPECT_EQ(plain.size(), window->_view->size() * 2);
  EXPECT_EQ(plain.pixelColor(0, 0), QColor(Qt::white));
  EXPECT_EQ(plain.pixelColor(plain.width() - 1, plain.height() - 1), QColor(Qt::white));
  // QImage compares images of different formats as unequal, so the second is brought to the format
  // of the first and the comparison is about pixels.
  EXPECT_EQ(rec.snapshots[1].convertToFormat(plain.format()), plain);  // the toast is not in it
  EXPECT_TRUE(rec.snapshots[2].isGrayscale());
  // Shows that the drawing does have colour, so the grey of the third image comes from the option
  // and not from the content.
  EXPECT_FALSE(plain.isGrayscale());
}

// The XML call gets the selected figures, the area per floor and the site area. Traced shapes are
// left out, and the success message counts them.
TEST_F(ExportTest, PermitXmlCallCarriesTheFloorsAndTheSite) {
  ScopedReportWriters w(rec.writers());
  const AreaAgreement a = load_agreement();
  window->project().project_info().site_area_m2 = 100.0;
  prompts.file_answers = {target(QStringLiteral("p.xml"))};
  window->exports()._export_permit_xml();
  ASSERT_EQ(rec.xml.size(), 1u);
  const PermitXmlExportCall& c = rec.xml[0];
  EXPECT_EQ(c.entities, a.figures());
  EXPECT_DOUBLE_EQ(c.site_area_m2, 100.0);
  // find() gives a null pointer for an unknown floor, so the ASSERT guards the access in the next
  // line.
  ASSERT_NE(c.floor_summary.find(2), nullptr);
  EXPECT_DOUBLE_EQ(c.floor_summary.find(2)->area_m2, 13.0);  // 9 + 4 at real size
  // The three group names are passed, including those of groups whose figures are not part of
  // floor 2.
  EXPECT_EQ(c.measure_groups.size(), 3u);
  // The traced shapes are not in the XML, and the message says so.
  EXPECT_EQ(last().text, QStringLiteral("確認申請用XMLを出力しました:\n") + target(QStringLiteral("p.xml")) +
                             QStringLiteral("\n\n※ 手動計測の図形 3 件はこのXMLに含まれていません（階別面積・図形一覧は計測図形のみです）。"));
  // With no traced shapes left the note must disappear, not report zero shapes.
  window->_view->_manual_shapes.clear();
  prompts.file_answers = {target(QStringLiteral("q.xml"))};
  window->exports()._export_permit_xml();
  EXPECT_EQ(last().text, QStringLiteral("確認申請用XMLを出力しました:\n") + target(QStringLiteral("q.xml")));
}

// The real writer end to end: the rows and the total read back equal the
// measure table, and the self-check passes and leaves no file behind.
TEST_F(ExportTest, RealWorkbookReadBackEqualsTheMeasureTable) {
  load_agreement();
  const QString path = target(QStringLiteral("area_result.xlsx"));
  prompts.file_answers = {path};
  window->exports()._export_excel();
  ASSERT_EQ(last().title, QStringLiteral("完了")) << last().text.toStdString();
  const XlsxWorkbook wb = read_xlsx(path.toStdString());
  const XlsxSheet* ws = wb.sheet("面積計算結果");
  ASSERT_TRUE(ws);
  // Looks for the first figure's number in column 2; a result of zero or below would mean that it
  // is not there. The remaining rows are addressed relative to this one.
  const int first = ws->find_row(2, "1-A");
  ASSERT_GT(first, 0);
  // Expected in consecutive rows: 1-E follows 1-C directly, so 1-D has no row of its own.
  const std::vector<std::pair<std::string, double>> rows = {{"1-A", 12.34}, {"1-B", 1.23}, {"1-C", 8.00},
                                                            {"1-E", 2.34},  {"1-F", 9.00}, {"1-G", 4.00}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(ws->text(first + static_cast<int>(i), 2), rows[i].first);
    EXPECT_EQ(ws->number(first + static_cast<int>(i), 4), rows[i].second) << rows[i].first;
  }
  EXPECT_TRUE(window->measure_table().widgets()._lbl_total->text().startsWith(QStringLiteral("合計面積: 32.23 m2")));
  bool total_found = false;
  // The total's place in the sheet is not fixed here. The loop looks for a text cell containing
  // 合計面積 and takes the first number in the four columns to its right.
  for (const auto& [rc, cell] : ws->cells) {
    if (cell.kind == XlsxCell::Kind::Text && cell.text.find("合計面積") != std::string::npos) {
      for (int col = rc.second + 1; col <= rc.second + 4 && !total_found; ++col) {
        if (const auto v = ws->number(rc.first, col)) {
          EXPECT_DOUBLE_EQ(*v, 32.23);
          total_found = true;
        }
      }
    }
  }
  // Needed because the comparison sits inside the search: without it, a sheet with no total would
  // pass unnoticed.
  EXPECT_TRUE(total_found);

  // Works on the same figures, but writes a scratch workbook of its own and does not ask for a
  // path.
  window->exports()._check_output_consistency();
  EXPECT_EQ(last().title, QStringLiteral("整合チェック ✅ OK")) << last().text.toStdString();
  // Seven figures have a formula, although the area list above has six rows; the formula check
  // covers one more figure than the list.
  EXPECT_TRUE(last().text.endsWith(QStringLiteral("  ✓ 全 7 図形に計算公式あり（計算根拠に掲載）")));
  EXPECT_TRUE(scratch_books().isEmpty()) << scratch_books().join(u' ').toStdString();
}

// Drives the self-check through three endings: differences found, an error while writing, and
// nothing selected. Wherever it writes a scratch workbook, that file must be gone afterwards.
TEST_F(ExportTest, ConsistencyCheckReportsIssuesAndErrorsAndCleansUp) {
  load_agreement();
  // A writer that puts a second sheet with another area of 1-A.
  ReportWriters w = default_report_writers();
  std::filesystem::path scratch;
  // Notes where the self-check wants its workbook, then writes a small one with two planted
  // contradictions.
  w.excel = [&scratch](const ExcelExportCall& c) {
    scratch = c.filepath;
    WorkbookModel book;
    SheetModel& a = book.add_sheet("面積計算結果");
    a.text(3, 2, "図形No.");
    a.text(3, 4, "面積(m²)");
    a.text(3, 7, "形状");
    a.text(4, 2, "1-A");
    a.number(4, 4, 0.50);
    // 0.036 × 0.027 is about 0.001 m², far from the 0.50 m² in the same row. This is the second
    // finding in the message.
    a.text(4, 7, "長方形  0.036m × 0.027m");
    SheetModel& b = book.add_sheet("座標求積表");
    b.text(3, 2, "図形No.");
    b.text(3, 4, "面積(m²)");
    b.text(4, 2, "1-A");
    // 0.52 here against 0.50 on the first sheet gives the first finding, the area that differs
    // between sheets.
    b.number(4, 4, 0.52);
    write_workbook(book, c.filepath);
  };
  {
    // The block ends the replacement before the next part installs its own failing writers.
    ScopedReportWriters scoped(w);
    window->exports()._check_output_consistency();
  }
  EXPECT_EQ(last().title, QStringLiteral("整合チェック ⚠ 不一致あり"));
  EXPECT_EQ(last().text, QStringLiteral("以下の不一致が見つかりました:\n\n  ・図形番号 1-A の面積がタブ間で不一致: "
                                        "{'面積計算結果': 0.5, '座標求積表': 0.52}\n  ・形状列の幅×高さが面積と不整合"
                                        "（紙面寸法の残り等）: 1行\n\nこの内容を開発（私）に伝えていただければ修正します。"));
  // The scratch workbook was this test's own temporary folder's, and is gone.
  EXPECT_EQ(QFileInfo(QString::fromStdString(scratch.parent_path().string())).canonicalFilePath(),
            QFileInfo(own_tmp.path()).canonicalFilePath());
  EXPECT_TRUE(scratch_books().isEmpty()) << scratch_books().join(u' ').toStdString();

  // Installed before `fail` is set, which works because the recorder's lambdas read it when they
  // are called.
  ScopedReportWriters failing(rec.writers());
  rec.fail = [] { throw std::runtime_error("書けません"); };
  window->exports()._check_output_consistency();
  EXPECT_EQ(last().title, QStringLiteral("整合チェック"));
  EXPECT_EQ(last().text, QStringLiteral("検査中にエラー:\n書けません"));
  EXPECT_TRUE(scratch_books().isEmpty()) << scratch_books().join(u' ').toStdString();
  ASSERT_FALSE(rec.excel.empty());
  // The self-check chooses its own settings: four decimals, no preset and no project data, unlike
  // the button's export, which uses the panel's.
  EXPECT_EQ(rec.excel.back().dp, 4);
  EXPECT_FALSE(rec.excel.back().preset_key);
  EXPECT_FALSE(rec.excel.back().project_info);

  // Manual shapes alone are not examined.
  window->measure_table()._on_selection({});
  window->exports()._check_output_consistency();
  EXPECT_EQ(last().text, QStringLiteral("計測モードで図形を選択してから実行してください。"));
}

TEST_F(ExportTest, CsvIsWrittenWholeOrNotAtAll) {
  const AreaAgreement a = load_agreement();
  const QString path = target(QStringLiteral("area_result.csv"));
  prompts.file_answers = {path};
  window->exports()._export_csv();
  EXPECT_EQ(last().title, QStringLiteral("完了"));
  EXPECT_EQ(last().text, QStringLiteral("CSVを出力しました:\n") + path +
                             QStringLiteral("\n\n積算ソフトへのインポートや独自集計にご利用ください。"));
  std::ifstream in(path.toStdString(), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The file must match the CSV builder byte for byte, with "truncate" as the rounding in force
  // when the panel is left alone.
  EXPECT_EQ(bytes, build_measurement_csv(a.figures(), *window->_view, "truncate"));
  EXPECT_NE(bytes.find(",,合計,32.23,,,,,\r\n"), std::string::npos);

  // A held target: the box of the rule, the old file untouched, no stray file.
  AtomicFile::set_fault_hook([](AtomicFile::Step s, const std::string&) { return s == AtomicFile::Step::Rename ? EACCES : 0; });
  // A different rounding makes the new CSV differ from the old one: 12.3401 becomes 12.35 instead
  // of 12.34. Otherwise an overwritten file could not be told from an untouched one.
  window->output().widgets().rounding_mode_combo->setCurrentIndex(window->output().widgets().rounding_mode_combo->findData(QStringLiteral("ceil")));
  prompts.file_answers = {path};
  window->exports()._export_csv();
  // Removed before the checks, so the hook cannot reach the file writes of later tests.
  AtomicFile::set_fault_hook(nullptr);
  EXPECT_EQ(last().title, QStringLiteral("エラー"));
  EXPECT_EQ(last().text, QStringLiteral("ファイルが使用中です。\n閉じてから再度お試しください。"));
  std::ifstream again(path.toStdString(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>()), bytes);
  // Hidden files are listed too, so a leftover temporary file with a leading dot would show up.
  EXPECT_EQ(QDir(files.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("area_result.csv")});
}

// Each export dialog starts in the folder the last export of the drawing
// went to, with its own default name; a new drawing starts beside itself.
TEST_F(ExportTest, ExportDialogsStartWhereTheLastExportWent) {
  ScopedReportWriters w(rec.writers());
  load_agreement();
  window->drawing_open().set_drawing_path(target(QStringLiteral("plan.dxf")));
  const QString out = target(QStringLiteral("提出"));
  // The CSV has no recording writer and is really written, so the folder must exist.
  ASSERT_TRUE(QDir().mkpath(out));

  prompts.file_answers = {QDir(out).filePath(QStringLiteral("面積.csv"))};
  window->exports()._export_csv();
  // save_dialogs holds the path each dialog was opened with. The first one still starts beside the
  // drawing, as nothing has been exported yet.
  EXPECT_EQ(prompts.save_dialogs.back().dir, QDir(files.path()).filePath(QStringLiteral("area_result.csv")));
  prompts.file_answers = {QDir(out).filePath(QStringLiteral("area_report.pdf"))};
  window->exports()._export_pdf();
  // The folder now comes from the CSV export, the file name from the PDF handler.
  EXPECT_EQ(prompts.save_dialogs.back().dir, QDir(out).filePath(QStringLiteral("area_report.pdf")));
  prompts.file_answers = {QString()};  // cancelled: nothing remembered
  window->exports()._export_permit_xml();
  EXPECT_EQ(prompts.save_dialogs.back().dir, QDir(out).filePath(QStringLiteral("permit_area.xml")));
  prompts.file_answers = {QString()};
  window->exports()._export_excel();
  EXPECT_EQ(prompts.save_dialogs.back().dir, QDir(out).filePath(QStringLiteral("area_result.xlsx")));

  // Another drawing: its exports start in its own folder again.
  prompts.answers.push_back(QMessageBox::Yes);  // the measurements of the first drawing may go
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("next.dxf"), testing::dxf_room(60, 40))));
  prompts.file_answers = {QString()};
  // Asks for a path directly, so no figure of the new drawing has to be measured first.
  window->exports()._ask_export_path(QStringLiteral("CSV保存"), QStringLiteral("area_result.csv"), QString());
  EXPECT_EQ(prompts.save_dialogs.back().dir, QDir(files.path()).filePath(QStringLiteral("area_result.csv")));
}

// A read-only target folder: every export names that cause in Japanese,
// none calls the file busy or quotes the system's English text.
TEST_F(ExportTest, AReadOnlyFolderIsNamedAsTheCause) {
  // Mounts a small drive read-only. Permission bits would not do, as they do not stop root, and
  // the mount itself needs root.
  testing::SmallTmpfs drive("1m", MS_RDONLY);
  if (!drive.mounted()) GTEST_SKIP() << "a read-only drive needs root";
  load_agreement();
  const QString folder = QString::fromStdString(drive.root());
  // Built from the folder in native notation, because the message is compared as a whole.
  const QString expected = QStringLiteral("保存先のフォルダに書き込めません（読み取り専用か、書き込みの権限がありません）:\n") +
                           QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath()) +
                           QStringLiteral("\n\n別のフォルダを選んで保存し直してください。");
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  // No recording writers here: the five handlers run into the real write error, each along its own
  // way of writing.
  const std::vector<Case> cases = {
      {"area_result.xlsx", [&] { window->exports()._export_excel(); }},
      {"area_report.pdf", [&] { window->exports()._export_pdf(); }},
      {"area_result.csv", [&] { window->exports()._export_csv(); }},
      {"permit_area.xml", [&] { window->exports()._export_permit_xml(); }},
      {"combined_result.xlsx", [&] { window->exports()._export_combined_excel(); }},
  };
  for (const Case& c : cases) {
    // Adds the file name to a failure message, since the checks are the same lines for each case.
    SCOPED_TRACE(c.name);
    prompts.file_answers = {QDir(folder).filePath(QString::fromUtf8(c.name))};
    c.run();
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(last().title, QStringLiteral("エラー"));
    EXPECT_EQ(last().text, expected);
  }
}

// The room export is behind an environment option. The test goes through the held-back message,
// the warning without rooms, a successful export and a failing writer.
TEST_F(ExportTest, RoomFragmentIsHeldBackThenRunsWithDeveloperOptions) {
  ScopedReportWriters w(rec.writers());
  load_agreement();
  {
    testing::ScopedEnv env;
    // The value "0" counts as off, so it is not enough that the variable exists.
    env.set("KORVANE_DEV_OPTIONS", "0");
    window->exports()._export_qrxj();
    EXPECT_EQ(last().title, QStringLiteral("近日公開"));
    EXPECT_EQ(last().text, QStringLiteral("撮影ポイント/部屋エクスポート（Fennomar連携）は近日公開予定です。\n"
                                          "Fennomar（工事写真管理）の公開に合わせて有効化します。"));
    // The handler stops before it collects rooms, not just before it writes.
    EXPECT_TRUE(rec.rooms_calls.empty());
  }
  testing::ScopedEnv env;
  env.set("KORVANE_DEV_OPTIONS", "yes");
  window->exports()._export_qrxj();
  EXPECT_EQ(last().title, QStringLiteral("警告"));  // no room collected
  ASSERT_EQ(rec.rooms_calls.size(), 1u);
  EXPECT_EQ(rec.rooms_calls[0].figures, window->_view->figure_all_order());
  EXPECT_EQ(rec.rooms_calls[0].rounding_mode, "truncate");
  // The call carries a function that gives the scale for a figure; this one has factor 2.
  EXPECT_DOUBLE_EQ(rec.rooms_calls[0].scale_factor(*window->_view->entities[6]), 2.0);

  rec.rooms = {RoomRecord{"洋室", 12.34}, RoomRecord{"和室", 8.0}};
  // A subfolder, so that the remembered folder checked below differs from the one the fixture uses
  // for its other files.
  const QString path = QDir(files.path()).filePath(QStringLiteral("sub/rooms.qrxj"));
  QDir(files.path()).mkdir(QStringLiteral("sub"));
  prompts.file_answers = {path};
  window->exports()._export_qrxj();
  EXPECT_EQ(last().title, QStringLiteral("エクスポート完了"));
  EXPECT_EQ(last().text, QStringLiteral("部屋(Zone) 2 件＋撮影ポイント 2 件を書き出しました。\n") + path +
                             QStringLiteral("\n\nFennomar の現場パック作成で取り込んでください（署名はFennomar側で付与されます）。"));
  EXPECT_TRUE(rec.inserts.back().empty());  // no kept document
  EXPECT_EQ(window->settings().last_dir(), QFileInfo(path).absolutePath());
  EXPECT_EQ(status(), QStringLiteral("📸 撮影ポイント/部屋エクスポート: 部屋2件 → ") + path);

  rec.fail = [] { throw std::runtime_error("ディスクがいっぱいです"); };
  prompts.file_answers = {path};
  window->exports()._export_qrxj();
  EXPECT_EQ(last().title, QStringLiteral("エラー"));
  EXPECT_EQ(last().text, QStringLiteral("エクスポートに失敗しました:\nディスクがいっぱいです"));
}

// The combined workbook refuses a drawing that has distances alone, then is exported through its
// button and read back, and finally meets a held target.
TEST_F(ExportTest, CombinedWorkbookFromTheWindow) {
  load_plain_drawing();
  auto g = std::make_shared<DistanceGroup>();
  g->name = "壁";
  g->segments = {DistanceSegment{{0, 0}, {2000, 0}, 2000.0, false, "壁-A"}};
  window->_view->_dist_groups = {g};
  prompts.file_answers = {target(QStringLiteral("c.xlsx"))};
  window->exports()._export_combined_excel();
  EXPECT_EQ(last().title, QStringLiteral("警告"));
  EXPECT_EQ(last().text, QStringLiteral("出力するデータがありません。"));
  EXPECT_EQ(prompts.file_answers.size(), 1u);

  load_agreement();
  const QString path = target(QStringLiteral("combined_result.xlsx"));
  prompts.file_answers = {path};
  // Through the button, so its connection to the handler is tested as well.
  window->output().widgets().btn_combined_excel->click();
  ASSERT_EQ(last().title, QStringLiteral("完了")) << last().text.toStdString();
  EXPECT_EQ(last().text, QStringLiteral("統合Excel出力を保存しました:\n") + path);
  const XlsxWorkbook wb = read_xlsx(path.toStdString());
  const XlsxSheet& ws = *wb.sheet("統合集計");
  EXPECT_EQ(ws.text(15, 6), "32.23");
  EXPECT_TRUE(window->combined().widgets()._lbl_combined->text().contains(QStringLiteral("面積: 32.66 m²")));
  // The second unit is cut, not rounded: 32.66 m² × 0.3025 is 9.8797 坪, shown as 9.87. The gap
  // before the bracket is a full-width space.
  EXPECT_GT(ws.find_row(1, "統合合計: 32.66 m²\u3000(9.87 坪)"), 0);

  ReportWriters w = default_report_writers();
  // The combined, distance and manual workbooks are written through `workbook`, not through
  // `excel`, so this is the writer to replace for them.
  w.workbook = [](const WorkbookModel&, const std::filesystem::path&) { throw WorkbookInUseError(); };
  ScopedReportWriters scoped(w);
  prompts.file_answers = {path};
  window->exports()._export_combined_excel();
  EXPECT_EQ(last().title, QStringLiteral("エラー"));
  EXPECT_EQ(last().text, QStringLiteral("ファイルが使用中です。\n閉じてから再度お試しください。"));
}

TEST_F(ExportTest, DistanceAndManualWorkbooksFromTheWindow) {
  // Both lists are emptied explicitly, so each handler meets its own "no data" message.
  window->_view->_dist_groups.clear();
  window->_view->_manual_shapes.clear();
  window->exports()._export_distance_excel();
  EXPECT_EQ(last().title, QStringLiteral("距離計測"));
  EXPECT_EQ(last().text, QStringLiteral("計測データがありません"));
  window->exports()._export_manual_excel();
  EXPECT_EQ(last().title, QStringLiteral("警告"));
  EXPECT_EQ(last().text, QStringLiteral("確定済みの手動計測図形がありません。"));

  const AreaAgreement a = load_agreement();
  window->distance().widgets()._dist_decimal_spin->setValue(2);
  window->manual().widgets()._manual_unit_combo->setCurrentIndex(1);  // m2 (the manual panel starts at mm2)
  const QString dist = target(QStringLiteral("dist.xlsx"));
  const QString manual = target(QStringLiteral("manual.xlsx"));
  // Taken in order: the distance export runs first, the manual one second.
  prompts.file_answers = {dist, manual};
  window->exports()._export_distance_excel();
  EXPECT_EQ(last().title, QStringLiteral("出力完了"));
  EXPECT_EQ(last().text, QStringLiteral("保存:\n") + dist);
  const XlsxWorkbook d = read_xlsx(dist.toStdString());
  const XlsxSheet& ds = *d.sheet("距離計測");
  EXPECT_EQ(ds.number(7, 2), 0.5);  // 壁A's excluded segment, listed
  EXPECT_EQ(ds.number(8, 2), 3.0);  // and left out of its total
  EXPECT_EQ(ds.text(4, 5), "【除外】壁B");
  EXPECT_EQ(ds.text(4, 9), "【差引−】開口");
  EXPECT_EQ(ds.text(10, 1), "総合計");
  // 壁A adds 3.0, 開口 takes away 0.8 and the excluded 壁B does not count, which leaves 2.2.
  EXPECT_EQ(ds.number(10, 3), 2.2);  // 3.0 − 0.8, the distance table's total
  window->exports()._export_manual_excel();
  EXPECT_EQ(last().text, QStringLiteral("保存しました:\n") + manual);
  const XlsxWorkbook manual_book = read_xlsx(manual.toStdString());
  const XlsxSheet& ms = *manual_book.sheet("手動計測");
  EXPECT_EQ(ms.number(5, 3), 6.0);
  // The sign column holds the typographic minus U+2212, not the ASCII hyphen.
  EXPECT_EQ(ms.text(7, 4), "\u2212");
  EXPECT_EQ(ms.text(9, 1), "合計");
  // The arc's area is kept in mm², hence the division by 1e6 to reach the m² chosen above.
  EXPECT_NEAR(*ms.number(9, 3), 6.0 + a.manual_arc->area / 1e6, 1e-4);  // excluded shape left out

  ReportWriters w = default_report_writers();
  w.workbook = [](const WorkbookModel&, const std::filesystem::path&) { throw WorkbookInUseError(); };
  ScopedReportWriters scoped(w);
  // Both exports ask for their path before the writer fails, so each needs an answer.
  prompts.file_answers = {dist, manual};
  window->exports()._export_distance_excel();
  EXPECT_EQ(last().text, QStringLiteral("ファイルが使用中です。\n閉じてから再度お試しください。"));
  window->exports()._export_manual_excel();
  EXPECT_EQ(last().title, QStringLiteral("エラー"));
  EXPECT_EQ(last().text, QStringLiteral("ファイルが使用中です。\n閉じてから再度お試しください。"));
}

}  // namespace
}  // namespace korvane
