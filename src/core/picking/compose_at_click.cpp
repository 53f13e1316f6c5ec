#include "core/picking/compose_at_click.h"

#include "core/canvas/canvas_model.h"
#include "core/picking/click_faces.h"
#include "core/picking/click_sizes.h"
#include "core/picking/face_chooser.h"
#include "core/picking/glass_figure.h"
#include "core/picking/local_composition.h"
#include "core/picking/oversized_subdivision.h"
#include "core/picking/room_at_click.h"
#include "core/picking/t_junction_face.h"

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Puts the measure purpose back whatever happens.
class PurposeScope {
 public:
  PurposeScope(CanvasModel& canvas, std::string purpose) : canvas_(canvas), saved_(canvas._measure_purpose) {
    canvas_._measure_purpose = std::move(purpose);
  }
  ~PurposeScope() { canvas_._measure_purpose = saved_; }
  PurposeScope(const PurposeScope&) = delete;
  PurposeScope& operator=(const PurposeScope&) = delete;

 private:
  CanvasModel& canvas_;
  std::string saved_;
};

bool within_one_percent(double a, double b) { return std::fabs(a - b) <= 0.01 * std::max(a, b); }

}  // namespace

bool within_walls(const LineRoles& roles, PointF p) {
  const BBox& b = roles.extent();
  return p.x >= b.min_x && p.x <= b.max_x && p.y >= b.min_y && p.y <= b.max_y;
}

double canvas_roles_mm_per_unit(const CanvasModel& canvas, PointF at) {
  // The measuring factor (drawing units are millimetres): a Jw_cad plan in
  // real size has factor 1 whatever its printed scale.
  if (canvas._scale_zones.empty()) return 1.0;
  const double f = canvas.get_scale_factor(at.x, at.y);
  return std::isfinite(f) && f > 0.0 ? f : 1.0;
}

std::shared_ptr<const LineRoles> canvas_line_roles(CanvasModel& canvas, PointF at) {
  CanvasLineWork& w = canvas._line_work;
  return current_line_roles(w.roles, canvas.entities, canvas_roles_mm_per_unit(canvas, at), w.generation);
}

std::shared_ptr<const LineRoles> click_line_roles(CanvasModel& canvas, PointF at) {
  CanvasLineWork& w = canvas._line_work;
  const double mm = canvas_roles_mm_per_unit(canvas, at);
  // A worker is started for these lines unless one runs for them.
  w.roles_started = w.generation;
  w.roles_started_mm = mm;
  return current_line_roles(w.roles, canvas.entities, mm, w.generation, CLICK_ROLES_WAIT);
}

void start_canvas_line_roles(CanvasModel& canvas) {
  const std::optional<BBox> ext = canvas.drawing_extent();
  if (!ext) return;
  const PointF mid{(ext->min_x + ext->max_x) / 2.0, (ext->min_y + ext->max_y) / 2.0};
  CanvasLineWork& w = canvas._line_work;
  const double mm = canvas_roles_mm_per_unit(canvas, mid);
  // Already kept for this line work (one on its way is not started twice).
  if (w.roles.roles && w.roles.generation == w.generation && w.roles.mm_per_unit == mm) return;
  w.roles_started = w.generation;
  w.roles_started_mm = mm;
  start_line_roles(w.roles, canvas.entities, mm, w.generation);
}

bool elevation_keeps_region(double dm, double dn, bool twins) { return !twins && dm > 0.69 && dn < dm - 0.35; }

bool agreement_keeps_region(const std::string& policy, std::optional<WallStopRecord>& rec, double region_area,
                            double agreed_area) {
  if (policy.empty() || !rec || !rec->used) return false;
  bool remains = false;
  if (policy == "used") {
    remains = true;
  } else if (policy == "n2") {
    remains = rec->n.value_or(0) >= 2;
  } else if (policy == "room") {
    remains = rec->room_seed.value_or(false);
  } else if (policy == "bigger") {
    remains = region_area > 1.01 * agreed_area;
  }
  rec->agree = remains ? "kept" : "lost";
  return remains;
}

