// The drawing comparison window offscreen, over drawings and project files
// written by the tests: reading the old side (embedded drawing first, only
// regular files), the offset lines, the marks, the group areas, the saved
// table read back, and a comparison that runs while the window goes on.
#include "ui/tools/drawing_compare_dialog.h"

#include "core/canvas/tool_marks.h"
#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_writer.h"
#include "io/export/xlsx_reader.h"
#include "support/manual_shapes.h"
#include "support/scoped_env.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/features/tool_windows_controller.h"
#include "ui/window/status_line.h"
#include "ui/window/window_fixture.h"
#include "ui/window/features/drawing_open_controller.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QSignalSpy>
#include <QThread>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace korvane {
namespace {

using testing::WindowTest;
using namespace compare_window;
namespace fs = std::filesystem;

// A drawing built in code and saved as DXF.
class Drawing {
 public:
  Drawing() : doc_(dxf::create_document()) {}
  // Each adding method returns the drawing itself, so a test can chain the shapes it needs in one
  // expression.
  Drawing& circle(double x, double y, double r) {
    dxf::add_entity(*doc_, dxf::make_circle(*doc_, {x, y, 0}, r));
    return *this;
  }
  Drawing& line(double x0, double y0, double x1, double y1) {
    dxf::add_entity(*doc_, dxf::make_line(*doc_, {x0, y0, 0}, {x1, y1, 0}));
    return *this;
  }
  // The corners run round the rectangle from (x0, y0), and the final true closes the polyline.
  // Lengths are mm: 2000 × 1500 gives 3.00 m².
  Drawing& room(double x0, double y0, double x1, double y1) {
    dxf::add_entity(*doc_, dxf::make_lwpolyline(*doc_, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true));
    return *this;
  }
  Drawing& text(double x, double y, const std::string& t, double height = 100) {
    dxf::TextOptions o;
    o.height = height;
    dxf::add_entity(*doc_, dxf::make_text(*doc_, {x, y, 0}, t, o));
    return *this;
  }
  // The DXF text is returned rather than written, so the same bytes can go into a file and, as
  // Base64, into a project.
  std::string bytes() const { return dxf::to_dxf_string(*doc_); }

 private:
  std::shared_ptr<dxf::Document> doc_;
};

// Ten circles of distinct radii, each a shape of its own for the offset vote.
Drawing& ten_circles(Drawing& d, double dx = 0, double dy = 0) {
  // The shift is subtracted: dx = 1000 puts the first circle at x = -1000. Adding (dx, dy) to the
  // shifted drawing therefore leads back to the unshifted one, which is the sign the offset has in
  // the tests. Radii run from 10 to 100.
  for (int i = 0; i < 10; ++i) d.circle(i * 300.0 - dx, -dy, 10.0 + 10.0 * i);
  return d;
}

ToolBox box_of(const PointList& pts) {
  // The box starts from the first point, so the list must not be empty. The order is smallest x,
  // smallest y, largest x, largest y.
  ToolBox b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (const PointF& p : pts) b = {std::min(b[0], p.x), std::min(b[1], p.y), std::max(b[2], p.x), std::max(b[3], p.y)};
  return b;
}

// The usual path through these helpers is to open the new drawing in the window, write the old
// side with put or project, then let compare_files start the dialog's worker and wait for its end.
// The checks then read the dialog, its tables and the marks on the canvas.
class CompareWindowTest : public WindowTest {
 protected:
  QString put(const QString& name, const std::string& bytes) { return write(name, bytes); }
  QString path(const QString& name) const { return QDir(files.path()).filePath(name); }

