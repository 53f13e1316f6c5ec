// How a kept document stores its file: once read it keeps only the values
// of the file, and everything read from it stays the same; its records are
// found by handle through a flat index.
#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_recover.h"
#include "io/dxf/dxf_test_util.h"
#include "io/dxf/dxf_writer.h"
#include "io/reader/dxf_parser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace korvane::dxf {
namespace {

using test::data_path;
using test::r12_with_entities;

// One record as seen from outside, with owned copies of its tags.
struct Record {
  std::string type;
  std::uint64_t handle = 0;
  std::uint64_t owner = 0;
  bool alive = false;
  Space space = Space::None;
  std::vector<OwnedTag> tags;
  std::string layer;
  std::size_t subs = 0;
  bool seqend = false;
};

Record record_of(const Entity& e) {
  return {e.type(),     e.handle_value(), e.owner_value(),         e.is_alive(), e.space(),
          e.tags(),     e.layer(),        e.sub_entities().size(), e.seqend() != nullptr};
}

void add(std::vector<Record>& out, const Entity* e) {
  if (!e) return;
  out.push_back(record_of(*e));
  for (const Entity* c : e->sub_entities()) out.push_back(record_of(*c));
  if (e->seqend()) out.push_back(record_of(*e->seqend()));
}

// Every record of the document, children after their parent; then what
// it writes.
struct Snapshot {
  std::vector<Record> records;
  std::string written;
};

Snapshot snapshot(const Document& d) {
  Snapshot s;
  auto& r = s.records;
  for (const Entity* e : d.classes()) add(r, e);
  for (const Table* t : d.tables()) {
    add(r, t->head);
    for (const Entity* e : t->entries) add(r, e);
    add(r, t->endtab);
  }
  for (const Block* b : d.blocks()) {
    add(r, b->block);
    for (const Entity* e : b->entities) add(r, e);
    add(r, b->endblk);
  }
  for (const Entity* e : d.entities()) add(r, e);
  for (const Entity* e : d.objects()) add(r, e);
  for (const RawSection* rs : d.raw_sections()) {
    for (const Entity* e : rs->records) add(r, e);
  }
  s.written = to_dxf_string(d);
  return s;
}

void expect_same(const Snapshot& got, const Snapshot& want, const std::string& what) {
  ASSERT_EQ(got.records.size(), want.records.size()) << what;
  for (std::size_t i = 0; i < want.records.size(); ++i) {
    const Record &g = got.records[i], &w = want.records[i];
    const std::string at = what + ": record " + std::to_string(i) + " (" + w.type + ")";
    EXPECT_EQ(g.type, w.type) << at;
    EXPECT_EQ(g.handle, w.handle) << at;
    EXPECT_EQ(g.owner, w.owner) << at;
    EXPECT_EQ(g.alive, w.alive) << at;
    EXPECT_EQ(g.space, w.space) << at;
    EXPECT_EQ(g.layer, w.layer) << at;
    EXPECT_EQ(g.subs, w.subs) << at;
    EXPECT_EQ(g.seqend, w.seqend) << at;
    ASSERT_EQ(g.tags, w.tags) << at;
  }
  EXPECT_TRUE(got.written == want.written) << what << ": the written text differs";
}

// A document of `bytes` as read, its storage not yet compact: strictly in
// the library's encoding, else in cp932, else by the recover read.
std::shared_ptr<Document> read_as_is(const std::string& bytes, std::string* how = nullptr) {
  for (const char* enc : {"", "cp932"}) {
    try {
      auto doc = Document::read_tokens(tokenize(bytes), {enc});
      if (how) *how = std::string("strict ") + enc;
      return doc;
    } catch (const ReadError&) {
    }
  }
  if (how) *how = "recover";
  return recover_bytes(bytes).doc;
}

// Every drawing of the test data (ASCII and binary, LF and CRLF line ends,
// cp932 and UTF-8 texts that need decoding, the damaged files through the
// recover read) reads the same records, tags and text once compact.
TEST(DxfStorage, ACompactDocumentReadsAndWritesAsItsFileRead) {
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(data_path(""))) {
    const std::string name = entry.path().filename().string();
    const std::string bytes = read_file_bytes(entry.path().string());
    std::string how;
    auto doc = read_as_is(bytes, &how);
    const std::string what = name + " (" + how + ")";
    ASSERT_FALSE(doc->storage_is_compact()) << what;
    const Snapshot before = snapshot(*doc);
    ASSERT_TRUE(doc->compact_storage()) << what;
    ASSERT_TRUE(doc->storage_is_compact()) << what;
    expect_same(snapshot(*doc), before, what);
    // A second call finds nothing to do.
    EXPECT_TRUE(doc->compact_storage()) << what;
    expect_same(snapshot(*doc), before, what + " compacted twice");
    ++files;
  }
  EXPECT_GT(files, 0u);
}

