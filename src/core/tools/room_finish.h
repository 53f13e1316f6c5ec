// Interior finish quantities per room: floor, ceiling, wall and baseboard
// from a room's real-size area and perimeter, a ceiling height and its
// openings (doors, windows, others). Reference values, tied to no quantity
// standard; the standard's small-opening rule (0.5 m² per piece) is an
// option. Heights and opening sizes are real millimetres as typed, never
// scaled; nothing is rounded (the window rounds for display). A ceiling
// height of 0 and none at all both mean "not entered": the wall quantities
// are then absent, not 0.
#pragma once

#include "core/figures/geometry_types.h"

#include <nlohmann/json.hpp>

#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvane {

inline constexpr std::string_view FINISH_TITLE = "内装の数量（参考）";
// The optional threshold: an opening of at most this area per piece (m²)
// is not deducted from the wall.
inline constexpr double SEKISAN_MIN_DEDUCT_M2 = 0.5;
// Characters of openings text kept per room in the stored inputs.
inline constexpr std::size_t MAX_OPENINGS_TEXT = 2000;
// The largest ceiling height (mm) kept in the stored inputs.
inline constexpr double MAX_STORED_HEIGHT_MM = 100000.0;

// Opening kinds in list order.
inline constexpr std::array<std::string_view, 3> OPENING_KINDS{"door", "window", "other"};
// "ドア", "窓", "その他"; empty for any other text.
std::string_view opening_kind_label(std::string_view kind);

// Invalid input; the message is a complete sentence for the user.
class RoomFinishError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One kind of opening, possibly repeated.
struct Opening {
  double width_mm = 0.0;   // > 0
  double height_mm = 0.0;  // > 0
  long long count = 1;     // ≥ 1
  std::string kind = "door";  // any accepted form; validate() normalises it
  std::string label;          // a fitting code such as "AW-1"
  std::optional<bool> cuts_baseboard;  // unset: only doors cut the baseboard

  double area_m2() const { return width_mm * height_mm / 1'000'000.0; }  // one piece
  double total_area_m2() const { return area_m2() * static_cast<double>(count); }
  bool cuts_baseboard_effective() const { return cuts_baseboard ? *cuts_baseboard : kind == "door"; }
  double total_width_m() const { return width_mm / 1000.0 * static_cast<double>(count); }

  // Checks every field and normalises the kind; RoomFinishError otherwise.
  // Every operation here validates the openings it is handed again.
  void validate();
};

// A validated opening.
Opening make_opening(double width_mm, double height_mm, long long count = 1, std::string_view kind = "door",
                     std::string label = {}, std::optional<bool> cuts_baseboard = std::nullopt);

// An opening given as a record or as a key-value map with the field names
// (other keys ignored; no kind means a door, a null kind "other").
using OpeningValue = std::variant<Opening, nlohmann::json>;
// Openings of a room: none, an openings text, or a list.
using OpeningsInput = std::variant<std::monostate, std::string, std::vector<OpeningValue>>;

Opening to_opening(const OpeningValue& value);
Opening to_opening(const nlohmann::json& map);

// Openings typed by the user, in written order: pieces split at ",", "、"
// and line breaks, each read as [head] width[mm] x height[mm] [count]
// ("D 800x2000 x2", "AW-1 1690x1100", "窓 1200*900 3"); full-width forms
// read like ASCII ones. The first unreadable piece fails the whole text.
std::vector<Opening> parse_openings_text(std::string_view text);

// "ドア 800×2000 ×2", "窓 AW-1 1690×1100", "ドア 800×2000（巾木を切らない）".
std::string fmt_opening(const Opening& opening);

// The length of the outline (closing edge included when `closed`), in the
// points' own unit; 0.0 for fewer than two points.
double polygon_perimeter(const PointList& points, bool closed = true);

// The quantities of one room.
struct RoomFinishResult {
  double floor_m2 = 0.0;
  double ceiling_m2 = 0.0;
  std::optional<double> wall_gross_m2;  // perimeter × height; absent without height
  std::optional<double> opening_m2;     // deducted openings; absent without height
  std::vector<Opening> opening_skipped;  // openings under the threshold
  std::optional<double> wall_m2;         // absent without height
  std::optional<double> baseboard_m;     // absent when the room has no baseboard
  double perimeter_m = 0.0;
  std::optional<double> ceiling_height_mm;  // absent when not entered
  std::vector<std::string> notes;
};

// RoomFinishError on any invalid input.
RoomFinishResult compute_room_finish(double area_m2, double perimeter_m, std::optional<double> ceiling_height_mm,
                                     const OpeningsInput& openings = {}, double min_deduct_m2 = 0.0,
                                     bool baseboard = true);

// One room of a table.
struct RoomInput {
  std::string label;  // the room's name in rows and messages; may be empty
  std::string group;
  std::optional<double> area_m2;      // required, real size
  std::optional<double> perimeter_m;  // required, real size
  std::optional<double> ceiling_height_mm;  // 0 or none: the default applies
  OpeningsInput openings;
  std::optional<bool> baseboard;  // false: no baseboard
};

struct FinishRow : RoomFinishResult {
  std::string label;
  std::string group;
  std::vector<Opening> openings;  // the openings used
};

struct FinishTotals {
  // Sums over the rooms that have the value; absent when none has it.
  std::optional<double> floor_m2;
  std::optional<double> ceiling_m2;
  std::optional<double> wall_gross_m2;
  std::optional<double> wall_m2;
  std::optional<double> opening_m2;
  std::optional<double> baseboard_m;
  int room_count = 0;
  int no_height_count = 0;  // rooms without a wall quantity
  std::vector<std::string> notes;
};

struct FinishRows {
  std::vector<FinishRow> rows;
  FinishTotals totals;
};

// Rows of every room with the default height where a room has none. The
// first failing room stops the call with its message behind its name
// ("{label}: " or "{i} 番目の部屋: ").
FinishRows build_finish_rows(const std::vector<RoomInput>& rooms, std::optional<double> ceiling_height_mm = {},
                             double min_deduct_m2 = 0.0);

// The finish window's inputs as the canvas and the project file keep them.
struct RoomFinishRoom {
  std::optional<double> height_mm;  // 0 < value ≤ 100000
  std::optional<std::string> openings;  // trimmed, at most 2000 characters, never blank
  std::optional<bool> baseboard;        // present only as false
  std::optional<bool> use;              // whether the room is counted, when chosen
  bool empty() const { return !height_mm && !openings && !baseboard && !use; }
};

struct RoomFinishInputs {
  std::optional<double> height_mm;  // the default ceiling height
  bool min_deduct = false;          // the 0.5 m² threshold is on
  std::map<std::string, RoomFinishRoom> rooms;  // by room key; no empty records
  bool empty() const { return !height_mm && !min_deduct && rooms.empty(); }
};

// The inputs read from any value: what cannot be read is dropped; never fails.
RoomFinishInputs clean_inputs(const nlohmann::json& raw);
RoomFinishInputs clean_inputs(const nlohmann::ordered_json& raw);
// The same rules applied to an edited record.
RoomFinishInputs clean_inputs(const RoomFinishInputs& inputs);

// The stored form ("height_mm", "min_deduct", "rooms"; members left out
// when absent); an empty object for empty inputs.
nlohmann::ordered_json room_finish_inputs_to_json(const RoomFinishInputs& inputs);

}  // namespace korvane
