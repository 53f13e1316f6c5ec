/*
 * Builds the layer panel and keeps its rows, the canvas and the results of a JWW load in step. The
 * widgets live in _w once _build_layer_panel has run; the rows are built anew from the canvas
 * entities on each refresh, and ticking one edits the canvas's set of hidden layer names and
 * repaints. For a JWW load, _add_jww_group_zones has to come before the note and the status
 * phrase, as both are worded from the plan it stores. The read-hidden switch changes nothing in
 * the open drawing by itself, so its handler offers to read the file again.
 */
#include "ui/window/features/layers_controller.h"

#include "core/format/number_format.h"
#include "core/scale/scale_detector.h"
#include "core/scale/scale_texts.h"
#include "io/jww/jww_stats.h"
#include "io/scale/jww_scale_zones.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace korvane {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString denom(double v) { return q(format_scale_denom(v)); }
QString thousands(long long n) { return q(format_int(n, FixedStyle{true, false})); }
double tidy(double v) { return std::fabs(v - std::round(v)) < 1e-9 ? std::round(v) : v; }
// Layer groups run from 0 to 15 and show as one hex digit: 10 gives "A", and a number outside the
// range gives "?".
QString hex_digit(int g) { return g >= 0 && g <= 15 ? QString::number(g, 16).toUpper() : QStringLiteral("?"); }

// A layer with this many entities is marked as heavy to show and paint.
constexpr long long kManyEntities = 3000;

// Keeps order and duplicates. NaN differs from 0.0 and would pass the first test, so isfinite is
// what drops it along with infinities.
std::vector<double> nonzero_scales(const std::vector<double>& scales) {
  std::vector<double> out;
  for (double s : scales) {
    if (s != 0.0 && std::isfinite(s)) out.push_back(s);
  }
  return out;
}

}  // namespace

LayersController::LayersController(WindowServices& window, Sources sources)
    : _window(window), _sources(std::move(sources)) {}

// Reads as off until the panel is built, because the box does not exist before then.
bool LayersController::_jww_read_hidden() const { return _w.read_hidden_cb && _w.read_hidden_cb->isChecked(); }

