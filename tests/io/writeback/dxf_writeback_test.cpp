// Geometry edits written into a copy of the kept document, and the roads by
// which the drawing reaches the output file.
#include "io/writeback/dxf_writeback.h"

#include "support/ezdxf_audit.h"
#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_entities.h"
#include "io/dxf/dxf_writer.h"
#include "io/reader/drawing_loader.h"
#include "io/reader/dxf_load_report.h"
#include "io/reader/dxf_parser.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace korvane {
namespace {

using edit_diff::EditDiff;
using edit_diff::PointsById;

// Reads in binary mode, so CRLF and code page bytes arrive unchanged. An unreadable file gives an
// empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The kept document of a small R2010 drawing and its figures.
struct Drawing {
  // The figures refer back to this document through their raw handles. Tests edit the figures,
  // apply the edits to a clone, and can then compare the clone with this untouched document.
  std::shared_ptr<dxf::Document> doc = dxf::create_document();
  EntityList figs;
  // The points of each figure by its id, taken before a test moves anything. apply_edits gets them
  // as the state to compare the edited points with.
  PointsById original;

  Drawing() {
    using namespace dxf;
    Document& d = *doc;
    // The two ends have different elevations, so a test can tell whether each end kept its own z
    // when only x and y were edited.
    add_entity(d, make_line(d, {0, 0, 5}, {100, 0, 7}));                                     // 0
    add_entity(d, make_lwpolyline(d, {{0, 0, 0, 0, 0.5}, {100, 0}, {100, 100}}, false));     // 1 arc segment
    // The first vertex carries start width 2 and end width 3, which a move of another vertex must
    // leave alone.
    add_entity(d, make_lwpolyline(d, {{0, 0, 2, 3}, {50, 0}, {50, 50}}, true));              // 2
    add_entity(d, make_circle(d, {10, 10, 0}, 5));                                           // 3
    add_entity(d, make_text(d, {1, 2, 0}, "居間"));                                           // 4
    // Built from raw tags so that the content can hold inline formatting. Plain text rebuilt from
    // the figure would lose it, which is how the paste test tells a copy of the source from a new
    // text.
    std::vector<OwnedTag> mt = {{100, "AcDbEntity"}, {8, "0"},  {100, "AcDbMText"}, {10, "5"},
                                {20, "6"},           {30, "0"}, {40, "250"},        {71, "1"},
                                {1, "{\\H2.5x;洋室}\\P6帖"}};
    add_entity(d, std::make_unique<Entity>("MTEXT", mt));                                    // 5
    Block* b = add_block(d, "DOOR");
    add_entity_to_block(d, *b, make_line(d, {0, 0, 0}, {900, 0, 0}));
    // Conversion expands the reference into the block's line, so it shows up among the figures as
    // a second LINE and not as an INSERT.
    add_entity(d, make_insert(d, "DOOR", {1000, 1000, 0}));                                   // 6 (expanded)
    ConversionRun run(doc);
    figs = DXFParser::_convert_modelspace(run);
    for (const EntityPtr& e : figs) original[e->entity_id] = e->points;
  }
  // The counter goes down only on a figure of the wanted type, because && skips its right side
  // otherwise. For fig("LINE", 1) the first LINE sees 1 and leaves 0, and the second LINE is
  // returned. With too few matches the result is null.
  EntityPtr fig(const std::string& type, int nth = 0) {
    for (const EntityPtr& e : figs) {
      if (e->entity_type == type && nth-- == 0) return e;
    }
    return nullptr;
  }
  // A clone keeps the handles, so the handle of a figure's source entity finds its counterpart in
  // either document. The figure must have a raw reference.
  dxf::Entity* in(dxf::Document& copy, const EntityPtr& f) { return copy.by_handle(f->_raw->handle_value); }
};

TEST(DxfWriteBack, MovedFiguresAreWrittenOrCountedUnderTheirReason) {
  Drawing dr;
  // Six entities stand directly in the modelspace and the door's line is the seventh figure.
  ASSERT_EQ(dr.figs.size(), 7u);
  EntityPtr line = dr.fig("LINE", 0), arcpoly = dr.fig("LWPOLYLINE", 0), poly = dr.fig("LWPOLYLINE", 1);
  EntityPtr circle = dr.fig("CIRCLE"), block_line = dr.fig("LINE", 1);
  ASSERT_TRUE(line && arcpoly && poly && circle && block_line);
  // Assigning a two-coordinate point moves the end from (100, 0) to (120, 30); the elevation is
  // not part of the edit.
  line->points.mut().back() = {120, 30};
  // This vertex ends the segment with bulge 0.5. Moving it would change the arc, so the edit is
  // expected to be counted and not written.
  arcpoly->points.mut()[1].x += 1;
  poly->points.mut()[2] = {60, 70};
  circle->points.mut()[0].x += 1;
  // The line belongs to the DOOR definition. Writing the move there would change every insert of
  // the block, so it is counted under "block".
  block_line->points.mut()[0] = {-5, -5};

  EditDiff diff;
  diff.modified = {line, arcpoly, poly, circle, block_line};
  auto copy = DXFWriter::clone_doc(*dr.doc);
  const EditStats st = DXFWriter::apply_edits(*copy, diff, dr.original);

  // The line and the plain polyline are written. With one figure under each of the three reasons
  // below, all five modified figures are accounted for.
  EXPECT_EQ(st.moved, 2);
  EXPECT_EQ(st.skipped_count("bulge"), 1);
  EXPECT_EQ(st.skipped_count("kind"), 1);
  EXPECT_EQ(st.skipped_count("block"), 1);
  // Only the moved end changes; both z stay.
  const dxf::Line l = dxf::line_of(*dr.in(*copy, line));
  EXPECT_EQ(l.start.x, 0);
  EXPECT_EQ(l.start.z, 5);
  EXPECT_EQ(l.end.x, 120);
  EXPECT_EQ(l.end.y, 30);
  EXPECT_EQ(l.end.z, 7);
  // Vertex moved with its widths; the others untouched.
  const dxf::LwPolyline p = dxf::lwpolyline_of(*dr.in(*copy, poly));
  EXPECT_EQ(p.vertices[2].x, 60);
  EXPECT_EQ(p.vertices[2].y, 70);
  EXPECT_EQ(p.vertices[0].start_width, 2);
  EXPECT_EQ(p.vertices[0].end_width, 3);
  // The kept document and the block definition stay as read.
  EXPECT_EQ(dxf::line_of(*dr.in(*dr.doc, line)).end.x, 100);
  // The edit put the figure's start at x = -5, so 0 here shows that nothing leaked into the cloned
  // definition.
  EXPECT_EQ(dxf::line_of(*copy->block("DOOR")->entities.front()).start.x, 0);
}

TEST(DxfWriteBack, SkippedTextOneLinePerReason) {
  EXPECT_EQ(DXFWriter::skipped_text({{"bulge", 1}}),
            std::vector<std::string>{"・円弧を含むポリラインの頂点の移動: 1 件"});
  // A reason with count 0 gives no line, a reason without a wording of its own appears under its
  // key, and the lines follow the order of the input.
  EXPECT_EQ(DXFWriter::skipped_text({{"no_raw", 2}, {"zero", 0}, {"other", 3}, {"block", 1}}),
            (std::vector<std::string>{"・元の図面と対応が取れない図形: 2 件", "・other: 3 件",
                                      "・ブロック（部品）の中の図形の移動・削除: 1 件"}));
}

TEST(DxfWriteBack, DeletedFiguresLeaveTheCopyOnly) {
  Drawing dr;
  EntityPtr circle = dr.fig("CIRCLE"), block_line = dr.fig("LINE", 1);
  // This figure has no raw reference at all, while the next one has a handle that no entity of the
  // document carries. Both end under "no_raw", which is why its count is 2.
  auto orphan = std::make_shared<DrawingEntity>("LINE", 99);
  orphan->points = {{0, 0}, {1, 1}};
  auto stale = std::make_shared<DrawingEntity>("LINE", 98);
  stale->_raw = DxfEntityRef{dr.doc, 0xFFFFF};
  for (auto& e : {circle, block_line, orphan, stale}) e->deleted = true;
  EditDiff diff;
  diff.deleted = {circle, block_line, orphan, stale};
  auto copy = DXFWriter::clone_doc(*dr.doc);
  const EditStats st = DXFWriter::apply_edits(*copy, diff, dr.original);
  // One deletion written, one skipped in a block and two without a counterpart make up the four
  // deleted figures.
  EXPECT_EQ(st.deleted, 1);
  EXPECT_EQ(st.skipped, (std::vector<std::pair<std::string, int>>{{"block", 1}, {"no_raw", 2}}));
  // The handle still finds the deleted entity in the copy; only its alive state changes. The same
  // handle in the kept document must still give a live one.
  EXPECT_FALSE(dr.in(*copy, circle)->is_alive());
  EXPECT_TRUE(dr.in(*dr.doc, circle)->is_alive());
}

TEST(DxfWriteBack, AddedFiguresByType) {
  Drawing dr;
  // Each call appends to figs, so ids start at 107 (100 plus the seven existing figures) and grow
  // by one. No two added figures share an id.
  auto add = [&](const std::string& type, PointList pts) {
    auto e = std::make_shared<DrawingEntity>(type, 100 + static_cast<long long>(dr.figs.size()));
    e->points = std::move(pts);
    e->is_user_added = true;
    dr.figs.push_back(e);
    return e;
  };
  // A LINE entity has just two ends. The middle point is dropped and the last point, with x = 10,
  // becomes the end checked below.
  auto line = add("LINE", {{0, 0}, {5, 5}, {10, 0}});
  line->layer = "NEW_LAYER";
  // Added and deleted within the same session: it must produce no entity and must not appear among
  // the skipped ones either.
  auto gone = add("LINE", {{0, 0}, {1, 1}});
  gone->deleted = true;
  auto hatch = add("HATCH", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {2, 2}, {4, 2}, {4, 4}});
  // Each value is the index after the ring's last point: points 0 to 3 form the outer ring and
  // points 4 to 6 the hole. The flags in the next line follow the same order.
  hatch->extra_mut().hatch_ring_ends = std::vector<int>{4, 7};
  hatch->extra_mut().hatch_ring_holes = std::vector<bool>{false, true};
  hatch->area = 96;
  // The first point is repeated at the end. Written as a closed polyline, the repetition would be
  // a vertex too many.
  auto poly = add("POLYGON", {{0, 0}, {10, 0}, {10, 10}, {0, 0}});
  poly->area = 50;
  auto text = add("MTEXT", {{3, 4}});
  text->text_mut().text_content = "メモ";
  // A height of 0 cannot be drawn, so the writer falls back to the 100 expected below.
  text->text_mut().text_height = 0;
  // A lone point gives no entity and is not reported as skipped, so it is missing from both counts
  // below.
  auto dot = add("POINT", {{1, 1}});
  // Pasted copies of the MTEXT: one still where it was pasted, one moved after.
  EntityPtr src = dr.fig("MTEXT");
  // The source stands at (5, 6) and the paste offset is (2000, -2000), which gives (2005, -1994).
  auto pasted = add("MTEXT", {{2005, -1994}});
  pasted->extra_mut()._paste_src_handle = dxf::format_handle(src->_raw->handle_value);
  pasted->extra_mut()._paste_dx = 2000;
  pasted->extra_mut()._paste_dy = -2000;
  // Equal to the current points, which marks the paste as unmoved: the source entity can be copied
  // with its formatting and shifted by the offset.
  pasted->extra_mut()._paste_pts0 = pasted->points.list();
  pasted->text_mut().text_content = "洋室 6帖";
  auto moved = add("MTEXT", {{2100, -1900}});
  moved->extra_mut()._paste_src_handle = dxf::format_handle(src->_raw->handle_value);
  moved->extra_mut()._paste_dx = 2000;
  moved->extra_mut()._paste_dy = -2000;
  // The paste position differs from the present (2100, -1900), so the figure was moved afterwards
  // and is written as a plain TEXT from its own content.
  moved->extra_mut()._paste_pts0 = PointList{{2005, -1994}};
  moved->text_mut().text_content = "洋室 6帖";

