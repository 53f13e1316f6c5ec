// Comparing an old drawing with its revised version: which entities were
// added, removed, or (texts) changed in place; the origin shift between the
// two; the places where changes gather; the group areas old against new.
// Pure logic on the figure model; nothing here rounds a value.
#pragma once

#include "core/canvas/tool_marks.h"
#include "core/figures/figure_model.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace korvane::drawing_compare {

inline constexpr double OFFSET_RELIABLE_SCORE = 0.6;
inline constexpr double TEXT_PAIR_FACTOR = 5.0;
inline constexpr double DEFAULT_GAP_RATIO = 0.02;
inline constexpr double TEXT_HEIGHT_TOL_RATIO = 0.1;
inline constexpr const char* STATUS_CHANGED = "変更";
inline constexpr const char* STATUS_ADDED = "追加";
inline constexpr const char* STATUS_REMOVED = "削除";
inline constexpr const char* STATUS_SAME = "同じ";
inline constexpr int OFFSET_MAX_PER_KEY = 3;
inline constexpr double OFFSET_FULL_SUPPORT = 8.0;
inline constexpr double CLUSTER_BUDGET = 4000000.0;
inline constexpr double EPS = 1e-9;

// A tolerance that is not a positive finite number.
struct ToleranceError : std::invalid_argument {
  ToleranceError() : std::invalid_argument("tol は正の数で指定してください") {}
};

// Extra points and text of a dimension or leader, read from its source.
struct RawExtras {
  std::vector<PointF> points;
  std::string text;
};

// What only the kept source document knows about an entity. The reader's
// side implements it; without one, dimensions compare by their insertion
// point and closed flags come from the entity alone.
class SourceInfo {
 public:
  virtual ~SourceInfo() = default;
  // Extras of a model-space DIMENSION or LEADER; empty for anything else
  // and on any failure.
  virtual RawExtras raw_extras(const DrawingEntity& ent) const = 0;
  // The closed flag of the source LWPOLYLINE, POLYLINE or SPLINE; false for
  // another source type; nothing when there is no readable source.
  virtual std::optional<bool> source_closed(const DrawingEntity& ent) const = 0;
};

using Entities = std::vector<EntityPtr>;
using TextPair = std::pair<EntityPtr, EntityPtr>;

struct DiffOptions {
  double tol = 1.0;
  std::vector<std::string> ignore_layers;
  bool use_layer = false;
  PointF offset{};  // added to the new drawing
  const SourceInfo* source = nullptr;
};

struct DiffStats {
  double tol = 1.0;
  PointF offset{};
  bool use_layer = false;
  std::vector<std::string> ignore_layers;  // case-folded, sorted
  long long old_count = 0, new_count = 0;
  long long old_skipped = 0, new_skipped = 0;
  long long old_ignored = 0, new_ignored = 0;
  long long same = 0, same_exact = 0, same_within_tol = 0;
  long long added = 0, removed = 0, changed_text = 0;
  std::optional<ToolBox> bbox;  // old coordinates
  double elapsed_s = 0.0;
};

struct DiffResult {
  Entities added;    // new drawing's order
  Entities removed;  // old drawing's order
  std::vector<TextPair> changed_text;
  long long same = 0;
  DiffStats stats;
};

// Throws ToleranceError for a bad tolerance.
DiffResult diff_entities(const Entities& old_ents, const Entities& new_ents, const DiffOptions& opt = {});

// The signature of one entity at offset (0, 0); nothing when not compared.
std::optional<std::string> signature(const DrawingEntity& ent, double tol = 1.0, bool use_layer = false,
                                     const SourceInfo* source = nullptr);

struct OffsetEstimate {
  double dx = 0.0, dy = 0.0, score = 0.0;
};
// The shift for which new + (dx, dy) ≈ old, with how clear it is (0 to 1).
OffsetEstimate estimate_offset(const Entities& old_ents, const Entities& new_ents, double tol = 1.0,
                               const SourceInfo* source = nullptr);

struct ChangePlace {
  ToolBox bbox{};      // old coordinates
  ToolBox bbox_new{};  // new coordinates
  long long added = 0, removed = 0, changed_text = 0, count = 0;
  Entities added_items, removed_items;
  std::vector<TextPair> changed_text_items;
};
// Changes near each other gathered into places, most changes first. No gap
// means DEFAULT_GAP_RATIO of the compared box's diagonal; a negative or
// unreadable one counts as 0.
std::vector<ChangePlace> cluster_changes(const DiffResult& result, std::optional<double> gap = std::nullopt,
                                         const SourceInfo* source = nullptr);

struct ChangeGeom {
  std::vector<PointList> polylines;
  std::optional<ToolBox> bbox;
};
// The drawable shape of one entity moved by (dx, dy).
ChangeGeom change_geom(const DrawingEntity& ent, double dx, double dy, const SourceInfo* source = nullptr);

// Width of a text in heights: 1.0 per wide character, 0.6 per other one.
double text_width_factor(const std::string& content);

struct MeasureRow {
  std::string label;
  std::string group;
  std::optional<double> area_m2;
};
struct MeasureDiffRow {
  std::string label;
  std::string group;
  std::optional<std::string> old_group;
  std::optional<double> old_m2, new_m2, delta_m2;
  std::string status;
};
enum class MeasureKey { Label, Group, GroupLabel };
std::vector<MeasureDiffRow> diff_measurements(const std::vector<MeasureRow>& old_rows,
                                              const std::vector<MeasureRow>& new_rows,
                                              MeasureKey key = MeasureKey::Label, double tol_m2 = 0.005);
// An area read from a table cell: commas dropped; empty or unreadable gives nothing.
std::optional<double> to_area(const std::string& text);

// One-line Japanese summary of a comparison.
std::string summary_text(const DiffResult& result, const std::vector<ChangePlace>* places = nullptr);

}  // namespace korvane::drawing_compare