// Returns the panel without a parent, so whoever places it takes it over. The connections use the
// panel as their context and end with it, but the lambdas hold `this`, so the controller has to
// live at least as long as the panel.
QWidget* LayersController::_build_layer_panel() {
  auto* panel = new QWidget;
  auto* col = new QVBoxLayout(panel);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(2);

  auto* rule = new QFrame;
  rule->setFrameShape(QFrame::HLine);
  rule->setStyleSheet(QStringLiteral("color: #555;"));
  col->addWidget(rule);

  auto* header = new QHBoxLayout;
  _w.toggle_btn = new QPushButton(QStringLiteral("▶ レイヤー表示"));
  _w.toggle_btn->setFlat(true);
  _w.toggle_btn->setStyleSheet(QStringLiteral(
      "QPushButton { background: transparent; border: none; font-weight: bold; font-size: 11px; color: #ccc; "
      "text-align: left; } QPushButton:hover { color: white; }"));
  _w.toggle_btn->setToolTip(QStringLiteral("レイヤーごとの表示/非表示の一覧を開閉します"));
  _w.all_btn = new QPushButton(QStringLiteral("全表示"));
  _w.all_btn->setFixedWidth(50);
  _w.all_btn->setStyleSheet(QStringLiteral("font-size: 9px;"));
  _w.all_btn->setToolTip(QStringLiteral("すべてのレイヤーを表示します"));
  _w.none_btn = new QPushButton(QStringLiteral("全非表示"));
  _w.none_btn->setFixedWidth(60);
  _w.none_btn->setStyleSheet(QStringLiteral("font-size: 9px;"));
  _w.none_btn->setToolTip(QStringLiteral("すべてのレイヤーを非表示にします"));
  header->addWidget(_w.toggle_btn, 1);
  header->addWidget(_w.all_btn);
  header->addWidget(_w.none_btn);
  col->addLayout(header);

  _w.read_hidden_cb = new QCheckBox(QStringLiteral("JWW: Jw_cad で非表示のレイヤも読み込む"));
  _w.read_hidden_cb->setChecked(false);
  _w.read_hidden_cb->setStyleSheet(QStringLiteral("font-size: 10px; color: #ccc;"));
  _w.read_hidden_cb->setToolTip(QStringLiteral(
      "Jw_cad の JWW を開くとき、Jw_cad で「非表示」にしてあるレイヤグループ／レイヤの図形も読み込みます。\n"
      "既定はオフ＝Jw_cad の画面（Jw_cad の「DXF形式で保存」）と同じ内容だけを読みます。\n"
      "1 ファイルに詳細図を何枚も重ねて保存した図面では、オンにすると文字や線が二重に出ます。\n"
      "切り替えは、次に JWW を開く（または再読込する）ときから効きます。"));
  col->addWidget(_w.read_hidden_cb);

  _w.jww_hidden_lbl = new QLabel;
  _w.jww_hidden_lbl->setTextFormat(Qt::PlainText);  // layer names of the file
  _w.jww_hidden_lbl->setWordWrap(true);
  _w.jww_hidden_lbl->setStyleSheet(QStringLiteral("font-size: 10px; color: #e0b060;"));
  _w.jww_hidden_lbl->hide();
  col->addWidget(_w.jww_hidden_lbl);

  _w.jww_reopen_btn = new QPushButton(QStringLiteral("⟳ この設定で JWW を開き直す"));
  _w.jww_reopen_btn->setStyleSheet(QStringLiteral("font-size: 10px;"));
  _w.jww_reopen_btn->setToolTip(QStringLiteral("開いている JWW を、上の切替の状態で読み直します（アプリを閉じる必要はありません）。\n"
                                             "計測結果がある場合は、読み直す前に確認が出ます。"));
  // Stays hidden until _set_jww_hidden_note receives the statistics of a JWW load.
  _w.jww_reopen_btn->hide();
  col->addWidget(_w.jww_reopen_btn);

  _w.list_widget = new QWidget;
  // One sheet for every row: a per-row sheet would be parsed once per layer.
  _w.list_widget->setStyleSheet(QStringLiteral(
      "QCheckBox { font-size: 10px; color: #ccc; } QCheckBox:hover { color: white; } "
      "QCheckBox[many=\"true\"] { color: #ff8; }"));
  _w.list_layout = new QVBoxLayout(_w.list_widget);
  _w.list_layout->setContentsMargins(4, 0, 0, 0);
  _w.list_layout->setSpacing(1);
  // The list starts closed, matching the ▶ on the toggle button.
  _w.list_widget->hide();
  col->addWidget(_w.list_widget);

  QObject::connect(_w.toggle_btn, &QPushButton::clicked, panel, [this] { _toggle_layer_panel(); });
  QObject::connect(_w.all_btn, &QPushButton::clicked, panel, [this] { _layer_show_all(); });
  QObject::connect(_w.none_btn, &QPushButton::clicked, panel, [this] { _layer_hide_all(); });
  QObject::connect(_w.read_hidden_cb, &QCheckBox::toggled, panel, [this](bool on) { _on_jww_read_hidden_toggled(on); });
  QObject::connect(_w.jww_reopen_btn, &QPushButton::clicked, panel, [this] { _reopen_jww_with_setting(); });
  return panel;
}

// ---- JWW option and note --------------------------------------------------------