  // Waits for the worker; the loop is bounded so a hang fails instead of
  // blocking the run.
  static void finish(DrawingCompareDialog& d) {
    // Each turn handles events and then sleeps half a millisecond, so 120000 turns give the worker
    // at least a minute. The loop keeps the events going because the test has no event loop of its
    // own running.
    for (int i = 0; d.running() && i < 120000; ++i) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::usleep(500);
    }
    ASSERT_FALSE(d.running()) << "the comparison did not end";
  }
  // Compares the open drawing with the old file and waits for the result.
  void compare_files(DrawingCompareDialog& d, const QString& old_path) {
    d.set_old_path(old_path);
    // Setting the path starts nothing; run does, and answers whether a comparison began. If it did
    // not, there is nothing to wait for and the helper leaves here.
    ASSERT_TRUE(d.run());
    finish(d);
  }
  // The CSV text after its byte-order mark, which it must start with.
  static QString csv_text(const QString& p) {
    QFile f(p);
    // ASSERT needs a function that returns void, so a failure comes back as a marker text that no
    // expected table matches.
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("<unreadable>");
    const QByteArray bytes = f.readAll();
    if (!bytes.startsWith("\xEF\xBB\xBF")) return QStringLiteral("<no byte-order mark>");
    return QString::fromUtf8(bytes.mid(3));
  }
  // Opens ten circles and a line as the new drawing; the old one, written
  // beside it, lacks the line. Answers the old file and the new bytes.
  std::pair<QString, std::string> open_one_line_added() {
    // The expected result is ten equal circles and one added line. The old file is written last
    // and is not opened in the window; its path is for the dialog.
    Drawing old_d, new_d;
    ten_circles(old_d);
    ten_circles(new_d).line(0, 500, 100, 500);
    // EXPECT is used because the function returns a value, where ASSERT would not compile.
    EXPECT_TRUE(window->drawing_open()._load_dxf(put("new.dxf", new_d.bytes())));
    return {put("old.dxf", old_d.bytes()), new_d.bytes()};
  }
  QString text(QTableWidget* t, int r, int c) const { return t->item(r, c) ? t->item(r, c)->text() : QString("<none>"); }
  QStringList row(QTableWidget* t, int r) const {
    QStringList out;
    for (int c = 0; c < t->columnCount(); ++c) out << text(t, r, c);
    return out;
  }
  // A project file written by hand: its drawing path, optionally the
  // drawing embedded, and measured regions {group, w, h, excluded}.
  struct Region {
    // The group is an index into the names given to project. The rectangle is stored as two
    // opposite corners, from which project works out the area and the centre.
    int group;
    double x0, y0, x1, y1;
  };
  QString project(const QString& name, const QString& dxf_path, const std::optional<std::string>& embedded,
                  const std::vector<std::string>& groups = {}, const std::vector<Region>& regions = {}) {
    nlohmann::ordered_json body = {{"version", 3}, {"app_version", "6.2.15"}, {"dxf_path", dxf_path.toStdString()}};
    // With no embedded drawing the key is left out altogether. Base64 keeps the bytes intact
    // whatever they are, since JSON strings must be valid UTF-8.
    if (embedded) body["dxf_data"] = QByteArray::fromStdString(*embedded).toBase64().toStdString();
    if (!groups.empty()) {
      body["measure_groups"] = nlohmann::ordered_json::array();
      // The double braces make an object with the key "name"; single ones would add an array of
      // two strings.
      for (const auto& g : groups) body["measure_groups"].push_back({{"name", g}});
    }
    body["measured_regions"] = nlohmann::ordered_json::array();
    for (const Region& r : regions) {
      // A pair whose first part is text becomes a key and its value, while the number pairs stay
      // arrays. That is how this one list turns into an object holding an array of points.
      body["measured_regions"].push_back({{"points", {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}}},
                                          {"area", (r.x1 - r.x0) * (r.y1 - r.y0)},
                                          {"cx", (r.x0 + r.x1) / 2},
                                          {"cy", (r.y0 + r.y1) / 2},
                                          {"measure_group", r.group}});
    }
    const QString p = path(name);
    std::ofstream(p.toStdString()) << body.dump();
    return p;
  }
  // The closed polyline of the open drawing whose box is (x0, y0, x1, y1).
  EntityPtr figure(double x0, double y0, double x1, double y1) {
    for (const EntityPtr& e : window->_view->entities) {
      // Composed entities are passed over, and fewer than four points cannot be one of the rooms
      // the tests draw.
      if (e->is_composed || e->entity_type != "LWPOLYLINE" || e->points.size() < 4) continue;
      const ToolBox b = box_of(e->points);
      if (std::abs(b[0] - x0) < 1e-9 && std::abs(b[1] - y0) < 1e-9 && std::abs(b[2] - x1) < 1e-9 &&
          std::abs(b[3] - y1) < 1e-9)
        return e;
    }
    // The failure is recorded here but the test goes on, so a caller must check for null before it
    // uses the figure.
    ADD_FAILURE() << "no figure " << x0 << "," << y0 << "," << x1 << "," << y1;
    return nullptr;
  }
};

TEST_F(CompareWindowTest, BeforeAnOldSideIsChosenOnlyTheSummaryAsks) {
  // The temporary drawing lives until the end of the whole statement, so the reference that
  // ten_circles returns is still valid when bytes is called.
  ASSERT_TRUE(window->drawing_open()._load_dxf(put("new.dxf", ten_circles(*std::make_unique<Drawing>()).bytes())));
  DrawingCompareDialog d(window->tool_windows().tool_host());
  EXPECT_EQ(d.windowTitle(), QStringLiteral("🔍 新旧図面の比較"));
  EXPECT_EQ(d.old_label()->text(), QStringLiteral("旧の図面: （未選択）"));
  EXPECT_DOUBLE_EQ(d.tol_box()->value(), 1.0);
  EXPECT_DOUBLE_EQ(d.tol_box()->minimum(), 0.001);
  EXPECT_DOUBLE_EQ(d.tol_box()->maximum(), 1000.0);
  EXPECT_EQ(d.tol_box()->decimals(), 3);
  EXPECT_TRUE(d.auto_offset_box()->isChecked());
  EXPECT_FALSE(d.layer_box()->isChecked());
  // Running without an old side is answered in the summary line alone: no message box, no result
  // and no marks.
  d.run_button()->click();
  EXPECT_EQ(d.summary_label()->text(), QStringLiteral("旧の図面を選んでください。"));
  EXPECT_FALSE(d.running());
  EXPECT_FALSE(d.result());
  EXPECT_EQ(d.change_table()->rowCount(), 0);
  EXPECT_FALSE(window->_view->tools().marks.marks());
  EXPECT_TRUE(prompts.shown.empty());

  // Saving without a result does show a message, and it stops before a file name is asked for.
  d._save();
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("新旧図面の比較"));
  EXPECT_EQ(prompts.shown[0].text, QStringLiteral("先に「比べる」を押してください。"));
  EXPECT_TRUE(prompts.save_dialogs.empty());
}

