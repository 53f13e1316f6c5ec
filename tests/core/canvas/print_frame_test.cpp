#include "core/canvas/print_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace korvane {
namespace {

const double kA3 = 420.0 / 297.0;

TEST(PrintFramePaper, SizesByNameAndOrientation) {
  struct Case {
    const char* paper;
    const char* orient;
    double w, h;
  };
  for (const Case& c : {Case{"A1", "landscape", 841, 594}, Case{"A2", "landscape", 594, 420},
                        Case{"A3", "landscape", 420, 297}, Case{"A4", "landscape", 297, 210},
                        Case{"A4", "portrait", 210, 297}, Case{"B5", "landscape", 420, 297},
                        Case{"", "portrait", 297, 420}}) {
    SCOPED_TRACE(std::string(c.paper) + " " + c.orient);
    const PaperSize p = print_paper_mm(c.paper, c.orient);
    EXPECT_EQ(p.width_mm, c.w);
    EXPECT_EQ(p.height_mm, c.h);
  }
  EXPECT_EQ(normalized_paper_name("A0"), "A3");
}

TEST(PrintFramePlacement, WithoutHintSpansEightyPercentOfTheDominantSide) {
  // A wide extent: 0.8 of its width, height by the paper's aspect.
  const RectF wide = place_print_frame(BBox{0, 0, 10000, 2000}, false, kA3);
  EXPECT_DOUBLE_EQ(wide.width, 8000.0);
  EXPECT_DOUBLE_EQ(wide.height, 8000.0 / kA3);
  EXPECT_DOUBLE_EQ(wide.x + wide.width / 2, 5000.0);
  EXPECT_DOUBLE_EQ(wide.y + wide.height / 2, 1000.0);
  // A tall extent: 0.8 of its height.
  const RectF tall = place_print_frame(BBox{-500, 100, 500, 5100}, false, kA3);
  EXPECT_DOUBLE_EQ(tall.height, 4000.0);
  EXPECT_DOUBLE_EQ(tall.width, 4000.0 * kA3);
  EXPECT_DOUBLE_EQ(tall.x + tall.width / 2, 0.0);
  EXPECT_DOUBLE_EQ(tall.y + tall.height / 2, 2600.0);
}

TEST(PrintFramePlacement, WithPaperHintHoldsTheWholeExtent) {
  for (const BBox& ext : {BBox{0, 0, 42000, 1000}, BBox{0, 0, 1000, 29700}, BBox{0, 0, 42000, 29700}}) {
    const RectF f = place_print_frame(ext, true, kA3);
    const double ew = ext.max_x - ext.min_x, eh = ext.max_y - ext.min_y;
    EXPECT_NEAR(f.width / f.height, kA3, 1e-12);
    EXPECT_GE(f.width + 1e-9, ew * 1.02);
    EXPECT_GE(f.height + 1e-9, eh * 1.02);
    // One side is exactly the widened extent.
    EXPECT_TRUE(std::abs(f.width - ew * 1.02) < 1e-9 || std::abs(f.height - eh * 1.02) < 1e-9);
    EXPECT_LE(f.x, ext.min_x);
    EXPECT_GE(f.x + f.width, ext.max_x);
  }
}

TEST(PrintFrameDrag, HandlesMoveTheirSidesAndCornersKeepTheAspect) {
  const RectF start{0, 0, 4200, 2970};
  struct Case {
    const char* handle;
    double dx, dy;
    bool lock;
    std::optional<RectF> want;
  };
  const Case cases[] = {
      {"move", 100, -50, true, RectF{100, -50, 4200, 2970}},
      // Edges move one side only, also with the lock on.
      {"r", 1000, 0, true, RectF{0, 0, 5200, 2970}},
      {"l", 200, 0, true, RectF{200, 0, 4000, 2970}},
      {"t", 0, 30, true, RectF{0, 0, 4200, 3000}},
      {"b", 0, 70, true, RectF{0, 70, 4200, 2900}},
      // Corner without the lock: both sides follow the pointer.
      {"br", 800, 30, false, RectF{0, 30, 5000, 2940}},
      // Corner with the lock: the wider proportion wins, the opposite
      // corner (top-left: x1 = 0, y_max = 2970) stays.
      {"br", 8400, 0, true, RectF{0, 2970 - 12600 / kA3, 12600, 12600 / kA3}},
      // Top-left with the lock, the bottom-right corner (4200, 0) fixed.
      {"tl", 0, 2970, true, RectF{4200 - 5940 * kA3, 0, 5940 * kA3, 5940}},
      // Crossing the opposite edge or going below 100 units: refused.
      {"r", -4300, 0, true, std::nullopt},
      {"l", 4150, 0, true, std::nullopt},
      {"t", 0, -2900, true, std::nullopt},
      {"b", 0, 2870, true, std::nullopt},
      {"b", 0, 2869, true, RectF{0, 2869, 4200, 101}},
      // A move is never refused, whatever the frame's size.
      {"move", -5000, 7, true, RectF{-5000, 7, 4200, 2970}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.handle) + " " + std::to_string(c.dx) + " " + std::to_string(c.dy));
    const std::optional<RectF> got = drag_print_frame(start, c.handle, c.dx, c.dy, c.lock, kA3);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_NEAR(got->x, c.want->x, 1e-9);
    EXPECT_NEAR(got->y, c.want->y, 1e-9);
    EXPECT_NEAR(got->width, c.want->width, 1e-9);
    EXPECT_NEAR(got->height, c.want->height, 1e-9);
  }
}

