// The room finish window: every measured room and closed manual shape with
// floor, ceiling, wall, opening and baseboard quantities from typed ceiling
// heights and openings. Its inputs are the canvas's room finish record, so
// they travel with the project; it never changes a measurement.
#pragma once

#include "core/canvas/tool_marks.h"
#include "core/format/csv_table.h"
#include "core/tools/room_finish.h"
#include "ui/tools/tool_common.h"

#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QSpinBox;
class QTableWidget;

namespace korvane {

namespace room_finish_window {

// A ceiling height above 0 and below this (mm) is taken but looks like metres.
inline constexpr double HEIGHT_LOW_MM = 100.0;

struct CollectedRoom {
  std::string key;      // "m:" or "h:" and the area key
  std::string key_old;  // the same prefix and the position key (older inputs)
  // Keys older programs made from the unrounded centroid and area, the
  // most likely first (legacy_keys, with the same prefix).
  std::vector<std::string> keys_legacy;
  std::string kind;     // "measure" or "manual"
  std::string label;
  std::string group;
  bool deduct_group = false;
  double area_m2 = 0.0;      // list-rounded like the area table's row
  double perimeter_m = 0.0;  // real size, unrounded
  ToolBox bbox{0, 0, 0, 0};
};

struct Computation {
  std::vector<FinishRow> rows;
  std::vector<std::string> row_keys;  // the room of each row
  std::optional<FinishTotals> totals;
  std::vector<std::string> errors;
};

// The rooms of the canvas's figures and closed shapes, areas reduced by
// `rounding_mode`.
std::vector<CollectedRoom> collect_rooms(CanvasModel& canvas, const std::string& rounding_mode);
Computation compute(const std::vector<CollectedRoom>& rooms, const RoomFinishInputs& inputs);
void migrate_old_keys(RoomFinishInputs& inputs, const std::vector<CollectedRoom>& rooms);
bool room_used(const CollectedRoom& room, const RoomFinishRoom* room_input);
// (height, message): 0 for an empty cell, none for an unusable one.
std::pair<std::optional<double>, QString> parse_height_mm(const QString& text);
QString total_text(const std::optional<FinishTotals>& totals);

}  // namespace room_finish_window

class RoomFinishDialog : public ToolDialog {
  Q_OBJECT
 public:
  static constexpr int COLUMN_COUNT = 12;
  enum Column { USE, LABEL, GROUP, FLOOR, PERIMETER, HEIGHT, OPENINGS, BASEBOARD, WALL, OPENING_AREA, CEILING,
                BASEBOARD_M };

  explicit RoomFinishDialog(const ToolHost& host);

  // Collects the rooms again and refills the table; inputs stay.
  void refresh();
  TableRows table_rows() const;
  void save_table();

  QTableWidget* table() const { return _table; }
  QSpinBox* default_height_box() const { return _height_box; }
  QCheckBox* min_deduct_box() const { return _min_deduct_box; }
  QLabel* totals_label() const { return _totals; }
  QLabel* errors_label() const { return _errors; }
  const std::vector<room_finish_window::CollectedRoom>& rooms() const { return _rooms; }
  const room_finish_window::Computation& computation() const { return _result; }

 private:
  RoomFinishInputs& _inputs();
  void _store();
  void _recompute();
  void _on_global_edit();
  void _on_cell_changed(int row, int col);
  void _on_row_clicked(int row);

  std::vector<room_finish_window::CollectedRoom> _rooms;
  room_finish_window::Computation _result;
  QString _pending_message;
  bool _filling = false;

  QSpinBox* _height_box = nullptr;
  QCheckBox* _min_deduct_box = nullptr;
  QTableWidget* _table = nullptr;
  QLabel* _totals = nullptr;
  QLabel* _errors = nullptr;
};

}  // namespace korvane
