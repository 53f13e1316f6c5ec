// Scale zones on the canvas: a zone is framed by a drag and given its scale
// from a list or by a two-point calibration inside it; every zone is painted
// as a dashed frame with its label. The zone values (which scale and printed
// scale a choice or a calibration gives) come from the scale detector's zone
// rules, so the panel and the canvas agree.
#include "core/format/number_format.h"
#include "core/scale/calibration.h"
#include "core/scale/scale_detector.h"
#include "core/scale/scale_texts.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/prompter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// Takes a dragged rectangle to a stored and painted scale zone. _finish_scale_zone asks for the
// scale and either adds the zone at once or hands the rectangle to the calibration tool, whose two
// points come back in _on_zone_calib_complete. Both ways end in _add_manual_zone, which appends
// the zone, signals and repaints. For coordinates in real size, the printed main scale is asked
// for first if it is not known, as the list of zone scales depends on it.
QString q(const std::string& s) { return QString::fromStdString(s); }
QString denom(double v) { return q(format_scale_denom(v)); }

// The tolerance is absolute and only absorbs floating-point noise.
bool same(double a, double b) { return std::fabs(a - b) < 1e-9; }

// This entry must stay first in the list, because _finish_scale_zone recognises it by index 0 and
// not by its text.
const QString kCalibrationEntry = QStringLiteral("📏 キャリブレーションで測定（2点クリック＋実寸入力）");

QString calibration_hint_lines() {
  return QStringLiteral("※ 縮尺が不明な場合は先頭の「キャリブレーション」を選び、\n") + QChar(0x3000) +
         QStringLiteral(" 既知寸法の2点をクリックして実寸を入力してください。");
}

}  // namespace

void DrawingView::_start_scale_zone_mode() {
  _scale_zone_mode = true;
  _scale_zone_start.reset();
  _scale_zone_rect.reset();
  setCursor(Qt::CrossCursor);
}

void DrawingView::_finish_scale_zone(const RectF& rect) {
  // The drag state is cleared before any dialog opens, so cancelling a dialog leaves no
  // half-finished zone behind.
  _scale_zone_mode = false;
  _scale_zone_start.reset();
  _scale_zone_rect.reset();
  setCursor(Qt::ArrowCursor);

  std::optional<RealsizeMain> main = ScaleDetector::realsize_main(_scale_zones);
  // The drawing counts as real size, but its printed main scale is still unknown.
  if (main && !main->M) {
    static const int kMainDenoms[] = {10, 20, 30, 50, 100, 200, 250, 300, 500, 1000, 2000};
    QStringList items;
    for (int n : kMainDenoms) items << QStringLiteral("1/") + QString::number(n);
    items << QStringLiteral("分からない（この範囲は用紙 mm で描かれている＝換算 ×N のまま）");
    const QString label = QStringLiteral(
        "座標は実寸 mm ですが、図面記載の主縮尺（図面全体の縮尺）が分かりません。\n"
        "縮尺の違う層を「1/N」で指定するには主縮尺 M が要ります（計測の換算 ×N/M）。\n"
        "この図面の主縮尺を選んでください。");
    const std::optional<int> pick = prompter().item_choice(this, QStringLiteral("この図面の主縮尺"), label, items, 0, false);
    if (!pick || *pick < 0 || *pick >= items.size()) {
      update();
      return;
    }
    // Indices below the array size are denominators; the entry appended after them means that the
    // scale is not known.
    if (*pick < static_cast<int>(std::size(kMainDenoms))) {
      const double M = kMainDenoms[*pick];
      // The answer is stored in the main zone itself, so it remains even if the next dialog is
      // cancelled.
      _scale_zones[main->index].print_scale = M;
      main->M = M;
    } else {
      // Without a main scale, the plain list of denominators below is used.
      main.reset();
    }
  }

  QStringList items{kCalibrationEntry};
  // Runs parallel to items, with 0.0 as a placeholder for the calibration entry. In the plain
  // list, index 2 is the text 1/10 and the value 10, so both must always grow together.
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
    label = QStringLiteral("このゾーンの縮尺を選択してください\n（基準縮尺: 1/") + denom(_base_scale) + QStringLiteral("）\n") +
            calibration_hint_lines();
  }
  const std::optional<int> pick = prompter().item_choice(this, QStringLiteral("縮尺ゾーン設定"), label, items, 0, false);
  if (!pick || *pick < 0 || *pick >= items.size()) {
    update();
    return;
  }
  if (*pick == 0) {
    // The rectangle is captured by value, since the callback may run after this method has
    // returned and its reference parameter is gone.
    _calibration_tool.start([this, rect](PointF p1, PointF p2) { _on_zone_calib_complete(rect, p1, p2); }, rect);
    return;
  }
  const double n = denoms[*pick];
  if (with_main) {
    // No value comes back when the choice equals the main scale; the zone would change nothing, so
    // only a toast is shown.
    const auto v = ScaleDetector::manual_zone_from_denom(n, main->s, main->M);
    if (!v) {
      show_toast(QStringLiteral("1/") + denom(n) + QStringLiteral(" は主縮尺と同じなので縮尺ゾーンは要りません（計測の換算 ×") +
                 denom(main->s) + QStringLiteral(" のまま）"));
      update();
      return;
    }
    _add_manual_zone(rect, v->scale, v->print_scale);
    return;
  }
  // With no zones yet, a zone at the base scale would have no effect. Once zones exist, it is
  // added even so.
  if (same(n, _base_scale) && _scale_zones.empty()) {
    update();
    return;
  }
  _add_manual_zone(rect, n);
}

