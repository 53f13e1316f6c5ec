#include "core/canvas/canvas_model.h"

#include "core/platform/parallel_for.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iterator>
#include <limits>
#include <system_error>
#include <thread>
#include <unordered_set>

namespace korvane {

namespace {

bool finite_point(const PointF& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

double box_area(const BBox& b) { return (b.max_x - b.min_x) * (b.max_y - b.min_y); }

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Drawings with at least this many figures have their boxes worked out on
// several threads.
constexpr std::size_t kParallelBoxes = 20000;

// The extent of figures taken one by one: a box that is not the empty mark
// spans exactly its figure's points, all finite (as a box just worked out
// from the points does); the empty mark (no points, an unreadable point, or
// every point at the origin) has the figure's finite points walked.
struct ExtentSum {
  static constexpr double kInf = std::numeric_limits<double>::infinity();
  BBox all{kInf, kInf, -kInf, -kInf};
  bool any = false;

  void grow(double x0, double y0, double x1, double y1) {
    all.min_x = std::min(all.min_x, x0);
    all.min_y = std::min(all.min_y, y0);
    all.max_x = std::max(all.max_x, x1);
    all.max_y = std::max(all.max_y, y1);
    any = true;
  }
  void add_points(const DrawingEntity& e) {
    for (const PointF& p : e.points) {
      if (finite_point(p)) grow(p.x, p.y, p.x, p.y);
    }
  }
  void add(const DrawingEntity& e, const BBox& fresh_box) {
    if (e.deleted) return;
    if (fresh_box != BBox{0.0, 0.0, 0.0, 0.0}) grow(fresh_box.min_x, fresh_box.min_y, fresh_box.max_x, fresh_box.max_y);
    else add_points(e);
  }
  void add(const ExtentSum& other) {
    if (other.any) grow(other.all.min_x, other.all.min_y, other.all.max_x, other.all.max_y);
  }
  std::optional<BBox> result() const { return any ? std::optional<BBox>(all) : std::nullopt; }
};

// What installing a drawing reads of every figure once its box is stored:
// the highest id and the deleted ids of the figures that are no composed
// region, the lines not deleted, and the composed regions, counting those
// that are neither measured nor made by the user.
struct InstallTally {
  long long max_plain_id = 0;
  bool any_plain = false;
  std::vector<long long> deleted_ids;
  long long lines = 0;
  bool any_composed = false;
  long long automatic_regions = 0;

  void count(const DrawingEntity& e, const InternedString& line_type) {
    if (e.is_composed) {
      any_composed = true;
      if (!e.is_measured_region && !e.is_user_added) ++automatic_regions;
    } else {
      max_plain_id = any_plain ? std::max(max_plain_id, e.entity_id) : e.entity_id;
      any_plain = true;
      if (e.deleted) deleted_ids.push_back(e.entity_id);
    }
    if (e.entity_type == line_type && !e.deleted) ++lines;
  }
  void add(const InstallTally& other) {
    if (other.any_plain) max_plain_id = any_plain ? std::max(max_plain_id, other.max_plain_id) : other.max_plain_id;
    any_plain = any_plain || other.any_plain;
    deleted_ids.insert(deleted_ids.end(), other.deleted_ids.begin(), other.deleted_ids.end());
    lines += other.lines;
    any_composed = any_composed || other.any_composed;
    automatic_regions += other.automatic_regions;
  }
};

// A large list's boxes worked out and stored, the extent summed and the
// figures counted, in one pass on several threads. The figures are shared
// out by their address, so a figure listed twice is written by one thread
// only; as figures made one after another lie side by side, each share
// mostly walks neighbouring figures and places. `boxes` gets the box of
// each place in the list, and `baseline` the load baseline's entries of
// the figures that are no composed region, in list order.
void install_large(const EntityList& entities, std::vector<BBox>& boxes, ExtentSum& extent, InstallTally& tally,
                   std::vector<LoadBaseline::Entry>& baseline) {
  const std::size_t n = entities.size();
  boxes.assign(n, BBox{});
  baseline.assign(n, {});
  std::vector<char> composed(n, 0);
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
  // More shares than threads, so that a thread held up leaves its shares
  // to the others.
  const std::size_t shares = 2 * static_cast<std::size_t>(threads);
  const auto address = [](const EntityPtr& e) { return reinterpret_cast<std::uintptr_t>(e.get()); };
  // The shares split a sample of the addresses evenly.
  std::vector<std::uintptr_t> sample;
  sample.reserve(n / 64 + 1);
  for (std::size_t i = 0; i < n; i += 64) sample.push_back(address(entities[i]));
  std::sort(sample.begin(), sample.end());
  std::vector<std::uintptr_t> bounds;
  for (std::size_t k = 1; k < shares; ++k) bounds.push_back(sample[sample.size() * k / shares]);
  std::vector<std::uint8_t> share_of(n);
  parallel_for_shared(
      n,
      [&](std::size_t i) {
        share_of[i] = static_cast<std::uint8_t>(std::upper_bound(bounds.begin(), bounds.end(), address(entities[i])) -
                                                bounds.begin());
      },
      4096, threads);
  std::vector<ExtentSum> extents(shares);
  std::vector<InstallTally> tallies(shares);
  const InternedString line_type("LINE");
  parallel_for_shared(
      shares,
      [&](std::size_t k) {
        ExtentSum& x = extents[k];
        InstallTally& t = tallies[k];
        for (std::size_t i = 0; i < n; ++i) {
          if (share_of[i] != k) continue;
          DrawingEntity& e = *entities[i];
          const BBox box = points_box(e);
          boxes[i] = box;
          e._bbox = box;
          x.add(e, box);
          t.count(e, line_type);
          if (e.is_composed) composed[i] = 1;
          else baseline[i] = LoadBaseline::Entry{e.entity_id, e.points, e.centroid};
        }
      },
      1, threads);
  for (std::size_t k = 0; k < shares; ++k) {
    extent.add(extents[k]);
    tally.add(tallies[k]);
  }
  if (tally.any_composed) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (composed[i]) continue;
      if (out != i) baseline[out] = std::move(baseline[i]);
      ++out;
    }
    baseline.resize(out);
  }
}

}  // namespace

