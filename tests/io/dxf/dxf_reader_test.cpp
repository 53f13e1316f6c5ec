// Reading DXF files strictly: the real files, line ends, binary files,
// encodings and the strict failure rules.
#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_entities.h"
#include "io/dxf/dxf_encoding.h"
#include "io/dxf/dxf_recover.h"
#include "io/dxf/dxf_writer.h"
#include "io/dxf/dxf_test_util.h"
#include "support/ezdxf_audit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace korvane::dxf {
namespace {

using test::data_path;
using test::r2018_block_records_outside_table;
using test::r12_with_entities;

// Runs DXF texts and files through a strict read and a repairing read and checks both results. A
// strict read either yields a Document or throws ReadError with a ReadFailure; recover_bytes and
// recover_file yield a document plus an audit that keeps fixes apart from errors. strict_cases()
// ties the two together: one test feeds its texts to the strict read, another feeds the same texts
// to the recover read, then writes most of the results out and reads them strictly again. Whole
// drawings are compared by count_types, which reduces a modelspace to a number per entity type.
std::map<std::string, int> count_types(const Document& d) {
  std::map<std::string, int> r;
  for (const Entity* e : d.modelspace()) r[e->type()]++;
  return r;
}

struct FileCase {
  const char* file;
  const char* encoding;  // "" for the library's own choice
  const char* version;
  // An empty map means the counts are not compared, not that the modelspace is empty: q002rt.dxf
  // has none here, yet JapaneseTextOfJwCadExport finds a LINE in it.
  std::map<std::string, int> types;
};

TEST(DxfReader, RealFilesReadStrictlyWithTheirEntities) {
  const std::vector<FileCase> cases = {
      {"1_polylines.dxf", "", "AC1032", {{"ARC", 22}, {"LINE", 52}, {"TEXT", 9}}},
      {"ASCII_R12.dxf", "", "AC1009", {{"INSERT", 1}, {"LINE", 2}}},
      {"Minimal_DXF_AC1009.dxf", "", "AC1009", {}},
      {"POLI-ALL210_12.DXF", "", "AC1009", {{"3DFACE", 1}, {"POLYLINE", 30}}},
      {"R12_with_trash_beyond_EOF.dxf", "", "AC1009", {{"CIRCLE", 1}}},
      {"bin_dxf_r12.dxf", "", "AC1009", {{"LINE", 3}}},
      {"bin_dxf_r2000.dxf", "", "AC1015", {{"TEXT", 1}}},
      {"clockwise_arcs_hatch.dxf", "", "AC1027", {{"HATCH", 1}}},
      {"dxf_unicode.dxf", "", "AC1027", {}},
      {"dxfparser_polylines.dxf", "", "AC1009", {{"POLYLINE", 12}}},
      {"dxfparser_splines.dxf", "", "AC1009", {{"SPLINE", 2}}},
      {"hatches_1.dxf", "", "AC1032", {{"ARC", 6}, {"HATCH", 10}, {"LWPOLYLINE", 16}}},
      {"multi_insert_with_attribs.dxf", "", "AC1027", {{"INSERT", 1}}},
      {"q002rt.dxf", "cp932", "AC1009", {}},
      {"q032rt.dxf", "cp932", "AC1009", {}},
      {"small_r13.dxf", "", "AC1012", {{"POLYLINE", 16}}},
      {"text_negative_extrusion.dxf", "",
       "AC1032",
       {{"ATTDEF", 4}, {"INSERT", 1}, {"LINE", 47}, {"LWPOLYLINE", 78}, {"MTEXT", 30}, {"TEXT", 62}}},
  };
  // The file name goes into the trace, so a failed check in this loop tells which drawing it came
  // from.
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.file);
    std::shared_ptr<Document> d;
    // An ASSERT, because d stays null when the read throws and the next line dereferences it. d is
    // declared outside since the macro runs its statement in a block of its own.
    ASSERT_NO_THROW(d = Document::read_file(data_path(c.file), {c.encoding}));
    EXPECT_EQ(d->version(), c.version);
    if (!c.types.empty()) {
      EXPECT_EQ(count_types(*d), c.types);
    }
  }
}

TEST(DxfReader, FilesThatNeedRepairFailStrictly) {
  struct Case {
    const char* file;
    ReadFailure failure;
  };
  // One file per kind of damage. BrokenFilesRecover reads the same two files with the recover read
  // and expects usable documents from them.
  for (const Case& c : {Case{"duplicate_handles.dxf", ReadFailure::DuplicateHandle},
                        Case{"recover01.dxf", ReadFailure::Structure}}) {
    SCOPED_TRACE(c.file);
    try {
      Document::read_file(data_path(c.file));
      // FAIL() records the failure and returns from the test, so it does not end up in the catch
      // below. An exception of another type is not caught here either and fails the test.
      FAIL() << "strict read succeeded";
    } catch (const ReadError& e) {
      EXPECT_EQ(e.failure(), c.failure) << e.what();
    }
  }
}

