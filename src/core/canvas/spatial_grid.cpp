#include "core/canvas/spatial_grid.h"

#include "core/figures/area_math.h"
#include "core/platform/parallel_for.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

constexpr BBox kEmptyBox{0.0, 0.0, 0.0, 0.0};

// Grids of at least this many members register them on several threads.
constexpr std::size_t kParallelRegistration = 20000;

// An arc's or circle's points are not kept for the box alone.
bool box_from_points(const EntityPoints& points, BBox& out) {
  if (!points.all_finite()) return false;
  out = bbox_of(points);
  return true;
}

// Box for indexing: the cached one, else computed from the points and stored.
// Returns false when the entity has no points or unreadable ones.
bool index_box(DrawingEntity& e, BBox& out) {
  if (e._bbox && *e._bbox != kEmptyBox) {
    out = *e._bbox;
    return true;
  }
  if (e.points.empty()) return false;
  if (!box_from_points(e.points, out)) return false;
  e._bbox = out;
  return true;
}

// Whether a query of the rectangle walks every cell of a grid whose members
// are still numbered in the order such a walk meets them (from the build
// until the first insert, which fills the member index): its answer is then
// the member list itself.
bool covers_every_cell(const SpatialGrid& g, double x_min, double y_min, double x_max, double y_max,
                       bool numbered_by_walk) {
  if (g._dirty || g.cell_count() == 0 || !numbered_by_walk) return false;
  return x_min <= g._origin_x && y_min <= g._origin_y && x_max >= g._origin_x + g._cells_per_x * g._cell_w &&
         y_max >= g._origin_y + g._cells_per_y * g._cell_h;
}

int clamp_cell(double v, int count) {
  if (!(v >= 0.0)) return 0;  // also catches NaN
  if (v >= count - 1) return count - 1;
  return static_cast<int>(v);
}

}  // namespace

const BBox& ensure_bbox(DrawingEntity& entity) {
  if (entity._bbox) return *entity._bbox;
  entity._bbox = points_box(entity);
  return *entity._bbox;
}

BBox points_box(const DrawingEntity& entity) {
  BBox box = kEmptyBox;
  if (!entity.points.empty() && !box_from_points(entity.points, box)) box = kEmptyBox;
  return box;
}

int SpatialGrid::column_of(double x) const {
  return clamp_cell(std::floor((x - _origin_x) / _cell_w), _cells_per_x);
}

int SpatialGrid::row_of(double y) const {
  return clamp_cell(std::floor((y - _origin_y) / _cell_h), _cells_per_y);
}

void SpatialGrid::register_in_cells(std::uint32_t index, const BBox& box) {
  register_in_columns(index, box, 0, _cells_per_x, _filled_cells, _registrations);
}

void SpatialGrid::register_in_columns(std::uint32_t index, const BBox& box, int first_column, int end_column,
                                      long long& filled, long long& registrations) {
  const int c0 = std::max(column_of(box.min_x), first_column);
  const int c1 = std::min(column_of(box.max_x), end_column - 1);
  const int r0 = row_of(box.min_y), r1 = row_of(box.max_y);
  for (int c = c0; c <= c1; ++c) {
    for (int r = r0; r <= r1; ++r) {
      auto& cell = _cells[static_cast<std::size_t>(c) * _cells_per_y + r];
      if (cell.empty()) ++filled;
      cell.push_back(index);
      ++registrations;
    }
  }
}

void SpatialGrid::clear_index() {
  _cells.clear();
  _members.clear();
  _raw_members.clear();
  _member_index.clear();
  _seen.clear();
  _filled_cells = 0;
  _registrations = 0;
}

