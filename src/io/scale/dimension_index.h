// The written-dimension index records of a drawing's DIMENSION entities,
// read from the document each one came from.
#pragma once

#include "core/figures/figure_model.h"
#include "core/scale/dim_snap.h"

#include <vector>

namespace korvane {

namespace dxf {
class Entity;
}

// What a DIMENSION entity of a parsed document states (see
// DimensionEntityFacts).
DimensionEntityFacts dimension_facts(const dxf::Entity& e);

// One record per live (not deleted) DIMENSION figure of `entities` whose
// source entity states a linear dimension; the measurement is scaled by
// the document's $DIMLFAC. Unreadable entities are left out; never throws.
std::vector<DimRecord> dimension_index(const EntityList& entities);

}  // namespace korvane
