/*
 * Works out interior finish quantities (floor, ceiling, wall, baseboard) for the rooms measured on
 * the canvas. collect_rooms turns figures and closed manual shapes into rooms with a geometric
 * key, compute joins them with the user's inputs stored under that key, and the dialog shows the
 * outcome. The inputs belong to the canvas, not to the dialog, so they are still there when it is
 * opened again. An edit goes through the same path each time: change the stored inputs, _store,
 * then _recompute, which refreshes the result cells, totals and messages. refresh collects the
 * rooms anew and must carry old keys over before it looks up any input.
 */
#include "ui/tools/room_finish_dialog.h"

#include "core/figures/area_math.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/text/unicode_text.h"
#include "core/tools/override_keys.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/window_services.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace room_finish_window {

namespace {

QString general(double v) { return QString::fromStdString(format_general(v, 6)); }
std::string fixed(double v, int dp) { return _fmt_round(v, dp, true); }
std::string fixed_or_empty(const std::optional<double>& v, int dp) { return v ? fixed(*v, dp) : std::string(); }

// Reads pts[0], so the list must not be empty; collect_rooms passes only outlines of three or more
// points. The result is min x, min y, max x, max y.
ToolBox bbox_of(const PointList& pts) {
  ToolBox b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (const PointF& p : pts) {
    b[0] = std::min(b[0], p.x), b[1] = std::min(b[1], p.y);
    b[2] = std::max(b[2], p.x), b[3] = std::max(b[3], p.y);
  }
  return b;
}

// The legacy area keys, then the legacy position keys, of a room.
std::vector<std::string> prefixed_legacy_keys(const char* prefix, double x, double y, double area) {
  // The order matters: migrate_old_keys takes the first key that matches, so a match that includes
  // the area wins over one by position alone.
  const LegacyKeys legacy = legacy_keys(x, y, area);
  std::vector<std::string> out;
  for (const std::string& k : legacy.area_keys) out.push_back(prefix + k);
  for (const std::string& k : legacy.pos_keys) out.push_back(prefix + k);
  return out;
}

}  // namespace

// Returns measured figures first, then manual shapes. Excluded, deleted and open ones, and those
// with fewer than three points, are no rooms. The prefixes "m:" and "h:" keep a figure and a
// manual shape at the same place from sharing inputs.
std::vector<CollectedRoom> collect_rooms(CanvasModel& canvas, const std::string& mode) {
  std::vector<CollectedRoom> out;
  CanvasModel* const view = &canvas;
  const bool zoned = !view->_scale_zones.empty();
  const FigureLabelMap labels = view->figure_labels();
  for (const EntityPtr& e : view->figure_all_order()) {
    if (!e || e->subtract || e->deleted) continue;
    const PointList pts = xy_list(e->points);
    if (pts.size() < 3) continue;
    const double f = figure_scale_factor(*view, *e);
    CollectedRoom r;
    // The key is made from the centre and the unscaled area, so changing the drawing's scale
    // leaves a room's inputs attached.
    r.key = "m:" + area_key(e->centroid.x, e->centroid.y, e->area);
    r.key_old = "m:" + pos_key(e->centroid.x, e->centroid.y);
    r.keys_legacy = prefixed_legacy_keys("m:", e->centroid.x, e->centroid.y, e->area);
    r.kind = "measure";
    const auto it = labels.find(e.get());
    // A figure without a label, or with an empty one, is listed as "?".
    r.label = it == labels.end() || it->second.empty() ? "?" : it->second;
    const auto& groups = view->_measure_groups;
    if (!groups.empty()) {
      // A group index outside the list falls back to the first group, in the same way for both
      // sorts of room.
      const int idx = e->measure_group >= 0 && e->measure_group < static_cast<int>(groups.size()) ? e->measure_group : 0;
      r.group = groups[idx].name;
      r.deduct_group = groups[idx].deduct;
    }
    // The factor counts twice for an area and once for a length. With f = 2, an area of 3,000,000
    // mm² becomes 12.00 m² and a perimeter of 7,000 mm becomes 14 m. The perimeter is not rounded
    // here.
    r.area_m2 = _truncate_area(e->area * f * f / 1'000'000.0, 2, mode);
    r.perimeter_m = polygon_perimeter(pts) * f / 1000.0;
    r.bbox = bbox_of(pts);
    out.push_back(std::move(r));
  }
  for (const auto& shape : view->_manual_shapes) {
    if (!shape || !shape->closed || shape->subtract) continue;
    const PointList pts = xy_list(shape->vertices);
    if (pts.size() < 3) continue;
    double cx = 0, cy = 0;
    // This is the mean of the corners, not the centre of area; a 4000 x 3000 rectangle at the
    // origin gives (2000, 1500). It serves both as the key's position and as the point where the
    // scale is looked up.
    for (const PointF& p : pts) cx += p.x, cy += p.y;
    cx /= static_cast<double>(pts.size());
    cy /= static_cast<double>(pts.size());
    double f = 1.0;
    // Without scale zones the factor stays 1. It also stays 1 when the lookup throws, so one shape
    // cannot stop the whole list.
    if (zoned) {
      try {
        f = view->get_scale_factor(cx, cy);
      } catch (...) {
        f = 1.0;
      }
    }
    CollectedRoom r;
    // The absolute value keeps the key the same whichever way round the corners were drawn.
    r.key = "h:" + area_key(cx, cy, std::abs(_precision_shoelace(pts)));
    r.key_old = "h:" + pos_key(cx, cy);
    r.keys_legacy = prefixed_legacy_keys("h:", cx, cy, std::abs(_precision_shoelace(pts)));
    r.kind = "manual";
    r.label = "手動 " + shape->label;
    const auto& groups = view->_manual_groups;
    if (!groups.empty()) {
      const int idx = shape->group_id >= 0 && shape->group_id < static_cast<int>(groups.size()) ? shape->group_id : 0;
      r.group = groups[idx].name;
      r.deduct_group = groups[idx].deduct;
    }
    // The canvas gives this area in square metres already, so f is needed only for the perimeter
    // below.
    r.area_m2 = _truncate_area(view->get_manual_shape_area_m2(*shape), 2, mode);
    r.perimeter_m = polygon_perimeter(pts) * f / 1000.0;
    r.bbox = bbox_of(pts);
    out.push_back(std::move(r));
  }
  return out;
}

