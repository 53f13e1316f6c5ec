// Scale detection: how many real millimetres one drawing unit stands for,
// from dimension entities, written dimension numbers against line lengths,
// text heights, $LTSCALE, the file name, the extent and the title block.
// Every detector proposes a candidate with a confidence; the most confident
// one wins. Nothing here changes the drawing or keeps state between calls.
#pragma once

#include "core/canvas/scale_zone.h"
#include "core/scale/drawing_units.h"
#include "core/figures/figure_model.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

// What the detectors read of a parsed DXF document; the io layer gathers it.
struct DimensionFacts {
  std::optional<double> actual_measurement;  // group code 42
  std::string text_override;                 // group code 1
  std::optional<PointF> defpoint1;           // group code 10
  std::optional<PointF> defpoint2;           // group code 13
  std::optional<PointF> defpoint3;           // group code 14
};

struct ScaleDocumentFacts {
  std::vector<DimensionFacts> dimensions;  // modelspace DIMENSION entities, file order
  std::vector<double> text_heights;        // modelspace TEXT heights and MTEXT character heights
  std::optional<double> ltscale;           // header $LTSCALE
  std::optional<double> insunits;          // header $INSUNITS
  std::optional<double> measurement;       // header $MEASUREMENT (0 imperial, 1 metric)
};

struct ScaleSample {
  std::string description;
  // "dimension" samples only.
  std::optional<double> measurement;
  std::optional<double> actual;
  std::optional<double> scale;
};

// Robust least-squares fit of the conversion behind matched dimension texts.
struct ScaleRefinement {
  double scale = 0.0;  // fitted conversion factor N_f
  int base = 0;        // the standard denominator it was fitted from
  int n = 0;           // pairs kept
  double resid_med_pct = 0.0;
  double resid_p90_pct = 0.0;
  double dev_pct = 0.0;  // (N_f / base − 1) × 100
};

struct DimCheck {
  double text = 0.0;     // dimension value
  double raw_len = 0.0;  // matched line length, drawing units
};

struct DimCheckAll {
  double text = 0.0;
  std::vector<double> lens;  // nearby line lengths, 2 decimals, distinct, ascending
};

struct ScaleCandidate {
  int detected_scale = 100;
  double confidence = 0.0;
  std::string method;  // "dimension", "dim_text", "text_height", "insunits", "units", "filename", "bbox", "stated"
  std::vector<ScaleSample> samples;
  std::string note;
  // "dim_text" only.
  std::optional<ScaleRefinement> refined;
  std::optional<double> refined_scale;
  std::optional<int> refined_base;
  bool rescued = false;
  std::vector<DimCheck> dim_checks;
  std::vector<DimCheckAll> dim_checks_all;
  int dim_total = 0;
  int dim_hits = 0;
};

struct ScaleDetectionResult {
  int detected_scale = 100;
  double confidence = 0.0;
  std::string method = "default";
  std::vector<ScaleSample> samples;  // first 5 of the chosen candidate
  std::string note;
  std::vector<ScaleCandidate> candidates;  // order of collection
  std::optional<int> stated_scale;
  std::string stated_text;
  // These describe the dimension-text matching, whichever candidate won.
  std::vector<DimCheck> dim_checks;
  std::vector<DimCheckAll> dim_checks_all;
  std::optional<ScaleRefinement> refined;
  std::optional<double> refined_scale;
  std::optional<int> refined_base;
  // Millimetres per drawing unit from the header (25.4 for an inch
  // drawing); the scale above is the ratio in the drawing's own unit, and
  // the conversion applied is that ratio times this.
  double unit_mm = 1.0;
};

// One layer group of a converted JWW drawing as its reader counted it.
struct JwwZoneGroup {
  int glayer = 0;  // 0..15
  std::string name;
  double scale = 1.0;  // the group's scale denominator
  long long entities = 0;
};

// What the zone plan reads of the JWW reader's statistics.
struct JwwZoneStats {
  std::optional<double> main_scale;  // missing or not finite counts as 1
  std::vector<JwwZoneGroup> groups;
};

struct JwwGroupZoneEntry {
  JwwZoneGroup group;
  std::optional<double> factor;  // scale ÷ main scale; not for frame groups
  std::optional<BBox> rect;      // zoned groups: their box with a 2 % margin
};

