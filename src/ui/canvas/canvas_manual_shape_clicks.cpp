// The widget side of the manual shape operations: the clicks of delete
// mode and split mode, pasting under the mouse, and the reject feedback of
// a deleted shape. The operations themselves live in CanvasModel.
#include "core/figures/manual_shape.h"
#include "ui/canvas/drawing_view.h"

#include <QCursor>

#include <string>

namespace korvane {

// Each click handler passes its point to a shape operation and reports the outcome in the status
// line, including when nothing changed. A split takes two clicks, with the first point kept in
// _manual_split_first between them, while delete mode acts on every click and pasting reads the
// cursor position itself.
void DrawingView::_record_manual_reject(const ManualShape& shape) { _record_manual_feedback(shape, "reject"); }

void DrawingView::_manual_delete_mode_click(QPointF pos) {
  const std::shared_ptr<ManualShape> shape = manual_shape_at(PointF{pos.x(), pos.y()});
  if (!shape) {
    _status(QStringLiteral("🗑 削除モード: クリック位置に手動計測の図形がありません（消したい図形の内側をクリック）"), 4000);
    update();
    return;
  }
  const QString label = QString::fromStdString(shape->label);
  if (manual_delete_shape(shape)) {
    _status(QStringLiteral("🗑 削除モード: 図形 %1 を削除しました（戻る/Ctrl+Z で復元）。続けてクリックで削除").arg(label),
            4000);
  }
}

void DrawingView::_manual_split_click(PointF pt) {
  if (!_manual_split_first) {
    _manual_split_first = pt;
    _status(QStringLiteral("✂ 線で分ける: 2 点目をクリック（図形を端から端まで横切るように）。Esc で取消し"), 5000);
    update();
    return;
  }
  const PointF first = *_manual_split_first;
  // The stored point is cleared before the split runs, so the next click starts a new line whether
  // or not this one divided a shape.
  _manual_split_first.reset();
  const int n = manual_split_by_line(first, pt);
  if (n > 0) {
    _status(QStringLiteral("✂ 線で分ける: %1 個の図形を分けました（戻る/Ctrl+Z で元に戻せます）").arg(n), 5000);
  } else {
    _status(QStringLiteral("✂ 線で分ける: 線が図形を端から端まで横切っていません（何も変えていません）"), 5000);
  }
  update();
}

ManualShapeList DrawingView::paste_measurements_at_cursor() {
  // Stays empty when the mouse is outside the canvas or its position cannot be read; the status
  // text then says that the shapes were pasted at their original place.
  std::optional<PointF> at;
  try {
    const QPointF local = mapFromGlobal(QCursor::pos());
    if (rect().contains(local.toPoint())) at = _to_dxf(local.x(), local.y());
  } catch (...) {
    at.reset();
  }
  ManualShapeList added = paste_measurements(at);
  if (!added.empty()) {
    _status(QStringLiteral("📋 %1 個の図形を手動計測に貼り付けました（%2・戻る/Ctrl+Z で取消し）")
                .arg(added.size())
                .arg(at ? QStringLiteral("マウスの位置") : QStringLiteral("元と同じ位置")),
            5000);
  } else {
    _status(QStringLiteral("📋 貼り付ける図形がありません（先に Ctrl+C で図形の形をコピー）"), 5000);
  }
  return added;
}

}  // namespace korvane
