/*
 * Works out the print frame in drawing units and the pixel sizes of the images made from it. The
 * frame is placed around the drawing's extent, changed by dragging its handles, and finally turned
 * into page pixels through the millimetres-per-unit factor. Pixel results are kept at 1 or more,
 * so a degenerate frame still yields a valid size.
 */
#include "core/canvas/print_frame.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane {

std::string normalized_paper_name(std::string_view paper) {
  if (paper == "A1" || paper == "A2" || paper == "A3" || paper == "A4") return std::string(paper);
  return "A3";
}

PaperSize print_paper_mm(std::string_view paper, std::string_view orient) {
  const std::string name = normalized_paper_name(paper);
  // Sizes are held in landscape, with A3 as the starting value; only the exact word "portrait"
  // swaps the sides.
  PaperSize p{420.0, 297.0};
  if (name == "A1") p = {841.0, 594.0};
  else if (name == "A2") p = {594.0, 420.0};
  else if (name == "A4") p = {297.0, 210.0};
  if (orient == "portrait") std::swap(p.width_mm, p.height_mm);
  return p;
}

RectF place_print_frame(const BBox& extent, bool has_paper_hint, double aspect) {
  const double ew = extent.max_x - extent.min_x;
  const double eh = extent.max_y - extent.min_y;
  const double cx = (extent.min_x + extent.max_x) / 2.0;
  const double cy = (extent.min_y + extent.max_y) / 2.0;
  double fw = 0.0, fh = 0.0;
  // With a hint the frame encloses the whole extent plus 2 percent. Without one it spans 80
  // percent of the governing side, so the extent sticks out: 1000 by 500 at aspect 1.6 gives a
  // frame of 800 by 500. `aspect` is width over height and must not be zero.
  if (has_paper_hint) {
    const double w = ew * 1.02, h = eh * 1.02;
    if (w / aspect >= h) {
      fw = w;
      fh = w / aspect;
    } else {
      fh = h;
      fw = h * aspect;
    }
  } else if (ew / aspect > eh) {
    fw = 0.8 * ew;
    fh = fw / aspect;
  } else {
    fh = 0.8 * eh;
    fw = fh * aspect;
  }
  return RectF{cx - fw / 2.0, cy - fh / 2.0, fw, fh};
}

// Zero, negative, infinite and NaN factors become 1, so callers can divide by the result.
double usable_mm_per_unit(double factor) { return std::isfinite(factor) && factor > 0.0 ? factor : 1.0; }

std::optional<RectF> drag_print_frame(const RectF& start, std::string_view handle, double dx, double dy,
                                      bool aspect_lock, double aspect, double mm_per_unit) {
  RectF next;
  if (handle == "move") {
    // A move keeps the size, whatever it is.
    return RectF{start.x + dx, start.y + dy, start.width, start.height};
  } else {
    double x1 = start.x, x2 = start.x + start.width;
    double y_min = start.y, y_max = start.y + start.height;
    const bool left = handle.find('l') != std::string_view::npos;
    const bool right = handle.find('r') != std::string_view::npos;
    // Y grows upwards here: the top handle moves `y_max` and the bottom one `y_min`.
    const bool top = handle.find('t') != std::string_view::npos;
    const bool bottom = handle.find('b') != std::string_view::npos;
    if (left) x1 += dx;
    if (right) x2 += dx;
    if (top) y_max += dy;
    if (bottom) y_min += dy;
    // Two letters mean a corner; edge handles ignore the lock.
    if (handle.size() == 2 && aspect_lock) {
      double w = std::abs(x2 - x1), h = std::abs(y_max - y_min);
      if (w != 0.0 && h != 0.0) {
        // The side that is too short grows, and the corner opposite the handle stays put. At
        // aspect 2, a 300 by 100 drag becomes 300 by 150.
        if (w / std::max(h, 0.001) > aspect) h = w / aspect;
        else w = h * aspect;
        if (left) x1 = x2 - w;
        else x2 = x1 + w;
        if (bottom) y_min = y_max - h;
        else y_max = y_min + h;
      }
    }
    next = RectF{x1, y_min, x2 - x1, y_max - y_min};
  }
  const double min_side = PRINT_FRAME_MIN_SIDE / usable_mm_per_unit(mm_per_unit);
  // Written as a negated "greater than" so that NaN is refused along with small sides and the
  // negative ones left by an edge pulled past its opposite.
  if (!(next.width > min_side && next.height > min_side)) return std::nullopt;
  return next;
}

