// Our DXF document library.
//
// Reading:
//   auto doc = dxf::Document::read_file(path);             // library's encoding rule
//   auto doc = dxf::Document::read_file(path, {"cp932"});  // chosen encoding, strict
//   // or tokenise once and try several encodings on the same tokens:
//   auto tokens = dxf::tokenize(dxf::read_file_bytes(path));
//   auto doc = dxf::Document::read_tokens(tokens, {"utf-8"});
// A strict read throws dxf::ReadError; its failure() names the rule that
// fired (see ReadFailure in dxf_tokenizer.h). dxf::recover_file()
// (dxf_recover.h) repairs instead and returns the document with an Audit of
// fixes and errors left.
//
// Walking the drawing:
//   for (dxf::Entity* e : doc->modelspace()) {
//     if (e->type() == "LINE") { dxf::Line l = dxf::line_of(*e); ... }   // dxf_entities.h
//   }
//   e->layer(), e->color(), e->handle(); e->sub_entities() holds the VERTEX of
//   a POLYLINE and the ATTRIB of an INSERT; doc->by_handle("1A") finds any
//   record, dead ones included (is_alive(), in_modelspace()).
//   doc->block("NAME") gives a Block (base point, entities); dxf_blocks.h
//   places a block reference's contents in world coordinates and gives
//   block extents; dxf_geometry.h has Ocs, BSpline and aci_to_rgb().
//
// Writing and editing (dxf_writer.h): save(doc, path), to_dxf_string(doc),
// clone(doc), create_document() for a new R2010 drawing, make_line() & co.
// with add_entity(), copy_entity(), delete_entity(), explode_insert(),
// polyline vertex edits, add_layer(), add_block(), delete_block().
//
// Every record keeps its tags in file order, so what this library does not
// understand is written back untouched. Values are UTF-8 for texts and the
// text as written for numbers (so numbers round-trip exactly). Entities
// belong to their document and live as long as it does; a model reference
// to one is (shared document, handle).
//
// Thread safety: a Document may be read from several threads at once when
// nobody changes it; changes need exclusive access.
#pragma once

#include "io/dxf/dxf_geometry.h"
#include "io/dxf/dxf_handle_index.h"
#include "io/dxf/dxf_tokenizer.h"

#include <algorithm>
#include <any>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvane::dxf {

class Document;
struct Block;

// A tag as seen from outside: group code and value text. The view lives as
// long as the entity is not changed and the document exists.
struct Tag {
  int code = 0;
  std::string_view value;
};

// A tag that owns its value (UTF-8 for texts).
struct OwnedTag {
  int code = 0;
  std::string value;
  friend bool operator==(const OwnedTag&, const OwnedTag&) = default;
};

// Where a record lives in the document.
enum class Space : std::uint8_t {
  None,      // detached (a copy not yet added, a virtual entity)
  Classes,   // CLASSES section
  Table,     // a table head (type "TABLE"), entry or ENDTAB
  Block,     // BLOCK/ENDBLK records and the entities of a block definition
  Entities,  // the ENTITIES section (modelspace, or paperspace with group 67 = 1)
  Objects,   // OBJECTS section
  Other,     // records of sections this library keeps raw
};

// One record of the file: an entity, table entry, object or class, with its
// ordered tags (excluding the leading "0 TYPE" tag).
class Entity {
 public:
  // A detached record made in code; add it to a document to give it a place.
  Entity(std::string type, std::vector<OwnedTag> tags);
  // An empty detached record (used by the document's pool).
  Entity() = default;
  Entity(const Entity&) = delete;
  Entity& operator=(const Entity&) = delete;

  const std::string& type() const { return *type_; }
  // Handle (group 5, 105 for DIMSTYLE); 0/"" when the record has none.
  std::uint64_t handle_value() const { return handle_; }
  std::string handle() const { return handle_ ? format_handle(handle_) : std::string(); }
  // Owner handle (the first group 330 outside the 102 groups); 0/"" when none.
  std::uint64_t owner_value() const { return owner_; }
  std::string owner() const { return owner_ ? format_handle(owner_) : std::string(); }
  bool is_alive() const { return alive_; }
  // True when the handle was given in memory (the file had none).
  bool implicit_handle() const { return implicit_handle_; }
  Space space() const { return space_; }
  // True for entities of the ENTITIES section that belong to the modelspace.
  bool in_modelspace() const { return alive_ && space_ == Space::Entities && !paperspace_; }
  bool in_paperspace() const { return space_ == Space::Entities && paperspace_; }
  // The block definition holding this entity, or nullptr.
  const Block* block() const { return block_; }
  // The POLYLINE or INSERT of a VERTEX, ATTRIB or SEQEND, else nullptr.
  Entity* parent() const { return parent_; }
  // VERTEX records of a POLYLINE, ATTRIB records of an INSERT, in order.
  const std::vector<Entity*>& sub_entities() const;
  // The closing SEQEND of a POLYLINE or of an INSERT with attributes.
  Entity* seqend() const { return extra_ ? extra_->seqend : nullptr; }
  Document* document() const { return doc_; }

