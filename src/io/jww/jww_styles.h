// How the common part of a JWW record becomes DXF attributes: layer names in
// the form Jw_cad's own DXF export uses, Jw_cad's nine line types, pen
// colours, and text styles whose font files can draw Japanese.
#pragma once

#include "io/jww/jww_records.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::jww {

// A Jw_cad line type as a DXF line type; dash pattern in paper millimetres
// (positive dash, negative gap), empty for a solid line.
struct LineTypeDef {
  int pen_style;
  const char* name;
  std::vector<double> pattern;
};
const std::array<LineTypeDef, 9>& LINETYPES();

// Screen colours of pens 1 to 9 when the file gives none (index 0 unused).
inline constexpr std::array<Color, 10> DEFAULT_PEN_RGB{{
    {0, 0, 0}, {0, 192, 192}, {0, 0, 0}, {0, 192, 0}, {192, 192, 0},
    {192, 0, 192}, {0, 0, 255}, {0, 128, 128}, {255, 0, 128}, {192, 192, 192},
}};

// Replaces each character DXF does not allow in layer, block and style
// names (< > / \ " : ; ? * | = `) by "_".
std::string replace_disallowed(std::string_view name);

// "_" group "-" layer "_" name: both numbers clamped into 0-15 and written as
// one lower-case hexadecimal digit, the header's layer name cleaned and
// trimmed. Group 10, layer 3 named 壁 gives "_a-3_壁".
std::string layer_name(const JwwDrawing& drawing, long long glayer, long long layer);

// True when Jw_cad hides the record's layer: its group's state or its layer's
// state in that group is 0. Numbers outside 0-15 count as visible.
bool is_hidden_layer(const JwwDrawing& drawing, long long glayer, long long layer);

// The DXF line type of a pen style (2 to 9), or nothing (follow the layer).
std::optional<std::string> linetype_for(int pen_style);

// The pen's colour: the file's, else the default of pens 1 to 9, else nothing.
std::optional<Color> pen_rgb_of(const JwwDrawing& drawing, int pen);

// Nearest entry 1-255 of the AutoCAD Color Index palette (7 left out, lower
// number on ties); remembered per colour for the whole program run, safe to
// call from several threads. 7 when the palette cannot be had.
int nearest_aci(const Color& rgb);

// Pens 1 to 9 → the ACI number the conversion writes for each.
std::map<int, int> pen_color_aci(const JwwDrawing& drawing);

// The font file a renderer needs to draw the font's Japanese glyphs.
std::string font_file_for(std::string_view font_name);

// "Standard" for an empty (or blank) font name, else "JWW_" and the trimmed
// font name with the disallowed characters and ASCII spaces replaced by "_",
// the font part cut to 60 characters.
std::string style_name_for(std::string_view font_name);

}  // namespace korvane::jww
