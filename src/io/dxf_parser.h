// The DXF reader's conversion of a document into the shared entity list:
// one DrawingEntity per drawable entity (points, area and calculation basis,
// arc and text fields, colour and line type), block references expanded
// with their MINSERT grids and nesting, entities of a mirrored or tilted
// plane (OCS) placed in drawing coordinates.
//
// DXFParser has no instances; its operations are static.
#pragma once

#include "core/figure_model.h"
#include "core/placement.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvane {

namespace dxf {
class Entity;
struct Block;
}  // namespace dxf

// What one conversion run could not convert, by DXF type, for the load notes.
struct ConversionNotes {
  std::map<std::string, int> failed;  // entity type → count
  void count(const std::string& type) { ++failed[type]; }
  bool empty() const { return failed.empty(); }
  // "変換できなかった図形: HATCH 2件、SPLINE 1件" or "" when nothing failed.
  std::string message() const;
};

// State of one conversion run: the document, the notes, and the converted
// block contents in block coordinates, reused by every reference to a block.
struct ConversionRun {
  explicit ConversionRun(std::shared_ptr<dxf::Document> d) : doc(std::move(d)) {}
  std::shared_ptr<dxf::Document> doc;
  ConversionNotes notes;
  // Block contents placed so far, and the most a run places: a broken file
  // (a MINSERT grid of 30,000 x 30,000) must not exhaust memory; the
  // references beyond it are counted in the notes.
  std::size_t placed = 0;
  std::size_t max_placed = 2'000'000;
  std::unordered_map<const dxf::Entity*, std::shared_ptr<const DrawingEntity>> block_parts;
};

class DXFParser {
 public:
  DXFParser() = delete;

  // One entity as a figure, or nothing for types that are not converted and
  // unusable figures. Throws for entities whose data cannot be read; the
  // caller counts and drops them.
  static std::optional<DrawingEntity> _parse(const dxf::Entity& e, long long eid,
                                             const std::shared_ptr<dxf::Document>& doc);

  // Display colour of an entity: true colour, else its colour number
  // (BYLAYER through the layer table, BYBLOCK as 7); near-black shows grey.
  static Color _resolve_color(const dxf::Entity& e);
  static Color _col(int index);

  // Repaired plain text of a TEXT or MTEXT ("" when it has none).
  static std::string _safe_text(const dxf::Entity& e, const std::string& etype);
  // Plausibility (0-100) of the first 50 modelspace texts, or nothing when
  // the modelspace holds no TEXT or MTEXT.
  static std::optional<int> _text_quality_score(const dxf::Document& doc);

  // The extrusion of an entity when it is not the default, else nothing.
  static std::optional<Vec3> _extrusion_of(const dxf::Entity& e);
  // The OCS placement step of an entity stored in a non-default OCS.
  static std::optional<PlacementStep> _entity_ocs_step(const dxf::Entity& e);
  // One placement step per grid position of an INSERT or MINSERT (at most `max_steps`).
  static std::vector<PlacementStep> _insert_steps(const dxf::Entity& insert, const dxf::Block& block,
                                                  std::size_t max_steps = static_cast<std::size_t>(-1));

  // The block contents of an INSERT, placed, with ids start_eid, start_eid + 1, ...
  // A reference more than 8 levels deep or to an undefined block yields nothing.
  // Entities that cannot be converted are counted in the run's notes and left out.
  static EntityList _expand_insert(const dxf::Entity& insert, long long start_eid, ConversionRun& run,
                                   int _depth = 0, const PlacementChain& _outer = {});

  // The modelspace in stored order: block references expanded, other entities
  // converted and placed from their OCS; ids from 0 without gaps.
  static EntityList _convert_modelspace(ConversionRun& run);
};

}  // namespace korvane