  // All tags in file order.
  std::size_t tag_count() const;
  Tag tag(std::size_t i) const;
  std::vector<OwnedTag> tags() const;

  // Attribute access: the first tag with `code` among the record's own
  // attributes, i.e. before any extended data (1001) and outside the 102
  // application groups.
  std::optional<std::string_view> get(int code) const;
  bool has(int code) const { return get(code).has_value(); }
  std::string get_string(int code, std::string_view def = {}) const;
  double get_double(int code, double def = 0.0) const;
  long long get_int(int code, long long def = 0) const;
  // Point from x = code, y = code + 10, z = code + 20 (z 0 when missing).
  std::optional<Vec3> get_point(int code) const;
  Vec3 get_point_or(int code, Vec3 def) const { return get_point(code).value_or(def); }
  // Every value of `code` among the attributes, in order.
  std::vector<std::string_view> get_all(int code) const;

  // Common properties with their DXF defaults.
  std::string layer() const;             // group 8, "0"
  int color() const;                     // group 62, 256 (BYLAYER)
  std::optional<std::uint32_t> true_color() const;  // group 420, 0xRRGGBB
  std::string linetype() const;          // group 6, "BYLAYER"
  Vec3 extrusion() const;                // group 210, (0, 0, 1)
  // Name of a table entry, block or other named record (group 2), "" when none.
  std::string name() const { return get_string(2); }

  // Changes. Each makes the record own its tags; views from tag() and get()
  // taken before are invalid afterwards.
  // Replaces the value of the first attribute tag `code`, or appends the tag
  // before any extended data when there is none.
  void set(int code, std::string_view value);
  void set_double(int code, double v);
  void set_int(int code, long long v);
  // Sets x/y/z of a point (appends the three tags when missing).
  void set_point(int code, const Vec3& p);
  // Removes every attribute tag `code`.
  void discard(int code);
  // Replaces all tags (the handle and owner are taken from the new tags).
  void replace_tags(std::vector<OwnedTag> tags);

 private:
  friend class Document;
  friend class DocumentBuilder;
  friend class DocumentEditor;
  friend class DocumentAuditor;
  void own_tags();
  void refresh_ids();
  template <class F>
  void for_each_attr(F&& f) const;

  // What only some records have, kept apart so that the many others stay
  // small: the children of a POLYLINE or of an INSERT with attributes, and
  // what a record made in code owns.
  struct Extra {
    Entity* seqend = nullptr;
    std::vector<Entity*> subs;
    std::string own_type;  // type storage of detached records
    // Children of a detached record (owned here until the record is added).
    std::vector<std::unique_ptr<Entity>> detached_children;
  };
  // The record's Extra, made on first use.
  Extra& extra() {
    if (!extra_) extra_ = std::make_unique<Extra>();
    return *extra_;
  }

  const std::string* type_ = nullptr;
  Document* doc_ = nullptr;
  Entity* parent_ = nullptr;
  const Block* block_ = nullptr;
  std::unique_ptr<std::vector<OwnedTag>> owned_;  // when set, the tags; else the token span
  std::unique_ptr<Extra> extra_;
  std::uint64_t handle_ = 0;
  std::uint64_t owner_ = 0;
  std::uint32_t first_ = 0;  // first token of the span
  std::uint32_t count_ = 0;  // number of tokens
  Space space_ = Space::None;
  bool alive_ = true;
  bool paperspace_ = false;
  bool implicit_handle_ = false;  // handle given in memory only, not written

 public:
  // Adds a child (VERTEX, ATTRIB, or SEQEND when `is_seqend`) to a detached record.
  void add_detached_child(std::unique_ptr<Entity> child, bool is_seqend = false);
};

// A header variable: "$NAME" with its value tags.
struct HeaderVar {
  std::string name;
  std::vector<OwnedTag> values;
};

// A table: its head record (type "TABLE", name in group 2), entries, ENDTAB.
struct Table {
  std::string name;  // "LAYER", "LTYPE", ... as written (upper case)
  Entity* head = nullptr;
  std::vector<Entity*> entries;
  Entity* endtab = nullptr;
};

