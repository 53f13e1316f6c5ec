/*
 * Turns project data, floor totals and measured figures into an element tree, serialises it and
 * hands the finished bytes to an atomic file write. The tree is filled in document order, because
 * a reference returned by add points into the parent's vector and may dangle once that parent gets
 * another child. The optional view supplies the note, canvas labels and zone factors.
 */
#include "io/permit_xml/permit_xml_exporter.h"

#include "core/figures/figure_labels.h"
#include "core/format/number_format.h"
#include "core/platform/app_version.h"
#include "io/platform/atomic_file.h"
#include "io/permit_xml/xml_tree.h"

#include <optional>

namespace korvane {

namespace {

using xml::Element;
using xml::element;

std::string fixed(double v, int decimals) { return format_fixed(v, decimals); }

// A mode other than ceil and round, an unknown one included, gets the truncation label.
std::string rounding_text(std::string_view mode) {
  if (mode == "ceil") return "切上げ";
  if (mode == "round") return "四捨五入";
  return "切捨て";
}

Element ratio_element(const char* name, const RatioCheck& r) {
  Element e = element(name);
  // The ratio as the panel shows it (the municipal rounding), so screen and
  // file read the same percentage.
  e.attr("value", fixed(r.shown, 2)).attr("unit", "percent");
  // Without an allowed value above 0 neither the limit nor a verdict is written, so a reader must
  // accept a ratio that has only value and unit.
  if (r.allowed > 0.0) e.attr("allowed", fixed(r.allowed, 0)).attr("result", r.ok ? "OK" : "NG");
  return e;
}

}  // namespace

std::string PermitXmlExporter::build(const ProjectInfo& info, const FloorSummary& summary, const EntityList& entities,
                                     double site_area_m2, std::string_view rounding_mode, CanvasModel* view,
                                     std::chrono::system_clock::time_point generated) {
  Element root = element("BuildingAreaReport");
  root.attr("version", "1.0")
      .attr("generator", std::string("Korvane v") + APP_VERSION)
      .attr("generated", format_iso_local(generated));

  Element& project = root.add(element("ProjectInfo"));
  for (const auto& [tag, value] :
       {std::pair{"ProjectName", &info.project_name}, {"Location", &info.location}, {"LotNumber", &info.lot_number},
        {"Applicant", &info.applicant}, {"DrawingNumber", &info.drawing_number}, {"Surveyor", &info.surveyor},
        {"Company", &info.company}, {"CADType", &info.cad_type}}) {
    if (!value->empty()) project.add(element(tag, *value));
  }

  if (view) {
    try {
      const std::string note = view->scale_reading_note();
      if (!note.empty()) root.add(element("MeasurementNote", note));
    } catch (...) {
      // The note is optional.
    }
  }

  root.add(element("SiteArea", fixed(site_area_m2, 2))).attr("unit", "m2");

  Element& floors = root.add(element("FloorAreas"));
  for (const FloorRecord& r : summary.sorted()) {
    Element& f = floors.add(element("Floor"));
    f.attr("number", std::to_string(r.floor)).attr("label", floor_label(r.floor)).attr("area_m2", fixed(r.area_m2, 2));
    for (const auto& [name, m2] : r.groups) f.add(element("Group")).attr("name", name).attr("area_m2", fixed(m2, 2));
  }
  root.add(element("TotalFloorArea", fixed(summary.total_floor_area_m2(), 2))).attr("unit", "m2");

  // A site area of 0 leaves out the whole LegalRatios element, even when the summary carries a
  // check.
  if (site_area_m2 > 0.0) {
    std::optional<LegalCheck> legal = summary.legal;
    if (!legal) {
      // A copy carries the site area printed in this report into the check, and the caller's
      // record stays unchanged.
      ProjectInfo with_site = info;
      with_site.site_area_m2 = site_area_m2;
      legal = legal_check(summary, 0.0, with_site);
    }
    if (legal) {
      Element& ratios = root.add(element("LegalRatios"));
      ratios.add(ratio_element("BuildingCoverageRatio", legal->coverage));
      ratios.add(ratio_element("FloorAreaRatio", legal->floor_area_ratio));
    }
  }

  root.add(element("RoundingInfo", rounding_text(rounding_mode)))
      .attr("mode", std::string(rounding_mode))
      .attr("decimals", "2");

  Element& basis = root.add(element("CalculationBasis"));
  // This filter must match the skip in the loop below, or a figure that gets a record could be
  // left out of the labelling.
  EntityList figures;
  for (const EntityPtr& e : entities) {
    if (e && e->area > 0.0 && !e->deleted) figures.push_back(e);
  }
  std::function<FigureLabelMap()> canvas_labels;
  if (view) canvas_labels = [view] { return view->figure_labels(); };
  const FigureLabelMap labels = build_figure_labels(figures, canvas_labels);
  const bool zones = view && !view->_scale_zones.empty();
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const EntityPtr& e = entities[i];
    if (!e || !(e->area > 0.0) || e->deleted) continue;
    const auto label = labels.find(e.get());
    // Square millimetres to square metres: 2,500,000 gives 2.5. With zones the length factor
    // counts twice, so a factor of 2 makes that 10.
    double m2 = e->area / 1'000'000.0;
    if (zones) {
      const double sf = view->get_scale_factor_for_entity(*e);
      m2 = e->area * sf * sf / 1'000'000.0;
    }
    // The id is the place in the full entity list, so skipped entities leave gaps: with the second
    // of three deleted, the ids are 1 and 3.
    Element& rec = basis.add(element("Entity"));
    rec.attr("id", std::to_string(i + 1))
        .attr("fig_no", label == labels.end() ? std::string() : label->second)
        .attr("subtract", e->subtract ? "true" : "false")
        .attr("area_m2", format_area(m2, AREA_DETAIL_DP, rounding_mode))
        .attr("type", e->entity_type.empty() ? std::string("UNKNOWN") : e->entity_type)
        .attr("group_index", std::to_string(e->measure_group));
    // Both coordinates at exactly 0 count as no centroid; a figure with only one of them at 0
    // still gets both attributes.
    if (!(e->centroid.x == 0.0 && e->centroid.y == 0.0)) {
      rec.attr("centroid_x", fixed(e->centroid.x, 1)).attr("centroid_y", fixed(e->centroid.y, 1));
    }
  }
  return xml::write_document(root);
}

void PermitXmlExporter::export_(const std::filesystem::path& filepath, const ProjectInfo& project_info,
                                const FloorSummary& floor_summary, const EntityList& entities,
                                const std::vector<MeasureGroup>&, double site_area_m2, std::string_view rounding_mode,
                                CanvasModel* drawing_view) {
  // The document is built in full before the file is touched, so an exception in build leaves an
  // existing report as it was.
  const std::string bytes = build(project_info, floor_summary, entities, site_area_m2, rounding_mode, drawing_view,
                                  std::chrono::system_clock::now());
  AtomicFile::write_bytes(filepath.string(), bytes);
}

}  // namespace korvane
