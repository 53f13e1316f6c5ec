// The drawing-open road on small drawings written by the test and on the
// real fixture files: by _load_dxf, by a drop, DWG through a stand-in
// converter, JWW and the refused JWC.
#include "window_fixture.h"

#include "ui/window/drawing_hash.h"

#include "core/figures/manual_shape.h"
#include "support/converter_sandbox.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/drawing_type_controller.h"
#include "ui/window/features/drawing_open_controller.h"
#include "ui/window/features/project_controller.h"
#include "ui/window/features/settings_controller.h"

#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>

#include <filesystem>

#include <sys/stat.h>

namespace korvane {
namespace {

using testing::WindowTest;

// Four squares in a row: 16 lines, four closed regions.
const std::string kSquare = testing::dxf_squares(4);

// Calls the two window handlers directly and returns only whether the drag was accepted. The drop
// is sent even after a refused drag, so the caller can also check that such a drop opens nothing.
bool drop(MainWindow& w, const QStringList& paths) {
  QMimeData mime;
  QList<QUrl> urls;
  for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
  mime.setUrls(urls);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  w.dragEnterEvent(&enter);
  QDropEvent ev(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  w.dropEvent(&ev);
  return enter.isAccepted();
}

// Opens a second drawing from inside the first one's read, by way of a timer that fires while the
// read lets events run. The nested open must return false and the outer one must still finish with
// its own drawing.
TEST_F(WindowTest, EventsRunDuringTheReadAndASecondOpenWaits) {
  // A drawing large enough that its read spans several event rounds.
  const QString big = write(QStringLiteral("big.dxf"), testing::dxf_squares(3000));
  const QString other = write(QStringLiteral("other.dxf"), kSquare);
  int rounds = 0;
  // Starts as true, so the later check fails if the timer never fired and no second open was
  // tried.
  bool inner = true;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    // Only the first tick tries to open; later ones just count, which keeps the nested attempt to
    // one.
    if (++rounds == 1) inner = window->drawing_open()._load_dxf(other);
  });
  // An interval of 0 makes the timer fire whenever the event loop has nothing else waiting, so a
  // tick shows that the read gave control back to the loop.
  ticker.start(0);
  ASSERT_TRUE(window->drawing_open()._load_dxf(big));
  ticker.stop();
  EXPECT_GE(rounds, 1);
  EXPECT_FALSE(inner) << "the open that came in during the read was refused";
  EXPECT_EQ(window->drawing_open().drawing().path, big);
  // Each square has four lines, so 3000 squares give at least 12000 entities; composed regions
  // come on top, hence the lower bound.
  EXPECT_GE(window->_view->entities.size(), 3000u * 4u);
  // Once the read is over the window opens drawings again.
  ASSERT_TRUE(window->drawing_open()._load_dxf(other));
  EXPECT_EQ(window->drawing_open().drawing().path, other);
}

// Follows one successful load through everything it publishes: path, hash, entity list, status
// text, last folder and parsed document. The canvas hash must equal the drawing's own hash.
TEST_F(WindowTest, LoadsADxfWithHashMessageAndAComposedRegion) {
  const QString path = write(QStringLiteral("square.dxf"), kSquare);
  ASSERT_TRUE(window->drawing_open()._load_dxf(path));
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_EQ(window->drawing_open().drawing().path, path);
  EXPECT_EQ(window->drawing_open().drawing().hash, testing::sha16_of_file(path));
  EXPECT_EQ(window->drawing_open().drawing().hash.size(), 16);
  EXPECT_EQ(window->_view->entities.size(), 20u);
  EXPECT_EQ(window->drawing_open().figures().size(), 20u);
  EXPECT_EQ(status(), QStringLiteral("読み込み完了: square.dxf  (20個: LINE 16, ARC 0, POLY 0, 自動接続 4)"));
  EXPECT_EQ(window->settings().last_dir(), files.path());
  EXPECT_TRUE(window->drawing_open().drawing().document);
  EXPECT_EQ(window->canvas_drawing_hash(), window->drawing_open().drawing().hash);
}

TEST_F(WindowTest, LoadMessageNamesEntitiesThatCouldNotBeConverted) {
  // The LINE is valid, so the load succeeds. The INSERT names a block that the file does not
  // define, so it cannot be expanded and must be counted in the warning.
  const std::string dxf =
      "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n10\n21\n0\n"
      "0\nINSERT\n8\n0\n2\nNOSUCHBLOCK\n10\n0\n20\n0\n0\nENDSEC\n0\nEOF\n";
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("gap.dxf"), dxf)));
  EXPECT_TRUE(status().endsWith(QStringLiteral("  ⚠ 変換できなかった図形: INSERT 1件"))) << status().toStdString();
}

