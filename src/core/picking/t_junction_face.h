// The last resort of the composition at a click: where the axis-parallel
// faces and the gap bridges closed nothing, the face at the click of the
// line work at every angle, with every line split where another ends on its
// body. A site bounded by long, slightly sloped boundary lines and a sloped
// side is closed this way. Drawing units; GEOS needed.
#pragma once

#include "core/figures/figure_model.h"
#include "core/geos/geos_api.h"

namespace korvane {

// Segments gathered above this many give no face (the road stays quick).
inline constexpr std::size_t T_FACE_MAX_SEGMENTS = 4000;

// The smallest face of the candidates' continuous-line work (LINE, ARC,
// LWPOLYLINE, POLYLINE; composed regions, noise and non-continuous line
// types left out) that holds the click; null when none does, when it
// covers more than 0.6 × `box_area` (nothing but the sheet closed) or
// without GEOS.
geos::GeomPtr t_junction_face_at(const EntityList& candidates, PointF click, double box_area);

}  // namespace korvane