TEST(DxfReader, JapaneseTextOfJwCadExport) {
  auto d = Document::read_file(data_path("q032rt.dxf"), {"cp932"});
  bool found = false;
  for (const Entity* e : d->modelspace()) {
    // The comparison is with the decoded characters; text left as raw cp932 bytes would not match
    // the literal.
    if (e->type() == "TEXT" && text_of(*e).text == "日本語") found = true;
  }
  EXPECT_TRUE(found);
  // The library's own choice (cp1252, nothing declared) rejects the cp932 bytes.
  EXPECT_THROW(Document::read_file(data_path("q032rt.dxf")), ReadError);
  // q002rt: Jw_cad's paper offset puts its line at (421.5, 299)-(441.5, 299).
  auto d2 = Document::read_file(data_path("q002rt.dxf"), {"cp932"});
  bool line = false;
  for (const Entity* e : d2->modelspace()) {
    if (e->type() != "LINE") continue;
    Line l = line_of(*e);
    // Each end may be off by a distance of less than 1e-4, which absorbs rounding in the stored
    // coordinates. Start and end are not interchangeable: the same line drawn from right to left
    // would not count.
    if ((l.start - Vec3{421.5, 299, 0}).length() < 1e-4 && (l.end - Vec3{441.5, 299, 0}).length() < 1e-4) line = true;
    // Holds for every LINE of the modelspace, while the position above has to be met by just one
    // of them.
    EXPECT_EQ(e->layer(), "_0-0_0");
  }
  EXPECT_TRUE(line);
}

TEST(DxfReader, UnicodeEscapesDecode) {
  auto d = Document::read_file(data_path("dxf_unicode.dxf"));
  // The lookup uses the decoded name, so an escape left undecoded in the table would make it
  // return null.
  EXPECT_NE(d->layer("Tschüss mit ü"), nullptr);
  // Three forms in one value: \U+00E4 is ä and \U+65E5 is 日, both Unicode code points, while
  // \M+1967B names a code page by its first digit (1 is cp932) and then gives the double byte
  // 967B, which is 本. The backslashes are doubled so that the escapes reach the reader and are not
  // taken up by the C++ compiler.
  auto r12 = Document::read_string(r12_with_entities("0\nTEXT\n8\n0\n10\n0\n20\n0\n40\n1\n1\nA\\U+00E4\\U+65E5\\M+1967B\n"));
  EXPECT_EQ(text_of(*r12->modelspace()[0]).text, "Aä日本");
}

TEST(DxfReader, LineEndsAndBlanksGiveTheSameTags) {
  const std::string lf = r12_with_entities("0\nLINE\n8\nA\n10\n1.5\n20\n2\n11\n3\n21\n4\n");
  auto ref = Document::read_string(lf);
  // Compares the tags of the first modelspace entity, the single LINE of the text. at(0) throws on
  // an empty modelspace, so a variant that loses the entity fails as well.
  auto tags_of = [](const Document& d) { return d.modelspace().at(0)->tags(); };
  std::string crlf, cr, padded;
  // Rewrites each line end and copies the other characters, so the variants differ from lf in
  // nothing but their line ends.
  for (char c : lf) {
    if (c == '\n') {
      crlf += "\r\n";
      cr += "\r";
    } else {
      crlf += c;
      cr += c;
    }
  }
  // Blanks around the code lines, as written by many programs.
  std::size_t pos = 0;
  bool code = true;
  // Walks lf line by line, with code telling whether the line is a group code or its value. It
  // relies on the text ending in a line break: without one, find would give npos, and pos would
  // wrap round to 0 and start over.
  while (pos < lf.size()) {
    std::size_t e = lf.find('\n', pos);
    std::string l = lf.substr(pos, e - pos);
    // Pads the code lines alone, since blanks on a value line are part of the value. Here "10"
    // becomes "  10 ", while the "1.5" after it stays as it is.
    padded += code ? "  " + l + " \n" : l + "\n";
    code = !code;
    pos = e + 1;
  }
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"crlf", crlf}, {"cr", cr}, {"padded", padded}, {"junk after EOF", lf + "garbage\n\x01\x02"}}) {
    SCOPED_TRACE(name);
    auto d = Document::read_string(text);
    EXPECT_EQ(tags_of(*d), tags_of(*ref));
  }
  // The tags are the same for all variants, but the document still remembers which line end its
  // text had.
  EXPECT_EQ(Document::read_string(crlf)->line_end(), "\r\n");
  EXPECT_EQ(Document::read_string(cr)->line_end(), "\r");
}

