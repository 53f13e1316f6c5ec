// The length of one drawing unit in millimetres, from the drawing's
// $INSUNITS header: tolerances that are meant in millimetres (how near two
// ends must lie to meet, how far W × H may differ from a rectangle's area)
// are taken in the drawing's own unit through it.
#pragma once

#include <memory>

namespace korvane {

namespace dxf {
class Document;
}

// Millimetres per drawing unit of the $INSUNITS unit (25.4 for inches,
// 1000 for metres, …); 1 for millimetres and for a drawing that names no
// unit (building drawings are drawn in mm).
double drawing_unit_mm(const dxf::Document& doc);

// The same for the document of a conversion run, remembered for the last
// document asked about on this thread (every figure of a load asks).
double drawing_unit_mm_cached(const std::shared_ptr<dxf::Document>& doc);

}  // namespace korvane