namespace {

// The click point, the view's search box and its derived sizes, without
// candidates.
ClickContext click_frame(const CanvasModel& canvas, PointF widget_pos) {
  ClickContext c;
  c.click = canvas._to_dxf(widget_pos.x, widget_pos.y);
  c.view_scale = std::max(canvas._scale, 1e-9);
  const PixelSize dims = canvas._render_dims();
  c.widget_w = dims.width;
  c.widget_h = dims.height;
  c.half_w = 0.45 * c.widget_w / c.view_scale;
  c.half_h = 0.45 * c.widget_h / c.view_scale;
  c.box_area = (2.0 * c.half_w) * (2.0 * c.half_h);
  c.tol = 3.0 / c.view_scale;
  const SpatialGrid* grid = canvas._spatial_grid.get();
  c.usable_grid = grid && !grid->_dirty;
  if (c.usable_grid && grid->_cells_per_x > 0) {
    c.grow_threshold = 0.0006 * (grid->_cell_w * grid->_cells_per_x) * (grid->_cell_h * grid->_cells_per_y);
  }
  return c;
}

// The candidates of the box of half sizes (hw, hh) around the click: from
// the grid when it is current, else the whole list; hidden layers left out.
void gather_candidates(const CanvasModel& canvas, ClickContext& c, double hw, double hh) {
  bool from_grid = false;
  if (c.usable_grid) {
    try {
      c.candidates = canvas._spatial_grid->query(c.click.x - hw, c.click.y - hh, c.click.x + hw, c.click.y + hh);
      from_grid = true;
    } catch (const std::exception&) {
      from_grid = false;
    }
  }
  if (!from_grid) c.candidates = canvas.entities;
  // Line work the user has hidden does not close a room under the click.
  if (!canvas._hidden_layers.empty()) {
    std::erase_if(c.candidates, [&](const EntityPtr& e) { return e && canvas._hidden_layers.count(e->layer); });
  }
}

}  // namespace

ClickContext make_click_context(const CanvasModel& canvas, PointF widget_pos) {
  ClickContext c = click_frame(canvas, widget_pos);
  gather_candidates(canvas, c, c.half_w, c.half_h);
  c.profile = selection_profile(canvas);
  return c;
}

std::vector<double> selection_profile(const CanvasModel& canvas) {
  std::vector<double> out;
  for (const EntityPtr& e : canvas.kept_figures().selected()) {
    if (e->is_composed && e->area > 0.0) out.push_back(e->area);
  }
  return out;
}

