// The section-unfold windows: profiles from distance groups, typed
// profiles, runs, closed sections from manual shapes, profile × length
// calculations and their list. Each window is a modal dialog made anew per
// use and run through the Prompter's dialog seam; what it makes goes into
// the canvas's three unfold lists (and so into the project file).
#pragma once

#include "core/figures/figure_model.h"
#include "core/tools/unfold.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace korvane {

struct DistanceSegment;
struct DistanceGroup;
class WindowServices;

// One counted segment of a distance group for the section unfolding.
struct UnfoldSegRow {
  const DistanceSegment* seg = nullptr;
  std::string label;
  double mm = 0.0;  // drawing units (the arc length of an arc)
  double sf = 1.0;  // the segment's scale factor
  double m = 0.0;   // real length in metres
  std::string zone;  // the zone label at its middle, empty outside every zone
  std::string part_kind;
};

struct UnfoldZoneSummary {
  QString display;
  bool crossing = false;
  std::optional<double> source_scale;
};

class UnfoldController {
 public:
  explicit UnfoldController(WindowServices& window);

  std::vector<UnfoldSegRow> _unfold_seg_rows(const DistanceGroup& group) const;
  UnfoldZoneSummary _unfold_zone_summary(const std::vector<UnfoldSegRow>& rows) const;
  PointList _unfold_polyline_points(const DistanceGroup& group) const;
  // A choice of the part kinds with `current` selected ("other" when unknown).
  QComboBox* _unfold_part_combo(const std::string& current = "other");

  // A PNG of the canvas around `points`, base64; none when it cannot be made.
  std::optional<std::string> _unfold_thumbnail_b64(const PointList& points);
  // The list window's line of a calculation.
  QString _unfold_list_line(const UnfoldRecord& calc) const;

  // The windows.
  void _unfold_save_profile_from_dist();
  void _unfold_manual_profile();
  void _unfold_save_run_from_dist();
  void _unfold_save_section_from_manual();
  void _unfold_create_calc();
  void _unfold_list_dialog();

 private:
  // The scale line, the crossing warning and the confirmation box, added to
  // `layout`; `ok` stays disabled until the box is ticked.
  QCheckBox* _unfold_scale_confirm_box(QVBoxLayout* layout, const QString& display, bool crossing, QPushButton* ok);
  // The current distance group when it has segments, else null.
  const DistanceGroup* _unfold_current_group() const;
  QString _unfold_drawing_name() const;

  WindowServices& _window;
};

}  // namespace korvane
