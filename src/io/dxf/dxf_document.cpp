/*
 * Holds DXF entities, blocks and tables in memory and answers queries on them by code, name or
 * handle. An entity starts as a range of its document's shared tokens; the first edit copies that
 * range into tags of its own, and readers go through tag() so that both forms look alike. Ids,
 * paperspace state and the name and modelspace lists are derived from tags: editing setters
 * refresh the ids and mark the document's caches invalid, and the next lookup rebuilds them under
 * a mutex. Handles are resolved through an open-addressing hash that can be sealed into a flat
 * array.
 */
#include "io/dxf/dxf_document.h"

#include "io/dxf/dxf_encoding.h"

#include <algorithm>
#include <bit>
#include <cctype>

namespace korvane::dxf {

// Folds ASCII letters only, so the bytes of multi-byte characters pass through unchanged: "Wände"
// in UTF-8 becomes "WäNDE". Every name index and lookup here must use this same folding, or keys
// would not match.
std::string upper_name(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    // The cast to unsigned char matters because toupper is undefined for negative values other
    // than EOF.
    if (static_cast<unsigned char>(c) < 0x80) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return r;
}

// A '*' is accepted only as the first character, as in "*Model_Space"; "A*B" is refused.
bool has_forbidden_name_char(std::string_view name) {
  static constexpr std::string_view kForbidden = "<>/\\\":;?*|=`";
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '*' && i == 0) continue;
    if (kForbidden.find(c) != std::string_view::npos) return true;
  }
  return false;
}

// ================================================================ Entity

Entity::Entity(std::string type, std::vector<OwnedTag> tags) {
  // The type name is stored in the entity's own extra record, and type_ points at it there, so
  // that record must live as long as type_ is used.
  extra().own_type = std::move(type);
  type_ = &extra_->own_type;
  owned_ = std::make_unique<std::vector<OwnedTag>>(std::move(tags));
  refresh_ids();
}

// The raw pointer is registered in seqend or subs before the move, because child is empty
// afterwards. Ownership rests in detached_children; the other two only refer to it.
void Entity::add_detached_child(std::unique_ptr<Entity> child, bool is_seqend) {
  child->parent_ = this;
  Extra& x = extra();
  if (is_seqend) x.seqend = child.get();
  else x.subs.push_back(child.get());
  x.detached_children.push_back(std::move(child));
}

const std::vector<Entity*>& Entity::sub_entities() const {
  // A shared empty vector lets the method return a reference even when the entity has no extra
  // record.
  static const std::vector<Entity*> kNone;
  return extra_ ? extra_->subs : kNone;
}

std::size_t Entity::tag_count() const { return owned_ ? owned_->size() : count_; }

// The returned value is a view into the owned string or the document's text, so a view of an owned
// tag must not be kept across an edit of the tags.
Tag Entity::tag(std::size_t i) const {
  if (owned_) {
    const OwnedTag& t = (*owned_)[i];
    return {t.code, t.value};
  }
  // Without owned tags, index i counts from the entity's first token in the document's buffer.
  std::uint32_t k = first_ + static_cast<std::uint32_t>(i);
  return {doc_->tokens_->code(k), doc_->token_value(k)};
}

std::vector<OwnedTag> Entity::tags() const {
  std::vector<OwnedTag> r;
  const std::size_t n = tag_count();
  r.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    Tag t = tag(i);
    r.push_back({t.code, std::string(t.value)});
  }
  return r;
}

// Visits the entity's plain attributes in order until f returns false. Tags inside "{...}" groups
// and the 102 markers themselves are never passed on, so a 330 inside a reactor group is not
// mistaken for the owner. The index given to f is the position among all tags, skipped ones
// included.
template <class F>
void Entity::for_each_attr(F&& f) const {
  const std::size_t n = tag_count();
  bool in_group = false;
  for (std::size_t i = 0; i < n; ++i) {
    Tag t = tag(i);
    if (t.code == 1001 || t.code == 101) return;  // extended data or an embedded object follows
    if (t.code == 102) {
      // "{NAME" opens an application group, "}" closes it.
      in_group = !t.value.empty() && t.value.front() == '{';
      continue;
    }
    if (in_group) continue;
    if (!f(i, t)) return;
  }
}