namespace {

// The figures the grid holds in the box of half sizes (hw, hh) around the
// point: counted where the grid's mean fill puts few of them there, else
// that estimate (far above the limit: a large drawing seen whole).
std::size_t figures_in_box(const SpatialGrid& grid, PointF c, double hw, double hh) {
  if (grid._n_entities <= static_cast<long long>(CLICK_GATHER_LIMIT)) return static_cast<std::size_t>(grid._n_entities);
  if (grid._cells_per_x > 0 && grid._cells_per_y > 0 && grid._cell_w > 0.0 && grid._cell_h > 0.0) {
    const auto cells = [](double lo, double hi, double origin, double size, int count) {
      const double a = std::clamp(std::floor((lo - origin) / size), 0.0, count - 1.0);
      const double b = std::clamp(std::floor((hi - origin) / size), 0.0, count - 1.0);
      return b - a + 1.0;
    };
    const double covered = cells(c.x - hw, c.x + hw, grid._origin_x, grid._cell_w, grid._cells_per_x) *
                           cells(c.y - hh, c.y + hh, grid._origin_y, grid._cell_h, grid._cells_per_y);
    const double estimate = covered * grid.stats().avg_per_cell;
    if (std::isfinite(estimate) && estimate > 8.0 * static_cast<double>(CLICK_GATHER_LIMIT))
      return static_cast<std::size_t>(std::min(estimate, 1e15));
  }
  return grid.query_raw(c.x - hw, c.y - hh, c.x + hw, c.y + hh).size();
}

// Whether the face's box lies strictly within (hw, hh) of the point.
bool face_inside(const GEOSGeometry& face, PointF c, double hw, double hh) {
  if (!(hw > 0.0) || !(hh > 0.0)) return false;
  const BBox b = geos::envelope(face);
  return b.min_x > c.x - hw && b.max_x < c.x + hw && b.min_y > c.y - hh && b.max_y < c.y + hh;
}

// The face at the click from the context's candidates, by the roads the
// header describes. `settled` is set when the walls and openings of a plan
// answered (whatever the candidates hold, the answer stays).
geos::GeomPtr face_from_candidates(CanvasModel& canvas, ClickCompositionFields& f, ClickServices& svc,
                                   const FaceRuleOverrides& overrides, const ClickContext& ctx, bool& settled) {
  const std::string purpose = canvas._measure_purpose.empty() ? "unspecified" : canvas._measure_purpose;
  auto form = [&](const char* as) -> geos::GeomPtr {
    try {
      PurposeScope scope(canvas, as);
      geos::GeomPtr g = _glass_figure(canvas, f, svc, ctx.candidates, ctx.click);
      if (g && area_or_zero(g.get()) > 0.0) return g;
    } catch (const std::exception&) {
    }
    return nullptr;
  };

  geos::GeomPtr region;
  bool glass_tried = false;
  std::vector<geos::GeomPtr> elevation;
  geos::GeomPtr agreed;
  geos::GeomPtr glass_fallback;
  if (purpose == "glass" || purpose == "sash") {
    region = form(purpose.c_str());
  } else if (purpose == "unspecified") {
    const std::string type = svc.click_drawing_type();
    if (type == "elevation") {
      glass_tried = true;
      if (ctx.profile.size() >= 2) {
        if (geos::GeomPtr g = form("glass")) elevation.push_back(std::move(g));
        if (geos::GeomPtr s = form("sash")) elevation.push_back(std::move(s));
      } else {
        region = form("glass");
      }
    } else if (type == "unknown" && !svc.click_drawing_path().empty() && ctx.profile.size() >= 2) {
      glass_tried = true;
      geos::GeomPtr g = form("glass");
      geos::GeomPtr s = form("sash");
      if (g && s && within_one_percent(area_or_zero(g.get()), area_or_zero(s.get()))) agreed = geos::clone(*g);
      glass_fallback = std::move(g);
    }
  }

  // Rooms on plans: the face of the walls and the openings closed at their
  // faces; the rest of the line work (floor boards, fixtures, door leaves,
  // auxiliary lines) neither splits nor bounds the room. A drawing of
  // unknown type whose glass and sash figures agree keeps the figure.
  if (!region && purpose == "unspecified" && !agreed && elevation.empty()) {
    try {
      const std::string type = svc.click_drawing_type();
      if (type == "plan" || type == "unknown") {
        const std::shared_ptr<const LineRoles> roles = click_line_roles(canvas, ctx.click);
        if (roles && roles->has_walls() && within_walls(*roles, ctx.click)) {
          region = room_face_at(*roles, ctx.click, canvas_roles_mm_per_unit(canvas, ctx.click), canvas._hidden_layers);
          settled = true;
          return region;
        }
      }
    } catch (const std::exception&) {
      region.reset();
    }
  }

  if (!region) {
    std::vector<LayeredSegment> segs;
    try {
      segs = _axis_segments(ctx.candidates);
    } catch (const std::exception&) {
    }
    try {
      const std::string mode = _wall_stop_mode_for_click(canvas, f, overrides, svc);
      FaceChooser chooser(ctx, mode, [&](std::span<const GEOSGeometry* const> faces) {
        return canvas_wall_stop_face(canvas, overrides, faces, ctx.click, ctx.click.x, ctx.click.y, ctx.box_area,
                                     ctx.tol);
      });
      region = chooser._smallest_face(segs, f._last_wall_stop);
    } catch (const std::exception&) {
      region.reset();
    }
    if (!region) {
      try {
        region = _bridged_face_at(segs, ctx.click, ctx.box_area, std::nullopt, ctx.tol);
      } catch (const std::exception&) {
        region.reset();
      }
    }
    if (!elevation.empty()) {
      std::size_t best = 0;
      std::vector<double> dist;
      for (const geos::GeomPtr& c : elevation) dist.push_back(log_distance(area_or_zero(c.get()), ctx.profile));
      for (std::size_t i = 1; i < elevation.size(); ++i) {
        if (dist[i] < dist[best]) best = i;
      }
      const double dm = dist[best];
      const double ra = area_or_zero(region.get());
      const double dn = region && ra > 0.0 ? log_distance(ra, ctx.profile) : kInf;
      const bool twins = elevation.size() == 2 &&
                         within_one_percent(area_or_zero(elevation[0].get()), area_or_zero(elevation[1].get()));
      if (!region || !elevation_keeps_region(dm, dn, twins)) region = std::move(elevation[best]);
    }
    bool remains = false;
    if (agreed && region) {
      try {
        remains = agreement_keeps_region(svc.click_over_agree_policy(), f._last_wall_stop, area_or_zero(region.get()),
                                         area_or_zero(agreed.get()));
      } catch (const std::exception&) {
        remains = false;
      }
    }
    if (agreed && !remains) {
      region = std::move(agreed);
    } else if (!region && glass_fallback) {
      region = std::move(glass_fallback);
    }
    // Nothing closed along the axes: sloped boundaries meeting at T-junctions.
    if (!region && purpose != "glass" && purpose != "sash") {
      try {
        region = t_junction_face_at(ctx.candidates, ctx.click, ctx.box_area);
      } catch (const std::exception&) {
        region.reset();
      }
    }
    if (!region && purpose != "glass" && purpose != "sash" && !glass_tried) region = form("glass");
  }

  if (region && canvas._subdivide_oversized) {
    try {
      if (geos::GeomPtr sub = _subdivide_oversized_face(canvas, *region, ctx.candidates, ctx.click)) {
        region = std::move(sub);
      }
    } catch (const std::exception&) {
    }
  }
  return region;
}

}  // namespace