TEST(DxfReader, BinaryFileEntities) {
  auto d = Document::read_file(data_path("bin_dxf_r12.dxf"));
  EXPECT_TRUE(d->was_binary());
  ASSERT_EQ(d->modelspace().size(), 3u);
  for (const Entity* e : d->modelspace()) {
    Line l = line_of(*e);
    // A length above zero shows that the two ends were read as separate points; coordinates lost
    // in the binary decoding and left at zero would give 0.
    EXPECT_GT((l.end - l.start).length(), 0.0);
  }
  auto d2 = Document::read_file(data_path("bin_dxf_r2000.dxf"));
  EXPECT_FALSE(text_of(*d2->modelspace()[0]).text.empty());
  EXPECT_NE(d2->modelspace_owner(), "");
  // In this R2000 file an entity names its owner by handle, and for the modelspace that handle has
  // to be the one the document reports as modelspace_owner().
  EXPECT_EQ(d2->modelspace()[0]->owner(), d2->modelspace_owner());
}

TEST(DxfReader, HandleLookupWithOwnerAndSubEntities) {
  auto d = Document::read_file(data_path("multi_insert_with_attribs.dxf"));
  Entity* ins = d->by_handle("3B");
  ASSERT_NE(ins, nullptr);
  EXPECT_EQ(ins->type(), "INSERT");
  EXPECT_TRUE(ins->in_modelspace());
  // An ASSERT, as the next line takes the first element.
  ASSERT_FALSE(ins->sub_entities().empty());
  Entity* att = ins->sub_entities()[0];
  EXPECT_EQ(att->type(), "ATTRIB");
  EXPECT_EQ(att->parent(), ins);
  // The attribute hangs below its INSERT but is indexed under its own handle, so a lookup leads to
  // the same object and not to a copy or to the parent.
  EXPECT_EQ(d->by_handle(att->handle()), att);
  ASSERT_NE(ins->seqend(), nullptr);
  Insert i = insert_of(*ins);
  // One INSERT entity stands for a grid of 5 by 5 copies. It is not expanded on reading, which is
  // why RealFilesReadStrictlyWithTheirEntities counts a single INSERT for this file.
  EXPECT_EQ(i.column_count, 5);
  EXPECT_EQ(i.row_count, 5);
  EXPECT_DOUBLE_EQ(i.rotation, 15.0);
  // Entities of a block definition are found by handle too, but lie outside the modelspace.
  Block* b = d->block("flag");
  ASSERT_NE(b, nullptr);
  ASSERT_FALSE(b->entities.empty());
  EXPECT_FALSE(b->entities[0]->in_modelspace());
  // The back pointer leads to the very Block that by-name lookup returns, so an entity's
  // definition can be reached from the entity.
  EXPECT_EQ(b->entities[0]->block(), b);
}

TEST(DxfReader, R12PolylineVerticesAndFlags) {
  auto d = Document::read_file(data_path("POLI-ALL210_12.DXF"));
  int closed = 0, bulged = 0;
  for (const Entity* e : d->modelspace()) {
    if (e->type() != "POLYLINE") continue;
    Polyline p = polyline_of(*e);
    EXPECT_FALSE(p.vertices.empty());
    EXPECT_NE(e->seqend(), nullptr);
    // closed is a bool and adds 0 or 1 per polyline; the bulge test in the next line does the same
    // per vertex.
    closed += p.closed;
    for (const PolyVertex& v : p.vertices) bulged += v.bulge != 0.0;
  }
  // The drawing has to contain at least one closed polyline and one bulged vertex. Without these
  // two checks, a reader that dropped the flags or the bulges would still pass the loop.
  EXPECT_GT(closed, 0);
  EXPECT_GT(bulged, 0);
}

// One faulty text with what both reads make of it. Adding a row to strict_cases() therefore adds a
// check to StrictReadFailureRules and to EachStrictFailureHasItsAuditEntry, and both expectations
// have to be filled in.
struct StrictCase {
  const char* name;
  std::string text;
  ReadFailure failure;
  AuditCode audit;  // what the recover read records for it
  // Recorded as an error (data dropped, guessed or left unrepaired), not as
  // a fix that keeps every value.
  bool audit_error = false;
};

