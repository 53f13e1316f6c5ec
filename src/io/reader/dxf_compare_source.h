// What the drawing comparison needs from the kept DXF document: the
// definition points of dimensions and the vertices of leaders, which the
// reader gives only one point, and the closed flags of polylines.
#pragma once

#include "core/tools/drawing_compare.h"

namespace korvane {

class DxfCompareSource final : public drawing_compare::SourceInfo {
 public:
  drawing_compare::RawExtras raw_extras(const DrawingEntity& ent) const override;
  std::optional<bool> source_closed(const DrawingEntity& ent) const override;
};

}  // namespace korvane