// Which layer groups of a JWW drawing need a scale zone of their own.
struct JwwGroupZonePlan {
  std::optional<double> main_scale;  // nothing when there is nothing to plan
  std::vector<JwwGroupZoneEntry> frame;    // 1/1 groups: sheet frame and title block
  std::vector<JwwGroupZoneEntry> small;    // too few non-text entities
  std::vector<JwwGroupZoneEntry> skipped;  // overlapping the main-scale drawing
  std::vector<JwwGroupZoneEntry> zoned;
};

// The main zone of a drawing in real-size coordinates.
struct RealsizeMain {
  std::size_t index = 0;  // position in the zone list
  double s = 1.0;         // its conversion
  std::optional<double> M;  // its stated scale, when above 0
};

// (scale, print_scale) of a manual zone.
struct ManualZoneValue {
  double scale = 1.0;
  std::optional<double> print_scale;
  friend bool operator==(const ManualZoneValue&, const ManualZoneValue&) = default;
};

class ScaleDetector {
 public:
  static constexpr std::array<int, 17> STANDARD_SCALES = {1,   2,   5,   10,   20,   25,   30,   50,  100,
                                                          200, 250, 300, 500, 1000, 2000, 2500, 5000};
  static constexpr double SNAP_TOLERANCE = 0.1;
  static constexpr double DIM_TEXT_TOL = 0.012;
  static constexpr double PAPER_TEXT_HEIGHT_MAX = 10.0;
  static constexpr double PAPER_EXTENT_DIAG_MULTI = 5000.0;
  static constexpr double PAPER_EXTENT_DIAG_MAX = 2000.0;
  static constexpr double CONFIDENCE_AUTO_ACCEPT = 0.8;
  // A drawing in inches or metres is always shown for confirmation.
  static constexpr double UNIT_DRAWING_MAX_CONFIDENCE = 0.79;
  static constexpr int REFINE_MIN_PAIRS = 5;
  static constexpr double REFINE_MIN_DEV_PCT = 0.05;
  static constexpr double REFINE_INLIER_PCT = 0.6;
  static constexpr double WIDE_TOL = 0.1;

  // The detection result. `doc` may be null (no dimension, text-height or
  // $LTSCALE candidate), `entities` may be null (empty), only the last
  // component of `dxf_path` is read. Never throws.
  static ScaleDetectionResult detect_from_dxf(const ScaleDocumentFacts* doc, const EntityList* entities,
                                              std::string_view dxf_path = {});

  // (denominator, snapped): the nearest standard within 10 % relative
  // distance, else the value rounded half to even; (100, false) for ≤ 0.
  static std::pair<int, bool> _snap_to_standard(double scale_val);

  struct RealSizeCheck {
    bool valid = true;
    std::optional<std::string> warning;
    std::optional<int> suggested;
  };
  // Plausibility of a building part's real length (drawing length × denominator).
  static RealSizeCheck validate_real_size(double length_mm, double scale_denom);

  // Detectors; each gives a candidate or nothing.
  static std::optional<ScaleCandidate> _detect_from_dimensions(const ScaleDocumentFacts& doc);
  static std::optional<ScaleCandidate> _detect_from_dimension_texts(const EntityList& entities,
                                                                    double tol = DIM_TEXT_TOL, int min_hits = 3);
  static std::optional<ScaleCandidate> _detect_from_text_heights(const ScaleDocumentFacts& doc);
  static std::optional<ScaleCandidate> _detect_from_insunits(const ScaleDocumentFacts& doc);
  static std::optional<ScaleCandidate> _detect_from_filename(std::string_view path);
  // The header's drawing unit at a ratio of 1 (method "units").
  static ScaleCandidate _units_candidate(const DrawingUnit& unit);
  static std::optional<ScaleCandidate> _detect_from_bbox(const EntityList& entities);

  static double _compute_dim_actual_length(const DimensionFacts& dim);
  // (denominator, whole trimmed text) of the title-block scale text.
  static std::optional<std::pair<int, std::string>> _detect_stated_scale(const EntityList& entities);
  static double _extents_diag(const EntityList& entities);
  // (paper coordinates, basis text).
  static std::pair<bool, std::string> _is_paper_coordinates(const EntityList& entities, double ext);

