/*
 * Serialises a Document to DXF text, section by section, and edits documents in place. Output goes
 * through one Writer, which formats tags and encodes text; save() and clone() are both built on
 * that path, clone() by reading its own output back. Entities start detached, as plain tag lists
 * from the make_ builders or the copy helpers, and become part of a document in attach(), which
 * gives them a fresh handle and an owner. The callers of attach() then put the result into the
 * entity, block or table list. Deletion marks entities dead, and the writer passes over the dead
 * ones.
 */
#include "io/dxf/dxf_writer.h"

#include "io/platform/atomic_file.h"

#include "io/dxf/dxf_blocks.h"
#include "io/dxf/dxf_encoding.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace korvane::dxf {

// Access to the document's inside for writing and editing.
class DocumentEditor {
 public:
  static void write(const Document& d, std::string& out);
  static Entity* attach(Document& d, std::unique_ptr<Entity> e, Space space, Block* block, Entity* parent,
                        std::uint64_t owner);
  static Entity* add_to_entities(Document& d, std::unique_ptr<Entity> e);
  static Entity* add_to_block(Document& d, Block& b, std::unique_ptr<Entity> e);
  static Entity* add_table_entry(Document& d, const std::string& table, std::vector<OwnedTag> body,
                                 const std::string& type);
  static Block* add_block(Document& d, std::string_view name, const Vec3& base);
  static bool delete_block(Document& d, std::string_view name);
  static Entity* add_block_record(Document& d, Block& b);
  static bool delete_entity(Document& d, Entity& e);
  static std::shared_ptr<Document> clone(const Document& d);
  // A plain string comparison suffices because version names share the form AC plus four digits:
  // "AC1015" sorts after "AC1009", while "AC1009" itself and an empty version give false. The
  // result decides whether subclass markers (100), owner handles (330) and BLOCK_RECORD entries
  // are produced.
  static bool r13(const Document& d) { return d.version_ > "AC1009"; }
};

namespace {

// Code lines right-aligned in three characters ("  0", " 10", "100").
const std::string& code_line(int code) {
  // Built once, on the first call, so that writing a tag costs an index and not a number format.
  // The 1072 entries cover codes 0 to 1071; four-digit codes simply take four characters.
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> v(1072);
    for (int c = 0; c < 1072; ++c) {
      char buf[16];
      int n = std::snprintf(buf, sizeof buf, "%3d", c);
      v[static_cast<std::size_t>(c)].assign(buf, static_cast<std::size_t>(n));
    }
    return v;
  }();
  // Codes outside the table share this one string per thread, so a reference returned for such a
  // code holds only until the next out-of-range call on the same thread.
  static thread_local std::string other;
  if (code >= 0 && code < 1072) return lines[static_cast<std::size_t>(code)];
  other = std::to_string(code);
  return other;
}

// Appends tags to a caller's string, which must outlive the writer because only a reference is
// kept. Line ending and encoding are taken from the document once, at construction.
class Writer {
 public:
  Writer(const Document& d, std::string& out)
      : out_(out), le_(d.line_end()), enc_(d.output_encoding()) {
    if (le_.empty()) le_ = "\n";
  }

  void tag(int code, std::string_view value) {
    out_ += code_line(code);
    out_ += le_;
    // Both properties are found in one scan. The caret replacement below adds nothing but ASCII
    // characters, so the ascii flag still holds for the replaced text.
    bool ascii = true, breaks = false;
    for (char c : value) {
      if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
      if (c == '\n' || c == '\r') breaks = true;
    }
    // Declared outside the branch because value may end up viewing it; it has to live until the
    // bytes have been appended.
    std::string fixed;
    if (breaks) {
      // A line break inside a value (possible in binary files) would end
      // the value line; DXF writes control characters in caret notation.
      for (char c : value) {
        if (c == '\n') fixed += "^J";
        else if (c == '\r') fixed += "^M";
        else fixed.push_back(c);
      }
      value = fixed;
    }
    // Pure ASCII is copied without the encoder, whatever the output encoding, and so is everything
    // when the output is UTF-8. The encoder is needed just for non-ASCII text in another encoding.
    if (ascii || enc_.encoding_is_utf8()) out_.append(value);
    else enc_.encode(value, out_);
    out_ += le_;
  }

  // Handles given in memory only are written once edits added or removed
  // records: a re-read would otherwise number the memory-only ones
  // differently, and a copy must keep every entity's handle.
  bool write_implicit = false;

  // Writes one record without its children and without checking whether it is alive; entity()
  // makes that check. A memory-only handle goes directly after the type line, ahead of the stored
  // tags, and is limited to entities of the ENTITIES section and block contents, leaving out BLOCK
  // and ENDBLK.
  void record(const Entity& e) {
    tag(0, e.type());
    if (write_implicit && e.implicit_handle() && e.handle_value() &&
        (e.space() == Space::Entities || (e.space() == Space::Block && e.type() != "BLOCK" && e.type() != "ENDBLK")))
      tag(5, e.handle());
    const std::size_t n = e.tag_count();
    for (std::size_t i = 0; i < n; ++i) {
      Tag t = e.tag(i);
      tag(t.code, t.value);
    }
  }