// A block definition of the BLOCKS section.
struct Block {
  std::string name;
  Entity* block = nullptr;   // the BLOCK record
  Entity* endblk = nullptr;  // the ENDBLK record
  std::vector<Entity*> entities;
  // Base point (group 10 of the BLOCK record).
  Vec3 base_point() const;
  // Block flags (group 70): 1 anonymous, 4 xref, ...
  int flags() const;
  bool is_layout() const;  // *Model_Space, *Paper_Space...
  // Handle of the BLOCK_RECORD entry of this block (R2000 and later), 0 when none.
  std::uint64_t record_handle = 0;
  // Entities in order, without the dead ones.
  std::vector<Entity*> live_entities() const;
};

// A section this library keeps as it is (THUMBNAILIMAGE, ACDSDATA, ...).
struct RawSection {
  std::string name;
  std::vector<Entity*> records;
};

struct ReadOptions {
  // Text encoding of the file (any alias of canonical_encoding()); empty for
  // the library's own choice (utf-8 from AC1021, else $DWGCODEPAGE, else
  // cp1252). Decoding is strict: a text the encoding cannot decode fails
  // the read.
  std::string encoding;
};

class Document {
 public:
  // ---- reading (strict: throws ReadError on the first fault)
  static std::shared_ptr<Document> read_file(const std::string& path, const ReadOptions& opts = {});
  static std::shared_ptr<Document> read_string(std::string bytes, const ReadOptions& opts = {});
  static std::shared_ptr<Document> read_tokens(std::shared_ptr<const TokenBuffer> tokens,
                                               const ReadOptions& opts = {});

  // Drops what the document no longer needs of the file once it is read:
  // the code lines and line ends, and the value lengths (see TokenBuffer).
  // Records, tags and what is written stay the same; views from tag() and
  // get() taken before are invalid afterwards (it is a change). A buffer
  // that something else still holds (several documents read from one
  // tokenize()) is left alone, and the call returns false; true when the
  // document's storage is compact. read_file() and read_string() call it
  // themselves; after read_tokens() and the recover read it is the
  // caller's to call.
  bool compact_storage();
  // True when the document's tokens are in the compact layout.
  bool storage_is_compact() const { return !tokens_ || tokens_->compact; }

  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document();

  // ---- file properties
  // $ACADVER ("AC1009" when the file has none).
  const std::string& version() const { return version_; }
  // The text encoding the document was read with (canonical name).
  const std::string& encoding() const { return encoding_; }
  // The encoding its texts are written in (see output_encoding()).
  std::string output_encoding() const;
  // True when the encoding came from the library's own rule.
  bool encoding_is_default() const { return encoding_is_default_; }
  // Line end of the file ("\n", "\r\n" or "\r"); used when writing.
  const std::string& line_end() const { return line_end_; }
  void set_line_end(std::string le) { line_end_ = std::move(le); }
  bool was_binary() const { return binary_; }

  // ---- header
  const std::vector<HeaderVar>& header() const { return header_; }
  const HeaderVar* header_var(std::string_view name) const;
  std::optional<std::string> header_string(std::string_view name) const;
  std::optional<double> header_double(std::string_view name) const;
  std::optional<Vec3> header_point(std::string_view name) const;
  // Sets a variable (replacing its values, or appending it at the end).
  void set_header(std::string_view name, std::vector<OwnedTag> values);
  // Custom properties ($CUSTOMPROPERTYTAG / $CUSTOMPROPERTY pairs), in order.
  std::vector<std::pair<std::string, std::string>> custom_vars() const;
  void append_custom_var(std::string_view tag, std::string_view value);

  // ---- classes, tables, blocks, objects, raw sections
  const std::vector<Entity*>& classes() const { return classes_; }
  const std::vector<Table*>& tables() const { return tables_; }
  // Table by name ("LAYER", case-insensitive), nullptr when missing.
  Table* table(std::string_view name) const;
  // Entry of a table by name (case-insensitive), nullptr when missing.
  Entity* table_entry(std::string_view table_name, std::string_view entry_name) const;
  Entity* layer(std::string_view name) const { return table_entry("LAYER", name); }
  Entity* linetype(std::string_view name) const { return table_entry("LTYPE", name); }
  Entity* text_style(std::string_view name) const { return table_entry("STYLE", name); }
  const std::vector<Block*>& blocks() const { return blocks_; }
  Block* block(std::string_view name) const;
  const std::vector<Entity*>& objects() const { return objects_; }
  const std::vector<RawSection*>& raw_sections() const { return raw_sections_; }