// The first match wins; returning false from the callback ends the walk. The view has the same
// lifetime as the one from tag().
std::optional<std::string_view> Entity::get(int code) const {
  std::optional<std::string_view> r;
  for_each_attr([&](std::size_t, Tag t) {
    if (t.code == code) {
      r = t.value;
      return false;
    }
    return true;
  });
  return r;
}

std::vector<std::string_view> Entity::get_all(int code) const {
  std::vector<std::string_view> r;
  for_each_attr([&](std::size_t, Tag t) {
    if (t.code == code) r.push_back(t.value);
    return true;
  });
  return r;
}

std::string Entity::get_string(int code, std::string_view def) const {
  auto v = get(code);
  return std::string(v ? *v : def);
}

// The default stands in only for a missing tag. A value that is present but fails the strict parse
// goes to the lenient parser instead; get_int works the same way.
double Entity::get_double(int code, double def) const {
  auto v = get(code);
  if (!v) return def;
  if (auto d = parse_double(*v)) return *d;
  return parse_double_lenient(*v);
}

long long Entity::get_int(int code, long long def) const {
  auto v = get(code);
  if (!v) return def;
  if (auto d = parse_int(*v)) return *d;
  return parse_int_lenient(*v);
}

// Reads the first point with this code in three states: looking for x, expecting y, expecting z.
// Each part must directly follow the last among the visited attributes. For code 10, the tags
// 10=1, 20=2, 40=5 give (1, 2, 0), and a following vertex's 10 likewise ends the point, so its
// coordinates are not mixed in.
std::optional<Vec3> Entity::get_point(int code) const {
  std::optional<Vec3> r;
  int state = 0;
  for_each_attr([&](std::size_t, Tag t) {
    if (state == 0) {
      if (t.code == code) {
        r = Vec3{parse_double_lenient(t.value), 0, 0};
        state = 1;
      }
      return true;
    }
    if (state == 1) {
      if (t.code == code + 10) {
        r->y = parse_double_lenient(t.value);
        state = 2;
        return true;
      }
      return false;
    }
    if (t.code == code + 20) r->z = parse_double_lenient(t.value);
    return false;
  });
  return r;
}

std::string Entity::layer() const { return get_string(8, "0"); }
// 256 is the DXF colour number for BYLAYER, which applies when the tag is absent.
int Entity::color() const { return static_cast<int>(get_int(62, 256)); }
std::optional<std::uint32_t> Entity::true_color() const {
  if (!has(420)) return std::nullopt;
  // Only the low 24 bits hold the red, green and blue parts.
  return static_cast<std::uint32_t>(get_int(420) & 0xFFFFFF);
}
std::string Entity::linetype() const { return get_string(6, "BYLAYER"); }
Vec3 Entity::extrusion() const { return get_point_or(210, kZAxis); }

// Switches the entity from shared tokens to its own copy and does nothing on later calls. Each
// method that changes single tags calls it first, since the token buffer may be shared with other
// documents.
void Entity::own_tags() {
  if (owned_) return;
  auto v = std::make_unique<std::vector<OwnedTag>>();
  v->reserve(count_);
  for (std::uint32_t i = 0; i < count_; ++i) {
    Tag t = tag(i);
    v->push_back({t.code, std::string(t.value)});
  }
  // Assigned last because tag() reads from owned_ as soon as it is set; until then the loop must
  // still reach the tokens.
  owned_ = std::move(v);
}

