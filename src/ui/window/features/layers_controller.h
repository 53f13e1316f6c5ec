// The layer panel of the side column: the drawing's layers by size, shown or
// hidden on the canvas; the JWW switch for reading layers hidden in Jw_cad,
// the note on what a JWW load left out and how its scales were applied, the
// reopen button; and the scale zones of JWW layer groups drawn at another
// scale than the drawing's main one.
#pragma once

#include "core/canvas/canvas_types.h"
#include "core/scale/scale_detector.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace korvane {

class WindowServices;
namespace jww {
struct JwwStats;
struct JwwHiddenSummary;
}  // namespace jww

class LayersController {
 public:
  struct Sources {
    // The path of the last JWW drawing read; empty when none was.
    std::function<QString()> last_jww_path;
    // Reads a JWW drawing again (the open road, with its questions).
    std::function<void(const QString& path)> load_jww;
  };
  // The panel's widgets, made by _build_layer_panel.
  struct Widgets {
    QPushButton* toggle_btn = nullptr;
    QPushButton* all_btn = nullptr;
    QPushButton* none_btn = nullptr;
    QCheckBox* read_hidden_cb = nullptr;  // "JWW: Jw_cad で非表示のレイヤも読み込む"
    QLabel* jww_hidden_lbl = nullptr;
    QPushButton* jww_reopen_btn = nullptr;
    QWidget* list_widget = nullptr;
    QVBoxLayout* list_layout = nullptr;
  };
  using LayerBoxes = std::vector<std::pair<std::string, QCheckBox*>>;

  LayersController(WindowServices& window, Sources sources);

  QWidget* _build_layer_panel();
  const Widgets& widgets() const { return _w; }
  // Layer name → its row's box, in row order.
  const LayerBoxes& layer_checkboxes() const { return _layer_checkboxes; }
  // The layer-group zone plan of the open JWW drawing; empty otherwise.
  const JwwGroupZonePlan& group_zone_plan() const { return _jww_group_zone_info; }
  // True when the JWW switch asks for the layers hidden in Jw_cad too.
  bool _jww_read_hidden() const;

  void _on_jww_read_hidden_toggled(bool on);
  // The open JWW drawing's path; empty when the open drawing is no JWW.
  QString _current_jww_path() const;
  void _reopen_jww_with_setting();
  static QString _jww_hidden_phrase(const jww::JwwHiddenSummary& hid);
  // Null statistics (every DXF and DWG load) empty and hide the note.
  void _set_jww_hidden_note(const jww::JwwStats* stats);
  // The sheet in real millimetres, or none.
  static std::optional<RectF> _jww_paper_rect(const jww::JwwStats* stats);
  void _add_jww_group_zones(const jww::JwwStats& stats);
  // Forgets the plan (a drawing that is no JWW was opened).
  void _clear_jww_group_zones() { _jww_group_zone_info = JwwGroupZonePlan{}; }
  static QString _jww_group_label(const JwwGroupZoneEntry& gi);
  QStringList _jww_group_note_lines() const;
  QString _jww_groups_status_phrase() const;
  void _toggle_layer_panel();
  void _refresh_layer_panel();
  void _on_layer_toggle(const std::string& layer, int state);
  void _layer_show_all();
  void _layer_hide_all();

 private:
  WindowServices& _window;
  Sources _sources;
  Widgets _w;
  LayerBoxes _layer_checkboxes;
  JwwGroupZonePlan _jww_group_zone_info;
};

}  // namespace korvane
