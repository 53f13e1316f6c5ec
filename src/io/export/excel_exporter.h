// The area-calculation workbook: one XLSX file whose first sheet,
// 面積計算結果, lists every measured figure with its list-rounded real-size
// area, the totals and the add-on quantities, followed by five further
// sheets whose names and order follow the calculation method. The whole
// workbook is built in memory and saved once at the end, so a failure while
// building leaves an existing file of that name untouched.
//
// Headless: reads the canvas model, never a window, and changes nothing.
#pragma once

#include "core/canvas/canvas_model.h"
#include "core/checks/recalc_check.h"
#include "core/conversion/hatch_rings.h"
#include "core/figures/figure_labels.h"
#include "core/format/output_presets.h"
#include "io/export/workbook_model.h"
#include "io/export/workbook_writer.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

struct ManualShape;

class ExcelExporter {
 public:
  ExcelExporter() = delete;

  // Shared cell styles; each holds only its own part and is merged into a
  // cell's style with `+`.
  static inline const CellStyle _HF{.fill = "1F4E79"};                                 // header fill
  static inline const CellStyle _HFT{.bold = true, .size = 11, .font_color = "FFFFFF"};  // header font
  static inline const CellStyle _ALT{.fill = "EBF5FB"};                                // alternate rows
  static inline const CellStyle _BD{.border = true};                                   // list and total cells
  static inline const CellStyle _TOT{.fill = "D6E4F0"};                                // totals

  // Sheet names in workbook order for a calculation method; any method
  // other than "gauss" and "sansa" gets the "heron" set.
  static std::vector<std::string> sheet_names(std::string_view calc_method);

  // Writes the workbook to `filepath`, replacing a file of that name.
  // `measure_groups` maps group positions to names; `vertex_mode_override`
  // is the output panel's vertex-number choice for the coordinate table.
  // Throws WorkbookInUseError when the target cannot be opened because
  // access is denied, WorkbookWriteError or another error with its own text
  // on any other failure.
  static void export_(const EntityList& entities, const std::filesystem::path& filepath,
                      const std::string& dxf_path = "", const std::string& unit = "mm2", int dp = 4,
                      const std::optional<std::string>& preset_key = std::nullopt,
                      const ProjectInfo* project_info = nullptr,
                      std::optional<int> vertex_mode_override = std::nullopt,
                      const DistanceGroupList* dist_groups = nullptr, double perim_mm = 0.0,
                      const std::map<int, std::string>* measure_groups = nullptr,
                      const ManualShapeList* manual_shapes = nullptr,
                      const std::vector<ManualGroup>* manual_groups = nullptr,
                      std::string_view calc_method = "gauss", std::string_view rounding_mode = "truncate",
                      CanvasModel* drawing_view = nullptr);

  // The same with the measure group records; each record's position names
  // its group.
  static void export_(const EntityList& entities, const std::filesystem::path& filepath,
                      const std::string& dxf_path, const std::string& unit, int dp,
                      const std::optional<std::string>& preset_key, const ProjectInfo* project_info,
                      std::optional<int> vertex_mode_override, const DistanceGroupList* dist_groups,
                      double perim_mm, const std::vector<MeasureGroup>& measure_groups,
                      const ManualShapeList* manual_shapes = nullptr,
                      const std::vector<ManualGroup>* manual_groups = nullptr,
                      std::string_view calc_method = "gauss", std::string_view rounding_mode = "truncate",
                      CanvasModel* drawing_view = nullptr);

  // The canvas's numbering of its figures, asked once for a whole
  // workbook. The canvas numbers a figure the first time it is asked, so
  // the sheets, built side by side, read this copy instead of asking it.
  struct CanvasNumbering {
    FigureLabelMap labels;
    FigureNumberMap excluded;
  };
  static CanvasNumbering _canvas_numbering(CanvasModel& view);
  // Where a sheet takes the canvas's figure labels from: the copy when
  // there is one, else the canvas; nowhere without either.
  static std::function<FigureLabelMap()> _canvas_labels(CanvasModel* view, const CanvasNumbering* numbering);

  // The page setup every sheet starts from: A4 portrait, one page wide.
  static void _set_a4(SheetModel& ws);

  // The area result sheet.
  static void _summary(SheetModel& ws, const EntityList& entities, const std::string& dxf_path,
                       const std::string& unit, int dp, const DistanceGroupList& dist_groups, double perim_mm,
                       const std::map<int, std::string>& measure_groups, const ManualShapeList& manual_shapes,
                       const std::vector<ManualGroup>& manual_groups, const ProjectInfo& project_info,
                       std::string_view calc_method, std::string_view rounding_mode, CanvasModel* drawing_view,
                       const CanvasNumbering* numbering = nullptr);

  // Perimeter of a figure in m at zone factor `sf`, rounded to 4 decimals;
  // nothing for fewer than 2 points.
  static std::optional<double> _shape_perim(const DrawingEntity& ent, double sf = 1.0);

  // Shape text of a figure ("長方形  4.000m × 3.000m", "三角形", …).
  static std::string _shape_name(const DrawingEntity& ent, std::string_view mode, double sf = 1.0);