PixelSize cap_image_size(PixelSize size, int max_px) {
  const int larger = std::max(size.width, size.height);
  if (larger <= max_px) return size;
  const auto scaled = [&](int n) {
    // The product is formed in 64 bits because side times limit can exceed an int.
    return static_cast<int>(static_cast<long long>(n) * max_px / larger);
  };
  return {std::max(1, scaled(size.width)), std::max(1, scaled(size.height))};
}

int floor_exact(double value) {
  if (!std::isfinite(value) || value <= 0.0) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  const double nearest = std::round(value);
  // Absorbs floating-point error just below a whole number: 2.9999999999 gives 3, while 2.9 still
  // gives 2.
  if (std::abs(value - nearest) <= 1e-9 * std::max(1.0, nearest)) return static_cast<int>(nearest);
  return static_cast<int>(std::floor(value));
}

PixelSize print_page_pixels(const RectF& frame_units, bool aspect_lock, PaperSize paper, int dpi, double mm_per_unit) {
  // The frame in real millimetres.
  const double k = usable_mm_per_unit(mm_per_unit);
  const RectF frame{frame_units.x * k, frame_units.y * k, frame_units.width * k, frame_units.height * k};
  double w_mm = 0.0, h_mm = 0.0;
  bool own_size = false;
  if (aspect_lock) {
    w_mm = paper.width_mm;
    h_mm = paper.height_mm;
  } else {
    // Without the lock, 1000 real millimetres print as one inch, so a 10000 mm side at 300 dpi
    // gives 3000 pixels.
    w_mm = std::abs(frame.width) / 1000.0 * 25.4;
    h_mm = std::abs(frame.height) / 1000.0 * 25.4;
    const double larger = std::max(w_mm, h_mm);
    own_size = !(larger < 1.0);
    // A frame under 1 mm on paper is scaled up to page-like dimensions. One of zero size skips
    // this, avoiding 0 / 0, and ends as 1 by 1 pixel.
    if (larger < 1.0 && larger > 0.0) {
      w_mm = w_mm / larger * 297.0;
      h_mm = h_mm / larger * 210.0;
    }
  }
  // mm × dpi / 25.4; for the frame's own size that is units × dpi / 1000,
  // which stays exact for whole-number products.
  const double w_px = own_size ? std::abs(frame.width) * dpi / 1000.0 : w_mm * dpi / 25.4;
  const double h_px = own_size ? std::abs(frame.height) * dpi / 1000.0 : h_mm * dpi / 25.4;
  PixelSize px{std::max(1, floor_exact(w_px)), std::max(1, floor_exact(h_px))};
  return cap_image_size(px);
}

PixelSize fit_snapshot_pixels(double bw, double bh, int target_long_px) {
  const int L = std::max(400, target_long_px);
  const auto other = [L](double ratio) {
    const double v = std::nearbyint(L * ratio);  // the default rounding: half to even
    // Two zero sides make the ratio NaN, which must not reach the integer cast.
    if (!std::isfinite(v)) return 1;
    return static_cast<int>(std::clamp(v, 1.0, static_cast<double>(L)));
  };
  if (bw >= bh) return {L, other(bh / bw)};
  return {other(bw / bh), L};
}

int scaled_font_size(int size, int dpi) {
  const long long n = static_cast<long long>(size) * dpi;
  long long q = n / 96;
  const long long rem = n % 96;
  // Rounds half to even in integers: size 9 at 144 dpi is 13.5 and becomes 14, size 10 at 120 dpi
  // is 12.5 and becomes 12. Results below 4 are raised to 4.
  if (rem * 2 > 96 || (rem * 2 == 96 && q % 2 != 0)) ++q;
  return static_cast<int>(std::max<long long>(4, q));
}

}  // namespace korvane
