// The A4 area report "面積計算書" and the calculation-basis pages of the
// combined print PDF. Both are stories of the flowing document model
// (pdf_story.h): export_ builds the report, lays it out on A4 portrait
// pages and writes the file; build_story returns the shorter story that the
// print window appends behind its drawing page.
//
// Reads the figures, groups and canvas fields it is given and changes none
// of them. Needs a QGuiApplication (fonts, layout); GUI thread only.
#pragma once

#include "core/canvas/canvas_model.h"
#include "core/format/output_presets.h"
#include "io/export/pdf_story.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

struct FormulaRecord;

// Colours of one report; "colour" or "monochrome".
struct PdfScheme {
  std::string title, h2, h3, h3_bg, label, header_bg, alt, total, grid, rule;
  static PdfScheme of(bool monochrome);
};

// The paragraph styles of one report.
struct PdfStyles {
  std::string font;
  int body = 8;
  PdfScheme scheme;
  pdf::ParaStyle title, h2, h3, body_style, note;
  static PdfStyles make(const std::string& font, int font_size, bool monochrome);
  pdf::Paragraph para(const pdf::ParaStyle& st, std::string text, bool bold = false, bool italic = false) const;
};

using BasisRows = std::vector<std::pair<std::string, std::string>>;

class PdfExporter {
 public:
  PdfExporter() = delete;

  // A4 width less the margins: every table width is set against it.
  static constexpr double USABLE_WIDTH_MM = 180.0;
  static constexpr double HALF_A4_HEIGHT_MM = 148.5;

  // Font files tried in order for the report font; tests replace them.
  static std::vector<std::string>& font_candidates();
  // The report font: the family of the first candidate that exists and
  // registers, else "Helvetica". Chosen anew on every call.
  static std::string _font();

  // Body size: the caller's size clamped to 5 … 18.
  static int body_size(int font_size) { return font_size < 5 ? 5 : font_size > 18 ? 18 : font_size; }

  // Short shape text of a figure without a formula record: the workbook's.
  static std::string _shape_name(const DrawingEntity& entity, std::string_view mode, double sf = 1.0);
  // Labels of the area figures, the canvas's first (see build_figure_labels).
  static FigureLabelMap _fig_label_maps(const EntityList& area_figures, CanvasModel* canvas);
  // Two-column calculation-basis rows of one record; `scaled_area_mm2` is
  // the figure's area × sf².
  static BasisRows _simplify_for_pdf(const FormulaRecord& record, double scaled_area_mm2, std::string_view mode,
                                     double sf = 1.0, const DrawingEntity* entity = nullptr);
  // Vertex and triangle tables of a triangle-method record; empty for
  // other records.
  static pdf::Story _triangle_flowables(const FormulaRecord& record, std::string_view mode, double sf,
                                        std::optional<double> adopted_m2,
                                        const std::string& font, int body_size,
                                        double usable_width = USABLE_WIDTH_MM, bool monochrome = false,
                                        const DrawingEntity* entity = nullptr);

  // The report's story (everything export_ writes), for tests and timing.
  static pdf::Story report_story(const EntityList& figures, const std::string& drawing_path = "",
                                 bool include_formula = true, const std::map<int, std::string>& group_names = {},
                                 int font_size = 8, bool monochrome = false, const ManualShapeList& manual_shapes = {},
                                 const ProjectInfo* project_info = nullptr, std::string_view calc_method = "gauss",
                                 std::string_view rounding_mode = "truncate",
                                 const std::optional<std::string>& snapshot = std::nullopt,
                                 CanvasModel* canvas = nullptr);

  // Writes the A4 area report to `file_path`. Throws std::runtime_error
  // (Japanese text) when the document cannot be made or written; the
  // target is then left as it was. With `progress` the report is built
  // here and laid out, painted and written on a worker thread while this
  // thread calls `progress` every few tens of milliseconds (pages painted,
  // pages in all, 0 while the layout runs); its false stops the worker
  // (pdf::StoryCancelled, nothing written).
  static void export_(const EntityList& figures, const std::string& file_path, const std::string& drawing_path = "",
                      bool include_formula = true, const std::map<int, std::string>& group_names = {},
                      int font_size = 8, bool monochrome = false, const ManualShapeList& manual_shapes = {},
                      const ProjectInfo* project_info = nullptr, std::string_view calc_method = "gauss",
                      std::string_view rounding_mode = "truncate",
                      const std::optional<std::string>& snapshot = std::nullopt, CanvasModel* canvas = nullptr,
                      const pdf::StoryProgress& progress = {});

  // The calculation-basis pages of the combined print PDF. Tables keep
  // their widths on any paper; paragraphs take the caller's frame.
  static pdf::Story build_story(const EntityList& figures, const std::string& drawing_path = "",
                                const std::map<int, std::string>& group_names = {}, int font_size = 8,
                                bool monochrome = false, std::string_view rounding_mode = "truncate",
                                CanvasModel* canvas = nullptr, const ManualShapeList& manual_shapes = {});
};

}  // namespace korvane
