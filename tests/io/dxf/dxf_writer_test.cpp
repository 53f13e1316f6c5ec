// Writing: round trips, new documents, edits and clones.
#include "io/dxf/dxf_blocks.h"
#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_entities.h"
#include "io/dxf/dxf_test_util.h"
#include "io/dxf/dxf_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace korvane::dxf {
namespace {

using test::data_path;
using test::r12_with_entities;

// Checks written DXF by reading it back and comparing it with the document it came from. The
// helpers at the top flatten a document into strings of type, handle and tag text, so two
// documents match only if their records agree in content and order. Where an edit is the point,
// typed views such as line_of or lwpolyline_of check the geometry instead. Documents come from
// data files, from small texts or from create_document, and the entities that the make functions
// return join a drawing through add_entity or add_entity_to_block.
std::string describe(const Entity& e) {
  std::string s = e.type() + "|" + e.handle();
  // Values are compared as text, not as numbers, so 1 and 1.0 count as different.
  for (std::size_t i = 0; i < e.tag_count(); ++i) {
    Tag t = e.tag(i);
    s += "|" + std::to_string(t.code) + "=" + std::string(t.value);
  }
  return s;
}

// A deleted entity adds nothing, which lets an edited document be compared with its written copy.
// A live one gives a string for itself, one per sub-entity and one for its SEQEND if present: a
// polyline with three vertices and a SEQEND gives five.
void describe_entity(const Entity& e, std::vector<std::string>& out) {
  if (!e.is_alive()) return;
  out.push_back(describe(e));
  for (const Entity* c : e.sub_entities()) out.push_back(describe(*c));
  if (e.seqend()) out.push_back(describe(*e.seqend()));
}

// Every record of a document with its handle and tags, in file order.
std::vector<std::string> records(const Document& d) {
  std::vector<std::string> r;
  // Header variables have no handle, so the name leads the string and the values follow in stored
  // order.
  for (const HeaderVar& v : d.header()) {
    std::string s = v.name;
    for (const OwnedTag& t : v.values) s += "|" + std::to_string(t.code) + "=" + t.value;
    r.push_back(s);
  }
  for (const Entity* e : d.classes()) describe_entity(*e, r);
  for (const Table* t : d.tables()) {
    // A table can lack its head and a block its ENDBLK, so both are tested for null before use.
    // The BLOCK record itself is taken to be there.
    if (t->head) r.push_back(describe(*t->head));
    for (const Entity* e : t->entries) describe_entity(*e, r);
  }
  for (const Block* b : d.blocks()) {
    r.push_back(describe(*b->block));
    for (const Entity* e : b->entities) describe_entity(*e, r);
    if (b->endblk) r.push_back(describe(*b->endblk));
  }
  for (const Entity* e : d.entities()) describe_entity(*e, r);
  for (const Entity* e : d.objects()) describe_entity(*e, r);
  return r;
}

// The encoding is handed to the first read, while line_end is what the copy must be written with
// and must report when read back.
struct RoundTripCase {
  const char* file;
  const char* encoding;
  const char* line_end;
};

// Each file goes through read, write, read and write again. The records show that no tag or handle
// was lost, and the second write shows that the output is stable.
TEST(DxfWriter, RoundTripKeepsEveryTagAndHandle) {
  for (const RoundTripCase& c : {RoundTripCase{"ASCII_R12.dxf", "", "\n"},
                                 RoundTripCase{"POLI-ALL210_12.DXF", "", "\r\n"},
                                 RoundTripCase{"q002rt.dxf", "cp932", "\r\n"},
                                 RoundTripCase{"q032rt.dxf", "cp932", "\r\n"},
                                 RoundTripCase{"small_r13.dxf", "", "\n"},
                                 RoundTripCase{"multi_insert_with_attribs.dxf", "", "\n"},
                                 RoundTripCase{"1_polylines.dxf", "", "\n"},
                                 RoundTripCase{"hatches_1.dxf", "", "\r\n"},
                                 RoundTripCase{"text_negative_extrusion.dxf", "", "\n"},
                                 RoundTripCase{"dxf_unicode.dxf", "", "\n"}}) {
    SCOPED_TRACE(c.file);
    auto d1 = Document::read_file(data_path(c.file), {c.encoding});
    // The setter is called only where the read found another line end, so the other files are
    // written with the line end as read.
    if (std::string(c.line_end) != d1->line_end()) d1->set_line_end(c.line_end);
    std::string text = to_dxf_string(*d1);
    // The copy is in the drawing's code page, whatever the first read used.
    auto d2 = Document::read_string(text, {d1->output_encoding()});
    EXPECT_EQ(d2->line_end(), c.line_end);
    EXPECT_EQ(d2->version(), d1->version());
    EXPECT_EQ(records(*d2), records(*d1));
    // Equal records would not reveal a change in spacing or line ends between the two writes;
    // comparing the whole text does.
    EXPECT_EQ(to_dxf_string(*d2), text);
  }
}

// Values must pass through as their source text. Parsing and reprinting would turn 1e3 into 1000
// and strip the blanks around 7. The searches include the line breaks on both sides, so a longer
// or shorter number does not match.
TEST(DxfWriter, NumbersKeepTheirExactText) {
  auto d = Document::read_string(r12_with_entities("0\nLINE\n8\n0\n10\n0.1000000000000000055511151231257827\n20\n1e3\n11\n  7 \n21\n-0\n"));
  std::string text = to_dxf_string(*d);
  EXPECT_NE(text.find("\n0.1000000000000000055511151231257827\n"), std::string::npos);
  EXPECT_NE(text.find("\n1e3\n"), std::string::npos);
  EXPECT_NE(text.find("\n  7 \n"), std::string::npos);
}

// Writing a drawing that was read from binary gives ASCII text, so was_binary turns false while
// the values must still come out as the same text.
TEST(DxfWriter, BinaryFilesGiveTheSameEntitiesAsTheirAsciiWrite) {
  for (const char* f : {"bin_dxf_r12.dxf", "bin_dxf_r2000.dxf"}) {
    SCOPED_TRACE(f);
    auto bin = Document::read_file(data_path(f));
    auto ascii = Document::read_string(to_dxf_string(*bin));
    EXPECT_FALSE(ascii->was_binary());
    EXPECT_EQ(records(*ascii), records(*bin));
    ASSERT_EQ(ascii->modelspace().size(), bin->modelspace().size());
  }
  // An R2000 drawing written as ASCII with CRLF line ends round-trips too.
  auto r2000 = Document::read_string(to_dxf_string(*Document::read_file(data_path("bin_dxf_r2000.dxf"))));
  EXPECT_EQ(r2000->version(), "AC1015");
  // The line end belongs to the document and not to its records, so changing it must alter the
  // text only.
  r2000->set_line_end("\r\n");
  std::string text = to_dxf_string(*r2000);
  auto again = Document::read_string(text);
  EXPECT_EQ(again->line_end(), "\r\n");
  EXPECT_EQ(records(*again), records(*r2000));
  EXPECT_EQ(to_dxf_string(*again), text);
}

// Before AC1021 texts are written in the drawing's code page ($DWGCODEPAGE,
// else cp932) whatever the read used; what the code page lacks becomes
// \U+XXXX. From AC1021 on they are UTF-8.
TEST(DxfWriter, CharactersOutsideTheCodePageBecomeEscapes) {
  // The value x is a placeholder that each case replaces, so the text under test comes from an
  // edit and not from bytes copied from the input.
  const std::string entity = "0\nTEXT\n8\n0\n10\n0\n20\n0\n40\n1\n1\nx\n";
  auto with_header = [&](const std::string& version, const std::string& vars) {
    // Comparing the version names as strings works because they have equal length: "AC1015" sorts
    // after "AC1009". Versions after R12 also get LAYER and BLOCK_RECORD tables.
    const std::string tables = version > "AC1009" ? "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nENDTAB\n0\nTABLE\n2\n"
                                                    "BLOCK_RECORD\n0\nENDTAB\n0\nENDSEC\n"
                                                  : "";
    return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\n" + version + "\n" + vars + "0\nENDSEC\n" + tables +
           "0\nSECTION\n2\nENTITIES\n" + entity + "0\nENDSEC\n0\nEOF\n";
  };
  // The encoding used for the read and the one expected for the write are separate fields because
  // they may differ: the second case is read as UTF-8 and written in cp932.
  struct Case {
    const char* name;
    std::string file;
    const char* read_as;
    std::string expected;  // the text line written
    const char* output;
  };
  // The expected bytes follow from what each code page holds. In cp1252 the euro sign is 80 and ü
  // is FC, while 日本 is missing and becomes two escapes. In cp932 日本 is 93 FA 96 7B, and the euro
  // sign and ü become escapes. The AC1024 case declares ANSI_1252 but still expects UTF-8.
  const Case cases[] = {
      {"declared 1252", with_header("AC1009", "9\n$DWGCODEPAGE\n3\nANSI_1252\n"), "cp1252",
       "\x80 \\U+65E5\\U+672C \xFC", "cp1252"},
      {"ASCII R12 read as UTF-8", with_header("AC1009", ""), "utf-8", "\\U+20AC \x93\xFA\x96\x7B \\U+00FC", "cp932"},
      {"undeclared R12 read as cp1252", with_header("AC1009", ""), "cp1252",
       "\\U+20AC \x93\xFA\x96\x7B \\U+00FC", "cp932"},
      {"AC1015 declared 932 read as UTF-8", with_header("AC1015", "9\n$DWGCODEPAGE\n3\nANSI_932\n"), "utf-8",
       "\\U+20AC \x93\xFA\x96\x7B \\U+00FC", "cp932"},
      {"AC1024", with_header("AC1024", "9\n$DWGCODEPAGE\n3\nANSI_1252\n"), "utf-8", "€ 日本 ü", "utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = Document::read_string(c.file, {c.read_as});
    EXPECT_EQ(d->output_encoding(), c.output);
    d->modelspace()[0]->set(1, "€ 日本 ü");
    std::string text = to_dxf_string(*d);
    EXPECT_NE(text.find("\n" + c.expected + "\n"), std::string::npos) << text;
    // The copy is read in the encoding it was written in, and text_of must turn the escapes back
    // into the characters that were set.
    auto back = Document::read_string(text, {c.output});
    EXPECT_EQ(text_of(*back->modelspace()[0]).text, "€ 日本 ü");
  }
  // cp932 drawings keep their Japanese bytes.
  auto j = Document::read_string(r12_with_entities("0\nTEXT\n8\n0\n10\n0\n20\n0\n40\n1\n1\n\x93\xfa\x96\x7b\n"), {"cp932"});
  EXPECT_NE(to_dxf_string(*j).find("\n\x93\xfa\x96\x7b\n"), std::string::npos);
}

// An unedited write must leave the seed alone. After an entity is added, the seed must lie above
// its handle, so that the next handle given out is not already taken.
TEST(DxfWriter, HandseedRisesOnlyWhenHandlesReachIt) {
  auto d = Document::read_file(data_path("1_polylines.dxf"));
  std::string seed = d->header_string("$HANDSEED").value();
  auto again = Document::read_string(to_dxf_string(*d));
  EXPECT_EQ(again->header_string("$HANDSEED").value(), seed);
  Entity* added = add_entity(*d, make_line(*d, {0, 0, 0}, {1, 1, 0}));
  auto after = Document::read_string(to_dxf_string(*d));
  // Handles are compared as numbers because text order fails across lengths: "FF" sorts after
  // "100" although it is the smaller value.
  auto new_seed = parse_handle(after->header_string("$HANDSEED").value()).value();
  EXPECT_GT(new_seed, added->handle_value());
  EXPECT_NE(after->by_handle(added->handle()), nullptr);
}

TEST(DxfWriter, NewR2010DocumentReadsBackStrictly) {
  auto d = create_document();
  d->set_header("$INSUNITS", {{70, "4"}});
  d->append_custom_var("KORVANE_TEST", "日本語 1:100");
  d->append_custom_var("SECOND", "");
  add_layer(*d, "壁", 3);
  // This layer names DASHED before the linetype is added on the next line. The last argument
  // switches the layer off, which DXF stores as a negative colour; the check after reading back
  // expects a colour below zero.
  add_layer(*d, "HIDDEN_LAYER", 5, "DASHED", false);
  add_linetype(*d, "DASHED", "Dashed __ __", {10.0, -5.0});
  add_text_style(*d, "JP", "msgothic.ttc", "", 0.8);
  Block* b = add_block(*d, "DOOR", {1, 2, 0});
  add_entity_to_block(*d, *b, make_line(*d, {1, 2, 0}, {11, 2, 0}));
  add_entity_to_block(*d, *b, make_arc(*d, {1, 2, 0}, 10, 0, 90));
  // The nine entities added from here on are later picked by position: the text is number 5 and
  // the polyline number 8, counting from 0. A new entity in between would shift those indexes.
  add_entity(*d, make_line(*d, {0, 0, 0}, {100, 0, 0}, {"壁", 1, std::nullopt, "DASHED"}));
  add_entity(*d, make_circle(*d, {50, 50, 0}, 25));
  add_entity(*d, make_arc(*d, {0, 0, 0}, 5, 10, 80));
  add_entity(*d, make_ellipse(*d, {0, 0, 0}, {20, 0, 0}, 0.5));
  add_entity(*d, make_point(*d, {3, 4, 0}));
  TextOptions to;
  to.height = 350;
  to.rotation = 30;
  to.style = "JP";
  add_entity(*d, make_text(*d, {10, 10, 0}, "日本語のテキスト", to, {"壁", {}, 0x00FF8000u, ""}));
  add_entity(*d, make_solid(*d, {0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}));
  add_entity(*d, make_insert(*d, "DOOR", {500, 500, 0}, 2, 2, 45));
  // A vertex is x, y, start width, end width and bulge. The bulge of 1 on the first vertex makes
  // its segment a half circle, since a bulge is the tangent of a quarter of the arc's angle.
  add_entity(*d, make_lwpolyline(*d, {{0, 0, 0, 0, 1}, {10, 0, 1, 2, 0}, {10, 10, 0, 0, 0}}, true));

  std::string text = to_dxf_string(*d);
  auto back = Document::read_string(text);
  EXPECT_EQ(back->version(), "AC1024");
  EXPECT_EQ(back->encoding(), "utf-8");
  EXPECT_EQ(records(*back), records(*d));
  EXPECT_EQ(back->header_string("$INSUNITS"), "4");
  auto cv = back->custom_vars();
  // SECOND has an empty value and must still be written and counted.
  ASSERT_EQ(cv.size(), 2u);
  EXPECT_EQ(cv[0], (std::pair<std::string, std::string>{"KORVANE_TEST", "日本語 1:100"}));
  ASSERT_NE(back->layer("HIDDEN_LAYER"), nullptr);
  EXPECT_LT(back->layer("HIDDEN_LAYER")->color(), 0);
  EXPECT_EQ(back->linetype("DASHED")->get_all(49).size(), 2u);
  EXPECT_EQ(back->text_style("JP")->get_string(3), "msgothic.ttc");
  ASSERT_NE(back->block("DOOR"), nullptr);
  EXPECT_EQ(back->block("DOOR")->live_entities().size(), 2u);
  EXPECT_EQ(back->modelspace().size(), 9u);
  // Every entity in model space must name the same owner, and that owner must not be empty.
  const std::string owner = back->modelspace_owner();
  EXPECT_FALSE(owner.empty());
  for (const Entity* e : back->modelspace()) EXPECT_EQ(e->owner(), owner) << e->type();
  const Entity* txt = back->modelspace()[5];
  EXPECT_EQ(text_of(*txt).text, "日本語のテキスト");
  EXPECT_EQ(txt->true_color(), 0x00FF8000u);
  LwPolyline pl = lwpolyline_of(*back->modelspace()[8]);
  ASSERT_EQ(pl.vertices.size(), 3u);
  EXPECT_TRUE(pl.closed);
  EXPECT_DOUBLE_EQ(pl.vertices[0].bulge, 1.0);
  EXPECT_DOUBLE_EQ(pl.vertices[1].end_width, 2.0);
}

// The drawing is checked by ezdxf, an independent reader, so that a mistake shared by this
// library's reader and writer can still show up. Without that Python module the test is skipped,
// not failed.
TEST(DxfWriter, NewDocumentPassesAnOutsideAudit) {
  if (std::system("/usr/bin/python3 -c 'import ezdxf' 2>/dev/null") != 0) GTEST_SKIP() << "python3-ezdxf missing";
  auto d = create_document();
  add_layer(*d, "A", 2);
  Block* b = add_block(*d, "B");
  add_entity_to_block(*d, *b, make_circle(*d, {0, 0, 0}, 1));
  add_entity(*d, make_insert(*d, "B", {5, 5, 0}));
  add_entity(*d, make_line(*d, {0, 0, 0}, {1, 0, 0}, {"A", {}, {}, ""}));
  add_entity(*d, make_lwpolyline(*d, {{0, 0}, {1, 0}, {1, 1}}, true));
  // The process id in the folder name keeps test processes running at the same time from sharing a
  // file.
  auto dir = std::filesystem::temp_directory_path() / ("korvane_dxf_audit_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "new.dxf").string();
  save(*d, path);
  // The exit status carries the result: 1 if the audit has errors, and also nonzero if readfile
  // raises an exception. The expectation below does not end the test on failure, so the folder is
  // still removed.
  std::string cmd = "/usr/bin/python3 -c \"import ezdxf,sys; doc=ezdxf.readfile(sys.argv[1]); a=doc.audit(); "
                    "sys.exit(1 if a.has_errors else 0)\" '" + path + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::filesystem::remove_all(dir);
}

// Deleting marks an entity as dead without freeing it: the pointer can be passed again, giving
// false, and by_handle still finds the dead object. It vanishes only from the model space list and
// from the written file. The vertices die with their polyline.
TEST(DxfWriter, DeleteAndAddModelspaceEntities) {
  auto d = Document::read_file(data_path("POLI-ALL210_12.DXF"));
  Entity* poly = d->modelspace()[0];
  ASSERT_EQ(poly->type(), "POLYLINE");
  std::string h = poly->handle();
  Entity* vertex = poly->sub_entities()[0];
  std::size_t before = d->modelspace().size();
  EXPECT_TRUE(delete_entity(*d, *poly));
  EXPECT_FALSE(delete_entity(*d, *poly));
  EXPECT_EQ(d->modelspace().size(), before - 1);
  EXPECT_FALSE(d->by_handle(h)->is_alive());
  EXPECT_FALSE(vertex->is_alive());
  auto back = Document::read_string(to_dxf_string(*d));
  EXPECT_EQ(back->modelspace().size(), before - 1);
  EXPECT_EQ(back->by_handle(h), nullptr);
  // Deleting a vertex on its own is refused: it belongs to its polyline.
  EXPECT_FALSE(delete_entity(*d, *d->modelspace()[0]->sub_entities()[0]));
}

// The copy keeps its owner, but its attributes must get new handles and name the copy as their
// owner; otherwise they would still belong to the original insert. The attributes move by the same
// offset as the insert.
TEST(DxfWriter, CopyWithOffsetGetsFreshHandles) {
  auto d = Document::read_file(data_path("multi_insert_with_attribs.dxf"));
  Entity* ins = d->modelspace()[0];
  Entity* c = copy_entity(*d, *ins, {100, 50, 0});
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->handle(), ins->handle());
  EXPECT_EQ(c->owner(), ins->owner());
  ASSERT_EQ(c->sub_entities().size(), ins->sub_entities().size());
  for (std::size_t i = 0; i < c->sub_entities().size(); ++i) {
    const Entity* a = c->sub_entities()[i];
    EXPECT_NE(a->handle(), ins->sub_entities()[i]->handle());
    EXPECT_EQ(a->owner(), c->handle());
    Vec3 p0 = ins->sub_entities()[i]->get_point_or(10, {}), p1 = a->get_point_or(10, {});
    EXPECT_NEAR(p1.x - p0.x, 100, 1e-9);
    EXPECT_NEAR(p1.y - p0.y, 50, 1e-9);
  }
  Insert i0 = insert_of(*ins), i1 = insert_of(*c);
  EXPECT_NEAR(i1.insert.x, i0.insert.x + 100, 1e-9);
  EXPECT_EQ(i1.column_count, i0.column_count);
  EXPECT_DOUBLE_EQ(i1.rotation, i0.rotation);
  auto back = Document::read_string(to_dxf_string(*d));
  EXPECT_EQ(back->modelspace().size(), 2u);

  // A hatch moves with its boundary; its elevation and vectors stay.
  auto h = Document::read_file(data_path("hatches_1.dxf"));
  for (Entity* e : h->modelspace()) {
    if (e->type() != "HATCH") continue;
    Entity* m = copy_entity(*h, *e, {10, 20, 0});
    ASSERT_NE(m, nullptr);
    Hatch a = hatch_of(*e), b2 = hatch_of(*m);
    ASSERT_EQ(a.paths.size(), b2.paths.size());
    Ocs ocs(a.extrusion);
    // Hatch vertices are stored in the object's own coordinate system while the offset is given in
    // world coordinates, so the expected shift has to be converted. With an extrusion of (0, 0,
    // -1), for example, the offset (10, 20) becomes (-10, 20).
    Vec3 dd = ocs.from_wcs({10, 20, 0});
    for (std::size_t p = 0; p < a.paths.size(); ++p) {
      ASSERT_EQ(a.paths[p].vertices.size(), b2.paths[p].vertices.size());
      for (std::size_t v = 0; v < a.paths[p].vertices.size(); ++v) {
        EXPECT_NEAR(b2.paths[p].vertices[v].x - a.paths[p].vertices[v].x, dd.x, 1e-9);
        EXPECT_NEAR(b2.paths[p].vertices[v].y - a.paths[p].vertices[v].y, dd.y, 1e-9);
        EXPECT_EQ(b2.paths[p].vertices[v].bulge, a.paths[p].vertices[v].bulge);
      }
    }
    // One hatch is enough, so the loop ends after the first.
    break;
  }
}

// Moving a vertex changes only its x and y: here the elevation 5 and the bulge of the neighbouring
// vertex must survive. Indexes count from 0, so index 3 on three vertices is refused with false.
TEST(DxfWriter, PolylineVertexEditsKeepWidthsAndBulges) {
  auto d = Document::read_string(r12_with_entities(
      "0\nPOLYLINE\n8\n0\n66\n1\n10\n0\n20\n0\n30\n5\n70\n1\n"
      "0\nVERTEX\n8\n0\n10\n0\n20\n0\n30\n5\n42\n0.5\n0\nVERTEX\n8\n0\n10\n10\n20\n0\n30\n5\n"
      "0\nVERTEX\n8\n0\n10\n10\n20\n10\n30\n5\n0\nSEQEND\n8\n0\n"));
  Entity* p = d->modelspace()[0];
  EXPECT_TRUE(set_polyline_point(*p, 1, 20, 1));
  EXPECT_FALSE(set_polyline_point(*p, 3, 0, 0));
  Polyline pl = polyline_of(*p);
  EXPECT_EQ(pl.vertices[1].location, (Vec3{20, 1, 5}));
  EXPECT_DOUBLE_EQ(pl.vertices[0].bulge, 0.5);

  auto d2 = create_document();
  // The second half repeats this for LWPOLYLINE, which keeps all its vertices in the tags of one
  // entity, so an edit could easily disturb the widths or bulges next to it.
  Entity* lw = add_entity(*d2, make_lwpolyline(*d2, {{0, 0, 1, 2, 0.25}, {10, 0, 0, 0, -1}, {10, 10}}, false));
  EXPECT_TRUE(set_lwpolyline_point(*lw, 1, 12, 3));
  EXPECT_FALSE(set_lwpolyline_point(*lw, 5, 0, 0));
  LwPolyline l = lwpolyline_of(*lw);
  ASSERT_EQ(l.vertices.size(), 3u);
  EXPECT_EQ(l.vertices[1].x, 12);
  EXPECT_EQ(l.vertices[1].y, 3);
  EXPECT_EQ(l.vertices[1].bulge, -1);
  EXPECT_EQ(l.vertices[0].start_width, 1);
  EXPECT_EQ(l.vertices[0].end_width, 2);
  EXPECT_EQ(l.vertices[0].bulge, 0.25);
  std::vector<LwVertex> vs = l.vertices;
  vs.push_back({0, 10, 0, 0, 0.5});
  // Replacing the whole list must also update the stored count in group 90, which goes from 3 to 4
  // here.
  set_lwpolyline_vertices(*lw, vs);
  LwPolyline l2 = lwpolyline_of(*lw);
  ASSERT_EQ(l2.vertices.size(), 4u);
  EXPECT_EQ(lw->get_int(90), 4);
  EXPECT_EQ(l2.vertices[3].bulge, 0.5);
  EXPECT_EQ(l2.vertices[0].end_width, 2);
}

// The name is matched without regard to case, so "flag" removes FLAG, and a second call finds
// nothing. The block's entities die with it, and its BLOCK_RECORD entry must go too, or the
// written file would list a block that has no definition.
TEST(DxfWriter, DeleteBlockDefinition) {
  auto d = Document::read_file(data_path("multi_insert_with_attribs.dxf"));
  ASSERT_NE(d->block("FLAG"), nullptr);
  Entity* first = d->block("FLAG")->entities[0];
  EXPECT_TRUE(delete_block(*d, "flag"));
  EXPECT_FALSE(delete_block(*d, "flag"));
  EXPECT_EQ(d->block("FLAG"), nullptr);
  EXPECT_FALSE(first->is_alive());
  auto back = Document::read_string(to_dxf_string(*d));
  EXPECT_EQ(back->block("FLAG"), nullptr);
  EXPECT_EQ(back->table_entry("BLOCK_RECORD", "FLAG"), nullptr);
  EXPECT_EQ(back->modelspace().size(), 1u);  // the reference stays
}

TEST(DxfWriter, CloneKeepsHandlesAndIsIndependent) {
  auto d = Document::read_file(data_path("text_negative_extrusion.dxf"));
  // Attributes live in memory only: a clone carries them over, but they must not appear in the
  // written text.
  d->attributes()["jww_stats"] = std::string("kept in memory");
  auto c = clone(*d);
  EXPECT_EQ(records(*c), records(*d));
  ASSERT_EQ(c->modelspace().size(), d->modelspace().size());
  for (std::size_t i = 0; i < d->modelspace().size(); ++i)
    EXPECT_EQ(c->modelspace()[i]->handle(), d->modelspace()[i]->handle());
  EXPECT_EQ(std::any_cast<std::string>(c->attributes().at("jww_stats")), "kept in memory");
  EXPECT_EQ(to_dxf_string(*d).find("kept in memory"), std::string::npos);
  // Deleting in the clone must leave the source alone, which shows that the two do not share
  // entities.
  delete_entity(*c, *c->modelspace()[0]);
  EXPECT_EQ(c->modelspace().size() + 1, d->modelspace().size());
  EXPECT_TRUE(d->modelspace()[0]->is_alive());
}

// The file has no handles, so the reader gives its entities implicit ones. Deleting the first
// entity before cloning matters: a clone that numbered its entities afresh could give the
// remaining ones other handles, and references held by handle would then point elsewhere.
TEST(DxfWriter, CloneOfAnEditedFileWithoutHandlesKeepsThem) {
  auto d = Document::read_file(data_path("dxfparser_polylines.dxf"));
  ASSERT_TRUE(d->modelspace()[0]->implicit_handle());
  delete_entity(*d, *d->modelspace()[0]);
  add_entity(*d, make_line(*d, {0, 0, 0}, {1, 0, 0}));
  auto c = clone(*d);
  ASSERT_EQ(c->modelspace().size(), d->modelspace().size());
  for (std::size_t i = 0; i < d->modelspace().size(); ++i) {
    EXPECT_EQ(c->modelspace()[i]->handle(), d->modelspace()[i]->handle());
    for (std::size_t k = 0; k < d->modelspace()[i]->sub_entities().size(); ++k)
      EXPECT_EQ(c->modelspace()[i]->sub_entities()[k]->handle(), d->modelspace()[i]->sub_entities()[k]->handle());
  }
  // Unedited, such a file is written without the memory-only handles.
  auto plain = Document::read_file(data_path("dxfparser_polylines.dxf"));
  EXPECT_EQ(to_dxf_string(*plain).find("\n  5\n"), std::string::npos);
}

TEST(DxfWriter, EditedCopyOfAJwCadDrawingKeepsItsEncodingAndLineEnds) {
  auto kept = Document::read_file(data_path("q002rt.dxf"), {"cp932"});
  auto copy = clone(*kept);
  EXPECT_EQ(copy->encoding(), "cp932");
  EXPECT_EQ(copy->line_end(), "\r\n");
  Entity* line = nullptr;
  // The loop has no break, so it settles on the last LINE in model space.
  for (Entity* e : copy->modelspace()) {
    if (e->type() == "LINE") line = e;
  }
  ASSERT_NE(line, nullptr);
  const std::string h = line->handle();
  // The same handle names the same entity in the kept drawing and the copy.
  ASSERT_NE(kept->by_handle(h), nullptr);
  EXPECT_EQ(kept->by_handle(h)->type(), "LINE");
  Vec3 old_end = line_of(*line).end;
  // Only the start point is replaced, and its z is taken from the old start. The end was saved
  // beforehand to show that it stays.
  line->set_point(10, {1, 2, line_of(*line).start.z});
  add_layer(*copy, "AREA_CYAN", 4);
  add_entity(*copy, make_text(*copy, {5, 5, 0}, "面積 12.5㎡", {}, {"AREA_CYAN", 3, {}, ""}));
  std::string text = to_dxf_string(*copy);
  EXPECT_NE(text.find("\r\n"), std::string::npos);
  // A doubled CR would mean that line ends already written as CRLF had been expanded a second
  // time.
  EXPECT_EQ(text.find("\r\r"), std::string::npos);
  auto back = Document::read_string(text, {"cp932"});
  Entity* l2 = back->by_handle(h);
  ASSERT_NE(l2, nullptr);
  EXPECT_EQ(line_of(*l2).start, (Vec3{1, 2, 0}));
  EXPECT_EQ(line_of(*l2).end, old_end);
  ASSERT_NE(back->layer("AREA_CYAN"), nullptr);
  // The added text is expected last, since add_entity appends to model space.
  EXPECT_EQ(text_of(*back->modelspace().back()).text, "面積 12.5㎡");
  // The kept drawing is untouched.
  EXPECT_EQ(kept->layer("AREA_CYAN"), nullptr);
  EXPECT_NE(line_of(*kept->by_handle(h)).start, (Vec3{1, 2, 0}));
}

// The block has its base at (10, 0) and the insert stands at (1000, 2000), turned by 90 degrees.
// The line's end (20, 0) becomes (10, 0) relative to the base, (0, 10) after the turn and (1000,
// 2010) in the drawing.
TEST(DxfWriter, ExplodeInsertIntoModelspace) {
  auto d = create_document();
  Block* b = add_block(*d, "B", {10, 0, 0});
  add_entity_to_block(*d, *b, make_line(*d, {10, 0, 0}, {20, 0, 0}));
  // The block contains an insert of itself. Exploding goes down one level only, so this comes out
  // as an INSERT and counts as one of the three results.
  add_entity_to_block(*d, *b, make_insert(*d, "B", {0, 0, 0}));
  add_entity_to_block(*d, *b, make_circle(*d, {10, 0, 0}, 1, {"KEEP", 0, {}, "ByBlock"}));
  Entity* ins = add_entity(*d, make_insert(*d, "B", {1000, 2000, 0}, 1, 1, 90, {"DOORS", 5, {}, "DASHED"}));
  EXPECT_EQ(explode_insert(*d, *ins), 3);
  EXPECT_FALSE(ins->is_alive());
  ASSERT_EQ(d->modelspace().size(), 3u);
  Line l = line_of(*d->modelspace()[0]);
  EXPECT_NEAR(l.start.x, 1000, 1e-9);
  EXPECT_NEAR(l.end.y, 2010, 1e-9);
  EXPECT_EQ(d->modelspace()[1]->type(), "INSERT");
  EXPECT_EQ(d->modelspace()[0]->layer(), "DOORS");  // from layer "0"
  const Entity* circle = d->modelspace()[2];
  EXPECT_EQ(circle->layer(), "KEEP");
  // Colour 0 and linetype ByBlock mean that the value comes from the insert, so the circle ends up
  // with 5 and DASHED. Its layer KEEP stays, because only layer "0" gives way to the insert's
  // layer.
  EXPECT_EQ(circle->color(), 5);
  EXPECT_EQ(circle->linetype(), "DASHED");
  Entity* undefined = add_entity(*d, make_insert(*d, "NOPE", {0, 0, 0}));
  // An insert whose block is not defined gives -1 and stays alive, so that nothing is lost from
  // the drawing.
  EXPECT_EQ(explode_insert(*d, *undefined), -1);
  EXPECT_TRUE(undefined->is_alive());
}

TEST(DxfWriter, SaveWritesThroughATemporaryFile) {
  auto d = create_document();
  add_entity(*d, make_line(*d, {0, 0, 0}, {1, 0, 0}));
  auto dir = std::filesystem::temp_directory_path() / ("korvane_dxf_save_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "out.dxf").string();
  save(*d, path);
  auto back = Document::read_file(path);
  EXPECT_EQ(back->modelspace().size(), 1u);
  // Exactly one entry in the folder shows that no temporary file is left beside the finished
  // drawing.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  // A target folder that does not exist must be reported by an exception; save does not create it.
  EXPECT_THROW(save(*d, (dir / "missing" / "x.dxf").string()), std::runtime_error);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace korvane::dxf