  // Writes an entity with what hangs on it in the order a reader expects: the parent, its live
  // sub-entities (vertices or attributes), then the SEQEND that closes the run. A dead parent
  // takes its whole group out of the output.
  void entity(const Entity& e) {
    if (!e.is_alive()) return;
    record(e);
    for (const Entity* c : e.sub_entities()) {
      if (c->is_alive()) record(*c);
    }
    if (e.seqend()) record(*e.seqend());
  }

 private:
  // Encoder with a fast path for UTF-8 output.
  struct Enc {
    explicit Enc(const std::string& name) : utf8(name == "utf-8"), coder(name) {}
    bool encoding_is_utf8() const { return utf8; }
    void encode(std::string_view s, std::string& out) { coder.encode(s, out); }
    bool utf8;
    TextEncoder coder;
  };
  std::string& out_;
  std::string le_;
  Enc enc_;
};

}  // namespace

void DocumentEditor::write(const Document& d, std::string& out) {
  Writer w(d, out);
  w.write_implicit = d.structure_changed_;
  // Sections in file order; sections the document gained by edits follow
  // in the standard order.
  std::vector<std::string> order = d.section_order_;
  // Adds a section name once, and only if it is not in the file's own order yet, so sections that
  // were read keep their places. ENTITIES is asked for unconditionally, which gives even an empty
  // document that section.
  auto want = [&](const std::string& s, bool present) {
    if (present && std::find(order.begin(), order.end(), s) == order.end()) order.push_back(s);
  };
  want("HEADER", !d.header_.empty());
  want("CLASSES", !d.classes_.empty());
  want("TABLES", !d.tables_.empty());
  want("BLOCKS", !d.blocks_.empty());
  want("ENTITIES", true);
  want("OBJECTS", !d.objects_.empty());
  for (const RawSection* r : d.raw_sections_) want(r->name, true);

  // $HANDSEED stays unless the handles written reached it.
  std::uint64_t max_handle = 0;
  // Handles that exist in memory only are left out of this maximum.
  d.handles_.for_each([&](std::uint64_t h, const Entity* e) {
    if (!e->implicit_handle_ && h > max_handle) max_handle = h;
  });
  for (const std::string& s : order) {
    w.tag(0, "SECTION");
    w.tag(2, s);
    if (s == "HEADER") {
      for (const HeaderVar& v : d.header_) {
        w.tag(9, v.name);
        if (v.name == "$HANDSEED" && !v.values.empty()) {
          // A seed that does not parse counts as 0 and is therefore replaced. With a highest
          // handle of 2F, a seed of 2F is written as 30, whereas a seed of 30 is left as it
          // stands. The original group code is kept.
          std::uint64_t seed = parse_handle(v.values.front().value).value_or(0);
          if (max_handle >= seed) {
            w.tag(v.values.front().code, format_handle(max_handle + 1));
            continue;
          }
        }
        for (const OwnedTag& t : v.values) w.tag(t.code, t.value);
      }
    } else if (s == "CLASSES") {
      for (const Entity* e : d.classes_) w.entity(*e);
    } else if (s == "TABLES") {
      for (const Table* t : d.tables_) {
        // A table without a head or end record still needs its framing, so TABLE with the name,
        // and ENDTAB, are written from scratch in that case.
        if (t->head) w.record(*t->head);
        else {
          w.tag(0, "TABLE");
          w.tag(2, t->name);
        }
        for (const Entity* e : t->entries) w.entity(*e);
        if (t->endtab) w.record(*t->endtab);
        else w.tag(0, "ENDTAB");
      }
    } else if (s == "BLOCKS") {
      for (const Block* b : d.blocks_) {
        // A block whose BLOCK record is absent or dead is left out as a whole, contents and ENDBLK
        // included; otherwise its entities would follow without a block to hold them.
        if (!b->block || !b->block->is_alive()) continue;
        w.record(*b->block);
        for (const Entity* e : b->entities) w.entity(*e);
        if (b->endblk) w.record(*b->endblk);
        else w.tag(0, "ENDBLK");
      }
    } else if (s == "ENTITIES") {
      for (const Entity* e : d.entities_) w.entity(*e);
    } else if (s == "OBJECTS") {
      for (const Entity* e : d.objects_) w.entity(*e);
    } else {
      // Sections that the document does not model are matched by name, and the records of each raw
      // section with this name go into the one SECTION just opened.
      for (const RawSection* r : d.raw_sections_) {
        if (r->name != s) continue;
        for (const Entity* e : r->records) w.entity(*e);
      }
    }
    w.tag(0, "ENDSEC");
  }
  w.tag(0, "EOF");
}

std::string to_dxf_string(const Document& doc) {
  std::string out;
  out.reserve(doc.tokens_bytes_hint());
  DocumentEditor::write(doc, out);
  return out;
}

void write_file_replacing(const std::string& path, std::string_view text) {
  AtomicFile::write_bytes(path, text);
}

// The text is complete before the file is touched, since the argument is evaluated before the
// call. An exception while serialising therefore leaves the file at path as it was.
void save(const Document& doc, const std::string& path) { write_file_replacing(path, to_dxf_string(doc)); }

