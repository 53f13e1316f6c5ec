// Block references: their placement transforms, transformed copies of
// entities, the contents of a reference in world coordinates and block
// extents.
#pragma once

#include "io/dxf/dxf_document.h"

#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace korvane::dxf {

// The maps from block coordinates (relative to the block's base point)
// into world coordinates, one per MINSERT grid position (one for a plain
// INSERT), rows outer and columns inner.
std::vector<Matrix44> insert_transforms(const Entity& insert, const Vec3& base_point);

// A detached copy of `e` moved by `m` (world coordinates in, world out;
// OCS types keep a valid OCS). Circles and arcs under a non-uniform scale
// become ELLIPSE. nullptr for types that cannot be transformed (HATCH,
// DIMENSION, IMAGE, VIEWPORT, unknown types). The copy has no handle.
std::unique_ptr<Entity> transformed_copy(const Entity& e, const Matrix44& m);

// The contents of a block reference in world coordinates: transformed
// detached copies of the block's entities in order (ATTDEF skipped), then
// the reference's own ATTRIBs. Nested references are expanded down to
// `max_depth` levels below this one when `expand_nested`, else returned as
// transformed INSERTs. Entities that cannot be transformed are left out and
// counted in `skipped` when given. An undefined block yields nothing. At
// most `max_entities` are made (nested MINSERT grids multiply); what lies
// beyond is left out and counted as skipped.
std::vector<std::unique_ptr<Entity>> virtual_entities(const Document& doc, const Entity& insert, int max_depth = 8,
                                                      bool expand_nested = true, int* skipped = nullptr,
                                                      std::size_t max_entities = 2000000);

struct Extents {
  Vec3 min, max;
  void add(const Vec3& p);
  bool valid() const { return min.x <= max.x; }
  Extents() : min{1e300, 1e300, 1e300}, max{-1e300, -1e300, -1e300} {}
};

// The outline of each block's contents in block coordinates, worked out
// once and reused by every reference at every nesting level: the convex
// hull of its extent points (at its lowest and highest z). Keep one for as
// long as the document is not edited.
class BlockExtentCache {
 public:
  const std::vector<Vec3>& outline(const Document& doc, const Block& block, int depth);

 private:
  std::unordered_map<const Block*, std::vector<Vec3>> outlines_;
  std::unordered_set<const Block*> in_progress_;
};

// World points of an entity for extents: vertices, and curve points of
// circles, arcs, ellipses, bulges and splines; a block reference by its
// block's outline at each placement. Without `cache` a cache lives for
// this call.
void add_entity_extents(const Document& doc, const Entity& e, Extents& ext, int depth = 0,
                        BlockExtentCache* cache = nullptr);
// Extents of a block's entities in block coordinates (nested references
// included); nullopt for an empty block.
std::optional<Extents> block_extents(const Document& doc, const Block& block, BlockExtentCache* cache = nullptr);

}  // namespace korvane::dxf
