#include "io/export/excel_exporter.h"

#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"

#include <future>
#include <system_error>

namespace korvane {

CellStyle operator+(CellStyle a, const CellStyle& b) {
  if (b.bold) a.bold = true;
  if (b.italic) a.italic = true;
  if (b.size > 0) a.size = b.size;
  if (!b.font_color.empty()) a.font_color = b.font_color;
  if (!b.fill.empty()) a.fill = b.fill;
  if (b.border) a.border = true;
  if (b.h_align != HAlign::None) a.h_align = b.h_align;
  if (b.v_align != VAlign::None) a.v_align = b.v_align;
  if (b.wrap) a.wrap = true;
  if (!b.num_format.empty()) a.num_format = b.num_format;
  if (b.bottom_border) a.bottom_border = true;
  if (!b.border_color.empty()) a.border_color = b.border_color;
  if (b.bottom_medium) a.bottom_medium = true;
  if (!b.font_name.empty()) a.font_name = b.font_name;
  return a;
}

std::string ExcelExporter::_manual_group_name(const ManualShape& s, const std::vector<ManualGroup>& manual_groups) {
  return s.group_id >= 0 && static_cast<std::size_t>(s.group_id) < manual_groups.size()
             ? manual_groups[static_cast<std::size_t>(s.group_id)].name
             : "グループ" + std::to_string(s.group_id + 1);
}

std::vector<std::string> ExcelExporter::sheet_names(std::string_view calc_method) {
  if (calc_method == "gauss")
    return {"面積計算結果", "計算根拠", "座標求積表", "面積照合", "面積・辺長対応表", "（参考）計算根拠（詳細）"};
  const std::string basis = calc_method == "sansa" ? "計算根拠 — 三斜求積法" : "計算根拠 — ヘロンの公式";
  return {"面積計算結果", basis, "面積照合", "面積・辺長対応表", "（参考）座標求積表", "（参考）計算根拠（詳細）"};
}

void ExcelExporter::_set_a4(SheetModel& ws) { ws.page() = PageSetup{}; }

void ExcelExporter::export_(const EntityList& entities, const std::filesystem::path& filepath,
                            const std::string& dxf_path, const std::string& unit, int dp,
                            const std::optional<std::string>& preset_key, const ProjectInfo* project_info,
                            std::optional<int> vertex_mode_override, const DistanceGroupList* dist_groups,
                            double perim_mm, const std::map<int, std::string>* measure_groups,
                            const ManualShapeList* manual_shapes, const std::vector<ManualGroup>* manual_groups,
                            std::string_view calc_method, std::string_view rounding_mode,
                            CanvasModel* drawing_view) {
  static const std::map<int, std::string> no_names;
  static const DistanceGroupList no_groups;
  static const ManualShapeList no_shapes;
  static const std::vector<ManualGroup> no_manual_groups;
  const ProjectInfo info = project_info ? *project_info : ProjectInfo{};

  // The canvas numbers its figures when first asked: asked here once, the
  // sheets read the answer and change nothing of the canvas. Every sheet
  // then depends on nothing but its inputs, so they are built side by side
  // and each goes to the file writer as soon as it and those before it are
  // complete; the writer takes it in while the rest are still being built.
  std::optional<CanvasNumbering> numbering;
  if (drawing_view) numbering = _canvas_numbering(*drawing_view);
  const CanvasNumbering* numbers = numbering ? &*numbering : nullptr;
  WorkbookStream book(filepath);
  const auto names = sheet_names(calc_method);
  const auto build = [&](std::size_t i) {
    SheetModel ws(names[i]);
    _set_a4(ws);
    const std::string& n = names[i];
    if (i == 0)
      _summary(ws, entities, dxf_path, unit, dp, dist_groups ? *dist_groups : no_groups, perim_mm,
               measure_groups ? *measure_groups : no_names, manual_shapes ? *manual_shapes : no_shapes,
               manual_groups ? *manual_groups : no_manual_groups, info, calc_method, rounding_mode, drawing_view,
               numbers);
    else if (n.starts_with("計算根拠"))
      _formula_sheet(ws, entities, unit, measure_groups ? *measure_groups : no_names,
                     manual_shapes ? *manual_shapes : no_shapes, manual_groups ? *manual_groups : no_manual_groups,
                     drawing_view, rounding_mode, numbers);
    else if (n.ends_with("座標求積表"))
      _coordinate_table(ws, entities, dxf_path, unit, AREA_DETAIL_DP, preset_key, project_info, vertex_mode_override,
                        measure_groups ? *measure_groups : no_names, manual_shapes ? *manual_shapes : no_shapes,
                        manual_groups ? *manual_groups : no_manual_groups, drawing_view, rounding_mode, numbers);
    else if (n == "面積照合")
      _verification_sheet(ws, entities, manual_shapes ? *manual_shapes : no_shapes, drawing_view, rounding_mode,
                          numbers);
    else if (n == "面積・辺長対応表")
      _area_edge_table(ws, entities, dp, measure_groups ? *measure_groups : no_names, drawing_view,
                       manual_shapes ? *manual_shapes : no_shapes, manual_groups ? *manual_groups : no_manual_groups,
                       rounding_mode, numbers);
    else
      _formula_sheet_detail(ws, entities, AREA_DETAIL_DP, manual_shapes ? *manual_shapes : no_shapes, drawing_view,
                            rounding_mode, numbers);
    return ws;
  };
  // The first sheet is built here, the others on threads of their own (or
  // here, in turn, when no thread is to be had). A failure of any sheet
  // reaches the caller once the sheets before it went to the writer; the
  // threads are joined before the road returns, whatever happens.
  std::vector<std::future<SheetModel>> later;
  later.reserve(names.size());
  for (std::size_t i = 1; i < names.size(); ++i) {
    try {
      later.push_back(std::async(std::launch::async, build, i));
    } catch (const std::system_error&) {
      later.push_back(std::async(std::launch::deferred, build, i));
    }
  }
  const auto add = [&](SheetModel ws) {
    if (_sheet_done_hook) _sheet_done_hook(ws);
    book.add(std::move(ws));
  };
  add(build(0));
  for (std::future<SheetModel>& sheet : later) add(sheet.get());
  book.finish();
}

ExcelExporter::CanvasNumbering ExcelExporter::_canvas_numbering(CanvasModel& view) {
  CanvasNumbering out;
  // A canvas that fails to answer counts as one without numbers: the
  // sheets then number the figures in list order.
  try {
    out.labels = view.figure_labels();
    out.excluded = view.excluded_number_map();
  } catch (const std::exception&) {
    out = CanvasNumbering{};
  }
  return out;
}

std::function<FigureLabelMap()> ExcelExporter::_canvas_labels(CanvasModel* view, const CanvasNumbering* numbering) {
  if (numbering) return [numbering] { return numbering->labels; };
  if (view) return [view] { return view->figure_labels(); };
  return {};
}

void ExcelExporter::export_(const EntityList& entities, const std::filesystem::path& filepath,
                            const std::string& dxf_path, const std::string& unit, int dp,
                            const std::optional<std::string>& preset_key, const ProjectInfo* project_info,
                            std::optional<int> vertex_mode_override, const DistanceGroupList* dist_groups,
                            double perim_mm, const std::vector<MeasureGroup>& measure_groups,
                            const ManualShapeList* manual_shapes, const std::vector<ManualGroup>* manual_groups,
                            std::string_view calc_method, std::string_view rounding_mode,
                            CanvasModel* drawing_view) {
  std::map<int, std::string> names;
  for (size_t i = 0; i < measure_groups.size(); ++i) names[static_cast<int>(i)] = measure_groups[i].name;
  export_(entities, filepath, dxf_path, unit, dp, preset_key, project_info, vertex_mode_override, dist_groups,
          perim_mm, &names, manual_shapes, manual_groups, calc_method, rounding_mode, drawing_view);
}

}  // namespace korvane