void LayersController::_on_jww_read_hidden_toggled(bool on) {
  try {
    // With no JWW open there is nothing to read again; the box just keeps its new state.
    if (_current_jww_path().isEmpty()) return;
    const QString how = on ? QStringLiteral("非表示分も読み込みます") : QStringLiteral("Jw_cad で見えている図形だけを読みます");
    const auto answer = prompter().question(
        _window.window_widget(), QStringLiteral("JWW を開き直しますか？"),
        QStringLiteral("切替を反映するには、開いている JWW を読み直します（") + how +
            QStringLiteral("）。\n\n今すぐ開き直しますか？\n（計測結果がある場合は、読み直す前にもう一度確認が出ます。\n"
                           "「いいえ」なら、次に「⟳ この設定で JWW を開き直す」を押したときから効きます）"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer == QMessageBox::Yes) {
      // The box already holds the new state when this slot runs, so a load that asks
      // _jww_read_hidden() gets the user's latest choice.
      _reopen_jww_with_setting();
    } else {
      _window.window_status(QStringLiteral("JWW: 非表示レイヤの設定は、次にこの JWW を開き直したとき（⟳ 開き直す／📂 開く）から効きます＝") + how);
    }
  } catch (const std::exception& e) {
    qWarning("JWW option toggle failed: %s", e.what());
  }
}

// Returns the last JWW path only when it is also the open drawing: both paths are set, the drawing
// ends in .jww in upper or lower case, the two agree once normalised, and the file still exists.
// The comparison matters because a last JWW path may remain set after another drawing was opened,
// and that file must not be reloaded in its place.
QString LayersController::_current_jww_path() const {
  const QString last = _sources.last_jww_path();
  const QString drawing = _window.window_drawing_path();
  if (last.isEmpty() || drawing.isEmpty()) return {};
  if (!drawing.endsWith(QLatin1String(".jww"), Qt::CaseInsensitive)) return {};
  // Absolute, cleaned and case-folded, so "/a/../b/x.JWW" and "/b/X.jww" compare equal.
  auto norm = [](const QString& p) { return QDir::cleanPath(QFileInfo(p).absoluteFilePath()).toCaseFolded(); };
  if (norm(last) != norm(drawing)) return {};
  if (!QFileInfo::exists(last)) return {};
  return last;
}

void LayersController::_reopen_jww_with_setting() {
  const QString path = _current_jww_path();
  if (path.isEmpty()) {
    _window.window_status(QStringLiteral("JWW: 開いている JWW がありません（📂 開く で JWW を選んでください）"));
    return;
  }
  _sources.load_jww(path);
}

// Groups are named by digit, layers only counted: groups 1 and 10, three layers and 120 entities
// give "グループ 1,A・レイヤ 3 面（図形 120）". With neither groups nor layers only the bracketed count
// remains.
QString LayersController::_jww_hidden_phrase(const jww::JwwHiddenSummary& hid) {
  QStringList parts;
  if (!hid.groups.empty()) {
    QStringList g;
    for (int n : hid.groups) g << hex_digit(n);
    parts << QStringLiteral("グループ ") + g.join(QLatin1Char(','));
  }
  if (!hid.layers.empty()) parts << QStringLiteral("レイヤ %1 面").arg(hid.layers.size());
  return parts.join(QStringLiteral("・")) + QStringLiteral("（図形 ") + thousands(hid.entities) + QStringLiteral("）");
}

void LayersController::_set_jww_hidden_note(const jww::JwwStats* stats) {
  if (!_w.jww_hidden_lbl) return;
  if (!stats) {
    _w.jww_hidden_lbl->clear();
    _w.jww_hidden_lbl->hide();
    if (_w.jww_reopen_btn) _w.jww_reopen_btn->hide();
    return;
  }
  QString note;
  try {
    // When the load respected visibility, a count above zero is what the user is missing and zero
    // means nothing was hidden. This part, the scales and the group lines each have their own try
    // block, so one that fails does not take the others with it.
    if (stats->respect_visibility) {
      note = stats->hidden.entities > 0
                 ? QStringLiteral("Jw_cad で非表示の") + _jww_hidden_phrase(stats->hidden) +
                       QStringLiteral("は読んでいません。読むには上の切替をオンにして開き直します。")
                 : QStringLiteral("この JWW に Jw_cad で非表示のレイヤはありません（全部読んでいます）。");
    } else {
      note = QStringLiteral("非表示レイヤも読み込んでいます（上の切替がオン）。文字や線が二重に見えるときはオフにして開き直します。");
    }
  } catch (const std::exception&) {
  }
  try {
    const std::vector<double> scales = nonzero_scales(stats->scales);
    if (!scales.empty()) note += QLatin1Char('\n') + q(ScaleDetector::jww_scale_message(scales));
  } catch (const std::exception&) {
  }
  try {
    // Worded from the stored plan rather than from `stats`; a plan left over from another drawing
    // would put that drawing's groups into this note.
    const QStringList lines = _jww_group_note_lines();
    if (!lines.isEmpty()) note += QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
  } catch (const std::exception&) {
  }
  _w.jww_hidden_lbl->setText(note);
  _w.jww_hidden_lbl->show();
  if (_w.jww_reopen_btn) _w.jww_reopen_btn->show();
}

// Multiplies the paper size by the main scale: a 420 × 297 sheet at 1/100 gives 42000 × 29700 from
// the origin. A main scale that is not finite counts as 1, whereas a zero or negative one gives no
// rectangle, as does a side that is not finite and positive.
std::optional<RectF> LayersController::_jww_paper_rect(const jww::JwwStats* stats) {
  if (!stats) return std::nullopt;
  const double w = stats->paper.first, h = stats->paper.second;
  const double m = std::isfinite(stats->main_scale) ? stats->main_scale : 1.0;
  if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0) || !(m > 0)) return std::nullopt;
  return RectF{0.0, 0.0, w * m, h * m};
}

