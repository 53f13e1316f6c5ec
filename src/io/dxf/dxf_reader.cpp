/*
 * Builds a Document from a token buffer in one forward walk. build() decodes the texts, then hands
 * the token range of each section to a reader, which cuts it at the code 0 tags; make_record()
 * turns a piece into an entity that refers to its tokens by index. finish() runs last, because new
 * handles can only be chosen once those in use are known. Without an Audit (strict mode) a fault
 * is thrown as a ReadError; with one (tolerant mode) fault() returns, and the code after it
 * repairs or drops the data and logs that.
 */
#include "io/dxf/dxf_reader.h"

#include "io/dxf/dxf_encoding.h"

#include "core/platform/parallel_for.h"

#include <algorithm>

namespace korvane::dxf {

namespace {

// The result is a view into the characters of `s`, so it lives no longer than they do.
std::string_view trim_view(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Syntax check of a decimal real: blanks, sign, digits with an optional
// point, optional exponent, blanks. Faster than converting.
bool is_real(std::string_view s) {
  std::size_t i = 0, n = s.size();
  while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  while (n > i && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r')) --n;
  if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t digits = 0;
  while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "+" fail.
  if (!digits) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t ed = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++ed;
    if (!ed) return false;
  }
  // Anything left over fails the check, as in "1.5 2" or "3mm".
  return i == n;
}

bool is_integer(std::string_view s) {
  std::size_t i = 0, n = s.size();
  while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  while (n > i && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r')) --n;
  if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
  // Blank values and a lone sign end here.
  if (i == n) return false;
  for (; i < n; ++i) {
    // The whole string goes to is_real(), so "70.0" passes, and so does "1e3".
    if (s[i] < '0' || s[i] > '9') return is_real(s);  // whole numbers written as reals are accepted
  }
  return true;
}

// Value types other than the numeric ones listed here pass unchecked.
bool value_ok(int code, std::string_view v) {
  switch (value_type_of(code)) {
    case ValueType::Double: return is_real(v);
    case ValueType::Int16:
    case ValueType::Int32:
    case ValueType::Int64:
    case ValueType::Bool: return is_integer(v);
    default: return true;
  }
}

}  // namespace

DocumentBuilder::DocumentBuilder(std::shared_ptr<const TokenBuffer> tokens, std::string encoding,
                                 bool encoding_is_default, Audit* audit)
    : tb_(std::move(tokens)), audit_(audit) {
  doc_ = std::shared_ptr<Document>(new Document());
  // Records hold token indexes, not copies, so the document must keep the buffer alive.
  doc_->tokens_ = tb_;
  doc_->encoding_ = std::move(encoding);
  doc_->encoding_is_default_ = encoding_is_default;
  doc_->line_end_ = tb_->line_end;
  doc_->binary_ = tb_->binary;
  // Upper case matters, since versions are compared as strings further on, as in version_ >
  // "AC1009".
  if (!tb_->acadver.empty()) doc_->version_ = upper_name(trim_view(tb_->acadver));
  n_ = tb_->size();
  // Drawings have a dozen or more tags a record; the index grows when they
  // have fewer.
  doc_->handles_.reserve(n_ / 16 + 16);
}

// Throws in strict mode and returns in tolerant mode. Code after a call may therefore use audit_
// without a null test, and whatever stands before the call runs in both modes.
void DocumentBuilder::fault(ReadFailure kind, const std::string& msg, std::size_t token) {
  if (!audit_) throw ReadError(kind, msg, tb_->line_number(token));
}

// For the d-th token listed in to_decode, decoded_ and decoded_len_ give the place of its text in
// arena_. An offset of ~0u means that the raw value already is the text.
void DocumentBuilder::decode_texts() {
  const TokenBuffer& tb = *tb_;
  doc_->decoded_.assign(tb.to_decode.size(), ~0u);
  doc_->decoded_len_.assign(tb.to_decode.size(), 0);
  TextDecoder dec(doc_->encoding_, true);
  TextDecoder lenient(doc_->encoding_, false);
  std::string buf;
  std::size_t failures = 0;
  for (std::size_t d = 0; d < tb.to_decode.size(); ++d) {
    std::uint32_t k = tb.to_decode[d];
    std::string_view raw = tb.value(k);
    buf.clear();
    if (!dec.decode(raw, buf)) {
      if (!audit_) {
        throw ReadError(ReadFailure::Decoding, "text cannot be decoded as " + doc_->encoding_,
                        tb.line_number(k));
      }
      // Drops whatever the first decoder wrote before it failed, which would otherwise stand in
      // front of the lenient result.
      buf.clear();
      lenient.decode(raw, buf);
      ++failures;
    }
    if (has_dxf_escapes(buf)) buf = decode_dxf_escapes(buf);
    if (buf == raw) continue;
    // An offset rather than a pointer, since arena_ may move its characters as it grows.
    doc_->decoded_[d] = static_cast<std::uint32_t>(doc_->arena_.size());
    doc_->decoded_len_[d] = static_cast<std::uint32_t>(buf.size());
    doc_->arena_ += buf;
  }
  if (failures && audit_) {
    audit_->error(AuditCode::DecodingError,
                std::to_string(failures) + " texts had bytes that " + doc_->encoding_ +
                    " cannot decode; replaced by U+FFFD");
  }
}

// The strict counterpart of repair_values(). A token is bad when a code of 10 or above holds a
// value of the wrong form, or when the x of a point is not followed at once by its y, whose code
// is 10 higher.
void DocumentBuilder::validate_numbers() {
  const TokenBuffer& tb = *tb_;
  const auto bad = [&](std::size_t i) {
    const int code = tb.code(i);
    return (code >= 10 && !value_ok(code, tb.value(i))) ||
           (is_point_code(code) && (i + 1 >= n_ || tb.code(i + 1) != code + 10));
  };
  // The first bad token is looked for in bands on several threads; the one
  // found is reported as a walk from the start would report it.
  constexpr std::size_t kTokensPerBand = 1 << 18;
  // One band for each full 262144 tokens, from 1 to 8: 1,000,000 tokens give 3 bands, fewer than
  // 524288 a single one.
  const std::size_t bands = std::clamp<std::size_t>(n_ / kTokensPerBand, 1, 8);
  // Each band writes only its own slot, so no lock is needed; n_ stands for nothing found.
  std::vector<std::size_t> first_bad(bands, n_);
  parallel_for(
      bands,
      [&](std::size_t b) {
        // `bad` may look at token i + 1 in the next band, so a point split by a band edge is still
        // checked. The buffer is only read here, which makes that possible without locking.
        for (std::size_t i = n_ * b / bands, end = n_ * (b + 1) / bands; i < end; ++i) {
          if (bad(i)) {
            first_bad[b] = i;
            return;
          }
        }
      },
      1, static_cast<unsigned>(bands));
  // The bands follow file order, so the smallest index is the first bad token of the file.
  const std::size_t i = *std::min_element(first_bad.begin(), first_bad.end());
  if (i == n_) return;
  const int code = tb.code(i);
  // A token with both faults is reported for its value; a missing y is what remains when the value
  // is in order.
  if (code >= 10 && !value_ok(code, tb.value(i))) {
    fault(ReadFailure::BadNumber,
          "invalid value \"" + std::string(tb.value(i).substr(0, 40)) + "\" for group code " + std::to_string(code), i);
  }
  fault(ReadFailure::BadNumber, "point of group code " + std::to_string(code) + " without its y value", i);
}

void DocumentBuilder::repair_values(Entity* e) {
  // Tolerant mode: numbers that do not parse keep their numeric part, and
  // the coordinates of a point are gathered by group code wherever they
  // stand in the record (old writers put 10, 11, 20, 21).
  bool bad = false;
  // This loop only looks, so a record in order keeps its token range and gets no copy of its tags.
  for (std::size_t i = 0; i < e->tag_count() && !bad; ++i) {
    Tag t = e->tag(i);
    if (t.code >= 10 && !value_ok(t.code, t.value)) bad = true;
    if (is_point_code(t.code) && (i + 1 >= e->tag_count() || e->tag(i + 1).code != t.code + 10)) bad = true;
  }
  if (!bad) return;
  // The token buffer is shared and const, so the repair works on a copy, which becomes the
  // record's own tags at the end.
  std::vector<OwnedTag> in = e->tags();
  for (OwnedTag& t : in) {
    if (t.code >= 10 && !value_ok(t.code, t.value)) {
      ValueType vt = value_type_of(t.code);
      std::string fixed = vt == ValueType::Double ? format_double(parse_double_lenient(t.value))
                                                  : std::to_string(parse_int_lenient(t.value));
      audit_->error(AuditCode::InvalidNumber,
                  "value \"" + t.value.substr(0, 40) + "\" of group code " + std::to_string(t.code) +
                      " replaced by " + fixed,
                  e->handle());
      t.value = fixed;
    }
  }
  // Marks tags already written to `out`, so that a coordinate pulled forward is not written again
  // at its old place.
  std::vector<bool> taken(in.size(), false);
  // The first free tag of `code` after `i`, before the next x of the same
  // point code (a later point's own coordinate) or the record's extended data.
  auto find_free = [&](std::size_t i, int code, int x_code) -> std::optional<std::size_t> {
    for (std::size_t k = i + 1; k < in.size(); ++k) {
      if (taken[k]) continue;
      if (in[k].code == x_code || (in[k].code == 1001 && x_code < 1000)) return std::nullopt;
      if (in[k].code == code) return k;
    }
    return std::nullopt;
  };
  std::vector<OwnedTag> out;
  out.reserve(in.size() + 2);
  bool moved = false;
  // Example: codes 10, 11, 20, 21 come out as 10, 20, 11, 21. At 10 the y is found two places on
  // and pulled forward; at 11 the next tag is already taken, so 21 is pulled in. When the y stands
  // in its right place no z is searched for; it follows in its own turn.
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (taken[i]) continue;
    taken[i] = true;
    out.push_back(in[i]);
    const int code = in[i].code;
    if (!is_point_code(code)) continue;
    if (auto y = find_free(i, code + 10, code)) {
      moved |= *y != i + 1;
      taken[*y] = true;
      out.push_back(in[*y]);
      // A z that stands apart from its point joins it as well.
      if (*y != i + 1) {
        if (auto z = find_free(*y, code + 20, code)) {
          taken[*z] = true;
          out.push_back(in[*z]);
        }
      }
    } else {
      // Nothing to take the y value from: the point is not what the file
      // meant, which is a loss and reported as one.
      out.push_back({code + 10, "0.0"});
      audit_->error(AuditCode::MissingCoordinate,
                    "point of group code " + std::to_string(code) + " without its y value; y = 0 used", e->handle());
    }
  }
  // A y filled in with 0 has its own audit entry and does not count as moved.
  if (moved) {
    audit_->fix(AuditCode::StructureRepaired, e->type() + " coordinates gathered by group code", e->handle());
  }
  e->replace_tags(std::move(out));
}

// Index of the next code 0 tag after i, or n_ when there is none. The result is greater than i,
// which keeps the readers' loops moving. It knows nothing of section ends, so callers cap it with
// their `end`.
std::size_t DocumentBuilder::record_end(std::size_t i) const {
  std::size_t j = i + 1;
  while (j < n_ && tb_->code(j) != 0) ++j;
  return j;
}

// False past the last token, so a reader can test the position where its range ended.
bool DocumentBuilder::is0(std::size_t i, std::string_view name) const {
  return i < n_ && tb_->code(i) == 0 && trim_view(tb_->value(i)) == name;
}

// Empty past the end and for a token that does not start a record; recover_orphans() uses this to
// spot loose tags.
std::string_view DocumentBuilder::type_at(std::size_t i) const {
  return i < n_ && tb_->code(i) == 0 ? trim_view(tb_->value(i)) : std::string_view();
}

// Makes the entity for tokens [i, j), where i is the code 0 tag with the type. That tag is not
// part of the entity's tags: i = 100 and j = 112 give first_ = 101 and count_ = 11.
Entity* DocumentBuilder::make_record(std::size_t i, std::size_t j, Space space, const Block* block) {
  Entity* e = doc_->new_entity();
  std::string_view type = type_at(i);
  bool upper = true;
  // Only a type with lower-case letters costs a converted copy.
  for (char c : type) upper &= !(c >= 'a' && c <= 'z');
  e->type_ = upper ? doc_->intern_type(type) : doc_->intern_type(upper_name(type));
  e->first_ = static_cast<std::uint32_t>(i + 1);
  e->count_ = static_cast<std::uint32_t>(j - i - 1);
  e->space_ = space;
  e->block_ = block;
  // The order matters: the repair may replace the tags, refresh_ids() has to see the result, and
  // register_handle() reads handle_.
  if (audit_) repair_values(e);
  e->refresh_ids();
  register_handle(e, i);
  return e;
}

// Enters the record in the handle index, or queues it for finish() to give it a new handle.
// DIMSTYLE carries its handle in group 105 instead of 5. A missing or blank handle is queued
// without complaint; one that does not parse is a fault.
void DocumentBuilder::register_handle(Entity* e, std::size_t token) {
  if (!e->handle_) {
    auto h = e->get(e->type() == "DIMSTYLE" ? 105 : 5);
    if (h && !trim_view(*h).empty() && !parse_handle(*h)) {
      fault(ReadFailure::BadHandle, "invalid handle \"" + std::string(h->substr(0, 20)) + "\"", token);
      audit_->fix(AuditCode::InvalidHandle, "invalid handle \"" + std::string(h->substr(0, 20)) + "\" replaced");
      needs_handle_.push_back(e);
      return;
    }
    needs_handle_.push_back(e);
    return;
  }
  // The first record with a handle keeps it. A later one is set to 0 and queued, so a lookup of
  // that handle leads to the first.
  if (!doc_->handles_.emplace(e->handle_, e)) {
    fault(ReadFailure::DuplicateHandle, "duplicate handle " + e->handle(), token);
    audit_->fix(AuditCode::DuplicateHandle, "duplicate handle " + e->handle() + " replaced", e->handle());
    e->handle_ = 0;
    needs_handle_.push_back(e);
  }
}

// Reports the name but leaves it as it is; references by name would not follow a change. A BLOCK
// with an empty name() is judged by group 3, just as read_blocks() names it.
void DocumentBuilder::check_name(Entity* e, std::size_t token) {
  std::string name = e->name();
  if (name.empty() && e->type() == "BLOCK") name = e->get_string(3);
  if (!has_forbidden_name_char(name)) return;
  fault(ReadFailure::InvalidName, "name with a forbidden character: \"" + name + "\"", token);
  audit_->error(AuditCode::InvalidName, "name with a forbidden character kept: \"" + name + "\"", e->handle());
}

// Index of the ENDSEC that closes the section. If another SECTION comes first, tolerant mode stops
// there so that it can be read as well, while strict mode gets n_, which build() reports as
// unterminated.
std::size_t DocumentBuilder::section_end(std::size_t i) const {
  for (std::size_t j = i; j < n_; ++j) {
    if (tb_->code(j) != 0) continue;
    std::string_view v = trim_view(tb_->value(j));
    if (v == "ENDSEC") return j;
    if (v == "SECTION") return audit_ ? j : n_;
  }
  return n_;
}

void DocumentBuilder::read_header(std::size_t i, std::size_t end) {
  HeaderVar* cur = nullptr;
  for (; i < end; ++i) {
    const int code = tb_->code(i);
    if (code == 9) {
      doc_->header_.push_back({std::string(trim_view(doc_->token_value(static_cast<std::uint32_t>(i)))), {}});
      // Taken anew after each push_back, so no pointer to an older element is used once the
      // container has grown.
      cur = &doc_->header_.back();
      continue;
    }
    if (!cur && code == 999) continue;  // a comment
    if (!cur) {
      fault(ReadFailure::Structure, "header value without a variable name", i);
      audit_->error(AuditCode::StructureRepaired, "header value without a variable name dropped");
      continue;
    }
    std::string v(doc_->token_value(static_cast<std::uint32_t>(i)));
    // Header values do not become records, so repair_values() never sees them and the number
    // repair is done here.
    if (audit_ && code >= 10 && !value_ok(code, v)) {
      std::string fixed = value_type_of(code) == ValueType::Double ? format_double(parse_double_lenient(v))
                                                                     : std::to_string(parse_int_lenient(v));
      audit_->error(AuditCode::InvalidNumber, "header value of " + cur->name + " replaced by " + fixed);
      v = fixed;
    }
    cur->values.push_back({code, std::move(v)});
  }
}

// For sections whose records stand side by side without children. Sections without a reader of
// their own come through here too, which keeps their contents.
void DocumentBuilder::read_records(std::size_t i, std::size_t end, std::vector<Entity*>& out, Space space) {
  while (i < end) {
    std::size_t j = record_end(i);
    if (j > end) j = end;
    out.push_back(make_record(i, j, space, nullptr));
    i = j;
  }
}

// Finds the table for an entry that stands outside one, or makes it when absent; nullptr for types
// that are not table entries. To be called in tolerant mode only, since audit_ is used without a
// test.
Table* DocumentBuilder::adopting_table(std::string_view entry_type) {
  static constexpr std::string_view kEntryTypes[] = {"APPID", "BLOCK_RECORD", "DIMSTYLE", "LAYER", "LTYPE",
                                                     "STYLE", "UCS",          "VIEW",     "VPORT"};
  const std::string name = upper_name(entry_type);
  if (std::find(std::begin(kEntryTypes), std::end(kEntryTypes), name) == std::end(kEntryTypes)) return nullptr;
  if (Table* t = doc_->table(name)) return t;
  // tables_ stores pointers into table_pool_, so the pool must not move its elements.
  Table& t = doc_->table_pool_.emplace_back();
  t.name = name;
  Entity* head = doc_->new_entity();
  head->type_ = doc_->intern_type("TABLE");
  std::vector<OwnedTag> tags{{2, name}};
  // Subclass markers (group 100) belong to versions after AC1009, which is R12.
  if (doc_->version_ > "AC1009") tags.push_back({100, "AcDbSymbolTable"});
  tags.push_back({70, "0"});
  // This head has no tokens to point at, so the entity owns its tags.
  head->owned_ = std::make_unique<std::vector<OwnedTag>>(std::move(tags));
  head->space_ = Space::Table;
  // Its handle has to wait for finish(), since later records may still bring in handles of their
  // own.
  needs_handle_.push_back(head);
  t.head = head;
  doc_->tables_.push_back(&t);
  audit_->fix(AuditCode::MissingTable, name + " table made for entries outside a table");
  return &t;
}

void DocumentBuilder::read_tables(std::size_t i, std::size_t end) {
  while (i < end) {
    if (!is0(i, "TABLE")) {
      std::size_t j = std::min(record_end(i), end);
      const std::string type(type_at(i));
      fault(ReadFailure::Structure, "record \"" + type + "\" outside a table", i);
      // A table entry keeps its place in its table, which is rebuilt when
      // the file lost its head; anything else is dropped.
      if (Table* t = adopting_table(type)) {
        Entity* e = make_record(i, j, Space::Table, nullptr);
        check_name(e, i);
        t->entries.push_back(e);
        audit_->fix(AuditCode::OrphanRecord, "record \"" + type + "\" outside a table put into the " + t->name +
                                                 " table");
      } else {
        audit_->error(AuditCode::OrphanRecord, "record \"" + type + "\" outside a table dropped");
      }
      i = j;
      continue;
    }
    std::size_t j = std::min(record_end(i), end);
    Table& t = doc_->table_pool_.emplace_back();
    t.head = make_record(i, j, Space::Table, nullptr);
    t.name = upper_name(trim_view(t.head->name()));
    doc_->tables_.push_back(&t);
    i = j;
    // A new TABLE also ends the loop, so a lost ENDTAB does not pull the next table in as entries.
    while (i < end && !is0(i, "ENDTAB") && !is0(i, "TABLE")) {
      std::size_t k = std::min(record_end(i), end);
      Entity* e = make_record(i, k, Space::Table, nullptr);
      check_name(e, i);
      t.entries.push_back(e);
      i = k;
    }
    if (is0(i, "ENDTAB")) {
      std::size_t k = std::min(record_end(i), end);
      t.endtab = make_record(i, k, Space::Table, nullptr);
      i = k;
    } else {
      // i can be n_ when the data stops here, so the index is held at the last token for the line
      // number.
      fault(ReadFailure::UnterminatedSection, "table " + t.name + " without ENDTAB", i < n_ ? i : n_ - 1);
      audit_->fix(AuditCode::StructureRepaired, "ENDTAB added to table " + t.name);
    }
  }
}

void DocumentBuilder::read_blocks(std::size_t i, std::size_t end) {
  while (i < end) {
    if (!is0(i, "BLOCK")) {
      std::size_t j = std::min(record_end(i), end);
      fault(ReadFailure::Structure, "record \"" + std::string(type_at(i)) + "\" outside a block", i);
      audit_->error(AuditCode::OrphanRecord, "record \"" + std::string(type_at(i)) + "\" outside a block dropped");
      i = j;
      continue;
    }
    std::size_t j = std::min(record_end(i), end);
    // The records of the block are given the address of b, so block_pool_ must keep its elements
    // in place.
    Block& b = doc_->block_pool_.emplace_back();
    b.block = make_record(i, j, Space::Block, &b);
    check_name(b.block, i);
    b.name = b.block->name();
    if (b.name.empty()) b.name = b.block->get_string(3);
    doc_->blocks_.push_back(&b);
    i = j;
    // The extent of the block is found first, so that read_entities() cannot run past ENDBLK or
    // into the next BLOCK. A block without entities has `stop` equal to i.
    std::size_t stop = i;
    while (stop < end && !is0(stop, "ENDBLK") && !is0(stop, "BLOCK")) stop = std::min(record_end(stop), end);
    read_entities(i, stop, b.entities, Space::Block, &b);
    i = stop;
    if (is0(i, "ENDBLK")) {
      std::size_t k = std::min(record_end(i), end);
      b.endblk = make_record(i, k, Space::Block, &b);
      i = k;
    } else {
      fault(ReadFailure::UnterminatedSection, "block " + b.name + " without ENDBLK", i < n_ ? i : n_ - 1);
      audit_->fix(AuditCode::StructureRepaired, "ENDBLK added to block " + b.name);
    }
  }
}

void DocumentBuilder::read_entities(std::size_t i, std::size_t end, std::vector<Entity*>& out, Space space,
                                    const Block* block) {
  while (i < end) {
    std::size_t j = std::min(record_end(i), end);
    std::string_view type = type_at(i);
    // Children are consumed together with their parent below, so one met here is stray. Only
    // tolerant mode drops it; strict mode lets it through as an entity of its own.
    if (type == "VERTEX" || type == "SEQEND" || type == "ATTRIB") {
      // A child without its POLYLINE or INSERT.
      if (audit_) {
        audit_->error(AuditCode::StrayRecord, std::string(type) + " without its parent dropped");
        i = j;
        continue;
      }
    }
    Entity* e = make_record(i, j, space, block);
    out.push_back(e);
    i = j;
    // A POLYLINE expects children in any case, even if none follow. An INSERT does so only when an
    // ATTRIB comes next, or when group 66 is 1 and a SEQEND comes next. For a plain INSERT `child`
    // stays empty, so no SEQEND is made for it.
    std::string_view child;
    if (type == "POLYLINE") child = "VERTEX";
    else if (type == "INSERT" && (type_at(i) == "ATTRIB" || (e->get_int(66, 0) == 1 && type_at(i) == "SEQEND")))
      child = "ATTRIB";
    if (child.empty()) continue;
    while (i < end && type_at(i) == child) {
      std::size_t k = std::min(record_end(i), end);
      Entity* c = make_record(i, k, space, block);
      c->parent_ = e;
      e->extra().subs.push_back(c);
      i = k;
    }
    if (i < end && type_at(i) == "SEQEND") {
      std::size_t k = std::min(record_end(i), end);
      Entity* s = make_record(i, k, space, block);
      s->parent_ = e;
      e->extra().seqend = s;
      i = k;
    } else {
      // A missing SEQEND is common in files of small writers; one is made
      // in memory (and written on save).
      Entity* s = doc_->new_entity();
      s->type_ = doc_->intern_type("SEQEND");
      // The empty tag list tells finish() to write the tags of this SEQEND once its handle is
      // known.
      s->owned_ = std::make_unique<std::vector<OwnedTag>>();
      s->space_ = space;
      s->block_ = block;
      s->parent_ = e;
      e->extra().seqend = s;
      needs_handle_.push_back(s);
      // This is not a fault: strict mode adds the SEQEND as well, just without a report.
      if (audit_) audit_->fix(AuditCode::MissingSeqend, "SEQEND added after " + std::string(type), e->handle());
    }
  }
}

std::shared_ptr<Document> DocumentBuilder::build() {
  // Tolerant mode goes on and returns a document without records.
  if (n_ == 0) {
    if (!audit_) throw ReadError(ReadFailure::Empty, "no DXF data");
  }
  // Done before the walk, because header values and names are taken from the document and not from
  // the raw buffer.
  decode_texts();
  // Strict mode checks the whole buffer up front; tolerant mode repairs numbers piece by piece in
  // make_record() and read_header().
  if (!audit_) validate_numbers();
  std::size_t i = 0;
  std::vector<std::string> seen;
  while (i < n_) {
    if (tb_->code(i) == 999) {
      // Comments (999) before and between sections are no damage.
      ++i;
      continue;
    }
    if (!is0(i, "SECTION")) {
      // Tags outside any section.
      fault(ReadFailure::Structure, "tags outside a section", i);
      std::size_t j = i;
      while (j < n_ && !is0(j, "SECTION")) ++j;
      recover_orphans(i, j);
      i = j;
      continue;
    }
    if (i + 1 >= n_ || tb_->code(i + 1) != 2) {
      fault(ReadFailure::Structure, "SECTION without a name", i);
      audit_->error(AuditCode::StructureRepaired, "SECTION without a name dropped");
      // Skips the nameless section. If a new SECTION stopped the search, the index stays on it and
      // the next round reads it.
      i = section_end(i + 1);
      if (i < n_ && is0(i, "ENDSEC")) ++i;
      continue;
    }
    std::string name = upper_name(trim_view(tb_->value(i + 1)));
    std::size_t start = i + 2;
    std::size_t end = section_end(start);
    if (end >= n_ || !is0(end, "ENDSEC")) {
      fault(ReadFailure::UnterminatedSection, "section " + name + " without ENDSEC", i);
      if (end >= n_ && !tb_->saw_eof) {
        // The data stops inside the section: the file was cut short, and
        // whatever followed is lost.
        audit_->error(AuditCode::TruncatedData, "data ends inside section " + name);
      } else {
        audit_->fix(AuditCode::StructureRepaired, "ENDSEC added to section " + name);
      }
    }
    bool again = std::find(seen.begin(), seen.end(), name) != seen.end();
    // These four may be repeated without a fault, in strict mode too; their records are added to
    // those already read.
    if (again && name != "ENTITIES" && name != "BLOCKS" && name != "OBJECTS" && name != "TABLES") {
      fault(ReadFailure::Structure, "second " + name + " section", i);
    }
    if (again && audit_) audit_->fix(AuditCode::StructureRepaired, "second " + name + " section merged");
    if (!again) {
      seen.push_back(name);
      doc_->section_order_.push_back(name);
    }
    if (name == "HEADER") {
      read_header(start, end);
    } else if (name == "CLASSES") {
      read_records(start, end, doc_->classes_, Space::Classes);
    } else if (name == "TABLES") {
      read_tables(start, end);
    } else if (name == "BLOCKS") {
      read_blocks(start, end);
    } else if (name == "ENTITIES") {
      read_entities(start, end, doc_->entities_, Space::Entities, nullptr);
    } else if (name == "OBJECTS") {
      read_records(start, end, doc_->objects_, Space::Objects);
    } else {
      // Sections without a reader of their own are kept record by record, and repeats of a name
      // share one RawSection.
      RawSection* rs = nullptr;
      for (RawSection* r : doc_->raw_sections_) {
        if (r->name == name) rs = r;
      }
      if (!rs) {
        rs = &doc_->raw_pool_.emplace_back();
        rs->name = name;
        doc_->raw_sections_.push_back(rs);
      }
      read_records(start, end, rs->records, Space::Other);
    }
    // After a lost ENDSEC `end` is the next SECTION or n_ and must not be stepped over, or that
    // section would lose its start.
    i = end < n_ && is0(end, "ENDSEC") ? end + 1 : end;
  }
  if (!audit_ && doc_->version_ > "AC1009") {
    // Blocks and layers of R13 and later have their table records; a file
    // without those tables is incomplete, and other readers refuse it.
    for (const char* required : {"BLOCK_RECORD", "LAYER"}) {
      bool found = false;
      for (const Table* t : doc_->tables_) found |= t->name == required;
      if (!found) fault(ReadFailure::Structure, std::string("required ") + required + " table missing", n_ ? n_ - 1 : 0);
    }
  }
  finish();
  return doc_;
}

// build() calls this after fault() has returned, so audit_ is set throughout.
void DocumentBuilder::recover_orphans(std::size_t i, std::size_t end) {
  // Stray ENDSEC records are dropped; entities lost between sections go to
  // the ENTITIES section, anything else is dropped.
  while (i < end) {
    std::size_t j = std::min(record_end(i), end);
    std::string_view type = type_at(i);
    if (type == "ENDSEC") {
      audit_->fix(AuditCode::StructureRepaired, "ENDSEC without SECTION dropped");
      i = j;
      continue;
    }
    // The token at i starts no named record, so the tags up to the next code 0 tag are dropped as
    // one group.
    if (type.empty()) {
      // Header variables that strayed out of their section hold no figure;
      // other loose tags may have belonged to one.
      if (tb_->code(i) == 9) {
        audit_->fix(AuditCode::OrphanRecord, std::to_string(j - i) + " header tags outside the HEADER section dropped");
      } else {
        audit_->error(AuditCode::OrphanRecord, std::to_string(j - i) + " tags outside any record dropped");
      }
      i = j;
      continue;
    }
    if (!is_graphical_type(type)) {
      audit_->error(AuditCode::OrphanRecord, "record " + std::string(type) + " outside a section dropped");
      i = j;
      continue;
    }
    // A run of entities (with their VERTEX/ATTRIB/SEQEND children).
    std::size_t k = i;
    // Children can continue a run but not open one: a VERTEX at its start fails
    // is_graphical_type() above and is dropped.
    while (k < end && (is_graphical_type(type_at(k)) || type_at(k) == "VERTEX" || type_at(k) == "ATTRIB" ||
                       type_at(k) == "SEQEND"))
      k = std::min(record_end(k), end);
    // The difference counts top-level entities only, as vertices, attributes and SEQENDs are
    // stored under their parents.
    std::size_t before = doc_->entities_.size();
    read_entities(i, k, doc_->entities_, Space::Entities, nullptr);
    if (std::find(doc_->section_order_.begin(), doc_->section_order_.end(), "ENTITIES") == doc_->section_order_.end())
      doc_->section_order_.push_back("ENTITIES");
    audit_->fix(AuditCode::OrphanRecord,
                std::to_string(doc_->entities_.size() - before) + " entities outside a section moved to ENTITIES");
    i = k;
  }
}

// An exact match against upper-case names. VERTEX, ATTRIB and SEQEND are not in the list, because
// they only count together with a parent; recover_orphans() tests for them separately.
bool is_graphical_type(std::string_view t) {
  static const char* kTypes[] = {"3DFACE", "3DSOLID", "ARC", "ATTDEF", "BODY", "CIRCLE", "DIMENSION", "ELLIPSE",
                                 "HATCH", "IMAGE", "INSERT", "LEADER", "LINE", "LWPOLYLINE", "MLINE", "MTEXT",
                                 "MULTILEADER", "MLEADER", "POINT", "POLYLINE", "RAY", "REGION", "SHAPE", "SOLID",
                                 "SPLINE", "TEXT", "TOLERANCE", "TRACE", "VIEWPORT", "WIPEOUT", "XLINE", "MESH"};
  for (const char* k : kTypes) {
    if (t == k) return true;
  }
  return false;
}

void DocumentBuilder::finish() {
  Document& d = *doc_;
  // Handles for records without one: above $HANDSEED and every handle in use.
  std::uint64_t next = 1;
  if (auto hs = d.header_string("$HANDSEED")) next = parse_handle(*hs).value_or(1);
  // Raises a seed that is too low; a missing or unreadable one starts from 1. Example: with
  // $HANDSEED 2F and 40 as the highest handle in use, both hexadecimal, next becomes 41.
  d.handles_.for_each([&](std::uint64_t h, const Entity*) { next = std::max(next, h + 1); });
  const bool r13 = d.version_ > "AC1009";
  // The queue is in reading order, so a parent that lacked a handle has got one before the SEQEND
  // made for it.
  for (Entity* e : needs_handle_) {
    std::uint64_t h = next++;
    e->handle_ = h;
    d.handles_.emplace(h, e);
    const int code = e->type() == "DIMSTYLE" ? 105 : 5;
    if (audit_ && e->has(code)) {
      // Written into the record, so that a save keeps the repaired handle.
      e->set(code, format_handle(h));
    } else if (e->owned_ && e->owned_->empty() && e->type() == "SEQEND" && e->parent_) {
      // Tags for a SEQEND made in read_entities(). Versions after AC1009 get handle, owner and
      // subclass marker; in either case the layer is that of the parent.
      std::vector<OwnedTag> t;
      if (r13) {
        t.push_back({5, format_handle(h)});
        if (e->parent_->handle_) t.push_back({330, e->parent_->handle()});
        t.push_back({100, "AcDbEntity"});
      }
      t.push_back({8, e->parent_->layer()});
      e->replace_tags(std::move(t));
      // These tags carry no handle, so it lives in handle_ alone and is set again after
      // replace_tags().
      if (!r13) e->implicit_handle_ = true, e->handle_ = h;
    } else {
      // The handle exists in memory only; the tags of the record are not changed.
      e->implicit_handle_ = true;
    }
  }
  d.next_handle_ = next;
  // Block records by name, for the layout blocks and lookups.
  if (Table* br = d.table("BLOCK_RECORD")) {
    // Upper-case keys make the match independent of case, and emplace keeps the first of several
    // records with one name.
    std::unordered_map<std::string, std::uint64_t> rec;
    for (Entity* e : br->entries) rec.emplace(upper_name(e->name()), e->handle_value());
    for (Block* b : d.blocks_) {
      auto it = rec.find(upper_name(b->name));
      if (it != rec.end()) b->record_handle = it->second;
    }
  }
  // Comes after the last emplace above, because the dense table is laid out from the handles
  // present and sealing works only once.
  d.handles_.seal();
  d.invalidate();
}

// ================================================================ entry points

namespace {
// The flag is true when the encoding was derived from the version and code page of the file, false
// when the caller named it. A name that is not known throws, whatever the file holds.
std::pair<std::string, bool> choose_encoding(const TokenBuffer& tb, const ReadOptions& opts) {
  if (opts.encoding.empty()) return {default_encoding(tb.acadver, tb.codepage), true};
  auto e = canonical_encoding(opts.encoding);
  if (!e) throw ReadError(ReadFailure::UnknownEncoding, "unknown text encoding: " + opts.encoding);
  return {*e, false};
}
}  // namespace

std::shared_ptr<Document> Document::read_tokens(std::shared_ptr<const TokenBuffer> tokens, const ReadOptions& opts) {
  // Has to precede the move of `tokens` in the next statement, because it reads them.
  auto [enc, is_default] = choose_encoding(*tokens, opts);
  // The null Audit selects strict mode, so read_string() and read_file(), which end up here, are
  // strict as well.
  DocumentBuilder b(std::move(tokens), enc, is_default, nullptr);
  return b.build();
}

std::shared_ptr<Document> Document::read_string(std::string bytes, const ReadOptions& opts) {
  auto doc = read_tokens(tokenize(std::move(bytes)), opts);
  doc->compact_storage();
  return doc;
}

// The whole file is loaded into memory before it is split into tokens.
std::shared_ptr<Document> Document::read_file(const std::string& path, const ReadOptions& opts) {
  return read_string(read_file_bytes(path), opts);
}

}  // namespace korvane::dxf
