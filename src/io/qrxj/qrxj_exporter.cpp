/*
 * Turns the named figures of a drawing into a JSON fragment of zones and shot points and writes it
 * to disk. Data runs one way: collect_rooms filters and measures the figures into RoomRecords,
 * build_fragment pairs a zone with a shot point for each record, and write_fragment serialises the
 * result and hands it to AtomicFile. The helpers in between derive floor labels, check symbols,
 * zone kinds and UUIDs from plain values. Room numbers come from list position, so the order of
 * the figures decides them.
 */
#include "io/qrxj/qrxj_exporter.h"

#include "core/conversion/hatch_rings.h"
#include "core/figures/area_math.h"
#include "core/text/unicode_text.h"
#include "io/platform/atomic_file.h"

#include <QRandomGenerator>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace korvane::qrxj {

namespace {

// The text without blanks at either end (ASCII white space and U+3000).
std::string trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  constexpr std::string_view ideo = "\xE3\x80\x80";
  // Repeats until a full pass removes nothing, because the two kinds of blank can alternate: an
  // ideographic space may hide an ASCII space behind it.
  for (bool changed = true; changed;) {
    changed = false;
    while (!s.empty() && blank(s.front())) s.remove_prefix(1), changed = true;
    while (!s.empty() && blank(s.back())) s.remove_suffix(1), changed = true;
    while (s.starts_with(ideo)) s.remove_prefix(3), changed = true;
    while (s.ends_with(ideo)) s.remove_suffix(3), changed = true;
  }
  return std::string(s);
}

bool ascii_only(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool is_az(char c) { return c >= 'A' && c <= 'Z'; }

// Keywords with non-ASCII characters match anywhere, since Japanese has no word breaks to test. An
// ASCII keyword needs a non-letter or the text's end on both sides: "EPS1" matches "EPS", "STEPS"
// does not. A failed position moves on by one byte, so a later standalone occurrence still counts.
// The name must already be upper case.
bool keyword_in(std::string_view name, std::string_view kw) {
  if (!ascii_only(kw)) return name.find(kw) != std::string_view::npos;
  for (std::size_t at = name.find(kw); at != std::string_view::npos; at = name.find(kw, at + 1)) {
    const bool before = at > 0 && is_az(name[at - 1]);
    const bool after = at + kw.size() < name.size() && is_az(name[at + kw.size()]);
    if (!before && !after) return true;
  }
  return false;
}

struct ZoneRule {
  const char* kind;
  std::vector<std::string_view> keywords;
};

// Order matters, as the first rule with a matching keyword wins: "階段ホール" becomes "corridor"
// through "ホール" before the stair rule is tried.
const std::vector<ZoneRule>& zone_rules() {
  static const std::vector<ZoneRule> rules{
      {"corridor", {"廊下", "ホール", "ロビー", "CORRIDOR", "HALL", "LOBBY"}},
      {"stair", {"階段", "STAIR"}},
      {"shaft", {"シャフト", "SHAFT", "EPS", "PS", "DS", "EV"}},
      {"roof", {"屋上", "ROOF"}},
      {"exterior", {"バルコニー", "ベランダ", "テラス", "ポーチ", "犬走", "外部", "BALCONY", "TERRACE", "PORCH", "EXTERIOR"}},
  };
  return rules;
}

// The width is a minimum for the digits alone, with the sign put in front: 7 at width 3 gives
// "007", 1000 stays "1000".
std::string padded(long long n, int width) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return (n < 0 ? "-" : "") + digits;
}

}  // namespace

char crockford32_check_char(std::string_view text) {
  unsigned long long sum = 0;
  // The cast keeps UTF-8 bytes at 0x80 and above positive where char is signed. For "1F-R001-01"
  // the sum is 533, and 533 mod 32 = 21 selects "N".
  for (char c : text) sum += static_cast<unsigned char>(c);
  return CROCKFORD32[sum % 32];
}

std::string floor_label_from_number(long long n) {
  if (n >= 1) return std::to_string(n) + "F";
  if (n <= -1) return "B" + std::to_string(-n) + "F";
  return "1F";
}

std::string floor_label_from_number(double n) {
  // The bound lies just below the long long limit, so the cast below is always defined; NaN and
  // infinities are caught first.
  if (!std::isfinite(n) || std::abs(n) >= 9e18) return "1F";
  return floor_label_from_number(static_cast<long long>(std::trunc(n)));
}

