// Measurement layers and entities added to a written DXF file at tag level,
// and the entity text builders.
#include "support/ezdxf_audit.h"
#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_writer.h"
#include "io/writeback/dxf_writeback.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace korvane {
namespace {

// Binary mode keeps the line ends as they are in the file, which the byte comparisons below depend
// on.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
// The search goes on one character after each hit, so overlapping hits count too. A needle such as
// "LINE\n" also matches the end of a longer word.
std::size_t count(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}
// The input must have plain LF ends; a CR already there would be doubled.
std::string crlf(std::string s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += "\r\n";
    else out.push_back(c);
  }
  return out;
}

// An R12 drawing in the padded form, with one layer and one line.
const std::string kR12 =
    "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  9\n$DWGCODEPAGE\n  3\nANSI_932\n  0\nENDSEC\n"
    "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n 70\n1\n  0\nLAYER\n  2\n0\n 70\n0\n 62\n7\n  6\nCONTINUOUS\n"
    "  0\nENDTAB\n  0\nENDSEC\n"
    "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n0\n 62\n7\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 11\n1.0\n 21\n1.0\n 31\n0.0\n"
    "  0\nSOLID\n  8\n0\n 62\n7\n 10\n0\n 20\n0\n 11\n1\n 21\n0\n 12\n0\n 22\n1\n 13\n1\n 23\n1\n"
    "  0\nENDSEC\n  0\nEOF\n";

class MeasurementLayers : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::string path(const std::string& name) { return dir.filePath(QString::fromStdString(name)).toStdString(); }
};

TEST_F(MeasurementLayers, UneditedOutputIsTheInputPlusTheInsertedLines) {
  for (const bool windows : {false, true}) {
    const std::string le = windows ? "\r\n" : "\n";
    const std::string input = windows ? crlf(kR12) : kR12;
    const std::string in = path("in.dxf"), out = path("output_edited.dxf");
    spit(in, input);
    auto kept = dxf::Document::read_file(in, {"cp932"});
    const DxfOutputResult r = write_drawing_dxf({kept, in, "dxf", std::string("cp932"), false}, {}, {}, out);
    // Only a byte copy makes the comparison with the input meaningful, so anything else ends the
    // test here.
    ASSERT_EQ(r.road, DxfOutputRoad::ByteCopy);
    // The two extra newlines at the end must not reach the file, where empty lines would upset the
    // pairing of group codes and values.
    const std::string text = DXFWriter::make_dxf_text("居間 12.5㎡", 1, 2, 100, "AREA_CYAN", 4) +
                             DXFWriter::make_dxf_line({0, 0}, {3, 4}, "0", 5) + "\n\n";
    add_measurement_output(out, text, r.encoding);
    const std::string got = slurp(out);

    std::string layers;
    for (const auto& [name, color] : measurement_layers()) {
      // A new layer is five groups in ten lines, using the line end of the file and the padded
      // group codes.
      for (const std::string& l : {std::string("  0"), std::string("LAYER"), std::string("  2"), name,
                                   std::string(" 70"), std::string("0"), std::string(" 62"), std::to_string(color),
                                   std::string("  6"), std::string("CONTINUOUS")}) {
        layers += l + le;
      }
    }
    std::string entities = text.substr(0, text.size() - 2);
    // The builder has already turned ㎡ into m2, so this is the text to look for. The two kanji are
    // then swapped for their cp932 bytes, as the file is written in that encoding.
    const std::string label = "居間 12.5m2";
    entities.replace(entities.find(label), label.size(), "\x8b\x8f\x8a\xd4 12.5m2");  // cp932
    if (windows) entities = crlf(entities);
    std::string expected = input;
    // ENDSEC followed by EOF is found only at the end of the last section, which is ENTITIES in
    // this drawing.
    expected.insert(expected.find("  0" + le + "ENDSEC" + le + "  0" + le + "EOF"), entities);
    expected.insert(expected.find("  0" + le + "ENDTAB"), layers);
    EXPECT_EQ(got, expected) << (windows ? "CR LF" : "LF");

    auto back = dxf::Document::read_file(out, {"cp932"});
    ASSERT_NE(back->layer("SCALE_ZONE"), nullptr);
    EXPECT_EQ(back->layer("SCALE_ZONE")->color(), 30);
    // The LINE and the SOLID of the input come first, then the added TEXT and LINE, which puts the
    // label at index 2.
    EXPECT_EQ(back->modelspace().size(), 4u);
    EXPECT_EQ(back->modelspace()[2]->get_string(1), label);

    // A second injection finds every layer present and leaves the file alone.
    DXFWriter::inject_layers(out, measurement_layers(), r.encoding);
    EXPECT_EQ(slurp(out), got);
  }
}