// The strict reads of a file or text pack their document themselves.
TEST(DxfStorage, ReadFileAndReadStringGiveCompactDocuments) {
  const std::string path = data_path("q032rt.dxf");
  const auto from_file = Document::read_file(path, {"cp932"});
  const auto from_text = Document::read_string(read_file_bytes(path), {"cp932"});
  const auto as_is = Document::read_tokens(tokenize(read_file_bytes(path)), {"cp932"});
  EXPECT_TRUE(from_file->storage_is_compact());
  EXPECT_TRUE(from_text->storage_is_compact());
  EXPECT_FALSE(as_is->storage_is_compact());
  const Snapshot want = snapshot(*as_is);
  expect_same(snapshot(*from_file), want, "read_file");
  expect_same(snapshot(*from_text), want, "read_string");
  // The writer still reserves for the whole file.
  EXPECT_GE(from_file->tokens_bytes_hint(), std::filesystem::file_size(path));
}

// A drawing large enough to be packed in several bands: values that cross
// the band borders, empty values, texts that need decoding (cp932 bytes
// decoded into the document's own store) and plain ASCII ones.
TEST(DxfStorage, ALargeDrawingIsPackedInBandsWithEveryValueInPlace) {
  std::string ents;
  for (int i = 0; i < 130000; ++i) {
    if (i % 7 == 0) {
      // "洋室" in cp932, and an empty value before it.
      ents += "  0\nTEXT\n  5\n" + std::to_string(0x100 + i) + "\n  8\n\n 10\n" + std::to_string(i) +
              ".25\n 20\n0\n 40\n2.5\n  1\n\x97\x6D\x8E\xBA " + std::to_string(i) + "\n";
    } else {
      ents += "  0\nLINE\n  5\n" + std::to_string(0x100 + i) + "\n  8\nA-WALL" + std::to_string(i % 13) +
              "\n 10\n" + std::to_string(i) + "\n 20\n0.5\n 11\n" + std::to_string(i + 1) + "\n 21\n" +
              std::string(static_cast<std::size_t>(i % 5), '1') + "0\n";
    }
  }
  const std::string bytes =
      "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  9\n$DWGCODEPAGE\n  3\nANSI_932\n  0\nENDSEC\n"
      "  0\nSECTION\n  2\nENTITIES\n" + ents + "  0\nENDSEC\n  0\nEOF\n";
  auto doc = Document::read_tokens(tokenize(bytes));
  ASSERT_EQ(doc->encoding(), "cp932");
  ASSERT_GT(doc->tokens_tag_count(), std::size_t{3} << 18);
  const Snapshot before = snapshot(*doc);
  ASSERT_TRUE(doc->compact_storage());
  expect_same(snapshot(*doc), before, "large drawing");
  EXPECT_EQ(doc->modelspace()[7]->get_string(1), "洋室 7");
  EXPECT_EQ(doc->modelspace()[7]->layer(), "");
}

// The last value of a cut file runs to the end of the packed values, also
// when it is empty.
TEST(DxfStorage, TheLastValueOfACutFileKeepsItsEnd) {
  for (const std::string& last : {std::string(), std::string("ROOM 1")}) {
    const std::string bytes = "0\nSECTION\n2\nENTITIES\n0\nTEXT\n8\n0\n10\n1\n20\n2\n40\n2.5\n1\n" + last + "\n";
    auto doc = recover_bytes(bytes).doc;
    const Snapshot before = snapshot(*doc);
    ASSERT_TRUE(doc->compact_storage());
    expect_same(snapshot(*doc), before, "cut after \"" + last + "\"");
    ASSERT_EQ(doc->modelspace().size(), 1u);
    EXPECT_EQ(doc->modelspace()[0]->get(1), std::optional<std::string_view>(last));
  }
}