// Derives handle_, owner_ and paperspace_ from the tags, and has to run after any change to them.
// Groups are skipped and extended data ends the scan, so a 5 or 330 found there does not count.
// The first handle tag is taken, even if it fails to parse and gives 0; for the owner it is the
// first nonzero 330.
void Entity::refresh_ids() {
  std::uint64_t h = 0, o = 0;
  const bool dimstyle = type_ && *type_ == "DIMSTYLE";
  bool in_group = false;
  const std::size_t n = tag_count();
  bool have_h = false;
  for (std::size_t i = 0; i < n; ++i) {
    Tag t = tag(i);
    if (t.code == 1001) break;
    if (t.code == 102) {
      in_group = !t.value.empty() && t.value.front() == '{';
      continue;
    }
    if (in_group) continue;
    // DIMSTYLE keeps its handle in 105: its group 5 is the arrow block name.
    if (!have_h && t.code == (dimstyle ? 105 : 5)) {
      h = parse_handle(t.value).value_or(0);
      have_h = true;
    } else if (t.code == 330 && !o) {
      o = parse_handle(t.value).value_or(0);
    }
  }
  // An implicit handle, one with no tag behind it, is kept when the scan finds none. Otherwise a
  // missing handle tag resets the handle to 0.
  if (have_h || !implicit_handle_) handle_ = h;
  owner_ = o;
  paperspace_ = space_ == Space::Entities && get_int(67, 0) == 1;
}

// Replaces the first matching tag outside groups, or adds a new one. A new tag goes before the
// first 1001, since anything after that belongs to the extended data and would no longer be read
// as an attribute.
void Entity::set(int code, std::string_view value) {
  own_tags();
  std::optional<std::size_t> at;
  std::size_t insert_at = owned_->size();
  bool in_group = false;
  for (std::size_t i = 0; i < owned_->size(); ++i) {
    const OwnedTag& t = (*owned_)[i];
    if (t.code == 1001) {
      insert_at = i;
      break;
    }
    if (t.code == 102) {
      in_group = !t.value.empty() && t.value.front() == '{';
      continue;
    }
    if (!in_group && t.code == code) {
      at = i;
      break;
    }
  }
  if (at) (*owned_)[*at].value = std::string(value);
  else owned_->insert(owned_->begin() + static_cast<std::ptrdiff_t>(insert_at), OwnedTag{code, std::string(value)});
  // These codes feed the cached ids, so other codes can skip the rescan.
  if (code == 5 || code == 105 || code == 330 || code == 67) refresh_ids();
  if (doc_ && code == 67) doc_->invalidate_modelspace();
  // The name index is keyed by code 2 of table entries and blocks, so a rename there makes it
  // stale.
  if (doc_ && code == 2 && (space_ == Space::Table || type() == "BLOCK")) doc_->invalidate_names();
}

void Entity::set_double(int code, double v) { set(code, format_double(v)); }
void Entity::set_int(int code, long long v) { set(code, std::to_string(v)); }

void Entity::set_point(int code, const Vec3& p) {
  own_tags();
  // Find the x tag; y and z follow it directly in well-formed data.
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < owned_->size(); ++i) {
    if ((*owned_)[i].code == 1001) break;
    if ((*owned_)[i].code == code) {
      at = i;
      break;
    }
  }
  if (!at) {
    set(code, format_double(p.x));
    // set() does not report where it put the x tag, so it is searched for again before y and z are
    // placed right behind it, where get_point() expects them.
    for (std::size_t i = 0; i < owned_->size(); ++i) {
      if ((*owned_)[i].code == code) {
        at = i;
        break;
      }
    }
    owned_->insert(owned_->begin() + static_cast<std::ptrdiff_t>(*at + 1), OwnedTag{code + 10, format_double(p.y)});
    owned_->insert(owned_->begin() + static_cast<std::ptrdiff_t>(*at + 2), OwnedTag{code + 20, format_double(p.z)});
    return;
  }
  (*owned_)[*at].value = format_double(p.x);
  // Existing y and z tags are overwritten in place and missing ones inserted at the same spot.
  // With 10=1, 20=2 and the point (5, 6, 0) the result is 10=5, 20=6 and no 30, so a 2D point
  // stays 2D; with z = 7 a 30 is inserted before whatever follows.
  std::size_t i = *at + 1;
  if (i < owned_->size() && (*owned_)[i].code == code + 10) {
    (*owned_)[i].value = format_double(p.y);
    ++i;
  } else {
    owned_->insert(owned_->begin() + static_cast<std::ptrdiff_t>(i), OwnedTag{code + 10, format_double(p.y)});
    ++i;
  }
  if (i < owned_->size() && (*owned_)[i].code == code + 20) {
    (*owned_)[i].value = format_double(p.z);
  } else if (p.z != 0.0) {
    owned_->insert(owned_->begin() + static_cast<std::ptrdiff_t>(i), OwnedTag{code + 20, format_double(p.z)});
  }
}