TEST_F(MeasurementLayers, PresentLayerIsPassedOverAndTablesMayBeMissing) {
  const std::string f = path("a.dxf");
  std::string s = kR12;
  // The layer is already there with colour 1, and the injection must not add a second one.
  s.insert(s.find("  0\nENDTAB"), "  0\nLAYER\n  2\nSCALE_ZONE\n 70\n0\n 62\n1\n  6\nCONTINUOUS\n");
  spit(f, s);
  DXFWriter::inject_layers(f, measurement_layers());
  const std::string got = slurp(f);
  EXPECT_EQ(count(got, "\nSCALE_ZONE\n"), 1u);
  EXPECT_EQ(count(got, "\nLAYER\n"), 2u + 1u + 4u);  // table name, two entries, four new

  // Without padding the LAYER entries themselves tell what is present.
  spit(f, "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n1\n0\nLAYER\n2\narea_cyan\n70\n0\n62\n4\n6\nCONTINUOUS\n"
          "0\nENDTAB\n0\nENDSEC\n0\nEOF\n");
  DXFWriter::inject_layers(f, measurement_layers());
  const std::string once = slurp(f);
  // Layer names are compared without regard to case, so area_cyan already stands for AREA_CYAN and
  // the two spellings together occur once.
  EXPECT_EQ(count(once, "\nAREA_CYAN\n") + count(once, "\narea_cyan\n"), 1u);
  EXPECT_EQ(count(once, "\nAREA_MAGENTA\n"), 1u);
  DXFWriter::inject_layers(f, measurement_layers());
  EXPECT_EQ(slurp(f), once);

  const std::string bare = "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n";
  spit(f, bare);
  DXFWriter::inject_layers(f, measurement_layers());
  // Without a TABLES section there is no place for the layers, and the file stays as it was
  // without an error.
  EXPECT_EQ(slurp(f), bare);
}

TEST_F(MeasurementLayers, AppendFindsTheEntitiesSectionOrSaysWhy) {
  const std::string f = path("b.dxf");
  spit(f, "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n");
  DXFWriter::raw_append_entities(f, DXFWriter::make_dxf_line({0, 0}, {1, 0}));
  EXPECT_EQ(slurp(f), "  0\nSECTION\n  2\nENTITIES\n" + DXFWriter::make_dxf_line({0, 0}, {1, 0}) +
                          "  0\nENDSEC\n  0\nEOF\n");

  // An unpadded ENDSEC of the ENTITIES section is its end, not a later section's.
  spit(f, "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n  0\nSECTION\n  2\nOBJECTS\n  0\nENDSEC\n0\nEOF\n");
  DXFWriter::raw_append_entities(f, DXFWriter::make_dxf_line({0, 0}, {1, 0}));
  // If no LINE had been written, find would give npos, the largest value, and the comparison would
  // fail as well.
  EXPECT_LT(slurp(f).find("LINE"), slurp(f).find("OBJECTS"));
  EXPECT_NO_THROW(dxf::Document::read_file(f));

  // The output keeps the layers written before the entities failed.
  const std::string tables_only = kR12.substr(0, kR12.find("  0\nSECTION\n  2\nENTITIES")) + "  0\nEOF\n";
  spit(f, tables_only);
  // The layers are written before the entities are tried, so the exception leaves a file that is
  // changed but still has no ENTITIES section.
  EXPECT_THROW(add_measurement_output(f, DXFWriter::make_dxf_line({0, 0}, {1, 0}), "cp932"), std::runtime_error);
  EXPECT_NE(slurp(f).find("\nSCALE_ZONE\n"), std::string::npos);

  // The first file has no ENTITIES section, and in the second the section runs into EOF without
  // its ENDSEC.
  const std::vector<std::pair<std::string, std::string>> faults = {
      {"0\nSECTION\n2\nHEADER\n0\nENDSEC\n0\nEOF\n", "ENTITIESセクションが見つかりません"},
      {"0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n0\nEOF\n", "ENTITIESセクションのENDSECが見つかりません"},
  };
  for (const auto& [bytes, message] : faults) {
    spit(f, bytes);
    try {
      DXFWriter::raw_append_entities(f, DXFWriter::make_dxf_line({0, 0}, {1, 0}));
      // This is reached only if nothing was thrown.
      ADD_FAILURE() << message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), message);
    }
    // The fault is found before anything is written, so the file keeps its bytes.
    EXPECT_EQ(slurp(f), bytes);
  }
}

