// A uniform grid of buckets over the drawing's extent that answers which
// entities may lie in a rectangle. It answers candidates only: callers test
// the candidates' boxes themselves. The grid keeps the entities it indexed
// alive, so an answer never refers to an entity that left the list.
#pragma once

#include "core/figures/figure_model.h"

#include <cstdint>
#include <future>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvane {

struct SpatialGridStats {
  long long entities = 0;
  long long cells = 0;
  int cells_per_x = 0;
  int cells_per_y = 0;
  std::pair<double, double> cell_size{1.0, 1.0};
  double avg_per_cell = 0.0;
  bool dirty = true;
};

class SpatialGrid {
 public:
  SpatialGrid() = default;
  SpatialGrid(const SpatialGrid&) = delete;
  SpatialGrid& operator=(const SpatialGrid&) = delete;
  ~SpatialGrid();

  static constexpr int TARGET_PER_CELL = 50;
  static constexpr int MAX_CELLS_PER_AXIS = 256;
  static constexpr int MIN_CELLS_PER_AXIS = 4;

  // Indexes the list from scratch; entities without a usable box stay out.
  void build(const EntityList& entities);
  // The same index, its cells filled on a worker thread: returns once the
  // members are numbered and the shape is set. Until the cells are filled,
  // a query that covers every cell (the whole drawing in view) is answered
  // at once from the members; anything else that needs the cells waits for
  // them. Like build(), it runs while nothing else uses the grid.
  void build_in_background(const EntityList& entities);
  // The same with the boxes of the list given, in list order: each the
  // figure's cached box, the empty mark (0, 0, 0, 0) for a figure left out.
  // Nothing reads the figures' boxes then. A list of another length is
  // ignored and the boxes are read as above.
  void build_in_background(const EntityList& entities, std::vector<BBox> boxes);
  // Registers one more entity without changing extent or cell size.
  void insert(const EntityPtr& entity);
  // The same for an entity made just now, which the grid cannot hold yet:
  // no lookup of the members is made for it.
  void insert_new(const EntityPtr& entity);
  // Distinct entities of the cells the rectangle covers, cell by cell in
  // column-major order, each cell in registration order.
  EntityList query(double x_min, double y_min, double x_max, double y_max) const;
  // The same answer as plain pointers, valid while the indexed entities live
  // (the grid keeps them alive until the next build or invalidate).
  std::vector<DrawingEntity*> query_raw(double x_min, double y_min, double x_max, double y_max) const;
  // Marks the grid stale and drops its buckets.
  void invalidate();
  SpatialGridStats stats() const;

  // Read directly by the painters and pickers: use the grid only while false.
  bool _dirty = true;

  double _cell_w = 1.0;
  double _cell_h = 1.0;
  double _origin_x = 0.0;
  double _origin_y = 0.0;
  int _cells_per_x = 0;
  int _cells_per_y = 0;
  long long _n_entities = 0;

  // Number of cells that hold at least one entity.
  long long cell_count() const { return _filled_cells; }

 private:
  // Empties the cells and the member lists.
  void clear_index();
  // Takes the members of the list and their boxes, sets the extent, the
  // cells' shape and their counts, and numbers the members in the order a
  // whole-grid query meets them; `place` gets each member's number, in list
  // order. `listed` holds the list's boxes when the caller has them (see
  // build_in_background), else it is empty and they are read here. False
  // when no entity has a usable box.
  bool number_members(const EntityList& entities, std::vector<BBox> listed, std::vector<BBox>& boxes,
                      std::vector<std::uint32_t>& place);
  // Registers the members (boxes and numbers in list order) in the cells.
  void fill_cells(const std::vector<BBox>& boxes, const std::vector<std::uint32_t>& place);
  // Returns once cells being filled on a worker are complete.
  void wait_for_cells() const;
  int column_of(double x) const;
  int row_of(double y) const;
  void register_in_cells(std::uint32_t index, const BBox& box);
  // Registers in the cells of columns [first_column, end_column) only,
  // counting into `filled` and `registrations`.
  void register_in_columns(std::uint32_t index, const BBox& box, int first_column, int end_column,
                           long long& filled, long long& registrations);
  std::uint32_t index_of(const EntityPtr& entity);
  template <class Visit>
  void visit(double x_min, double y_min, double x_max, double y_max, Visit&& visit) const;

  // Buckets, dense over columns × rows; each holds indexes into _members.
  std::vector<std::vector<std::uint32_t>> _cells;
  long long _filled_cells = 0;
  long long _registrations = 0;
  // Members are numbered in the order a whole-grid query meets them, so that
  // queries walk memory forwards.
  EntityList _members;
  std::vector<DrawingEntity*> _raw_members;
  // Filled on the first insert so that an entity inserted twice keeps one index.
  std::unordered_map<const DrawingEntity*, std::uint32_t> _member_index;
  mutable std::vector<std::uint32_t> _seen;
  mutable std::uint32_t _stamp = 0;
  // The worker filling the cells after build_in_background().
  mutable std::shared_future<void> _filling;
};

// The entity's cached box, computed from its points when missing.
// (0, 0, 0, 0) marks an entity without usable points.
const BBox& ensure_bbox(DrawingEntity& entity);
// The box ensure_bbox() computes, from the points alone (reads only).
BBox points_box(const DrawingEntity& entity);

}  // namespace korvane