// The user's own choice wins in both directions. Without one, a room counts unless its group is a
// deducting one.
bool room_used(const CollectedRoom& room, const RoomFinishRoom* room_input) {
  if (room_input && room_input->use) return *room_input->use;
  return !room.deduct_group;
}

// A room whose openings cannot be read adds an error but keeps its place in the list, while a
// failure in building the rows drops them all. row_keys runs parallel to rows, because rooms not
// in use leave gaps that make the index into the room list useless.
Computation compute(const std::vector<CollectedRoom>& rooms, const RoomFinishInputs& inputs) {
  Computation c;
  // A threshold of 0 lets every opening be deducted; the option raises it so that small ones are
  // left in the wall.
  const double threshold = inputs.min_deduct ? SEKISAN_MIN_DEDUCT_M2 : 0.0;
  std::vector<RoomInput> room_inputs;
  for (const CollectedRoom& room : rooms) {
    const auto it = inputs.rooms.find(room.key);
    const RoomFinishRoom* rec = it == inputs.rooms.end() ? nullptr : &it->second;
    if (!room_used(room, rec)) continue;
    RoomInput in;
    in.label = room.label;
    in.group = room.group;
    in.area_m2 = room.area_m2;
    in.perimeter_m = room.perimeter_m;
    // Left unset when the room has no height of its own, so that the default passed to
    // build_finish_rows can apply.
    if (rec) in.ceiling_height_mm = rec->height_mm;
    const std::string text = rec && rec->openings ? *rec->openings : std::string();
    try {
      std::vector<OpeningValue> openings;
      for (Opening& o : parse_openings_text(text)) openings.emplace_back(std::move(o));
      // Assigned only after the whole text was parsed, so a half-read list is never used.
      in.openings = std::move(openings);
    } catch (const std::exception& ex) {
      // _recompute finds the faulty cell by this "label: " beginning, so the two must keep the
      // same form.
      c.errors.push_back(room.label + ": " + ex.what());
      // Marks the openings as unknown, which differs from an empty list meaning that the room has
      // none.
      in.openings = std::monostate{};
    }
    in.baseboard = rec && rec->baseboard ? *rec->baseboard : true;
    room_inputs.push_back(std::move(in));
    // Pushed together with the input; rows and keys match only as long as build_finish_rows gives
    // one row for each input, in the same order.
    c.row_keys.push_back(room.key);
  }
  try {
    FinishRows rows = build_finish_rows(room_inputs, inputs.height_mm, threshold);
    c.rows = std::move(rows.rows);
    c.totals = std::move(rows.totals);
  } catch (const std::exception& ex) {
    // Rows and keys are emptied together so that no key points at a missing row. Errors gathered
    // from single rooms are kept.
    c.rows.clear();
    c.row_keys.clear();
    c.totals.reset();
    c.errors.push_back(ex.what());
  }
  return c;
}