std::vector<StrictCase> strict_cases() {
  // A complete LINE record on layer 0 without a handle. It starts with its own 0 code and ends
  // after a value, so it can be put between any two records of the texts below.
  const std::string line = "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n1\n";
  // Near neighbours show where the limits lie. In point_without_y the 20 for the first 10 is
  // absent, so a value must be made up and an error is recorded; in coordinates_out_of_order the
  // 20 comes late but is there, so a fix is enough. In undecodable_text the byte 0x81 has no
  // character in cp1252, the encoding used when nothing is declared. In missing_value the text
  // stops after the code 8, with no value line to pair it with.
  return {
      {"bad_group_code", r12_with_entities("0\nLINE\nX8\n0\n"), ReadFailure::BadGroupCode, AuditCode::SkippedLine, true},
      {"code_out_of_range", r12_with_entities("0\nLINE\n5000\n0\n"), ReadFailure::BadGroupCode, AuditCode::SkippedLine, true},
      {"missing_value", "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n", ReadFailure::MissingValue, AuditCode::TruncatedData, true},
      {"bad_real", r12_with_entities("0\nLINE\n10\n1.2.3\n20\n0\n"), ReadFailure::BadNumber, AuditCode::InvalidNumber, true},
      {"bad_integer", r12_with_entities("0\nLINE\n62\nred\n"), ReadFailure::BadNumber, AuditCode::InvalidNumber, true},
      {"point_without_y", r12_with_entities("0\nLINE\n10\n1\n11\n2\n21\n2\n"), ReadFailure::BadNumber,
       AuditCode::MissingCoordinate, true},
      {"coordinates_out_of_order", r12_with_entities("0\nLINE\n8\n0\n10\n1\n11\n2\n20\n3\n21\n4\n"),
       ReadFailure::BadNumber, AuditCode::StructureRepaired},
      {"bad_handle", r12_with_entities("0\nLINE\n5\nXYZ\n8\n0\n"), ReadFailure::BadHandle, AuditCode::InvalidHandle},
      {"tags_outside_section", "0\nLINE\n8\n0\n0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n", ReadFailure::Structure,
       AuditCode::OrphanRecord},
      {"section_without_name", "0\nSECTION\n8\nX\n0\nENDSEC\n0\nEOF\n", ReadFailure::Structure, AuditCode::StructureRepaired, true},
      {"unterminated_section", "0\nSECTION\n2\nENTITIES\n" + line + "0\nEOF\n", ReadFailure::UnterminatedSection, AuditCode::StructureRepaired},
      {"table_without_endtab", "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\nA\n70\n0\n0\nENDSEC\n0\nEOF\n",
       ReadFailure::UnterminatedSection, AuditCode::StructureRepaired},
      {"block_without_endblk", "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n70\n0\n10\n0\n20\n0\n" + line + "0\nENDSEC\n",
       ReadFailure::UnterminatedSection, AuditCode::StructureRepaired},
      {"undecodable_text", r12_with_entities("0\nTEXT\n8\n0\n10\n0\n20\n0\n40\n1\n1\nA\x81\n"), ReadFailure::Decoding, AuditCode::DecodingError, true},
      {"duplicate_handle", r12_with_entities("0\nLINE\n5\n1F\n8\n0\n0\nLINE\n5\n1F\n8\n0\n"),
       ReadFailure::DuplicateHandle, AuditCode::DuplicateHandle},
      {"forbidden_block_name",
       "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nSTEEL*A\n70\n0\n10\n0\n20\n0\n0\nENDBLK\n0\nENDSEC\n0\nEOF\n",
       ReadFailure::InvalidName, AuditCode::InvalidName, true},
      {"forbidden_layer_name",
       "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\nA<B\n70\n0\n0\nENDTAB\n0\nENDSEC\n0\nEOF\n",
       ReadFailure::InvalidName, AuditCode::InvalidName, true},
      {"r2000_without_tables",
       "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + line +
           "0\nENDSEC\n0\nEOF\n",
       ReadFailure::Structure, AuditCode::MissingTable},
      {"block_records_outside_table", r2018_block_records_outside_table(), ReadFailure::Structure,
       AuditCode::OrphanRecord},
      {"empty", "", ReadFailure::Empty, AuditCode::TruncatedData},
  };
}

TEST(DxfReader, StrictReadFailureRules) {
  for (const StrictCase& c : strict_cases()) {
    SCOPED_TRACE(c.name);
    try {
      Document::read_string(c.text);
      FAIL() << "strict read succeeded";
    } catch (const ReadError& e) {
      // Compares the kind of failure, not the wording; the message is printed only when the kinds
      // differ.
      EXPECT_EQ(e.failure(), c.failure) << e.what();
    }
  }
  // What the rules allow: an anonymous block name, reals for integer codes,
  // a missing SEQEND.
  EXPECT_NO_THROW(Document::read_string(
      "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\n*U12\n70\n1\n10\n0\n20\n0\n0\nENDBLK\n0\nENDSEC\n0\nEOF\n"));
  // Code 62 holds an integer, and "1.0" is a real with a whole value. Contrast bad_integer, where
  // "red" under the same code is refused.
  EXPECT_NO_THROW(Document::read_string(r12_with_entities("0\nLINE\n62\n1.0\n")));
  // Group code 999 marks a comment. It is accepted ahead of the first section, inside an entity
  // and, in the next text, inside the header before the first variable.
  EXPECT_NO_THROW(Document::read_string("999\nwritten by a CAD program\n" +
                                        r12_with_entities("0\nLINE\n999\nnote\n62\n1\n")));
  EXPECT_NO_THROW(Document::read_string("0\nSECTION\n2\nHEADER\n999\nc\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nEOF\n"));
  auto d = Document::read_string(r12_with_entities("0\nPOLYLINE\n66\n1\n0\nVERTEX\n10\n0\n20\n0\n0\nLINE\n"));
  // The LINE ends the vertex sequence that has no SEQEND of its own. The result is two entities,
  // the POLYLINE and the LINE, with the VERTEX below the POLYLINE and a SEQEND supplied by the
  // reader.
  ASSERT_EQ(d->modelspace().size(), 2u);
  EXPECT_NE(d->modelspace()[0]->seqend(), nullptr);
  EXPECT_EQ(d->modelspace()[0]->sub_entities().size(), 1u);
}

