// The panels' tool switches (ToolSwitchesController).
#include "ui/window/features/tool_switches_controller.h"

#include "io/platform/settings_store.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/distance_panel.h"
#include "ui/panels/manual_panel.h"
#include "ui/window/features/window_services.h"

#include <QPushButton>
#include <QSignalBlocker>
#include <QVariant>

#include <cmath>

namespace korvane {

namespace {

QString whole(double v) { return QString::number(static_cast<long long>(std::nearbyint(v))); }

// Unchecks a switch that is on; its toggled slot runs.
void turn_off(QPushButton* button) {
  if (button && button->isCheckable() && button->isChecked()) button->setChecked(false);
}

}  // namespace

ToolSwitchesController::ToolSwitchesController(WindowServices& window, ManualPanel& manual, DistancePanel& distance,
                                               Panels panels)
    : _window(window), _manual(manual), _distance(distance), _panels(std::move(panels)) {}

DrawingView& ToolSwitchesController::view() const { return _window.window_canvas(); }

bool ToolSwitchesController::_stored_aux_highlights() {
  return stored_switch(SettingsScope::Program, QStringLiteral("show_aux_highlights"));
}

namespace {

const QString kAuxTip = QStringLiteral(
    "💡 補助線: 図面に重ねて表示する目印の ON/OFF です。\n"
    "・緑の破線: 自動認識した領域（クリックで計測できる候補）の輪郭\n"
    "・水色の破線: 計測モードで計測した図形の輪郭\n"
    "・OFF にすると図面だけがクリーンに表示され、なぞり書きがしやすくなります。\n"
    "・表示だけの切替で、計測結果には影響しません（計測・手動・距離のすべてのモードで共通）。");

}  // namespace

QString ToolSwitchesController::_tool_toggle_sheet(const QString& on_bg, const QString& on_border) {
  return QStringLiteral(
             "QPushButton { background: #444; color: #aaa; border: 1px solid #666; border-radius: 3px;"
             " padding: 2px 6px; }"
             "QPushButton:hover { background: #555; }"
             "QPushButton:checked { background: %1; color: white; border: 1px solid %2; }")
      .arg(on_bg, on_border);
}

void ToolSwitchesController::_wire_measure_tool_toggles() {
  const MeasureButtons m = _panels.measure_buttons();
  const std::pair<QPushButton*, std::pair<const char*, const char*>> looks[] = {
      {m.snap, {"#2d8a4e", "#3fa86a"}},        {m.rect_tool, {"#c2701a", "#e08828"}},
      {m.rect_tile, {"#1a7ec2", "#2890e0"}},   {m.delete_mode, {"#c0392b", "#e74c3c"}},
      {m.aux_highlights, {"#1a9ea8", "#22b8c4"}}};
  for (const auto& [b, colours] : looks) {
    if (!b) continue;
    b->setFixedHeight(26);
    b->setStyleSheet(_tool_toggle_sheet(QString::fromLatin1(colours.first), QString::fromLatin1(colours.second)));
  }
  if (m.snap) {
    QObject::connect(m.snap, &QPushButton::toggled, m.snap, [this](bool on) { _on_snap_toggle(on); });
  }
  if (m.aux_highlights) {
    QObject::connect(m.aux_highlights, &QPushButton::toggled, m.aux_highlights,
                     [this](bool on) { _on_aux_highlight_toggle(on); });
  }
  // The canvas starts with every highlight shown; the stored switch rules.
  if (m.aux_highlights) _on_aux_highlight_toggle(m.aux_highlights->isChecked());
}

void ToolSwitchesController::_wire_manual_tool_toggles() {
  const ManualPanel::Widgets& mw = _manual.widgets();
  if (QPushButton* b = mw._btn_manual_delete_mode) {
    QObject::connect(b, &QPushButton::toggled, b, [this](bool on) { _on_manual_delete_mode_toggle(on); });
  }
  if (QPushButton* b = mw._btn_manual_split_mode) {
    QObject::connect(b, &QPushButton::toggled, b, [this](bool on) { _on_manual_split_mode_toggle(on); });
  }
}

void ToolSwitchesController::_tool_status(const QString& text) {
  try {
    _panels.status(text);
  } catch (...) {
    // a status text that cannot be shown is skipped
  }
}

QPushButton* ToolSwitchesController::_new_aux_hl_button() {
  auto* b = new QPushButton(QStringLiteral("💡 補助線"));
  b->setCheckable(true);
  b->setFixedHeight(26);
  b->setChecked(_stored_aux_highlights());
  b->setToolTip(kAuxTip);
  b->setStyleSheet(_tool_toggle_sheet(QStringLiteral("#1a9ea8"), QStringLiteral("#22b8c4")));
  QObject::connect(b, &QPushButton::toggled, b, [this](bool on) { _on_aux_highlight_toggle(on); });
  return b;
}

void ToolSwitchesController::_on_aux_highlight_toggle(bool on) {
  for (QPushButton* b : {_panels.measure_buttons().aux_highlights, _manual.widgets()._btn_aux_hl_manual,
                         _distance.widgets()._btn_aux_hl_dist}) {
    if (!b || b->isChecked() == on) continue;
    const QSignalBlocker quiet(b);
    b->setChecked(on);
  }
  DrawingView& v = view();
  v._show_similar_highlights = on;
  v._show_composed_hints = on;
  if (!on) {
    try {
      v.measure_tool().clear_similar_highlights();
    } catch (...) {
      v._similar_highlights.clear();
    }
  }
  v.update();
  try {
    SettingsStore s(SettingsScope::Program);
    s.set_value(QStringLiteral("show_aux_highlights"), on);
  } catch (...) {
    // the switch works for this run all the same
  }
  _tool_status(on ? QStringLiteral("💡 補助線表示 ON: 類似候補(水色)・認識ヒント(緑)を表示します")
                  : QStringLiteral("🔘 補助線表示 OFF: 図面をクリーンに表示します（計測結果には影響しません）"));
}

void ToolSwitchesController::_on_snap_toggle(bool on) {
  DrawingView& v = view();
  v._snap_enabled = on;
  if (!on) v._active_snap.reset();
  v.update();
  _tool_status(on ? QStringLiteral("✅ Object Snap ON: マウス近傍の端点・中点・交点に磁石吸着")
                  : QStringLiteral("🔘 Object Snap OFF"));
}

void ToolSwitchesController::_on_rect_tool_toggle(bool on) {
  DrawingView& v = view();
  v.tools().rect.set_active(on);
  if (on) {
    turn_off(_panels.measure_buttons().delete_mode);
    v.tools().delete_mode.set_active(false);
  } else {
    turn_off(_panels.measure_buttons().rect_tile);
  }
  v.update();
  _tool_status(on ? QStringLiteral("□ 2点で枠 ON: 枠の対角2点をクリック → 矩形を計測（端点/交点に吸着）")
                  : QStringLiteral("🔘 2点で枠 OFF: 通常のクリック計測に戻りました"));
}

void ToolSwitchesController::_on_rect_tile_toggle(bool on) {
  DrawingView& v = view();
  RectTool& rect = v.tools().rect;
  rect.set_tile_active(on);
  v.update();
  if (!on) {
    _tool_status(QStringLiteral("🔘 同サイズ連続 OFF: 2点で枠（2クリック）に戻りました"));
  } else if (!rect.active()) {
    _tool_status(QStringLiteral("□ 同サイズ連続 ON: 「2点で枠」もONにしてからお使いください"));
  } else if (!rect.tile_size()) {
    _tool_status(QStringLiteral("□ 同サイズ連続 ON: まず「2点で枠」で1つ測ってサイズを決めてください"));
  } else {
    _tool_status(QStringLiteral("□ 同サイズ連続 ON: 1クリックで ") + whole(rect.tile_size()->first) +
                 QStringLiteral("×") + whole(rect.tile_size()->second) + QStringLiteral(" のセルを配置します"));
  }
}

void ToolSwitchesController::_on_delete_mode_toggle(bool on) {
  DrawingView& v = view();
  v.tools().delete_mode.set_active(on);
  if (on) {
    const MeasureButtons m = _panels.measure_buttons();
    turn_off(m.rect_tool);
    turn_off(m.rect_tile);
    v.tools().rect.set_active(false);
  }
  v.update();
  _tool_status(on ? QStringLiteral("🗑 削除モード ON: 計測した図形をクリックで計測から外します（戻る/Ctrl+Z で復元）")
                  : QStringLiteral("🔘 削除モード OFF: 通常のクリック計測に戻りました"));
}

void ToolSwitchesController::_on_manual_delete_mode_toggle(bool on) {
  DrawingView& v = view();
  if (on && v.tools().manual.split_mode()) turn_off(_manual.widgets()._btn_manual_split_mode);
  if (on) v.tools().manual.set_split_mode(false);
  v.tools().manual.set_delete_mode(on);
  v.update();
  _tool_status(on ? QStringLiteral("🗑 削除モード ON: 図面上の手動計測図形をクリックで削除します（戻る/Ctrl+Z で復元）")
                  : QStringLiteral("🔘 削除モード OFF: 通常のクリック（頂点追加）に戻りました"));
}

void ToolSwitchesController::_on_manual_split_mode_toggle(bool on) {
  DrawingView& v = view();
  if (on && v.tools().manual.delete_mode()) turn_off(_manual.widgets()._btn_manual_delete_mode);
  if (on) v.tools().manual.set_delete_mode(false);
  v.tools().manual.set_split_mode(on);
  v.update();
  _tool_status(on ? QStringLiteral("✂ 線で分ける ON: 図形を横切るように 2 点をクリックしてください（Esc で 1 点目を取消し）")
                  : QStringLiteral("🔘 線で分ける OFF: 通常のクリック（頂点追加）に戻りました"));
}

void ToolSwitchesController::_reset_rect_tool_state() {
  try {
    const ManualPanel::Widgets& mw = _manual.widgets();
    const MeasureButtons m = _panels.measure_buttons();
    for (QPushButton* b : {m.rect_tool, m.rect_tile, m.delete_mode, mw._btn_manual_delete_mode,
                           mw._btn_manual_split_mode}) {
      turn_off(b);
    }
    DrawingView& v = view();
    v.tools().manual.set_split_mode(false);
    v.tools().rect.set_active(false);
    v.tools().delete_mode.set_active(false);
    v.tools().manual.set_delete_mode(false);
    v._manual_highlight.reset();
  } catch (...) {
    // a reset that fails half way leaves the rest as it was
  }
}

}  // namespace korvane