TEST_F(MeasurementLayers, LaterVersionsGetHandlesOwnersAndSubclassMarkers) {
  for (const std::string version : {"AC1015", "AC1024"}) {
    auto doc = dxf::create_document();
    doc->set_header("$ACADVER", {{1, version}});
    dxf::add_entity(*doc, dxf::make_line(*doc, {0, 0, 0}, {10, 10, 0}));
    const std::string f = path("r" + version + ".dxf");
    dxf::save(*doc, f);
    // The text is made of different kinds of entity, a rotated and centred TEXT, a marker and a
    // plain TEXT, since each needs its own handle and owner.
    const std::string text = DXFWriter::make_dxf_text("1-A", 1, 1, 100, "AREA_CYAN", 4, 90, true) +
                             DXFWriter::make_dxf_marker(5, 5, 10, "0", 3) +
                             DXFWriter::make_dxf_text("S=1.0", 1, 1, 100, "AREA_MAGENTA", 6);
    add_measurement_output(f, text, "utf-8");

    auto back = dxf::Document::read_file(f);  // strict
    std::set<std::uint64_t> handles;
    std::uint64_t max_handle = 0;
    // Entities without a handle are passed over. For the others the insert fails on a repeated
    // handle, and the largest one is kept for the check of $HANDSEED below.
    auto note = [&](const dxf::Entity* e) {
      if (!e->handle_value()) return;
      EXPECT_TRUE(handles.insert(e->handle_value()).second) << e->type() << " " << e->handle();
      max_handle = std::max(max_handle, e->handle_value());
    };
    for (const dxf::Table* t : back->tables()) {
      note(t->head);
      for (const dxf::Entity* e : t->entries) note(e);
    }
    for (const dxf::Entity* e : back->entities()) note(e);
    const dxf::Table* layers = back->table("LAYER");
    ASSERT_NE(layers, nullptr);
    // The table head states how many entries it has, so adding layers must raise that number too.
    EXPECT_EQ(layers->head->get_int(70), static_cast<long long>(layers->entries.size()));
    for (const auto& [name, color] : measurement_layers()) {
      const dxf::Entity* l = back->layer(name);
      ASSERT_NE(l, nullptr) << name;
      EXPECT_NE(l->handle_value(), 0u);
      // A layer belongs to the head of its table, so the new ones must name that handle as their
      // owner.
      EXPECT_EQ(l->owner_value(), layers->head->handle_value());
    }
    const auto& ms = back->modelspace();
    // The line of the original drawing, the first text, three entities for the marker and the last
    // text make six.
    ASSERT_EQ(ms.size(), 1u + 1u + 2u + 1u + 1u);
    for (const dxf::Entity* e : ms) EXPECT_EQ(e->owner(), back->modelspace_owner()) << e->type();
    const dxf::Text t = dxf::text_of(*ms[1]);
    EXPECT_EQ(t.text, "1-A");
    EXPECT_EQ(t.rotation, 90.0);
    EXPECT_EQ(t.halign, 1);
    auto seed = dxf::parse_handle(back->header_string("$HANDSEED").value_or(""));
    ASSERT_TRUE(seed);
    // The seed is the next handle to be given out. If it were not above the largest one in use, a
    // program that adds an entity could repeat a handle.
    EXPECT_GT(*seed, max_handle);

    if (auto py = test::ezdxf_python()) {
      const test::AuditResult a = test::ezdxf_audit(*py, f);
      EXPECT_TRUE(a.ok) << version << "\n" << a.report;
    }
  }
  // The skip comes last, so the checks above have run for both versions even where the outside
  // audit cannot.
  if (!test::ezdxf_python()) GTEST_SKIP() << "python3-ezdxf is not installed";
}