// Removes every tag with this code, not just the first, but leaves those inside groups and
// extended data alone. Tags are moved into a new list, which keeps their order.
void Entity::discard(int code) {
  own_tags();
  bool in_group = false;
  std::vector<OwnedTag> out;
  out.reserve(owned_->size());
  bool xdata = false;
  for (auto& t : *owned_) {
    // Once set this stays set: after the first 1001 everything is kept, whatever its code.
    if (t.code == 1001) xdata = true;
    if (!xdata && t.code == 102) in_group = !t.value.empty() && t.value.front() == '{';
    if (!xdata && !in_group && t.code == code) continue;
    out.push_back(std::move(t));
  }
  *owned_ = std::move(out);
  refresh_ids();
}

// Any tag may have changed, so ids are rescanned and the document's caches dropped without looking
// at single codes.
void Entity::replace_tags(std::vector<OwnedTag> tags) {
  owned_ = std::make_unique<std::vector<OwnedTag>>(std::move(tags));
  refresh_ids();
  if (doc_) {
    doc_->invalidate_modelspace();
    if (space_ == Space::Table || type() == "BLOCK") doc_->invalidate_names();
  }
}

// ================================================================ Block

Vec3 Block::base_point() const { return block ? block->get_point_or(10, {}) : Vec3{}; }
int Block::flags() const { return block ? static_cast<int>(block->get_int(70, 0)) : 0; }
// Paper space is matched by prefix because further layouts carry a number, as in "*Paper_Space0".
bool Block::is_layout() const {
  std::string n = upper_name(name);
  return n == "*MODEL_SPACE" || n.rfind("*PAPER_SPACE", 0) == 0;
}
std::vector<Entity*> Block::live_entities() const {
  std::vector<Entity*> r;
  r.reserve(entities.size());
  for (Entity* e : entities) {
    if (e->is_alive()) r.push_back(e);
  }
  return r;
}

// ================================================================ HandleIndex

void HandleIndex::reserve(std::size_t n) {
  // Picks the smallest power of two, from 16 up, that keeps n entries within a load of 4/5. For n
  // = 100, 64 slots give 256 < 500 and are too few, while 128 give 512 and suffice.
  std::size_t slots = 16;
  while (slots * 4 < n * 5) slots *= 2;
  if (slots > slots_.size()) rehash(slots);
}

// Returns the slot holding h, or the free slot where it belongs; the caller fills it and adjusts
// size_. Growth comes first, so that probing always meets a free slot and the reference is not
// moved by a rehash. With 16 slots the table doubles when 12 are used, as 13 * 5 exceeds 64. The
// reference lasts until the next rehash.
HandleIndex::Slot& HandleIndex::place(std::uint64_t h) {
  if ((size_ + 1) * 5 > slots_.size() * 4) rehash(std::max<std::size_t>(16, slots_.size() * 2));
  std::size_t i = slot_of(h);
  while (slots_[i].entity && slots_[i].handle != h) i = (i + 1) & mask();
  return slots_[i];
}

// Keeps an entry that is already there and returns false, whereas assign() overwrites it.
bool HandleIndex::emplace(std::uint64_t h, Entity* e) {
  // The subtraction is unsigned, so a handle below base_ wraps to a huge value and fails the test
  // as well. Before sealing dense_ is empty and every handle goes to the hash slots; after it,
  // handles outside the range still do.
  if (h - base_ < dense_.size()) {
    Entity*& d = dense_[h - base_];
    if (d) return false;
    d = e;
    ++dense_size_;
    return true;
  }
  Slot& s = place(h);
  if (s.entity) return false;
  s = {h, e};
  ++size_;
  return true;
}