// ---- layer-group zones ----------------------------------------------------------

void LayersController::_add_jww_group_zones(const jww::JwwStats& stats) {
  // The new plan replaces the old one even if it has no main scale; the group lines and the status
  // phrase are then empty. Zones, by contrast, are added to the canvas list, so a second call
  // inserts them again unless that list was emptied in between.
  _jww_group_zone_info = jww_group_zone_plan(_window.window_canvas().entities, stats);
  if (!_jww_group_zone_info.main_scale) return;
  std::vector<ScaleZone>& zones = _window.window_canvas()._scale_zones;
  // Only the `zoned` groups get a zone; the `skipped` and `small` ones are merely explained in the
  // note.
  for (const JwwGroupZoneEntry& gi : _jww_group_zone_info.zoned) {
    if (!gi.rect || !gi.factor) continue;
    const BBox& r = *gi.rect;
    const double f = *gi.factor, s = gi.group.scale;
    // The factor converts measurements inside the zone, so an entry with a corner, factor or scale
    // that cannot be used is passed over instead of placed.
    if (!std::isfinite(r.min_x) || !std::isfinite(r.min_y) || !std::isfinite(r.max_x) || !std::isfinite(r.max_y) ||
        !std::isfinite(f) || !(f > 0) || !std::isfinite(s) || !(s > 0))
      continue;
    ScaleZone z;
    // The plan holds corners, the zone an origin and a size: corners (100, 50) and (400, 250)
    // become x 100, y 50, width 300 and height 200.
    z.rect = RectF{r.min_x, r.min_y, r.max_x - r.min_x, r.max_y - r.min_y};
    z.scale = tidy(f);
    z.color = Color{255, 180, 80};
    // The group's own denominator, 50 for a 1/50 group, kept beside the conversion factor in
    // `scale`.
    z.print_scale = tidy(s);
    // Inserting at the front puts these zones ahead of the ones already listed and reverses their
    // own order: groups A and B end up as B, A.
    zones.insert(zones.begin(), z);
  }
}

// A name that is blank after trimming is left out. Group 3 named "建具" with 120 entities gives
// "グループ 3「建具」・図形 120".
QString LayersController::_jww_group_label(const JwwGroupZoneEntry& gi) {
  QString text = QStringLiteral("グループ ") + hex_digit(gi.group.glayer);
  const QString name = q(gi.group.name).trimmed();
  if (!name.isEmpty()) text += QStringLiteral("「") + name + QStringLiteral("」");
  return text + QStringLiteral("・図形 ") + thousands(gi.group.entities);
}

