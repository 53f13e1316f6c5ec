// Rectangles spanned by an L of two lines: two lines of one layer that meet
// at a right angle at a common end give the rectangle whose other two sides
// are missing from the line work (or belong to other lines). The result is
// an automatic composed region with its own calculation basis.
#pragma once

#include "core/figures/figure_model.h"

namespace korvane {

inline constexpr long long INFERRED_RECT_FIRST_ID = 950000;
inline constexpr const char* INFERRED_RECT_TYPE = "POLYGON(L字推定)";

// True for a region made by infer_rectangles (its type holds "L字推定").
bool is_inferred_rectangle(const DrawingEntity& e);

// The rectangles of the free lines of `line_ents`: lines that are not
// deleted, have two points and are not among the `source_ids` of
// `existing_composed`. Ends within `tol` of each other meet. Ids count from
// 950000 in the order of the rectangles' rounded centroids, skipping the
// ids of 950000 and above that `id_source` already holds; each line keeps
// only its smallest rectangle. New entities only; nothing given is changed.
EntityList infer_rectangles(const EntityList& line_ents, const EntityList& existing_composed, double tol,
                            const EntityList& id_source);

}  // namespace korvane