  EditDiff diff;
  diff.added = {line, gone, hatch, poly, text, dot, pasted, moved};
  auto copy = DXFWriter::clone_doc(*dr.doc);
  const std::size_t before = copy->modelspace().size();
  const EditStats st = DXFWriter::apply_edits(*copy, diff, dr.original);
  // Eight figures went in; the deleted line and the point give nothing.
  EXPECT_EQ(st.added, 6);
  EXPECT_TRUE(st.skipped.empty());
  const auto& ms = copy->modelspace();
  // Six figures make seven entities because the hatch is written as two rings. The entities follow
  // the order of diff.added, which the fixed offsets from here on rely on.
  ASSERT_EQ(ms.size(), before + 7);
  const dxf::Entity& l = *ms[before];
  EXPECT_EQ(l.type(), "LINE");
  EXPECT_EQ(l.layer(), "NEW_LAYER");
  EXPECT_EQ(l.color(), 3);
  EXPECT_NE(copy->layer("NEW_LAYER"), nullptr);
  EXPECT_EQ(dxf::line_of(l).end.x, 10);
  // Two closed rings for the hatch with its hole.
  for (std::size_t i : {before + 1, before + 2}) {
    EXPECT_EQ(ms[i]->type(), "LWPOLYLINE");
    EXPECT_TRUE(dxf::lwpolyline_of(*ms[i]).closed);
  }
  // The hole runs from point 4 up to, but not including, 7, which makes three vertices.
  EXPECT_EQ(dxf::lwpolyline_of(*ms[before + 2]).vertices.size(), 3u);
  const dxf::LwPolyline pg = dxf::lwpolyline_of(*ms[before + 3]);
  EXPECT_TRUE(pg.closed);
  EXPECT_EQ(pg.vertices.size(), 3u);  // closing duplicate dropped
  EXPECT_EQ(ms[before + 4]->type(), "TEXT");
  EXPECT_EQ(dxf::text_of(*ms[before + 4]).height, 100.0);
  // The unmoved paste is the source MTEXT with its formatting, shifted.
  EXPECT_EQ(ms[before + 5]->type(), "MTEXT");
  EXPECT_EQ(ms[before + 5]->get_string(1), "{\\H2.5x;洋室}\\P6帖");
  EXPECT_EQ(ms[before + 5]->get_point_or(10, {}).x, 2005);
  EXPECT_EQ(ms[before + 5]->get_point_or(10, {}).y, -1994);
  EXPECT_EQ(ms[before + 6]->type(), "TEXT");
  EXPECT_EQ(dxf::text_of(*ms[before + 6]).text, "洋室 6帖");
}

