// The calculation basis of an area, written as a FormulaRecord, and the
// plane-geometry tests the records and their readers rely on. A record
// never changes an area: `result` is the area the caller hands in (drawing
// units², unscaled) and the texts end on that number. The record texts,
// parameter names and value forms are read back by the formula dialogs and
// exporters (they take the first blank-separated token of a value as the
// number), so they are fixed.
//
// Every operation is static, keeps no state and may run on any thread.
#pragma once

#include "core/figures/figure_model.h"
#include "core/format/number_format.h"

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// One piece of a line-and-arc loop, in travel order, as the composition
// engines and the boundary calculator build them.
struct ArcSegmentInfo {
  std::string type;  // "LINE", "ARC" (or "SPLINE" for a flattened spline piece)
  PointF start;
  PointF end;
  // Arcs only: centre, radius and the angles in degrees in travel order
  // (ea ≥ sa travelling forward, ea ≤ sa backward).
  double cx = 0.0;
  double cy = 0.0;
  double r = 0.0;
  double sa = 0.0;
  double ea = 0.0;
  bool is_fwd = true;        // counter-clockwise travel
  std::optional<int> n_pts;  // points that replaced the piece; default: sweep + 2 for arcs
};

// The record of an arc piece flattened into `run` (not empty), travelled
// from `sa` to `ea` degrees about (cx, cy).
ArcSegmentInfo arc_run_info(double cx, double cy, double r, double sa, double ea, bool is_fwd,
                            const PointList& run);

// Width and height of a figure that passed the rectangle test.
struct RectDims {
  double w = 0.0;
  double h = 0.0;
};

// Texts of a sector display check.
struct SectorDisplay {
  std::string r;      // radius text
  std::string kind;   // "1/4", "1/2", "3/4", "full" or "deg"
  std::string theta;  // angle text ("90", "45.0")
  std::string area;   // area text
};

// One row of a triangle table; texts are printed unchanged by every table.
struct TriangleRow {
  int no = 0;
  std::string verts;               // "P1-P2-P3"
  std::vector<std::string> cells;  // the whole row in header order
  std::vector<Decimal> nums;       // rounded lengths: base, height (or a, b, c, s)
  Decimal area;                    // signed, negative for a deducted triangle
  bool deduct = false;
  std::string note;
};

// The one source of every triangle table (workbook, A4 report, dialog).
struct TriangleTable {
  std::string method;  // "sansa" or "heron"
  std::string title;
  int n_vertices = 0;
  int n_triangles = 0;
  bool omitted = false;  // above TRI_MAX_VERTICES: only the fields above are set
  std::vector<std::array<std::string, 3>> vertices;  // "P{j}", x, y in m
  std::vector<std::string> header;
  std::vector<TriangleRow> rows;
  Decimal total;
  std::string total_s;
  Decimal exact;
  bool has_adopted = false;  // the fields below are set only with an adopted area
  Decimal adopted;
  std::string adopted_s;
  Decimal diff, diff_round, diff_other;
  std::string diff_s, diff_round_s, diff_other_s;
  std::vector<std::string> notes;
};

class FormulaBuilder {
 public:
  // Bounds of every "width × height equals the area" test: the larger of
  // the relative and the absolute tolerance (drawing units²).
  static constexpr double RECT_AREA_REL_TOL = 1e-7;
  static constexpr double RECT_AREA_ABS_TOL_MM2 = 1.0;

  // Plain signed shoelace area (closing edge included); positive for
  // counter-clockwise points.
  static double _shoelace(std::span<const PointF> pts);
  // "CCW" when the signed area is above 0, else "CW".
  static std::string winding_direction(std::span<const PointF> pts);
  // A counter-clockwise copy and whether it was reversed (a zero area is
  // left as it is).
  static std::pair<PointList, bool> ensure_ccw(std::span<const PointF> pts);
  // Pairs (i, k) of crossing edges, edge i running from vertex i to i + 1
  // (the last back to 0), by the strict orientation test; empty below 4
  // points. Quadratic: callers pass at most a few hundred points.
  static std::vector<std::pair<int, int>> check_self_intersection(std::span<const PointF> pts);
  // Unsigned area, a closing point optional; 0.0 below 3 points.
  static double polygon_area(std::span<const PointF> pts);
  // (w, h) when 4 points (or 5 with an exact closing point) have four
  // corners within `angle_tol` of 90° and the means of opposite sides
  // multiply to the area (`area`, or the polygon's own when absent or ≤ 0).
  // `abs_tol` is the absolute bound in square drawing units (1 mm² in a
  // drawing in millimetres).
  static std::optional<RectDims> rectangle_dims(std::span<const PointF> pts, std::optional<double> area = std::nullopt,
                                                double angle_tol = 10.0, double abs_tol = RECT_AREA_ABS_TOL_MM2);

  // A rectangle record for a rectangle of 4 distinct points (unless
  // `try_rectangle` is false: an outline with arcs is no rectangle whatever
  // its corners), else the coordinate-method record over the points as
  // passed.
  static FormulaRecord for_polygon(std::span<const PointF> pts, double area, const std::string& unit = "mm2",
                                   bool composed = false, bool try_rectangle = true,
                                   double rect_abs_tol = RECT_AREA_ABS_TOL_MM2);
  // A rectangle record (shape test, then axis-parallel box test), or
  // nothing for other figures; a list of other than 4 points goes to
  // for_polygon.
  static std::optional<FormulaRecord> for_rectangle(std::span<const PointF> pts, double area,
                                                    const std::string& unit = "mm2",
                                                    double abs_tol = RECT_AREA_ABS_TOL_MM2);
  static FormulaRecord for_circle(double cx, double cy, double r, double area, const std::string& unit = "mm2");
  // `boundary_areas` per boundary path; `holes` is used only with one flag
  // per path. `total_area` is shown as given.
  static FormulaRecord for_hatch(const std::vector<double>& boundary_areas, double total_area,
                                 const std::string& unit = "mm2",
                                 const std::optional<std::vector<bool>>& holes = std::nullopt);
  static FormulaRecord for_arc_polygon(const std::vector<ArcSegmentInfo>& seg_infos, double area,
                                       const std::string& unit = "mm2");