void HandleIndex::assign(std::uint64_t h, Entity* e) {
  if (h - base_ < dense_.size()) {
    Entity*& d = dense_[h - base_];
    if (!d) ++dense_size_;
    d = e;
    return;
  }
  Slot& s = place(h);
  if (!s.entity) ++size_;
  s = {h, e};
}

// Turns the hash into an array indexed by handle when that takes no more memory. It acts once;
// later calls return at once.
void HandleIndex::seal() {
  if (sealed_) return;
  sealed_ = true;
  if (size_ == 0) return;
  std::uint64_t lo = ~std::uint64_t{0}, hi = 0;
  for (const Slot& s : slots_) {
    if (!s.entity) continue;
    lo = std::min(lo, s.handle);
    hi = std::max(hi, s.handle);
  }
  // The span as a count of handles, compared without overflow.
  const std::uint64_t span = hi - lo;
  const std::uint64_t flat_bytes = slots_.size() * sizeof(Slot);
  // If a Slot takes 16 bytes and a pointer 8, 16 slots match 32 pointers: handles 100 to 120 (span
  // 20) become an array of 21, while 100 to 140 (span 40) stay hashed.
  if (span >= flat_bytes / sizeof(Entity*)) return;
  dense_.assign(static_cast<std::size_t>(span) + 1, nullptr);
  base_ = lo;
  for (const Slot& s : slots_) {
    if (s.entity) dense_[s.handle - lo] = s.entity;
  }
  dense_size_ = size_;
  size_ = 0;
  // Swapping with an empty vector releases the memory, which clear() would not. The next place()
  // then starts again from 16 slots.
  std::vector<Slot>().swap(slots_);
  shift_ = 64;
}

// The slot count must be a power of two, since the shift comes from its trailing zeros: 16 slots
// give 60. Handles are unique already, so reinsertion looks only for a free slot, and size_ does
// not change.
void HandleIndex::rehash(std::size_t slots) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(slots, Slot{});
  shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots));
  for (const Slot& s : old) {
    if (!s.entity) continue;
    std::size_t i = slot_of(s.handle);
    while (slots_[i].entity) i = (i + 1) & mask();
    slots_[i] = s;
  }
}

// ================================================================ Document

Document::Document() = default;
Document::~Document() = default;

// Tokens that need decoding are listed in ascending order in to_decode, and the position found
// there indexes decoded_ and decoded_len_, which locate the text in arena_. An entry of ~0u, or
// one beyond the list, has no decoded text, so the raw bytes are returned.
std::string_view Document::token_value(std::uint32_t k) const {
  const TokenBuffer& tb = *tokens_;
  if (!tb.needs_decode(k)) return tb.value(k);
  auto it = std::lower_bound(tb.to_decode.begin(), tb.to_decode.end(), k);
  std::size_t d = static_cast<std::size_t>(it - tb.to_decode.begin());
  if (d >= decoded_.size() || decoded_[d] == ~0u) return tb.value(k);
  return std::string_view(arena_).substr(decoded_[d], decoded_len_[d]);
}

// Returns false only when the buffer is shared and was left as it is; having no buffer counts as
// success.
bool Document::compact_storage() {
  if (!tokens_ || tokens_->compact) return true;
  // Another document (or a caller's own pointer) reads the same buffer: it
  // stays as it is.
  if (tokens_.use_count() != 1) return false;
  // The document holds the only reference, so the change is seen by no
  // other reader. Buffers are made by tokenize() and never const
  // themselves; the const is the sharing's promise, which holds here.
  const_cast<TokenBuffer&>(*tokens_).make_compact();
  return true;
}

Entity* Document::new_entity() {
  Entity& e = pool_.emplace_back();
  e.doc_ = this;
  return &e;
}

const std::string* Document::intern_type(std::string_view t) {
  auto it = type_index_.find(t);
  if (it != type_index_.end()) return it->second;
  const std::string& s = type_names_.emplace_back(t);
  // The key must view the stored string, not t, whose text may be gone after the call. Entities
  // keep the returned pointer, so stored names must not move.
  type_index_.emplace(std::string_view(s), &s);
  return &s;
}

