/*
 * Turns the records of a JWW drawing into calls on a JwwDxfSink. Construction settles the main
 * scale, header values and line types; convert() then names the blocks, writes their definitions,
 * adds the top-level records and, if asked, explodes the references. Records go through add(),
 * which picks the handler for their type and hands on a `top` flag: pt() and len() shift and scale
 * only when it is set, so block contents keep their own coordinates and the reference that places
 * them brings the scale. Handlers count a record they cannot draw as skipped and carry on.
 */
#include "io/jww/jww_convert.h"

#include "core/format/number_format.h"
#include "core/text/unicode_text.h"
#include "core/text/text_codecs.h"
#include "io/jww/jww_styles.h"
#include "io/jww/jww_text.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvane::jww {

namespace {

constexpr double kPi = std::numbers::pi;

bool is_one(double s) { return std::abs(s - 1.0) <= 1e-9; }

double deg(double rad) { return rad * 180.0 / kPi; }

std::string four_digits(std::uint32_t n) {
  std::string s = std::to_string(n);
  return s.size() < 4 ? std::string(4 - s.size(), '0') + s : s;
}

// Cuts by code points, not bytes, so a multi-byte character at the limit is never split into
// invalid UTF-8.
std::string cut_code_points(const std::string& s, std::size_t n) {
  std::u32string u = codec::utf8_to_u32(s);
  if (u.size() <= n) {
    return s;
  }
  u.resize(n);
  return codec::u32_to_utf8(u);
}

std::string scale_text(double s) { return "1:" + format_general(s); }

}  // namespace

bool is_hidden_record(const JwwDrawing& drawing, const Record& record) {
  const Base& b = base_of(record);
  return is_hidden_layer(drawing, b.glayer, b.layer);
}

std::vector<double> ordered_scales(const JwwDrawing& drawing, bool respect_visibility) {
  std::map<double, long long> counts;
  for (const Record& r : drawing.entities) {
    if (respect_visibility && is_hidden_record(drawing, r)) {
      continue;
    }
    // Keyed by scale, not by layer group: groups that share a scale add up and compete as one.
    ++counts[drawing.scale_of(base_of(r).glayer)];
  }
  if (counts.empty()) {
    return {drawing.scale_of(drawing.write_glay)};
  }
  std::vector<std::pair<double, long long>> order(counts.begin(), counts.end());
  // With ten records each at 1/1, 1/50 and 1/100 the order is 50, 100, 1; one more record at 1/1
  // would put 1 first.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) {
      return a.second > b.second;
    }
    if (is_one(a.first) != is_one(b.first)) {
      return !is_one(a.first);
    }
    return a.first < b.first;
  });
  std::vector<double> scales;
  for (const auto& [scale, n] : order) {
    scales.push_back(scale);
  }
  return scales;
}

double main_scale_of(const std::vector<double>& scales) {
  for (const double s : scales) {
    // The order alone does not decide: from {1, 50, 100} this picks 50 even though most records
    // are at 1/1.
    if (s > 0.0 && !is_one(s)) {
      return s;
    }
  }
  return 1.0;
}

std::map<std::uint32_t, std::string> block_names(const JwwDrawing& drawing) {
  std::map<std::uint32_t, std::string> names;
  std::set<std::string> taken;  // upper-case forms
  for (const auto& [number, def] : drawing.blocks) {
    // Characters are replaced before trimming, so a name that is blank after both steps falls back
    // to its number.
    std::string base = text::trim(replace_disallowed(def->name));
    const bool named = !base.empty();
    if (!named) {
      base = "BLOCK" + four_digits(number);
    }
    std::string name = cut_code_points(named ? "JWW_" + four_digits(number) + "_" + base : "JWW_" + base, 200);
    std::string unique = name;
    for (int k = 2; taken.count(text::to_upper(unique)) != 0; ++k) {
      unique = name + "_" + std::to_string(k);
    }
    taken.insert(text::to_upper(unique));
    names[number] = unique;
  }
  return names;
}

Converter::Converter(const JwwDrawing& drawing, JwwDxfSink& sink, std::string source, bool respect_visibility)
    : drawing_(drawing), sink_(sink), source_(std::move(source)), respect_visibility_(respect_visibility) {
  // Half the paper size is what pt() adds to move the origin from the centre to the lower-left
  // corner.
  const auto [w, h] = drawing_.paper();
  half_w_ = w / 2.0;
  half_h_ = h / 2.0;
  scales_ = ordered_scales(drawing_, respect_visibility_);
  main_scale_ = main_scale_of(scales_);

  sink_.set_header_int("$INSUNITS", 4);
  // Coordinates come out multiplied by the main scale, so the dash patterns need the same factor;
  // without it a 1:100 drawing would show its dashes a hundred times too short.
  sink_.set_header_double("$LTSCALE", main_scale_);
  sink_.set_header_double("$CELTSCALE", 1.0);
  sink_.set_header_int("$PSLTSCALE", 0);
  for (const LineTypeDef& lt : LINETYPES()) {
    if (lt.pattern.empty() || sink_.has_linetype(lt.name)) {
      continue;
    }
    double total = 0.0;
    for (const double e : lt.pattern) {
      // Gaps are negative in a DXF pattern, so the length is the sum of absolute values: {5, -2}
      // gives 7, not 3.
      total += std::abs(e);
    }
    sink_.add_linetype(lt.name, "Jw_cad 線種 " + std::to_string(lt.pen_style), lt.pattern, total);
  }
}