TEST(DxfRecover, EachStrictFailureHasItsAuditEntry) {
  for (const StrictCase& c : strict_cases()) {
    SCOPED_TRACE(c.name);
    // Empty input is the one case here that the recover read refuses as well. There is no document
    // and no audit to look at, so the audit code in that row is not checked.
    if (c.failure == ReadFailure::Empty) {
      EXPECT_THROW(recover_bytes(c.text), ReadError);
      continue;
    }
    RecoverResult r;
    ASSERT_NO_THROW(r = recover_bytes(c.text));
    ASSERT_NE(r.doc, nullptr);
    // Looks in one list only, so a repair recorded under the right code but with the wrong
    // severity fails. Further entries beside the expected one are allowed.
    const auto& list = c.audit_error ? r.audit.errors : r.audit.fixes;
    bool found = false;
    for (const AuditEntry& e : list) found |= e.code == c.audit;
    EXPECT_TRUE(found) << "no audit entry " << audit_code_name(c.audit);
    // The repaired document is one a strict read accepts, unless a name
    // error was left.
    if (c.audit != AuditCode::InvalidName) {
      // Writing and strictly reading again shows that the repair reached the document itself and
      // not just the audit. The written text is printed if that read throws.
      EXPECT_NO_THROW(Document::read_string(to_dxf_string(*r.doc))) << to_dxf_string(*r.doc);
    }
  }
}

