// The room suggestion on plans: with the purpose unspecified and the room
// closer switched on, the AI button finds the rooms of a floor plan from
// its walls and room names, polishes each outline with the composition a
// measure-mode click makes, and offers them with the same green highlights
// and AI panel as the bulk suggestion. Also the detection range that fences
// the plan on a sheet with elevations and notes.
#include "ui/window/features/room_closer_controller.h"

#include "core/figures/area_math.h"
#include "core/geos/geos_api.h"
#include "core/learning/learning_vocabulary.h"
#include "core/learning/room_suggestion.h"
#include "core/picking/plan_rooms.h"
#include "core/text/unicode_text.h"
#include "io/dxf/dxf_document.h"
#include "io/geometry/room_closer.h"
#include "io/platform/settings_store.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/panel_widgets.h"
#include "ui/window/features/ai_suggest_controller.h"
#include "ui/window/features/window_services.h"
#include "ui/window/ollama_status_wait.h"
#include "ui/window/prompter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>

#include <algorithm>
#include <unordered_set>

namespace korvane {

namespace {

bool program_switch(const QString& key) { return stored_switch(SettingsScope::Program, key); }

void advance(QProgressDialog& dlg, const QString& label, int value) {
  if (!label.isEmpty()) dlg.setLabelText(label);
  dlg.setValue(value);
  QApplication::processEvents();
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The rooms of a plan with walls: the faces that the walls and the openings
// closed at their faces make (the click's rooms and the plan's whole-drawing
// regions), inside the detection range, each named by a room text standing
// in it. None when the drawing is no plan with walls.
std::optional<EntityList> wall_rooms(DrawingView& v, const PlanRoomsNow& found, const std::optional<BBox>& range) {
  if (found.state != PlanRoomsState::ready) return std::nullopt;
  EntityList rooms;
  for (const EntityPtr& r : found.rooms) {
    const BBox b = bbox_of(r->points);
    if (range && (b.min_x < range->min_x || b.max_x > range->max_x || b.min_y < range->min_y || b.max_y > range->max_y))
      continue;
    r->is_room_closure = true;
    std::string label, any;
    for (const EntityPtr& t : v.entities) {
      if (!t || t->deleted || t->points.empty() || (t->entity_type != "TEXT" && t->entity_type != "MTEXT")) continue;
      const PointF p = t->points.front();
      if (p.x < b.min_x || p.x > b.max_x || p.y < b.min_y || p.y > b.max_y || !_point_in_polygon(p.x, p.y, r->points))
        continue;
      const std::string text = text::trim(t->text().text_content);
      if (text.empty()) continue;
      if (any.empty()) any = text;
      if (contains_room_keyword(text::to_upper(text))) {
        label = text;
        break;
      }
    }
    if (label.empty()) label = any;
    if (!label.empty()) r->text_mut().text_label = label;
    rooms.push_back(r);
  }
  return rooms;
}

}  // namespace

RoomCloserController::RoomCloserController(WindowServices& window, AiSuggestController& ai, Sources sources)
    : _window(window), _ai(ai), _sources(std::move(sources)) {}

QWidget* RoomCloserController::_build_room_region_row() {
  _w.region_row = new QWidget;
  auto* row = new QHBoxLayout(_w.region_row);
  row->setContentsMargins(0, 0, 0, 0);
  _w.region_btn = panel::button(QStringLiteral("🔲 検出範囲を指定"), QStringLiteral("平面図をドラッグで囲み、その中だけ部屋を検出します"));
  _w.region_clear_btn = panel::square(QStringLiteral("✕"), QStringLiteral("検出範囲を解除（図面全体を対象に戻す）"), 24, 24);
  row->addWidget(_w.region_btn, 1);
  row->addWidget(_w.region_clear_btn);
  _w.region_row->hide();
  QObject::connect(_w.region_btn, &QPushButton::clicked, _w.region_row, [this] { _start_room_region_pick(); });
  QObject::connect(_w.region_clear_btn, &QPushButton::clicked, _w.region_row, [this] { _clear_room_region(); });
  DrawingView& v = _window.window_canvas();
  QObject::connect(&v, &DrawingView::roomRegionChanged, _w.region_row, [this](bool ok) { _on_room_region_changed(ok); });
  return _w.region_row;
}

bool RoomCloserController::_room_closer_enabled() { return program_switch(QStringLiteral("use_room_closer")); }

void RoomCloserController::_start_room_region_pick() {
  try {
    _window.window_canvas().overlays().start_room_region_pick();
    _sources.timed_status(QStringLiteral("🔲 平面図の周りをドラッグで囲んでください（その範囲内だけ部屋を検出します・立面/断面や枠外注記を除外）"),
                          10000);
  } catch (...) {
  }
}

void RoomCloserController::_clear_room_region() {
  try {
    _window.window_canvas().overlays().clear_room_region();
  } catch (...) {
  }
}

void RoomCloserController::_on_room_region_changed(bool ok) {
  if (ok)
    _sources.timed_status(QStringLiteral("✅ 検出範囲を設定しました。「🔍 部屋を一括検出」を押すとこの範囲内だけ検出します"), 10000);
  else
    _sources.timed_status(QStringLiteral("検出範囲を解除しました（図面全体が対象）"), 5000);
}

void RoomCloserController::_room_closer_suggest_impl() {
  if (!_sources.check_loaded()) return;
  DrawingView& v = _window.window_canvas();
  if (!RoomCloser::available()) {
    prompter().warning(_window.window_widget(), QStringLiteral("部屋クロージャ"),
                       QStringLiteral("部屋クロージャには形状演算ライブラリ（GEOS）が必要ですが、利用できません。"));
    return;
  }
  QProgressDialog dlg(QStringLiteral("平面の部屋を検出中…"), QString(), 0, 100, _window.window_widget());
  dlg.setWindowTitle(QStringLiteral("部屋クロージャ（実験）"));
  dlg.setCancelButton(nullptr);
  dlg.setMinimumDuration(0);
  dlg.setWindowModality(Qt::WindowModal);
  dlg.setAutoClose(false);
  dlg.setAutoReset(false);
  dlg.show();
  advance(dlg, {}, 15);
  const dxf::Document* doc = _sources.document();
  const EntityList all = v.entities;
  EntityList existing;
  for (const EntityPtr& e : all)
    if (e && e->is_composed) existing.push_back(e);
  advance(dlg, {}, 35);
  std::optional<BBox> range;
  try {
    if (const auto r = v.overlays().get_room_region()) range = BBox{(*r)[0], (*r)[1], (*r)[2], (*r)[3]};
  } catch (...) {
    range.reset();
  }
  EntityList rooms;
  // On a plan with walls the rooms are the faces of the walls and openings,
  // each once; the room closer serves the drawings without them.
  std::optional<EntityList> from_walls;
  try {
    // Their roles and outlines come from the line work's workers.
    from_walls = wall_rooms(v, _sources.plan_rooms_waited(), range);
  } catch (...) {
    from_walls.reset();
  }
  if (from_walls && !from_walls->empty()) {
    rooms = std::move(*from_walls);
  } else {
    const bool include_unlabeled = program_switch(QStringLiteral("room_closer_include_unlabeled"));
    try {
      RoomDetectArgs args;
      args.entities = &all;
      args.modelspace = doc;
      args.existing_composed = &existing;
      args.require_text = !include_unlabeled;
      args.region = range;
      args.max_results = 300;
      // The faces are found on a worker while the dialog repaints.
      rooms = run_off_gui_thread([&] { return RoomCloser::detect(args); });
    } catch (const std::exception& e) {
      dlg.close();
      prompter().warning(_window.window_widget(), QStringLiteral("部屋クロージャ"),
                         QStringLiteral("検出に失敗しました:\n%1").arg(QString::fromUtf8(e.what())));
      return;
    }
    advance(dlg, {}, 85);
    if (rooms.empty()) {
      dlg.close();
      std::optional<RoomStageRecord> plain, exploded;
      if (doc) {
        const auto diagnose = [&](bool explode) -> std::optional<RoomStageRecord> {
          try {
            RoomDiagnoseArgs d;
            d.modelspace = doc;
            d.explode_inserts = explode;
            const RoomDiagnosis r = run_off_gui_thread([&] { return RoomCloser::diagnose(d); });
            if (!r.available) return std::nullopt;
            return r.stages;
          } catch (...) {
            return std::nullopt;
          }
        };
        plain = diagnose(false);
        exploded = diagnose(true);
      }
      prompter().information(_window.window_widget(), QStringLiteral("部屋クロージャ"), qs(no_room_text(plain, exploded)));
      return;
    }
    try {
      rooms = drop_repeated_rooms(rooms, 0.9);
    } catch (...) {
    }
    advance(dlg, QStringLiteral("検出した部屋を通常クリック精度で仕上げ中…"), 90);
    try {
      _refine_rooms_with_click_engine(rooms);
    } catch (...) {
    }
  }
  std::vector<int> indices;
  for (std::size_t i = 0; i < rooms.size(); ++i) indices.push_back(static_cast<int>(i));
  _ai.set_pending(rooms, std::move(indices), QStringLiteral("unspecified"));
  EntityList shown_only;
  std::unordered_set<const DrawingEntity*> present;
  for (const EntityPtr& e : v.entities) present.insert(e.get());
  for (const EntityPtr& r : rooms) {
    try {
      r->extra_mut()._highlight_color = AiSuggestController::kSuggestColor;
      if (!present.count(r.get())) {
        v.entities.push_back(r);
        present.insert(r.get());
        shown_only.push_back(r);
      }
    } catch (...) {
    }
  }
  _ai.set_loose_added_on_highlight(std::move(shown_only));
  try {
    v._rebuild_spatial_index();
  } catch (...) {
  }
  v._ai_highlight_active = true;
  v._ai_removed_highlights.clear();
  dlg.setValue(100);
  dlg.close();
  v.update();
  QApplication::processEvents();
  const std::size_t named = static_cast<std::size_t>(
      std::count_if(rooms.begin(), rooms.end(), [](const EntityPtr& r) { return !r->text().text_label.empty(); }));
  try {
    _ai.show_result_panel(qs(room_panel_html(rooms.size(), named)));
  } catch (...) {
  }
  _sources.timed_status(
      QStringLiteral("🏠 部屋クロージャ: %1室をハイライト中 — 不要な部屋はクリックで解除できます").arg(rooms.size()), 15000);
}

std::pair<int, int> RoomCloserController::_refine_rooms_with_click_engine(EntityList& rooms) {
  const int n = static_cast<int>(rooms.size());
  if (!geos::available()) return {0, n};
  DrawingView& v = _window.window_canvas();
  const double scale0 = v._scale;
  const PointF offset0 = v._offset;
  int refined = 0;
  // The view is not painted at the borrowed transforms; the dialog and the
  // timers are served every 20 ms meanwhile.
  const bool updates = v.updatesEnabled();
  v.setUpdatesEnabled(false);
  QElapsedTimer served;
  served.start();
  try {
    for (const EntityPtr& room : rooms) {
      if (served.elapsed() >= 20) {
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        served.restart();
      }
      if (!room || room->points.size() < 3) continue;
      try {
        const BBox b = room->_bbox ? *room->_bbox : bbox_of(room->points);
        const double size = std::max({b.max_x - b.min_x, b.max_y - b.min_y, 0.000001});
        // The room spans about a sixth of 800 pixels, around (500, 400).
        v._scale = std::min(800.0 / (6.0 * size), 5000.0);
        const geos::GeomPtr poly = region_polygon(*room);
        if (!poly) continue;
        const PointF p = geos::interior_point(*poly);
        v._offset = {500.0 - p.x * v._scale, 400.0 + p.y * v._scale};
        const std::size_t before = v.entities.size();
        EntityPtr region;
        try {
          const PointF at = v._to_screen(p.x, p.y);
          region = v.click_composer().compose_at_click(QPointF(at.x, at.y));
        } catch (...) {
          region.reset();
        }
        if (region && take_region_outline(*room, *region, 0.8)) ++refined;
        // What the composition appended for this room goes again; a region
        // that existed already stays.
        if (v.entities.size() > before)
          v.entities.erase(v.entities.begin() + static_cast<std::ptrdiff_t>(before), v.entities.end());
      } catch (...) {
      }
    }
  } catch (...) {
  }
  v._scale = scale0;
  v._offset = offset0;
  v.setUpdatesEnabled(updates);
  return {refined, n};
}

}  // namespace korvane
