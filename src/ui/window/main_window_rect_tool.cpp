// The measure panel's tool buttons: the two-point rectangle, its same-size
// mode and the delete mode, which exclude each other as the panel shows.
#include "ui/canvas/drawing_view.h"
#include "ui/window/main_window.h"

#include <QPushButton>
#include <QSignalBlocker>

#include <cmath>

namespace korvane {

namespace {

void set_checked_quietly(QPushButton* button, bool on) {
  if (!button || button->isChecked() == on) return;
  const QSignalBlocker quiet(button);
  button->setChecked(on);
}

QString whole(double v) { return QString::number(static_cast<long long>(std::nearbyint(v))); }

}  // namespace

void MainWindow::_on_rect_tool_toggle(bool on) {
  DrawingView& v = *_view;
  v._rect_tool_active = on;
  if (on) {
    v._delete_mode_active = false;
    set_checked_quietly(_btn_delete_mode, false);
    canvas_status_message(QStringLiteral("□ 2点で枠 ON: 枠の対角2点をクリック → 矩形を計測（端点/交点に吸着）"), 5000);
  } else {
    v._rect_first.reset();
    v._rect_tile_active = false;
    v._rect_tile_size.reset();
    set_checked_quietly(_btn_rect_tile, false);
    canvas_status_message(QStringLiteral("🔘 2点で枠 OFF: 通常のクリック計測に戻りました"), 4000);
  }
  v.update();
}

void MainWindow::_on_rect_tile_toggle(bool on) {
  DrawingView& v = *_view;
  v._rect_tile_active = on;
  if (!on) {
    canvas_status_message(QStringLiteral("🔘 同サイズ連続 OFF: 2点で枠（2クリック）に戻りました"), 4000);
  } else if (!v._rect_tool_active) {
    canvas_status_message(QStringLiteral("□ 同サイズ連続 ON: 「2点で枠」もONにしてからお使いください"), 5000);
  } else if (!v._rect_tile_size) {
    canvas_status_message(QStringLiteral("□ 同サイズ連続 ON: まず「2点で枠」で1つ測ってサイズを決めてください"), 5000);
  } else {
    canvas_status_message(QStringLiteral("□ 同サイズ連続 ON: 1クリックで ") + whole(v._rect_tile_size->first) +
                              QStringLiteral("×") + whole(v._rect_tile_size->second) +
                              QStringLiteral(" のセルを配置します"),
                          5000);
  }
  v.update();
}

void MainWindow::_on_delete_mode_toggle(bool on) {
  DrawingView& v = *_view;
  v._delete_mode_active = on;
  if (on) {
    v._rect_tool_active = false;
    v._rect_tile_active = false;
    v._rect_first.reset();
    set_checked_quietly(_btn_rect_tool, false);
    set_checked_quietly(_btn_rect_tile, false);
    canvas_status_message(QStringLiteral("🗑 削除モード ON: 計測した図形をクリックで計測から外します（戻る/Ctrl+Z で復元）"), 5000);
  } else {
    canvas_status_message(QStringLiteral("🔘 削除モード OFF: 通常のクリック計測に戻りました"), 4000);
  }
  v.update();
}

}  // namespace korvane