void Converter::convert(bool explode_blocks) {
  // Must come before any record is added: add_block_ref() looks names up here, and a block may
  // refer to one whose definition is written later.
  block_names_ = block_names(drawing_);
  for (const auto& [number, def] : drawing_.blocks) {
    sink_.begin_block(block_names_.at(number));
    for (const Record& r : def->entities) {
      // Added with `top` off and without the hidden-layer check, which applies to top-level
      // records only.
      add(r, false);
    }
    sink_.end_block();
    ++stats_.blocks;
  }
  for (const Record& r : drawing_.entities) {
    if (respect_visibility_ && is_hidden_record(drawing_, r)) {
      ++stats_.hidden_skipped;
      const Base& b = base_of(r);
      hidden_pairs_.emplace(b.glayer, b.layer);
      continue;
    }
    add(r, true);
  }
  if (explode_blocks) {
    explode();
  }
  append_header_vars(explode_blocks);
}

// Nested references come out of a pass as new INSERTs, so each pass opens one more level; the loop
// ends at the first pass that meets none, or after eight. The definitions are deleted only
// afterwards, since exploding reads them.
void Converter::explode() {
  long long exploded = 0;
  for (int pass = 0; pass < 8; ++pass) {
    const JwwDxfSink::ExplodePass result = sink_.explode_modelspace_inserts();
    if (result.inserts == 0) {
      break;
    }
    exploded += result.inserts - result.failed;
    stats_.skipped += result.failed;
  }
  // No reference check: it would take seconds for hundreds of blocks, and
  // what is left refers to nothing the reader needs.
  for (const auto& [number, name] : block_names_) {
    // Caught per block, so one definition that cannot be deleted does not keep the others from
    // being tried.
    try {
      sink_.delete_block(name);
    } catch (const std::exception&) {
    }
  }
  stats_.exploded = exploded;
}

void Converter::append_header_vars(bool exploded) {
  try {
    sink_.append_custom_var("PELMORA_JWW_SRC", source_);
    sink_.append_custom_var("PELMORA_JWW_VERSION", std::to_string(drawing_.version));
    // This is the write layer group's scale, which can differ from the main scale stored below.
    sink_.append_custom_var("PELMORA_JWW_SCALE", scale_text(drawing_.scale_of(drawing_.write_glay)));
    sink_.append_custom_var("PELMORA_JWW_BLOCKS", exploded ? "exploded" : "kept");
    sink_.append_custom_var("KORVANE_JWW_HIDDEN", respect_visibility_ ? "skipped" : "read");
    sink_.append_custom_var("KORVANE_JWW_MAIN_SCALE", scale_text(main_scale_));
  } catch (const std::exception&) {
    // The variables only describe the drawing; the drawing itself is whole.
  }
}

bool Converter::drawable(std::initializer_list<double> values) {
  for (const double v : values) {
    if (!std::isfinite(v)) {
      ++stats_.skipped;
      return false;
    }
  }
  return true;
}

Point2 Converter::pt(double x, double y, bool top) const {
  if (!top) {
    return {x, y};
  }
  // Shift first, then scale, because the half sizes are in paper units: on paper 420 wide at 1:50,
  // x = 0 becomes (0 + 210) × 50 = 10500.
  return {(x + half_w_) * main_scale_, (y + half_h_) * main_scale_};
}

std::string Converter::layer(const Base& b) {
  std::string name = layer_name(drawing_, b.glayer, b.layer);
  // The set keeps the sink from being asked about the same layer again for every record; the layer
  // is made on first use, switched off if the drawing hides it.
  if (layers_.insert(name).second && !sink_.has_layer(name)) {
    sink_.add_layer(name, is_hidden_layer(drawing_, b.glayer, b.layer));
  }
  return name;
}

