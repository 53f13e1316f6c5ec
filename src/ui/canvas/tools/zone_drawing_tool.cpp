// The zone values (which scale and printed scale a choice or a calibration
// gives) come from the scale detector's zone rules, so the panel and the
// canvas agree.
#include "ui/canvas/tools/zone_drawing_tool.h"

#include "core/canvas/canvas_model.h"
#include "core/format/number_format.h"
#include "core/scale/calibration.h"
#include "core/scale/scale_detector.h"
#include "core/scale/scale_texts.h"
#include "ui/canvas/tools/calibration_tool.h"
#include "ui/window/prompter.h"

#include <QFont>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString denom(double v) { return q(format_scale_denom(v)); }

// Compares with an absolute tolerance of 1e-9, so a scale that went through a division and back
// still counts as equal: 100.00000000000001 matches 100, 98.68 doesn't.
bool same(double a, double b) { return std::fabs(a - b) < 1e-9; }

// Has to stay the first entry of the scale list, because finish() takes position 0 as the request
// for a calibration.
const QString kCalibrationEntry = QStringLiteral("📏 キャリブレーションで測定（2点クリック＋実寸入力）");

// The full-width space (U+3000) indents the second line so that it starts under the text after the
// ※ mark.
QString calibration_hint_lines() {
  return QStringLiteral("※ 縮尺が不明な場合は先頭の「キャリブレーション」を選び、\n") + QChar(0x3000) +
         QStringLiteral(" 既知寸法の2点をクリックして実寸を入力してください。");
}

}  // namespace

// Drops the corners of an earlier drag, so the next release can only frame a zone from a press and
// a move of its own.
void ZoneDrawingTool::start() {
  _scale_zone_mode = true;
  _scale_zone_start.reset();
  _scale_zone_rect.reset();
  canvas_.set_cursor(Qt::CrossCursor);
}