// Gives out a handle not in the index and moves on, so two calls differ even if the first handle
// was not registered yet.
std::uint64_t Document::next_handle() {
  while (handles_.contains(next_handle_)) ++next_handle_;
  const std::uint64_t h = next_handle_++;
  // $HANDSEED stays above every handle given out.
  if (handseed_index_ >= header_.size() || header_[handseed_index_].name != "$HANDSEED") {
    // The remembered position is checked by name because header edits, such as
    // append_custom_var(), can shift it. The header size stands for "not found".
    handseed_index_ = header_.size();
    for (std::size_t i = 0; i < header_.size(); ++i) {
      if (header_[i].name == "$HANDSEED") handseed_index_ = i;
    }
  }
  if (handseed_index_ < header_.size() && !header_[handseed_index_].values.empty()) {
    std::string& v = header_[handseed_index_].values.front().value;
    // With a seed of 2F and h = 30 (hex), the seed becomes 31. An unreadable seed counts as 0 and
    // is replaced; a seed already higher stays.
    if (parse_handle(v).value_or(0) <= h) v = format_handle(h + 1);
  }
  return h;
}

const HeaderVar* Document::header_var(std::string_view name) const {
  for (const HeaderVar& v : header_) {
    if (v.name == name) return &v;
  }
  return nullptr;
}

std::optional<std::string> Document::header_string(std::string_view name) const {
  const HeaderVar* v = header_var(name);
  if (!v || v->values.empty()) return std::nullopt;
  return v->values.front().value;
}

std::optional<double> Document::header_double(std::string_view name) const {
  const HeaderVar* v = header_var(name);
  if (!v || v->values.empty()) return std::nullopt;
  return parse_double(v->values.front().value);
}

std::optional<Vec3> Document::header_point(std::string_view name) const {
  const HeaderVar* v = header_var(name);
  if (!v || v->values.empty()) return std::nullopt;
  Vec3 p;
  for (const OwnedTag& t : v->values) {
    // The tens digit of the code names the axis: 10 gives 1 for x, 20 gives 2 for y and 30 gives 3
    // for z.
    int axis = (t.code / 10) % 10;
    double d = parse_double_lenient(t.value);
    if (axis == 1) p.x = d;
    else if (axis == 2) p.y = d;
    else if (axis == 3) p.z = d;
  }
  return p;
}

// An existing variable keeps its position and loses all its old values; a new one goes to the end.
void Document::set_header(std::string_view name, std::vector<OwnedTag> values) {
  for (HeaderVar& v : header_) {
    if (v.name == name) {
      v.values = std::move(values);
      return;
    }
  }
  header_.push_back({std::string(name), std::move(values)});
}

// A tag and its value are separate variables paired only by being neighbours. A tag without a
// value right behind it yields an empty string.
std::vector<std::pair<std::string, std::string>> Document::custom_vars() const {
  std::vector<std::pair<std::string, std::string>> r;
  for (std::size_t i = 0; i < header_.size(); ++i) {
    if (header_[i].name != "$CUSTOMPROPERTYTAG") continue;
    std::string tag = header_[i].values.empty() ? std::string() : header_[i].values.front().value;
    std::string value;
    if (i + 1 < header_.size() && header_[i + 1].name == "$CUSTOMPROPERTY" && !header_[i + 1].values.empty())
      value = header_[i + 1].values.front().value;
    r.emplace_back(std::move(tag), std::move(value));
  }
  return r;
}

void Document::append_custom_var(std::string_view tag, std::string_view value) {
  // Custom properties follow the last existing ones, or end the header.
  std::size_t at = header_.size();
  for (std::size_t i = 0; i < header_.size(); ++i) {
    if (header_[i].name == "$CUSTOMPROPERTY") at = i + 1;
  }
  header_.insert(header_.begin() + static_cast<std::ptrdiff_t>(at),
                 {HeaderVar{"$CUSTOMPROPERTYTAG", {{1, std::string(tag)}}},
                  HeaderVar{"$CUSTOMPROPERTY", {{1, std::string(value)}}}});
}

