// Room candidates from a plan's walls and room names where the composition
// engines find none: wall segments and texts are read from a kept DXF
// document (top level, then with block references exploded) or from the
// entity list, the room faces are found, faces that repeat composed regions
// already present are dropped, and the rest come back as composed entities
// marked `is_room_closure`. No scale is needed: every threshold is relative
// to the wall lines' bounding box. Static operations, caller's thread.
#pragma once

#include "core/figures/figure_model.h"
#include "core/geometry/room_faces.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

namespace dxf {
class Document;
}

// Arguments of RoomCloser::detect; all optional.
struct RoomDetectArgs {
  const EntityList* entities = nullptr;      // the canvas's entity list
  const dxf::Document* modelspace = nullptr;  // the kept document; its modelspace is read
  const EntityList* existing_composed = nullptr;
  bool require_text = true;
  std::optional<std::vector<std::string>> exclude;  // nothing: the default wall filter
  std::optional<BBox> region;
  int max_results = 300;
};

// Arguments of RoomCloser::diagnose.
struct RoomDiagnoseArgs {
  const EntityList* entities = nullptr;
  const dxf::Document* modelspace = nullptr;
  bool require_text = true;
  bool explode_inserts = false;
};

// The stage record of one face-finding run, with where it read from.
struct RoomDiagnosis {
  RoomStageRecord stages;
  bool available = false;
  std::string source;  // "modelspace", "modelspace_explode" or "entities"
  double avg_area_coord = 0.0;  // mean area of the rooms found
};

// (area, mean x, mean y) of a region's points.
struct RegionSignature {
  double area = 0.0;
  double mx = 0.0;
  double my = 0.0;
};

RegionSignature _signature_from(const PointList& pts, double area);
// Signatures of the entities with at least 3 points and an area above 0.
std::vector<RegionSignature> _build_signatures(const EntityList& entities);
// True when some signature with an area above 0 differs from `sig` in area
// by at most 10 % of the larger one and its mean point lies within 0.1 ×
// √area of `sig`'s.
bool _is_duplicate(const RegionSignature& sig, const std::vector<RegionSignature>& existing);

class RoomCloser {
 public:
  static constexpr long long ROOM_ID_BASE = 960000;
  static constexpr double _DUP_AREA_TOL = 0.1;
  static constexpr double _DUP_CENTROID_FRAC = 0.1;
  static constexpr int MAX_INSERT_DEPTH = 5;
  // Texts on layers whose name holds one of these are not read.
  static const std::array<std::string_view, 4> _DIM_LAYER_HINTS;

  // True when GEOS can be used.
  static bool available();

  // Room candidates, largest first, ids from 960000 in list order; empty
  // without GEOS or when no source yields rooms. Never throws.
  static EntityList detect(const RoomDetectArgs& args);

  // The stage record of one run over the document (exploded when asked)
  // or, without one, the entity list.
  static RoomDiagnosis diagnose(const RoomDiagnoseArgs& args);

  // Modelspace readers; block references are skipped, or replaced by their
  // contents down to MAX_INSERT_DEPTH levels when `explode_inserts`.
  static std::vector<WallSegment> _segments_from_msp(const dxf::Document& doc, bool explode_inserts);
  static std::vector<TextPoint> _text_from_msp(const dxf::Document& doc, bool explode_inserts);
  // Entity-list readers.
  static std::vector<WallSegment> _extract_segments(const EntityList& entities);
  static std::vector<TextPoint> _extract_text_points(const EntityList& entities);

  // The candidate entity, or nullptr for fewer than 3 points. A room with
  // `holes` (rings of 3 or more points inside `pts`) becomes a figure with
  // rings like a hatch with holes: all rings in `points`, ring ends and hole
  // flags set, area = outer ring − holes by the shoelace of each ring, and a
  // calculation basis that reproduces that area; `area` is then not used.
  static EntityPtr _make_entity(const PointList& pts, double area, long long eid, const std::string& text,
                                const std::vector<PointList>& holes = {});
};

}  // namespace korvane
