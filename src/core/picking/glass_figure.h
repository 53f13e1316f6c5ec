// One click under the purpose glass or sash gives one pane, window or
// sash. The line work around the click is polygonized layer by layer; the
// smallest face at the click (the cell) and the connected union of its
// layer's faces at the click (the window) are weighed against the sizes
// measured before, the cell may grow towards them, and for sashes the
// sash leaf frame candidate competes. Drawing units; GEOS needed.
#pragma once

#include "core/figures/figure_model.h"
#include "core/geos/geos_api.h"

#include <span>
#include <vector>

namespace korvane {

struct CanvasModel;
struct ClickCompositionFields;
class ClickServices;

// Segments collected above this many stop the collection.
inline constexpr std::size_t GLASS_MAX_SEGMENTS = 4000;

// The forming proper under the canvas's measure purpose: polygon or null.
geos::GeomPtr _glass_figure_core(const CanvasModel& canvas, ClickCompositionFields& f, ClickServices& svc,
                                 const EntityList& candidates, PointF click);

// The forming, then, for the sash unit "frame", the widening of the leaf
// to its run of leaves.
geos::GeomPtr _glass_figure(const CanvasModel& canvas, ClickCompositionFields& f, ClickServices& svc,
                            const EntityList& candidates, PointF click);

// The leaf widened to the run of equal-height leaves in its frame; null
// when there is none.
geos::GeomPtr _sash_frame_run(const GEOSGeometry& leaf, const std::vector<std::vector<geos::GeomPtr>>& layer_faces,
                              int max_leaves = 4);

}  // namespace korvane