std::string Document::output_encoding() const {
  return dxf::output_encoding(version_, header_string("$DWGCODEPAGE").value_or(""));
}

Table* Document::table(std::string_view name) const {
  std::string n = upper_name(name);
  for (Table* t : tables_) {
    if (upper_name(t->name) == n) return t;
  }
  return nullptr;
}

// The index key joins both folded names with a line break, for example "LAYER\nWALLS", so the same
// entry name in two tables stays distinct.
Entity* Document::table_entry(std::string_view table_name, std::string_view entry_name) const {
  if (!names_valid_) build_name_index();
  std::string key = upper_name(table_name);
  key.push_back('\n');
  key += upper_name(entry_name);
  auto it = entry_index_.find(key);
  return it == entry_index_.end() ? nullptr : it->second;
}

Block* Document::block(std::string_view name) const {
  if (!names_valid_) build_name_index();
  auto it = block_index_.find(upper_name(name));
  return it == block_index_.end() ? nullptr : it->second;
}

const std::vector<Entity*>& Document::entities() const {
  if (!cache_valid_) modelspace();
  return entities_list();
}

void Document::build_name_index() const {
  std::lock_guard<std::mutex> lock(cache_mutex_);
  // Another thread may have built the index while this one waited for the lock.
  if (names_valid_) return;
  block_index_.clear();
  for (Block* b : blocks_) {
    // emplace keeps the first of several blocks with the same folded name; the entry index below
    // treats duplicates the same way. Erased ones are left out, so a live namesake can be found.
    if (b->block && b->block->is_alive()) block_index_.emplace(upper_name(b->name), b);
  }
  entry_index_.clear();
  for (Table* t : tables_) {
    std::string prefix = upper_name(t->name);
    prefix.push_back('\n');
    for (Entity* e : t->entries) {
      if (!e->is_alive()) continue;
      entry_index_.emplace(prefix + upper_name(e->name()), e);
    }
  }
  // Lookups test this flag before taking the lock, so it must not be set until both maps are
  // complete.
  names_valid_ = true;
}

// Works out the live-entity and modelspace lists together, which is why entities() calls it too. A
// list is built only if it would differ from entities_: with three live entities, one of them in
// paper space, only modelspace_cache_ is filled, with two.
const std::vector<Entity*>& Document::modelspace() const {
  if (cache_valid_) return modelspace_list();
  std::lock_guard<std::mutex> lock(cache_mutex_);
  if (cache_valid_) return modelspace_list();
  bool all_live = true, all_model = true;
  for (const Entity* e : entities_) {
    if (!e->is_alive()) all_live = false;
    else if (e->paperspace_) all_model = false;
  }
  entities_all_live_ = all_live;
  modelspace_all_ = all_live && all_model;
  // Swapping frees the old lists' memory, since they may stay empty from now on.
  std::vector<Entity*>().swap(entities_cache_);
  std::vector<Entity*>().swap(modelspace_cache_);
  if (!entities_all_live_ || !modelspace_all_) {
    for (Entity* e : entities_) {
      if (!e->is_alive()) continue;
      if (!entities_all_live_) entities_cache_.push_back(e);
      if (!modelspace_all_ && !e->paperspace_) modelspace_cache_.push_back(e);
    }
  }
  cache_valid_ = true;
  return modelspace_list();
}

// Prefers the record handle stored with the block, then the BLOCK_RECORD table entry; the result
// is empty if neither exists.
std::string Document::modelspace_owner() const {
  Block* b = block("*Model_Space");
  if (b && b->record_handle) return format_handle(b->record_handle);
  if (Entity* r = table_entry("BLOCK_RECORD", "*Model_Space")) return r->handle();
  return {};
}

Entity* Document::by_handle(std::uint64_t h) const { return handles_.find(h); }

Entity* Document::by_handle(std::string_view h) const {
  auto v = parse_handle(h);
  // Text that does not parse as a handle gives nullptr, the same answer as for no match.
  return v ? by_handle(*v) : nullptr;
}

}  // namespace korvane::dxf