// Dirties one field for each kind of per-drawing state after the first load, then checks that the
// second load puts them back to their defaults. State added to the view later needs a line in both
// halves.
TEST_F(WindowTest, EveryLoadResetsThePreviousDrawingsState) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("a.dxf"), kSquare)));
  DrawingView& v = *window->_view;
  v._hidden_layers.insert("WALL");
  v._annotations.push_back(std::make_shared<TextAnnotation>(1, 5.0, 5.0, "メモ"));
  v._ann_next_id = 2;
  v._scale_zones.push_back(ScaleZone{RectF{0, 0, 10, 10}, 200.0});
  // Set away from 50, the value a fresh drawing must come back to.
  v._base_scale = 200.0;
  v._measure_thickness_overrides["1.0,2.0"] = 3.0;
  v.tools().rect.set_active(true);
  v._dist_current_grp = 3;
  window->project().project_info().project_name = "前の案件";
  // Read after the first load, so the difference checked below belongs to the second load alone.
  const long long gen = window->drawing_type().generation();

  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("b.dxf"), kSquare)));
  EXPECT_TRUE(v._hidden_layers.empty());
  // The previous drawing's notes and scale do not follow it.
  EXPECT_TRUE(v._annotations.empty());
  EXPECT_EQ(v._ann_next_id, 0);
  EXPECT_TRUE(v._scale_zones.empty());
  EXPECT_DOUBLE_EQ(v._base_scale, 50.0);
  EXPECT_TRUE(v._measure_thickness_overrides.empty());
  EXPECT_FALSE(v.tools().rect.active());
  EXPECT_EQ(v._dist_current_grp, -1);
  EXPECT_EQ(window->project().project_info(), ProjectInfo{});
  // Moved on by the load and again by the drawing-type detection it schedules.
  EXPECT_EQ(window->drawing_type().generation(), gen + 2);
  // Measure groups stay.
  EXPECT_EQ(v._measure_groups.size(), 1u);
}

// Checks that a refusal is complete: path, hash, entities and selection must all be as they were.
// The second half shows that the same question, answered with Yes, lets a load through.
TEST_F(WindowTest, NoToTheDiscardQuestionChangesNothing) {
  const QString first = write(QStringLiteral("first.dxf"), kSquare);
  ASSERT_TRUE(window->drawing_open()._load_dxf(first));
  // One selected figure counts as measured data, which makes the next load ask and gives the 1件 in
  // its text.
  window->_view->entities.front()->selected = true;
  // A copy of the list of pointers, so the later comparison demands the same entity objects in the
  // same order and not just an equal number.
  const auto before = window->_view->entities;
  const QString hash = window->drawing_open().drawing().hash;

  // Answers are queued before the call that asks, because the question is raised and answered
  // inside the load.
  prompts.answers.push_back(QMessageBox::No);
  EXPECT_FALSE(window->drawing_open()._load_dxf(write(QStringLiteral("second.dxf"), testing::dxf_squares(2))));
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("計測データの確認"));
  EXPECT_EQ(prompts.shown[0].text,
            QStringLiteral("現在の計測データ（計測データ 1件）が\n新しい図面の読込で削除されます。\n\n続行しますか？"));
  // Enter takes the default いいえ: the status says what was not opened and what was kept.
  EXPECT_EQ(status(), QStringLiteral("「second.dxf」を開くのを取りやめました（確認に「いいえ」: 現在の計測データ（計測データ 1件）"
                                     "を残して前の図面のままです）"));
  EXPECT_EQ(window->drawing_open().drawing().path, first);
  EXPECT_EQ(window->drawing_open().drawing().hash, hash);
  EXPECT_EQ(window->_view->entities, before);
  EXPECT_TRUE(window->_view->entities.front()->selected);

  // Yes goes on.
  prompts.answers.push_back(QMessageBox::Yes);
  EXPECT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("third.dxf"), kSquare)));
}

