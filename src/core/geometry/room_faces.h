// Room faces from the wall lines of a floor plan: plain wall segments and
// text points in, room outlines with their labels out. Only lines on wall
// layers are kept, sheet-crossing diagonals and full-length grid lines are
// removed, door openings between loose wall ends are bridged, GEOS nodes
// every line at its crossings and polygonizes them, and the faces whose
// size, fill and labels look like a room are kept. Every threshold is a
// fraction of the wall lines' bounding box, so no scale is needed. No
// state; any thread (GEOS context per thread).
#pragma once

#include "core/figures/geometry_types.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// A wall candidate in drawing units, with the name of its layer.
struct WallSegment {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::string layer;
};

// A text of the plan: its insertion point and content.
struct TextPoint {
  double x = 0, y = 0;
  std::string content;
};

// One room: the outer ring of its face (first point not repeated), the
// face's area (holes excluded), the first room label inside, or "", and
// the rings of the holes in the face (free-standing columns, shafts), each
// without its first point repeated.
struct RoomRecord {
  PointList points;
  double area = 0.0;
  std::string text;
  std::vector<PointList> holes;
};

// How far a run got and what each step kept. The optional counts are set
// only when the run reached the step that fills them; `stage` says where
// it stopped: "ok", "no_geos", "no_segments", "no_wall_lines",
// "degenerate_bbox", "polygonize_error", "no_faces", "all_filtered_by_size",
// "all_filtered_by_fill" or "all_filtered_by_text".
struct RoomStageRecord {
  int n_segments = 0;
  int n_texts = 0;
  int n_rooms = 0;
  bool region_applied = false;
  std::optional<int> n_wall;
  std::optional<int> n_diag_removed;
  std::optional<int> n_connectors;
  std::optional<int> n_faces;
  std::optional<int> n_faces_area;
  std::optional<int> n_faces_fill;
  std::optional<int> n_room_texts;
  std::optional<int> container_label_threshold;
  std::optional<std::string> stage;
};

namespace room_faces {

// Layer-name parts of annotation, dimension, hatch, text, grid and
// reference layers, then of fitting, door, furniture and equipment layers.
extern const std::array<std::string_view, 27> EXCLUDE_ANNOT;
extern const std::array<std::string_view, 7> FURNITURE;
// EXCLUDE_ANNOT followed by FURNITURE (finish layers stay walls).
const std::vector<std::string>& DEFAULT_EXCLUDE();

inline constexpr double DEFAULT_BRIDGE_FRAC = 0.03;
inline constexpr double DEFAULT_AREA_MIN_FRAC = 0.0003;
inline constexpr double DEFAULT_AREA_MAX_FRAC = 0.85;
inline constexpr double FILL_MIN = 0.45;
inline constexpr double MAX_LABEL_FRAC = 0.35;
inline constexpr int MIN_CONTAINER_LABELS = 6;
inline constexpr double DIAG_NOISE_FRAC = 0.15;
inline constexpr double DIAG_ANGLE_TOL_DEG = 8.0;
inline constexpr double AXIS_NOISE_FRAC = 0.95;
inline constexpr int GRID_MIN_LINES = 4;

}  // namespace room_faces

// Options of close_rooms; the defaults are the plan defaults.
struct CloseRoomsOptions {
  double bridge_frac = room_faces::DEFAULT_BRIDGE_FRAC;
  // Layer-name parts that are no walls; nothing means DEFAULT_EXCLUDE, an
  // empty list keeps every layer.
  std::optional<std::vector<std::string>> exclude;
  double area_min_frac = room_faces::DEFAULT_AREA_MIN_FRAC;
  double area_max_frac = room_faces::DEFAULT_AREA_MAX_FRAC;
  double fill_min = room_faces::FILL_MIN;
  // Label count at which a face is a container; nothing means computed.
  std::optional<int> max_labels;
  bool require_text = true;
  bool room_name_only = true;
  bool drop_long_diagonals = true;
  std::optional<BBox> region;
  int max_results = 300;  // 0 keeps all
  RoomStageRecord* stats = nullptr;  // receives the stage record when set
};

// True for a text that reads as a room name: at least 2 characters after
// trimming, not only ASCII digits, ".", ",", "+", "-" and blanks, and no
// short code (optional ASCII letter, ASCII digits, optional ASCII letter).
bool looks_like_room_name(std::string_view s);

// True when no word of `exclude` occurs in the layer name (case-sensitive).
bool is_wall_layer(std::string_view layer, const std::vector<std::string>& exclude);

// Door bridges: for each loose wall end, a connector to the nearest other
// end strictly closer than `gap` (ends within 0.05 × gap count as joined).
// End points are hashed into cells of side `gap`, so the cost is close to
// linear. Each connector is (x1, y1, x2, y2) with the layer left empty.
std::vector<WallSegment> bridge_gaps(const std::vector<WallSegment>& segments, double gap);

// Long lines relative to the wall box: a diagonal of at least 0.15 of its
// diagonal at 8°–82°, and a horizontal (vertical) line longer than 0.95 of
// its width (height).
bool _is_long_diagonal(const WallSegment& s, double box_diag);
bool _is_long_axis(const WallSegment& s, double box_w, double box_h);

// The rooms of a plan, largest first. Never throws: missing GEOS, empty
// input and filtered-out faces give an empty list with the stage word that
// says where the run stopped (in `options.stats`).
std::vector<RoomRecord> close_rooms(const std::vector<WallSegment>& segments,
                                    const std::vector<TextPoint>& text_points,
                                    const CloseRoomsOptions& options = {});

}  // namespace korvane
