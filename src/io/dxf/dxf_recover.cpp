/*
 * Turns damaged DXF bytes into a usable Document plus an Audit of what was wrong. recover_bytes
 * splits the bytes into tokens, refuses input that shows no sign of being DXF, settles the text
 * encoding and has DocumentBuilder build the document in tolerant mode. DocumentAuditor then edits
 * that document in place, pass by pass, to mend references between records. Tokenizer issues,
 * builder repairs and auditor findings all go into the one Audit of the result. The passes depend
 * on their order, since later ones use block records and tables that earlier ones made.
 */
#include "io/dxf/dxf_recover.h"

#include "io/dxf/dxf_encoding.h"
#include "io/dxf/dxf_entities.h"
#include "io/dxf/dxf_reader.h"
#include "io/dxf/dxf_writer.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace korvane::dxf {

// The switch has no default, so a compiler can warn when a new enumerator lacks a name; a value
// outside the enumerators falls through to "unknown".
const char* audit_code_name(AuditCode c) {
  switch (c) {
    case AuditCode::SkippedLine: return "skipped_line";
    case AuditCode::TruncatedData: return "truncated_data";
    case AuditCode::InvalidNumber: return "invalid_number";
    case AuditCode::MissingCoordinate: return "missing_coordinate";
    case AuditCode::InvalidHandle: return "invalid_handle";
    case AuditCode::DuplicateHandle: return "duplicate_handle";
    case AuditCode::MissingHandle: return "missing_handle";
    case AuditCode::InvalidOwner: return "invalid_owner";
    case AuditCode::DecodingError: return "decoding_error";
    case AuditCode::StructureRepaired: return "structure_repaired";
    case AuditCode::OrphanRecord: return "orphan_record";
    case AuditCode::MissingTable: return "missing_table";
    case AuditCode::MissingLayer: return "missing_layer";
    case AuditCode::MissingLinetype: return "missing_linetype";
    case AuditCode::MissingTextStyle: return "missing_text_style";
    case AuditCode::MissingSeqend: return "missing_seqend";
    case AuditCode::StrayRecord: return "stray_record";
    case AuditCode::UnusableEntity: return "unusable_entity";
    case AuditCode::UndefinedBlock: return "undefined_block";
    case AuditCode::InvalidName: return "invalid_name";
  }
  return "unknown";
}

// The audit pass over a document read tolerantly.
class DocumentAuditor {
 public:
  // Keeps references only, so the document and the audit must outlive the auditor.
  DocumentAuditor(Document& d, Audit& a) : d_(d), a_(a) {}
  void run();

 private:
  void drop_unusable();
  void rebuild_tables();
  void give_handles();
  void fix_owners();
  void fix_layers_and_linetypes();
  void check_blocks();
  void complete_sections();
  static bool usable(const Entity& e);

  Document& d_;
  Audit& a_;
};

// Tests only the least data a type needs, by group code: a LINE needs both end points, a CIRCLE or
// ARC a centre and a radius. An ARC without angles still passes, and so does every type not listed
// here.
bool DocumentAuditor::usable(const Entity& e) {
  const std::string& t = e.type();
  if (t == "LINE") return e.has(10) && e.has(11);
  if (t == "CIRCLE" || t == "ARC") return e.has(10) && e.has(40);
  if (t == "INSERT") return !e.get_string(2).empty();
  if (t == "LWPOLYLINE") return e.has(10);
  if (t == "POLYLINE") return !e.sub_entities().empty();
  if (t == "TEXT" || t == "MTEXT") return e.has(10);
  return true;
}

void DocumentAuditor::drop_unusable() {
  auto check = [&](const std::vector<Entity*>& list) {
    // Collected first and deleted in a second loop, so that delete_entity cannot change a list
    // while it is being walked.
    std::vector<Entity*> drop;
    for (Entity* e : list) {
      if (e->is_alive() && !usable(*e)) drop.push_back(e);
    }
    for (Entity* e : drop) {
      // Recorded before the deletion, because the message needs the type and handle of the entity.
      a_.error(AuditCode::UnusableEntity, e->type() + " without the data it needs dropped", e->handle());
      delete_entity(d_, *e);
    }
  };
  check(d_.entities_);
  for (Block* b : d_.blocks_) check(std::vector<Entity*>(b->entities));
}