// Old writers put a point's coordinates apart (10, 11, 20, 21); the recover
// read gathers them by group code and loses nothing. Only a coordinate that
// is not there at all is made up, and that is an error, not a fix.
TEST(DxfRecover, PointsAreGatheredByGroupCode) {
  struct Case {
    const char* name;
    std::string body;
    Vec3 start, end;
    // True when each coordinate is somewhere in the body, whatever the order. It decides both
    // audit checks: no errors and no MissingCoordinate if true, the opposite if false.
    bool lossless;
  };
  // In "x x y y" the codes come as 10, 11, 20, 21 with the values 1, 2, 3, 4, which gives (1, 3)
  // and (2, 4); pairing neighbours by position instead would mix the points. In "y missing" there
  // is no 20, so the start gets y = 0 and becomes (1, 0), and the 4 under code 21 stays with the
  // end point.
  const std::vector<Case> cases = {
      {"x x y y", "0\nLINE\n8\n0\n10\n1\n11\n2\n20\n3\n21\n4\n", {1, 3, 0}, {2, 4, 0}, true},
      {"x x y y z z", "0\nLINE\n8\n0\n10\n1\n11\n2\n20\n3\n21\n4\n30\n5\n31\n6\n", {1, 3, 5}, {2, 4, 6}, true},
      {"y before the other point", "0\nLINE\n8\n0\n10\n1\n62\n3\n20\n3\n11\n2\n21\n4\n", {1, 3, 0}, {2, 4, 0}, true},
      {"y missing", "0\nLINE\n8\n0\n10\n1\n11\n2\n21\n4\n", {1, 0, 0}, {2, 4, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecoverResult r = recover_bytes(r12_with_entities(c.body));
    ASSERT_EQ(r.doc->modelspace().size(), 1u);
    const Line l = line_of(*r.doc->modelspace()[0]);
    // Exact comparison is fine here, as the values are small whole numbers that a double holds
    // without rounding.
    EXPECT_EQ(l.start, c.start);
    EXPECT_EQ(l.end, c.end);
    EXPECT_EQ(r.audit.errors.empty(), c.lossless);
    EXPECT_EQ(r.audit.has(AuditCode::MissingCoordinate), !c.lossless);
    // What the recover read keeps reads strictly, with the same points.
    auto again = Document::read_string(to_dxf_string(*r.doc));
    // The second read is strict and would throw on coordinates still lying apart, so the writer
    // must have put each point's values together.
    const Line l2 = line_of(*again->modelspace()[0]);
    EXPECT_EQ(l2.start, c.start);
    EXPECT_EQ(l2.end, c.end);
  }
  // Several vertices of one polyline keep their own coordinates.
  RecoverResult p = recover_bytes(r12_with_entities("0\nLWPOLYLINE\n8\n0\n90\n2\n10\n1\n20\n2\n10\n3\n62\n1\n20\n4\n"));
  const LwPolyline lw = lwpolyline_of(*p.doc->modelspace()[0]);
  ASSERT_EQ(lw.vertices.size(), 2u);
  // The second vertex is split by a 62 between its 10 and its 20. Its y has to be the later 4;
  // falling back on the first vertex's 20 would give 2, and treating it as missing would give 0
  // and an error.
  EXPECT_EQ(lw.vertices[1].x, 3.0);
  EXPECT_EQ(lw.vertices[1].y, 4.0);
  EXPECT_TRUE(p.audit.errors.empty());
}

// Control characters in MTEXT content are stored in caret notation; they
// read back as written, and a line break our writer stores returns.
TEST(DxfReader, MtextCaretCodes) {
  struct Case {
    const char* stored;
    const char* raw;
  };
  const Case cases[] = {
      {"A^JB", "A\nB"}, {"A^IB", "A\tB"}, {"A^MB", "A\rB"}, {"1^ 2", "1^2"}, {"\\S1^2;", "\\S1^2;"}, {"end^", "end^"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    auto d = Document::read_string(
        r12_with_entities(std::string("0\nMTEXT\n8\n0\n10\n0\n20\n0\n40\n1\n1\n") + c.stored + "\n"));
    EXPECT_EQ(mtext_of(*d->modelspace()[0]).raw_text, c.raw);
  }
  auto d = Document::read_string(r12_with_entities("0\nMTEXT\n8\n0\n10\n0\n20\n0\n40\n1\n1\nx\n"));
  // Written out raw, this line feed would split the value over two lines and shift every code and
  // value after it, so it has to go out in caret notation and be turned back on reading.
  d->modelspace()[0]->set(1, "first\nsecond");
  auto back = Document::read_string(to_dxf_string(*d));
  EXPECT_EQ(mtext_of(*back->modelspace()[0]).raw_text, "first\nsecond");
}

// Text that pairs up into tags but has no section is no DXF at all.
TEST(DxfRecover, TextWithoutSectionsIsNoDxf) {
  // The second text is a well-formed LINE record and still refused, since no SECTION appears
  // anywhere. The case tags_outside_section differs in just that: it has a section after the stray
  // record and can be recovered.
  const std::vector<std::string> texts = {
      "EXTENTS,1\n0\n12\n10\n5\n20\n7\n",
      "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n1\n0\nEOF\n",
      "1\n2\n3\n4\n",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    try {
      recover_bytes(t);
      FAIL() << "recovered";
    } catch (const ReadError& e) {
      // NotDxf, as distinct from the Empty that a text of no length gives.
      EXPECT_EQ(e.failure(), ReadFailure::NotDxf) << e.what();
    }
  }
}

// What the recover read keeps is a whole document: sections in the standard
// order, a block record for every block and layout, a layer for every
// layer used; our strict read and ezdxf's read and audit take its saved copy.
TEST(DxfRecover, KeptDocumentsAreComplete) {
  struct Case {
    const char* name;
    std::string bytes;
    // Turns on the checks for block records and owner handles below, which apply to the two cases
    // with a newer format version.
    bool r13;
  };
  // WALL, NOTE and the style ROMANS are not defined in the texts built from this, so the layers
  // that the loop over again->modelspace() looks up must have been added by the recover read.
  const std::string line = "0\nLINE\n8\nWALL\n10\n0\n20\n0\n11\n1\n21\n1\n0\nTEXT\n8\nNOTE\n7\nROMANS\n10\n0\n20\n0\n40\n1\n1\nA\n";
  const std::vector<Case> cases = {
      {"block records outside their table", r2018_block_records_outside_table(), true},
      {"R2000 without tables", "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" +
                                   line + "0\nENDSEC\n0\nEOF\n",
       true},
      {"recover01.dxf", read_file_bytes(data_path("recover01.dxf")), false},
      {"entities before the header", "0\nSECTION\n2\nENTITIES\n" + line +
                                         "0\nENDSEC\n0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nEOF\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecoverResult r = recover_bytes(c.bytes);
    EXPECT_TRUE(r.audit.errors.empty());
    const std::string saved = to_dxf_string(*r.doc);
    std::vector<std::size_t> at;
    // The line breaks on both sides make the search match a whole line, so a name that merely
    // contains HEADER or BLOCKS is not taken for the section. find gives the first such line.
    for (const char* s : {"\nHEADER\n", "\nTABLES\n", "\nBLOCKS\n", "\nENTITIES\n"}) at.push_back(saved.find(s));
    for (std::size_t k = 0; k < at.size(); ++k) {
      ASSERT_NE(at[k], std::string::npos) << k;
      // The first section has no predecessor; from the second on, each must start later in the
      // text than the one before. The case with the entities ahead of the header depends on this.
      if (k) EXPECT_LT(at[k - 1], at[k]);
    }
    std::shared_ptr<Document> again;
    ASSERT_NO_THROW(again = Document::read_string(saved));
    EXPECT_EQ(count_types(*again), count_types(*r.doc));
    for (const Entity* e : again->modelspace()) EXPECT_NE(again->layer(e->layer()), nullptr) << e->layer();
    if (c.r13) {
      ASSERT_NE(again->table("BLOCK_RECORD"), nullptr);
      EXPECT_NE(again->block("*Model_Space"), nullptr);
      EXPECT_NE(again->block("*Paper_Space"), nullptr);
      for (const Block* b : again->blocks()) {
        EXPECT_NE(again->table_entry("BLOCK_RECORD", b->name), nullptr) << b->name;
        // A BLOCK must name as owner the handle of the BLOCK_RECORD with its own name, so the two
        // have to be created or repaired together.
        EXPECT_EQ(b->block->owner(), again->table_entry("BLOCK_RECORD", b->name)->handle()) << b->name;
      }
      EXPECT_EQ(again->modelspace_owner().empty(), false);
    }
    // The outside check runs only where ezdxf_python() finds an interpreter; elsewhere the test
    // ends with the strict read above.
    if (const auto py = korvane::test::ezdxf_python()) {
      // The process id keeps test processes running side by side from writing to one file. The
      // cases of one run share the name, each removing its file before the next begins.
      const std::string path = (std::filesystem::temp_directory_path() /
                                ("korvane_recovered_copy_" + std::to_string(::getpid()) + ".dxf")).string();
      save(*r.doc, path);
      const auto audit = korvane::test::ezdxf_audit(*py, path);
      EXPECT_TRUE(audit.ok) << audit.report;
      std::filesystem::remove(path);
    }
  }
}

TEST(DxfRecover, BrokenFilesRecover) {
  RecoverResult r = recover_file(data_path("recover01.dxf"));
  std::map<std::string, int> types = count_types(*r.doc);
  EXPECT_EQ(types["LINE"], 1441);
  EXPECT_EQ(types["TEXT"], 63);
  // Either code will do: the stray header values may be recorded as orphans or as a repair of the
  // structure.
  EXPECT_TRUE(r.audit.has(AuditCode::OrphanRecord) || r.audit.has(AuditCode::StructureRepaired));
  // Header values between two sections are dropped: no figure is lost.
  EXPECT_TRUE(r.audit.errors.empty());
  auto again = Document::read_string(to_dxf_string(*r.doc));
  // Writing and reading again must keep the count of each entity type, not just of the two checked
  // by number.
  EXPECT_EQ(count_types(*again), types);

  RecoverResult dup = recover_file(data_path("duplicate_handles.dxf"));
  EXPECT_TRUE(dup.audit.has(AuditCode::DuplicateHandle));
  std::set<std::uint64_t> handles;
  // insert().second is false for a value already in the set, so a handle left on two modelspace
  // entities fails here.
  for (const Entity* e : dup.doc->modelspace()) EXPECT_TRUE(handles.insert(e->handle_value()).second);
  EXPECT_NO_THROW(Document::read_string(to_dxf_string(*dup.doc)));
}

TEST(DxfRecover, SoundFilesNeedNoFixes) {
  for (const char* f : {"1_polylines.dxf", "hatches_1.dxf", "text_negative_extrusion.dxf", "small_r13.dxf",
                        "multi_insert_with_attribs.dxf", "bin_dxf_r2000.dxf", "ASCII_R12.dxf"}) {
    SCOPED_TRACE(f);
    RecoverResult r = recover_file(data_path(f));
    // The operands after the macro are evaluated only when the check fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(r.audit.fixes.empty()) << r.audit.fixes.front().message;
    EXPECT_TRUE(r.audit.errors.empty());
    auto strict = Document::read_file(data_path(f));
    // For a sound file both reads must lead to the same written text, character for character.
    // This also catches a change that the recover read makes without recording it.
    EXPECT_EQ(to_dxf_string(*r.doc), to_dxf_string(*strict));
  }
}

TEST(DxfRecover, MissingLayersLinetypesAndUnusableEntities) {
  // Each entity brings its own fault. The first LINE uses the undefined layer WALL and linetype
  // DASHDOT, the second has no end point, the CIRCLE has no handle, and the INSERT names a block
  // that is not defined. The TABLES section holds nothing but an empty LTYPE table.
  const std::string text =
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n"
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLTYPE\n5\n5\n70\n0\n0\nENDTAB\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n"
      "0\nLINE\n5\n20\n8\nWALL\n6\nDASHDOT\n10\n0\n20\n0\n11\n1\n21\n1\n"
      "0\nLINE\n5\n21\n8\nWALL\n10\n0\n20\n0\n"
      "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n40\n5\n"
      "0\nINSERT\n5\n23\n8\n0\n2\nNOWHERE\n10\n0\n20\n0\n"
      "0\nENDSEC\n0\nEOF\n";
  RecoverResult r = recover_bytes(text);
  EXPECT_TRUE(r.audit.has(AuditCode::MissingLayer));
  EXPECT_TRUE(r.audit.has(AuditCode::MissingTable));
  EXPECT_TRUE(r.audit.has(AuditCode::MissingLinetype));
  EXPECT_TRUE(r.audit.has(AuditCode::UnusableEntity));
  EXPECT_TRUE(r.audit.has(AuditCode::MissingHandle));
  // The LINE without its end point is dropped: an error, like the INSERT of
  // a block that does not exist.
  ASSERT_EQ(r.audit.errors.size(), 2u);
  EXPECT_EQ(r.audit.errors[0].code, AuditCode::UnusableEntity);
  EXPECT_EQ(r.audit.errors[1].code, AuditCode::UndefinedBlock);
  ASSERT_NE(r.doc->layer("WALL"), nullptr);
  // Three of the four entities stay: the first LINE, the CIRCLE and the INSERT. The INSERT is
  // recorded as an error but not removed.
  ASSERT_EQ(r.doc->modelspace().size(), 3u);
  // The unknown linetype is replaced on the entity by BYLAYER, so DASHDOT does not have to be made
  // up. Index 1 in the next line is the CIRCLE, which has been given a handle.
  EXPECT_EQ(r.doc->modelspace()[0]->linetype(), "BYLAYER");
  EXPECT_FALSE(r.doc->modelspace()[1]->handle().empty());
  auto again = Document::read_string(to_dxf_string(*r.doc));
  EXPECT_EQ(again->modelspace().size(), 3u);
}

TEST(DxfReader, TokensAreReusedAcrossEncodings) {
  auto tokens = tokenize(read_file_bytes(data_path("q032rt.dxf")));
  // The failed read must leave the tokens as they were, because the two reads below start from the
  // same list.
  EXPECT_THROW(Document::read_tokens(tokens, {"utf-8"}), ReadError);
  auto latin = Document::read_tokens(tokens, {"latin-1"});
  auto sjis = Document::read_tokens(tokens, {"cp932"});
  EXPECT_EQ(latin->encoding(), "latin-1");
  EXPECT_EQ(sjis->encoding(), "cp932");
  // latin-1 has a character for every byte, so that read succeeds with wrong text. The structure
  // does not depend on the encoding, and so the entity counts are what can be compared.
  EXPECT_EQ(latin->modelspace().size(), sjis->modelspace().size());
}

// Large files check their numbers on several threads; the fault reported is
// still the first in the file, with its line.
TEST(DxfReader, TheFirstBadNumberOfALargeFileIsTheOneReported) {
  // Builds n LINE records of six tags each. Record bad_real_at gets "1.2.3" as its x value, and
  // record no_y_at gets code 30 in place of 20, which leaves its start point without a y. An index
  // of -1 matches no record and turns that fault off.
  const auto lines = [](int n, int bad_real_at, int no_y_at) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      s += "0\nLINE\n8\nA\n10\n" + std::string(i == bad_real_at ? "1.2.3" : std::to_string(i)) + "\n" +
           (i == no_y_at ? "30" : "20") + "\n0\n11\n1\n21\n1\n";
    }
    return r12_with_entities(s);
  };
  // How many lines end before `needle` starts.
  const auto line_of = [](const std::string& text, const std::string& needle) {
    const std::size_t at = text.find(needle);
    return static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
  };
  struct Case {
    int bad_real_at, no_y_at;
    std::string needle;          // text around the first fault
    int code_line_after_needle;  // its code line, counted on from the lines ended before the needle
    std::string message;
  } cases[] = {
      {70000, -1, "\n1.2.3\n", 1, "invalid value \"1.2.3\" for group code 10"},
      {70000, 40000, "\n10\n40000\n30\n", 2, "point of group code 10 without its y value"},
      {3, 70000, "\n1.2.3\n", 1, "invalid value \"1.2.3\" for group code 10"},
  };
  // The second and third rows carry both faults in opposite order, at 40000 and 70000 and at 3 and
  // 70000. The earlier one must be reported each time, whichever kind it is and whichever thread
  // is done first.
  for (const Case& c : cases) {
    const std::string text = lines(80000, c.bad_real_at, c.no_y_at);
    try {
      Document::read_string(text);
      // Unlike FAIL(), ADD_FAILURE() does not return from the test, so the remaining cases still
      // run.
      ADD_FAILURE() << "read without a fault: " << c.message;
    } catch (const ReadError& e) {
      EXPECT_EQ(e.failure(), ReadFailure::BadNumber);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_EQ(e.line(), line_of(text, c.needle) + static_cast<std::size_t>(c.code_line_after_needle)) << c.message;
    }
  }
}

}  // namespace
}  // namespace korvane::dxf