// What the code page lacks is written as \U+XXXX, which reads back as the
// character itself.
TEST_F(MeasurementLayers, LabelsInTheFileEncodingWithEscapesForTheRest) {
  const std::string f = path("c.dxf");
  spit(f, kR12);
  DXFWriter::raw_append_entities(f, DXFWriter::make_dxf_text("洋室①한", 0, 0), "sjis");
  const std::string got = slurp(f);
  // The circled one becomes (1) in the label builder, before any encoding. The Korean letter has
  // no place in cp932 and is left as an escape, while the kanji are plain cp932 bytes.
  EXPECT_NE(got.find("\n\x97\x6d\x8e\xba(1)\\U+D55C\n"), std::string::npos);
  EXPECT_EQ(dxf::Document::read_file(f, {"cp932"})->modelspace().back()->get_string(1), "洋室(1)한");
  spit(f, kR12);
  DXFWriter::raw_append_entities(f, DXFWriter::make_dxf_text("居間", 0, 0), "no-such-encoding");
  // An unknown encoding name does not throw; the text is written as cp932.
  EXPECT_NE(slurp(f).find("\n\x8b\x8f\x8a\xd4\n"), std::string::npos);
}

TEST_F(MeasurementLayers, WhiteEntitiesTurnGreyExceptSolids) {
  const std::string f = path("d.dxf");
  spit(f, kR12);
  DXFWriter::dim_original_entities(f);
  const std::string got = slurp(f);
  // The entity's colour goes from 7 to 8, in place and with the padding kept.
  EXPECT_NE(got.find("  0\nLINE\n  8\n0\n 62\n8\n"), std::string::npos);
  EXPECT_NE(got.find("  0\nSOLID\n  8\n0\n 62\n7\n"), std::string::npos);
  EXPECT_NE(got.find("  2\n0\n 70\n0\n 62\n7\n"), std::string::npos);  // the layer table is no entity
}

TEST(DxfTextBuilders, AsciiLabel) {
  // Each pair is the input and the expected label. Formatting codes go but their text stays: \P
  // becomes a space, \L and \l vanish, and \S1/2; leaves 1/2. A code that needs a ";" and has none
  // is kept as it is.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"12.5㎡", "12.5m2"},
      {"\\H2.5;面積", "面積"},
      {"A\\PB", "A B"},
      {"上\\L下線\\l", "上下線"},
      {"\\S1/2;", "1/2"},
      {"a\r\nb", "a b"},
      {"\\H2.5x", "\\H2.5x"},  // a code with no ";" after it
      {"×÷±≒π√㎥℃㎜②③④²³", "x/+-=piVm3Cmm(2)(3)(4)23"},
      {"\u3000", "\u3000"},
      {"\u3000居\u00A0間", " 居 間"},
  };
  // A label that is only an ideographic space comes back unchanged, while the same character next
  // to other text becomes a plain space.
  for (const auto& [in, out] : cases) EXPECT_EQ(DXFWriter::to_ascii_label(in), out) << in;
}