  // --- Triangle methods: the fan of triangles from the first vertex, by
  // base × height ÷ 2 ("sansa") or by Heron's formula ("heron"). The area
  // stays the coordinate-method value.
  static constexpr int TRI_LEN_DP = 3;
  static constexpr int TRI_AREA_DP = 4;
  static constexpr int TRI_MAX_VERTICES = 500;
  static inline const std::map<std::string, std::string> TRI_METHOD_LABEL = {
      {"sansa", "三斜求積法（P1 を基点に三角形へ分割し、底辺×高さ÷2 を合計）"},
      {"heron", "ヘロンの公式（P1 を基点に三角形へ分割し、3辺から面積を求めて合計）"},
  };

  // Triangle-method records of the stored points; fewer than 3 distinct
  // points give the coordinate-method record.
  static FormulaRecord for_sansa(std::span<const PointF> pts, double area, const std::string& unit = "mm2");
  static FormulaRecord for_heron(std::span<const PointF> pts, double area, const std::string& unit = "mm2");
  // The table of a triangle-method record at length factor `sf` (0 counts
  // as 1), with the adopted real area when given; `ent` only explains the
  // difference. Each row's area is its shown lengths worked out and rounded
  // to 4 places by the list rounding `mode`; the adopted area and the area
  // of the table's own vertices are shown as format_area shows them.
  // Nothing for other records, fewer than 3 vertices or non-finite
  // coordinates.
  static std::optional<TriangleTable> triangle_breakdown(const FormulaRecord& f, std::string_view mode, double sf = 1.0,
                                                         std::optional<double> adopted_m2 = std::nullopt,
                                                         const DrawingEntity* ent = nullptr);
  // The same table with the rounded lengths and areas in whole units of
  // 0.001 m and 0.0001 m² where they fit (`in_units`), else in exact
  // decimal arithmetic throughout; both give the same table.
  static std::optional<TriangleTable> _triangle_breakdown(const FormulaRecord& f, std::string_view mode, double sf,
                                                          std::optional<double> adopted_m2, const DrawingEntity* ent,
                                                          bool in_units);
  // "arc", "rounding", "vertex" or "other": why the adopted area differs from
  // the table's own vertices, by the recalculation check's measure.
  static std::string _adopted_gap_kind(const DrawingEntity* ent, double sf, double adopted_m2, double poly_m2);
  // An exact zero without sign ("0.0000"), anything else with "+" or "-".
  static std::string _dec_signed(const Decimal& d, int dp = 4);
  // Display rounding of a value to `dp` decimals (half-up after the noise cut).
  static Decimal _dec_round(double value, int dp) { return _round_half_up(value, dp); }

  // --- Display forms. A shortened formula is shown only when the numbers
  // as shown, multiplied out and rounded to the digits shown by the list
  // rounding `mode` ("truncate", "ceil", "round"), give the area as every
  // other place shows it (format_area). Lengths in m, areas in m²; nothing
  // means "show the coordinate method".

  // The formula name to show for a figure at zone factor `sf` under the list
  // rounding `mode`: the width-by-height names only where rectangle_display
  // finds sides that give the area (as the calculation basis decides), and
  // 正方形 only where the two sides show alike.
  static std::string display_formula_name(const DrawingEntity& ent, double sf = 1.0, std::string_view mode = "truncate");
  // 正方形 when the first two shown lengths (rectangle_display's width and
  // height) read alike, else 長方形.
  static std::string rectangle_word(const std::vector<std::string>& shown);
  // (width, height, area) texts.
  static std::optional<std::vector<std::string>> rectangle_display(double w_m, double h_m, double area_m2,
                                                                   std::string_view mode, int len_dp = 3, int area_dp = 4,
                                                                   int max_len_dp = 4);
  // (base, height, area) texts.
  static std::optional<std::vector<std::string>> triangle_display(double base_m, double height_m, double area_m2,
                                                                  std::string_view mode, int len_dp = 3, int area_dp = 4,
                                                                  int max_len_dp = 4);
  // (a, b, h, area) texts.
  static std::optional<std::vector<std::string>> trapezoid_display(double a_m, double b_m, double h_m,
                                                                   double area_m2, std::string_view mode,
                                                                   int len_dp = 3, int area_dp = 4,
                                                                   int max_len_dp = 4);
  // `theta_deg` 0 means a full circle.
  static std::optional<SectorDisplay> sector_display(double r_m, double theta_deg, double area_m2,
                                                     std::string_view mode, int len_dp = 3, int area_dp = 4,
                                                     int max_len_dp = 4);
  // The expression before "= area": "π × 2.000² ÷ 4".
  static std::string sector_expr(const SectorDisplay& sd);
  // Factor texts followed by the area text, at the fewest length decimals
  // (len_dp … max_len_dp) that reproduce the shown area.
  static std::optional<std::vector<std::string>> _display_product(const std::vector<double>& factors, int divisor,
                                                                  double area_m2, std::string_view mode,
                                                                  int len_dp, int area_dp, int max_len_dp);
};

}  // namespace korvane
