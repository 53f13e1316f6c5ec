/*
 * Turns pen numbers, layer numbers and font names of a drawing into DXF names, line types and
 * colour numbers. Layer and style names both pass through replace_disallowed, and pen colours go
 * from pen_rgb_of through nearest_aci to the table pen_color_aci returns. The functions only read
 * the drawing; the state kept between calls is the constant line type table and the mutex-guarded
 * colour memo.
 */
#include "io/jww/jww_styles.h"

#include "core/text/unicode_text.h"
#include "core/text/text_codecs.h"
#include "io/dxf/dxf_geometry.h"

#include <mutex>
#include <unordered_map>

namespace korvane::jww {

namespace {

// All of these are ASCII, so the byte-by-byte replacement cannot hit part of a multi-byte UTF-8
// character.
constexpr std::string_view kDisallowed = "<>/\\\":;?*|=`";

long long clamp15(long long v) { return v < 0 ? 0 : v > 15 ? 15 : v; }

char hex_digit(long long v) { return "0123456789abcdef"[clamp15(v)]; }

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

}  // namespace

const std::array<LineTypeDef, 9>& LINETYPES() {
  // Entries must stay in pen style order without gaps, because linetype_for finds style n at index
  // n - 1.
  static const std::array<LineTypeDef, 9> table{{
      {1, "CONTINUOUS", {}},
      {2, "DASHED1", {3.0, -1.0}},
      {3, "DASHED2", {1.5, -1.5}},
      {4, "DASHED3", {0.5, -1.0}},
      {5, "CENTER1", {10.0, -2.0, 2.0, -2.0}},
      {6, "CENTER2", {5.0, -1.0, 1.0, -1.0}},
      {7, "PHANTOM1", {10.0, -2.0, 2.0, -2.0, 2.0, -2.0}},
      {8, "PHANTOM2", {5.0, -1.0, 1.0, -1.0, 1.0, -1.0}},
      {9, "JWW_HOJO", {0.3, -1.0}},
  }};
  return table;
}

std::string replace_disallowed(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (kDisallowed.find(c) != std::string_view::npos) {
      c = '_';
    }
  }
  return out;
}

std::string layer_name(const JwwDrawing& drawing, long long glayer, long long layer) {
  const std::string& raw = drawing.groups[static_cast<std::size_t>(clamp15(glayer))]
                               .lay_names[static_cast<std::size_t>(clamp15(layer))];
  // The digits are clamped just as the lookup above is, so the name shows the group and layer it
  // was read from: group 17 reads group 15 and is written "f".
  std::string name = "_";
  name += hex_digit(glayer);
  name += '-';
  name += hex_digit(layer);
  name += '_';
  // Trimming comes after the replacement, so a disallowed character at either end stays as "_"
  // while outer blanks go.
  name += text::trim(replace_disallowed(raw));
  return name;
}

bool is_hidden_layer(const JwwDrawing& drawing, long long glayer, long long layer) {
  // Unlike layer_name, this does not clamp: a number out of range would otherwise take on the
  // state of group or layer 15.
  if (glayer < 0 || glayer > 15 || layer < 0 || layer > 15) {
    return false;
  }
  const LayerGroup& g = drawing.groups[static_cast<std::size_t>(glayer)];
  return g.state == 0 || g.lay_state[static_cast<std::size_t>(layer)] == 0;
}

std::optional<std::string> linetype_for(int pen_style) {
  // Style 5 takes index 4, CENTER1. Style 1, the solid line, gives nothing, as do numbers outside
  // the table.
  if (pen_style >= 2 && pen_style <= 9) {
    return std::string(LINETYPES()[static_cast<std::size_t>(pen_style - 1)].name);
  }
  return std::nullopt;
}

std::optional<Color> pen_rgb_of(const JwwDrawing& drawing, int pen) {
  if (const auto it = drawing.pen_rgb.find(pen); it != drawing.pen_rgb.end()) {
    return it->second;
  }
  if (pen >= 1 && pen <= 9) {
    return DEFAULT_PEN_RGB[static_cast<std::size_t>(pen)];
  }
  return std::nullopt;
}

int nearest_aci(const Color& rgb) {
  // Tens of thousands of records share a handful of colours: search the
  // palette once per colour.
  static std::mutex mutex;
  static std::unordered_map<std::uint32_t, int> memo;
  // One byte per channel, so colours with channels in 0-255 get distinct keys: (0, 192, 192)
  // becomes 0x00C0C0.
  const std::uint32_t key = static_cast<std::uint32_t>((rgb.r << 16) | (rgb.g << 8) | rgb.b);
  {
    // The lock covers the lookup only and is released during the search. Two threads may then
    // search for the same colour, but both reach the same result and emplace keeps the first.
    const std::lock_guard<std::mutex> lock(mutex);
    if (const auto it = memo.find(key); it != memo.end()) {
      return it->second;
    }
  }
  int best = 7;
  long long best_d = -1;
  for (int index = 1; index <= 255; ++index) {
    if (index == 7) {
      continue;  // white or black by background
    }
    const auto entry = dxf::aci_to_rgb(index);
    if (!entry) {
      continue;
    }
    const long long dr = static_cast<long long>((*entry >> 16) & 0xFF) - rgb.r;
    const long long dg = static_cast<long long>((*entry >> 8) & 0xFF) - rgb.g;
    const long long db = static_cast<long long>(*entry & 0xFF) - rgb.b;
    const long long d = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lower index on a tie. For (0, 192, 192) an entry (0, 255,
    // 255) is at 63² + 63² = 7938.
    if (best_d < 0 || d < best_d) {
      best_d = d;
      best = index;
    }
  }
  const std::lock_guard<std::mutex> lock(mutex);
  memo.emplace(key, best);
  return best;
}

std::map<int, int> pen_color_aci(const JwwDrawing& drawing) {
  std::map<int, int> out;
  for (int pen = 1; pen <= 9; ++pen) {
    // The dereference relies on pens 1 to 9 having a default colour, so pen_rgb_of has a value for
    // each of them.
    out[pen] = nearest_aci(*pen_rgb_of(drawing, pen));
  }
  return out;
}

std::string font_file_for(std::string_view font_name) {
  // Only A-Z are lowered, so the Japanese names compare unchanged. The first matching test decides
  // the file.
  const std::string f = lower_ascii(font_name);
  if (contains(f, "明朝") || contains(f, "mincho")) {
    return "msmincho.ttc";
  }
  if (contains(f, "メイリオ") || contains(f, "meiryo")) {
    return "meiryo.ttc";
  }
  if (contains(f, "yumin")) {
    return "yumin.ttf";
  }
  if (contains(f, "游ゴシック") || contains(f, "yugoth")) {
    return "YuGothM.ttc";
  }
  return "msgothic.ttc";
}

std::string style_name_for(std::string_view font_name) {
  const std::string font = text::trim(font_name);
  if (font.empty()) {
    return "Standard";
  }
  std::string cleaned = replace_disallowed(font);
  for (char& c : cleaned) {
    if (c == ' ') {
      c = '_';
    }
  }
  // Cutting by code point rather than by byte keeps a Japanese character from being split. The
  // prefix comes on top, so the name has at most 64 characters.
  std::u32string cut = codec::utf8_to_u32(cleaned);
  if (cut.size() > 60) {
    cut.resize(60);
  }
  return "JWW_" + codec::u32_to_utf8(cut);
}

}  // namespace korvane::jww