bool subdivide_oversized_from_env() {
  const char* v = std::getenv("KORVANE_SUBDIVIDE");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

// ---- installing a drawing ---------------------------------------------------

void CanvasModel::set_entities(EntityList list) {
  _installing_drawing = true;
  struct InstallMark {
    bool& flag;
    ~InstallMark() { flag = false; }
  } install_mark{_installing_drawing};
  // The grid still refers to the previous drawing; events are pumped below,
  // so make sure nothing reads it before it is rebuilt.
  if (_spatial_grid) _spatial_grid->invalidate();
  _clear_pointer_state();
  std::erase(list, nullptr);
  _kept_figures.clear();  // lets the previous drawing's figures go
  entities = std::move(list);
  forget_line_work(*this);
  _drawing_replaced();
  _measure_seq_counter = 0;

  // Every box afresh from the points; a large drawing's on several
  // threads, its extent summed as they are stored, while each figure is
  // at hand.
  const bool pump = entities.size() > 2000;
  const bool large = entities.size() >= kParallelBoxes;
  std::optional<ExtentSum> stored_extent;
  InstallTally tally;
  std::vector<BBox> boxes;
  std::vector<LoadBaseline::Entry> baseline;
  const InternedString line_type("LINE");
  if (large) {
    stored_extent.emplace();
    install_large(entities, boxes, *stored_extent, tally, baseline);
    _process_pending_events();
  } else {
    for (std::size_t i = 0; i < entities.size(); ++i) {
      entities[i]->_bbox.reset();
      ensure_bbox(*entities[i]);
      tally.count(*entities[i], line_type);
      if (pump && i > 0 && i % 1000 == 0) _process_pending_events();
    }
  }

  if (!_spatial_grid) _spatial_grid = std::make_unique<SpatialGrid>();
  // A large drawing's grid numbers its members on a worker beside the steps
  // below, which only read the list and the figures' points; that is joined
  // before the list changes or any event is let through. Its cells are
  // filled on a worker of the grid's own meanwhile and after: the first
  // paint at the fitted view walks the members alone, and whatever needs
  // the cells waits for them.
  std::future<void> grid_build;
  if (large) {
    try {
      grid_build = std::async(std::launch::async, [grid = _spatial_grid.get(), &list = entities, &boxes] {
        grid->build_in_background(list, std::move(boxes));
      });
    } catch (const std::system_error&) {
      _spatial_grid->build_in_background(entities, std::move(boxes));  // no thread to be had: numbered here
    }
  } else {
    _spatial_grid->build(entities);
  }

  _dxf_max_entity_id = tally.any_plain ? tally.max_plain_id : 0;

  _original_line_points.clear();
  _original_deleted_ids.clear();
  // The line-and-arc map is the older form of this baseline and is read only
  // when `_original_points` is absent. Every figure lands in `_original_points`
  // here, so a second copy of each line and arc would only cost memory. A
  // large drawing's entries were taken with the boxes.
  if (large) _original_points.assign(std::move(baseline));
  else _original_points.reset(entities);
  _original_deleted_ids.insert(tally.deleted_ids.begin(), tally.deleted_ids.end());

  const auto is_plain_line = [&line_type](const EntityPtr& e) { return e->entity_type == line_type && !e->deleted; };
  const long long line_count = tally.lines;
  const double tol = _connect_tol.value_or(1.0);

  _composed_deferred = false;
  bool source_map_made = false;
  EntityList inferred;
  if (line_count > LARGE_DRAWING_LINE_THRESHOLD) {
    // Whole-drawing composition waits; keep only what the user made or measured.
    _composed_deferred = true;
    const auto kept = [](const EntityPtr& e) { return !e->is_composed || e->is_measured_region || e->is_user_added; };
    if (tally.automatic_regions > 0) {
      EntityList keep;
      keep.reserve(entities.size());
      std::copy_if(entities.begin(), entities.end(), std::back_inserter(keep), kept);
      if (grid_build.valid()) grid_build.get();
      entities = std::move(keep);
      stored_extent.reset();
      _spatial_grid->build(entities);
    } else {
      // The list stays as it is: its composed-region map is made while the
      // grid is still being built (neither writes what the other reads);
      // without a composed region it is empty.
      if (tally.any_composed) _rebuild_source_to_composed();
      else _source_to_composed.clear();
      source_map_made = true;
    }
    if (grid_build.valid()) grid_build.get();
    _process_pending_events();
  } else {
    if (grid_build.valid()) grid_build.get();
    _process_pending_events();
    EntityList composed;
    EntityList lines;
    for (const EntityPtr& e : entities) {
      if (e->is_composed) composed.push_back(e);
      if (is_plain_line(e)) lines.push_back(e);
    }
    inferred = _infer_rectangles(lines, composed, tol);
  }

  // Every figure listed so far had its box worked out above.
  const std::size_t fresh_boxes = entities.size();
  for (const EntityPtr& e : inferred) {
    if (!e) continue;
    ensure_bbox(*e);
    entities.push_back(e);
    stored_extent.reset();
  }

  if (!source_map_made) _rebuild_source_to_composed();
  // The extent comes from the boxes just computed rather than a second walk
  // over every point; a fit window hint needs the point counts, so it walks.
  const bool hinted = _fit_rect_hint && _fit_rect_hint->width > 0.0 && _fit_rect_hint->height > 0.0;
  _fit_view_to(hinted           ? drawing_extent()
               : stored_extent ? stored_extent->result()
                               : _extent_from_fresh_boxes(fresh_boxes));
  _request_repaint();
  // Only composed regions are scored.
  const bool any_composed = tally.any_composed || !inferred.empty();
  try {
    if (any_composed) _schedule_composed_score_calc(500);
  } catch (...) {
    // Scoring is a hint only; loading goes on without it.
  }
}

void CanvasModel::_clear_pointer_state() {
  // Hover: recomputed by the next mouse move over the new drawing.
  _active_snap.reset();
  _snap_type.reset();
  _manual_highlight.reset();
  _dist_edge_hover.reset();
  _similar_highlights.clear();
  _cached_bounds_area.reset();
  // Figures and points of the previous drawing held by tools half way through.
  _edit_selected.clear();
  _add_line_first.reset();
  _boundary_segs.clear();
  _dist_start.reset();
}

void CanvasModel::_rebuild_source_to_composed() {
  _source_to_composed.clear();
  EntityList inferred;
  for (const EntityPtr& e : entities) {
    if (!e || !e->is_composed) continue;
    if (contains(e->entity_type, "L字推定")) {
      inferred.push_back(e);
      continue;
    }
    for (long long id : e->source_ids) _source_to_composed[id] = e;
  }
  std::stable_sort(inferred.begin(), inferred.end(),
                   [](const EntityPtr& a, const EntityPtr& b) { return a->area > b->area; });
  for (const EntityPtr& rect : inferred) {
    for (long long id : rect->source_ids) {
      auto it = _source_to_composed.find(id);
      if (it == _source_to_composed.end()) {
        _source_to_composed.emplace(id, rect);
      } else if (contains(it->second->entity_type, "L字推定") && it->second != rect &&
                 rect->area < it->second->area) {
        it->second = rect;
      }
    }
  }
}

// ---- extent and view ----------------------------------------------------------

std::optional<BBox> CanvasModel::drawing_extent() const {
  // One walk over the points gathers everything: the number of finite
  // points, the box of all of them and, with a fit window hint, how many lie
  // in the widened window and their box.
  std::optional<BBox> window;
  if (_fit_rect_hint && _fit_rect_hint->width > 0.0 && _fit_rect_hint->height > 0.0) {
    const RectF& r = *_fit_rect_hint;
    window = BBox{r.x - 0.05 * r.width, r.y - 0.05 * r.height, r.x + 1.05 * r.width, r.y + 1.05 * r.height};
  }
  constexpr double kInf = std::numeric_limits<double>::infinity();
  BBox all{kInf, kInf, -kInf, -kInf}, in_window = all;
  std::size_t total = 0, inside = 0;
  const auto grow = [](BBox& b, const PointF& p) {
    b.min_x = std::min(b.min_x, p.x);
    b.min_y = std::min(b.min_y, p.y);
    b.max_x = std::max(b.max_x, p.x);
    b.max_y = std::max(b.max_y, p.y);
  };
  for (const EntityPtr& e : entities) {
    if (e->deleted) continue;
    e->points.visit([&](const PointF& p) {
      if (!finite_point(p)) return;
      ++total;
      grow(all, p);
      if (window && p.x >= window->min_x && p.x <= window->max_x && p.y >= window->min_y && p.y <= window->max_y) {
        ++inside;
        grow(in_window, p);
      }
    });
  }
  if (total == 0) return std::nullopt;
  // The window counts when it holds at least half of the points.
  if (window && inside > 0 && 2 * inside >= total) return in_window;
  return all;
}

std::optional<BBox> CanvasModel::_extent_from_fresh_boxes(std::size_t fresh) const {
  // The same answer as drawing_extent() without a fit window hint. The first
  // `fresh` figures have boxes just worked out from their points: a box that
  // is not the empty mark spans exactly their points, all finite. The empty
  // mark (no points, an unreadable point, or every point at the origin) and
  // the figures after `fresh` are walked point by point.
  ExtentSum sum;
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const DrawingEntity& e = *entities[i];
    if (i < fresh && e._bbox) sum.add(e, *e._bbox);
    else if (!e.deleted) sum.add_points(e);
  }
  return sum.result();
}

