// The parsed form of a JWW file: the document header's layer groups and pens,
// and the drawing records with their block definitions.
//
// Coordinates are paper millimetres with the origin at the paper's centre;
// angles are radians except the text angle, which is in degrees.
#pragma once

#include "core/figures/geometry_types.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace korvane::jww {

// The common part that opens every record.
struct Base {
  std::uint32_t group = 0;
  // Line type 1 to 9; 100 on a point announces its extra fields; 101 and
  // above on a solid mark kinds that are not drawn.
  std::uint8_t pen_style = 1;
  // Pen 1 to 9 (from version 420 also 100 to 356); 10 on a solid: own colour.
  std::uint16_t pen_color = 1;
  std::uint16_t pen_width = 0;  // stored from version 351 on
  std::uint16_t layer = 0;
  std::uint16_t glayer = 0;
  std::uint16_t flags = 0;
  friend bool operator==(const Base&, const Base&) = default;
};

struct Sen {
  Base base;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  friend bool operator==(const Sen&, const Sen&) = default;
};

// Arc, circle or ellipse.
struct Enko {
  Base base;
  double cx = 0, cy = 0, r = 0;
  double start = 0, sweep = 0, tilt = 0;
  double ratio = 0;  // the other axis divided by r
  std::uint32_t full = 0;
  friend bool operator==(const Enko&, const Enko&) = default;
};

struct Ten {
  Base base;
  double x = 0, y = 0;
  std::uint32_t kariten = 0;  // non-zero: a temporary point
  std::uint32_t code = 0;
  double angle = 0.0;
  double scale = 1.0;
  friend bool operator==(const Ten&, const Ten&) = default;
};

struct Moji {
  Base base;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::uint32_t shu = 0;
  double size_x = 0, size_y = 0, kankaku = 0, angle_deg = 0;
  std::string font;  // UTF-8
  std::string text;  // UTF-8, still in Jw_cad's notation
  friend bool operator==(const Moji&, const Moji&) = default;
};

// A filled quadrilateral; `points` as stored: the outline's first, fourth,
// second and third corner.
struct Solid {
  Base base;
  std::array<PointF, 4> points{};
  std::optional<Color> rgb;
  friend bool operator==(const Solid&, const Solid&) = default;
};

struct BlockRef {
  Base base;
  double x = 0, y = 0, sx = 0, sy = 0, rot = 0;
  std::uint32_t number = 0;
  friend bool operator==(const BlockRef&, const BlockRef&) = default;
};

// A dimension: its line and value, and from version 420 its SXF part.
struct Sunpou {
  Base base;
  Sen sen;
  Moji moji;
  std::uint16_t sxf_mode = 0;
  std::optional<Sen> ho1;
  std::optional<Sen> ho2;
  std::vector<Ten> tens;
  friend bool operator==(const Sunpou&, const Sunpou&) = default;
};

struct BlockDef;

// One record. A block definition met inside another block's contents is kept
// as read but draws nothing.
using Record = std::variant<Sen, Enko, Ten, Moji, Solid, BlockRef, Sunpou, std::shared_ptr<const BlockDef>>;

struct BlockDef {
  Base base;
  std::uint32_t number = 0;
  std::uint32_t referred = 0;
  std::string name;  // up to the first "@@"
  std::vector<Record> entities;
};

// The Base every record opens with.
const Base& base_of(const Record& record);

// One of the 16 layer groups. Only state 0 (hidden) matters here.
struct LayerGroup {
  std::uint32_t state = 3;
  std::uint32_t write_lay = 0;
  double scale = 1.0;  // scale denominator: 100 means 1/100
  std::uint32_t protect = 0;
  std::array<std::uint32_t, 16> lay_state{3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
  std::array<std::uint32_t, 16> lay_protect{};
  std::string name;
  std::array<std::string, 16> lay_names{};
};

struct JwwDrawing {
  std::uint32_t version = 0;
  std::string memo;
  std::uint32_t zumen = 3;  // paper code
  std::uint32_t write_glay = 0;
  std::array<LayerGroup, 16> groups{};
  std::map<int, Color> pen_rgb;            // pens 1-9, from 420 also 100-356
  std::map<int, std::uint32_t> pen_width;  // same keys
  std::vector<Record> entities;            // top-level records in file order
  std::map<std::uint32_t, std::shared_ptr<const BlockDef>> blocks;
  // Class name → objects read anywhere in the file; "list_gap" when a block
  // definition's time-stamp width had to be guessed.
  std::map<std::string, long long> counts;
  std::vector<std::string> warnings;
  // From version 700 on Jw_cad keeps a few of its own settings
  // ("Printer_Orientation = 0", ...) as text records outside the paper:
  // (name, value) in file order. They are no drawing text.
  std::vector<std::pair<std::string, std::string>> settings;

  // (width, height) of the paper in mm; unknown codes give A3.
  std::pair<double, double> paper() const;
  // The group's scale denominator; 1.0 for a group outside 0-15 or a scale
  // that is not a positive number.
  double scale_of(long long glayer) const;
};

}  // namespace korvane::jww