  // ---- dimension-text matching ----
  using DimPair = std::pair<double, double>;  // (value, line length)
  struct PerText {
    double value = 0.0;
    std::vector<double> lens;
  };
  struct Rescue {
    int base = 0;
    ScaleRefinement refinement;
    int final_hits = 0;
  };
  static std::optional<ScaleRefinement> refine_scale(const std::vector<DimPair>& pairs, int n_std);
  static std::optional<Rescue> _wide_rescue(const std::vector<PerText>& per_text, int min_hits,
                                            double tol_final = DIM_TEXT_TOL);
  // (hits, total) of the checks at conversion `n` (0 counts as 1).
  static std::pair<int, int> count_dim_matches(const std::vector<DimCheckAll>& dim_checks_all, double n,
                                               double tol = DIM_TEXT_TOL);
  // (standard with strictly most hits, hits); (nothing, 0) without hits.
  static std::pair<std::optional<int>, int> best_dim_scale(const std::vector<DimCheckAll>& dim_checks_all,
                                                           double tol = DIM_TEXT_TOL);
  // The value of a dimension number text ("4,675", "１２０００"), or nothing.
  static std::optional<long long> dimension_number_value(std::string_view text);

  // ---- wording ----
  static std::string _fmt_denom(double nf);
  // Missing or 0 counts as 1.
  // `unit_mm`: millimetres per drawing unit (25.4 for an inch drawing);
  // the scale is then the whole conversion, unit included.
  static std::string format_detected(std::optional<double> detected_scale, double unit_mm = 1.0);
  static std::string format_stated(std::optional<double> stated_scale, std::string_view stated_text = {});
  // (headline, explanation); with `unit_mm` the scale is the ratio in the
  // drawing's own unit.
  static std::pair<std::string, std::string> explain_detected(std::optional<double> detected_scale,
                                                              std::optional<double> stated_scale = std::nullopt,
                                                              double unit_mm = 1.0);
  static std::string accept_button_text(double chosen, std::optional<double> effective = std::nullopt);
  // Layer-group scale denominators of a JWW drawing, most used first;
  // entries that are not finite count as unreadable.
  static std::optional<double> jww_print_scale(const std::vector<double>& scales);
  static std::string jww_scale_message(const std::vector<double>& scales);
  // The conversion a result applies: `refined_scale` only when it was
  // fitted from the chosen denominator, else `detected_scale`.
  // applied_ratio times the header's drawing unit in millimetres.
  static double applied_conversion(const ScaleDetectionResult& result);
  // The ratio alone, in the drawing's own unit.
  static double applied_ratio(const ScaleDetectionResult& result);
  static std::string auto_apply_message(const ScaleDetectionResult& result);
  static std::string applied_scale_message(std::optional<double> scale, std::optional<double> print_scale = std::nullopt,
                                           double unit_mm = 1.0);

  // ---- zone plans and zone values ----
  static constexpr int JWW_ZONE_MIN_ENTITIES = 20;
  static constexpr double REALSIZE_MAIN_TOL = SNAP_TOLERANCE;
  static constexpr std::array<double, 12> MANUAL_ZONE_DENOMS = {1, 10, 20, 30, 50, 100, 200, 250, 300, 500, 1000, 2000};

  // The layer-group number of a converted JWW drawing's layer name, or nothing.
  using GlayerOfFn = std::function<std::optional<int>(std::string_view layer_name)>;
  // Zones for the layer groups drawn at a scale other than the main one.
  // Reads of each entity `deleted`, `layer`, `points` and `entity_type`.
  static JwwGroupZonePlan jww_group_zone_plan(const EntityList& entities, const JwwZoneStats* stats,
                                              const GlayerOfFn& glayer_of,
                                              std::optional<int> min_entities = std::nullopt);
  // Whole numbers plain, others with at most 3 decimals, zeros and point removed.
  static std::string _fmt_scale_val(double v);
  static bool _is_realsize(std::optional<double> main_scale, std::optional<double> main_print_scale);
  static std::optional<RealsizeMain> realsize_main(const std::vector<ScaleZone>& zones);
  static std::optional<ManualZoneValue> manual_zone_from_denom(double denom, std::optional<double> main_scale = std::nullopt,
                                                               std::optional<double> main_print_scale = std::nullopt);
  // `factor`: real mm per drawing unit from a two-point calibration.
  static std::optional<ManualZoneValue> manual_zone_from_calibration(
      double factor, std::optional<double> main_scale = std::nullopt,
      std::optional<double> main_print_scale = std::nullopt);
  // (label, denominator) per offered denominator (`denoms` empty: the standard list).
  static std::vector<std::pair<std::string, double>> manual_zone_items(std::optional<double> main_scale = std::nullopt,
                                                                       std::optional<double> main_print_scale = std::nullopt,
                                                                       const std::vector<double>& denoms = {});
};

}  // namespace korvane