void CanvasModel::_fit_view() { _fit_view_to(drawing_extent()); }

void CanvasModel::_fit_view_to(const std::optional<BBox>& ext) {
  if (!ext) return;
  double width = ext->max_x - ext->min_x;
  double height = ext->max_y - ext->min_y;
  if (width == 0.0) width = 1.0;
  if (height == 0.0) height = 1.0;
  const PixelSize size = _widget_size();
  const double w = size.width > 0 ? size.width : 800;
  const double h = size.height > 0 ? size.height : 600;
  _scale = std::min(0.9 * w / width, 0.9 * h / height);
  const double cx = (ext->min_x + ext->max_x) / 2.0;
  const double cy = (ext->min_y + ext->max_y) / 2.0;
  _offset = {w / 2.0 - cx * _scale, h / 2.0 + cy * _scale};
}

PointF CanvasModel::_to_screen(double x, double y) const {
  return {x * _scale + _offset.x, -y * _scale + _offset.y};
}

PointF CanvasModel::_to_dxf(double sx, double sy) const {
  return {(sx - _offset.x) / _scale, -(sy - _offset.y) / _scale};
}

PixelSize CanvasModel::_render_dims() const {
  const PixelSize s = _render_target_size ? *_render_target_size : _widget_size();
  return {s.width > 0 ? s.width : 800, s.height > 0 ? s.height : 600};
}