void DocumentAuditor::rebuild_tables() {
  // Version codes have equal length, so comparing them as text orders them: "AC1015" is greater
  // than "AC1009" at the fifth character. R12 and older files leave here because they have no
  // block records.
  if (d_.version_ <= "AC1009") return;
  // Every block, the two layouts among them, has its block record.
  for (const char* layout : {"*Model_Space", "*Paper_Space"}) {
    if (d_.block(layout)) continue;
    add_block(d_, layout);
    a_.fix(AuditCode::MissingTable, std::string("layout block ") + layout + " made");
  }
  std::size_t made = 0;
  // Read before the loop, so that a table created along with the first record is still reported as
  // missing.
  const bool had_table = d_.table("BLOCK_RECORD") != nullptr;
  for (Block* b : std::vector<Block*>(d_.blocks_)) {
    if (!b->block || !b->block->is_alive()) continue;
    // A record counts as made only if its handle differs from the one the block held before the
    // call; a block whose record was already in place adds nothing to the count.
    const std::uint64_t before = b->record_handle;
    Entity* r = add_block_record(d_, *b);
    if (r && r->handle_value() != before) ++made;
  }
  if (!had_table) a_.fix(AuditCode::MissingTable, "BLOCK_RECORD table made");
  if (made) a_.fix(AuditCode::MissingTable, std::to_string(made) + " block records made for their blocks");
}