// Turns the mode off before the first prompt opens, so mouse events from then on no longer count
// as part of a zone drag. The scale then comes from up to two lists: the drawing's main scale if
// it is needed and unknown, then the zone's own. Cancelling either list adds no zone.
void ZoneDrawingTool::finish(const RectF& rect) {
  CanvasModel& m = canvas_.model();
  QWidget* const parent = canvas_.dialog_parent();
  _scale_zone_mode = false;
  _scale_zone_start.reset();
  _scale_zone_rect.reset();
  canvas_.set_cursor(Qt::ArrowCursor);

  // A main entry without M stands for a drawing in real millimetres whose printed main scale isn't
  // known yet. The list of 1/N choices further down needs M, so it is asked for first.
  std::optional<RealsizeMain> main = ScaleDetector::realsize_main(m._scale_zones);
  if (main && !main->M) {
    static const int kMainDenoms[] = {10, 20, 30, 50, 100, 200, 250, 300, 500, 1000, 2000};
    QStringList items;
    for (int n : kMainDenoms) items << QStringLiteral("1/") + QString::number(n);
    items << QStringLiteral("分からない（この範囲は用紙 mm で描かれている＝換算 ×N のまま）");
    const QString label = QStringLiteral(
        "座標は実寸 mm ですが、図面記載の主縮尺（図面全体の縮尺）が分かりません。\n"
        "縮尺の違う層を「1/N」で指定するには主縮尺 M が要ります（計測の換算 ×N/M）。\n"
        "この図面の主縮尺を選んでください。");
    // Positions 0 to 10 are the denominators and position 11 is the "don't know" entry: picking
    // position 4 gives M = 100.
    const std::optional<int> pick = prompter().item_choice(parent, QStringLiteral("この図面の主縮尺"), label, items, 0, false);
    if (!pick || *pick < 0 || *pick >= items.size()) {
      canvas_.repaint();
      return;
    }
    if (*pick < static_cast<int>(std::size(kMainDenoms))) {
      const double M = kMainDenoms[*pick];
      // M is stored in the existing zone at once, before the new zone's scale is asked, so it
      // remains in the model even if the second list is cancelled.
      m._scale_zones[main->index].print_scale = M;
      main->M = M;
    } else {
      // Without a main entry the plain list below is offered, and the chosen N becomes the zone's
      // scale directly.
      main.reset();
    }
  }

  QStringList items{kCalibrationEntry};
  // Runs parallel to `items`. The 0.0 only fills the place of the calibration entry, so that
  // denoms[*pick] fits the other picks; it is never read, as position 0 returns earlier.
  std::vector<double> denoms{0.0};
  QString label;
  const bool with_main = main && main->M;
  if (with_main) {
    for (const auto& [text, n] : ScaleDetector::manual_zone_items(main->s, main->M)) {
      items << q(text);
      denoms.push_back(n);
    }
    label = QStringLiteral("このゾーンの縮尺（図面記載の縮尺）を選択してください\n（座標は実寸 mm・主縮尺 1/") + denom(*main->M) +
            QStringLiteral("＝計測の換算 ×") + denom(main->s) +
            QStringLiteral("）\n※ 縮尺の違う層は「1/N」を選ぶと、その範囲の計測の換算が N/M になります。\n") +
            calibration_hint_lines();
  } else {
    static const int kDenoms[] = {1, 10, 20, 30, 50, 100, 200, 250, 300, 500, 1000, 2000};
    for (int n : kDenoms) {
      items << QStringLiteral("1/") + QString::number(n);
      denoms.push_back(n);
    }
    label = QStringLiteral("このゾーンの縮尺を選択してください\n（基準縮尺: 1/") + denom(m._base_scale) + QStringLiteral("）\n") +
            calibration_hint_lines();
  }
  const std::optional<int> pick = prompter().item_choice(parent, QStringLiteral("縮尺ゾーン設定"), label, items, 0, false);
  if (!pick || *pick < 0 || *pick >= items.size()) {
    canvas_.repaint();
    return;
  }
  if (*pick == 0) {
    // The lambda holds its own copy of the rectangle, because the clicks come after finish() has
    // returned and the caller's rectangle is gone. calibration_complete() then finishes the work.
    calibration_.start([this, rect](PointF p1, PointF p2) { calibration_complete(rect, p1, p2); }, rect);
    return;
  }
  const double n = denoms[*pick];
  if (with_main) {
    // No value comes back when 1/N equals the main scale: a zone would convert just as the drawing
    // already does, so the user gets a toast instead of a zone.
    const auto v = ScaleDetector::manual_zone_from_denom(n, main->s, main->M);
    if (!v) {
      canvas_.toast(QStringLiteral("1/") + denom(n) + QStringLiteral(" は主縮尺と同じなので縮尺ゾーンは要りません（計測の換算 ×") +
                 denom(main->s) + QStringLiteral(" のまま）"));
      canvas_.repaint();
      return;
    }
    add_manual_zone(rect, v->scale, v->print_scale);
    return;
  }
  // The base scale already applies where no zone exists, so choosing it for the first zone would
  // change nothing. Once there are other zones, the same choice does add one.
  if (same(n, m._base_scale) && m._scale_zones.empty()) {
    canvas_.repaint();
    return;
  }
  add_manual_zone(rect, n);
}

// Both the list choice and the calibration end here. The caller gets a copy of the zone, so it
// stays usable when the model's vector grows and moves its elements.
ScaleZone ZoneDrawingTool::add_manual_zone(const RectF& rect, double scale, std::optional<double> print_scale) {
  CanvasModel& m = canvas_.model();
  ScaleZone z;
  z.rect = rect;
  z.scale = scale;
  // Uses the zone count before the new zone is appended: the first zone takes colour 0, and after
  // the last colour the palette starts again.
  z.color = CanvasModel::ZONE_COLORS[m._scale_zones.size() % CanvasModel::ZONE_COLORS.size()];
  z.print_scale = print_scale;
  m._scale_zones.push_back(z);
  // Comes after push_back, so whoever reacts to the change already finds the new zone in the
  // model.
  canvas_.scale_zones_changed();
  canvas_.toast(QStringLiteral("✅ 縮尺ゾーンを追加しました: ") + q(zone_display_text(z.scale, z.print_scale)));
  canvas_.repaint();
  return z;
}