// Moves inputs saved under earlier key forms to the present key. A room that already has an entry
// under its present key is left alone, so newer input is not overwritten.
void migrate_old_keys(RoomFinishInputs& inputs, const std::vector<CollectedRoom>& rooms) {
  if (inputs.rooms.empty()) return;
  std::vector<std::string> moved;
  for (const CollectedRoom& room : rooms) {
    if (inputs.rooms.count(room.key)) continue;
    auto old = inputs.rooms.end();
    for (const std::string& k : room.keys_legacy) {
      if ((old = inputs.rooms.find(k)) != inputs.rooms.end()) break;
    }
    // The plain position key is the last resort, tried after all the legacy ones.
    if (old == inputs.rooms.end()) old = inputs.rooms.find(room.key_old);
    if (old == inputs.rooms.end()) continue;
    inputs.rooms[room.key] = old->second;
    // Removal waits until every room has been looked at. Two rooms that share an old key therefore
    // both receive its input, and the second erase of that key simply finds nothing.
    moved.push_back(old->first);
  }
  for (const std::string& k : moved) inputs.rooms.erase(k);
}

// The result has three forms: no value means rejected, a value with a message means accepted with
// a warning, and 0 without a message means the field was left blank.
std::pair<std::optional<double>, QString> parse_height_mm(const QString& typed) {
  // NFKC turns full-width characters into plain ones. Typed "２，４００ｍｍ" becomes "2,400mm", then
  // "2400mm" without the comma, and finally 2400 without the unit.
  QString t = QString::fromStdString(text::trim(text::nfkc(typed.toStdString())));
  t.remove(QLatin1Char(','));
  if (t.endsWith(QStringLiteral("mm"), Qt::CaseInsensitive)) t.chop(2);
  t = t.trimmed();
  if (t.isEmpty()) return {0.0, QString()};
  const QString lower = t.toLower();
  // These spellings are numbers to some parsers and not to others. Naming them here gives them the
  // range message in either case.
  const bool special = lower == "nan" || lower == "inf" || lower == "-inf" || lower == "+inf" || lower == "infinity";
  const auto value = text::parse_decimal(t.toStdString());
  if (!value && !special) {
    return {std::nullopt, QStringLiteral("天井高さ「%1」は数字（mm）で入力してください（例: 2400）").arg(typed)};
  }
  // special is tested first because value may be empty then and must not be dereferenced.
  if (special || *value < 0 || *value > MAX_STORED_HEIGHT_MM) {
    return {std::nullopt, QStringLiteral("天井高さ「%1」は 0〜100,000 mm で入力してください").arg(typed)};
  }
  // A height this low is still returned, and so it is stored and used; the message only warns that
  // metres may have been typed.
  if (*value > 0 && *value < HEIGHT_LOW_MM) {
    return {*value, QStringLiteral("天井高さ %1 mm は低すぎます。mm で入力してください（2.4 m なら 2400）").arg(general(*value))};
  }
  return {*value, QString()};
}

// Floor and ceiling are shown in any case, with 0 for an absent sum, whereas wall and baseboard
// appear only when there is a sum for them.
QString total_text(const std::optional<FinishTotals>& totals) {
  if (!totals || totals->room_count == 0)
    return QStringLiteral("対象の部屋がありません（計測した図形か、手動計測の閉じた図形を対象にしてください）");
  QStringList parts;
  parts << QStringLiteral("部屋 %1 室").arg(totals->room_count);
  parts << QStringLiteral("床 %1 ㎡").arg(QString::fromStdString(fixed(totals->floor_m2.value_or(0), 2)));
  parts << QStringLiteral("天井 %1 ㎡").arg(QString::fromStdString(fixed(totals->ceiling_m2.value_or(0), 2)));
  if (totals->wall_m2) {
    parts << QStringLiteral("壁 %1 ㎡（開口部 %2 ㎡ を差し引き）")
                 .arg(QString::fromStdString(fixed(*totals->wall_m2, 2)),
                      QString::fromStdString(fixed(totals->opening_m2.value_or(0), 2)));
  }
  if (totals->baseboard_m) parts << QStringLiteral("巾木 %1 m").arg(QString::fromStdString(fixed(*totals->baseboard_m, 2)));
  QString text = QStringLiteral("合計: ") + parts.join(QStringLiteral("・"));
  // Explains why the wall total can be smaller than expected: rooms without any height contribute
  // no wall.
  if (totals->no_height_count > 0)
    text += QStringLiteral("\n天井高さが未入力の部屋 %1 室は壁を出していません").arg(totals->no_height_count);
  return text;
}

}  // namespace room_finish_window