ScaleZone DrawingView::_add_manual_zone(const RectF& rect, double scale, std::optional<double> print_scale) {
  ScaleZone z;
  z.rect = rect;
  z.scale = scale;
  // The colour index is the number of zones before this one, and the palette starts again when it
  // is used up.
  z.color = ZONE_COLORS[_scale_zones.size() % ZONE_COLORS.size()];
  z.print_scale = print_scale;
  // The zone is stored before the signal, so listeners already find it in the list.
  _scale_zones.push_back(z);
  emit scaleZonesChanged();
  show_toast(QStringLiteral("✅ 縮尺ゾーンを追加しました: ") + q(zone_display_text(z.scale, z.print_scale)));
  update();
  return z;
}

void DrawingView::_on_zone_calib_complete(const RectF& rect, PointF p1, PointF p2) {
  setCursor(Qt::ArrowCursor);
  const double raw = std::hypot(p2.x - p1.x, p2.y - p1.y);
  // Written as a negated comparison so that a distance that is not a number is refused too. It
  // also protects the division by raw below.
  if (!(raw >= 1e-6)) {
    prompter().warning(this, QStringLiteral("キャリブレーション"), QStringLiteral("2点が同じ位置です。ゾーンは追加されませんでした。"));
    update();
    return;
  }
  const QString label = QStringLiteral("図面上の距離: ") + q(format_fixed(raw, 2)) +
                        QStringLiteral("mm\n\nこの距離は実寸で何mmですか？\n（例: 3000 = 3m、910 = 910mm）");
  const std::optional<QString> typed = prompter().text_input(this, QStringLiteral("実寸入力（ゾーン キャリブレーション）"), label,
                                                             QString::number(static_cast<long long>(std::trunc(raw))));
  if (!typed || typed->trimmed().isEmpty()) {
    update();
    return;
  }
  const std::optional<double> real = parse_real_length_mm(typed->trimmed().toStdString());
  if (!real) {
    prompter().warning(this, QStringLiteral("入力エラー"), QStringLiteral("数値として解釈できません: ") + *typed);
    update();
    return;
  }
  if (*real <= 0.0) {
    prompter().warning(this, QStringLiteral("入力エラー"), QStringLiteral("正の数値を入力してください。"));
    update();
    return;
  }
  // Real millimetres per drawing unit: 3000 typed over 30.4 units gives about 98.68.
  const double factor = *real / raw;
  // Both stay empty unless the existing zones mark the drawing as real size.
  std::optional<double> s, M;
  if (const auto main = ScaleDetector::realsize_main(_scale_zones)) {
    s = main->s;
    M = main->M;
  }
  std::optional<ManualZoneValue> v = ScaleDetector::manual_zone_from_calibration(factor, s, M);
  if (!v || !std::isfinite(v->scale) || v->scale <= 0.0) {
    prompter().warning(this, QStringLiteral("キャリブレーション"),
                       QStringLiteral("換算を求められませんでした。ゾーンは追加されませんでした。"));
    update();
    return;
  }
  // A standard scale taken within 10 % would carry the difference into every
  // length of the zone (3000 typed over 30.4 units is 1/98.68; at 1/100 that
  // very line reads 3040). From 0.1 % on the user chooses, as in the
  // whole-drawing calibration.
  const bool realsize = ScaleDetector::_is_realsize(s, M);
  // Both as denominators; on a real-size drawing the printed ones.
  const double measured = realsize ? factor * *M / *s : factor;
  // On a real-size drawing, a printed scale in the result shows that a standard scale was taken;
  // otherwise a scale that differs from the measured factor does.
  const bool was_snapped = realsize ? v->print_scale.has_value() : !same(v->scale, factor);
  const double snapped = realsize ? v->print_scale.value_or(measured) : v->scale;
  const CalibrationComparison cmp{raw, *real, measured, snapped};
  // A difference too small for a warning lets the standard scale pass without a question.
  if (was_snapped && cmp.warns()) {
    const QString text = q(calibration_choice_text(cmp));
    const int answer = prompter().choice_message(
        QMessageBox::Question, this, QStringLiteral("縮尺を適用"), text,
        {{q(calibration_exact_button(cmp)), QMessageBox::AcceptRole},
         {q(calibration_standard_button(cmp)), QMessageBox::ActionRole},
         {QStringLiteral("キャンセル"), QMessageBox::RejectRole}},
        0);
    // The answers follow the button order: 0 takes the measured factor without a printed scale, 1
    // keeps the standard value already in v, and anything else adds no zone.
    if (answer == 0) {
      v = ManualZoneValue{factor, std::nullopt};
    } else if (answer != 1) {
      update();
      return;
    }
  }
  _add_manual_zone(rect, v->scale, v->print_scale);
}

