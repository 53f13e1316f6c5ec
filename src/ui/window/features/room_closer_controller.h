// The room suggestion on plans: with the purpose unspecified and the room
// closer switched on, the AI button finds the rooms of a floor plan from
// its walls and room names, polishes each outline with the composition a
// measure-mode click makes, and offers them with the same green highlights
// and result panel as the bulk suggestion. Also the detection range that
// fences the plan on a sheet with elevations and notes.
#pragma once

#include "core/figures/figure_model.h"

#include <QString>

#include <functional>
#include <utility>

class QPushButton;
class QWidget;

namespace korvane {

namespace dxf {
class Document;
}

class AiSuggestController;
class WindowServices;
struct PlanRoomsNow;

class RoomCloserController {
 public:
  struct Sources {
    // True when a drawing is loaded, else the warning.
    std::function<bool()> check_loaded;
    // The open drawing's document; null when none is kept.
    std::function<const dxf::Document*()> document;
    // The plan's rooms of the present line work, waited for from the workers.
    std::function<PlanRoomsNow()> plan_rooms_waited;
    // A status text for `timeout_ms`.
    std::function<void(const QString& text, int timeout_ms)> timed_status;
  };
  // The detection range's row, made by _build_room_region_row (hidden until
  // the room closer serves the purpose).
  struct Widgets {
    QWidget* region_row = nullptr;
    QPushButton* region_btn = nullptr;
    QPushButton* region_clear_btn = nullptr;
  };

  RoomCloserController(WindowServices& window, AiSuggestController& ai, Sources sources);

  QWidget* _build_room_region_row();
  const Widgets& widgets() const { return _w; }

  // Whether the experimental room suggestion is switched on.
  static bool _room_closer_enabled();
  void _start_room_region_pick();
  void _clear_room_region();
  void _on_room_region_changed(bool ok);
  void _room_closer_suggest_impl();
  // (rooms refined, rooms) after matching each room with a click composition.
  std::pair<int, int> _refine_rooms_with_click_engine(EntityList& rooms);

 private:
  WindowServices& _window;
  AiSuggestController& _ai;
  Sources _sources;
  Widgets _w;
};

}  // namespace korvane