void SpatialGrid::build(const EntityList& entities) {
  clear_index();

  std::vector<BBox> boxes;
  boxes.reserve(entities.size());
  _members.reserve(entities.size());
  for (const EntityPtr& e : entities) {
    if (!e) continue;
    BBox box;
    if (!index_box(*e, box) || box == kEmptyBox) continue;
    boxes.push_back(box);
    _members.push_back(e);
  }
  _n_entities = static_cast<long long>(_members.size());
  if (_members.empty()) {
    _dirty = false;
    return;
  }

  double x0 = boxes.front().min_x, y0 = boxes.front().min_y;
  double x1 = boxes.front().max_x, y1 = boxes.front().max_y;
  for (const BBox& b : boxes) {
    x0 = std::min(x0, b.min_x);
    y0 = std::min(y0, b.min_y);
    x1 = std::max(x1, b.max_x);
    y1 = std::max(y1, b.max_y);
  }
  const double width = std::max(x1 - x0, 1.0);
  const double height = std::max(y1 - y0, 1.0);

  const double n = static_cast<double>(_members.size());
  const int target = std::max(
      MIN_CELLS_PER_AXIS,
      std::min(MAX_CELLS_PER_AXIS, static_cast<int>(std::floor(std::sqrt(n / TARGET_PER_CELL))) + 1));
  const double root_aspect = std::sqrt(width / height);
  // Only the longer axis is capped; the shorter one cannot pass the target.
  auto floor_int = [](double v) {
    return v >= MAX_CELLS_PER_AXIS ? MAX_CELLS_PER_AXIS : static_cast<int>(std::floor(v));
  };
  if (width / height > 1.0) {
    _cells_per_x = std::min(MAX_CELLS_PER_AXIS, std::max(MIN_CELLS_PER_AXIS, floor_int(target * root_aspect)));
    _cells_per_y = std::max(MIN_CELLS_PER_AXIS, floor_int(target / root_aspect));
  } else {
    _cells_per_x = std::max(MIN_CELLS_PER_AXIS, floor_int(target * root_aspect));
    _cells_per_y = std::min(MAX_CELLS_PER_AXIS, std::max(MIN_CELLS_PER_AXIS, floor_int(target / root_aspect)));
  }
  _cell_w = width / _cells_per_x;
  _cell_h = height / _cells_per_y;
  _origin_x = x0;
  _origin_y = y0;

  _cells.assign(static_cast<std::size_t>(_cells_per_x) * _cells_per_y, {});
  if (_members.size() < kParallelRegistration) {
    for (std::size_t i = 0; i < _members.size(); ++i) {
      register_in_cells(static_cast<std::uint32_t>(i), boxes[i]);
    }
  } else {
    // Each share owns a band of columns and walks every box in order, so a
    // cell gets its members in the same order as one walk would give.
    const std::size_t shares = std::min<std::size_t>(8, static_cast<std::size_t>(_cells_per_x));
    std::vector<long long> filled(shares, 0), registrations(shares, 0);
    parallel_for(
        shares,
        [&](std::size_t t) {
          const int band_begin = static_cast<int>(static_cast<std::size_t>(_cells_per_x) * t / shares);
          const int band_end = static_cast<int>(static_cast<std::size_t>(_cells_per_x) * (t + 1) / shares);
          for (std::size_t i = 0; i < _members.size(); ++i) {
            register_in_columns(static_cast<std::uint32_t>(i), boxes[i], band_begin, band_end, filled[t],
                                registrations[t]);
          }
        },
        1, static_cast<unsigned>(shares));
    for (std::size_t t = 0; t < shares; ++t) {
      _filled_cells += filled[t];
      _registrations += registrations[t];
    }
  }
  order_members_by_cells();
  _dirty = false;
}

void SpatialGrid::order_members_by_cells() {
  constexpr std::uint32_t kUnset = UINT32_MAX;
  std::vector<std::uint32_t> remap(_members.size(), kUnset);
  std::uint32_t next = 0;
  for (auto& cell : _cells) {
    for (std::uint32_t& idx : cell) {
      if (remap[idx] == kUnset) remap[idx] = next++;
      idx = remap[idx];
    }
  }
  EntityList ordered(_members.size());
  for (std::size_t i = 0; i < _members.size(); ++i) ordered[remap[i]] = std::move(_members[i]);
  _members = std::move(ordered);
  _raw_members.resize(_members.size());
  for (std::size_t i = 0; i < _members.size(); ++i) _raw_members[i] = _members[i].get();
}