QStringList LayersController::_jww_group_note_lines() const {
  QStringList lines;
  const JwwGroupZonePlan& plan = _jww_group_zone_info;
  // Without a main scale there is nothing to compare the groups with, so no line is written.
  if (!plan.main_scale) return lines;
  const QString M = denom(*plan.main_scale);
  if (!plan.frame.empty()) {
    QStringList nums;
    long long total = 0;
    // Frame groups share one line with their entities added up: groups 0 and 15 with 40 and 25
    // entities read "グループ 0,F・図形 65".
    for (const JwwGroupZoneEntry& gi : plan.frame) {
      nums << hex_digit(gi.group.glayer);
      total += gi.group.entities;
    }
    lines << QStringLiteral("図面枠・表題欄など 1/1 の層（グループ ") + nums.join(QLatin1Char(',')) + QStringLiteral("・図形 ") +
                 thousands(total) + QStringLiteral("）は用紙どおりの位置に置いています（主縮尺 1/") + M +
                 QStringLiteral(" で換算・計測の対象ではありません）。");
  }
  auto factor_of = [](const JwwGroupZoneEntry& gi) { return gi.factor ? denom(*gi.factor) : QStringLiteral("?"); };
  for (const JwwGroupZoneEntry& gi : plan.zoned) {
    lines << QStringLiteral("1/") + denom(gi.group.scale) + QStringLiteral(" の層（") + _jww_group_label(gi) +
                 QStringLiteral("）＝縮尺ゾーンを自動設定しました（その範囲の計測の換算 ×") + factor_of(gi) + QStringLiteral("）。");
  }
  // These groups overlap figures drawn at the main scale, and a zone over them would convert those
  // figures too; hence the advice to place one by hand.
  for (const JwwGroupZoneEntry& gi : plan.skipped) {
    const QString s = denom(gi.group.scale);
    lines << QStringLiteral("1/") + s + QStringLiteral(" の層（") + _jww_group_label(gi) + QStringLiteral("）は主縮尺 1/") + M +
                 QStringLiteral(" の図形と範囲が重なるので用紙どおりの位置のままです。その部分を測るときは縮尺ゾーンを手で置いて、一覧から「1/") +
                 s + QStringLiteral("」を選んでください（計測の換算 ×") + factor_of(gi) + QStringLiteral("）。");
  }
  // The threshold is quoted from the detector's constant, so the wording follows if that number
  // changes.
  for (const JwwGroupZoneEntry& gi : plan.small) {
    const QString s = denom(gi.group.scale);
    lines << QStringLiteral("1/") + s + QStringLiteral(" の層（") + _jww_group_label(gi) + QStringLiteral("）は文字以外の図形が ") +
                 QString::number(ScaleDetector::JWW_ZONE_MIN_ENTITIES) +
                 QStringLiteral(" 個未満（見出し・注記）なので縮尺ゾーンは置きません（用紙どおりの位置）。測るときは縮尺ゾーンを手で置いて、一覧から「1/") +
                 s + QStringLiteral("」を選んでください（計測の換算 ×") + factor_of(gi) + QStringLiteral("）。");
  }
  return lines;
}

QString LayersController::_jww_groups_status_phrase() const {
  const JwwGroupZonePlan& plan = _jww_group_zone_info;
  if (!plan.main_scale) return {};
  QStringList parts;
  if (!plan.frame.empty()) parts << QStringLiteral("図面枠（1/1 の層）は用紙どおりの位置");
  if (!plan.zoned.empty()) parts << QStringLiteral("縮尺の違う層 %1 に縮尺ゾーンを自動設定").arg(plan.zoned.size());
  // Skipped and small groups are counted together, as both leave the zone to the user: two skipped
  // and one small show as 3.
  if (const auto n = plan.skipped.size() + plan.small.size(); n > 0) {
    parts << QStringLiteral("縮尺の違う層 %1 は案内参照（レイヤー表示）").arg(n);
  }
  return parts.join(QStringLiteral("・"));
}

// ---- layer list -----------------------------------------------------------------

namespace {

// The header button: open or closed, and the number of rows.
void show_list_state(QPushButton* toggle, QWidget* list, std::size_t rows) {
  // isVisibleTo looks at the list's state relative to its parent, so an open list counts as open
  // even while the whole panel is hidden; isVisible() would call it closed.
  const bool open = list->isVisibleTo(list->parentWidget());
  toggle->setText((open ? QStringLiteral("▼ レイヤー表示 (") : QStringLiteral("▶ レイヤー表示 (")) + QString::number(rows) +
                  QStringLiteral(")"));
}

}  // namespace

void LayersController::_toggle_layer_panel() {
  if (!_w.list_widget) return;
  _w.list_widget->setVisible(!_w.list_widget->isVisibleTo(_w.list_widget->parentWidget()));
  show_list_state(_w.toggle_btn, _w.list_widget, _layer_checkboxes.size());
}