TEST_F(CompareWindowTest, WithoutAnOpenDrawingTheSummaryAsksForIt) {
  DrawingCompareDialog d(window->tool_windows().tool_host());
  d.set_old_path(put("old.dxf", ten_circles(*std::make_unique<Drawing>()).bytes()));
  // This is the other missing side: an old drawing is set, but the window has none open. run
  // answers false, so there is nothing to wait for.
  EXPECT_FALSE(d.run());
  EXPECT_EQ(d.summary_label()->text(), QStringLiteral("比べる図面（新）を先に開いてください。"));
}

TEST_F(CompareWindowTest, TheToolsMenuOpensTheComparisonWindow) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(put("new.dxf", ten_circles(*std::make_unique<Drawing>()).bytes())));
  // The QPointer turns null if the dialog is deleted, so the checks below never follow a dead
  // pointer.
  QPointer<QDialog> dlg = window->tool_windows()._show_drawing_compare();
  ASSERT_TRUE(dlg);
  EXPECT_TRUE(qobject_cast<DrawingCompareDialog*>(dlg.data()));
  EXPECT_TRUE(dlg->isVisible());
}

TEST_F(CompareWindowTest, ChoosingAFileComparesAtOnceAndAPlainDrawingHasNoAreaRows) {
  Drawing old_d, new_d;
  ten_circles(old_d).line(0, 1000, 500, 1000);
  ten_circles(new_d).line(0, 1000, 500, 1000).line(2000, 3000, 2600, 3100);
  ASSERT_TRUE(window->drawing_open()._load_dxf(put("new.dxf", new_d.bytes())));
  const QString old_path = put("old.dxf", old_d.bytes());
  DrawingCompareDialog d(window->tool_windows().tool_host());
  // The answer is queued first because _pick opens the file prompt and takes it from there.
  prompts.file_answers.push_back(old_path);
  d._pick();
  // The test handles no events between _pick and finish, so these checks look at the window while
  // the comparison still counts as running.
  EXPECT_TRUE(d.running()) << "the file chosen starts the comparison";
  EXPECT_FALSE(d.run()) << "no second comparison while one runs";
  ASSERT_TRUE(d.progress());
  EXPECT_TRUE(d.progress()->isVisible());
  EXPECT_EQ(d.progress()->windowModality(), Qt::WindowModal) << "the drawing cannot be edited meanwhile";
  finish(d);
  EXPECT_FALSE(d.progress());
  EXPECT_EQ(d.old_label()->text(), QStringLiteral("旧の図面: old.dxf"));
  ASSERT_TRUE(d.result());
  EXPECT_EQ(d.result()->added.size(), 1u);
  EXPECT_TRUE(d.result()->removed.empty());
  // The same shapes are the ten circles and the line both drawings share, hence 11.
  EXPECT_EQ(d.summary_label()->text(),
            QStringLiteral("追加 1 件・削除 0 件・文字の変更 0 件（同じ図形 11 件）・変更箇所 1 か所"));
  EXPECT_TRUE(d.meas_rows().empty());
  EXPECT_EQ(d.measure_table()->rowCount(), 0);
  // The columns are the number of the place, added, removed, changed texts and their total. The
  // corners of the place appear only in the saved table.
  EXPECT_EQ(row(d.change_table(), 0), (QStringList{"1", "1", "0", "0", "1"}));
}

