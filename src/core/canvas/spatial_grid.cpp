#include "core/canvas/spatial_grid.h"

#include "core/figures/area_math.h"
#include "core/platform/parallel_for.h"

#include <algorithm>
#include <cmath>
#include <system_error>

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
  if (g._dirty || g._n_entities == 0 || !numbered_by_walk) return false;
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

SpatialGrid::~SpatialGrid() {
  try {
    wait_for_cells();
  } catch (...) {
    // a worker that failed leaves nothing to clean up
  }
}

void SpatialGrid::wait_for_cells() const {
  if (_filling.valid()) _filling.get();
}

bool SpatialGrid::number_members(const EntityList& entities, std::vector<BBox> listed, std::vector<BBox>& boxes,
                                 std::vector<std::uint32_t>& place) {
  clear_index();

  const std::size_t n_list = entities.size();
  if (listed.size() != n_list) {
    // The members' boxes as index_box() gives them. A large list is read on
    // several threads (reading only: a figure listed twice is read twice);
    // the boxes worked out afresh are stored afterwards, in list order.
    listed.assign(n_list, kEmptyBox);
    std::vector<char> fresh(n_list, 0);
    const auto read_box = [&](std::size_t i) {
      const DrawingEntity* e = entities[i].get();
      if (!e) return;
      if (e->_bbox && *e->_bbox != kEmptyBox) {
        listed[i] = *e->_bbox;
      } else if (!e->points.empty() && e->points.all_finite()) {
        listed[i] = bbox_of(e->points);
        fresh[i] = 1;
      }
    };
    if (n_list >= kParallelRegistration) parallel_for(n_list, read_box, kParallelRegistration / 8);
    else for (std::size_t i = 0; i < n_list; ++i) read_box(i);
    for (std::size_t i = 0; i < n_list; ++i) {
      if (fresh[i]) entities[i]->_bbox = listed[i];
    }
  }
  // A figure is a member when its box is not the empty mark.

  // The list is worked in consecutive slices, side by side on a large one;
  // whatever a slice counts is summed in slice order, so the answers are
  // those of one walk over the list.
  const std::size_t slices =
      n_list >= kParallelRegistration ? std::min<std::size_t>(16, n_list / (kParallelRegistration / 8)) : 1;
  const auto slice_begin = [&](std::size_t k) { return n_list * k / slices; };
  const auto each_slice = [&](auto&& fn) {
    if (slices <= 1) fn(std::size_t{0});
    else parallel_for_shared(slices, fn, 1, static_cast<unsigned>(slices));
  };

  // The members, their boxes and the extent: each slice counts its members
  // and its box, then copies its members to their place. The extent is
  // that of std::min and std::max taken over the members in list order: a
  // tie keeps the earlier value, and a value that is no number is passed
  // over unless the first member has it.
  std::vector<std::size_t> first_member(slices + 1, 0);
  std::vector<BBox> extents(slices, kEmptyBox);
  const auto lower = [](double& a, double b) {
    if (b < a || std::isnan(a)) a = b;
  };
  const auto higher = [](double& a, double b) {
    if (a < b || std::isnan(a)) a = b;
  };
  const auto grow = [&](BBox& x, const BBox& b) {
    lower(x.min_x, b.min_x);
    lower(x.min_y, b.min_y);
    higher(x.max_x, b.max_x);
    higher(x.max_y, b.max_y);
  };
  each_slice([&](std::size_t k) {
    std::size_t members = 0;
    BBox& x = extents[k];
    for (std::size_t i = slice_begin(k), end = slice_begin(k + 1); i < end; ++i) {
      const BBox& b = listed[i];
      if (b == kEmptyBox) continue;
      if (members++ == 0) x = b;
      else grow(x, b);
    }
    first_member[k + 1] = members;
  });
  for (std::size_t k = 0; k < slices; ++k) first_member[k + 1] += first_member[k];
  const std::size_t n_members = first_member[slices];
  _n_entities = static_cast<long long>(n_members);
  if (n_members == 0) return false;

  // List position of each member, when some figures are left out.
  std::vector<std::uint32_t> source;
  const bool every_figure = n_members == n_list;
  if (every_figure) {
    boxes = std::move(listed);
  } else {
    source.resize(n_members);
    boxes.resize(n_members);
    each_slice([&](std::size_t k) {
      std::size_t m = first_member[k];
      for (std::size_t i = slice_begin(k), end = slice_begin(k + 1); i < end; ++i) {
        if (listed[i] == kEmptyBox) continue;
        source[m] = static_cast<std::uint32_t>(i);
        boxes[m++] = listed[i];
      }
    });
    std::vector<BBox>().swap(listed);
  }

  // The slices' extents taken in slice order, as one walk takes them.
  BBox all = boxes.front();
  for (std::size_t k = 0; k < slices; ++k) {
    if (first_member[k + 1] > first_member[k]) grow(all, extents[k]);
  }
  const BBox& front = boxes.front();
  if (std::isnan(front.min_x)) all.min_x = front.min_x;
  if (std::isnan(front.min_y)) all.min_y = front.min_y;
  if (std::isnan(front.max_x)) all.max_x = front.max_x;
  if (std::isnan(front.max_y)) all.max_y = front.max_y;
  const double x0 = all.min_x, y0 = all.min_y, x1 = all.max_x, y1 = all.max_y;
  const double width = std::max(x1 - x0, 1.0);
  const double height = std::max(y1 - y0, 1.0);

  const double n = static_cast<double>(n_members);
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

  // A whole-grid walk goes column by column, each column row by row, each
  // cell in list order, and meets a member first in the cell of its box's
  // lowest corner: the members are numbered by that cell, ties in list
  // order (a counting sort, each slice counting its own members and taking
  // its numbers after those of the slices before it in every cell). The
  // filled cells and registrations are counted on the way, so the counts
  // are known before the cells are filled.
  const std::size_t cells = static_cast<std::size_t>(_cells_per_x) * _cells_per_y;
  const auto member_begin = [&](std::size_t k) { return first_member[k]; };
  place.resize(n_members);
  std::vector<std::vector<std::uint32_t>> next(slices);
  std::vector<std::vector<char>> used(slices);
  std::vector<long long> registrations(slices, 0);
  each_slice([&](std::size_t k) {
    std::vector<std::uint32_t>& count = next[k];
    std::vector<char>& u = used[k];
    count.assign(cells, 0);
    u.assign(cells, 0);
    long long regs = 0;
    for (std::size_t i = member_begin(k), end = member_begin(k + 1); i < end; ++i) {
      const BBox& b = boxes[i];
      const int c0 = column_of(b.min_x), c1 = column_of(b.max_x);
      const int r0 = row_of(b.min_y), r1 = row_of(b.max_y);
      place[i] = static_cast<std::uint32_t>(static_cast<std::size_t>(c0) * _cells_per_y + r0);
      ++count[place[i]];
      for (int c = c0; c <= c1; ++c) {
        char* column = u.data() + static_cast<std::size_t>(c) * _cells_per_y;
        for (int r = r0; r <= r1; ++r) column[r] = 1;
      }
      regs += static_cast<long long>(c1 - c0 + 1) * (r1 - r0 + 1);
    }
    registrations[k] = regs;
  });
  // Each slice's first number in each cell, and the filled cells.
  std::uint32_t running = 0;
  long long filled = 0;
  for (std::size_t c = 0; c < cells; ++c) {
    bool any = false;
    for (std::size_t k = 0; k < slices; ++k) {
      const std::uint32_t here = next[k][c];
      next[k][c] = running;
      running += here;
      any = any || used[k][c];
    }
    filled += any ? 1 : 0;
  }
  used.clear();
  _filled_cells = filled;
  for (const long long r : registrations) _registrations += r;
  // Each member is numbered and taken from the list straight into its place.
  _members.resize(n_members);
  _raw_members.resize(n_members);
  each_slice([&](std::size_t k) {
    std::vector<std::uint32_t>& number = next[k];
    for (std::size_t i = member_begin(k), end = member_begin(k + 1); i < end; ++i) {
      place[i] = number[place[i]]++;
      const EntityPtr& e = entities[every_figure ? i : source[i]];
      _members[place[i]] = e;
      _raw_members[place[i]] = e.get();
    }
  });
  return true;
}