std::string floor_label_from_number(std::string_view text) {
  const std::string t = trimmed(text);
  std::size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  // Rejects an empty text or a lone sign. At most 18 digits pass, which always fit a long long, so
  // std::stoll cannot throw out_of_range.
  if (i >= t.size() || t.size() - i > 18) return "1F";
  for (std::size_t k = i; k < t.size(); ++k) {
    if (t[k] < '0' || t[k] > '9') return "1F";
  }
  return floor_label_from_number(std::stoll(t));
}

std::string build_room_human_id(std::string_view floor_label, long long room_no, int seq) {
  const std::string base = std::string(floor_label) + "-R" + padded(room_no, 3) + "-" + padded(seq, 2);
  return base + "*" + crockford32_check_char(base);
}

std::string _new_uuid() {
  std::array<unsigned char, 16> b{};
  const auto ms = static_cast<unsigned long long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  // The 48-bit millisecond time goes in most significant byte first, so ids from different
  // milliseconds sort by creation time.
  for (int i = 0; i < 6; ++i) b[static_cast<std::size_t>(i)] = static_cast<unsigned char>(ms >> (8 * (5 - i)));
  QRandomGenerator* rng = QRandomGenerator::system();
  const quint64 r1 = rng->generate64(), r2 = rng->generate64();
  for (int i = 0; i < 2; ++i) b[static_cast<std::size_t>(6 + i)] = static_cast<unsigned char>(r1 >> (8 * i));
  for (int i = 0; i < 8; ++i) b[static_cast<std::size_t>(8 + i)] = static_cast<unsigned char>(r2 >> (8 * i));
  // Must follow the random fill, as it overwrites the top bits of bytes 6 and 8 with the fixed
  // version and variant.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x70);  // version 7
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 10
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

std::string zone_kind_from_name(std::string_view name) {
  // NFKC turns full-width letters and half-width katakana into the forms the keyword table uses.
  // The loop then upper-cases ASCII only, leaving multi-byte characters intact.
  std::string norm = text::nfkc(name);
  for (char& c : norm) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const ZoneRule& rule : zone_rules()) {
    for (std::string_view kw : rule.keywords) {
      if (keyword_in(norm, kw)) return rule.kind;
    }
  }
  return "room";
}

std::vector<RoomRecord> collect_rooms(const EntityList& figures, const std::vector<MeasureGroup>& measure_groups,
                                      const ScaleFactorFn& scale_factor_fn, const TruncateFn& truncate_fn,
                                      std::string_view rounding_mode) {
  std::vector<RoomRecord> rooms;
  for (const EntityPtr& e : figures) {
    if (!e || e->subtract) continue;
    const std::string name = trimmed(e->text().text_label);
    // Written as a negated comparison so that a NaN area is dropped too.
    if (name.empty() || e->points.size() < 3 || !(e->area > 0.0)) continue;
    const double f = scale_factor_fn ? scale_factor_fn(*e) : 1.0;
    RoomRecord room;
    room.name = name;
    // The factor is a length scale, so it applies squared to areas and once to the perimeter. With
    // f = 2, an area of 3,000,000 gives 12 m² and a perimeter of 7000 gives 14 m. scale_factor_fn
    // may be empty, but truncate_fn must be callable.
    room.area_m2 = truncate_fn(e->area * f * f / 1'000'000.0, 2, rounding_mode);
    double perimeter = 0.0;
    const std::optional<RingList> rings = entity_rings(*e);
    // A figure of several rings is exported as one outline, the outer ring with the largest
    // absolute area. Holes compete only if no ring is marked as outer. The room's area still comes
    // from the figure itself, so it can differ from that of the outline.
    if (rings && rings->size() >= 2) {
      perimeter = entity_perimeter_mm(*e);
      bool any_outer = false;
      for (const HatchRing& r : *rings) any_outer = any_outer || !r.is_hole;
      const HatchRing* best = nullptr;
      double best_area = -1.0;
      for (const HatchRing& r : *rings) {
        if (any_outer && r.is_hole) continue;
        const double a = std::abs(_precision_shoelace(r.pts));
        if (a > best_area) {
          best_area = a;
          best = &r;
        }
      }
      room.polygon = best ? best->pts : e->points.list();
    } else {
      perimeter = ring_closed_length(e->points);
      room.polygon = e->points;
    }
    room.perimeter_m = truncate_fn(perimeter * f / 1000.0, 2, rounding_mode);
    int floor = 1;
    // A group index outside the list, negative ones included, leaves the room on floor 1.
    if (e->measure_group >= 0 && static_cast<std::size_t>(e->measure_group) < measure_groups.size()) {
      floor = measure_groups[static_cast<std::size_t>(e->measure_group)].floor;
    }
    room.floor_label = floor_label_from_number(static_cast<long long>(floor));
    // A centroid of exactly (0, 0) counts as unset, and the outline's first point then places the
    // shot.
    const bool has_centroid = !(e->centroid.x == 0.0 && e->centroid.y == 0.0);
    const PointF at = has_centroid ? e->centroid : room.polygon.front();
    room.cx = at.x;
    room.cy = at.y;
    rooms.push_back(std::move(room));
  }
  return rooms;
}

