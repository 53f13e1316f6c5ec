/*
 * Turns measurements on the canvas into unfolding records: section profiles (a width W or an area
 * A), runs (a length L) and calculations that multiply the two into an area or a volume. Distance
 * segments are first converted to real metres with the scale of their zone, then a modal dialog
 * lets the user name and confirm them, and the accepted record is added to the canvas's
 * _unfold_profiles, _unfold_runs or _unfold_calcs. Those three lists are the state the methods
 * share. A calculation needs at least one profile, while its length may come from a saved run or
 * be typed. Each addition or deletion marks the window as changed.
 */
#include "ui/window/features/unfold_controller.h"

#include "core/canvas/distance_records.h"
#include "core/figures/manual_shape.h"
#include "core/format/base64.h"
#include "core/format/number_format.h"
#include "core/text/unicode_text.h"
#include "core/tools/unfold.h"
#include "ui/canvas/drawing_view.h"
#include "ui/tools/tool_common.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace korvane {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString fixed(double v, int dp) { return q(format_fixed(v, dp)); }
// Pads with zeros to at least three digits: 7 gives "007", while 1000 keeps its four.
QString three_digits(std::size_t n) { return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')); }

// The first number after "1/" in a zone label ("[1/10]" → 10).
std::optional<double> scale_in_label(const std::string& label) {
  static const QRegularExpression re(QStringLiteral("1/([0-9.]+)"));
  const auto m = re.match(q(label));
  if (!m.hasMatch()) return std::nullopt;
  bool ok = false;
  const double v = m.captured(1).toDouble(&ok);
  return ok ? std::optional<double>(v) : std::nullopt;
}

QString zone_display(const std::vector<std::string>& labels) {
  QStringList parts;
  // An empty label means the base scale and gets a text of its own, so the labels "" and "[1/10]"
  // read （基準縮尺）・[1/10].
  for (const std::string& l : labels) parts << (l.empty() ? QStringLiteral("（基準縮尺）") : q(l));
  return parts.join(QStringLiteral("・"));
}

// The box goes into the layout at the point of the call, so widgets added afterwards stand below
// it. It is returned so that callers can reach the OK button and hold it back.
QDialogButtonBox* ok_cancel(QDialog& dlg, QVBoxLayout* lay) {
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  box->setObjectName(QStringLiteral("buttons"));
  QObject::connect(box, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  lay->addWidget(box);
  return box;
}

// The three bases of a length: centre line, inside and outside faces.
QComboBox* basis_combo() {
  auto* basis = new QComboBox;
  basis->setObjectName(QStringLiteral("basis"));
  // The text is for the user and the data is what ends up in run_basis. _unfold_create_calc finds
  // a run's basis again by this data and falls back to this first entry.
  basis->addItem(QStringLiteral("芯"), QStringLiteral("center"));
  basis->addItem(QStringLiteral("内法"), QStringLiteral("inner"));
  basis->addItem(QStringLiteral("外法"), QStringLiteral("outer"));
  return basis;
}

QLineEdit* name_field(QFormLayout* form, const QString& text) {
  auto* edit = new QLineEdit(text);
  edit->setObjectName(QStringLiteral("name"));
  form->addRow(QStringLiteral("名前:"), edit);
  return edit;
}

QString trimmed_or(const QLineEdit* edit, const QString& fallback) {
  // A text of blanks alone counts as empty and gives the fallback, so records do not get a blank
  // name.
  const QString t = edit->text().trimmed();
  return t.isEmpty() ? fallback : t;
}

}  // namespace

UnfoldController::UnfoldController(WindowServices& window) : _window(window) {}

// Makes one row for each counted segment, with its length in real metres, its zone and its part.
// The rows point into the group's segments, so they hold only while the group stays unchanged.
std::vector<UnfoldSegRow> UnfoldController::_unfold_seg_rows(const DistanceGroup& group) const {
  std::vector<UnfoldSegRow> rows;
  const DrawingView& v = _window.window_canvas();
  for (const DistanceSegment& s : group.segments) {
    // Subtracted segments get no row; a group made only of them gives an empty result, which the
    // callers have to check for.
    if (s.subtract) continue;
    UnfoldSegRow r;
    r.seg = &s;
    r.label = s.label;
    r.mm = s.dist_mm;
    // Without scale zones the factor is 1.0 and the canvas is not asked.
    r.sf = v._scale_zones.empty() ? 1.0 : v.get_scale_factor_for_segment(s.p1, s.p2);
    // Scale factor first, then millimetres to metres: 2500 mm with a factor of 0.5 gives 1.25 m.
    r.m = s.dist_mm * r.sf / 1000.0;
    // The zone label is looked up at the middle of the segment, while the factor above is asked
    // for with both end points.
    r.zone = v.get_zone_label((s.p1.x + s.p2.x) / 2, (s.p1.y + s.p2.y) / 2);
    r.part_kind = s.part_kind.value_or("other");
    rows.push_back(std::move(r));
  }
  return rows;
}

UnfoldZoneSummary UnfoldController::_unfold_zone_summary(const std::vector<UnfoldSegRow>& rows) const {
  // The set removes duplicates and sorts, so the display does not depend on the order of the
  // segments.
  std::set<std::string> labels;
  for (const UnfoldSegRow& r : rows) labels.insert(r.zone);
  UnfoldZoneSummary s;
  const std::vector<std::string> sorted(labels.begin(), labels.end());
  s.crossing = sorted.size() > 1;
  s.display = sorted.empty() ? QStringLiteral("（基準縮尺）") : zone_display(sorted);
  // A single scale can be named only when all rows share one labelled zone. Rows labelled "[1/10]"
  // throughout give 10; a mix of "" and "[1/10]" counts as crossing and leaves the source scale
  // unset.
  if (sorted.size() == 1 && !sorted[0].empty()) s.source_scale = scale_in_label(sorted[0]);
  return s;
}

// Shows the scale the lengths were computed with, warns when several zones are involved, and makes
// the user tick a box before OK can be pressed. Call it after ok_cancel, which makes the button
// passed here.
QCheckBox* UnfoldController::_unfold_scale_confirm_box(QVBoxLayout* layout, const QString& display, bool crossing,
                                                 QPushButton* ok) {
  auto* label = new QLabel(QStringLiteral("この計測の縮尺: ") + display);
  label->setObjectName(QStringLiteral("scale_label"));
  label->setStyleSheet(QStringLiteral("font-weight: bold; color: #4ec9b0;"));
  layout->addWidget(label);
  if (crossing) {
    auto* warn = new QLabel(QStringLiteral(
        "⚠ 複数の縮尺ゾーンを跨いだ計測です。区間ごとに実長化していますが、意図した縮尺か必ず確認してください。"));
    warn->setObjectName(QStringLiteral("scale_warning"));
    warn->setWordWrap(true);
    warn->setStyleSheet(QStringLiteral("color: #ffb74d;"));
    layout->addWidget(warn);
  }
  auto* confirm = new QCheckBox(QStringLiteral("上記の縮尺で確定する（必須）"));
  confirm->setObjectName(QStringLiteral("confirm"));
  layout->addWidget(confirm);
  if (ok) {
    // OK starts disabled to match the unticked box; the connection then works in both directions,
    // so removing the tick locks it again. A null button leaves only the box, without a lock.
    ok->setEnabled(false);
    QObject::connect(confirm, &QCheckBox::toggled, ok, &QPushButton::setEnabled);
  }
  return confirm;
}

// Joins the segments' end points into one line in drawing coordinates. Segments (0,0)-(100,0) and
// (100,0)-(100,50) give three points, because the shared corner is kept once. Where segments do
// not meet, both ends are kept and the line runs across the gap.
PointList UnfoldController::_unfold_polyline_points(const DistanceGroup& group) const {
  PointList pts;
  auto add = [&](const PointF& p) {
    // Only the last kept point is compared, so a closing point equal to the first one stays; the
    // loop test in _unfold_save_run_from_dist relies on that.
    if (!pts.empty() && std::abs(pts.back().x - p.x) <= 0.01 && std::abs(pts.back().y - p.y) <= 0.01) return;
    pts.push_back(p);
  };
  for (const DistanceSegment& s : group.segments) {
    add(s.p1);
    add(s.p2);
  }
  return pts;
}

// Renders the canvas around the points and returns the picture as PNG in base64. No points, an
// empty image, a failed encoding or an exception all give nullopt, so a profile can still be saved
// without its picture.
std::optional<std::string> UnfoldController::_unfold_thumbnail_b64(const PointList& points) {
  if (points.empty()) return std::nullopt;
  try {
    double x0 = points[0].x, y0 = points[0].y, x1 = x0, y1 = y0;
    for (const PointF& p : points) {
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    // A straight horizontal or vertical line has no extent in one direction; the minimum of 1
    // keeps both sides of the box above zero.
    const double w = std::max(x1 - x0, 1.0), h = std::max(y1 - y0, 1.0);
    // The margin on each side is a quarter of the extent plus 200 units: a width of 1000 gets 450
    // left and right, 1900 in all. The fixed part gives small details some surroundings too.
    const double mx = 0.25 * w + 200, my = 0.25 * h + 200;
    const QImage img = _window.window_canvas().images().render_fit_snapshot(1200, 0.03, std::array<double, 4>{x0 - mx, y0 - my, x1 + mx, y1 + my});
    if (img.isNull()) return std::nullopt;
    QByteArray png;
    // The buffer writes into png, which therefore has to outlive it and is read only after save()
    // has succeeded.
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    if (!img.save(&buf, "PNG")) return std::nullopt;
    return base64_encode(std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
  } catch (...) {
    return std::nullopt;
  }
}

QComboBox* UnfoldController::_unfold_part_combo(const std::string& current) {
  auto* combo = new QComboBox;
  // The last entry of PART_KINDS is the default, used when the given key matches none of them.
  int at = static_cast<int>(PART_KINDS.size()) - 1;
  for (std::size_t i = 0; i < PART_KINDS.size(); ++i) {
    // The key travels as item data; the save methods read it back from there and not from the
    // visible label.
    combo->addItem(q(std::string(PART_KINDS[i].label)), q(std::string(PART_KINDS[i].key)));
    if (PART_KINDS[i].key == current) at = static_cast<int>(i);
  }
  combo->setCurrentIndex(at);
  return combo;
}

// Gives the group being measured, or null when the index is out of range, the slot is empty or the
// group has no segments. The canvas keeps ownership, so the pointer is good only while the group
// remains in its list.
const DistanceGroup* UnfoldController::_unfold_current_group() const {
  const auto& groups = _window.window_canvas()._dist_groups;
  const int i = _window.window_canvas()._dist_current_grp;
  if (i < 0 || i >= static_cast<int>(groups.size()) || !groups[i] || groups[i]->segments.empty()) return nullptr;
  return groups[i].get();
}

QString UnfoldController::_unfold_drawing_name() const { return base_name(_window.window_drawing_path()); }

// Saves the current distance group as an open profile whose width W is the sum of its segments.
// The group and the rows point into the canvas and are used again after the dialog, so the groups
// must not be replaced while it is open.
void UnfoldController::_unfold_save_profile_from_dist() {
  DrawingView& v = _window.window_canvas();
  const DistanceGroup* group = _unfold_current_group();
  if (!group) {
    prompter().warning(_window.window_widget(), QStringLiteral("警告"),
                       QStringLiteral("現在の距離グループに計測がありません。\n部分詳細図の断面輪郭に沿って距離計測してから保存してください。"));
    return;
  }
  const std::vector<UnfoldSegRow> rows = _unfold_seg_rows(*group);
  // The group does have segments at this point, but all of them may be subtracted ones, which
  // leaves nothing to add up.
  if (rows.empty()) {
    prompter().warning(_window.window_widget(), QStringLiteral("警告"), QStringLiteral("有効な区間がありません（全区間が除外中）。"));
    return;
  }
  const UnfoldZoneSummary zone = _unfold_zone_summary(rows);
  QDialog dlg(_window.window_widget());
  dlg.setWindowTitle(QStringLiteral("断面プロファイルとして保存（展開幅 W）"));
  auto* lay = new QVBoxLayout(&dlg);
  auto* form = new QFormLayout;
  const QString default_name = group->name.empty()
                                   ? QStringLiteral("プロファイル%1").arg(v._unfold_profiles.size() + 1)
                                   : q(group->name) + QStringLiteral(" 断面");
  QLineEdit* name = name_field(form, default_name);
  lay->addLayout(form);
  auto* table = new QTableWidget(static_cast<int>(rows.size()), 3);
  table->setObjectName(QStringLiteral("segments"));
  table->setHorizontalHeaderLabels({QStringLiteral("区間"), QStringLiteral("長さ (m)"), QStringLiteral("部位")});
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  double total = 0;
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    auto* label = new QTableWidgetItem(q(rows[r].label));
    // Label and length are measured values and cannot be edited here; the part in the third column
    // is the user's only input in the table.
    label->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    table->setItem(r, 0, label);
    auto* len = new QTableWidgetItem(fixed(rows[r].m, 4));
    len->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    table->setItem(r, 1, len);
    table->setCellWidget(r, 2, _unfold_part_combo(rows[r].part_kind));
    total += rows[r].m;
  }
  lay->addWidget(table);
  lay->addWidget(new QLabel(QStringLiteral("展開幅 W 合計: %1 m（%2区間）").arg(fixed(total, 4)).arg(rows.size())));
  QDialogButtonBox* buttons = ok_cancel(dlg, lay);
  _unfold_scale_confirm_box(lay, zone.display, zone.crossing, buttons->button(QDialogButtonBox::Ok));
  if (prompter().exec_dialog(dlg) != QDialog::Accepted) return;

  std::vector<ProfileSegmentInput> segs;
  // Table row r belongs to rows[r], which holds because the table is not sorted. Only the part is
  // read back; the length comes from the row itself, as the cell shows it rounded to four
  // decimals.
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    auto* combo = qobject_cast<QComboBox*>(table->cellWidget(r, 2));
    segs.emplace_back(rows[r].m, combo ? combo->currentData().toString().toStdString() : "other", rows[r].label);
  }
  const PointList points = _unfold_polyline_points(*group);
  ProfileOptions opt;
  opt.width_source = "measured";
  // The drawing name and the zone text are joined with a space; trimming removes that space again
  // when no drawing name is known.
  opt.source_dwg = (_unfold_drawing_name() + QStringLiteral(" ") + zone.display).trimmed().toStdString();
  // Stays unset when the measurement crosses zones, since no single scale would be true for it.
  opt.source_scale = zone.source_scale;
  opt.polyline = points;
  opt.thumbnail_png_b64 = _unfold_thumbnail_b64(points);
  const QString pname = trimmed_or(name, QStringLiteral("プロファイル"));
  // The record joins the list only after make_profile has returned. If the input is refused with
  // an exception, the list and the changed mark stay as they were and the user gets the message.
  try {
    auto rec = std::make_shared<UnfoldRecord>(make_profile(next_profile_id(v._unfold_profiles), pname.toStdString(), segs, opt));
    v._unfold_profiles.push_back(rec);
    _window.window_mark_changed();
    _window.window_status(QStringLiteral("📐 プロファイル保存: %1（W=%2m・%3区間）")
                       .arg(pname, fixed(rec->number("total_width_m").value_or(0), 3))
                       .arg(segs.size()));
  } catch (const std::exception& ex) {
    prompter().warning(_window.window_widget(), QStringLiteral("入力エラー"), QString::fromUtf8(ex.what()));
  }
}

// Makes a profile from typed values: either the area of a closed section, or up to eight lengths
// with their parts for an open one. Nothing is measured, so no scale has to be confirmed and the
// width source is "manual".
void UnfoldController::_unfold_manual_profile() {
  DrawingView& v = _window.window_canvas();
  QDialog dlg(_window.window_widget());
  dlg.setWindowTitle(QStringLiteral("手入力プロファイル"));
  auto* lay = new QVBoxLayout(&dlg);
  auto* form = new QFormLayout;
  QLineEdit* name = name_field(form, QStringLiteral("プロファイル%1").arg(v._unfold_profiles.size() + 1));
  lay->addLayout(form);
  auto* closed = new QCheckBox(QStringLiteral("閉断面（断面積㎡を直接入力＝打設数量㎥用）"));
  closed->setObjectName(QStringLiteral("closed"));
  lay->addWidget(closed);
  auto* area_form = new QFormLayout;
  auto* area = new QDoubleSpinBox;
  area->setObjectName(QStringLiteral("area"));
  area->setRange(0, 10000);
  area->setDecimals(4);
  area->setSuffix(QStringLiteral(" ㎡"));
  // Matches the unticked box, whose toggled signal has not fired yet; without this line both
  // inputs would be open at the start.
  area->setEnabled(false);
  area_form->addRow(QStringLiteral("断面積:"), area);
  lay->addLayout(area_form);
  lay->addWidget(new QLabel(QStringLiteral("展開用: 区間ごとの長さと部位（空行は無視）")));
  auto* table = new QTableWidget(8, 2);
  table->setObjectName(QStringLiteral("segments"));
  table->setHorizontalHeaderLabels({QStringLiteral("長さ (m)"), QStringLiteral("部位")});
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  for (int r = 0; r < 8; ++r) {
    table->setItem(r, 0, new QTableWidgetItem(QString()));
    table->setCellWidget(r, 1, _unfold_part_combo("other"));
  }
  lay->addWidget(table);
  // Only one of the two inputs is enabled at a time, in step with the branch taken after the
  // dialog.
  QObject::connect(closed, &QCheckBox::toggled, &dlg, [area, table](bool on) {
    area->setEnabled(on);
    table->setEnabled(!on);
  });
  ok_cancel(dlg, lay);
  if (prompter().exec_dialog(dlg) != QDialog::Accepted) return;

  const QString pname = trimmed_or(name, QStringLiteral("プロファイル"));
  ProfileOptions opt;
  opt.width_source = "manual";
  std::vector<ProfileSegmentInput> segs;
  if (closed->isChecked()) {
    opt.closed = true;
    opt.section_area_m2 = area->value();
  } else {
    for (int r = 0; r < 8; ++r) {
      const QString text = table->item(r, 0) ? table->item(r, 0)->text().trimmed() : QString();
      // Empty rows may stand anywhere in the table; rows 1 and 3 alone give a profile with two
      // segments.
      if (text.isEmpty()) continue;
      const auto value = text::parse_decimal(text.toStdString());
      // One unreadable length ends the whole save before a record is made, so no profile is stored
      // with a segment left out.
      if (!value) {
        prompter().warning(_window.window_widget(), QStringLiteral("入力エラー"),
                           QStringLiteral("長さ「%1」は数字（m）で入力してください").arg(text));
        return;
      }
      auto* combo = qobject_cast<QComboBox*>(table->cellWidget(r, 1));
      segs.emplace_back(*value, combo ? combo->currentData().toString().toStdString() : "other");
    }
    // Asked only for an open profile; a closed one carries its area and has no segments by design.
    if (segs.empty()) {
      prompter().warning(_window.window_widget(), QStringLiteral("警告"), QStringLiteral("区間が入力されていません。"));
      return;
    }
  }
  try {
    v._unfold_profiles.push_back(
        std::make_shared<UnfoldRecord>(make_profile(next_profile_id(v._unfold_profiles), pname.toStdString(), segs, opt)));
    _window.window_mark_changed();
    _window.window_status(QStringLiteral("📐 手入力プロファイル保存: ") + pname);
  } catch (const std::exception& ex) {
    prompter().warning(_window.window_widget(), QStringLiteral("入力エラー"), QString::fromUtf8(ex.what()));
  }
}

// Saves the current distance group as a run, a length along which a profile can be drawn out. The
// length is the sum of the rows in real metres, while the stored line keeps drawing coordinates.
void UnfoldController::_unfold_save_run_from_dist() {
  DrawingView& v = _window.window_canvas();
  const DistanceGroup* group = _unfold_current_group();
  if (!group) {
    prompter().warning(_window.window_widget(), QStringLiteral("警告"),
                       QStringLiteral("現在の距離グループに計測がありません。\n平面図・屋根伏図でパラペット等の延長を計測してから保存してください。"));
    return;
  }
  const std::vector<UnfoldSegRow> rows = _unfold_seg_rows(*group);
  if (rows.empty()) {
    prompter().warning(_window.window_widget(), QStringLiteral("警告"), QStringLiteral("有効な区間がありません。"));
    return;
  }
  const UnfoldZoneSummary zone = _unfold_zone_summary(rows);
  double length = 0;
  for (const UnfoldSegRow& r : rows) length += r.m;
  const PointList points = _unfold_polyline_points(*group);
  // Closed means at least four points, the fewest for a triangle that returns to its start, with
  // both ends less than 1 unit apart in x and in y. (0,0), (100,0), (100,50), (0.4,0.2) is a loop.
  // The flag changes the label and is_loop, not the length.
  const bool loop = points.size() >= 4 && std::abs(points.front().x - points.back().x) < 1.0 &&
                    std::abs(points.front().y - points.back().y) < 1.0;
  QDialog dlg(_window.window_widget());
  dlg.setWindowTitle(QStringLiteral("延長（Run）として保存"));
  auto* lay = new QVBoxLayout(&dlg);
  auto* form = new QFormLayout;
  QLineEdit* name =
      name_field(form, group->name.empty() ? QStringLiteral("延長%1").arg(v._unfold_runs.size() + 1) : q(group->name));
  auto* zone_edit = new QLineEdit(QStringLiteral("屋根1"));
  zone_edit->setObjectName(QStringLiteral("zone"));
  form->addRow(QStringLiteral("Zone（屋根1 等）:"), zone_edit);
  QComboBox* basis = basis_combo();
  form->addRow(QStringLiteral("拾い基準:"), basis);
  lay->addLayout(form);
  auto* summary = new QLabel(QStringLiteral("延長 L: %1 m（%2区間%3）")
                                 .arg(fixed(length, 4))
                                 .arg(rows.size())
                                 .arg(loop ? QStringLiteral("・閉ループ=周長") : QString()));
  summary->setObjectName(QStringLiteral("summary"));
  lay->addWidget(summary);
  QDialogButtonBox* buttons = ok_cancel(dlg, lay);
  _unfold_scale_confirm_box(lay, zone.display, zone.crossing, buttons->button(QDialogButtonBox::Ok));
  if (prompter().exec_dialog(dlg) != QDialog::Accepted) return;

  // A run is filled in here field by field. _unfold_create_calc reads the keys run_id, name,
  // zone_id, length_m, run_basis and polyline_wkt by these exact names, so a renamed key has to
  // change there as well.
  auto rec = std::make_shared<UnfoldRecord>();
  nlohmann::ordered_json& f = rec->fields;
  f["run_id"] = next_run_id(v._unfold_runs);
  f["name"] = trimmed_or(name, QStringLiteral("延長")).toStdString();
  f["zone_id"] = trimmed_or(zone_edit, QStringLiteral("Zone")).toStdString();
  // Rounded to four decimals, a tenth of a millimetre: 12.34567 becomes 123456.7, then 123457,
  // then 12.3457.
  f["length_m"] = std::round(length * 10000.0) / 10000.0;
  f["run_source"] = "measured";
  f["run_basis"] = basis->currentData().toString().toStdString();
  f["polyline_wkt"] = polyline_wkt(points);
  // The key is written even without a single scale, with null as its value.
  f["source_scale"] = zone.source_scale ? nlohmann::ordered_json(*zone.source_scale) : nlohmann::ordered_json(nullptr);
  f["is_loop"] = loop;
  v._unfold_runs.push_back(rec);
  _window.window_mark_changed();
  _window.window_status(QStringLiteral("📏 延長保存: %1（L=%2m）").arg(name->text(), fixed(length, 3)));
}

// Saves a closed manual shape as a profile with a section area A, meant for volumes. All usable
// shapes are offered in one box, and the scale shown follows the chosen one.
void UnfoldController::_unfold_save_section_from_manual() {
  DrawingView& v = _window.window_canvas();
  // One entry of the shape box with its computed values. The shape pointer belongs to the canvas
  // and is used after the dialog, so the shape has to stay in _manual_shapes until then.
  struct Choice {
    const ManualShape* shape;
    double sf, area_m2;
    std::vector<std::string> labels;
    bool crossing;
  };
  std::vector<Choice> choices;
  for (const auto& s : v._manual_shapes) {
    // Open shapes, shapes without a positive area and empty slots cannot give a section. A shape
    // without vertices is left out as well, so each choice has at least one zone label.
    if (!s || !s->closed || !(s->area > 0) || s->vertices.empty()) continue;
    Choice c{s.get(), 1.0, 0.0, {}, false};
    c.sf = v.get_scale_factor_for_manual(*s);
    std::set<std::string> labels;
    // The zone of every vertex is collected, so a shape that reaches into a second zone with one
    // corner already counts as crossing.
    for (const PointF& p : s->vertices) labels.insert(v.get_zone_label(p.x, p.y));
    c.labels.assign(labels.begin(), labels.end());
    // An area takes the scale factor squared, then mm² become m²: 4,000,000 mm² with a factor of
    // 0.5 gives 1 ㎡. Using the factor once would give 2.
    c.area_m2 = s->area * c.sf * c.sf / 1'000'000.0;
    c.crossing = c.labels.size() > 1;
    choices.push_back(std::move(c));
  }
  if (choices.empty()) {
    prompter().warning(_window.window_widget(), QStringLiteral("警告"),
                       QStringLiteral("閉じた手動計測図形がありません。\n部分詳細図で断面の輪郭を手動計測（閉図形）してから保存してください。"));
    return;
  }
  QDialog dlg(_window.window_widget());
  dlg.setWindowTitle(QStringLiteral("断面プロファイルとして保存（断面積 A・㎥用）"));
  auto* lay = new QVBoxLayout(&dlg);
  auto* form = new QFormLayout;
  auto* shapes = new QComboBox;
  shapes->setObjectName(QStringLiteral("shape"));
  // Items are added in the order of choices, and the box index is later used directly as an index
  // into that vector.
  for (const Choice& c : choices) shapes->addItem(q(c.shape->label) + QStringLiteral("  ") + fixed(c.area_m2, 4) + QStringLiteral(" ㎡"));
  form->addRow(QStringLiteral("図形:"), shapes);
  QLineEdit* name = name_field(form, QStringLiteral("断面%1").arg(v._unfold_profiles.size() + 1));
  lay->addLayout(form);
  auto* info = new QLabel;
  info->setObjectName(QStringLiteral("info"));
  lay->addWidget(info);
  auto* scale = new QLabel;
  scale->setObjectName(QStringLiteral("scale_label"));
  scale->setStyleSheet(QStringLiteral("font-weight: bold; color: #4ec9b0;"));
  lay->addWidget(scale);
  auto* confirm = new QCheckBox(QStringLiteral("上記の縮尺で確定する（必須）"));
  confirm->setObjectName(QStringLiteral("confirm"));
  lay->addWidget(confirm);
  auto* warn = new QLabel;
  warn->setObjectName(QStringLiteral("scale_warning"));
  warn->setStyleSheet(QStringLiteral("color: #ffb74d;"));
  lay->addWidget(warn);
  QDialogButtonBox* buttons = ok_cancel(dlg, lay);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  // The same lock on OK as in _unfold_scale_confirm_box, built by hand because the scale and
  // warning labels change with the chosen shape.
  ok->setEnabled(false);
  QObject::connect(confirm, &QCheckBox::toggled, ok, &QPushButton::setEnabled);
  // Shape box and choices are captured by reference and the labels as pointer copies; the lambda
  // is therefore only good while this function runs, which the modal dialog ensures.
  auto show_choice = [&, info, scale, warn] {
    const Choice& c = choices[std::max(0, shapes->currentIndex())];
    scale->setText(QStringLiteral("この図形の縮尺: ") + zone_display(c.labels));
    info->setText(QStringLiteral("断面積 A = %1 ㎡（生面積 %2 mm² × sf²）")
                      .arg(fixed(c.area_m2, 4), q(_fmt_round(c.shape->area, 0, true))));
    warn->setText(c.crossing ? QStringLiteral("⚠ 複数の縮尺ゾーンを跨いでいます。確認してください。") : QString());
  };
  // The first item was selected while the box was being filled, before anything was connected, so
  // the labels need this one call to show it.
  show_choice();
  QObject::connect(shapes, qOverload<int>(&QComboBox::currentIndexChanged), &dlg, [show_choice](int) { show_choice(); });
  if (prompter().exec_dialog(dlg) != QDialog::Accepted) return;

  const Choice& c = choices[std::max(0, shapes->currentIndex())];
  const QString pname = trimmed_or(name, QStringLiteral("断面"));
  ProfileOptions opt;
  opt.width_source = "measured";
  opt.closed = true;
  opt.section_area_m2 = c.area_m2;
  opt.source_dwg = _unfold_drawing_name().toStdString();
  if (!c.labels.empty() && !c.labels[0].empty()) opt.source_scale = scale_in_label(c.labels[0]);
  opt.polyline = c.shape->vertices;
  opt.thumbnail_png_b64 = _unfold_thumbnail_b64(c.shape->vertices);
  try {
    // The segment list is empty because a closed section is described by its area alone. As with
    // the other profiles, the list grows only when make_profile does not throw.
    v._unfold_profiles.push_back(
        std::make_shared<UnfoldRecord>(make_profile(next_profile_id(v._unfold_profiles), pname.toStdString(), {}, opt)));
    _window.window_mark_changed();
    _window.window_status(QStringLiteral("📐 断面プロファイル保存: %1（A=%2㎡）").arg(pname, fixed(c.area_m2, 4)));
  } catch (const std::exception& ex) {
    prompter().warning(_window.window_widget(), QStringLiteral("入力エラー"), QString::fromUtf8(ex.what()));
  }
}

// Multiplies a profile by a length: an open profile gives an area (W × L), a closed one a volume
// (A × L). The dialog previews the product, and after OK make_unfold_calc builds the record with
// its elements.
void UnfoldController::_unfold_create_calc() {
  DrawingView& v = _window.window_canvas();
  if (v._unfold_profiles.empty()) {
    prompter().warning(_window.window_widget(), QStringLiteral("警告"),
                       QStringLiteral("プロファイルがありません。\n先に「プロファイル保存」（距離計測）または「断面プロファイル保存」（手動計測の閉図形）を行ってください。"));
    return;
  }
  QDialog dlg(_window.window_widget());
  dlg.setWindowTitle(QStringLiteral("展開計算を作成（Profile × Run）"));
  auto* lay = new QVBoxLayout(&dlg);
  auto* form = new QFormLayout;
  auto* profiles = new QComboBox;
  profiles->setObjectName(QStringLiteral("profile"));
  // Entries follow the order of _unfold_profiles, so the box index picks the profile both in the
  // preview and after OK.
  for (const auto& p : v._unfold_profiles) {
    const QString head = q(p->text("profile_id")) + " " + q(p->text("name")) + "  ";
    profiles->addItem(p->flag("closed")
                          ? head + "A=" + fixed(p->number("section_area_m2").value_or(0), 3) + QStringLiteral("㎡（閉断面→㎥）")
                          : head + "W=" + fixed(p->number("total_width_m").value_or(0), 3) + QStringLiteral("m（展開→㎡）"));
  }
  form->addRow(QStringLiteral("プロファイル:"), profiles);
  auto* use_run = new QRadioButton(QStringLiteral("保存済み延長:"));
  use_run->setObjectName(QStringLiteral("use_run"));
  auto* runs = new QComboBox;
  runs->setObjectName(QStringLiteral("run"));
  for (const auto& r : v._unfold_runs) {
    runs->addItem(q(r->text("run_id")) + " " + q(r->text("name")) + "  L=" + fixed(r->number("length_m").value_or(0), 3) +
                  "m（" + q(r->text("zone_id")) + "）");
  }
  form->addRow(use_run, runs);
  auto* use_typed = new QRadioButton(QStringLiteral("延長を手入力 (m):"));
  use_typed->setObjectName(QStringLiteral("use_typed"));
  auto* typed = new QDoubleSpinBox;
  typed->setObjectName(QStringLiteral("length"));
  typed->setRange(0, 100000);
  typed->setDecimals(3);
  form->addRow(use_typed, typed);
  auto* group = new QButtonGroup(&dlg);
  group->addButton(use_run);
  group->addButton(use_typed);
  // Without saved runs only typing a length remains, so the run choice is locked; otherwise a
  // saved run is preselected.
  if (v._unfold_runs.empty()) {
    use_typed->setChecked(true);
    use_run->setEnabled(false);
    runs->setEnabled(false);
  } else {
    use_run->setChecked(true);
  }
  auto* zone = new QLineEdit;
  zone->setObjectName(QStringLiteral("zone"));
  form->addRow(QStringLiteral("Zone:"), zone);
  auto* element = new QLineEdit;
  element->setObjectName(QStringLiteral("element"));
  element->setToolTip(QStringLiteral("生成される要素のID基幹。例: RF-Z001-PARA-N\n区間ごとに -TOP/-INNER/-OUTER…（閉断面は -CN）が付きます。"));
  form->addRow(QStringLiteral("要素ID（基幹）:"), element);
  QComboBox* basis = basis_combo();
  form->addRow(QStringLiteral("拾い基準:"), basis);
  auto* adjust = new QDoubleSpinBox;
  adjust->setObjectName(QStringLiteral("adjust"));
  adjust->setRange(-1000, 1000);
  adjust->setDecimals(3);
  form->addRow(QStringLiteral("出隅入隅補正 (m):"), adjust);
  lay->addLayout(form);
  auto* preview = new QLabel;
  preview->setObjectName(QStringLiteral("preview"));
  preview->setWordWrap(true);
  preview->setStyleSheet(QStringLiteral("color: #4ec9b0;"));
  lay->addWidget(preview);
  ok_cancel(dlg, lay);

  // Counts on from the calculations there are: with none yet, the suggestion is RF-Z001-UF. It
  // also serves as the fallback when the field is left blank.
  const QString default_element = QStringLiteral("RF-Z%1-UF").arg(three_digits(v._unfold_calcs.size() + 1));
  // Null means that the length is typed. The preview, the zone fallback and the record's run
  // source all ask this one function, so they agree on where the length comes from.
  auto chosen_run = [&]() -> const UnfoldRecord* {
    if (!use_run->isChecked() || v._unfold_runs.empty() || runs->currentIndex() < 0) return nullptr;
    return v._unfold_runs[static_cast<std::size_t>(runs->currentIndex())].get();
  };
  auto current_length = [&] {
    const UnfoldRecord* run = chosen_run();
    return run ? run->number("length_m").value_or(0.0) : typed->value();
  };
  // Fills in suggestions and recomputes the preview. Zone and element ID are filled only while
  // empty, so text already there is kept; the basis is taken from the chosen run on every call.
  auto refresh = [&] {
    if (const UnfoldRecord* run = chosen_run()) {
      if (zone->text().isEmpty()) zone->setText(q(run->text("zone_id")));
      const int at = basis->findData(q(run->text("run_basis")));
      basis->setCurrentIndex(at >= 0 ? at : 0);
    }
    if (element->text().isEmpty()) element->setText(default_element);
    // The corner adjustment may be negative: a run of 10 m with -0.5 leaves 9.5 m. When nothing
    // positive remains, the label asks for a length and shows no product.
    const double l_eff = current_length() + adjust->value();
    if (l_eff <= 0) {
      preview->setText(QStringLiteral("延長を入力してください。"));
      return;
    }
    const UnfoldRecord& p = *v._unfold_profiles[static_cast<std::size_t>(std::max(0, profiles->currentIndex()))];
    if (p.flag("closed")) {
      const double a = p.number("section_area_m2").value_or(0);
      // For a closed profile of 0.25 ㎡ and 9.5 m the preview reads 2.375 ㎥.
      preview->setText(QStringLiteral("体積 = %1 ㎡ × %2 m = %3 ㎥").arg(fixed(a, 3), fixed(l_eff, 3), fixed(a * l_eff, 3)));
    } else {
      // An open profile of 0.6 m along 10 m shows 6 ㎡, together with the number of its segments,
      // since elements are made per segment.
      const double w = p.number("total_width_m").value_or(0);
      const std::size_t n = p.fields.contains("segments") ? p.fields["segments"].size() : 0;
      preview->setText(QStringLiteral("面積 = %1 m × %2 m = %3 ㎡（区間%4件を要素生成）")
                           .arg(fixed(w, 3), fixed(l_eff, 3), fixed(w * l_eff, 3))
                           .arg(n));
    }
  };
  // Called once by hand, as the widgets got their first values before the connections below
  // existed.
  refresh();
  QObject::connect(profiles, qOverload<int>(&QComboBox::currentIndexChanged), &dlg, [&](int) { refresh(); });
  QObject::connect(runs, qOverload<int>(&QComboBox::currentIndexChanged), &dlg, [&](int) { refresh(); });
  QObject::connect(typed, qOverload<double>(&QDoubleSpinBox::valueChanged), &dlg, [&](double) { refresh(); });
  QObject::connect(adjust, qOverload<double>(&QDoubleSpinBox::valueChanged), &dlg, [&](double) { refresh(); });
  // The two radio buttons exclude each other, so this one toggles whichever is pressed and a
  // single connection covers both.
  QObject::connect(use_run, &QRadioButton::toggled, &dlg, [&](bool) { refresh(); });
  if (prompter().exec_dialog(dlg) != QDialog::Accepted) return;

  const UnfoldRecord& profile = *v._unfold_profiles[static_cast<std::size_t>(std::max(0, profiles->currentIndex()))];
  const UnfoldRecord* run = chosen_run();
  CalcOptions opt;
  opt.element_id = trimmed_or(element, default_element).toStdString();
  // The typed zone wins, then the zone of the chosen run, and the plain word "Zone" is the last
  // resort. A field of blanks counts as empty.
  opt.zone_id = zone->text().trimmed().isEmpty() ? (run && !run->text("zone_id").empty() ? run->text("zone_id") : "Zone")
                                                 : zone->text().trimmed().toStdString();
  // Length and corner adjustment are handed over as separate values, not as the sum that the
  // preview uses.
  opt.run_length_m = current_length();
  opt.run_source = run ? "measured" : "manual";
  opt.run_basis = basis->currentData().toString().toStdString();
  opt.corner_adjust_m = adjust->value();
  try {
    auto calc = std::make_shared<UnfoldRecord>(make_unfold_calc(next_calc_id(v._unfold_calcs), profile, opt));
    // The run's line is copied into the calculation, which keeps it independently of the run
    // record. A typed length has no line, and the key is then left out.
    if (run && !run->text("polyline_wkt").empty()) calc->fields["run_polyline_wkt"] = run->text("polyline_wkt");
    v._unfold_calcs.push_back(calc);
    _window.window_mark_changed();
    const std::size_t elements = calc->fields.contains("elements") ? calc->fields["elements"].size() : 0;
    _window.window_status(QStringLiteral("✖ 展開計算 %1 を作成（要素%2件）").arg(q(calc->text("calc_id"))).arg(elements));
    QStringList lines;
    for (const std::string& l : calc_summary_lines(*calc, profile)) lines << q(l);
    prompter().information(_window.window_widget(), QStringLiteral("展開計算を作成しました"),
                           lines.join('\n') + QStringLiteral("\n\n（求積書のExcel/PDFに自動掲載されます）"));
  } catch (const std::exception& ex) {
    prompter().warning(_window.window_widget(), QStringLiteral("入力エラー"), QString::fromUtf8(ex.what()));
  }
}

// Composes one line of the list: the ID, the first summary line and the quantity. When the profile
// is not found, or its summary fails or is empty, the ID takes the place of the summary so that
// the entry can still be listed and deleted.
QString UnfoldController::_unfold_list_line(const UnfoldRecord& calc) const {
  const DrawingView& v = _window.window_canvas();
  const QString id = q(calc.text("calc_id"));
  QString head = id;
  if (const UnfoldRecord* p = find_profile(v._unfold_profiles, calc.text("profile_id"))) {
    try {
      const auto lines = calc_summary_lines(calc, *p);
      if (!lines.empty()) head = q(lines[0]);
    } catch (...) {
    }
  }
  // The mode "section" stands for a closed profile and shows the volume; other modes show the
  // area.
  const bool section = calc.text("calc_mode") == "section";
  const QString qty = section ? fixed(calc.number("volume_m3").value_or(0), 2) + QStringLiteral(" ㎥")
                              : fixed(calc.number("area_m2").value_or(0), 2) + QStringLiteral(" ㎡");
  return id + QStringLiteral("  ") + head + QStringLiteral("  = ") + qty;
}

void UnfoldController::_unfold_list_dialog() {
  DrawingView& v = _window.window_canvas();
  QDialog dlg(_window.window_widget());
  dlg.setWindowTitle(QStringLiteral("断面展開 一覧"));
  dlg.resize(560, 420);
  auto* lay = new QVBoxLayout(&dlg);
  lay->addWidget(new QLabel(QStringLiteral("プロファイル %1件 / 延長 %2件 / 展開計算 %3件")
                                .arg(v._unfold_profiles.size())
                                .arg(v._unfold_runs.size())
                                .arg(v._unfold_calcs.size())));
  auto* list = new QListWidget;
  list->setObjectName(QStringLiteral("calcs"));
  // One item per calculation in the order of _unfold_calcs; the delete button depends on list row
  // and vector index being the same.
  for (const auto& c : v._unfold_calcs) list->addItem(_unfold_list_line(*c));
  lay->addWidget(list);
  auto* del = new QPushButton(QStringLiteral("選択した展開計算を削除"));
  del->setObjectName(QStringLiteral("delete"));
  QObject::connect(del, &QPushButton::clicked, &dlg, [this, list, &v] {
    const int row = list->currentRow();
    // With no selection the current row is -1, and the click does nothing.
    if (row < 0 || row >= static_cast<int>(v._unfold_calcs.size())) return;
    // The ID is copied before the erase because the record may be gone when the status text is
    // written.
    const QString id = q(v._unfold_calcs[static_cast<std::size_t>(row)]->text("calc_id"));
    v._unfold_calcs.erase(v._unfold_calcs.begin() + row);
    // takeItem only removes the item from the list and hands it over, so it has to be deleted
    // here. Vector and list lose the same row together, which keeps their indexes equal for the
    // next click.
    delete list->takeItem(row);
    _window.window_mark_changed();
    _window.window_status(QStringLiteral("展開計算 %1 を削除").arg(id));
  });
  lay->addWidget(del);
  auto* close = new QDialogButtonBox(QDialogButtonBox::Close);
  // The Close button of a button box reports through rejected, not accepted.
  QObject::connect(close, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  lay->addWidget(close);
  // The result is not looked at: deletions take effect at the click, and closing the dialog does
  // not undo them.
  prompter().exec_dialog(dlg);
}

}  // namespace korvane