// Copies by writing the document and reading the result, so the copy has entities of its own and
// pointers into the source mean nothing in it. The bytes must be read in the encoding they were
// written in, hence the option.
std::shared_ptr<Document> DocumentEditor::clone(const Document& d) {
  ReadOptions o;
  o.encoding = d.output_encoding();
  // A copy lives while it is edited and written once: packing its storage
  // would only cost time and a second buffer for that while.
  auto c = Document::read_tokens(tokenize(to_dxf_string(d)), o);
  // The re-read sees ASCII text in an explicitly given encoding, so what the source knew about its
  // own origin has to be carried over afterwards, as do the attributes.
  c->encoding_ = d.encoding_;
  c->encoding_is_default_ = d.encoding_is_default_;
  c->binary_ = d.binary_;
  c->attributes_ = d.attributes_;
  return c;
}

std::shared_ptr<Document> clone(const Document& doc) { return DocumentEditor::clone(doc); }

// ================================================================ editing

Entity* DocumentEditor::attach(Document& d, std::unique_ptr<Entity> src, Space space, Block* block, Entity* parent,
                               std::uint64_t owner) {
  Entity* e = d.new_entity();
  e->type_ = d.intern_type(src->type());
  // Fresh handle and owner at the front, as the format wants them.
  std::vector<OwnedTag> tags;
  const std::uint64_t h = d.next_handle();
  // DIMSTYLE keeps its handle in group 105, because group 5 has another meaning in that record.
  tags.push_back({e->type() == "DIMSTYLE" ? 105 : 5, format_handle(h)});
  if (owner && r13(d)) tags.push_back({330, format_handle(owner)});
  // Old handles, owners and whole 102 groups are dropped, since they refer to the place the entity
  // came from. For example 5 "1A", 102 "{ACAD_REACTORS", 330 "1F", 102 "}", 8 "0" leaves just 8
  // "0" behind the new handle and owner. From the first 1001 on, the tags are extended data and
  // pass through untouched.
  bool in_group = false, xdata = false;
  for (OwnedTag& t : src->tags()) {
    if (t.code == 1001) xdata = true;
    if (!xdata) {
      if (t.code == 102) {
        in_group = !t.value.empty() && t.value.front() == '{';
        continue;
      }
      if (in_group || t.code == 5 || t.code == 105 || t.code == 330) continue;
    }
    tags.push_back(std::move(t));
  }
  e->space_ = space;
  e->block_ = block;
  e->parent_ = parent;
  e->owned_ = std::make_unique<std::vector<OwnedTag>>(std::move(tags));
  e->refresh_ids();
  d.handles_.assign(h, e);
  d.structure_changed_ = true;
  std::vector<Entity*> subs = src->sub_entities();
  Entity* seq = src->seqend();
  // Children keep the detached tree alive until they are copied.
  for (Entity* c : subs) {
    // The parent's new handle h becomes the child's owner, which is why the parent has to be
    // numbered first. Children share the parent's space and block.
    Entity* a = attach(d, std::make_unique<Entity>(c->type(), c->tags()), space, block, e, h);
    e->extra().subs.push_back(a);
  }
  // A POLYLINE gets a SEQEND even without vertices, an INSERT only when attributes were attached
  // above. The made-up record takes the parent's layer and goes through attach() so that it too
  // has a handle.
  if (seq) {
    e->extra().seqend = attach(d, std::make_unique<Entity>(seq->type(), seq->tags()), space, block, e, h);
  } else if (e->type() == "POLYLINE" || (e->type() == "INSERT" && !e->sub_entities().empty())) {
    std::vector<OwnedTag> t;
    if (r13(d)) t.push_back({100, "AcDbEntity"});
    t.push_back({8, e->layer()});
    e->extra().seqend = attach(d, std::make_unique<Entity>("SEQEND", std::move(t)), space, block, e, h);
  }
  return e;
}

Entity* DocumentEditor::add_to_entities(Document& d, std::unique_ptr<Entity> e) {
  if (!e) throw std::invalid_argument("no entity to add");
  std::uint64_t owner = 0;
  // Scanned rather than looked up: the lookup rebuilds the caches that the
  // previous add invalidated, which made adding n entities cost n² steps.
  for (const Block* b : d.blocks_) {
    // The length test is a cheap filter: "*MODEL_SPACE" has 12 characters, so other lengths skip
    // the upper-casing. Without a live modelspace block the owner stays 0 and the entity gets no
    // owner tag.
    if (b->name.size() == 12 && upper_name(b->name) == "*MODEL_SPACE" && b->block && b->block->is_alive()) {
      owner = b->record_handle;
      break;
    }
  }
  Entity* a = attach(d, std::move(e), Space::Entities, nullptr, nullptr, owner);
  // Appending keeps the cached lists valid, so building a drawing entity
  // by entity stays linear. A modelspace list that is entities_ itself
  // gets a list of its own once a paperspace entity comes.
  if (d.cache_valid_) {
    // The order matters: entities_ is copied before the new entity is appended to it further down,
    // so the first paperspace entity does not slip into the modelspace list. Once the flag is off,
    // later modelspace entities are pushed onto that separate list.
    if (d.modelspace_all_ && a->in_paperspace()) {
      d.modelspace_cache_ = d.entities_;
      d.modelspace_all_ = false;
    }
    if (!d.entities_all_live_) d.entities_cache_.push_back(a);
    if (!d.modelspace_all_ && !a->in_paperspace()) d.modelspace_cache_.push_back(a);
  }
  d.entities_.push_back(a);
  return a;
}

