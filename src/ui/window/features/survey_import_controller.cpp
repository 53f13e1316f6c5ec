#include "ui/window/features/survey_import_controller.h"

#include "core/format/number_format.h"
#include "core/survey/survey_coordinates.h"
#include "io/survey/survey_reader.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>

#include <cmath>
#include <exception>
#include <filesystem>

namespace korvane {

namespace {

constexpr const char* SURVEY_GROUP = "敷地（測量）";
// Parcels the confirmation names one by one.
constexpr std::size_t LISTED_PARCELS = 12;

QString qs(const std::string& s) { return QString::fromStdString(s); }

QString grouped(double v, int decimals) { return qs(format_fixed(v, decimals, FixedStyle{true, false})); }

SurveyCoord mean_of(const std::vector<SurveyCoord>& pts) {
  SurveyCoord m;
  if (pts.empty()) return m;
  for (const SurveyCoord& p : pts) {
    m.X += p.X;
    m.Y += p.Y;
  }
  m.X /= static_cast<double>(pts.size());
  m.Y /= static_cast<double>(pts.size());
  return m;
}

QString confirmation_text(const std::vector<SurveyParcel>& chosen) {
  QStringList lines;
  double total = 0.0;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const double area = chosen[i].area_m2();
    total += area;
    if (i < LISTED_PARCELS) {
      lines << QStringLiteral("・%1: %2 点・%3 m²").arg(qs(chosen[i].name)).arg(chosen[i].pts.size()).arg(grouped(area, 4));
    }
  }
  if (chosen.size() > LISTED_PARCELS) lines << QStringLiteral("…ほか %1 画地").arg(chosen.size() - LISTED_PARCELS);
  QString text = QStringLiteral("次の図形を手動計測のグループ「敷地（測量）」に足します。\n\n") + lines.join(QLatin1Char('\n')) +
                 QStringLiteral("\n\n合計 %1 m²（座標から計算）").arg(grouped(total, 4));
  QStringList short_of;
  for (const SurveyParcel& p : chosen) {
    if (p.missing > 0 && static_cast<std::size_t>(short_of.size()) < LISTED_PARCELS)
      short_of << QStringLiteral("・%1: %2 点").arg(qs(p.name)).arg(p.missing);
  }
  if (!short_of.isEmpty()) {
    text += QStringLiteral("\n\n⚠ 座標の見つからない点を飛ばした画地があります（面積が小さく出ます）:\n") +
            short_of.join(QLatin1Char('\n')) + QStringLiteral("\nファイルの点の番号・名前（A01 と B01）を確かめてください。");
  }
  text += QStringLiteral("\n\n図形は今の画面の真ん中に置きます（図面の線とは位置を合わせません）。");
  return text;
}

}  // namespace

SurveyImportController::SurveyImportController(WindowServices& window, Panels panels)
    : _window(window), _panels(std::move(panels)) {}