// Offsets by construction: ten single shapes vote for the main shift, a few
// others for a second one, so the score is (1 − second ÷ 10) × 1.
TEST_F(CompareWindowTest, TheOffsetIsUsedOnlyWhenReliableAndLargerThanTheTolerance) {
  struct Case {
    // The estimate must pass two tests to be used: a good score, and a shift larger than the
    // tolerance of 1.0. "unclear" fails the first and "within tol" the second.
    const char* name;
    PointF shift;   // new = old − shift for the ten circles
    int others;     // circles shifted by (0, 500) instead, or (1000, -400) for one
    double score;
    bool used;
    std::size_t removed;  // = added
    long long same;
    QString tail;   // the window's line under the summary
  };
  // With one other circle the score is 1 - 1/10 = 0.9, with six 0.4, with two 0.8. In "unclear"
  // nothing is shifted, so all 16 circles count as removed and added. In "within tol" the ten
  // circles match at 0.5 apart and only the two others differ.
  const Case cases[] = {
      {"reliable", {1000, 0}, 1, 0.9, true, 1, 10, QStringLiteral("\n原点のずれを合わせて比べました（x +1,000.000・y +0.000）")},
      {"unclear", {1000, 0}, 6, 0.4, false, 16, 0, QStringLiteral("\n原点のずれは推定できなかったので、そのままの位置で比べました")},
      {"within tol", {0.5, 0}, 2, 0.8, false, 2, 10, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing old_d, new_d;
    ten_circles(old_d);
    ten_circles(new_d, c.shift.x, c.shift.y);
    for (int k = 0; k < c.others; ++k) {
      // These radii start at 200, above the largest of the ten circles, so the two sets cannot be
      // matched with each other.
      const double x = k * 400.0, y = 2000.0, r = 200.0 + 10.0 * k;
      old_d.circle(x, y, r);
      // The single circle moves by (1000, -400), old minus new. Correcting by (1000, 0) still
      // leaves it 400 away, so it stays one removed and one added shape.
      if (c.others == 1) new_d.circle(x - 1000, y + 400, r);
      else new_d.circle(x, y - 500, r);
    }
    ASSERT_TRUE(window->drawing_open()._load_dxf(put(QStringLiteral("new_%1.dxf").arg(c.name), new_d.bytes())));
    DrawingCompareDialog d(window->tool_windows().tool_host());
    compare_files(d, put(QStringLiteral("old_%1.dxf").arg(c.name), old_d.bytes()));
    ASSERT_TRUE(d.result());
    const auto& stats = d.result()->stats;
    const QString summary = d.summary_label()->text();
    EXPECT_EQ(d.result()->removed.size(), c.removed);
    EXPECT_EQ(d.result()->added.size(), c.removed);
    EXPECT_EQ(d.result()->same, c.same);
    if (c.used) {
      EXPECT_EQ(stats.offset, (PointF{1000, 0}));
      EXPECT_EQ(d.offset(), (PointF{1000, 0}));
      // This part of the summary gives the shift with one decimal, while the line below it,
      // checked through the tail, gives three.
      EXPECT_TRUE(summary.contains(QStringLiteral("。新図面は原点のずれ（x +1,000.0・y +0.0）を補正して比べました\n")));
      // The removed circle lay at (0, 2000) in the old drawing: in the new
      // drawing's frame it is 1000 to the left.
      ASSERT_TRUE(window->_view->tools().marks.marks());
      ASSERT_EQ(window->_view->tools().marks.marks()->removed.size(), 1u);
      const ToolBox b = box_of(window->_view->tools().marks.marks()->removed[0]);
      EXPECT_NEAR((b[0] + b[2]) / 2, -1000.0, 1e-6);
      EXPECT_NEAR((b[1] + b[3]) / 2, 2000.0, 1e-6);
      const ToolBox a = box_of(window->_view->tools().marks.marks()->added[0]);
      EXPECT_NEAR((a[0] + a[2]) / 2, -1000.0, 1e-6) << "added shapes stay where the new drawing has them";
      EXPECT_NEAR((a[1] + a[3]) / 2, 2400.0, 1e-6);
    } else {
      EXPECT_EQ(stats.offset, (PointF{0, 0}));
      EXPECT_FALSE(summary.contains(QStringLiteral("原点のずれ（")));
    }
    // Without a line about the offset, the summary must end right after the number of changed
    // places.
    EXPECT_TRUE(summary.endsWith(c.tail.isEmpty() ? QStringLiteral("か所") : c.tail)) << summary.toStdString();
    // The estimate itself, on the same drawings.
    const auto old_read = load_old_drawing(path(QStringLiteral("old_%1.dxf").arg(c.name)));
    // The score is not read from the window, so the comparison is repeated here directly on the
    // same old file and the figures the window has open.
    const Comparison cmp = compare(old_read.entities, window->drawing_open().figures());
    EXPECT_NEAR(cmp.offset.score, c.score, 1e-9);
    EXPECT_EQ(cmp.offset.used, c.used);
  }
}

TEST_F(CompareWindowTest, AnOverwrittenDrawingIsComparedAsEmbeddedAndTheGroupAreasToo) {
  testing::ScopedEnv env;
  const fs::path tmp = fs::path(files.path().toStdString()) / "tmp";
  fs::create_directories(tmp);
  // Temporary files are sent to a directory of this test's own, so that the check further down can
  // look for leftovers there.
  env.set("TMPDIR", tmp.string());

  Drawing old_d, new_d;
  old_d.room(0, 0, 2000, 1500).room(3000, 0, 4000, 1000).text(500, 3000, "居室");
  new_d.room(0, 0, 2000, 1500).room(3000, 0, 4000, 1005).text(500, 3000, "居室A");
  const QString plan = put("plan.dxf", old_d.bytes());
  // The old bytes are embedded while the path names plan.dxf, which is overwritten next. If the
  // comparison read the path first, it would set the new drawing against itself and find nothing
  // changed.
  const QString prj = project("plan.dxfprj", plan, old_d.bytes(), {"居室", "廊下"},
                              {{0, 0, 0, 2000, 1500}, {1, 3000, 0, 4000, 1000}});
  // The revised drawing saved over the same file, then opened.
  put("plan.dxf", new_d.bytes());
  ASSERT_TRUE(window->drawing_open()._load_dxf(plan));
  DrawingView& v = *window->_view;
  v._measure_groups = {MeasureGroup{0, "居室", 1}, MeasureGroup{1, "廊下", 1}};
  EntityPtr a = figure(0, 0, 2000, 1500), b = figure(3000, 0, 4000, 1005);
  ASSERT_TRUE(a && b);
  a->selected = true;                    // 3.00 m²
  b->selected = true;                    // 1.005 m², truncated to 1.00
  b->measure_group = 1;
  b->subtract = true;                    // the corridor's only figure is excluded
  v._manual_shapes.push_back(testing::closed_rect_shape(1, 5000, 0, 1000, 1000));  // 1.00 m²

  // The rows come with the measured groups first and the manual ones after them, using the
  // rounding mode of the output panel.
  const auto rows = current_group_rows(*window->_view, window->output()._list_rounding_mode());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].label, "居室");
  EXPECT_EQ(rows[0].group, "計測");
  EXPECT_DOUBLE_EQ(*rows[0].area_m2, 3.0);
  EXPECT_EQ(rows[1].label, "廊下");
  EXPECT_DOUBLE_EQ(*rows[1].area_m2, 0.0) << "a group whose figures are all excluded is listed with 0";
  EXPECT_EQ(rows[2].group, "手動計測");
  EXPECT_EQ(rows[2].label, "グループ1");
  EXPECT_DOUBLE_EQ(*rows[2].area_m2, 1.0);

  // The corridor counts again, so the areas can be compared with those saved in the project, where
  // neither region is excluded.
  b->subtract = false;
  a->measure_group = 0;
  DrawingCompareDialog d(window->tool_windows().tool_host());
  compare_files(d, prj);
  ASSERT_TRUE(d.result());
  // The room grew from 1000 to 1005, more than the tolerance of 1.0, so it counts as one removed
  // and one added shape. The text kept its place and is paired as a change instead.
  ASSERT_EQ(d.result()->removed.size(), 1u) << "the room as it was saved";
  ASSERT_EQ(d.result()->added.size(), 1u);
  ASSERT_EQ(d.result()->changed_text.size(), 1u);
  EXPECT_EQ(d.result()->changed_text[0].first->text().text_content, "居室");
  EXPECT_EQ(d.result()->changed_text[0].second->text().text_content, "居室A");
  EXPECT_EQ(d.measure_table()->rowCount(), 3);
  EXPECT_EQ(row(d.measure_table(), 0), (QStringList{"計測", "居室", "3.00", "3.00", "+0.00", "同じ"}));
  // The corridor's shape differs, but 1.005 m² truncates to 1.00, so the two areas read the same
  // and the difference is +0.00.
  EXPECT_EQ(row(d.measure_table(), 1), (QStringList{"計測", "廊下", "1.00", "1.00", "+0.00", "同じ"}));
  // The manual group exists only on the new side. The old cell is empty rather than 0.00, and the
  // difference is the whole new area.
  EXPECT_EQ(row(d.measure_table(), 2), (QStringList{"手動計測", "グループ1", "", "1.00", "+1.00", "追加"}));
  // The embedded drawing must leave no temporary file behind under this prefix.
  for (const auto& entry : fs::directory_iterator(tmp))
    EXPECT_FALSE(entry.path().filename().string().starts_with("Korvane_compare_")) << entry.path();

  // The saved table with the text pair and the area rows, as CSV.
  prompts.file_answers.push_back(path("table"));
  prompts.filter_answers.push_back(QStringLiteral("CSV (*.csv)"));
  d._save();
  ASSERT_EQ(prompts.save_dialogs.size(), 1u);
  EXPECT_EQ(prompts.save_dialogs[0].caption, QStringLiteral("新旧図面の比較を保存"));
  EXPECT_TRUE(prompts.save_dialogs[0].dir.endsWith(QStringLiteral("/plan_新旧比較.csv")));
  EXPECT_EQ(window->status_line().permanent_text(), QStringLiteral("💾 新旧図面の比較を保存しました: ") + path("table.csv"));
  const QString csv = csv_text(path("table.csv"));
  EXPECT_TRUE(csv.startsWith(QStringLiteral("新旧図面の比較\r\n旧の図面,plan.dxfprj\r\n新の図面,plan.dxf\r\n結果,")));
  // Blocks are separated by an empty line, and each text pair starts with an empty cell under the
  // block's title.
  EXPECT_TRUE(csv.contains(QStringLiteral("\r\n\r\n文字の変更,旧,新\r\n,居室,居室A\r\n")));
  // The old area that does not exist becomes an empty field, which gives the two commas in the
  // last row.
  EXPECT_TRUE(csv.endsWith(QStringLiteral("\r\n\r\n区分,グループ,旧(m²),新(m²),差(m²),結果\r\n"
                                          "計測,居室,3.00,3.00,+0.00,同じ\r\n計測,廊下,1.00,1.00,+0.00,同じ\r\n"
                                          "手動計測,グループ1,,1.00,+1.00,追加\r\n")));
}