// Turns the two clicked points and a typed real length into a scale. Each early return leaves the
// zone list as it was; only the last line adds a zone.
void ZoneDrawingTool::calibration_complete(const RectF& rect, PointF p1, PointF p2) {
  CanvasModel& m = canvas_.model();
  QWidget* const parent = canvas_.dialog_parent();
  canvas_.set_cursor(Qt::ArrowCursor);
  const double raw = std::hypot(p2.x - p1.x, p2.y - p1.y);
  // Written as a negated comparison so that NaN is refused too; `raw < 1e-6` would let it through.
  // `raw` is the divisor of the factor below.
  if (!(raw >= 1e-6)) {
    prompter().warning(parent, QStringLiteral("キャリブレーション"), QStringLiteral("2点が同じ位置です。ゾーンは追加されませんでした。"));
    canvas_.repaint();
    return;
  }
  const QString label = QStringLiteral("図面上の距離: ") + q(format_fixed(raw, 2)) +
                        QStringLiteral("mm\n\nこの距離は実寸で何mmですか？\n（例: 3000 = 3m、910 = 910mm）");
  // The measured length is offered as a starting value with its decimals cut off, so 3040.7 shows
  // as 3040.
  const std::optional<QString> typed = prompter().text_input(parent, QStringLiteral("実寸入力（ゾーン キャリブレーション）"), label,
                                                             QString::number(static_cast<long long>(std::trunc(raw))));
  if (!typed || typed->trimmed().isEmpty()) {
    canvas_.repaint();
    return;
  }
  const std::optional<double> real = parse_real_length_mm(typed->trimmed().toStdString());
  if (!real) {
    prompter().warning(parent, QStringLiteral("入力エラー"), QStringLiteral("数値として解釈できません: ") + *typed);
    canvas_.repaint();
    return;
  }
  if (*real <= 0.0) {
    prompter().warning(parent, QStringLiteral("入力エラー"), QStringLiteral("正の数値を入力してください。"));
    canvas_.repaint();
    return;
  }
  // Real millimetres per drawing unit: 3000 typed over a distance of 30.4 gives 98.68.
  const double factor = *real / raw;
  // Both stay empty on a drawing without a real-size main entry, and the factor is then taken as a
  // plain denominator.
  std::optional<double> s, M;
  if (const auto main = ScaleDetector::realsize_main(m._scale_zones)) {
    s = main->s;
    M = main->M;
  }
  std::optional<ManualZoneValue> v = ScaleDetector::manual_zone_from_calibration(factor, s, M);
  // A zero, negative or non-finite scale would spoil each length measured in the zone, so it is
  // stopped before it reaches the model.
  if (!v || !std::isfinite(v->scale) || v->scale <= 0.0) {
    prompter().warning(parent, QStringLiteral("キャリブレーション"),
                       QStringLiteral("換算を求められませんでした。ゾーンは追加されませんでした。"));
    canvas_.repaint();
    return;
  }
  // A standard scale taken within 10 % would carry the difference into every
  // length of the zone (3000 typed over 30.4 units is 1/98.68; at 1/100 that
  // very line reads 3040). From 0.1 % on the user chooses, as in the
  // whole-drawing calibration.
  const bool realsize = ScaleDetector::_is_realsize(s, M);
  // Both as denominators; on a real-size drawing the printed ones.
  const double measured = realsize ? factor * *M / *s : factor;
  // On a real-size drawing a printed scale in the result marks the snap; elsewhere it is a scale
  // that differs from the factor. With s = 1, M = 100 and a factor of 0.4934 the measured
  // denominator is 49.34, which is then compared with a printed 50. Without a printed scale
  // value_or() puts in the measured one, so both sides are equal.
  const bool was_snapped = realsize ? v->print_scale.has_value() : !same(v->scale, factor);
  const double snapped = realsize ? v->print_scale.value_or(measured) : v->scale;
  const CalibrationComparison cmp{raw, *real, measured, snapped};
  if (was_snapped && cmp.warns()) {
    const QString text = q(calibration_choice_text(cmp));
    const int answer = prompter().choice_message(
        QMessageBox::Question, parent, QStringLiteral("縮尺を適用"), text,
        {{q(calibration_exact_button(cmp)), QMessageBox::AcceptRole},
         {q(calibration_standard_button(cmp)), QMessageBox::ActionRole},
         {QStringLiteral("キャンセル"), QMessageBox::RejectRole}},
        0);
    // Answer 0 stores the measured factor (98.68 in the example above) and drops the printed
    // scale, answer 1 keeps the standard value (100), and anything else adds no zone.
    if (answer == 0) {
      v = ManualZoneValue{factor, std::nullopt};
    } else if (answer != 1) {
      canvas_.repaint();
      return;
    }
  }
  add_manual_zone(rect, v->scale, v->print_scale);
}