void SurveyImportController::_import_survey_coords() {
  const QString path = prompter().open_file_name(_window.window_widget(), QStringLiteral("測量座標のファイルを開く"), QDir::currentPath(),
                                                 QStringLiteral("測量座標 (*.sim *.sima *.csv *.txt);;すべてのファイル (*)"));
  if (path.isEmpty()) return;
  std::vector<SurveyParcel> parcels;
  try {
    parcels = read_survey_file(std::filesystem::path(path.toStdString()));
  } catch (const std::exception& e) {
    prompter().warning(_window.window_widget(), QStringLiteral("測量座標"),
                       QStringLiteral("ファイルを読めませんでした。\n") + QString::fromUtf8(e.what()));
    return;
  }
  if (parcels.empty()) {
    prompter().warning(_window.window_widget(), QStringLiteral("測量座標"),
                       QStringLiteral("座標の点が 3 つ以上見つかりませんでした。\nSIMA（A01 の座標・D00〜D99 の画地）か、"
                                      "CSV（点名,X,Y など）を選んでください。"));
    return;
  }

  std::vector<SurveyParcel> chosen = parcels;
  if (parcels.size() > 1) {
    QStringList items{QStringLiteral("すべて（%1 画地）").arg(parcels.size())};
    for (const SurveyParcel& p : parcels) {
      QString item = QStringLiteral("%1（%2 点・%3 m²）").arg(qs(p.name)).arg(p.pts.size()).arg(grouped(p.area_m2(), 2));
      if (p.missing > 0) item += QStringLiteral(" ⚠ 座標の無い点 %1").arg(p.missing);
      items << item;
    }
    const std::optional<int> pick =
        prompter().item_choice(_window.window_widget(), QStringLiteral("測量座標"), QStringLiteral("取り込む画地:"), items, 0, false);
    if (!pick || *pick < 0 || *pick >= items.size()) return;
    if (*pick > 0) chosen = {parcels[static_cast<std::size_t>(*pick - 1)]};
  }

  bool any_missing = false;
  for (const SurveyParcel& p : chosen) any_missing = any_missing || p.missing > 0;
  const std::unique_ptr<QMessageBox> box =
      make_message_box(any_missing ? QMessageBox::Warning : QMessageBox::Question, _window.window_widget(),
                       QStringLiteral("測量座標を取り込む"), confirmation_text(chosen),
                       QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
  auto* swap = new QCheckBox(QStringLiteral("X と Y を入れ替えて読む（ファイルが CAD の x, y の順で書かれているとき）"));
  box->setCheckBox(swap);
  QAbstractButton* ok = box->button(QMessageBox::Ok);
  ok->setText(QStringLiteral("取り込む"));
  box->button(QMessageBox::Cancel)->setText(QStringLiteral("やめる"));
  prompter().exec_dialog(*box);
  if (box->clickedButton() != ok) return;
  _add_survey_parcels(chosen, swap->isChecked());
}

ManualShapeList SurveyImportController::_add_survey_parcels(const std::vector<SurveyParcel>& parcels, bool swap_axes) {
  DrawingView& v = _window.window_canvas();
  QComboBox* group_combo = _panels.manual_group_combo();
  // 1-2. The view centre and the drawing units per metre there.
  const PointF c = v._to_dxf(v.width() / 2.0, v.height() / 2.0);
  double sf = 1.0;
  if (!v._scale_zones.empty()) {
    try {
      sf = v.get_scale_factor(c.x, c.y);
    } catch (const std::exception&) {
      sf = 1.0;
    }
    if (!(sf > 0.0) || !std::isfinite(sf)) sf = 1.0;
  }
  const double upm = 1000.0 / sf;

  // 3. The target group, made when missing (with an undo step that also
  // takes the shapes below).
  int target = -1;
  for (std::size_t i = 0; i < v._manual_groups.size(); ++i) {
    if (v._manual_groups[i].name == SURVEY_GROUP) {
      target = static_cast<int>(i);
      break;
    }
  }
  const bool created = target < 0;
  if (created) {
    v._manual_save_state(true);
    ManualGroup g;
    g.id = ++v._manual_grp_counter;
    g.name = SURVEY_GROUP;
    v._manual_groups.push_back(g);
    target = static_cast<int>(v._manual_groups.size()) - 1;
    if (group_combo) group_combo->addItem(qs(g.name));
  }

  // 4-5. Every parcel keeps its place relative to the others; the mean of
  // all points lands on the view centre.
  std::vector<SurveyCoord> all;
  for (const SurveyParcel& p : parcels) all.insert(all.end(), p.pts.begin(), p.pts.end());
  const SurveyCoord a = mean_of(all);
  std::vector<PointList> polys;
  polys.reserve(parcels.size());
  for (const SurveyParcel& p : parcels) {
    PointList pts = to_cad_points(p.pts, PointF{0.0, 0.0}, upm, swap_axes);
    const SurveyCoord m = mean_of(p.pts);
    const double px = m.X - a.X, py = m.Y - a.Y;
    const PointF offset = swap_axes ? PointF{px, py} : PointF{py, px};
    for (PointF& q : pts) q = {q.x + offset.x * upm + c.x, q.y + offset.y * upm + c.y};
    polys.push_back(std::move(pts));
  }

  // 6. One undo step: the group's when it was made here, else the add's own.
  const ManualShapeList added = v.manual_add_shapes(polys, target, {}, !created);

  // 7. The target becomes the current manual group.
  if (group_combo && group_combo->currentIndex() != target && target < group_combo->count()) {
    group_combo->setCurrentIndex(target);
  }
  v._manual_cur_grp = target;

  // 8.
  _window.window_status(QStringLiteral("📍 測量座標から %1 個の図形を足しました（グループ「敷地（測量）」・戻る/Ctrl+Z で取消し）")
                     .arg(added.size()));
  return added;
}

}  // namespace korvane
