// The closed region around a clicked point, composed on the spot from the
// line work in a box of 90 % of the view around it: by measure purpose
// (glass and sash forming), by drawing type (elevations arbitrate between
// the glass and sash figures and the face choice; drawings of unknown type
// check the wall-stop room against the figures when they agree), then the
// face choice, gap bridging and the optional subdivision of an oversized
// face. The region comes back as a composed entity, an equal one that
// exists already or a new one appended to the list.
// Where the search box holds more than CLICK_GATHER_LIMIT figures (a large
// drawing seen whole), the same roads run on the line work of smaller boxes
// around the click, doubled from a thirty-second of the search box, and a
// face is taken only when it lies inside the box its lines came from; a box
// above the limit ends the search with nothing.
#pragma once

#include "core/figures/figure_model.h"
#include "core/picking/click_context.h"
#include "core/picking/line_roles.h"

#include <memory>

namespace korvane {

struct CanvasModel;

// A search box holding more figures than this (by the grid) is not composed
// at once; see above.
inline constexpr std::size_t CLICK_GATHER_LIMIT = 2000;

// Elevation arbitration: the face chooser's region (log distance dn to the
// selection) stands against the nearer figure (dm) only when that figure is
// far (dm > 0.69) and the region much nearer (dn < dm − 0.35), and never
// when the glass and sash figures agree within 1 % (`twins`).
bool elevation_keeps_region(double dm, double dn, bool twins);

// Agreement gate on drawings of unknown type: whether the region of the
// wall stop remains against the agreed glass figure under the over-agree
// policy ("used", "n2", "room", "bigger"; "" never). Writes `agree` ("kept"
// or "lost") into the record when the gate applies.
bool agreement_keeps_region(const std::string& policy, std::optional<WallStopRecord>& rec, double region_area,
                            double agreed_area);

// `widget_pos` in widget pixels. At most one entity is appended (and put
// into a current grid); `f._last_wall_stop` is replaced; the measure
// purpose is changed only while glass and sash figures are formed and is
// always put back. Null without GEOS or when nothing closes.
EntityPtr _compose_at_click(CanvasModel& canvas, ClickCompositionFields& f, ClickServices& svc,
                            const FaceRuleOverrides& overrides, PointF widget_pos);

// The line roles of the canvas's current line work (classified again after
// line edits), and the millimetres per drawing unit their rules use at a point.
std::shared_ptr<const LineRoles> canvas_line_roles(CanvasModel& canvas, PointF at);
// The same for a click: roles still being worked out on a worker after a
// line edit are waited for briefly (CLICK_ROLES_WAIT over the clicks of one
// edit); null after that, and the click goes without roles until they come.
inline constexpr std::chrono::milliseconds CLICK_ROLES_WAIT{120};
std::shared_ptr<const LineRoles> click_line_roles(CanvasModel& canvas, PointF at);
double canvas_roles_mm_per_unit(const CanvasModel& canvas, PointF at);
// Whether a point lies within the extent of the walls (outside them the
// composition at a click keeps its own road: site lines, shadows, details).
bool within_walls(const LineRoles& roles, PointF p);
// Starts the classification of the canvas's drawing on a worker.
void start_canvas_line_roles(CanvasModel& canvas);

// The composed entity of a face: an equal one that exists already, or a new
// one appended to the list (and put into a current grid). Null for a face
// that is no polygon or has no area.
EntityPtr composed_region_of(CanvasModel& canvas, const ClickContext& ctx, const GEOSGeometry& region);

}  // namespace korvane