// The same edits on a compact document and on one as read give the same
// file: records that own their tags and records still reading the packed
// values stand side by side.
TEST(DxfStorage, EditsOnACompactDocumentWriteAsOnTheDocumentAsRead) {
  struct Case {
    const char* file;
    const char* encoding;
  };
  const Case cases[] = {{"multi_insert_with_attribs.dxf", ""}, {"1_polylines.dxf", ""}, {"q032rt.dxf", "cp932"},
                        {"bin_dxf_r2000.dxf", ""}};
  // Edits the first entities of the modelspace, adds a line and a text and
  // deletes an entity; `early` edits are made before the compaction.
  const auto edit = [](Document& d, bool early_only) {
    const std::vector<Entity*> ms = d.modelspace();
    ms[0]->set(8, "EDITED");
    if (early_only) return;
    if (ms.size() > 1) ms[1]->discard(62);
    if (ms.size() > 2) ms[2]->set_int(62, 3);
    add_entity(d, make_line(d, {0, 0, 0}, {100, 50, 0}, {.layer = "NEW"}));
    add_entity(d, make_text(d, {5, 5, 0}, "和室 6畳"));
    delete_entity(d, *ms.back());
  };
  for (const Case& c : cases) {
    const std::string bytes = read_file_bytes(data_path(c.file));
    auto as_read = Document::read_tokens(tokenize(bytes), {c.encoding});
    edit(*as_read, true);
    edit(*as_read, false);
    auto compact = Document::read_tokens(tokenize(bytes), {c.encoding});
    edit(*compact, true);
    ASSERT_TRUE(compact->compact_storage()) << c.file;
    edit(*compact, false);
    expect_same(snapshot(*compact), snapshot(*as_read), c.file);
    // What was written reads back to the same drawing.
    expect_same(snapshot(*Document::read_string(to_dxf_string(*compact), {compact->output_encoding()})),
                snapshot(*Document::read_string(to_dxf_string(*as_read), {as_read->output_encoding()})),
                std::string(c.file) + " read back");
    EXPECT_EQ(clone(*compact)->modelspace().size(), as_read->modelspace().size()) << c.file;
  }
}

// Documents read from one token list share it: none packs it under the
// others, and the last one left may.
TEST(DxfStorage, ASharedTokenListIsLeftAloneUntilOneDocumentHoldsIt) {
  auto tokens = tokenize(read_file_bytes(data_path("q032rt.dxf")));
  auto latin = Document::read_tokens(tokens, {"latin-1"});
  auto sjis = Document::read_tokens(tokens, {"cp932"});
  const Snapshot latin_before = snapshot(*latin), sjis_before = snapshot(*sjis);

  // The caller's own pointer counts as a reader.
  EXPECT_FALSE(sjis->compact_storage());
  tokens.reset();
  EXPECT_FALSE(sjis->compact_storage());
  EXPECT_FALSE(latin->compact_storage());
  EXPECT_FALSE(sjis->storage_is_compact());
  EXPECT_FALSE(latin->storage_is_compact());
  expect_same(snapshot(*latin), latin_before, "latin-1 beside cp932");
  expect_same(snapshot(*sjis), sjis_before, "cp932 beside latin-1");

  latin.reset();
  EXPECT_TRUE(sjis->compact_storage());
  expect_same(snapshot(*sjis), sjis_before, "cp932 alone");
}

// The drawing loader keeps a compact document, whichever read gave it: the
// strict reads that share one token list, or the repairs.
TEST(DxfStorage, TheLoaderKeepsACompactDocument) {
  for (const char* file : {"q032rt.dxf", "hatches_1.dxf", "bin_dxf_r12.dxf", "recover01.dxf"}) {
    const DxfLoadResult r = DXFParser::load(data_path(file));
    ASSERT_TRUE(r.doc) << file;
    EXPECT_TRUE(r.doc->storage_is_compact()) << file;
    EXPECT_FALSE(r.doc->modelspace().empty()) << file;
  }
  const std::string path = data_path("q032rt.dxf");
  const DxfLoadResult r = DXFParser::load(path);
  expect_same(snapshot(*r.doc), snapshot(*Document::read_tokens(tokenize(read_file_bytes(path)), {r.encoding})),
              "loaded q032rt.dxf");
}