// The block's record handle becomes the owner. It is 0 for blocks without a record, and attach()
// then writes no owner.
Entity* DocumentEditor::add_to_block(Document& d, Block& b, std::unique_ptr<Entity> e) {
  if (!e) throw std::invalid_argument("no entity to add");
  Entity* a = attach(d, std::move(e), Space::Block, &b, nullptr, b.record_handle);
  b.entities.push_back(a);
  return a;
}

// Refuses entities that are already dead, belong to another document, are children of another
// entity, or lie outside ENTITIES and blocks; BLOCK and ENDBLK can go only with their block. A
// deleted top-level entity stays in entities_ marked dead, whereas one in a block is also taken
// out of the block's list.
bool DocumentEditor::delete_entity(Document& d, Entity& e) {
  if (!e.alive_ || e.doc_ != &d || e.parent_ || (e.space_ != Space::Entities && e.space_ != Space::Block)) return false;
  if (e.block_ && (e.type() == "BLOCK" || e.type() == "ENDBLK")) return false;
  e.alive_ = false;
  d.structure_changed_ = true;
  for (Entity* c : e.sub_entities()) c->alive_ = false;
  if (e.seqend()) e.seqend()->alive_ = false;
  if (e.block_) {
    auto& v = const_cast<Block*>(e.block_)->entities;
    // This shifts the block's entity list, so a caller looping over that list while deleting needs
    // to work on a copy of it.
    v.erase(std::remove(v.begin(), v.end(), &e), v.end());
  }
  d.invalidate_modelspace();
  return true;
}

// Appends an entry without looking for one of the same name, so callers check for duplicates
// first. A missing table is created together with its head, and the head is attached before the
// entry because its handle becomes the entry's owner.
Entity* DocumentEditor::add_table_entry(Document& d, const std::string& table, std::vector<OwnedTag> body,
                                        const std::string& type) {
  Table* t = d.table(table);
  if (!t) {
    // tables_ keeps a raw pointer to this element, so the pool has to be a container whose
    // elements stay in place as it grows. The same holds for the block pool in add_block().
    Table& nt = d.table_pool_.emplace_back();
    nt.name = table;
    std::vector<OwnedTag> head{{2, table}};
    if (r13(d)) head.push_back({100, "AcDbSymbolTable"});
    head.push_back({70, "0"});
    nt.head = attach(d, std::make_unique<Entity>("TABLE", std::move(head)), Space::Table, nullptr, nullptr, 0);
    d.tables_.push_back(&nt);
    t = &nt;
  }
  Entity* e = attach(d, std::make_unique<Entity>(type, std::move(body)), Space::Table, nullptr, nullptr,
                     t->head ? t->head->handle_value() : 0);
  t->entries.push_back(e);
  // The table head's entry count (group 70) follows the entries.
  if (t->head && t->head->has(70)) t->head->set_int(70, static_cast<long long>(t->entries.size()));
  d.invalidate();
  return e;
}

// An existing block of that name is returned as it is, and the base point passed in is then
// ignored. For a new one the order is fixed by ownership: the BLOCK_RECORD comes first, as its
// handle is the owner of BLOCK and ENDBLK and later of the contents. Up to AC1009 there is no
// record and the handle stays 0.
Block* DocumentEditor::add_block(Document& d, std::string_view name, const Vec3& base) {
  if (Block* b = d.block(name)) return b;
  const bool r = r13(d);
  std::uint64_t rec = 0;
  if (r) {
    Entity* br = add_table_entry(d, "BLOCK_RECORD",
                                 {{100, "AcDbSymbolTableRecord"}, {100, "AcDbBlockTableRecord"}, {2, std::string(name)}},
                                 "BLOCK_RECORD");
    rec = br->handle_value();
  }
  Block& b = d.block_pool_.emplace_back();
  b.name = std::string(name);
  b.record_handle = rec;
  std::vector<OwnedTag> head;
  if (r) head.push_back({100, "AcDbEntity"});
  head.push_back({8, "0"});
  if (r) head.push_back({100, "AcDbBlockBegin"});
  head.push_back({2, std::string(name)});
  head.push_back({70, "0"});
  head.push_back({10, format_double(base.x)});
  head.push_back({20, format_double(base.y)});
  head.push_back({30, format_double(base.z)});
  head.push_back({3, std::string(name)});
  head.push_back({1, ""});
  b.block = attach(d, std::make_unique<Entity>("BLOCK", std::move(head)), Space::Block, &b, nullptr, rec);
  std::vector<OwnedTag> tail;
  if (r) tail.push_back({100, "AcDbEntity"});
  tail.push_back({8, "0"});
  if (r) tail.push_back({100, "AcDbBlockEnd"});
  b.endblk = attach(d, std::make_unique<Entity>("ENDBLK", std::move(tail)), Space::Block, &b, nullptr, rec);
  d.blocks_.push_back(&b);
  d.invalidate();
  return &b;
}

// Makes sure the block has a live BLOCK_RECORD and returns it. A stored handle counts only if it
// leads to a live record of that type; otherwise a new entry is made and the owner tags of BLOCK
// and ENDBLK are pointed at it. Returns null for versions without such records.
Entity* DocumentEditor::add_block_record(Document& d, Block& b) {
  if (!r13(d)) return nullptr;
  if (b.record_handle) {
    if (Entity* r = d.by_handle(b.record_handle); r && r->is_alive() && r->type() == "BLOCK_RECORD") return r;
  }
  Entity* br = add_table_entry(d, "BLOCK_RECORD",
                               {{100, "AcDbSymbolTableRecord"}, {100, "AcDbBlockTableRecord"}, {2, b.name}},
                               "BLOCK_RECORD");
  b.record_handle = br->handle_value();
  for (Entity* e : {b.block, b.endblk}) {
    if (e) e->set(330, br->handle());
  }
  return br;
}

