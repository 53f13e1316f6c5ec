// What scale detection reads of a parsed DXF document: the modelspace
// DIMENSION measurements, overrides and definition points, the TEXT and
// MTEXT heights and the header's $LTSCALE.
#pragma once

#include "core/scale/scale_detector.h"

#include <string_view>

namespace korvane {

namespace dxf {
class Document;
}

// Gathers the facts in modelspace order; an entity that cannot be read is
// left out. Never throws.
ScaleDocumentFacts scale_facts_from_document(const dxf::Document& doc);

// Scale detection of a loaded drawing: `doc` may be null, `entities` the
// drawing's entity list (may be null), `dxf_path` the opened file's path.
ScaleDetectionResult detect_drawing_scale(const dxf::Document* doc, const EntityList* entities,
                                          std::string_view dxf_path = {});

}  // namespace korvane
