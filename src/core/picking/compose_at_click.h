// The closed region around a clicked point, composed on the spot from the
// line work in a box of 90 % of the view around it: by measure purpose
// (glass and sash forming), by drawing type (elevations arbitrate between
// the glass and sash figures and the face choice; drawings of unknown type
// check the wall-stop room against the figures when they agree), then the
// face choice, gap bridging and the optional subdivision of an oversized
// face. The region comes back as a composed entity, an equal one that
// exists already or a new one appended to the list.
#pragma once

#include "core/figures/figure_model.h"
#include "core/picking/click_context.h"

namespace korvane {

struct CanvasModel;

// `widget_pos` in widget pixels. At most one entity is appended (and put
// into a current grid); `f._last_wall_stop` is replaced; the measure
// purpose is changed only while glass and sash figures are formed and is
// always put back. Null without GEOS or when nothing closes.
EntityPtr _compose_at_click(CanvasModel& canvas, ClickCompositionFields& f, ClickServices& svc,
                            const FaceRuleOverrides& overrides, PointF widget_pos);

}  // namespace korvane