TEST(DxfTextBuilders, EntityTexts) {
  // Coordinates always have six decimals here, and z is written as a fixed 0.0.
  EXPECT_EQ(DXFWriter::make_dxf_line({1, 2}, {3.25, -4}, "L", 5),
            "  0\nLINE\n  8\nL\n 62\n5\n 10\n1.000000\n 20\n2.000000\n 30\n0.0\n 11\n3.250000\n 21\n-4.000000\n 31\n0.0\n");
  // The defaults are layer 0, colour 4 and height 100. Without rotation or centring the groups 50,
  // 72 and 73 are not written at all.
  EXPECT_EQ(DXFWriter::make_dxf_text("a", 1, 2),
            "  0\nTEXT\n  8\n0\n 62\n4\n 10\n1.000000\n 20\n2.000000\n 30\n0.0\n 40\n100.0\n  1\na\n");
  // A centred text is placed by its second point, so the insertion point is repeated in groups 11
  // and 21.
  EXPECT_EQ(DXFWriter::make_dxf_text("a", 1, 2, 50, "0", 4, 90, true),
            "  0\nTEXT\n  8\n0\n 62\n4\n 10\n1.000000\n 20\n2.000000\n 30\n0.0\n 40\n50.0\n 50\n90.0\n"
            " 72\n1\n 73\n0\n  1\na\n 11\n1.000000\n 21\n2.000000\n 31\n0.0\n");
  // Codes are padded to three characters, so 290 stands without a leading space.
  EXPECT_EQ(DXFWriter::_make_layer_def("X", 4, "\r\n"),
            "  0\r\nLAYER\r\n  2\r\nX\r\n 70\r\n0\r\n 62\r\n4\r\n  6\r\nCONTINUOUS\r\n290\r\n1\r\n");

  // The outline is made of single lines and closed by default: three points give three lines, or
  // two when it is left open.
  EXPECT_EQ(count(DXFWriter::make_dxf_lwpolyline({{0, 0}, {1, 0}, {1, 1}}), "LINE\n"), 3u);
  EXPECT_EQ(count(DXFWriter::make_dxf_lwpolyline({{0, 0}, {1, 0}, {1, 1}}, "0", 3, false), "LINE\n"), 2u);
  // A single point gives one line of zero length instead of an empty text.
  EXPECT_EQ(DXFWriter::make_dxf_lwpolyline({{2, 3}}), DXFWriter::make_dxf_line({2, 3}, {2, 3}, "0", 3));
  // The rectangle is drawn as four outline lines, not as a SOLID entity.
  EXPECT_EQ(DXFWriter::make_dxf_solid(0, 0, 2, 1), DXFWriter::make_dxf_lwpolyline({{0, 0}, {2, 0}, {2, 1}, {0, 1}},
                                                                                 "LABEL_BG", 9));
  const std::string m = DXFWriter::make_dxf_marker(0, 0, 10, "0", 3, 2);
  // A width of 2 gives five parallel strokes in each direction, ten in all.
  EXPECT_EQ(count(m, "LINE\n"), 10u);
  EXPECT_EQ(count(m, " 20\n-10.000000\n"), 5u);  // vertical strokes start below the centre
  EXPECT_EQ(count(m, " 10\n-10.000000\n"), 5u);  // horizontal strokes start left of it
  // This is the x of a vertical stroke set off to the right of the centre, since the horizontal
  // ones all start at -10.
  EXPECT_NE(m.find(" 10\n1.600000\n"), std::string::npos);
  const std::string filled = DXFWriter::make_dxf_marker(0, 0, 10, "0", 3, 2, true);
  // Filling adds 17 lines and leaves the ten strokes as they were.
  EXPECT_EQ(count(filled, "LINE\n"), 10u + 17u);
  EXPECT_EQ(count(filled, "CIRCLE\n"), 5u);
  // Group 40 is the radius of a circle, and one of them must have radius 2.
  EXPECT_NE(filled.find(" 40\n2.000000\n"), std::string::npos);
}

}  // namespace
}  // namespace korvane
