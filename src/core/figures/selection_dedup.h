// Clean-up of a measure selection in which the same frame or room is
// selected twice (a drawing polyline and the region composed from its
// lines, two near-identical regions, a restored measured region and the
// composed region it came from), so that no area is counted twice.
#pragma once

#include "core/figures/figure_model.h"

namespace korvane {

// Deselects the redundant member of each overlapping pair of selected
// figures in `entities` (the canvas's full list), preferring a drawing
// figure over a composed one, the smaller of two near-identical drawing
// figures, a region the user drew over an automatic one and a measured
// region over a composed one. A figure once deselected takes part in no
// further pair. Returns the number of figures deselected. Writes only
// `selected`.
int _dedup_overlapping_selection(EntityList& entities);

}  // namespace korvane