EntityPtr _compose_at_click(CanvasModel& canvas, ClickCompositionFields& f, ClickServices& svc,
                            const FaceRuleOverrides& overrides, PointF widget_pos) {
  f._last_wall_stop.reset();
  if (!geos::available()) return nullptr;
  ClickContext ctx;
  std::size_t in_view = 0;
  try {
    ctx = click_frame(canvas, widget_pos);
    if (!std::isfinite(ctx.click.x) || !std::isfinite(ctx.click.y)) return nullptr;
    if (ctx.usable_grid) in_view = figures_in_box(*canvas._spatial_grid, ctx.click, ctx.half_w, ctx.half_h);
    ctx.profile = selection_profile(canvas);
  } catch (const std::exception&) {
    return nullptr;
  }
  bool settled = false;
  if (in_view <= CLICK_GATHER_LIMIT) {
    try {
      gather_candidates(canvas, ctx, ctx.half_w, ctx.half_h);
    } catch (const std::exception&) {
      return nullptr;
    }
    const geos::GeomPtr region = face_from_candidates(canvas, f, svc, overrides, ctx, settled);
    return region ? composed_region_of(canvas, ctx, *region) : nullptr;
  }
  // Much line work in view (a large drawing seen whole): the lines are
  // gathered nearest the click first, in boxes doubled from a thirty-second
  // of the search box, and a face counts only once it lies inside the box
  // its lines came from (lines beyond the box could still split a face that
  // reaches its edge). A box holding more than the limit ends the search
  // with nothing: a face of part of the line work is never offered.
  // A box whose grid cells hold just the figures of the last one gives its
  // face again, which is only tested against the larger box.
  EntityList last_candidates;
  geos::GeomPtr region;
  for (double k = 1.0 / 32.0; k <= 1.0; k *= 2.0) {
    const double hw = k * ctx.half_w, hh = k * ctx.half_h;
    try {
      gather_candidates(canvas, ctx, hw, hh);
    } catch (const std::exception&) {
      return nullptr;
    }
    if (k > 1.0 / 32.0 && ctx.candidates.size() > CLICK_GATHER_LIMIT) break;
    if (k == 1.0 / 32.0 || ctx.candidates != last_candidates) {
      region = face_from_candidates(canvas, f, svc, overrides, ctx, settled);
      if (settled) return region ? composed_region_of(canvas, ctx, *region) : nullptr;
      last_candidates = std::move(ctx.candidates);
    }
    // The search box itself answers as it does with few figures in view.
    if (region && (k == 1.0 || face_inside(*region, ctx.click, hw - ctx.tol, hh - ctx.tol)))
      return composed_region_of(canvas, ctx, *region);
  }
  return nullptr;
}

EntityPtr composed_region_of(CanvasModel& canvas, const ClickContext& ctx, const GEOSGeometry& region) {
  PointList vertices;
  try {
    if (geos::type_id(region) != GEOS_POLYGON) return nullptr;
    vertices = geos::exterior_points(region, true);  // holes are dropped
  } catch (const std::exception&) {
    return nullptr;
  }
  if (vertices.size() < 3) return nullptr;

  const std::optional<PolySignature> sig = _poly_signature(vertices);
  if (!sig) return nullptr;
  for (const EntityPtr& e : canvas.kept_figures().composed()) {
    // A deleted region is neither painted nor measured: a click that found
    // its outline again builds a fresh one.
    if (e->deleted || e->points.empty()) continue;
    if (_poly_signature(e->points) == sig) return e;
  }
  EntityPtr made = _make_composed_polygon(canvas, vertices);
  if (!(made->area > 0.0)) return nullptr;
  ensure_bbox(*made);
  canvas.entities.push_back(made);
  if (ctx.usable_grid && canvas._spatial_grid && !canvas._spatial_grid->_dirty) {
    try {
      canvas._spatial_grid->insert_new(made);  // made just now: not in the grid
    } catch (const std::exception&) {
    }
  }
  return made;
}

}  // namespace korvane