TEST_F(CompareWindowTest, AnUnreadableSideWarnsAndLeavesTheLastResult) {
  const auto [old_path, new_bytes] = open_one_line_added();
  DrawingCompareDialog d(window->tool_windows().tool_host());
  compare_files(d, old_path);
  ASSERT_TRUE(d.result());
  const QString summary = d.summary_label()->text();
  ASSERT_TRUE(window->_view->tools().marks.marks());

  // The folder "gone" is never made and nothing is embedded, so the project offers no drawing to
  // read.
  const QString moved = project("moved.dxfprj", path("gone/plan.dxf"), std::nullopt);
  // The spy is set up after the first comparison, so it counts the failing one alone.
  QSignalSpy ended(&d, &DrawingCompareDialog::compared);
  // run still answers true here: the old side is found unreadable after the start, and the end is
  // reported through compared(false).
  compare_files(d, moved);
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("比べられません"));
  EXPECT_EQ(prompts.shown[0].text,
            QStringLiteral("このプロジェクトの図面が見つかりません（元の図面の場所が変わり、図面の埋め込みもありません）。"));
  ASSERT_EQ(ended.size(), 1);
  EXPECT_FALSE(ended[0][0].toBool());
  EXPECT_EQ(d.summary_label()->text(), summary) << "the last result stays";
  EXPECT_EQ(d.change_table()->rowCount(), 1);
  EXPECT_TRUE(window->_view->tools().marks.marks());
}