TEST(PrintFrameDrag, TheSmallestSideIsInRealMillimetres) {
  // A4 in paper units at 1/100: 297 × 210 units, 100 mm per unit.
  const RectF start{0, 0, 297, 210};
  const auto width_after = [&](double dx, double mm_per_unit) -> std::optional<double> {
    const auto r = drag_print_frame(start, "r", dx, 0, false, kA3, mm_per_unit);
    if (!r) return std::nullopt;
    return r->width;
  };
  EXPECT_EQ(width_after(-200, 1.0), std::nullopt);   // 97 units of 1 mm
  EXPECT_EQ(width_after(-200, 100.0), 97.0);         // 9.7 m
  EXPECT_EQ(width_after(-296, 100.0), std::nullopt);  // one unit: 100 mm, not more
  EXPECT_EQ(width_after(-295, 100.0), 2.0);
  // A small frame moves.
  const auto moved = drag_print_frame(RectF{0, 0, 4, 3}, "move", 10, 0, true, kA3, 1.0);
  ASSERT_TRUE(moved);
  EXPECT_DOUBLE_EQ(moved->x, 10.0);
}

TEST(PrintPagePixels, PaperFrameAndCap) {
  const PaperSize a3 = print_paper_mm("A3", "landscape");
  const RectF any{0, 0, 123, 4567};
  // Lock on: the paper, whatever the frame.
  EXPECT_EQ(print_page_pixels(any, true, a3, 300), (PixelSize{4960, 3507}));
  EXPECT_EQ(print_page_pixels(any, true, a3, 150), (PixelSize{2480, 1753}));
  EXPECT_EQ(print_page_pixels(any, true, a3, 600), (PixelSize{8000, 5656}));
  EXPECT_EQ(print_page_pixels(any, true, print_paper_mm("A4", "portrait"), 200), (PixelSize{1653, 2338}));
  // Lock off: dpi pixels per 1000 units, exact products exact.
  const RectF frame{5, 5, 42000, 29700};
  EXPECT_EQ(print_page_pixels(frame, false, a3, 150), (PixelSize{6300, 4455}));
  EXPECT_EQ(print_page_pixels(frame, false, a3, 300), (PixelSize{8000, 5657}));
  EXPECT_EQ(print_page_pixels(RectF{0, 0, 42000, 29700}, false, a3, 200), (PixelSize{8000, 5657}));
  // The same sheet in paper units at 1/100: the zones' real size.
  EXPECT_EQ(print_page_pixels(RectF{0, 0, 420, 297}, false, a3, 150, 100.0), (PixelSize{6300, 4455}));
  // A frame below one millimetre is blown up to A4-landscape millimetres.
  EXPECT_EQ(print_page_pixels(RectF{0, 0, 20, 10}, false, a3, 150), (PixelSize{1753, 620}));
}

TEST(PrintPagePixels, CapKeepsProportionInWholeNumbers) {
  EXPECT_EQ(cap_image_size({9921, 7015}), (PixelSize{8000, 5656}));
  EXPECT_EQ(cap_image_size({7015, 9921}), (PixelSize{5656, 8000}));
  EXPECT_EQ(cap_image_size({8000, 8000}), (PixelSize{8000, 8000}));
  EXPECT_EQ(cap_image_size({11520, 6480}), (PixelSize{8000, 4500}));
  EXPECT_EQ(floor_exact(42000 * 150 / 1000.0), 6300);
  EXPECT_EQ(floor_exact(1066.8 * 150 / 25.4), 6300);
  EXPECT_EQ(floor_exact(4960.63), 4960);
}

TEST(FitSnapshotPixels, LongSideAndHalfToEven) {
  EXPECT_EQ(fit_snapshot_pixels(2000, 1000, 2200), (PixelSize{2200, 1100}));
  EXPECT_EQ(fit_snapshot_pixels(1000, 2000, 2200), (PixelSize{1100, 2200}));
  EXPECT_EQ(fit_snapshot_pixels(1000, 1000, 100), (PixelSize{400, 400}));  // at least 400
  // 400 × 0.30125 = 120.5 → 120; 400 × 0.30375 = 121.5 → 122.
  EXPECT_EQ(fit_snapshot_pixels(8000, 2410, 400), (PixelSize{400, 120}));
  EXPECT_EQ(fit_snapshot_pixels(8000, 2430, 400), (PixelSize{400, 122}));
  EXPECT_EQ(fit_snapshot_pixels(1e6, 1e-6, 400), (PixelSize{400, 1}));
}

TEST(ScaledFontSize, ByDpiHalvesToEven) {
  EXPECT_EQ(scaled_font_size(9, 150), 14);
  EXPECT_EQ(scaled_font_size(9, 200), 19);
  EXPECT_EQ(scaled_font_size(9, 300), 28);
  EXPECT_EQ(scaled_font_size(9, 600), 56);
  EXPECT_EQ(scaled_font_size(1, 150), 4);   // at least 4
  EXPECT_EQ(scaled_font_size(5, 96), 5);
  EXPECT_EQ(scaled_font_size(1, 144), 4);   // 1.5 → 2 → 4
  EXPECT_EQ(scaled_font_size(5, 144), 8);   // 7.5 → 8
  EXPECT_EQ(scaled_font_size(3, 240), 8);   // 7.5 → 8
  EXPECT_EQ(scaled_font_size(13, 120), 16); // 16.25
  EXPECT_EQ(scaled_font_size(11, 144), 16); // 16.5 → 16
}

}  // namespace
}  // namespace korvane