BBox CanvasModel::_viewport_dxf_rect() const {
  const PixelSize s = _render_dims();
  const PointF a = _to_dxf(0.0, 0.0);
  const PointF b = _to_dxf(s.width, s.height);
  const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
  const double y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
  const double mx = 0.05 * (x1 - x0), my = 0.05 * (y1 - y0);
  return {x0 - mx, y0 - my, x1 + mx, y1 + my};
}

// ---- boxes --------------------------------------------------------------------

bool CanvasModel::_bbox_intersects_viewport(const BBox& box, const BBox& viewport) {
  return box.max_x >= viewport.min_x && box.min_x <= viewport.max_x && box.max_y >= viewport.min_y &&
         box.min_y <= viewport.max_y;
}

double CanvasModel::_bbox_overlap_frac(DrawingEntity& a, DrawingEntity& b) {
  const BBox& ba = ensure_bbox(a);
  const BBox& bb = ensure_bbox(b);
  const double w = std::max(0.0, std::min(ba.max_x, bb.max_x) - std::max(ba.min_x, bb.min_x));
  const double h = std::max(0.0, std::min(ba.max_y, bb.max_y) - std::max(ba.min_y, bb.min_y));
  const double larger = std::max(box_area(ba), box_area(bb));
  if (!(larger > 0.0) || !std::isfinite(larger)) return 1.0;
  const double frac = (w * h) / larger;
  return std::isfinite(frac) ? frac : 1.0;
}

void CanvasModel::_invalidate_bbox_cache() {
  for (const EntityPtr& e : entities) e->_bbox.reset();
  if (_spatial_grid) _spatial_grid->invalidate();
}

void CanvasModel::_rebuild_spatial_index() {
  if (!_spatial_grid) _spatial_grid = std::make_unique<SpatialGrid>();
  for (const EntityPtr& e : entities) {
    e->_bbox.reset();
    ensure_bbox(*e);
  }
  _spatial_grid->build(entities);
}

}  // namespace korvane