// googletest builds a new fixture for each test, so every test has a folder of its own and no
// output of one is seen by another.
class DxfOutputRoads : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::string path(const std::string& name) { return dir.filePath(QString::fromStdString(name)).toStdString(); }
};

TEST_F(DxfOutputRoads, EditedCopyReReadsStrictlyAndPassesAnOutsideAudit) {
  Drawing dr;
  EntityPtr line = dr.fig("LINE", 0), circle = dr.fig("CIRCLE");
  line->points.mut().front() = {-10, -10};
  circle->deleted = true;
  auto added = std::make_shared<DrawingEntity>("POLYGON", 500);
  added->points = {{0, 0}, {10, 0}, {10, 10}};
  added->area = 50;
  added->layer = "計測";
  EditDiff diff;
  diff.modified = {line};
  diff.deleted = {circle};
  diff.added = {added};
  // No input path and a source type other than DXF: there is nothing to copy, so the output can
  // come only from the document.
  DxfOutputSource src{dr.doc, "", "jww", std::nullopt, false};
  const std::string out = path("output_edited.dxf");
  const DxfOutputResult r = write_drawing_dxf(src, diff, dr.original, out);
  EXPECT_EQ(r.road, DxfOutputRoad::EditedCopy);
  EXPECT_EQ(r.encoding, "utf-8");
  // The counts are optional. Without this assertion the next line would read an empty value on
  // another road.
  ASSERT_TRUE(r.stats);
  EXPECT_EQ(r.stats->moved + r.stats->deleted + r.stats->added, 3);
  // A second step on the file just written. It takes the encoding the first step returned, so that
  // the added texts match those already in the file.
  add_measurement_output(out, DXFWriter::make_dxf_text("1-A 12.5㎡", 5, 5, 100, "AREA_CYAN", 4), r.encoding);
  auto back = dxf::Document::read_file(out);
  EXPECT_NE(back->layer("計測"), nullptr);
  EXPECT_NE(back->layer("AREA_CYAN"), nullptr);
  // The measurement text comes last in the modelspace, and ㎡ has been replaced by m2.
  EXPECT_EQ(back->modelspace().back()->get_string(1), "1-A 12.5m2");
  if (auto py = test::ezdxf_python()) {
    const test::AuditResult a = test::ezdxf_audit(*py, out);
    EXPECT_TRUE(a.ok) << a.report;
  } else {
    // Skipping happens after the checks above, so they still count on a machine without ezdxf.
    GTEST_SKIP() << "python3-ezdxf is not installed";
  }
}