// Nothing is selected here, so no discard question comes up and the single box shown is the
// reader's error. The old drawing must survive, which means it may not be cleared before the new
// file has parsed.
TEST_F(WindowTest, AFileTheReaderRefusesLeavesTheDrawing) {
  const QString first = write(QStringLiteral("first.dxf"), kSquare);
  ASSERT_TRUE(window->drawing_open()._load_dxf(first));
  const auto before = window->_view->entities;
  EXPECT_FALSE(window->drawing_open()._load_dxf(write(QStringLiteral("broken.dxf"), "")));
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("エラー"));
  EXPECT_TRUE(prompts.shown[0].text.startsWith(QStringLiteral("DXFファイルの読み込みに失敗しました。\n\n■ 対処法:")));
  EXPECT_EQ(window->drawing_open().drawing().path, first);
  EXPECT_EQ(window->_view->entities, before);
}

// A large file that is no drawing is refused as soon as the parse refuses
// it: the hash beside the parse stops instead of reading all of it.
TEST_F(WindowTest, ALargeFileThatIsNoDrawingIsRefusedWithoutReadingItAll) {
  const QString first = write(QStringLiteral("first.dxf"), kSquare);
  ASSERT_TRUE(window->drawing_open()._load_dxf(first));
  const QString hash = window->drawing_open().drawing().hash;
  // The space after the last hex escape ends it, so the bytes are the two letters, 3 and 4, then
  // plain text.
  const QString big = write(QStringLiteral("big.dxf"), "PK\x03\x04 not a drawing");
  // The shift is done on a 64-bit value, since 2 << 30 is 2147483648 and does not fit a 32-bit
  // int.
  ASSERT_TRUE(QFile::resize(big, qint64{2} << 30));  // sparse: no disk used
  EXPECT_FALSE(window->drawing_open()._load_dxf(big));
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("エラー"));
  EXPECT_EQ(window->drawing_open().drawing().path, first);
  EXPECT_EQ(window->drawing_open().drawing().hash, hash);

  // The hash itself: the file's, or nothing once it is told to stop.
  EXPECT_EQ(drawing_file_hash16(first), testing::sha16_of_file(first));
  // The flag is already set when the hash starts, so the empty result shows that a stopped hash
  // gives nothing back and not the hash of a part of the file.
  std::atomic<bool> stop{true};
  EXPECT_TRUE(drawing_file_hash16(big, &stop).isEmpty());
}

// Both paths end in .dxf, so the name alone would let them through and the refusal has to come
// from the kind of file.
TEST_F(WindowTest, FoldersAndPipesAreRefusedWithTheirNames) {
  const QString first = write(QStringLiteral("first.dxf"), kSquare);
  ASSERT_TRUE(window->drawing_open()._load_dxf(first));
  const QString folder = files.filePath(QStringLiteral("folder.dxf"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString pipe = files.filePath(QStringLiteral("pipe.dxf"));
  // Opening a pipe for reading normally blocks until a writer appears, and none does here. The
  // load must check the file type first, or this test would hang.
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  EXPECT_FALSE(window->drawing_open()._load_dxf(folder));
  EXPECT_FALSE(window->drawing_open()._load_dxf(pipe));
  ASSERT_EQ(prompts.shown.size(), 2u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("エラー"));
  EXPECT_EQ(prompts.shown[0].text, QStringLiteral("「") + folder + QStringLiteral("」はフォルダです。図面ファイルを選んでください。"));
  EXPECT_TRUE(prompts.shown[1].text.startsWith(QStringLiteral("「") + pipe + QStringLiteral("」は通常のファイルではありません")));
  EXPECT_EQ(window->drawing_open().drawing().path, first);
}

// A damaged file still opens, but the user must hear that data may be lost. The negative checks
// make sure that neither the box nor the toast claims at the same time that nothing is missing.
TEST_F(WindowTest, ACutDrawingWarnsThatFiguresMayBeMissing) {
  std::string whole = kSquare;
  // Keeps the first 60 percent of the text, so the file stops before its closing ENDSEC and EOF.
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("cut.dxf"), whole.substr(0, whole.size() * 6 / 10))));
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("DXF修復読み込み"));
  EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("一部のデータが欠落している可能性があります。")));
  EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("・復旧できない不正データが ")));
  EXPECT_FALSE(prompts.shown[0].text.contains(QStringLiteral("データは失われません")));
  EXPECT_FALSE(QString::fromStdString(window->_view->_toast_text).contains(QStringLiteral("欠落なし")));
}