  // ---- entities
  // Every record of the ENTITIES section in file order (modelspace and
  // paperspace, the dead ones excluded).
  const std::vector<Entity*>& entities() const;
  // The modelspace entities in file order (cached; cheap to call).
  const std::vector<Entity*>& modelspace() const;
  // Handle of the *Model_Space BLOCK_RECORD ("" for R12 files).
  std::string modelspace_owner() const;
  // Any record by handle, dead ones included; nullptr when unknown.
  Entity* by_handle(std::uint64_t h) const;
  Entity* by_handle(std::string_view h) const;

  // ---- extra in-memory attributes (never written)
  std::map<std::string, std::any>& attributes() { return attributes_; }
  const std::map<std::string, std::any>& attributes() const { return attributes_; }

  // ---- internals shared with the entity and the writer
  std::string_view token_value(std::uint32_t index) const;
  // Size of the text the document was read from (a hint for writers).
  std::size_t tokens_bytes_hint() const {
    return tokens_ ? std::max(tokens_->source_size, tokens_->bytes.size()) + 4096 : 4096;
  }
  // Number of tags the document was read from.
  std::size_t tokens_tag_count() const { return tokens_ ? tokens_->tokens.size() : 0; }
  std::uint64_t next_handle();

 private:
  friend class DocumentBuilder;
  friend class DocumentEditor;
  friend class DocumentAuditor;
  friend class Entity;
  Document();
  Entity* new_entity();
  const std::string* intern_type(std::string_view t);
  void invalidate() const {
    cache_valid_ = false;
    names_valid_ = false;
  }
  void invalidate_modelspace() const { cache_valid_ = false; }
  void invalidate_names() const { names_valid_ = false; }
  void build_name_index() const;

  std::shared_ptr<const TokenBuffer> tokens_;
  std::vector<std::uint32_t> decoded_;  // per tokens_->to_decode: offset into arena_ (or ~0 = raw)
  std::vector<std::uint32_t> decoded_len_;
  std::string arena_;

  std::string version_ = "AC1009";
  std::string encoding_ = "cp1252";
  bool encoding_is_default_ = true;
  std::string line_end_ = "\n";
  bool binary_ = false;

  std::vector<std::string> section_order_;
  std::vector<HeaderVar> header_;
  std::vector<Entity*> classes_;
  std::vector<Table*> tables_;
  std::vector<Block*> blocks_;
  std::vector<Entity*> entities_;
  std::vector<Entity*> objects_;
  std::vector<RawSection*> raw_sections_;

  std::deque<Entity> pool_;
  std::deque<Table> table_pool_;
  std::deque<Block> block_pool_;
  std::deque<RawSection> raw_pool_;
  std::deque<std::string> type_names_;
  std::unordered_map<std::string_view, const std::string*> type_index_;
  HandleIndex handles_;
  std::uint64_t next_handle_ = 1;

  // Caches built on first use; the mutex lets several readers share a
  // document that nobody changes.
  mutable std::mutex cache_mutex_;
  mutable std::atomic<bool> cache_valid_{false};
  mutable std::atomic<bool> names_valid_{false};
  std::size_t handseed_index_ = static_cast<std::size_t>(-1);
  bool structure_changed_ = false;  // edits added or removed records
  // The live records of the ENTITIES section and the modelspace ones; a
  // list that would be a copy of entities_ (every record alive, none in
  // the paperspace) is entities_ itself, and its cache stays empty.
  mutable std::vector<Entity*> modelspace_cache_;
  mutable std::vector<Entity*> entities_cache_;
  mutable bool entities_all_live_ = false;
  mutable bool modelspace_all_ = false;
  const std::vector<Entity*>& modelspace_list() const { return modelspace_all_ ? entities_ : modelspace_cache_; }
  const std::vector<Entity*>& entities_list() const { return entities_all_live_ ? entities_ : entities_cache_; }
  mutable std::unordered_map<std::string, Block*> block_index_;
  mutable std::unordered_map<std::string, Entity*> entry_index_;  // "TABLE\nNAME" upper case

  std::map<std::string, std::any> attributes_;
};

// Upper-case form of an ASCII name (non-ASCII bytes unchanged), for the
// case-insensitive name lookups of DXF.
std::string upper_name(std::string_view s);
// True when a table entry or block name holds a character DXF forbids
// (< > / \ " : ; ? * | = `, '*' allowed only as the first character).
bool has_forbidden_name_char(std::string_view name);

}  // namespace korvane::dxf