Json candidate_json(const FittingCandidate& c) {
  Json j;
  // Absent values are written as null rather than left out, so every candidate has the same keys.
  j["code"] = c.code ? Json(*c.code) : Json(nullptr);
  j["code_raw"] = c.code_raw ? Json(*c.code_raw) : Json(nullptr);
  j["source"] = c.source == FittingSource::none ? Json(nullptr) : Json(std::string(fitting_source_name(c.source)));
  j["confidence"] = c.confidence;
  j["known_prefix"] = c.known_prefix;
  j["x"] = c.x;
  j["y"] = c.y;
  j["rotation_deg"] = c.rotation_deg;
  j["block_name"] = c.block_name;
  j["layer"] = c.layer;
  return j;
}

Json build_fragment(const std::vector<RoomRecord>& rooms, const std::vector<Json>& instance_candidates) {
  Json fragment;
  fragment["format"] = "qrx-pack-fragment";
  fragment["formatVersion"] = 2;
  // Explicit arrays make a fragment without rooms carry [] instead of null.
  Json zones = Json::array(), shots = Json::array();
  long long n = 0;
  for (const RoomRecord& room : rooms) {
    ++n;
    Json zone;
    zone["uuid"] = _new_uuid();
    zone["building"] = nullptr;
    zone["floor"] = room.floor_label;
    // Numbers above 999 become null here, while human_id goes on counting: room 1000 on floor 1
    // still gets "1F-R1000-01" plus its check symbol.
    zone["zone_no"] = (n >= 1 && n <= 999) ? Json(n) : Json(nullptr);
    zone["name"] = room.name;
    zone["zone_kind"] = zone_kind_from_name(room.name);
    zone["name_source"] = "dxf_text";
    zone["area_m2"] = room.area_m2;
    zone["perimeter_m"] = room.perimeter_m;
    Json polygon = Json::array();
    for (const PointF& p : room.polygon) polygon.push_back(Json::array({p.x, p.y}));
    zone["polygon_json"] = std::move(polygon);
    zone["grid_ref"] = nullptr;
    zone["drawing_rev"] = nullptr;
    zone["confidence"] = 1.0;
    zone["status"] = "confirmed";

    Json shot;
    shot["uuid"] = _new_uuid();
    shot["human_id"] = build_room_human_id(room.floor_label, n, 1);
    shot["drawing_rev"] = nullptr;
    shot["x"] = room.cx;
    shot["y"] = room.cy;
    shot["floor"] = room.floor_label;
    shot["zone_type"] = "room";
    // Links the shot to its zone, so it has to be read before the zone is moved into the array
    // below. Both UUIDs are new on each call, so building the same rooms twice gives different
    // ids.
    shot["zone_ref"] = zone["uuid"];
    shot["direction_deg"] = nullptr;
    shot["source"] = "auto_room";
    zones.push_back(std::move(zone));
    shots.push_back(std::move(shot));
  }
  fragment["zones"] = std::move(zones);
  fragment["shot_points"] = std::move(shots);
  if (!instance_candidates.empty()) fragment["instance_candidates"] = instance_candidates;
  return fragment;
}

// dump throws on text that is not valid UTF-8. In write_fragment this happens before write_bytes
// is entered, so the target file is not touched.
std::string fragment_text(const Json& fragment) { return fragment.dump(2); }

void write_fragment(const std::filesystem::path& path, const Json& fragment) {
  AtomicFile::write_bytes(path.string(), fragment_text(fragment));
}

}  // namespace korvane::qrxj