// Marks the contents, their children, the two framing records and the table record dead, then
// unlinks the block. INSERTs that name the block are not looked for, so a caller has to deal with
// references itself.
bool DocumentEditor::delete_block(Document& d, std::string_view name) {
  Block* b = d.block(name);
  if (!b) return false;
  for (Entity* e : b->entities) {
    e->alive_ = false;
    for (Entity* c : e->sub_entities()) c->alive_ = false;
    if (e->seqend()) e->seqend()->alive_ = false;
  }
  d.structure_changed_ = true;
  if (b->block) b->block->alive_ = false;
  if (b->endblk) b->endblk->alive_ = false;
  if (b->record_handle) {
    // The record must be marked dead before the table is swept, because the sweep picks entries by
    // that flag alone. The head's count is set from what remains.
    if (Entity* r = d.by_handle(b->record_handle)) r->alive_ = false;
    if (Table* t = d.table("BLOCK_RECORD")) {
      auto& v = t->entries;
      v.erase(std::remove_if(v.begin(), v.end(), [](Entity* e) { return !e->alive_; }), v.end());
      if (t->head && t->head->has(70)) t->head->set_int(70, static_cast<long long>(v.size()));
    }
  }
  d.blocks_.erase(std::remove(d.blocks_.begin(), d.blocks_.end(), b), d.blocks_.end());
  d.invalidate();
  return true;
}

Entity* add_entity(Document& doc, std::unique_ptr<Entity> e) { return DocumentEditor::add_to_entities(doc, std::move(e)); }

Entity* add_entity_to_block(Document& doc, Block& block, std::unique_ptr<Entity> e) {
  return DocumentEditor::add_to_block(doc, block, std::move(e));
}

bool delete_entity(Document& doc, Entity& e) { return DocumentEditor::delete_entity(doc, e); }

namespace {

// Moves the points of a HATCH by an offset in its OCS: boundary points,
// arc and ellipse centres, spline control and fit points and seed points;
// vectors (ellipse axes, tangents) stay.
std::unique_ptr<Entity> translated_hatch(const Entity& e, const Vec3& offset) {
  // HATCH coordinates are stored in the entity's own system, so the world offset is converted
  // first. With the extrusion (0, 0, -1) the x axis is mirrored, and an offset of (5, 2, 0)
  // becomes (-5, 2, 0).
  Vec3 d = Ocs(e.extrusion()).from_wcs(offset);
  std::vector<OwnedTag> tags = e.tags();
  bool paths = false, polyline = false;
  int edge = 0;
  bool in_group = false;
  auto shift = [&](std::size_t i, double by) {
    // Text that does not begin with a number counts as 0, so the result is then the offset alone.
    tags[i].value = format_double(parse_double_lenient(tags[i].value) + by);
  };
  for (std::size_t i = 0; i < tags.size(); ++i) {
    int c = tags[i].code;
    if (c == 1001) break;
    if (c == 102) {
      in_group = !tags[i].value.empty() && tags[i].value.front() == '{';
      continue;
    }
    if (in_group) continue;
    // Until the path count (91) the only coordinates are those of the elevation point, of which
    // just z carries information; its x and y are left alone.
    if (!paths) {
      if (c == 30) shift(i, d.z);
      if (c == 91) paths = true;
      continue;
    }
    if (c == 92) {
      // Bit 2 of the path type marks a polyline path: 7 & 2 is nonzero, 1 & 2 is not. In a
      // polyline path group 72 is the has-bulge flag, so the test below must not read it as an
      // edge type.
      polyline = parse_int_lenient(tags[i].value) & 2;
      edge = 0;
      continue;
    }
    if (c == 72 && !polyline) {
      edge = static_cast<int>(parse_int_lenient(tags[i].value));
      continue;
    }
    // Groups 11 and 21 are a position for a line's end (edge type 1) and a spline's fit points
    // (type 4), but a direction for an ellipse's major axis (type 3), which a move must not
    // change.
    bool point_x = c == 10 || (c == 11 && (edge == 1 || edge == 4));
    bool point_y = c == 20 || (c == 21 && (edge == 1 || edge == 4));
    if (point_x) shift(i, d.x);
    if (point_y) shift(i, d.y);
  }
  auto c = std::make_unique<Entity>(e.type(), std::move(tags));
  return c;
}

}  // namespace

// The copy goes into the ENTITIES section, even if the source sits in a block, and gets a new
// handle there. Returns null, with the document unchanged, when no transformed copy could be made.
Entity* copy_entity(Document& doc, const Entity& src, const Vec3& offset) {
  std::unique_ptr<Entity> c;
  if (src.type() == "HATCH") c = translated_hatch(src, offset);
  else c = transformed_copy(src, Matrix44::translate(offset));
  if (!c) return nullptr;
  return add_entity(doc, std::move(c));
}

// ================================================================ vertices