using namespace room_finish_window;

namespace {

// The flags leave out editing, so the user can select and copy the cell's row but not type into
// it.
QTableWidgetItem* read_only(const QString& text, bool number = false) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return item;
}

QTableWidgetItem* check_item(bool on) {
  auto* item = new QTableWidgetItem;
  item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  return item;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// An absent quantity gives empty text, so it is not confused with 0.00.
std::string fmt2(const std::optional<double>& v) { return v ? _fmt_round(*v, 2, true) : std::string(); }

}  // namespace

RoomFinishDialog::RoomFinishDialog(const ToolHost& host) : ToolDialog(host) {
  setWindowTitle(QStringLiteral("🏠 ") + q(std::string(FINISH_TITLE)));
  resize(1100, 560);
  auto* lay = new QVBoxLayout(this);
  auto* note = new QLabel(QStringLiteral(
      "計測した部屋ごとに、床・天井・壁・巾木の数量を出します（参考値）。床と天井は面積表の面積、壁は「周長 × 天井高さ − "
      "開口部」、巾木は「周長 − ドアの幅」です。\n開口部の書き方: D 800x2000 x2, W 1690x1100（D＝ドア・W＝窓・x2＝箇所数・区切りは「,」）。"
      "差引(−)グループの図形は最初は対象から外しています。"));
  note->setWordWrap(true);
  lay->addWidget(note);

  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("既定の天井高さ")));
  _height_box = new QSpinBox;
  _height_box->setRange(0, 100000);
  _height_box->setSingleStep(50);
  _height_box->setSuffix(QStringLiteral(" mm"));
  // The lowest value, 0, is displayed as this text, matching its meaning of "no default height".
  _height_box->setSpecialValueText(QStringLiteral("未入力"));
  _height_box->setToolTip(QStringLiteral("部屋ごとの天井高さが空欄の部屋に使います（0＝未入力＝壁は出しません）"));
  row->addWidget(_height_box);
  _min_deduct_box = new QCheckBox(QStringLiteral("1 か所 %1 ㎡以下の開口部は壁から差し引かない")
                                      .arg(q(format_general(SEKISAN_MIN_DEDUCT_M2, 6))));
  _min_deduct_box->setToolTip(QStringLiteral("公共建築数量積算基準の内部仕上の扱いに合わせる設定です（既定はすべて差し引く）"));
  row->addWidget(_min_deduct_box);
  row->addStretch(1);
  lay->addLayout(row);

  _table = new QTableWidget(0, COLUMN_COUNT);
  _table->setHorizontalHeaderLabels({QStringLiteral("対象"), QStringLiteral("図形"), QStringLiteral("グループ"),
                                     QStringLiteral("床(㎡)"), QStringLiteral("周長(m)"), QStringLiteral("天井高(mm)"),
                                     QStringLiteral("開口部"), QStringLiteral("巾木"), QStringLiteral("壁(㎡)"),
                                     QStringLiteral("開口部(㎡)"), QStringLiteral("天井(㎡)"), QStringLiteral("巾木(m)")});
  for (int c = 0; c < COLUMN_COUNT; ++c) {
    // The openings column takes the spare width because its free text is the longest; the others
    // fit their content.
    _table->horizontalHeader()->setSectionResizeMode(c, c == OPENINGS ? QHeaderView::Stretch
                                                                      : QHeaderView::ResizeToContents);
  }
  _table->verticalHeader()->setVisible(false);
  lay->addWidget(_table, 1);

  _totals = new QLabel;
  _totals->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lay->addWidget(_totals);
  _errors = new QLabel;
  _errors->setWordWrap(true);
  _errors->setStyleSheet(QStringLiteral("color: #d33;"));
  lay->addWidget(_errors);

  auto* buttons = new QHBoxLayout;
  auto* reload = new QPushButton(QStringLiteral("⟳ 計測を読み直す"));
  reload->setToolTip(QStringLiteral("この画面を開いたあとに計測した図形・変えた図形を表に取り込みます（入力は残ります）"));
  connect(reload, &QPushButton::clicked, this, [this] { refresh(); });
  buttons->addWidget(reload);
  buttons->addStretch(1);
  auto* save = new QPushButton(QStringLiteral("💾 CSV／Excel に保存"));
  connect(save, &QPushButton::clicked, this, [this] { save_table(); });
  buttons->addWidget(save);
  auto* close_btn = new QPushButton(QStringLiteral("閉じる"));
  connect(close_btn, &QPushButton::clicked, this, &QDialog::close);
  buttons->addWidget(close_btn);
  lay->addLayout(buttons);

  // The stored values go into the boxes before any signal is connected. The other way round,
  // merely opening the window would run _on_global_edit and mark the project as changed.
  const RoomFinishInputs& in = _inputs();
  // The box holds whole millimetres, so a stored fraction is rounded for display; the stored value
  // itself stays until the box is edited.
  _height_box->setValue(static_cast<int>(std::lround(in.height_mm.value_or(0.0))));
  _min_deduct_box->setChecked(in.min_deduct);
  connect(_height_box, qOverload<int>(&QSpinBox::valueChanged), this, [this] { _on_global_edit(); });
  connect(_min_deduct_box, &QCheckBox::toggled, this, [this] { _on_global_edit(); });
  connect(_table, &QTableWidget::cellChanged, this, [this](int r, int c) { _on_cell_changed(r, c); });
  connect(_table, &QTableWidget::cellClicked, this, [this](int r, int) { _on_row_clicked(r); });
  refresh();
}

