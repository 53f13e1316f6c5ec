// The pure pieces of whole-drawing composition that the canvas's rebuild and
// the forced run's worker thread share, so that both give the same regions
// and the same ids: the input choice, the drawing bounds, the area filter,
// the engine calls and the worker's payload.
#pragma once

#include "core/figures/figure_model.h"

#include <string>
#include <utility>
#include <vector>

namespace korvane {

inline constexpr const char* COMPOSE_ENGINE_TOPOLOGY = "topology";

// A composed region that every rebuild replaces: neither measured nor
// user-added.
bool is_automatic_region(const DrawingEntity& e);

// Counts by line type, in the order the types were first seen.
using LinetypeCounts = std::vector<std::pair<std::string, long long>>;

struct ComposeLineInputs {
  EntityList lines;
  EntityList arcs;
  double tol = 1.0;
  LinetypeCounts excluded;  // "<is_noise>", a line type name, "<short_noise>"
  LinetypeCounts included;
};

// The lines and arcs that composition uses: not deleted, not noise, of a
// continuous line type, and (lines only, when `noise_threshold` > 0) with a
// first segment not shorter than the threshold.
ComposeLineInputs compose_line_inputs(const EntityList& entities, double tol, double noise_threshold);

// The log texts of the input counts: "{'A': 1, 'B': 2}" and the five most
// frequent as "[('A', 2), ('B', 1)]".
std::string format_linetype_counts(const LinetypeCounts& counts);
std::string format_top_linetypes(const LinetypeCounts& counts, std::size_t top = 5);

struct DrawingBounds {
  double area = 0.0;
  double diag = 0.0;
};

// The box of every point of every undeleted entity that is not an automatic
// region (the list the rebuild sees once those are removed).
DrawingBounds compute_drawing_bounds(const EntityList& entities);

// The regions valid under the limit bounds area × 0.05 (`glass_sash`) or ×
// 0.3; a copy of the input when the bounds area is not above 0. With the
// composition's `lines`, a region too large for the limit is kept when it
// is the drawing's whole content (a bare site, a lone room): its own lines
// span the drawing's box and no other line lies inside it. A sheet frame
// around a drawing holds the drawing's lines and stays out.
EntityList filter_composed_area(const EntityList& regions, double bounds_area, bool glass_sash,
                                const EntityList* lines = nullptr);

// The line connector over the given pieces, after ends a hair apart have
// met in copies (the figures keep their coordinates). `extent_diag` sets the
// meeting tolerance.
EntityList connect_line_work(const EntityList& lines, const EntityList& arcs, double tol, bool bypass_layer,
                             double extent_diag);

// The topology engine; when it finds nothing and reports an error with at
// least 4 lines, the line connector's regions valid under the 30 % limit.
// A failure adds "topology connect failed: …" to `warnings` and gives no
// regions.
EntityList topology_regions(const EntityList& lines, const EntityList& arcs, const EntityList& circles, double tol,
                            const DrawingBounds& bounds, std::vector<std::string>& warnings);

// What the worker hands to the GUI thread: the regions to merge (raw
// connector regions, or the topology engine's), the first inferred
// rectangles after the area filter and the second inference pass.
struct ComposePayload {
  EntityList raw;
  EntityList inferred1;
  EntityList inferred2;
  std::vector<std::string> warnings;
};

// Copies of the entities that the worker reads: lines, circles and kept
// composed regions in full, every other kept entity as its type, id and
// flags only; automatic regions are left out.
EntityList compose_snapshot(const EntityList& entities);
// Deep copies of the given entities.
EntityList copy_entities(const EntityList& entities);

// The forced run's computation (legacy engine unless `engine` is
// "topology"), over inputs the GUI thread took just before. Reads only what
// it is given and creates new entities; each inference is numbered against
// the list the GUI thread will hold at that point of its merge.
ComposePayload compute_async_compose_payload(const EntityList& lines, const EntityList& arcs, double tol,
                                             const DrawingBounds& bounds, bool glass_sash,
                                             const EntityList& snapshot, const std::string& engine);

// The second inference pass of a forced run: every undeleted LINE of
// `entities` against every composed entity there, numbered against them.
EntityList second_pass_rectangles(const EntityList& entities, double tol);

}  // namespace korvane