bool set_lwpolyline_point(Entity& e, std::size_t index, double x, double y) {
  std::vector<OwnedTag> tags = e.tags();
  std::size_t k = 0;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (tags[i].code == 1001) break;
    if (tags[i].code != 10) continue;
    if (k++ != index) continue;
    tags[i].value = format_double(x);
    // A vertex without its y gets one inserted right behind the x, since a reader pairs the two by
    // position.
    if (i + 1 < tags.size() && tags[i + 1].code == 20) tags[i + 1].value = format_double(y);
    else tags.insert(tags.begin() + static_cast<std::ptrdiff_t>(i + 1), OwnedTag{20, format_double(y)});
    e.replace_tags(std::move(tags));
    return true;
  }
  return false;
}

// Replaces the vertex run while keeping the other tags in order. The new vertices go where the
// first old vertex tag stood, and the remaining old ones are dropped. Thus 90 "3", 70, 43, three
// vertices, 210 becomes, for two new ones, 90 "2", 70, 43, two vertices, 210. Tags in 102 groups
// and extended data are copied even when their codes look like vertex codes.
void set_lwpolyline_vertices(Entity& e, const std::vector<LwVertex>& vs) {
  std::vector<OwnedTag> in = e.tags(), out;
  bool placed = false;
  bool in_group = false, xdata = false;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const OwnedTag& t = in[i];
    if (t.code == 1001) xdata = true;
    if (!xdata && t.code == 102) in_group = !t.value.empty() && t.value.front() == '{';
    bool vertex_tag = !xdata && !in_group && (t.code == 10 || t.code == 20 || t.code == 40 || t.code == 41 ||
                                              t.code == 42 || t.code == 91);
    if (vertex_tag && t.code == 40 && !placed) vertex_tag = false;  // a width before the vertices is none
    if (!vertex_tag) {
      if (!xdata && !in_group && t.code == 90) out.push_back({90, std::to_string(vs.size())});
      else out.push_back(t);
      continue;
    }
    if (!placed) {
      for (const LwVertex& v : vs) {
        out.push_back({10, format_double(v.x)});
        out.push_back({20, format_double(v.y)});
        if (v.start_width != 0.0 || v.end_width != 0.0) {
          out.push_back({40, format_double(v.start_width)});
          out.push_back({41, format_double(v.end_width)});
        }
        if (v.bulge != 0.0) out.push_back({42, format_double(v.bulge)});
      }
      placed = true;
    }
  }
  // With no old vertices to mark the place, the new ones go before the extrusion (210) or the
  // extended data (1001), whichever comes first, or else at the end.
  if (!placed) {
    std::size_t at = out.size();
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i].code == 1001 || out[i].code == 210) {
        at = i;
        break;
      }
    }
    std::vector<OwnedTag> vt;
    for (const LwVertex& v : vs) {
      vt.push_back({10, format_double(v.x)});
      vt.push_back({20, format_double(v.y)});
      if (v.bulge != 0.0) vt.push_back({42, format_double(v.bulge)});
    }
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), vt.begin(), vt.end());
  }
  e.replace_tags(std::move(out));
}

// The vertices of an old-style POLYLINE are entities of their own, so one is changed in place. Its
// z is read back first and kept; an index past the last vertex returns false.
bool set_polyline_point(Entity& e, std::size_t index, double x, double y) {
  const auto& subs = e.sub_entities();
  if (index >= subs.size()) return false;
  Entity* v = subs[index];
  Vec3 p = v->get_point_or(10, {});
  v->set_point(10, {x, y, p.z});
  return true;
}

// ================================================================ tables

Entity* add_layer(Document& doc, std::string_view name, int color, std::string_view linetype, bool on) {
  if (Entity* e = doc.layer(name)) return e;
  const bool r = DocumentEditor::r13(doc);
  std::vector<OwnedTag> t;
  if (r) {
    t.push_back({100, "AcDbSymbolTableRecord"});
    t.push_back({100, "AcDbLayerTableRecord"});
  }
  t.push_back({2, std::string(name)});
  t.push_back({70, "0"});
  // DXF stores an off layer as a negative colour number, so the sign is taken from the flag and
  // not from the argument: colour 3 with on false gives -3, colour -5 with on true gives 5. Colour
  // 0 is no layer colour and becomes 7.
  int c = std::abs(color == 0 ? 7 : color);
  t.push_back({62, std::to_string(on ? c : -c)});
  t.push_back({6, std::string(linetype.empty() ? "Continuous" : linetype)});
  if (r) t.push_back({370, "-3"});
  return DocumentEditor::add_table_entry(doc, "LAYER", std::move(t), "LAYER");
}

Entity* add_linetype(Document& doc, std::string_view name, std::string_view description,
                     const std::vector<double>& pattern) {
  if (Entity* e = doc.linetype(name)) return e;
  const bool r = DocumentEditor::r13(doc);
  std::vector<OwnedTag> t;
  if (r) {
    t.push_back({100, "AcDbSymbolTableRecord"});
    t.push_back({100, "AcDbLinetypeTableRecord"});
  }
  t.push_back({2, std::string(name)});
  t.push_back({70, "0"});
  t.push_back({3, std::string(description)});
  t.push_back({72, "65"});
  t.push_back({73, std::to_string(pattern.size())});
  double total = 0.0;
  // The pattern length counts gaps, which are negative, by their size: {0.5, -0.25} gives a length
  // of 0.75 and an element count of 2.
  for (double v : pattern) total += std::abs(v);
  t.push_back({40, format_double(total)});
  for (double v : pattern) {
    t.push_back({49, format_double(v)});
    if (r) t.push_back({74, "0"});
  }
  return DocumentEditor::add_table_entry(doc, "LTYPE", std::move(t), "LTYPE");
}