// Creates the inputs on first use, so callers can rely on the reference.
RoomFinishInputs& RoomFinishDialog::_inputs() {
  auto& field = canvas()._room_finish_inputs;
  if (!field) field = std::make_shared<RoomFinishInputs>();
  return *field;
}

// The inputs are cleaned in place: a reference to the whole structure stays good, but one to a
// single room's record must not be used after this call.
void RoomFinishDialog::_store() {
  RoomFinishInputs& in = _inputs();
  in = clean_inputs(in);
  services().window_mark_changed();
}

void RoomFinishDialog::refresh() {
  _rooms = collect_rooms(canvas(), tool_rounding_mode(_host));
  RoomFinishInputs& in = _inputs();
  migrate_old_keys(in, _rooms);
  // Setting a cell emits cellChanged just as typing does. The flag makes _on_cell_changed ignore
  // these, or filling the table would write back into the inputs.
  _filling = true;
  _table->setRowCount(static_cast<int>(_rooms.size()));
  for (int r = 0; r < static_cast<int>(_rooms.size()); ++r) {
    const CollectedRoom& room = _rooms[r];
    const auto it = in.rooms.find(room.key);
    const RoomFinishRoom* rec = it == in.rooms.end() ? nullptr : &it->second;
    // Uses the same rule as compute, so the tick always agrees with what is counted.
    QTableWidgetItem* use = check_item(room_used(room, rec));
    use->setData(Qt::UserRole, q(room.key));
    _table->setItem(r, USE, use);
    _table->setItem(r, LABEL, read_only(q(room.label)));
    _table->setItem(r, GROUP, read_only(q(room.group)));
    _table->setItem(r, FLOOR, read_only(q(_fmt_round(room.area_m2, 2, true)), true));
    _table->setItem(r, PERIMETER, read_only(q(_fmt_round(room.perimeter_m, 3, true)), true));
    // Shows only the room's own height; a blank cell means the default is in use.
    _table->setItem(r, HEIGHT, new QTableWidgetItem(rec && rec->height_mm ? q(format_general(*rec->height_mm, 6)) : QString()));
    _table->setItem(r, OPENINGS, new QTableWidgetItem(rec && rec->openings ? q(*rec->openings) : QString()));
    _table->setItem(r, BASEBOARD, check_item(!(rec && rec->baseboard && !*rec->baseboard)));
    // Creates the result cells empty, since _recompute sets their text through item() and would
    // find null otherwise. The loop relies on the result columns lying next to each other.
    for (int c = WALL; c <= BASEBOARD_M; ++c) _table->setItem(r, c, read_only(QString(), true));
  }
  _filling = false;
  _recompute();
}