void LayersController::_refresh_layer_panel() {
  if (!_w.list_layout) return;
  // Emptied first, because the loop below deletes the boxes these pointers refer to.
  _layer_checkboxes.clear();
  // takeAt hands back the layout item without deleting its widget, so both are deleted here; the
  // legend label of the last refresh goes the same way.
  while (QLayoutItem* item = _w.list_layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // Counts per layer, in the order the layers first occur.
  std::unordered_map<std::string, std::size_t> index;
  std::vector<std::pair<std::string, long long>> counts;
  for (const EntityPtr& e : _window.window_canvas().entities) {
    if (!e || e->deleted) continue;
    // Stores the position the next new entry will take, and the entry is appended right after.
    // Entities on A, B, A give A index 0 with count 2 and B index 1 with count 1.
    const auto [it, fresh] = index.try_emplace(e->layer, counts.size());
    if (fresh) counts.emplace_back(e->layer, 0);
    ++counts[it->second].second;
  }
  // Stable, so layers of equal size keep the order of first occurrence: A 5, B 9, C 5 becomes B,
  // A, C.
  std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

  // Holds back painting while the rows are added; it has to be switched on again below or the list
  // stays blank.
  _w.list_widget->setUpdatesEnabled(false);
  bool any_many = false;
  _layer_checkboxes.reserve(counts.size());
  for (const auto& [layer, n] : counts) {
    auto* cb = new QCheckBox(q(layer) + QStringLiteral(" (") + QString::number(n) + QStringLiteral(")"));
    // The canvas's set decides the tick, so hidden layers stay hidden across a refresh. It is set
    // before the signal is connected and therefore does not reach _on_layer_toggle.
    cb->setChecked(!_window.window_canvas()._hidden_layers.count(layer));
    // A layer with exactly 3000 entities already counts. The tooltip and the legend spell the
    // number out, so they have to change along with kManyEntities.
    if (n >= kManyEntities) {
      any_many = true;
      // The list's style sheet selects on this property. Setting it before the row joins the list
      // lets the rule apply without polishing the box again.
      cb->setProperty("many", true);
      cb->setToolTip(QStringLiteral("図形が ") + thousands(n) +
                     QStringLiteral(" 個あるレイヤ（3,000 以上は表示の切替や描画が重い目安）。\n計測・自動検出・面積の値には影響しません。"));
    }
    const std::string name = layer;
    QObject::connect(cb, &QCheckBox::stateChanged, cb, [this, name](int state) { _on_layer_toggle(name, state); });
    _w.list_layout->addWidget(cb);
    _layer_checkboxes.emplace_back(layer, cb);
  }
  // The legend goes into the layout but not into _layer_checkboxes, so it does not raise the row
  // count in the header.
  if (any_many) {
    auto* legend = new QLabel(QStringLiteral("黄色＝図形が 3,000 以上あるレイヤ（描画が重い目安）。計測・自動検出・面積には影響しません。"));
    legend->setObjectName(QStringLiteral("lblLayerManyLegend"));
    legend->setWordWrap(true);
    legend->setStyleSheet(QStringLiteral("font-size: 9px; color: #ff8;"));
    _w.list_layout->addWidget(legend);
  }
  _w.list_widget->setUpdatesEnabled(true);
  show_list_state(_w.toggle_btn, _w.list_widget, _layer_checkboxes.size());
}

void LayersController::_on_layer_toggle(const std::string& layer, int state) {
  if (state == Qt::Checked) {
    _window.window_canvas()._hidden_layers.erase(layer);
  } else {
    _window.window_canvas()._hidden_layers.insert(layer);
  }
  _window.window_canvas().update();
}

void LayersController::_layer_show_all() {
  // Clearing the whole set also shows layers that have no row at the moment.
  _window.window_canvas()._hidden_layers.clear();
  for (const auto& [layer, cb] : _layer_checkboxes) {
    // Unblocked, each changed box would call _on_layer_toggle and ask for a repaint of its own;
    // one update after the loop is enough.
    const QSignalBlocker block(cb);
    cb->setChecked(true);
  }
  _window.window_canvas().update();
}

void LayersController::_layer_hide_all() {
  // Cleared first so that the set ends up holding exactly the layers that have a row.
  _window.window_canvas()._hidden_layers.clear();
  for (const auto& [layer, cb] : _layer_checkboxes) {
    _window.window_canvas()._hidden_layers.insert(layer);
    const QSignalBlocker block(cb);
    cb->setChecked(false);
  }
  _window.window_canvas().update();
}

}  // namespace korvane