// Separates the two handlers: the drag is accepted when any file in the list is a drawing, while
// the drop looks at the first file only.
TEST_F(WindowTest, DropOpensOnlyTheFirstFileByItsExtension) {
  const QString a = write(QStringLiteral("a.dxf"), kSquare);
  const QString note = write(QStringLiteral("note.txt"), "text");
  EXPECT_TRUE(drop(*window, {note, a}));  // a drawing among the files: accepted
  EXPECT_FALSE(drop(*window, {note}));
  // Both drops so far had the text file first, so nothing may be open yet, although the first drag
  // was accepted.
  EXPECT_TRUE(window->drawing_open().drawing().path.isEmpty());
  drop(*window, {a, write(QStringLiteral("b.dxf"), kSquare)});
  EXPECT_EQ(window->drawing_open().drawing().path, a);
  EXPECT_EQ(window->drawing_open().drawing().hash, testing::sha16_of_file(a));
}

TEST_F(WindowTest, OpenDialogStartsInTheDefaultFolderAndCancelDoesNothing) {
  // No file answer is queued, which the prompter treats as a cancelled dialog.
  window->drawing_open()._open_dxf();
  EXPECT_TRUE(window->drawing_open().drawing().path.isEmpty());
  // The extension is in capitals, so choosing the loader must not depend on its case.
  const QString a = write(QStringLiteral("a.DXF"), kSquare);
  prompts.file_answers.push_back(a);
  window->drawing_open()._open_dxf();
  EXPECT_EQ(window->drawing_open().drawing().path, a);
}

// The format is recognised before the discard question, so the user is not asked to give up data
// for a file that cannot be opened.
TEST_F(WindowTest, JwcIsRefusedBeforeAnyQuestion) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("a.dxf"), kSquare)));
  // This selection would bring up the discard question if the load got that far; the single box
  // counted below proves that it did not.
  window->_view->entities.front()->selected = true;
  // The name says JWW but the content starts with the older format's mark, so the refusal comes
  // from the bytes. The zeros are added by count because a literal would end at the first one.
  const QString jwc = write(QStringLiteral("old.jww"), std::string("jw_cad(c)data") + std::string(64, '\0'));
  EXPECT_FALSE(window->drawing_open()._load_jww(jwc));
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("JWW読込"));
  EXPECT_TRUE(prompts.shown[0].text.startsWith(QStringLiteral("このファイルは Jw_cad の古い形式（JWC）です。")));
}

// Uses a drawing from the test data folder, so the figures are only required to exist; the path,
// the last JWW path and the last folder are checked in full.
TEST_F(WindowTest, OpensARealJwwDrawing) {
  const QString jww = QStringLiteral(KORVANE_TEST_DATA_DIR "/jww/Test1.jww");
  ASSERT_TRUE(window->drawing_open()._load_jww(jww));
  EXPECT_EQ(window->drawing_open().drawing().path, jww);
  EXPECT_EQ(window->drawing_open().last_jww_path(), jww);
  EXPECT_FALSE(window->_view->entities.empty());
  EXPECT_TRUE(status().startsWith(QStringLiteral("JWW読込完了: Test1.jww（実寸mm・線")));
  EXPECT_EQ(window->drawing_open().drawing().hash.size(), 16);
  EXPECT_TRUE(window->drawing_open().pending_jww_scales().empty());
  EXPECT_EQ(window->settings().last_dir(), QStringLiteral(KORVANE_TEST_DATA_DIR "/jww"));
}