void DocumentAuditor::complete_sections() {
  // A kept document is a whole one: a header naming its version, then
  // tables, blocks and entities in the standard order, whatever order
  // (or gaps) the file had.
  bool has_version = false;
  for (const HeaderVar& v : d_.header_) has_version |= v.name == "$ACADVER";
  if (!has_version) d_.header_.insert(d_.header_.begin(), HeaderVar{"$ACADVER", {{1, d_.version_}}});
  std::vector<std::string> order;
  // Ignores a name that is already listed. This lets the file's own order be run through it last,
  // where it appends only the sections not placed yet, such as ACDSDATA.
  auto put = [&](const std::string& name, bool present) {
    if (present && std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
  };
  put("HEADER", true);
  put("CLASSES", !d_.classes_.empty());
  put("TABLES", true);
  put("BLOCKS", true);
  put("ENTITIES", true);
  // OBJECTS is kept even when empty if the file had the section, but is not added to a file that
  // had neither the section nor any objects.
  put("OBJECTS", !d_.objects_.empty() || std::find(d_.section_order_.begin(), d_.section_order_.end(), "OBJECTS") !=
                                             d_.section_order_.end());
  for (const std::string& s : d_.section_order_) put(s, true);
  // Empty sections added are no repair; sections moved are.
  std::vector<std::string> kept;
  // Leaves out the sections that were added, so only a move shows up. A file with ENTITIES, HEADER
  // gives kept = HEADER, ENTITIES, which differs and is reported; a file with HEADER, ENTITIES
  // gives the same list and is not. A section listed twice also differs, as kept holds it once.
  for (const std::string& s : order) {
    if (std::find(d_.section_order_.begin(), d_.section_order_.end(), s) != d_.section_order_.end()) kept.push_back(s);
  }
  if (kept != d_.section_order_) a_.fix(AuditCode::StructureRepaired, "sections put in the standard order");
  d_.section_order_ = std::move(order);
}

// An implicit handle is one the record has in memory but not among its tags. This pass writes that
// value out as a tag instead of choosing a new one, so references already made to it stay good.
void DocumentAuditor::give_handles() {
  if (d_.version_ <= "AC1009") return;
  // Records of R13 and later carry a handle; CLASS, ENDTAB and raw
  // section records do not.
  std::vector<Entity*> missing;
  for (Entity& e : d_.pool_) {
    if (!e.implicit_handle_ || e.type() == "ENDTAB" || !e.is_alive()) continue;
    // Classes and the records of sections kept raw (ACDSDATA) have none.
    if (e.space() == Space::Classes || e.space() == Space::Other || e.space() == Space::None) continue;
    missing.push_back(&e);
  }
  for (Entity* e : missing) {
    std::vector<OwnedTag> tags = e->tags();
    // DIMSTYLE carries its handle under 105, other records under 5.
    tags.insert(tags.begin(), OwnedTag{e->type() == "DIMSTYLE" ? 105 : 5, format_handle(e->handle_value())});
    // With the flag cleared, a further pass would skip this record and not add a second handle
    // tag.
    e->implicit_handle_ = false;
    e->replace_tags(std::move(tags));
  }
  if (!missing.empty())
    a_.fix(AuditCode::MissingHandle, std::to_string(missing.size()) + " records without handle got one");
}

void DocumentAuditor::fix_owners() {
  if (d_.version_ <= "AC1009") return;
  // Does nothing for an owner of 0 (container unknown) or when the present owner handle resolves.
  // The test is that the handle finds some record, not that it names this container.
  auto set_owner = [&](Entity* e, std::uint64_t owner) {
    if (!owner || !e->is_alive()) return;
    if (e->owner_value() && d_.by_handle(e->owner_value())) return;
    std::vector<OwnedTag> tags = e->tags();
    bool done = false, in_group = false;
    for (auto& t : tags) {
      // A 330 inside a 102 "{...}" group is a pointer of that group, not the owner. In 5, 102
      // "{ACAD_REACTORS", 330 "1F", 102 "}", 330 "2A" only the "2A" is replaced.
      if (t.code == 102) in_group = !t.value.empty() && t.value.front() == '{';
      if (!in_group && t.code == 330) {
        t.value = format_handle(owner);
        done = true;
        break;
      }
    }
    if (!done) {
      // Without an owner tag to overwrite, the new one goes after the handle and any groups that
      // follow it. With 5, 102 "{...", 330, 102 "}", 100 the scan stops at index 4, just before
      // the 100.
      std::size_t at = 0;
      while (at < tags.size() && (tags[at].code == 5 || tags[at].code == 105 || tags[at].code == 102)) {
        if (tags[at].code == 102 && tags[at].value.front() == '{') {
          while (at < tags.size() && !(tags[at].code == 102 && tags[at].value == "}")) ++at;
        }
        ++at;
      }
      // A group that is not closed drives the scan one past the end: three tags 5, 102 "{...", 330
      // leave at = 4, which min brings back to 3, so the tag is appended.
      tags.insert(tags.begin() + static_cast<std::ptrdiff_t>(std::min(at, tags.size())),
                  OwnedTag{330, format_handle(owner)});
    }
    e->replace_tags(std::move(tags));
    a_.fix(AuditCode::InvalidOwner, e->type() + " owner set to its container", e->handle());
  };
  // Stays 0 if the layout block is missing, and set_owner then leaves its entities alone.
  std::uint64_t ms = 0;
  if (Block* b = d_.block("*Model_Space")) ms = b->record_handle;
  std::uint64_t ps = 0;
  if (Block* b = d_.block("*Paper_Space")) ps = b->record_handle;
  for (Entity* e : d_.entities_) set_owner(e, e->in_paperspace() ? ps : ms);
  for (Block* b : d_.blocks_) {
    // Block contents are owned by the block record, not by the BLOCK entity, which is why
    // rebuild_tables has to run before this pass.
    for (Entity* e : b->entities) set_owner(e, b->record_handle);
  }
  for (Table* t : d_.tables_) {
    if (!t->head) continue;
    for (Entity* e : t->entries) set_owner(e, t->head->handle_value());
  }
}

void DocumentAuditor::fix_layers_and_linetypes() {
  auto is_special_lt = [](const std::string& n) {
    std::string u = upper_name(n);
    return u == "BYLAYER" || u == "BYBLOCK" || u == "CONTINUOUS";
  };
  std::vector<Entity*> all;
  for (Entity* e : d_.entities_) all.push_back(e);
  for (Block* b : d_.blocks_) all.insert(all.end(), b->entities.begin(), b->entities.end());
  // Names already dealt with, in upper case so that "Walls" and "WALLS" make one layer. Styles
  // share the set under a "STYLE\n" prefix, which keeps a style from hiding a layer of the same
  // name.
  std::set<std::string> done;
  const bool has_ltype_table = d_.table("LTYPE") != nullptr;
  for (Entity* e : all) {
    if (!e->is_alive()) continue;
    std::string layer = e->layer();
    if (!layer.empty() && !d_.layer(layer) && done.insert(upper_name(layer)).second) {
      // Checked before add_layer, since afterwards the table would exist and its absence would go
      // unreported.
      if (!d_.table("LAYER")) a_.fix(AuditCode::MissingTable, "LAYER table created");
      add_layer(d_, layer, 7, "Continuous");
      a_.fix(AuditCode::MissingLayer, "layer \"" + layer + "\" created");
    }
    const std::string& type = e->type();
    if ((type == "TEXT" || type == "MTEXT" || type == "ATTRIB" || type == "ATTDEF") && e->has(7)) {
      // A text style named but not defined gets an entry of that name with
      // the font file of the same name (ROMANS → romans.shx).
      std::string style = e->get_string(7);
      if (!style.empty() && !d_.text_style(style) && done.insert("STYLE\n" + upper_name(style)).second) {
        std::string font;
        for (char c : style) font.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        add_text_style(d_, style, upper_name(style) == "STANDARD" ? std::string("txt") : font + ".shx");
        a_.fix(AuditCode::MissingTextStyle, "text style \"" + style + "\" created");
      }
    }
    if (e->has(6)) {
      std::string lt = e->get_string(6);
      // Without an LTYPE table no name can be looked up, so any name but the three built-in ones
      // counts as undefined.
      if (!is_special_lt(lt) && (!has_ltype_table || !d_.linetype(lt))) {
        // Dropping group 6 is the reset, because an entity without it takes the line type of its
        // layer.
        e->discard(6);
        a_.fix(AuditCode::MissingLinetype, "undefined line type \"" + lt + "\" reset to BYLAYER", e->handle());
      }
    }
  }
  // Comes after the entity loop, so that layers created there are checked too.
  if (Table* layers = d_.table("LAYER")) {
    for (Entity* l : layers->entries) {
      std::string lt = l->get_string(6, "Continuous");
      if (is_special_lt(lt) || (has_ltype_table && d_.linetype(lt))) continue;
      if (!has_ltype_table) continue;  // R12 files without line types draw everything solid
      l->set(6, "Continuous");
      a_.fix(AuditCode::MissingLinetype, "layer line type \"" + lt + "\" set to Continuous", l->handle());
    }
  }
}

// The INSERT stays in the document. Each missing name is reported once, ignoring case, with the
// handle of the first INSERT that uses it.
void DocumentAuditor::check_blocks() {
  std::set<std::string> reported;
  auto check = [&](const std::vector<Entity*>& list) {
    for (const Entity* e : list) {
      if (!e->is_alive() || e->type() != "INSERT") continue;
      std::string name = e->get_string(2);
      if (!d_.block(name) && reported.insert(upper_name(name)).second)
        a_.error(AuditCode::UndefinedBlock, "INSERT of undefined block \"" + name + "\"", e->handle());
    }
  };
  check(d_.entities_);
  for (Block* b : d_.blocks_) check(b->entities);
}

// Unusable entities go first so that no later pass repairs them or creates layers for them. Layout
// blocks and block records must exist before fix_owners reads their handles.
void DocumentAuditor::run() {
  drop_unusable();
  rebuild_tables();
  give_handles();
  fix_owners();
  fix_layers_and_linetypes();
  check_blocks();
  complete_sections();
  d_.invalidate();
}

// Throws ReadError for data without tokens, data without a SECTION, or an unknown encoding name in
// the options; other damage the tokenizer reports becomes audit entries.
RecoverResult recover_bytes(std::string bytes, const ReadOptions& opts) {
  RecoverResult r;
  auto tokens = tokenize(std::move(bytes), true);
  // Whatever the read skips, guesses or finds cut short is an error of the
  // audit (data may be missing); only repairs that keep every value are fixes.
  for (const TokenIssue& is : tokens->issues) {
    AuditCode c = is.kind == ReadFailure::MissingValue ? AuditCode::TruncatedData : AuditCode::SkippedLine;
    r.audit.error(c, is.message + " (line " + std::to_string(is.line) + ")");
  }
  if (tokens->size() == 0) throw ReadError(ReadFailure::Empty, "no DXF data to recover");
  // Lines of numbers and words pair up as tags in almost any text file; a
  // DXF file has its sections. Without one there is nothing to recover.
  bool has_section = false;
  for (std::size_t i = 0; i < tokens->size() && !has_section; ++i) {
    if (tokens->code(i) != 0) continue;
    // Trimming lets a padded value such as "  SECTION\r" match.
    std::string_view v = tokens->value(i);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
    has_section = v == "SECTION";
  }
  if (!has_section) throw ReadError(ReadFailure::NotDxf, "no SECTION in the data: not a DXF file");
  std::string enc;
  // An encoding given by the caller wins over what the file declares. The builder is told which
  // case applies.
  bool is_default = opts.encoding.empty();
  if (is_default) {
    enc = default_encoding(tokens->acadver, tokens->codepage);
  } else {
    auto e = canonical_encoding(opts.encoding);
    if (!e) throw ReadError(ReadFailure::UnknownEncoding, "unknown text encoding: " + opts.encoding);
    enc = *e;
  }
  // The non-null audit is what selects tolerant mode in the builder.
  DocumentBuilder b(tokens, enc, is_default, &r.audit);
  r.doc = b.build();
  DocumentAuditor(*r.doc, r.audit).run();
  return r;
}

RecoverResult recover_file(const std::string& path, const ReadOptions& opts) {
  return recover_bytes(read_file_bytes(path), opts);
}

}  // namespace korvane::dxf
