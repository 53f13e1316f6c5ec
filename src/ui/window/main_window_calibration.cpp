// Two-point calibration of the whole drawing: the user clicks both ends of a
// known dimension, types its real length, and takes the measured scale
// exactly or the nearest standard one. The result either replaces every zone
// by one whole-drawing zone or is added as a small zone around the line.
#include "core/format/number_format.h"
#include "core/scale/calibration.h"
#include "core/scale/scale_detector.h"
#include "core/scale/scale_texts.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/main_window.h"
#include "ui/window/prompter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvane {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString denom(double v) { return q(format_scale_denom(v)); }
// Removes floating-point residue from a ratio: a value within 1e-9 of a whole number becomes that
// number, so 99.9999999999 turns into 100 while 33.3333 is returned unchanged.
double tidy(double v) { return std::fabs(v - std::round(v)) < 1e-9 ? std::round(v) : v; }

constexpr std::array<Color, 6> kCalibrationZoneColors{
    Color{255, 165, 0}, Color{0, 200, 100}, Color{200, 100, 255},
    Color{255, 100, 100}, Color{100, 200, 255}, Color{255, 255, 100}};

}  // namespace

void MainWindow::_start_calibration() {
  if (_view->entities.empty()) {
    prompter().warning(this, QStringLiteral("キャリブレーション"), QStringLiteral("DXFを読み込んでからご利用ください。"));
    return;
  }
  const auto answer = prompter().question(this, QStringLiteral("キャリブレーション開始"),
                                          QStringLiteral("📏 スケールキャリブレーション\n\n"
                                                         "既知の寸法（例: 壁芯-壁芯、柱芯-柱芯）の2点を順にクリックしてください。\n"
                                                         "スナップ: 端点・中点に自動吸着します（20px以内）。\n\n"
                                                         "開始しますか？"),
                                          QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
  if (answer != QMessageBox::Yes) return;
  // This only arms the tool. The rest of the calibration runs later, in _on_calibration_complete,
  // when the callback delivers both clicked points.
  _view->calibration_tool().start([this](PointF p1, PointF p2) { _on_calibration_complete(p1, p2); });
  _update_status(QStringLiteral("📏 キャリブレーション中: 1点目をクリックしてください"));
}

// Turns the two points into a scale: the measured distance, then the typed length, then real /
// raw, then the choice between exact and standard, then the zone. The zones are touched only after
// the last question, so each early return leaves them as they were.
void MainWindow::_on_calibration_complete(PointF p1, PointF p2) {
  auto end_mode = [this] {
    _view->calibration_tool().cancel();
  };
  const double raw = std::hypot(p2.x - p1.x, p2.y - p1.y);
  // The negated comparison also rejects a NaN distance, which a plain raw < 1e-6 would let
  // through. From here on raw can be used as a divisor.
  if (!(raw >= 1e-6)) {
    prompter().warning(this, QStringLiteral("キャリブレーション"), QStringLiteral("2点が同じ位置です。やり直してください。"));
    end_mode();
    _update_status(QStringLiteral("キャリブレーション中止"));
    return;
  }
  const QString label = QStringLiteral("図面上の距離: ") + q(format_fixed(raw, 2)) +
                        QStringLiteral("mm (縮尺補正前)\n\nこの距離は実寸で何mmですか？\n"
                                       "（例: 3000 = 3m、910 = 910mm、1820.5 = 1820.5mm）");
  // The proposed length is the measured one cut to whole millimetres, so 1820.7 offers 1820. A
  // distance below 1 mm offers 0, which is refused if it is accepted unchanged.
  const std::optional<QString> typed = prompter().text_input(
      this, QStringLiteral("実寸入力"), label, QString::number(static_cast<long long>(std::trunc(raw))));
  // The tool is ended before the answer is examined, so a dismissed dialog, unreadable text or a
  // refused value all leave the canvas out of calibration.
  end_mode();
  if (!typed || typed->trimmed().isEmpty()) {
    _update_status(QStringLiteral("キャリブレーションキャンセル"));
    return;
  }
  const std::optional<double> real = parse_real_length_mm(typed->trimmed().toStdString());
  if (!real) {
    prompter().warning(this, QStringLiteral("入力エラー"), QStringLiteral("数値として解釈できません: ") + *typed);
    return;
  }
  if (*real <= 0.0) {
    prompter().warning(this, QStringLiteral("入力エラー"), QStringLiteral("正の数値を入力してください。"));
    return;
  }

  // Real millimetres per drawing millimetre: 30 measured and 3000 typed give 100, shown as 1/100.
  // Two positive numbers can still overflow to infinity or underflow to zero when divided, so the
  // quotient is checked again.
  const double scale = *real / raw;
  if (!std::isfinite(scale) || scale <= 0.0) {
    prompter().warning(this, QStringLiteral("入力エラー"), QStringLiteral("数値として解釈できません: ") + *typed);
    return;
  }
  const double snapped = ScaleDetector::_snap_to_standard(scale).first;
  const CalibrationComparison cmp{raw, *real, scale, snapped};
  // Index of the preselected button in the list below: the standard scale when the deviation is
  // under 0.001, otherwise the exact one.
  const int standard_default = cmp.deviation() < 0.001 ? 1 : 0;
  const int pick = prompter().choice_message(QMessageBox::Question, this, QStringLiteral("縮尺を適用"),
                                             q(calibration_choice_text(cmp)),
                                             {{q(calibration_exact_button(cmp)), QMessageBox::AcceptRole},
                                              {q(calibration_standard_button(cmp)), QMessageBox::ActionRole},
                                              {QStringLiteral("キャンセル"), QMessageBox::RejectRole}},
                                             standard_default);
  std::optional<double> target;
  // The numbers follow the order of the buttons above, so reordering that list means changing
  // these tests too. Any other result, the cancel button included, leaves target empty and nothing
  // is applied.
  if (pick == 0) target = tidy(scale);
  if (pick == 1) target = snapped;
  if (!target) {
    _update_status(QStringLiteral("キャリブレーション結果は適用しませんでした"));
    return;
  }

  // Without existing zones there is nothing to ask, and the result covers the whole drawing.
  bool overwrite = true;
  if (const auto count = _view->_scale_zones.size(); count > 0) {
    const auto answer = prompter().question(
        this, QStringLiteral("既存ゾーンの扱い"),
        QStringLiteral("既にスケールゾーンが %1件定義されています。\n\n").arg(count) + QStringLiteral("Yes: 既存ゾーンを削除して全図面を 1/") +
            denom(*target) +
            QStringLiteral(" で覆う（推奨: 単一スケール図面）\nNo: 既存ゾーンを残して今回のキャリブレーションを追加\n"
                           "Cancel: キャリブレーション結果を適用しない"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    // Anything but an explicit Yes or No counts as a cancel, so no zone is removed or added by
    // default.
    if (answer != QMessageBox::Yes && answer != QMessageBox::No) {
      _update_status(QStringLiteral("キャリブレーションをキャンセルしました"));
      return;
    }
    overwrite = answer == QMessageBox::Yes;
  }
  if (overwrite) {
    _apply_detected_scale_as_zone(*target);
  } else {
    _append_calibration_zone(p1, p2, *target);
  }
  _show_base_scale_in_choice();
  _zone_refresh();
  _update_status(QStringLiteral("✅ キャリブレーション完了: 1/") + denom(*target) + QStringLiteral(" (全図面ゾーン自動作成)"));
}

// Adds a zone around the measured line and keeps the zones already there. A line from (0,0) to
// (1000,0) has w 1000 and h 0, so size is 1000, mx is 500 and my is 150, and the zone starts at
// (-500,-150) and measures 2000 by 300.
void MainWindow::_append_calibration_zone(PointF p1, PointF p2, double target_scale) {
  const double w = std::fabs(p2.x - p1.x), h = std::fabs(p2.y - p1.y);
  // The floor of 100 gives even a very short line a margin of at least 15 on each side. Without a
  // margin taken from size, a horizontal or vertical line would make a zone of no height or width.
  const double size = std::max({w, h, 100.0});
  const double mx = std::max(0.5 * w, 0.15 * size), my = std::max(0.5 * h, 0.15 * size);
  ScaleZone z;
  z.rect = RectF{std::min(p1.x, p2.x) - mx, std::min(p1.y, p2.y) - my, w + 2 * mx, h + 2 * my};
  z.scale = tidy(target_scale);
  // The count is read before the new zone is added, so the first zone takes colour 0, and with six
  // colours the seventh starts over at colour 0.
  z.color = kCalibrationZoneColors[_view->_scale_zones.size() % kCalibrationZoneColors.size()];
  _view->_scale_zones.push_back(z);
}

}  // namespace korvane