void SpatialGrid::fill_cells(const std::vector<BBox>& boxes, const std::vector<std::uint32_t>& place) {
  _cells.assign(static_cast<std::size_t>(_cells_per_x) * _cells_per_y, {});
  // The counts were taken when the members were numbered.
  long long filled = 0, registrations = 0;
  if (boxes.size() < kParallelRegistration) {
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      register_in_columns(place[i], boxes[i], 0, _cells_per_x, filled, registrations);
    }
    return;
  }
  // Each share owns a band of columns and walks every box in order, so a
  // cell gets its members in the same order as one walk would give.
  const std::size_t shares = std::min<std::size_t>(8, static_cast<std::size_t>(_cells_per_x));
  parallel_for(
      shares,
      [&](std::size_t t) {
        const int band_begin = static_cast<int>(static_cast<std::size_t>(_cells_per_x) * t / shares);
        const int band_end = static_cast<int>(static_cast<std::size_t>(_cells_per_x) * (t + 1) / shares);
        long long band_filled = 0, band_registrations = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
          register_in_columns(place[i], boxes[i], band_begin, band_end, band_filled, band_registrations);
        }
      },
      1, static_cast<unsigned>(shares));
}

void SpatialGrid::build(const EntityList& entities) {
  wait_for_cells();
  std::vector<BBox> boxes;
  std::vector<std::uint32_t> place;
  if (number_members(entities, {}, boxes, place)) fill_cells(boxes, place);
  _dirty = false;
}

void SpatialGrid::build_in_background(const EntityList& entities) { build_in_background(entities, {}); }

void SpatialGrid::build_in_background(const EntityList& entities, std::vector<BBox> listed) {
  wait_for_cells();
  auto boxes = std::make_shared<std::vector<BBox>>();
  auto place = std::make_shared<std::vector<std::uint32_t>>();
  if (number_members(entities, std::move(listed), *boxes, *place)) {
    try {
      // The worker writes the cells only; everything that reads them waits
      // for it first. The boxes and numbers go when the cells are filled:
      // the kept future holds its task, and with it what the task holds,
      // until the next build.
      _filling = std::async(std::launch::async, [this, boxes, place]() mutable {
                   const auto b = std::move(boxes);
                   const auto p = std::move(place);
                   fill_cells(*b, *p);
                 }).share();
    } catch (const std::system_error&) {
      fill_cells(*boxes, *place);  // no thread to be had: filled here
    }
  }
  _dirty = false;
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
  wait_for_cells();
  if (!entity || _dirty || _filled_cells == 0) return;
  BBox box;
  if (!index_box(*entity, box)) return;
  if (!(_cell_w > 0.0) || !(_cell_h > 0.0)) return;
  register_in_cells(index_of(entity), box);
  ++_n_entities;
}

void SpatialGrid::insert_new(const EntityPtr& entity) {
  wait_for_cells();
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
  wait_for_cells();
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
  wait_for_cells();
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