void RoomFinishDialog::_recompute() {
  _result = compute(_rooms, _inputs());
  _filling = true;
  for (int r = 0; r < static_cast<int>(_rooms.size()); ++r) {
    const CollectedRoom& room = _rooms[r];
    // A room not in use has no row, so its four result cells are blanked. In a room that is
    // counted, a dash marks a wall or opening area that could not be worked out.
    const auto at = std::find(_result.row_keys.begin(), _result.row_keys.end(), room.key);
    QString wall, opening, ceiling, baseboard;
    if (at != _result.row_keys.end()) {
      const FinishRow& row = _result.rows[at - _result.row_keys.begin()];
      wall = row.wall_m2 ? q(fmt2(row.wall_m2)) : QStringLiteral("—");
      opening = row.opening_m2 ? q(fmt2(row.opening_m2)) : QStringLiteral("—");
      ceiling = q(fmt2(row.ceiling_m2));
      baseboard = q(fmt2(row.baseboard_m));
    }
    _table->item(r, WALL)->setText(wall);
    _table->item(r, OPENING_AREA)->setText(opening);
    _table->item(r, CEILING)->setText(ceiling);
    _table->item(r, BASEBOARD_M)->setText(baseboard);
    // The colon belongs to the search text: without it, an error for room "A10" would also colour
    // room "A1".
    const std::string prefix = room.label + ":";
    const bool bad = std::any_of(_result.errors.begin(), _result.errors.end(),
                                 [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    QTableWidgetItem* cell = _table->item(r, OPENINGS);
    cell->setBackground(bad ? QBrush(QColor(255, 200, 200)) : QBrush());
    cell->setForeground(bad ? QBrush(QColor(120, 0, 0)) : QBrush());
  }
  _filling = false;
  _totals->setText(total_text(_result.totals));
  QStringList lines;
  // The height warning comes first. It outlasts edits to other columns and is replaced when the
  // next height is entered.
  if (!_pending_message.isEmpty()) lines << _pending_message;
  for (const std::string& e : _result.errors) lines << q(e);
  _errors->setText(lines.join('\n'));
}

void RoomFinishDialog::_on_global_edit() {
  RoomFinishInputs& in = _inputs();
  const int h = _height_box->value();
  // Zero is stored as "no default", so that rooms without their own height have none instead of a
  // height of 0.
  in.height_mm = h > 0 ? std::optional<double>(h) : std::nullopt;
  // A low default is only warned about; it is stored and used in the calculation below.
  _pending_message = h > 0 && h < HEIGHT_LOW_MM
                         ? QStringLiteral("既定の天井高さ %1 mm は低すぎます。mm で入力してください（2.4 m なら 2400）").arg(h)
                         : QString();
  in.min_deduct = _min_deduct_box->isChecked();
  _store();
  _recompute();
}

// Handles an edit by the user. A value equal to the default is stored as "not set", so the room
// goes on following its group and the defaults.
void RoomFinishDialog::_on_cell_changed(int row, int col) {
  if (_filling || row < 0 || row >= static_cast<int>(_rooms.size())) return;
  const CollectedRoom& room = _rooms[row];
  RoomFinishInputs& in = _inputs();
  // This creates the record if the room had none. The exits that skip _store therefore erase it
  // again when it is still empty.
  RoomFinishRoom& rec = in.rooms[room.key];
  QTableWidgetItem* item = _table->item(row, col);
  switch (col) {
    case USE: {
      const bool on = item->checkState() == Qt::Checked;
      // For a room in a deducting group the default is off: ticking it stores true, and unticking
      // it again removes the choice instead of storing false.
      if (on == !room.deduct_group) rec.use.reset();
      else rec.use = on;
      break;
    }
    case BASEBOARD:
      if (item->checkState() == Qt::Checked) rec.baseboard.reset();
      else rec.baseboard = false;
      break;
    case HEIGHT: {
      const auto [height, message] = parse_height_mm(item->text());
      _pending_message = message.isEmpty() ? QString() : q(room.label) + QStringLiteral(": ") + message;
      if (!height) {
        // Puts the last accepted height back into the cell. The flag stops that from being taken
        // for another edit, and _recompute is still needed to show the message.
        _filling = true;
        item->setText(rec.height_mm ? q(format_general(*rec.height_mm, 6)) : QString());
        _filling = false;
        if (rec.empty()) in.rooms.erase(room.key);
        _recompute();
        return;
      }
      // A blank cell or a 0 removes the room's own height, which brings the default back into
      // force.
      if (*height > 0) rec.height_mm = *height;
      else rec.height_mm.reset();
      break;
    }
    case OPENINGS:
      // Stored without checking the syntax; compute parses it afterwards and _recompute colours
      // the cell if that fails, so the user can correct the text in place.
      rec.openings = item->text().toStdString();
      break;
    default:
      if (rec.empty()) in.rooms.erase(room.key);
      return;
  }
  // Storing comes first so that the calculation works with the cleaned inputs.
  _store();
  _recompute();
}

// Highlights the room's bounding box on the canvas but leaves the view where it is.
void RoomFinishDialog::_on_row_clicked(int row) {
  if (row < 0 || row >= static_cast<int>(_rooms.size())) return;
  auto marks = std::make_shared<ToolMarks>();
  marks->focus = _rooms[row].bbox;
  canvas().tools().marks.set(std::move(marks));
}

// Written from the last result, so only rooms in use appear, including rooms whose openings could
// not be read.
TableRows RoomFinishDialog::table_rows() const {
  TableRows rows;
  rows.push_back({std::string(FINISH_TITLE)});
  rows.push_back({std::string("図形"), std::string("グループ"), std::string("床(㎡)"), std::string("周長(m)"),
                  std::string("天井高(mm)"), std::string("開口部"), std::string("巾木"), std::string("壁(㎡)"),
                  std::string("開口部(㎡)"), std::string("天井(㎡)"), std::string("巾木(m)")});
  // Read directly and not through _inputs, which would create the structure and cannot be called
  // from a const method. It may therefore be null.
  const RoomFinishInputs* in = canvas()._room_finish_inputs.get();
  for (std::size_t i = 0; i < _result.rows.size(); ++i) {
    const FinishRow& r = _result.rows[i];
    const RoomFinishRoom* rec = nullptr;
    if (in) {
      const auto it = in->rooms.find(_result.row_keys[i]);
      if (it != in->rooms.end()) rec = &it->second;
    }
    std::string openings;
    // The separator goes before every opening but the first, so a single opening stands without
    // one.
    for (std::size_t k = 0; k < r.openings.size(); ++k) openings += (k ? "、" : "") + fmt_opening(r.openings[k]);
    rows.push_back({r.label, r.group, _fmt_round(r.floor_m2, 2, true), _fmt_round(r.perimeter_m, 3, true),
                    r.ceiling_height_mm ? _fmt_round(*r.ceiling_height_mm, 0, true) : std::string(), openings,
                    std::string(rec && rec->baseboard && !*rec->baseboard ? "なし" : "あり"), fmt2(r.wall_m2),
                    fmt2(r.opening_m2), fmt2(r.ceiling_m2), fmt2(r.baseboard_m)});
  }
  if (_result.totals) {
    const FinishTotals& t = *_result.totals;
    rows.push_back({std::string("合計"), std::string(), fmt2(t.floor_m2), std::string(), std::string(), std::string(),
                    std::string(), fmt2(t.wall_m2), fmt2(t.opening_m2), fmt2(t.ceiling_m2), fmt2(t.baseboard_m)});
  }
  rows.push_back({});
  const double h = in && in->height_mm ? *in->height_mm : 0.0;
  rows.push_back({std::string("既定の天井高さ(mm)"), h > 0 ? _fmt_round(h, 0, true) : std::string("未入力")});
  if (in && in->min_deduct) rows.push_back({std::string("1 か所 0.5 ㎡以下の開口部は壁から差し引いていません")});
  if (_result.totals)
    for (const std::string& n : _result.totals->notes) rows.push_back({n});
  // Input errors are saved along with the figures, so a reader of the file can see that some
  // quantities are incomplete.
  for (const std::string& e : _result.errors) rows.push_back({std::string("入力の誤り"), e});
  return rows;
}

void RoomFinishDialog::save_table() {
  const QString base = base_name(services().window_drawing_path());
  const QString name = (base.isEmpty() ? QStringLiteral("図面") : base) + QStringLiteral("_内装の数量.csv");
  const auto path = ask_and_save_table(this, table_rows(), name, q(std::string(FINISH_TITLE)));
  // The status line is set only when a path came back, so a cancelled save reports nothing.
  if (path) services().window_status(QStringLiteral("💾 内装の数量（参考）を保存しました: ") + *path);
}

}  // namespace korvane