// ---- the drag ----

bool ZoneDrawingTool::press(const ToolMouse& event) {
  if (!_scale_zone_mode || event.button != Qt::LeftButton) return false;
  // The corner is kept in drawing coordinates, so it stays on the same spot of the drawing if the
  // view moves during the drag.
  _scale_zone_start = canvas_.to_dxf(event.pos);
  _scale_zone_rect.reset();
  return true;
}

bool ZoneDrawingTool::move(const ToolMouse& event) {
  if (!_scale_zone_mode || !_scale_zone_start) return false;
  const PointF a = *_scale_zone_start, b = canvas_.to_dxf(event.pos);
  _scale_zone_rect = rect_between(a, b);
  canvas_.repaint();
  return true;
}

bool ZoneDrawingTool::release(const ToolMouse& event) {
  if (!_scale_zone_mode || event.button != Qt::LeftButton) return false;
  // A click without a move has no rectangle, so the mode stays on and the user can try again. A
  // drag of 10 by 50 units ends the mode without a zone, as both sides must be greater than 10.
  if (_scale_zone_start && _scale_zone_rect) {
    // Copied because finish() resets the optional that holds the rectangle.
    const RectF r = *_scale_zone_rect;
    if (r.width > 10 && r.height > 10) {
      finish(r);
    } else {
      _scale_zone_mode = false;
      canvas_.set_cursor(Qt::ArrowCursor);
    }
  }
  _scale_zone_start.reset();
  _scale_zone_rect.reset();
  canvas_.repaint();
  return true;
}

void ZoneDrawingTool::cancel() {
  // Does nothing while idle, so the cursor set by another tool isn't replaced with the arrow.
  if (!_scale_zone_mode && !_scale_zone_start) return;
  _scale_zone_mode = false;
  _scale_zone_start.reset();
  _scale_zone_rect.reset();
  canvas_.set_cursor(Qt::ArrowCursor);
  canvas_.repaint();
}

void ZoneDrawingTool::paint_overlay(QPainter& painter) {
  if (!_scale_zone_rect) return;
  painter.save();
  // The two corners can swap sides on the way to the screen. normalized() makes the top left the
  // real one, which the caption's offset below relies on.
  const QRectF r = QRectF(canvas_.to_screen(PointF{_scale_zone_rect->x, _scale_zone_rect->y}),
                          canvas_.to_screen(PointF{_scale_zone_rect->x + _scale_zone_rect->width,
                                                   _scale_zone_rect->y + _scale_zone_rect->height}))
                       .normalized();
  painter.setBrush(Qt::NoBrush);
  QPen pen(QColor(0, 200, 255, 180));
  pen.setWidthF(2.0);
  pen.setStyle(Qt::DashDotLine);
  painter.setPen(pen);
  painter.drawRect(r);
  QFont f(QStringLiteral("Arial"));
  f.setPointSize(10);
  f.setBold(true);
  painter.setFont(f);
  painter.setPen(QColor(0, 200, 255));
  painter.drawText(r.adjusted(4, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("ゾーン定義中..."));
  painter.restore();
}

}  // namespace korvane