EntityAttribs Converter::attribs(const Base& b) {
  EntityAttribs a;
  a.layer = layer(b);
  a.linetype = linetype_for(b.pen_style);
  // A pen with a known colour gets both the nearest index and the exact value, for example red
  // 255, green 128, blue 0 as 0xFF8000. Without one, a nonzero pen falls back to index 7 and pen 0
  // stays by layer.
  if (const auto rgb = pen_rgb_of(drawing_, b.pen_color)) {
    a.aci = nearest_aci(*rgb);
    a.true_color = static_cast<std::uint32_t>((rgb->r << 16) | (rgb->g << 8) | rgb->b);
  } else if (b.pen_color != 0) {
    a.aci = 7;
  }
  return a;
}

std::string Converter::style(const std::string& font) {
  const std::string key = text::trim(font);
  if (key.empty()) {
    return "Standard";
  }
  if (const auto it = styles_.find(key); it != styles_.end()) {
    return it->second;
  }
  std::string name = style_name_for(key);
  if (!sink_.has_style(name)) {
    try {
      sink_.add_style(name, font_file_for(key));
    } catch (const std::exception&) {
      // The fallback is remembered below like a real style, so a font that failed once is not
      // tried again for each text.
      name = "Standard";
    }
  }
  styles_[key] = name;
  return name;
}

void Converter::add(const Record& record, bool top) {
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, Sen>) {
          add_sen(r, top);
        } else if constexpr (std::is_same_v<T, Enko>) {
          add_enko(r, top);
        } else if constexpr (std::is_same_v<T, Ten>) {
          add_ten(r, top);
        } else if constexpr (std::is_same_v<T, Moji>) {
          add_moji(r, top);
        } else if constexpr (std::is_same_v<T, Solid>) {
          add_solid(r, top);
        } else if constexpr (std::is_same_v<T, BlockRef>) {
          add_block_ref(r, top);
        } else if constexpr (std::is_same_v<T, Sunpou>) {
          add_sunpou(r, top);
        }
        // A block definition inside a block's contents draws nothing.
      },
      record);
}

void Converter::add_sen(const Sen& r, bool top) {
  const Point2 s = pt(r.x1, r.y1, top);
  const Point2 e = pt(r.x2, r.y2, top);
  if (!drawable({s.x, s.y, e.x, e.y})) {
    return;
  }
  sink_.add_line(s, e, attribs(r.base));
  ++stats_.lines;
}

void Converter::add_enko(const Enko& r, bool top) {
  // Written as a negation so that a NaN radius is rejected too.
  if (!(r.r > 0.0)) {
    ++stats_.skipped;
    return;
  }
  const Point2 c = pt(r.cx, r.cy, top);
  double radius = len(r.r, top);
  if (!drawable({c.x, c.y, radius})) {
    return;
  }
  // A ratio that is zero, negative or NaN counts as 1, which makes the shape a circle or an arc.
  double flat = r.ratio > 0.0 ? r.ratio : 1.0;
  const bool full = r.full != 0 || std::abs(std::abs(r.sweep) - 2.0 * kPi) <= 1e-9;
  if (is_one(flat)) {
    if (full) {
      sink_.add_circle(c, radius, attribs(r.base));
      ++stats_.circles;
      return;
    }
    double s = deg(r.start + r.tilt);
    double e = deg(r.start + r.tilt + r.sweep);
    // DXF arcs run counter-clockwise from start to end, so a clockwise sweep swaps its ends: start
    // 90° with sweep -90° gives 90 to 0, drawn as 0 to 90.
    if (r.sweep < 0) {
      std::swap(s, e);
    }
    if (!drawable({s, e})) {
      return;
    }
    sink_.add_arc(c, radius, s, e, attribs(r.base));
    ++stats_.arcs;
    return;
  }
  double tilt = r.tilt;
  double shift = 0.0;
  // A DXF ellipse needs its longer axis as the major one, with a ratio of at most 1. Radius 10
  // with ratio 2 becomes a major radius of 20 with ratio 0.5, turned by 90°; the parameters go
  // back by the same quarter turn so that the ends stay where they were.
  if (flat > 1.0) {
    radius *= flat;
    flat = 1.0 / flat;
    tilt += kPi / 2.0;
    shift = -kPi / 2.0;
  }
  const Point2 major{radius * std::cos(tilt), radius * std::sin(tilt)};
  double sp = 0.0;
  double ep = 2.0 * kPi;
  // A full ellipse keeps 0 to 2π. A partial one is ordered like an arc, smaller parameter first.
  if (!full) {
    sp = r.start + shift;
    ep = r.start + r.sweep + shift;
    if (r.sweep < 0) {
      std::swap(sp, ep);
    }
  }
  if (!drawable({major.x, major.y, flat, sp, ep})) {
    return;
  }
  sink_.add_ellipse(c, major, flat, sp, ep, attribs(r.base));
  ++stats_.ellipses;
}

