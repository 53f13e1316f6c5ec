// "💾 DXF保存" in the real window: a real drawing loaded, measured, saved
// and read back with the project's DXF reader; the opened drawing refused
// as target; a failing append leaving the target as it was.
#include "io/dxf/dxf_document.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/edit_panel.h"
#include "ui/window/features/exports_controller.h"
#include "ui/window/window_fixture.h"
#include "ui/window/features/undo_controller.h"
#include "ui/window/features/drawing_open_controller.h"

#include <QDir>
#include <QFile>
#include <QLabel>

#include <fstream>

namespace korvane {
namespace {

using testing::WindowTest;

std::string slurp(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::string kTables =
    "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  0\nENDSEC\n"
    "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n 70\n1\n  0\nLAYER\n  2\n0\n 70\n0\n 62\n7\n  6\nCONTINUOUS\n"
    "  0\nENDTAB\n  0\nENDSEC\n";

// A 3640 × 2000 room drawn with four lines after a header and a layer table.
std::string room_drawing() {
  using testing::dxf_line;
  return kTables + "  0\nSECTION\n  2\nENTITIES\n" + dxf_line(0, 0, 3640, 0) + dxf_line(3640, 0, 3640, 2000) +
         dxf_line(3640, 2000, 0, 2000) + dxf_line(0, 2000, 0, 0) + "  0\nENDSEC\n  0\nEOF\n";
}

class DxfSaveTest : public WindowTest {
 protected:
  void load() {
    source = write(QStringLiteral("room.dxf"), room_drawing());
    ASSERT_TRUE(window->drawing_open()._load_dxf(source, true));
    for (const EntityPtr& e : window->_view->entities) {
      if (e->area > 0 && !e->deleted) {
        e->selected = true;
        room = e;
      }
    }
    ASSERT_TRUE(room);
    window->_view->_dxf_vtx_mode = 3;
  }
  QString save(const QString& name) {
    const QString target = QDir(files.path()).filePath(name);
    prompts.file_answers.push_back(target);
    window->exports()._write_dxf();
    return target;
  }
  std::vector<const dxf::Entity*> texts_of(const dxf::Document& doc) {
    std::vector<const dxf::Entity*> t;
    for (const dxf::Entity* e : doc.modelspace()) {
      if (e->type() == "TEXT") t.push_back(e);
    }
    return t;
  }
  bool has_text(const dxf::Document& doc, const std::string& text) {
    for (const dxf::Entity* e : texts_of(doc)) {
      if (e->get_string(1) == text) return true;
    }
    return false;
  }
  QString source;
  EntityPtr room;
};

TEST_F(DxfSaveTest, UneditedDrawingKeepsItsBytesAndGainsTheMeasurements) {
  load();
  const std::string before = slurp(source);
  const QString target = save(QStringLiteral("out.dxf"));
  ASSERT_FALSE(prompts.shown.empty());
  EXPECT_EQ(prompts.shown.back().title, QStringLiteral("完了"));
  EXPECT_EQ(prompts.shown.back().text,
            QStringLiteral("DXFを保存しました:\n") + target + QStringLiteral("\n\n元図面＋面積ラベル＋距離計測を含みます。"));
  const std::string after = slurp(target);
  // Byte diff: the original up to its layer table's end, the original from
  // there to the end of its entities, the original end; between them only
  // the inserted layers and the appended entities.
  const std::size_t endtab = before.find("  0\nENDTAB");
  const std::size_t endsec = before.rfind("  0\nENDSEC\n  0\nEOF");
  const std::string head = before.substr(0, endtab), middle = before.substr(endtab, endsec - endtab),
                    tail = before.substr(endsec);
  ASSERT_EQ(after.compare(0, head.size(), head), 0);
  const std::size_t mid_at = after.find(middle, head.size());
  ASSERT_NE(mid_at, std::string::npos);
  const std::string layers = after.substr(head.size(), mid_at - head.size());
  for (const char* name : {"AREA_CYAN", "AREA_MAGENTA", "VTX_GREEN", "DIST_BLUE", "SCALE_ZONE"}) {
    EXPECT_NE(layers.find(std::string("\n") + name + "\n"), std::string::npos) << name;
  }
  EXPECT_EQ(after.substr(after.size() - tail.size()), tail);
  const auto doc = dxf::Document::read_file(target.toStdString(), {"cp932"});
  EXPECT_TRUE(has_text(*doc, "7.2800m2"));
  EXPECT_TRUE(has_text(*doc, "1-A"));
  EXPECT_TRUE(has_text(*doc, "1-A 3.6400m"));
  EXPECT_TRUE(has_text(*doc, "P4"));
  // The opened drawing itself is untouched.
  EXPECT_EQ(slurp(source), before);
}

TEST_F(DxfSaveTest, EditedDrawingReportsTheEditsAndMarksThePanel) {
  load();
  window->undo().set_edit_change_count(2);
  // One drawn line moved: its end goes 100 units down.
  EntityPtr line;
  for (const EntityPtr& e : window->_view->entities) {
    if (e->entity_type == "LINE" && !line) line = e;
  }
  ASSERT_TRUE(line);
  line->points.mut()[0].y -= 100;
  const QString target = save(QStringLiteral("edited.dxf"));
  ASSERT_EQ(prompts.shown.back().title, QStringLiteral("完了")) << prompts.shown.back().text.toStdString();
  EXPECT_TRUE(prompts.shown.back().text.contains(QStringLiteral("\n\n編集した線: 追加 0・移動 1・削除 0")))
      << prompts.shown.back().text.toStdString();
  EXPECT_EQ(window->undo().widgets().edit_status->text(), QStringLiteral("編集: 2件の変更（DXF に書き出し済み）"));
  const auto doc = dxf::Document::read_file(target.toStdString(), {"cp932"});
  bool moved = false;
  for (const dxf::Entity* e : doc->modelspace()) {
    if (e->type() == "LINE" && e->layer() == "0" && e->color() == 256 && e->get_double(20) == -100.0) moved = true;
  }
  EXPECT_TRUE(moved);
  EXPECT_TRUE(has_text(*doc, "7.2800m2"));
}

TEST_F(DxfSaveTest, OpenedDrawingIsRefusedAsTarget) {
  load();
  const std::string before = slurp(source);
  prompts.file_answers.push_back(source);
  window->exports()._write_dxf();
  ASSERT_FALSE(prompts.shown.empty());
  EXPECT_EQ(prompts.shown.back().title, QStringLiteral("警告"));
  EXPECT_EQ(slurp(source), before);
}

TEST_F(DxfSaveTest, FailingAppendLeavesTheTargetAsItWas) {
  load();
  const QString target = QDir(files.path()).filePath(QStringLiteral("out.dxf"));
  {
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("the previous output");
  }
  // The opened file loses its ENTITIES section after loading: the copy
  // road reads it again and the measurements have nowhere to go.
  write(QStringLiteral("room.dxf"), kTables + "  0\nEOF\n");
  const QStringList before = QDir(files.path()).entryList(QDir::Files);
  prompts.file_answers.push_back(target);
  window->exports()._write_dxf();
  ASSERT_FALSE(prompts.shown.empty());
  EXPECT_EQ(prompts.shown.back().title, QStringLiteral("エラー"));
  EXPECT_TRUE(prompts.shown.back().text.contains(QStringLiteral("ENTITIES"))) << prompts.shown.back().text.toStdString();
  EXPECT_EQ(slurp(target), "the previous output");
  EXPECT_EQ(QDir(files.path()).entryList(QDir::Files), before);
}

TEST_F(DxfSaveTest, NoDrawingWarnsWithoutDialog) {
  prompts.file_answers.push_back(QDir(files.path()).filePath(QStringLiteral("never.dxf")));
  window->exports()._write_dxf();
  ASSERT_FALSE(prompts.shown.empty());
  EXPECT_EQ(prompts.shown.back().text, QStringLiteral("DXFを先に読み込んでください。"));
  EXPECT_EQ(prompts.file_answers.size(), 1u);  // no file dialog was run
}

}  // namespace
}  // namespace korvane