// What the project names as its drawing counts only when it is a regular
// file: a named pipe there would block the reading for ever.
TEST_F(CompareWindowTest, AProjectsDrawingPathCountsOnlyAsARegularFile) {
  const std::string fifo = path("pipe.dxf").toStdString();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The folder carries a drawing's name, so testing that the path exists would not be enough to
  // refuse it.
  fs::create_directories(path("folder.dxf").toStdString());
  const std::string good = ten_circles(*std::make_unique<Drawing>()).bytes();
  const QString good_path = put("good.dxf", good);
  const std::string missing =
      "このプロジェクトの図面が見つかりません（元の図面の場所が変わり、図面の埋め込みもありません）。";
  struct Case {
    const char* name;
    QString dxf_path;
    std::optional<std::string> embedded;
    std::string message;  // empty: read, with ten circles
  };
  // The embedded drawing is tried first, then the path if it is a regular file. A broken embedded
  // drawing beside a good file is therefore no error; beside a pipe, the message is about the
  // embedded drawing.
  const Case cases[] = {
      {"pipe, nothing embedded", path("pipe.dxf"), std::nullopt, missing},
      {"folder, nothing embedded", path("folder.dxf"), std::nullopt, missing},
      {"no path, nothing embedded", QString(), std::nullopt, missing},
      {"pipe, broken drawing embedded", path("pipe.dxf"), std::string("not a drawing"),
       "プロジェクトに入っている図面を読めません: "},
      {"regular file, broken drawing embedded", good_path, std::string("not a drawing"), ""},
      {"pipe, good drawing embedded", path("pipe.dxf"), good, ""},
      {"regular file, nothing embedded", good_path, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file name is written anew for each case, as opening the stream for writing empties
    // the file.
    const QString prj = project(QStringLiteral("p.dxfprj"), c.dxf_path, c.embedded);
    try {
      const OldDrawing old = load_old_drawing(prj);
      // Reaching this line means the drawing was read, which is right only for cases without a
      // message; the catch branch checks the opposite.
      EXPECT_TRUE(c.message.empty());
      EXPECT_EQ(old.entities.size(), 10u);
      EXPECT_TRUE(old.project);
    } catch (const OldDrawingError& e) {
      EXPECT_FALSE(c.message.empty()) << e.what();
      // Just the start is compared, because a reader's own detail can follow the colon.
      EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << e.what();
    }
  }
  // Outside a project the same file check comes first.
  try {
    // Without the check this call would not return, since opening a pipe for reading waits for a
    // writer.
    load_old_drawing(path("pipe.dxf"));
    ADD_FAILURE() << "a pipe was read";
  } catch (const OldDrawingError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("図面を読めません: ")) << e.what();
  }
  // Base64 that does not decode, and a project that is no JSON.
  {
    const QString prj = path("bad64.dxfprj");
    std::ofstream(prj.toStdString()) << R"({"version": 3, "dxf_path": "", "dxf_data": "@@@"})";
    EXPECT_THROW(load_old_drawing(prj), OldDrawingError);
    std::ofstream(path("broken.dxfprj").toStdString()) << "{ not json";
    try {
      load_old_drawing(path("broken.dxfprj"));
      ADD_FAILURE();
    } catch (const OldDrawingError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("プロジェクトを読めません: ")) << e.what();
    }
  }
}

TEST_F(CompareWindowTest, AnUnreadableSummaryKeepsTheEntityComparisonAndSaysWhy) {
  Drawing d1;
  ten_circles(d1);
  const std::string bytes = d1.bytes();
  ASSERT_TRUE(window->drawing_open()._load_dxf(put("new.dxf", bytes)));
  // The summary refuses scale zones it cannot read; the drawing is fine.
  nlohmann::ordered_json body = {{"version", 3},
                                 {"dxf_path", ""},
                                 {"dxf_data", QByteArray::fromStdString(bytes).toBase64().toStdString()},
                                 {"scale_zones", {{{"rect", "broken"}}}}};
  // The path is empty, so the embedded copy, the same bytes as the open drawing, is the only
  // source for the old side.
  std::ofstream(path("odd.dxfprj").toStdString()) << body.dump();
  DrawingCompareDialog d(window->tool_windows().tool_host());
  compare_files(d, path("odd.dxfprj"));
  ASSERT_TRUE(d.result());
  EXPECT_TRUE(prompts.shown.empty());
  // The first line is the comparison itself, ten equal circles. The second gives the reason why
  // the areas are missing, and no message box is shown.
  EXPECT_TRUE(d.summary_label()->text().startsWith(QStringLiteral("違いは見つかりませんでした（同じ図形 10 件）\n計測の比較はできませんでした: 縮尺ゾーンの保存データが読めません")))
      << d.summary_label()->text().toStdString();
  EXPECT_EQ(d.measure_table()->rowCount(), 0);
}