// A style that already exists under this name is returned as it is, even when its font differs
// from the one requested.
Entity* add_text_style(Document& doc, std::string_view name, std::string_view font, std::string_view bigfont,
                       double width_factor) {
  if (Entity* e = doc.text_style(name)) return e;
  const bool r = DocumentEditor::r13(doc);
  std::vector<OwnedTag> t;
  if (r) {
    t.push_back({100, "AcDbSymbolTableRecord"});
    t.push_back({100, "AcDbTextStyleTableRecord"});
  }
  t.push_back({2, std::string(name)});
  t.push_back({70, "0"});
  t.push_back({40, "0.0"});
  t.push_back({41, format_double(width_factor)});
  t.push_back({50, "0.0"});
  t.push_back({71, "0"});
  t.push_back({42, "2.5"});
  t.push_back({3, std::string(font)});
  t.push_back({4, std::string(bigfont)});
  return DocumentEditor::add_table_entry(doc, "STYLE", std::move(t), "STYLE");
}

Block* add_block(Document& doc, std::string_view name, const Vec3& base) {
  return DocumentEditor::add_block(doc, name, base);
}

bool delete_block(Document& doc, std::string_view name) { return DocumentEditor::delete_block(doc, name); }
Entity* add_block_record(Document& doc, Block& block) { return DocumentEditor::add_block_record(doc, block); }

// ================================================================ builders

namespace {

// Collects the tags of a new entity: the common ones in the constructor, then whatever the caller
// appends. Handle and owner are absent on purpose, as attach() puts them in front later. The
// document is consulted only for its version, so the finished entity suits documents of that
// version.
struct Builder {
  Builder(const Document& d, const EntityAttribs& a, const char* subclass) : r13(DocumentEditor::r13(d)) {
    if (r13) t.push_back({100, "AcDbEntity"});
    t.push_back({8, a.layer.empty() ? std::string("0") : a.layer});
    if (!a.linetype.empty()) t.push_back({6, a.linetype});
    if (a.color) t.push_back({62, std::to_string(*a.color)});
    // True colour is written from AC1018 on, cut to its lower 24 bits.
    if (a.true_color && d.version() >= "AC1018") t.push_back({420, std::to_string(*a.true_color & 0xFFFFFF)});
    sub(subclass);
  }
  void sub(const char* s) {
    if (r13 && s) t.push_back({100, s});
  }
  void num(int code, double v) { t.push_back({code, format_double(v)}); }
  void integer(int code, long long v) { t.push_back({code, std::to_string(v)}); }
  // The y and z codes follow from the x code by adding 10 and 20, so code 11 yields 11, 21 and 31.
  void point(int code, const Vec3& p, bool z = true) {
    num(code, p.x);
    num(code + 10, p.y);
    if (z) num(code + 20, p.z);
  }
  bool r13;
  std::vector<OwnedTag> t;
};

}  // namespace

// Like the other builders here, returns a detached entity that no document knows yet; add_entity()
// or add_entity_to_block() puts it in place and gives it a handle.
std::unique_ptr<Entity> make_line(const Document& doc, const Vec3& s, const Vec3& e, const EntityAttribs& a) {
  Builder b(doc, a, "AcDbLine");
  b.point(10, s);
  b.point(11, e);
  return std::make_unique<Entity>("LINE", std::move(b.t));
}

std::unique_ptr<Entity> make_point(const Document& doc, const Vec3& p, const EntityAttribs& a) {
  Builder b(doc, a, "AcDbPoint");
  b.point(10, p);
  return std::make_unique<Entity>("POINT", std::move(b.t));
}

std::unique_ptr<Entity> make_circle(const Document& doc, const Vec3& c, double r, const EntityAttribs& a) {
  Builder b(doc, a, "AcDbCircle");
  b.point(10, c);
  b.num(40, r);
  return std::make_unique<Entity>("CIRCLE", std::move(b.t));
}

std::unique_ptr<Entity> make_arc(const Document& doc, const Vec3& c, double r, double sa, double ea,
                                 const EntityAttribs& a) {
  Builder b(doc, a, "AcDbCircle");
  b.point(10, c);
  b.num(40, r);
  // An ARC is a circle with angles added: centre and radius belong under the circle marker, the
  // two angles under this one. Angles are written as given, and DXF takes them in degrees.
  b.sub("AcDbArc");
  b.num(50, sa);
  b.num(51, ea);
  return std::make_unique<Entity>("ARC", std::move(b.t));
}

std::unique_ptr<Entity> make_ellipse(const Document& doc, const Vec3& c, const Vec3& major, double ratio, double s,
                                     double e, const EntityAttribs& a) {
  Builder b(doc, a, "AcDbEllipse");
  b.point(10, c);
  b.point(11, major);
  b.num(40, ratio);
  // Start and end are ellipse parameters in radians, unlike the degrees of an ARC. Nothing is
  // converted here, so a full ellipse needs 0 and 2π from the caller.
  b.num(41, s);
  b.num(42, e);
  return std::make_unique<Entity>("ELLIPSE", std::move(b.t));
}