// Every record is found by its handle (the ones given in memory too), dead
// ones included, and a handle nobody has finds nothing: in the test
// drawings, in a drawing of records with few tags (more records than the
// index expects), after many additions and with the handle 0 given to a
// record.
TEST(DxfStorage, EveryRecordIsFoundByItsHandle) {
  const auto expect_found = [](const Document& d, const std::string& what) {
    std::uint64_t top = 0;
    const auto check = [&](const Entity* e) {
      if (!e) return;
      top = std::max(top, e->handle_value());
      EXPECT_EQ(d.by_handle(e->handle_value()), e) << what << ": " << e->type() << " " << e->handle();
    };
    for (const Entity* e : d.classes()) check(e);
    for (const Table* t : d.tables()) {
      check(t->head);
      for (const Entity* e : t->entries) check(e);
      check(t->endtab);
    }
    const auto with_children = [&](const Entity* e) {
      check(e);
      for (const Entity* c : e->sub_entities()) check(c);
      check(e->seqend());
    };
    for (const Block* b : d.blocks()) {
      check(b->block);
      for (const Entity* e : b->entities) with_children(e);
      check(b->endblk);
    }
    for (const Entity* e : d.entities()) with_children(e);
    for (const Entity* e : d.objects()) check(e);
    for (const RawSection* rs : d.raw_sections()) {
      for (const Entity* e : rs->records) check(e);
    }
    for (std::uint64_t h : {top + 1, top + 0x1000, ~std::uint64_t{0}}) {
      EXPECT_EQ(d.by_handle(h), nullptr) << what << ": handle " << format_handle(h);
    }
  };

  for (const auto& entry : std::filesystem::directory_iterator(data_path(""))) {
    const std::string name = entry.path().filename().string();
    expect_found(*read_as_is(read_file_bytes(entry.path().string())), name);
  }

  // Records of four tags under handles laid out densely, with gaps,
  // sparsely and with one far from the others; then records added to each.
  struct Layout {
    const char* name;
    std::uint64_t (*handle)(int i);
  };
  const Layout layouts[] = {
      {"dense", [](int i) { return std::uint64_t(0x20 + i); }},
      {"every third", [](int i) { return std::uint64_t(0x20 + 3 * i); }},
      {"sparse", [](int i) { return std::uint64_t(0x20) + (std::uint64_t(i) << 20); }},
      {"one far away", [](int i) { return i == 29999 ? std::uint64_t{1} << 40 : std::uint64_t(0x20 + i); }},
  };
  for (const Layout& l : layouts) {
    std::string points;
    for (int i = 0; i < 30000; ++i) points += "0\nPOINT\n5\n" + format_handle(l.handle(i)) + "\n10\n1\n20\n2\n";
    auto many = Document::read_string(r12_with_entities(points));
    ASSERT_EQ(many->modelspace().size(), 30000u) << l.name;
    expect_found(*many, std::string("records of four tags, ") + l.name);
    // Handles nobody has: below the first, between neighbours.
    std::set<std::uint64_t> taken;
    for (int i = 0; i < 30000; ++i) taken.insert(l.handle(i));
    for (std::uint64_t h : {std::uint64_t{0x1F}, l.handle(100) + 1, l.handle(29998) + 1}) {
      if (!taken.count(h)) EXPECT_EQ(many->by_handle(h), nullptr) << l.name << ": handle " << format_handle(h);
    }
    std::vector<Entity*> added;
    for (int i = 0; i < 500; ++i) added.push_back(add_entity(*many, make_line(*many, {0, 0, 0}, {1.0 * i, 1, 0})));
    for (std::size_t i = 0; i < added.size(); ++i) {
      EXPECT_EQ(many->by_handle(added[i]->handle_value()), added[i]) << l.name << ": added line " << i;
    }
    expect_found(*many, std::string("records of four tags, ") + l.name + ", after additions");
  }

  // Additions and deletions: the deleted stay findable, not alive.
  auto edited = Document::read_file(data_path("ASCII_R12.dxf"));
  std::vector<Entity*> added;
  for (int i = 0; i < 3000; ++i) added.push_back(add_entity(*edited, make_line(*edited, {0, 0, 0}, {1.0 * i, 1, 0})));
  for (std::size_t i = 0; i < added.size(); i += 3) ASSERT_TRUE(delete_entity(*edited, *added[i]));
  for (std::size_t i = 0; i < added.size(); ++i) {
    ASSERT_EQ(edited->by_handle(added[i]->handle_value()), added[i]) << "added line " << i;
    EXPECT_EQ(added[i]->is_alive(), i % 3 != 0) << "added line " << i;
  }
  expect_found(*edited, "after additions");

  // $HANDSEED 0 and no handles in the file: the first record is given 0.
  auto zero = Document::read_string(
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n9\n$HANDSEED\n5\n0\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n0\nPOINT\n8\n0\n10\n1\n20\n2\n0\nPOINT\n8\n0\n10\n3\n20\n4\n0\nENDSEC\n0\nEOF\n");
  ASSERT_EQ(zero->modelspace().size(), 2u);
  EXPECT_EQ(zero->by_handle(std::uint64_t{0}), zero->modelspace()[0]);
  EXPECT_EQ(zero->by_handle(std::uint64_t{1}), zero->modelspace()[1]);
  Entity* line = add_entity(*zero, make_line(*zero, {0, 0, 0}, {1, 1, 0}));
  EXPECT_GT(line->handle_value(), 1u);
  EXPECT_EQ(zero->by_handle(line->handle_value()), line);
}

// The lists of live entities and of the modelspace ones follow every
// change, whether the file had paperspace entities or none (where the
// lists are the section's own records): additions to either space,
// deletions and an entity moved between the spaces.
TEST(DxfStorage, TheEntityListsFollowAdditionsDeletionsAndSpaceChanges) {
  for (const bool paperspace_in_file : {false, true}) {
    std::string lines;
    for (int i = 0; i < 6; ++i) {
      lines += "0\nLINE\n5\n" + format_handle(0x40 + i) + "\n8\n0\n" +
               (paperspace_in_file && i == 2 ? "67\n1\n" : "") + "10\n" + std::to_string(i) + "\n20\n0\n11\n1\n21\n1\n";
    }
    auto doc = Document::read_string(r12_with_entities(lines));
    std::vector<Entity*> all = doc->entities();
    ASSERT_EQ(all.size(), 6u);
    const std::string what = paperspace_in_file ? "with a paperspace entity" : "modelspace only";
    const auto expect_lists = [&](const std::string& step) {
      std::vector<Entity*> live, model;
      for (Entity* e : all) {
        if (!e->is_alive()) continue;
        live.push_back(e);
        if (!e->in_paperspace()) model.push_back(e);
      }
      EXPECT_EQ(doc->entities(), live) << what << ", " << step;
      EXPECT_EQ(doc->modelspace(), model) << what << ", " << step;
    };
    expect_lists("as read");
    EXPECT_EQ(doc->modelspace().size(), paperspace_in_file ? 5u : 6u) << what;
    all.push_back(add_entity(*doc, make_line(*doc, {0, 0, 0}, {5, 5, 0})));
    expect_lists("a modelspace line added");
    all.push_back(add_entity(*doc, std::make_unique<Entity>("LINE", std::vector<OwnedTag>{{8, "0"},
                                                                                          {67, "1"},
                                                                                          {10, "0"},
                                                                                          {20, "0"},
                                                                                          {11, "1"},
                                                                                          {21, "0"}})));
    ASSERT_TRUE(all.back()->in_paperspace());
    expect_lists("a paperspace line added");
    all.push_back(add_entity(*doc, make_line(*doc, {1, 0, 0}, {5, 5, 0})));
    expect_lists("another modelspace line added");
    ASSERT_TRUE(delete_entity(*doc, *all[1]));
    expect_lists("a line deleted");
    all[3]->set_int(67, 1);
    expect_lists("a line moved to the paperspace");
    all[3]->set_int(67, 0);
    all.back()->set_int(67, 1);
    expect_lists("moved back, the last one moved");
    all.push_back(add_entity(*doc, make_line(*doc, {2, 0, 0}, {5, 5, 0})));
    expect_lists("a line added after the changes");
  }
}

}  // namespace
}  // namespace korvane::dxf