void Converter::add_ten(const Ten& r, bool top) {
  if (r.kariten != 0) {
    ++stats_.skipped;
    return;
  }
  const Point2 at = pt(r.x, r.y, top);
  if (!drawable({at.x, at.y})) {
    return;
  }
  sink_.add_point(at, attribs(r.base));
  ++stats_.points;
}

void Converter::add_moji(const Moji& r, bool top) {
  auto plain = jw_text_to_plain(r.text);
  if (!plain) {
    ++stats_.skipped;
    return;
  }
  std::string text;
  text.reserve(plain->size());
  // A DXF TEXT holds a single line, so line feeds turn into spaces and carriage returns are
  // dropped; CR LF thus leaves one space.
  for (const char c : *plain) {
    if (c == '\r') {
      continue;
    }
    text += c == '\n' ? ' ' : c;
  }
  // A missing character height counts as 3. At 1:100 that gives 3 × 100 × 0.704, about 211.
  const double height = (r.size_y > 0.0 ? len(r.size_y, top) : len(3.0, top)) * JW_TEXT_HEIGHT_TO_DXF;
  // The DXF width factor is relative to the height, so only the ratio of the two sizes matters and
  // the scale cancels out; 1 is used when either is zero.
  double width = (r.size_x != 0.0 && r.size_y != 0.0) ? r.size_x / r.size_y : 1.0;
  width = std::clamp(width, 0.05, 10.0);
  const Point2 at = pt(r.x1, r.y1, top);
  if (!drawable({at.x, at.y, height, width, r.angle_deg})) {
    return;
  }
  sink_.add_text(at, height, text, r.angle_deg, width, style(r.font), attribs(r.base));
  ++stats_.texts;
}

void Converter::add_solid(const Solid& r, bool top) {
  if (r.base.pen_style >= 101) {
    ++stats_.skipped;
    return;
  }
  const auto& p = r.points;
  // Stored as the outline's first, fourth, second and third corner; DXF
  // wants first, second, fourth, third.
  const std::array<Point2, 4> corners{pt(p[0].x, p[0].y, top), pt(p[2].x, p[2].y, top), pt(p[1].x, p[1].y, top),
                                      pt(p[3].x, p[3].y, top)};
  if (!drawable({corners[0].x, corners[0].y, corners[1].x, corners[1].y, corners[2].x, corners[2].y,
                 corners[3].x, corners[3].y})) {
    return;
  }
  EntityAttribs a = attribs(r.base);
  // A colour stored with the solid itself overrides the pen's.
  if (r.rgb) {
    a.aci = nearest_aci(*r.rgb);
    a.true_color = static_cast<std::uint32_t>((r.rgb->r << 16) | (r.rgb->g << 8) | r.rgb->b);
  }
  sink_.add_solid(corners, a);
  ++stats_.solids;
}

void Converter::add_block_ref(const BlockRef& r, bool top) {
  const auto it = block_names_.find(r.number);
  if (it == block_names_.end()) {
    ++stats_.skipped;
    return;
  }
  // The block's contents were written unscaled, so the main scale enters here, once, at the
  // outermost reference. A nested reference uses 1, or the scale would be applied twice.
  const double s = top ? main_scale_ : 1.0;
  // A zero factor would flatten the block to nothing, so it counts as 1.
  const double sx = r.sx != 0.0 ? r.sx * s : s;
  const double sy = r.sy != 0.0 ? r.sy * s : s;
  const Point2 at = pt(r.x, r.y, top);
  if (!drawable({at.x, at.y, sx, sy, r.rot})) {
    return;
  }
  sink_.add_insert(it->second, at, sx, sy, deg(r.rot), attribs(r.base));
  ++stats_.inserts;
}

// A dimension is broken up into plain lines, text and points, so its parts also raise those
// counters; `dims` counts it once, even if some parts were skipped.
void Converter::add_sunpou(const Sunpou& r, bool top) {
  // The parts may carry a stale layer; the dimension's own one holds.
  auto on_outer_layer = [&r](auto part) {
    part.base.glayer = r.base.glayer;
    part.base.layer = r.base.layer;
    return part;
  };
  add_sen(on_outer_layer(r.sen), top);
  add_moji(on_outer_layer(r.moji), top);
  if (r.sxf_mode != 0) {
    for (const auto& ho : {r.ho1, r.ho2}) {
      // A line whose two ends coincide is left out without being counted as skipped; so is a point
      // at exactly (0, 0) below.
      if (ho && (ho->x1 != ho->x2 || ho->y1 != ho->y2)) {
        add_sen(on_outer_layer(*ho), top);
      }
    }
    for (const Ten& t : r.tens) {
      if (t.x != 0.0 || t.y != 0.0) {
        add_ten(on_outer_layer(t), top);
      }
    }
  }
  ++stats_.dims;
}

}  // namespace korvane::jww