std::unique_ptr<Entity> make_text(const Document& doc, const Vec3& p, std::string_view text, const TextOptions& o,
                                  const EntityAttribs& a) {
  Builder b(doc, a, "AcDbText");
  b.point(10, p);
  b.num(40, o.height);
  b.t.push_back({1, std::string(text)});
  if (o.rotation != 0.0) b.num(50, o.rotation);
  if (o.width_factor != 1.0) b.num(41, o.width_factor);
  if (!o.style.empty()) b.t.push_back({7, o.style});
  if (o.halign) b.integer(72, o.halign);
  if (o.align_point) b.point(11, *o.align_point);
  // TEXT carries this marker twice; the vertical alignment belongs after the second one.
  b.sub("AcDbText");
  if (o.valign) b.integer(73, o.valign);
  return std::make_unique<Entity>("TEXT", std::move(b.t));
}

// The corners are written in the order given. SOLID joins them as 1, 2, 4, 3, so a square needs
// its last two swapped compared with a walk round the edge: (0,0), (1,0), (0,1), (1,1).
std::unique_ptr<Entity> make_solid(const Document& doc, const Vec3& c1, const Vec3& c2, const Vec3& c3,
                                   const Vec3& c4, const EntityAttribs& a) {
  Builder b(doc, a, "AcDbTrace");
  b.point(10, c1);
  b.point(11, c2);
  b.point(12, c3);
  b.point(13, c4);
  return std::make_unique<Entity>("SOLID", std::move(b.t));
}

// Scales of 1 and a rotation of 0 are the format's defaults and are left out. The block name is
// not checked against the document.
std::unique_ptr<Entity> make_insert(const Document& doc, std::string_view name, const Vec3& p, double sx, double sy,
                                    double rot, const EntityAttribs& a) {
  Builder b(doc, a, "AcDbBlockReference");
  b.t.push_back({2, std::string(name)});
  b.point(10, p);
  if (sx != 1.0) b.num(41, sx);
  if (sy != 1.0) b.num(42, sy);
  if (rot != 0.0) b.num(50, rot);
  return std::make_unique<Entity>("INSERT", std::move(b.t));
}

std::unique_ptr<Entity> make_lwpolyline(const Document& doc, const std::vector<LwVertex>& vs, bool closed,
                                        const EntityAttribs& a) {
  Builder b(doc, a, "AcDbPolyline");
  // The vertex count has to agree with the vertices that follow; set_lwpolyline_vertices()
  // rewrites it when they change. Widths are written as a pair as soon as one of them is nonzero.
  b.integer(90, static_cast<long long>(vs.size()));
  b.integer(70, closed ? 1 : 0);
  for (const LwVertex& v : vs) {
    b.num(10, v.x);
    b.num(20, v.y);
    if (v.start_width != 0.0 || v.end_width != 0.0) {
      b.num(40, v.start_width);
      b.num(41, v.end_width);
    }
    if (v.bulge != 0.0) b.num(42, v.bulge);
  }
  return std::make_unique<Entity>("LWPOLYLINE", std::move(b.t));
}

// ================================================================ explode

int explode_insert(Document& doc, Entity& insert) {
  if (!insert.is_alive() || insert.type() != "INSERT" || !doc.block(insert.get_string(2))) return -1;
  int skipped = 0;
  auto ents = virtual_entities(doc, insert, 0, false, &skipped);
  if (skipped) return -1;
  int n = 0;
  for (auto& e : ents) {
    // An attribute has no meaning without its INSERT, so a visible one becomes plain TEXT and an
    // invisible one is dropped and not counted. The vertical alignment is group 74 in ATTRIB but
    // 73 in TEXT: 73 "0" with 74 "2" turns into 73 "2".
    if (e->type() == "ATTRIB") {
      Attrib at = attrib_of(*e);
      if (at.invisible()) continue;
      std::vector<OwnedTag> tags;
      for (const OwnedTag& t : e->tags()) {
        if (t.code == 2 || t.code == 70 || t.code == 73 || t.code == 280) continue;
        if (t.code == 100 && t.value == "AcDbAttribute") continue;
        tags.push_back(t.code == 74 ? OwnedTag{73, t.value} : t);
      }
      e = std::make_unique<Entity>("TEXT", std::move(tags));
    }
    // What the reference gave its contents stays with them: layer "0" takes
    // the reference's layer, BYBLOCK colour and line type take its own.
    if (e->layer() == "0") e->set(8, insert.layer());
    // Colour 0 means BYBLOCK. If the reference has colour 3, the copy gets 3; if the reference
    // names no colour, the tag is removed and the copy falls back to its layer's colour. The line
    // type below follows the same rule.
    if (e->has(62) && e->color() == 0) {
      if (insert.has(62)) e->set_int(62, insert.color());
      else e->discard(62);
    }
    if (e->has(6) && upper_name(e->linetype()) == "BYBLOCK") {
      if (insert.has(6)) e->set(6, insert.linetype());
      else e->discard(6);
    }
    add_entity(doc, std::move(e));
    ++n;
  }
  // Deleted last, because the loop still reads layer, colour and line type from the reference.
  delete_entity(doc, insert);
  return n;
}

}  // namespace korvane::dxf