std::uint32_t SpatialGrid::index_of(const EntityPtr& entity) {
  if (_member_index.empty()) {
    _member_index.reserve(_members.size() + 16);
    for (std::size_t i = 0; i < _members.size(); ++i) {
      _member_index.emplace(_members[i].get(), static_cast<std::uint32_t>(i));
    }
  }
  auto [it, added] = _member_index.emplace(entity.get(), static_cast<std::uint32_t>(_members.size()));
  if (added) {
    _members.push_back(entity);
    _raw_members.push_back(entity.get());
  }
  return it->second;
}

void SpatialGrid::insert(const EntityPtr& entity) {
  if (!entity || _dirty || _filled_cells == 0) return;
  BBox box;
  if (!index_box(*entity, box)) return;
  if (!(_cell_w > 0.0) || !(_cell_h > 0.0)) return;
  register_in_cells(index_of(entity), box);
  ++_n_entities;
}

void SpatialGrid::insert_new(const EntityPtr& entity) {
  if (!entity || _dirty || _filled_cells == 0) return;
  BBox box;
  if (!index_box(*entity, box)) return;
  if (!(_cell_w > 0.0) || !(_cell_h > 0.0)) return;
  const auto idx = static_cast<std::uint32_t>(_members.size());
  if (!_member_index.empty()) _member_index.emplace(entity.get(), idx);
  _members.push_back(entity);
  _raw_members.push_back(entity.get());
  register_in_cells(idx, box);
  ++_n_entities;
}

template <class Visit>
void SpatialGrid::visit(double x_min, double y_min, double x_max, double y_max, Visit&& visit) const {
  if (_dirty || _filled_cells == 0) return;
  const double right = _origin_x + _cells_per_x * _cell_w;
  const double top = _origin_y + _cells_per_y * _cell_h;
  if (x_max < _origin_x || x_min > right || y_max < _origin_y || y_min > top) return;

  const int c0 = column_of(x_min), c1 = column_of(x_max);
  const int r0 = row_of(y_min), r1 = row_of(y_max);
  if (_seen.size() != _members.size()) {
    _seen.assign(_members.size(), 0);
    _stamp = 0;
  }
  if (++_stamp == 0) {  // wrapped: start the marks afresh
    std::fill(_seen.begin(), _seen.end(), 0);
    _stamp = 1;
  }
  for (int c = c0; c <= c1; ++c) {
    for (int r = r0; r <= r1; ++r) {
      for (std::uint32_t idx : _cells[static_cast<std::size_t>(c) * _cells_per_y + r]) {
        if (_seen[idx] == _stamp) continue;
        _seen[idx] = _stamp;
        visit(idx);
      }
    }
  }
}

EntityList SpatialGrid::query(double x_min, double y_min, double x_max, double y_max) const {
  if (covers_every_cell(*this, x_min, y_min, x_max, y_max, _member_index.empty())) return _members;
  EntityList out;
  visit(x_min, y_min, x_max, y_max, [&](std::uint32_t idx) { out.push_back(_members[idx]); });
  return out;
}

std::vector<DrawingEntity*> SpatialGrid::query_raw(double x_min, double y_min, double x_max, double y_max) const {
  if (covers_every_cell(*this, x_min, y_min, x_max, y_max, _member_index.empty())) return _raw_members;
  std::vector<DrawingEntity*> out;
  visit(x_min, y_min, x_max, y_max, [&](std::uint32_t idx) { out.push_back(_raw_members[idx]); });
  return out;
}

void SpatialGrid::invalidate() {
  _dirty = true;
  clear_index();
}

SpatialGridStats SpatialGrid::stats() const {
  SpatialGridStats s;
  s.entities = _n_entities;
  s.cells = _filled_cells;
  s.cells_per_x = _cells_per_x;
  s.cells_per_y = _cells_per_y;
  s.cell_size = {_cell_w, _cell_h};
  s.avg_per_cell = static_cast<double>(_registrations) / static_cast<double>(std::max<long long>(1, _filled_cells));
  s.dirty = _dirty;
  return s;
}

}  // namespace korvane