TEST_F(DxfOutputRoads, ByteCopyOnlyForAsciiFilesReadStrictly) {
  const std::string in = path("in.dxf");
  {
    std::ofstream f(in, std::ios::binary);
    f << "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nLINE\r\n8\r\n0\r\n10\r\n0.5\r\n20\r\n0\r\n11\r\n1\r\n21\r\n1\r\n"
         "0\r\nENDSEC\r\n0\r\nEOF\r\n";
  }
  // Thirty hours back, so that a file merely written now cannot carry the same time by chance.
  const auto stamp = std::filesystem::last_write_time(in) - std::chrono::hours(30);
  std::filesystem::last_write_time(in, stamp);
  auto kept = dxf::Document::read_file(in);
  DxfOutputSource src{kept, in, "dxf", std::string("cp932"), false};
  const std::string out = path("out.dxf");
  DxfOutputResult r = write_drawing_dxf(src, {}, {}, out);
  EXPECT_EQ(r.road, DxfOutputRoad::ByteCopy);
  EXPECT_EQ(r.encoding, "cp932");
  EXPECT_EQ(slurp(out), slurp(in));
  // The copy takes over the modification time as well as the bytes.
  EXPECT_EQ(std::filesystem::last_write_time(out), stamp);

  // Loaded through a repair rung: the repaired document is written.
  src.loaded_by_repair = true;
  // Input and document are the same as before; the repair flag alone changes the road. A byte copy
  // would bring back the damage that the repair removed.
  r = write_drawing_dxf(src, {}, {}, out);
  EXPECT_EQ(r.road, DxfOutputRoad::SavedDocument);
  // Texts go in the drawing's code page (none declared: cp932), not in the
  // cp1252 the library's read chose.
  EXPECT_EQ(kept->encoding(), "cp1252");
  EXPECT_EQ(r.encoding, "cp932");
  // A binary file is never copied.
  const std::string bin = std::string(KORVANE_TEST_DATA_DIR) + "/dxf/bin_dxf_r12.dxf";
  DxfOutputSource bsrc{dxf::Document::read_file(bin), bin, "dxf", std::nullopt, false};
  r = write_drawing_dxf(bsrc, {}, {}, out);
  EXPECT_EQ(r.road, DxfOutputRoad::SavedDocument);
  // rfind with position 0 looks only at the start of the file, so this checks that the output does
  // not begin with the binary DXF signature.
  EXPECT_EQ(slurp(out).rfind("AutoCAD Binary DXF", 0), std::string::npos);
  EXPECT_NO_THROW(dxf::Document::read_file(out));

  // Edits without a document to write them into are an error, not a copy.
  auto added = std::make_shared<DrawingEntity>("LINE", 9);
  added->points = {{0, 0}, {1, 1}};
  EditDiff diff;
  diff.added = {added};
  // Without a document, the file itself is the only source the output can have.
  DxfOutputSource none{nullptr, in, "dxf", std::nullopt, false};
  EXPECT_THROW(write_drawing_dxf(none, diff, {}, out), std::runtime_error);
  // An added figure that was deleted again is no edit.
  added->deleted = true;
  // The same source now succeeds: with the figure deleted, nothing is left to write into a
  // document and the input can be copied.
  EXPECT_EQ(write_drawing_dxf(none, diff, {}, out).road, DxfOutputRoad::ByteCopy);
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// A last line without a line feed is kept, and a final line feed adds no empty line: "a\nb" gives
// two lines and "a\n" gives one. Carriage returns stay in the line, so a change of line ends shows
// as a difference.
std::vector<std::string> lines_of(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t nl = bytes.find('\n', at);
    if (nl == std::string::npos) nl = bytes.size();
    out.push_back(bytes.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

// Every input line reappears in order; the lines in between were inserted.
// Returns the number of input lines replaced in place (the handle seed and
// the layer count), or -1 when the input does not reappear.
int replaced_lines(const std::string& input, const std::string& output, std::size_t& inserted) {
  // Walks both files once. With input A B C, the output A X C counts one replacement, because the
  // neighbours on both sides agree, while A X B C counts one insertion. Two replaced lines in a
  // row are not recognised; the input then fails to reach its end and the result is -1.
  const auto in = lines_of(input), out = lines_of(output);
  std::size_t i = 0, j = 0;
  int replaced = 0;
  inserted = 0;
  while (i < in.size() && j < out.size()) {
    if (in[i] == out[j]) {
      ++i, ++j;
    } else if (i + 1 < in.size() && j + 1 < out.size() && in[i + 1] == out[j + 1] && i > 0 && in[i - 1] == out[j - 1]) {
      ++replaced, ++i, ++j;
    } else {
      // Only the output side advances, so the input line waits for its match further down.
      ++inserted, ++j;
    }
  }
  // Whatever follows the last matched input line was appended.
  inserted += out.size() - j;
  // Input lines left over mean that a line was lost or changed beyond a single replacement.
  return i == in.size() ? replaced : -1;
}

// Pure-ASCII drawings before AC1021 pass the strict UTF-8 read, yet every
// reader decodes them by their code page: an added text, a label and the
// layer names go out in $DWGCODEPAGE's code page (cp932 when none), on each
// of the output roads.
TEST(DxfOutputCodePages, AsciiDrawingsBeforeAc1021GetTheirCodePage) {
  // Used only for versions after AC1009; the R12 drawings go without a TABLES section, so the
  // output also has to cope with a missing layer table.
  const std::string tables =
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n1\n0\nLAYER\n2\n0\n70\n0\n62\n7\n6\nCONTINUOUS\n0\nENDTAB\n"
      "0\nTABLE\n2\nBLOCK_RECORD\n70\n0\n0\nENDTAB\n0\nENDSEC\n";
  auto drawing = [&](const std::string& version, const std::string& codepage) {
    std::string h = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\n" + version + "\n";
    if (!codepage.empty()) h += "9\n$DWGCODEPAGE\n3\n" + codepage + "\n";
    // Version codes have equal length, so comparing them as strings orders them by release.
    return h + "0\nENDSEC\n" + (version > "AC1009" ? tables : std::string()) +
           "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n3600\n21\n0\n0\nTEXT\n8\n0\n10\n0\n20\n0\n40\n"
           "100\n1\nROOM\n0\nENDSEC\n0\nEOF\n";
  };
  struct Case {
    const char* name;
    std::string bytes;
    bool edited;
    const char* encoding;
    std::string label_bytes;  // how 洋室1 stands in the file
  };
  // The literal is split before the digit because a hex escape takes in every hex digit that
  // follows; "\xba1" in one piece would be read as a single escape.
  const std::string cp932 = "\x97\x6d\x8e\xba" "1";
  // The expected bytes depend on the version and the declared page. cp1252 cannot hold the two
  // Japanese characters, so each becomes an escape with four hex digits, and the final 1 is the
  // label's own digit. From AC1021 on the text is plain UTF-8 whatever page is declared.
  const Case cases[] = {
      {"R12 without code page, copied", drawing("AC1009", ""), false, "cp932", cp932},
      {"R12 without code page, edited", drawing("AC1009", ""), true, "cp932", cp932},
      {"R2000 declaring 932, copied", drawing("AC1015", "ANSI_932"), false, "cp932", cp932},
      {"R2000 declaring 932, edited", drawing("AC1015", "ANSI_932"), true, "cp932", cp932},
      {"R2000 declaring 1252, edited", drawing("AC1015", "ANSI_1252"), true, "cp1252", "\\U+6D0B\\U+5BA41"},
      {"R2010, edited", drawing("AC1024", "ANSI_932"), true, "utf-8", "洋室1"},
  };
  QTemporaryDir dir;
  const auto python = test::ezdxf_python();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.filePath("in.dxf").toStdString();
    std::ofstream(in, std::ios::binary) << c.bytes;
    const DxfLoadResult loaded = DXFParser::load(in);
    // A repaired load would rule out the byte copy, and the road checked below would differ for a
    // reason outside this test.
    ASSERT_TRUE(DXFParser::_last_repair_info().empty()) << DXFParser::_last_repair_info();
    // Pure ASCII bytes are valid UTF-8. The output must therefore take its encoding from version
    // and code page, not from this value.
    EXPECT_EQ(loaded.encoding, "utf-8");  // what the read settled on
    EditDiff diff;
    if (c.edited) {
      auto note = std::make_shared<DrawingEntity>("TEXT", 100);
      note->points = {{500, 500}};
      note->text_mut().text_content = "洋室1";
      note->text_mut().text_height = 100;
      note->is_user_added = true;
      diff.added = {note};
    }
    const std::string out = dir.filePath("out.dxf").toStdString();
    const DxfOutputResult r = write_drawing_dxf(dxf_output_source(loaded, in), diff, {}, out);
    // With no repair and only ASCII in the input, the added note alone decides between copying and
    // writing the document.
    EXPECT_EQ(r.road, c.edited ? DxfOutputRoad::EditedCopy : DxfOutputRoad::ByteCopy);
    EXPECT_EQ(r.encoding, c.encoding);
    add_measurement_output(out, DXFWriter::make_dxf_text("洋室1", 0, 0, 100, "AREA_CYAN", 4), r.encoding);
    const std::string got = slurp(out);
    // The line feeds on both sides require the label to be a whole value line, not a part of a
    // longer text.
    EXPECT_NE(got.find("\n" + c.label_bytes + "\n"), std::string::npos);
    auto back = dxf::Document::read_file(out, {c.encoding});
    int found = 0;
    for (const dxf::Entity* e : back->modelspace()) found += e->get_string(1) == "洋室1";
    // The measurement label is in every case; the edited cases have the added note with the same
    // text besides.
    EXPECT_EQ(found, c.edited ? 2 : 1);
    // Without a declared page the other reader has nothing that tells it to use cp932, so those
    // cases are left out.
    if (python && std::string(c.name).find("without code page") == std::string::npos) {
      // Another reader decodes the file by its declared code page alike
      // (ezdxf leaves \U+ escapes to its caller).
      const std::string script = dir.filePath("texts.py").toStdString();
      std::ofstream(script) << "import sys, ezdxf\n"
                               "from ezdxf.lldxf.encoding import decode_dxf_unicode\n"
                               "doc = ezdxf.readfile(sys.argv[1])\n"
                               "texts = [decode_dxf_unicode(t.dxf.text) for t in doc.modelspace().query('TEXT')]\n"
                               "print(sum(1 for t in texts if t == '洋室1'))\n";
      const std::string cmd = *python + " " + script + " " + out;
      std::string said;
      // If the command cannot be started, the answer stays empty and the comparison below fails.
      if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[64];
        while (std::fgets(buf, sizeof buf, p)) said += buf;
        ::pclose(p);
      }
      EXPECT_EQ(said, std::to_string(c.edited ? 2 : 1) + "\n");
    }
  }
  // A file whose texts are UTF-8 although its version wants a code page is
  // not copied: a copy would hold its texts in UTF-8 and the additions in
  // cp932. Written from the document, every text is in one encoding.
  std::string utf8 = drawing("AC1009", "");
  // The four ASCII letters give way to UTF-8 bytes, which makes the AC1009 file contradict its own
  // code page.
  utf8.replace(utf8.find("ROOM"), 4, "居間");
  const std::string in = dir.filePath("utf8.dxf").toStdString();
  std::ofstream(in, std::ios::binary) << utf8;
  const DxfLoadResult loaded = DXFParser::load(in);
  EXPECT_EQ(loaded.encoding, "utf-8");
  const std::string out = dir.filePath("utf8_out.dxf").toStdString();
  const DxfOutputResult r = write_drawing_dxf(dxf_output_source(loaded, in), {}, {}, out);
  // Nothing was edited, so the encoding of the existing text is the only reason for leaving the
  // copy road.
  EXPECT_EQ(r.road, DxfOutputRoad::SavedDocument);
  EXPECT_EQ(r.encoding, "cp932");
  add_measurement_output(out, DXFWriter::make_dxf_text("洋室1", 0, 0, 100, "AREA_CYAN", 4), r.encoding);
  auto back = dxf::Document::read_file(out, {"cp932"});
  std::vector<std::string> texts;
  for (const dxf::Entity* e : back->modelspace()) {
    if (e->type() == "TEXT") texts.push_back(e->get_string(1));
  }
  // Both texts decode with one encoding: the one converted from UTF-8 and the one added
  // afterwards.
  EXPECT_EQ(texts, (std::vector<std::string>{"居間", "洋室1"}));
}

// Takes sample drawings of several versions through both steps without edits. Copied files are
// compared line by line with their input, and all outputs are read again and checked for their
// layers, entity count and label.
TEST(DxfOutputOfRealFiles, UneditedOutputsKeepTheFileAndReadBack) {
  struct Case {
    const char* file;
    DxfOutputRoad road;
  };
  const Case cases[] = {
      {"ASCII_R12.dxf", DxfOutputRoad::ByteCopy},          {"small_r13.dxf", DxfOutputRoad::ByteCopy},
      {"1_polylines.dxf", DxfOutputRoad::ByteCopy},        {"multi_insert_with_attribs.dxf", DxfOutputRoad::ByteCopy},
      {"duplicate_handles.dxf", DxfOutputRoad::SavedDocument}, {"bin_dxf_r2000.dxf", DxfOutputRoad::SavedDocument},
  };
  QTemporaryDir dir;
  const auto python = test::ezdxf_python();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string in = std::string(KORVANE_TEST_DATA_DIR) + "/dxf/" + c.file;
    const DxfLoadResult loaded = DXFParser::load(in);
    const DxfOutputSource src = dxf_output_source(loaded, in);
    const std::string out = dir.filePath(QString("out_%1").arg(c.file)).toStdString();
    const DxfOutputResult r = write_drawing_dxf(src, {}, {}, out);
    EXPECT_EQ(r.road, c.road);
    const std::string written = slurp(out);
    const std::string text = DXFWriter::make_dxf_text("1-A 面積 12.5㎡", 10, 10, 100, "AREA_CYAN", 4, 0, true) +
                             DXFWriter::make_dxf_marker(10, 10, 5, "0", 3, 1, true);
    add_measurement_output(out, text, r.encoding);
    const std::string got = slurp(out);
    // Line comparison makes sense only for a copy; a saved document may order and format its
    // records differently.
    if (r.road == DxfOutputRoad::ByteCopy) {
      std::size_t inserted = 0;
      const int replaced = replaced_lines(slurp(in), got, inserted);
      const bool long_form = loaded.doc->version() > "AC1009";
      // R12 files are expected to keep every line. Later versions have two values updated in
      // place, because the added entities use up handles and the added layers raise the table's
      // count.
      EXPECT_EQ(replaced, long_form ? 2 : 0);  // $HANDSEED and the LAYER count
      EXPECT_GT(inserted, 0u);
    }
    std::shared_ptr<dxf::Document> back;
    // A failed read has to end the test here, since the checks below use the document.
    ASSERT_NO_THROW(back = dxf::Document::read_file(out, {r.encoding == "utf-8" ? "utf-8" : r.encoding}));
    // The whole set of measurement layers is expected, including those that this label and marker
    // do not use.
    for (const auto& [name, color] : measurement_layers()) EXPECT_NE(back->layer(name), nullptr) << name;
    // The text and the marker together add 29 entities to those of the input.
    EXPECT_EQ(back->modelspace().size(), loaded.doc->modelspace().size() + 1 + 6 + 1 + 17 + 4);
    bool found = false;
    // Texts the file's code page cannot hold are written as \U+ escapes,
    // which read back as the characters.
    const std::string label = "1-A 面積 12.5m2";
    for (const dxf::Entity* e : back->modelspace()) found = found || e->get_string(1) == label;
    EXPECT_TRUE(found) << r.encoding;
    if (python && back->version() >= "AC1015") {
      // Nothing beyond what the outside reader already finds in the input.
      const test::AuditResult a = test::ezdxf_audit(*python, out);
      // Sample files can have findings of their own, so the output's report is compared with the
      // input's instead of being required to be empty.
      EXPECT_EQ(a.report, test::ezdxf_audit(*python, in).report);
    }
  }
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST(DxfOutputOfRealFiles, EditsOfAnR12DrawingWithoutHandlesFindTheirEntities) {
  // R12 files often carry no handles: the copy gives its records the same
  // handles in memory as the kept document.
  const std::string in = std::string(KORVANE_TEST_DATA_DIR) + "/dxf/dxfparser_polylines.dxf";
  const DxfLoadResult loaded = DXFParser::load(in);
  // Guards the premise of the test: if the sample carried real handles, the matching of generated
  // ones would not be exercised.
  ASSERT_TRUE(loaded.doc->modelspace().front()->implicit_handle());
  edit_diff::PointsById original;
  for (const EntityPtr& e : loaded.entities) original[e->entity_id] = e->points;
  EntityPtr victim;
  for (const EntityPtr& e : loaded.entities) {
    // Takes the first figure that is not composed and has a source entity, so its deletion can be
    // carried out on exactly one record.
    if (!e->is_composed && e->_raw && !victim) victim = e;
  }
  ASSERT_TRUE(victim);
  victim->deleted = true;
  edit_diff::EditDiff diff;
  diff.deleted = {victim};
  QTemporaryDir dir;
  const std::string out = dir.filePath("out.dxf").toStdString();
  const DxfOutputResult r = write_drawing_dxf(dxf_output_source(loaded, in), diff, original, out);
  ASSERT_EQ(r.road, DxfOutputRoad::EditedCopy);
  EXPECT_EQ(r.stats->deleted, 1);
  // If the clone had numbered its records differently, the deletion would find no counterpart and
  // be listed here.
  EXPECT_TRUE(r.stats->skipped.empty());
  add_measurement_output(out, DXFWriter::make_dxf_line({0, 0}, {1, 1}), r.encoding);
  auto back = dxf::Document::read_file(out, {r.encoding});
  // One entity deleted and one measurement line added, so the total equals that of the input.
  EXPECT_EQ(back->modelspace().size(), loaded.doc->modelspace().size() - 1 + 1);
}

TEST(DxfOutputOfRealFiles, ConvertedJwwDrawingIsSavedAndAudited) {
  const std::string in = std::string(KORVANE_TEST_DATA_DIR) + "/jww/Test1.jww";
  const DxfLoadResult loaded = load_drawing(in);
  ASSERT_TRUE(loaded.doc);
  QTemporaryDir dir;
  const std::string out = dir.filePath("output_edited.dxf").toStdString();
  // The input is not a DXF file, so even without edits it cannot be copied and the converted
  // document is saved.
  const DxfOutputResult r = write_drawing_dxf({loaded.doc, in, "jww", std::nullopt, false}, {}, {}, out);
  EXPECT_EQ(r.road, DxfOutputRoad::SavedDocument);
  add_measurement_output(out, DXFWriter::make_dxf_text("洋室 8.28㎡", 0, 0, 100, "AREA_MAGENTA", 6), r.encoding);
  // Read without naming an encoding, so the file itself has to tell how its texts are stored.
  auto back = dxf::Document::read_file(out);
  EXPECT_EQ(back->modelspace().back()->get_string(1), "洋室 8.28m2");
  EXPECT_EQ(back->modelspace().size(), loaded.doc->modelspace().size() + 1);
  if (auto py = test::ezdxf_python()) {
    const test::AuditResult a = test::ezdxf_audit(*py, out);
    EXPECT_TRUE(a.ok) << a.report;
  } else {
    GTEST_SKIP() << "python3-ezdxf is not installed";
  }
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// In this older form every vertex is a record of its own with its own z. The first polyline has
// elevation 4 throughout, and the second has a bulge of 0.5 on its first vertex.
TEST(DxfWriteBack, MovedPolylineVerticesKeepTheirElevation) {
  const std::string text =
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
      "0\nPOLYLINE\n5\n20\n8\n0\n66\n1\n70\n1\n0\nVERTEX\n5\n21\n8\n0\n10\n0\n20\n0\n30\n4\n"
      "0\nVERTEX\n5\n22\n8\n0\n10\n10\n20\n0\n30\n4\n0\nVERTEX\n5\n23\n8\n0\n10\n10\n20\n10\n30\n4\n0\nSEQEND\n5\n24\n8\n0\n"
      "0\nPOLYLINE\n5\n30\n8\n0\n66\n1\n0\nVERTEX\n5\n31\n8\n0\n10\n0\n20\n0\n42\n0.5\n"
      "0\nVERTEX\n5\n32\n8\n0\n10\n10\n20\n0\n0\nSEQEND\n5\n33\n8\n0\n0\nENDSEC\n0\nEOF\n";
  auto doc = dxf::Document::read_string(text);
  ConversionRun run(doc);
  EntityList figs = DXFParser::_convert_modelspace(run);
  ASSERT_EQ(figs.size(), 2u);
  PointsById original;
  for (const EntityPtr& e : figs) original[e->entity_id] = e->points;
  ASSERT_EQ(figs[0]->points.size(), 3u);
  // Moves the third vertex from (10, 10) to (12, 11) and gives no elevation; the z checked below
  // can come only from the existing record.
  figs[0]->points.mut()[2] = {12, 11};
  figs[1]->points.mut().back().x += 1;
  EditDiff diff;
  // Both polylines are edited, but the one with the bulge must be refused without holding up the
  // other.
  diff.modified = figs;
  auto copy = DXFWriter::clone_doc(*doc);
  const EditStats st = DXFWriter::apply_edits(*copy, diff, original);
  EXPECT_EQ(st.moved, 1);
  EXPECT_EQ(st.skipped_count("bulge"), 1);
  // "20" is the handle given to the first POLYLINE in the text above, and the clone keeps it.
  const dxf::Polyline p = dxf::polyline_of(*copy->by_handle("20"));
  EXPECT_EQ(p.vertices[2].location.x, 12);
  EXPECT_EQ(p.vertices[2].location.y, 11);
  EXPECT_EQ(p.vertices[2].location.z, 4);
  // The neighbouring vertex was not moved and keeps its x of 10.
  EXPECT_EQ(p.vertices[1].location.x, 10);
}

}  // namespace
}  // namespace korvane