TEST_F(CompareWindowTest, TheSavedTableGivesEachPlaceItsCornersAndReadsBackFromTheWorkbook) {
  Drawing old_d, new_d;
  ten_circles(old_d);
  ten_circles(new_d).line(12.0, 34.5, 56.7, 89.0);
  ASSERT_TRUE(window->drawing_open()._load_dxf(put("new.dxf", new_d.bytes())));
  DrawingCompareDialog d(window->tool_windows().tool_host());
  compare_files(d, put("old.dxf", old_d.bytes()));
  ASSERT_EQ(d.clusters().size(), 1u);
  const TableRows rows = d.table_rows();
  // Seven rows: title, old file, new file, result, an empty row, the headings and one place. Index
  // 6 here is row 7 of the sheet.
  ASSERT_EQ(rows.size(), 7u);
  // The counts are integers and not text, so that the workbook can store them as numbers.
  EXPECT_EQ(rows[6], (TableRow{1LL, 1LL, 0LL, 0LL, 1LL, std::string("(12.0, 34.5)\u2013(56.7, 89.0)")}));

  prompts.file_answers.push_back(path("cmp"));
  prompts.filter_answers.push_back(QStringLiteral("Excel (*.xlsx)"));
  d._save();
  const XlsxWorkbook book = read_xlsx(path("cmp.xlsx").toStdString());
  ASSERT_EQ(book.sheets.size(), 1u);
  const XlsxSheet& s = book.sheets[0];
  EXPECT_EQ(s.name, "新旧図面の比較");
  EXPECT_EQ(s.text(1, 1), "新旧図面の比較");
  EXPECT_EQ(s.text(2, 2), "old.dxf");
  EXPECT_EQ(s.text(3, 2), "new.dxf");
  EXPECT_EQ(s.text(4, 1), "結果");
  EXPECT_EQ(s.text(4, 2), "追加 1 件・削除 0 件・文字の変更 0 件（同じ図形 10 件）・変更箇所 1 か所");
  EXPECT_EQ(s.text(6, 6), "範囲（新の座標）");
  ASSERT_TRUE(s.cell("A7"));
  // A count read back as text would mean that its type was lost on the way into the sheet.
  EXPECT_EQ(s.cell("A7")->kind, XlsxCell::Kind::Number);
  EXPECT_EQ(s.cell("E7")->number, 1.0);
  EXPECT_EQ(s.text(7, 6), "(12.0, 34.5)\u2013(56.7, 89.0)");

  // This name already has its extension and no filter answer is queued, so the extension picks the
  // format.
  prompts.file_answers.push_back(path("cmp2.csv"));
  d._save();
  // The last field holds commas of its own, so it is put in quotes.
  EXPECT_EQ(csv_text(path("cmp2.csv")),
            QStringLiteral("新旧図面の比較\r\n旧の図面,old.dxf\r\n新の図面,new.dxf\r\n"
                                           "結果,追加 1 件・削除 0 件・文字の変更 0 件（同じ図形 10 件）・変更箇所 1 か所\r\n\r\n"
                                           "変更箇所,追加,削除,文字の変更,合計,範囲（新の座標）\r\n"
                                           "1,1,0,0,1,\"(12.0, 34.5)\u2013(56.7, 89.0)\"\r\n"));
}

TEST_F(CompareWindowTest, APlaceClickFocusesAndZoomsAndClosingLeavesNoMarks) {
  Drawing old_d, new_d;
  ten_circles(old_d).line(0, 5000, 100, 5000);
  ten_circles(new_d).line(12.0, 34.5, 56.7, 89.0);
  // The zoom is checked against the middle of the view, so the window is given a size and shown
  // before the drawing is opened.
  window->resize(1200, 800);
  window->show();
  ASSERT_TRUE(window->drawing_open()._load_dxf(put("new.dxf", new_d.bytes())));
  auto d = std::make_unique<DrawingCompareDialog>(window->tool_windows().tool_host());
  d->show();
  compare_files(*d, put("old.dxf", old_d.bytes()));
  // The removed line at y = 5000 lies far from the added one near the origin, so they form two
  // places instead of one.
  ASSERT_EQ(d->clusters().size(), 2u);
  ASSERT_TRUE(window->_view->tools().marks.marks());
  const ToolMarks& marks = *window->_view->tools().marks.marks();
  EXPECT_EQ(marks.added.size(), 1u);
  EXPECT_EQ(marks.removed.size(), 1u);
  ASSERT_EQ(marks.boxes.size(), 2u);
  EXPECT_FALSE(marks.focus);

  // Emitting the table's signal stands in for a mouse click. Row 5 does not exist among the two
  // places and must be ignored.
  d->change_table()->cellClicked(5, 0);  // outside the list: nothing
  EXPECT_FALSE(window->_view->tools().marks.marks()->focus);
  // The order of the places is not assumed: the row is picked by which of them holds the added
  // line.
  int line_row = d->clusters()[0].added == 1 ? 0 : 1;
  d->change_table()->cellClicked(line_row, 2);
  ASSERT_TRUE(window->_view->tools().marks.marks()->focus);
  // The focus box is the bare extent of the line, without a margin.
  EXPECT_EQ(*window->_view->tools().marks.marks()->focus, (ToolBox{12.0, 34.5, 56.7, 89.0}));
  // The middle of the place is the middle of the view.
  const PointF mid = window->_view->_to_screen((12.0 + 56.7) / 2, (34.5 + 89.0) / 2);
  EXPECT_NEAR(mid.x, window->_view->width() / 2.0, 1e-6);
  EXPECT_NEAR(mid.y, window->_view->height() / 2.0, 1e-6);

  for (QPushButton* b : d->findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("印を消す")) b->click();
  EXPECT_FALSE(window->_view->tools().marks.marks());
  EXPECT_EQ(d->change_table()->rowCount(), 2) << "the tables stay";
  d->change_table()->cellClicked(line_row, 0);
  EXPECT_FALSE(window->_view->tools().marks.marks()) << "a focus box needs marks";

  // The comparison is run again to bring the marks back, so that closing the window has something
  // to clear.
  compare_files(*d, path("old.dxf"));
  ASSERT_TRUE(window->_view->tools().marks.marks());
  d->close();
  EXPECT_FALSE(window->_view->tools().marks.marks()) << "closing the window leaves no marks";
}