void DrawingView::set_length_unit_from_area_index(int idx) {
  if (idx == 0) {
    // Index 0 is mm and 2 is cm; every other index, including one out of range, falls to metres.
    _length_unit_divisor = 1.0;
    _length_unit_suffix = "mm";
  } else if (idx == 2) {
    _length_unit_divisor = 10.0;
    _length_unit_suffix = "cm";
  } else {
    _length_unit_divisor = 1000.0;
    _length_unit_suffix = "m";
  }
  update();
}

std::string DrawingView::_zone_paint_label(const ScaleZone& zone) {
  // The plain denominator is the fallback, with "?" for a scale that is not finite, so one bad
  // label does not stop the painting of the other zones.
  try {
    return zone_display_text(zone.scale, zone.print_scale);
  } catch (...) {
    return "1/" + (std::isfinite(zone.scale) ? format_scale_denom(zone.scale) : std::string("?"));
  }
}

void DrawingView::_paint_scale_zones(QPainter& painter) {
  // Only the frame being dragged is held back from output; finished zones are drawn there too.
  const bool dragging = _scale_zone_rect && !_is_output_render();
  if (_scale_zones.empty() && !dragging) return;
  painter.save();
  painter.setBrush(Qt::NoBrush);
  auto screen_rect = [this](const RectF& r) {
    // The y axis flips on the way to the screen, so the corners arrive swapped and the rectangle
    // has to be normalised.
    const PointF a = _to_screen(r.x, r.y);
    const PointF b = _to_screen(r.x + r.width, r.y + r.height);
    return QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)).normalized();
  };
  QFont label_font(QStringLiteral("Arial"));
  label_font.setPointSize(11);
  label_font.setBold(true);
  // A zone wider than the view (the whole-drawing zone is the extent plus
  // 10 %) keeps its label in the part of it that is seen.
  const QRectF seen = QRectF(painter.window());
  for (const ScaleZone& z : _scale_zones) {
    const QRectF r = screen_rect(z.rect);
    QPen pen(QColor(z.color.r, z.color.g, z.color.b, 200));
    pen.setWidthF(2.0);
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.drawRect(r);
    // With a view 800 wide and a zone from -500 to 2000 on screen, the label starts at 4 instead
    // of -496.
    const QRectF shown = seen.isEmpty() ? r : r.intersected(seen);
    // A zone wholly out of view gets no label.
    if (shown.isEmpty()) continue;
    painter.setPen(QColor(255, 200, 50));
    painter.setFont(label_font);
    painter.drawText(shown.adjusted(4, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, q(_zone_paint_label(z)));
  }
  if (dragging) {
    const QRectF r = screen_rect(*_scale_zone_rect);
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
  }
  painter.restore();
}

}  // namespace korvane