  // The calculation-basis sheet (its title is the same on the three method
  // sheets). Deduct groups are not subtracted here; areas are unrounded sums.
  static void _formula_sheet(SheetModel& ws, const EntityList& entities, const std::string& unit,
                             const std::map<int, std::string>& measure_groups, const ManualShapeList& manual_shapes,
                             const std::vector<ManualGroup>& manual_groups, CanvasModel* drawing_view,
                             std::string_view rounding_mode = "truncate", const CanvasNumbering* numbering = nullptr);

  // The plain calculation lines of one figure at zone factor `sf`, its
  // areas shown by the list rounding `mode`.
  static std::vector<std::string> _simplify_for_excel(const DrawingEntity& ent, std::string_view mode,
                                                      double sf = 1.0);

  // The name of a manual shape's group: the manual group at its index, else
  // "グループ" and the 1-based index.
  static std::string _manual_group_name(const ManualShape& s, const std::vector<ManualGroup>& manual_groups);

  // The sheet 座標求積表: header items by preset, a summary row per figure
  // and closed manual shape with the totals, counter-clockwise vertex tables
  // of the first 200 figures and the preset's signature block. `unit` and
  // `dp` are not used (every value has its own fixed decimals);
  // `vertex_mode_override` (the output panel's choice) wins over the
  // preset's vertex mode.
  static void _coordinate_table(SheetModel& ws, const EntityList& entities, const std::string& dxf_path,
                                const std::string& unit, int dp, const std::optional<std::string>& preset_key,
                                const ProjectInfo* project_info, std::optional<int> vertex_mode_override,
                                const std::map<int, std::string>& measure_groups, const ManualShapeList& manual_shapes,
                                const std::vector<ManualGroup>& manual_groups, CanvasModel* drawing_view,
                                std::string_view rounding_mode = "truncate", const CanvasNumbering* numbering = nullptr);
  // The block of one hatch with holes: a table per ring with P-numbers
  // running on over the rings, and the outer-minus-holes expression.
  // Returns the next free row. The area in m² is shown by the list
  // rounding `rounding_mode`.
  static int _coordinate_rings_block(SheetModel& ws, int row, const RingList& rings, const std::string& label,
                                     const std::string& group, double area_m2, int vertex_mode, int max_col,
                                     std::string_view rounding_mode);

  // The sheet 面積・辺長対応表. `dp` decimals on every number; areas
  // rounded by `rounding_mode` as on the result sheet.
  static void _area_edge_table(SheetModel& ws, const EntityList& entities, int dp,
                               const std::map<int, std::string>& measure_groups, CanvasModel* drawing_view,
                               const ManualShapeList& manual_shapes, const std::vector<ManualGroup>& manual_groups,
                               std::string_view rounding_mode = "truncate", const CanvasNumbering* numbering = nullptr);
  // The rows of one hatch with holes, one per ring; returns the next free row.
  static int _area_edge_rings_rows(SheetModel& ws, int row, int i, const std::string& label, const std::string& group,
                                   double area_m2, const RingList& rings, double factor, int m, int dp,
                                   const std::string& fmt, const CellStyle& fill);
  // Whether the last point of a figure joins its first: circles, hatches and
  // composed or measured regions; polylines closed in the drawing (their
  // source entity, else the reader's copy of its flag) or whose ends (3 or
  // more points) lie within 1.0 of each other.
  static bool _is_closed_figure(const DrawingEntity& ent);
  // The closed flag of a polyline's source entity in the kept DXF document.
  static std::optional<bool> _source_closed(const DrawingEntity& ent);

  // The sheet 面積照合 (landscape when it has figures to report).
  // The adopted and recalculated areas are shown by the list rounding
  // `rounding_mode`.
  static void _verification_sheet(SheetModel& ws, const EntityList& entities, const ManualShapeList& manual_shapes,
                                  CanvasModel* drawing_view, std::string_view rounding_mode,
                                  const CanvasNumbering* numbering = nullptr);

  // The sheet （参考）計算根拠（詳細）: the coordinate method on the stored
  // points, and the recalculation table of every figure.
  // Areas are shown by the list rounding of `rounding_mode` at `dp` places.
  static void _formula_sheet_detail(SheetModel& ws, const EntityList& entities, int dp,
                                    const ManualShapeList& manual_shapes, CanvasModel* drawing_view,
                                    std::string_view rounding_mode = "truncate", const CanvasNumbering* numbering = nullptr);
  // The ring tables of a hatch with holes; returns the next free row.
  static int _formula_detail_rings(SheetModel& ws, int row, const RingList& rings, double area_m2, int dp,
                                   std::string_view rounding_mode = "truncate");

  // Columns A to H of one recalculation row: No., label, shape class, the
  // adopted and recalculated areas, the vertex and rounding parts ("-" for
  // curves) and the arc correction ("-" without curves). The two areas are
  // the list rounding `rounding_mode` at 4 places, as the basis shows them.
  static void _write_recalc_cells(SheetModel& ws, int row, int no, const std::string& label,
                                  const RecalcVerification& rv, const CellStyle& base,
                                  std::string_view rounding_mode);

  // The last row the reference sheets fill with figure detail; a sheet that
  // would pass it ends its detail with a note row. Tests lower it.
  static inline int _row_limit = XLSX_MAX_ROWS;

  // Called with each sheet once it is complete in memory, before anything
  // is written; tests use it to make a sheet writer fail.
  static inline std::function<void(const SheetModel&)> _sheet_done_hook;
};

// `a` with every part that `b` sets taken from `b`.
CellStyle operator+(CellStyle a, const CellStyle& b);

}  // namespace korvane