TEST_F(WindowTest, OpensARealDxfDrawing) {
  const QString path = QStringLiteral(KORVANE_TEST_DATA_DIR "/dxf/1_polylines.dxf");
  ASSERT_TRUE(window->drawing_open()._load_dxf(path));
  EXPECT_GT(window->_view->entities.size(), 10u);
  EXPECT_TRUE(status().startsWith(QStringLiteral("読み込み完了: 1_polylines.dxf  (")));
  EXPECT_EQ(window->drawing_open().drawing().hash, testing::sha16_of_file(path));
}

// Runs the DWG loads in the converter sandbox with a window made by each test. The settings home
// and the prompter are members, so they are ready before the test body builds its window and are
// destroyed after it.
class DwgRoad : public korvane::testing::ConverterSandbox {
 protected:
  // The window's own files (spin-box arrows) lie in the temporary folder too.
  bool no_dwg_folder_left() const {
    // Looks only for names that start with the conversion prefix, because an empty folder cannot
    // be demanded. The rfind call with position 0 is a prefix test.
    for (const auto& e : std::filesystem::directory_iterator(tmp)) {
      if (e.path().filename().string().rfind("korvane_dwg_", 0) == 0) return false;
    }
    return true;
  }
  testing::TempSettingsHome settings_home;
  testing::ScriptedPrompter prompts;
  ScopedPrompter scoped{&prompts};
};

// Three stages on one window: no converter, one that works and one that fails. The order matters,
// because the last stage checks that the drawing opened in the second one is kept.
TEST_F(DwgRoad, MissingConverterAndStandInConverter) {
  MainWindow w;
  const std::filesystem::path dwg = root / "plan.dwg";
  // The stream is a temporary, so it is closed and its bytes are on disk before the load below
  // reads the file.
  std::ofstream(dwg, std::ios::binary) << "AC1032";
  EXPECT_FALSE(w.drawing_open()._load_dwg(QString::fromStdString(dwg.string())));
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("DWG対応"));
  EXPECT_TRUE(prompts.shown[0].text.startsWith(QStringLiteral("DWGファイルを読み込むには ODA File Converter が必要です。")));

  const std::filesystem::path fixture = root / "fixture.dxf";
  std::ofstream(fixture, std::ios::binary) << kSquare;
  // The script stands for the converter: it ignores the DWG content and copies the fixture into
  // the folder passed as its second argument, under the name the loader looks for.
  converter("cp \"" + fixture.string() + "\" \"$2/input.dxf\"");
  prompts.shown.clear();
  ASSERT_TRUE(w.drawing_open()._load_dwg(QString::fromStdString(dwg.string())));
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_EQ(w.drawing_open().drawing().path, QString::fromStdString(dwg.string()));
  // The path is that of the DWG, but the hash is taken from the converted DXF, here byte for byte
  // the fixture. Anything keyed by the hash therefore depends on the converter's output.
  EXPECT_EQ(w.drawing_open().drawing().hash, testing::sha16_of_file(QString::fromStdString(fixture.string())));
  EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("DWG→DXF変換完了: plan.dwg"));
  EXPECT_EQ(w._view->entities.size(), 20u);
  EXPECT_TRUE(no_dwg_folder_left());

  // A converter that fails: error box, the drawing stays.
  converter("exit 3");
  // The script now ends with a non-zero code and writes nothing. The temporary folder must be
  // removed on this path too, not only after success.
  EXPECT_FALSE(w.drawing_open()._load_dwg(QString::fromStdString(dwg.string())));
  EXPECT_EQ(prompts.shown.back().title, QStringLiteral("DWG変換エラー"));
  EXPECT_EQ(w._view->entities.size(), 20u);
  EXPECT_TRUE(no_dwg_folder_left());
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST_F(WindowTest, ContentDecidesOnlyInTheProjectRestoresDispatch) {
  QFile jww(QStringLiteral(KORVANE_TEST_DATA_DIR "/jww/Test1.jww"));
  ASSERT_TRUE(jww.open(QIODevice::ReadOnly));
  const QByteArray bytes = jww.readAll();
  const QString disguised = write(QStringLiteral("disguised.dxf"), bytes.toStdString());
  // By extension (the dialog and the drop) it is a DXF that the reader refuses.
  EXPECT_FALSE(window->drawing_open()._load_dxf(disguised));
  EXPECT_EQ(titles(), QStringList{QStringLiteral("エラー")});
  // By content it opens as JWW.
  EXPECT_TRUE(window->drawing_open()._load_drawing_file(disguised));
  EXPECT_EQ(window->drawing_open().drawing().path, disguised);
  EXPECT_EQ(window->drawing_open().last_jww_path(), disguised);
}