TEST_F(CompareWindowTest, ACancelledComparisonKeepsTheLastResult) {
  const auto [old_path, new_bytes] = open_one_line_added();
  DrawingCompareDialog d(window->tool_windows().tool_host());
  compare_files(d, old_path);
  ASSERT_TRUE(d.result());
  const QString summary = d.summary_label()->text();
  QSignalSpy ended(&d, &DrawingCompareDialog::compared);
  // The new drawing's own bytes serve as the old side. If the cancelled result came through, the
  // summary would report no differences, so an unchanged summary shows that it was dropped.
  d.set_old_path(put("same.dxf", new_bytes));
  ASSERT_TRUE(d.run());
  ASSERT_TRUE(d.progress());
  emit d.progress()->canceled();  // its button
  EXPECT_FALSE(d.running());
  EXPECT_FALSE(d.progress());
  // A result already queued by the worker would be delivered here, after the cancel, and must have
  // no effect.
  QApplication::processEvents();
  EXPECT_EQ(ended.size(), 0);
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_EQ(d.summary_label()->text(), summary);
  EXPECT_EQ(d.result()->added.size(), 1u);
  EXPECT_TRUE(window->_view->tools().marks.marks());
  // Escape on the progress window stops it the same way.
  ASSERT_TRUE(d.run());
  ASSERT_TRUE(d.progress());
  // Escape in a dialog ends in reject, a different way out from the cancel button, so it is
  // checked separately.
  d.progress()->reject();
  EXPECT_FALSE(d.running());
  EXPECT_FALSE(d.progress());
  QApplication::processEvents();
  EXPECT_EQ(ended.size(), 0);
  EXPECT_EQ(d.summary_label()->text(), summary);
  // Left to finish, the same comparison does replace the summary: ten circles and the line make 11
  // equal shapes.
  compare_files(d, path("same.dxf"));
  EXPECT_EQ(d.summary_label()->text(), QStringLiteral("違いは見つかりませんでした（同じ図形 11 件）"));
}

TEST_F(CompareWindowTest, ClosingWhileItRunsStopsTheWorkerAndShowsNothing) {
  const QString old_path = open_one_line_added().first;
  auto d = std::make_unique<DrawingCompareDialog>(window->tool_windows().tool_host());
  d->show();
  QSignalSpy ended(d.get(), &DrawingCompareDialog::compared);
  d->set_old_path(old_path);
  ASSERT_TRUE(d->run());
  // Closing must end the run before it returns, since running is checked without handling events
  // first.
  d->close();
  EXPECT_FALSE(d->running());
  QApplication::processEvents();
  EXPECT_FALSE(d->result());
  EXPECT_FALSE(window->_view->tools().marks.marks());
  EXPECT_EQ(ended.size(), 0);
  // A window destroyed while its comparison runs joins the worker first.
  auto e = std::make_unique<DrawingCompareDialog>(window->tool_windows().tool_host());
  e->set_old_path(old_path);
  ASSERT_TRUE(e->run());
  // The dialog goes while its worker may still be busy. Handling events afterwards would deliver
  // anything still queued, and no marks may appear from it.
  e.reset();
  QApplication::processEvents();
  EXPECT_FALSE(window->_view->tools().marks.marks());
}

TEST(CompareWindowFormat, NumbersAndBoxes) {
  // A missing value gives empty text, not zero. Numbers get two decimals and thousands commas, and
  // a plus sign appears only when the second argument asks for it.
  EXPECT_EQ(_f(std::nullopt), QString());
  EXPECT_EQ(_f(1234567.891), QStringLiteral("1,234,567.89"));
  EXPECT_EQ(_f(2.0, true), QStringLiteral("+2.00"));
  EXPECT_EQ(_f(-5.0, true), QStringLiteral("-5.00"));
  EXPECT_EQ(_f(-1234.5), QStringLiteral("-1,234.50"));
  EXPECT_EQ(box_text({12.0, 34.5, 56.7, 89.0}), "(12.0, 34.5)\u2013(56.7, 89.0)");
  // Corners have one decimal and no thousands commas. 2.25 is held exactly in binary, so it is a
  // true tie and rounds to the even digit, 2.2.
  EXPECT_EQ(box_text({-1000.04, 0, 1e6, 2.25}), "(-1000.0, 0.0)\u2013(1000000.0, 2.2)");
}

}  // namespace
}  // namespace korvane
