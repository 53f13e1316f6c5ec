// Geometry of the print frame and of the output images: paper sizes, where a
// new frame goes, how a handle drag changes it, and the pixel sizes of the
// print page, the fit snapshot and the view image. No painting here; the
// canvas (ui/canvas/canvas_print_frame.cpp, canvas_rendering.cpp) paints.
#pragma once

#include "core/canvas/canvas_types.h"
#include "core/figures/geometry_types.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// The longer side of every output image, in pixels.
inline constexpr int OUTPUT_IMAGE_MAX_PX = 8000;
// A frame narrower or lower than this (real millimetres) is never taken.
inline constexpr double PRINT_FRAME_MIN_SIDE = 100.0;
// Half the side of the square around a handle that a press hits (pixels).
inline constexpr double PRINT_FRAME_HANDLE_HIT_PX = 16.0;

struct PaperSize {
  double width_mm = 0.0;
  double height_mm = 0.0;
};

// "A1" … "A4" (anything else counts as "A3").
std::string normalized_paper_name(std::string_view paper);
// Width × height for the paper and orientation ("portrait" swaps them).
PaperSize print_paper_mm(std::string_view paper, std::string_view orient);

// A new frame at aspect `aspect` (width / height) centred on the extent:
// with a paper hint it holds the whole extent widened by 2 %, without one it
// spans 80 % of the extent's dominant side.
RectF place_print_frame(const BBox& extent, bool has_paper_hint, double aspect);

// The frame after dragging `handle` ("move", "tl", "t", "tr", "l", "r",
// "bl", "b", "br") by (dx, dy) drawing units from `start`; a resize gives
// none when the result is not wider and higher than PRINT_FRAME_MIN_SIDE
// real millimetres at `mm_per_unit` (the zones' factor at the frame), a
// move is always taken. Corner handles keep `aspect` while `aspect_lock` is
// on, the opposite corner fixed.
std::optional<RectF> drag_print_frame(const RectF& start, std::string_view handle, double dx, double dy,
                                      bool aspect_lock, double aspect, double mm_per_unit = 1.0);

// `size` scaled down so that its longer side is at most `max_px`
// (truncated, in whole-number arithmetic); unchanged when it fits.
PixelSize cap_image_size(PixelSize size, int max_px = OUTPUT_IMAGE_MAX_PX);

// floor(value) where `value` is a product that may be exact in decimal:
// a value within a few ulps of a whole number counts as that number, so
// 42 × 150 gives 6300, not 6299.
int floor_exact(double value);

// Pixels of the print page: the paper at `dpi` with the aspect lock on,
// else the frame's own real size at dpi pixels per 1000 mm, the frame's
// drawing units times `mm_per_unit` (scaled up to A4-landscape millimetres
// when below one millimetre); capped.
PixelSize print_page_pixels(const RectF& frame, bool aspect_lock, PaperSize paper, int dpi, double mm_per_unit = 1.0);

// A usable real-size factor: `factor` when it is a positive number, else 1.
double usable_mm_per_unit(double factor);

// Pixels of a fit snapshot of a bw × bh box: `target_long_px` (at least
// 400) on the longer side, the other in proportion, rounded half to even.
PixelSize fit_snapshot_pixels(double bw, double bh, int target_long_px);

// A font size for output at `dpi`: max(4, size × dpi / 96 rounded half to
// even), exactly in whole numbers.
int scaled_font_size(int size, int dpi);

}  // namespace korvane