// Covers a reload with nothing open and one after the file has changed on disk under the same
// path.
TEST_F(WindowTest, ReloadReadsTheOpenDrawingAgain) {
  window->drawing_open()._reload_dxf();  // nothing open: nothing happens
  EXPECT_TRUE(prompts.shown.empty());
  const QString path = write(QStringLiteral("a.dxf"), kSquare);
  ASSERT_TRUE(window->drawing_open()._load_dxf(path));
  // Overwrites the open drawing's file, so the new count and hash can only come from reading it
  // again.
  write(QStringLiteral("a.dxf"), testing::dxf_squares(6));
  window->drawing_open()._reload_dxf();
  // Six squares give 24 lines and 6 composed regions, 30 in all, against 20 before.
  EXPECT_EQ(window->_view->entities.size(), 30u);
  EXPECT_EQ(window->drawing_open().drawing().hash, testing::sha16_of_file(path));
}

// What the pointer left on one drawing (the snap marker under the cursor,
// hovers, half-done tool points, the edit selection) is gone on the next.
TEST_F(WindowTest, ASecondDrawingStartsWithoutTheHoverOfTheFirst) {
  // Fixes the window size before the load, so the canvas has room and the screen position worked
  // out below is a usable one.
  window->resize(1200, 800);
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("first.dxf"), kSquare)));
  DrawingView& v = *window->_view;
  ASSERT_EQ(v.app_mode, AppMode::MEASURE);
  // Hover over the corner (100, 100) of the first square: the canvas snaps to it.
  const PointF corner = v._to_screen(100.0, 100.0);
  // The pointer is placed 3 pixels right of the corner and 2 below it, so the hit has to come from
  // the snap tolerance and not from an exact match.
  QMouseEvent move(QEvent::MouseMove, QPointF(corner.x + 3, corner.y + 2), QPointF(corner.x + 3, corner.y + 2),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&v, &move);
  ASSERT_NE(v._active_snap, nullptr);
  EXPECT_EQ(v._active_snap->kind, "endpoint");
  // The tools are moved directly because the window is in measure mode, where a mouse move on the
  // canvas need not reach the manual, distance and edit tools.
  v.tools().manual.move(ToolMouse{QPointF(40, 40)});
  ASSERT_TRUE(v.tools().manual.hover());
  v.tools().distance.move(ToolMouse{QPointF(40, 40)});
  ASSERT_TRUE(v.tools().distance.hover());
  v.tools().edit.move(ToolMouse{QPointF(corner.x + 3, corner.y + 2)});
  ASSERT_TRUE(v.tools().edit.hover_vertex());
  v.tools().corner_repair.connect_click(QPointF(corner.x, corner.y));
  ASSERT_TRUE(v.tools().corner_repair.corner_first());
  v._add_line_first = PointF{5.0, 5.0};
  // These lists hold pointers to entities of the first drawing; left in place, they would refer to
  // figures that are no longer on the canvas.
  v._edit_selected = {v.entities.front()};
  v._similar_highlights = {v.entities.back()};

  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("second.dxf"), testing::dxf_squares(1))));
  EXPECT_EQ(v._active_snap, nullptr);
  EXPECT_FALSE(v.tools().manual.hover());
  EXPECT_FALSE(v.tools().distance.hover());
  EXPECT_FALSE(v.tools().edit.hover_vertex());
  EXPECT_FALSE(v.tools().corner_repair.corner_first());
  EXPECT_FALSE(v._add_line_first);
  EXPECT_TRUE(v._edit_selected.empty());
  EXPECT_TRUE(v._similar_highlights.empty());
}

}  // namespace
}  // namespace korvane
