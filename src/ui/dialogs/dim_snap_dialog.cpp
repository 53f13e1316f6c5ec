/*
 * Shows the proposed edge corrections as a table with one row per proposal and returns the ticked
 * ones. The constructor names the figures, then builds the table, and `_rows` records which figure
 * and edge each row stands for. Each change of a tick runs accepted_edges() again and recomputes
 * the preview from its result, so the areas shown match what the caller will read. The figures
 * themselves stay unchanged, as the preview works on solutions computed from their points.
 */
#include "ui/dialogs/dim_snap_dialog.h"

#include "core/canvas/canvas_model.h"
#include "core/format/number_format.h"
#include "core/text/unicode_text.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace korvane {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The dialog keeps a light surface of its own: the window's dark sheet
// would leave its text unreadable on the light summary.
constexpr const char* kLightSheet =
    "QDialog { background: #ffffff; color: #222222; }"
    "QLabel { color: #222222; background: transparent; }"
    "QTableWidget { background: #ffffff; alternate-background-color: #f7f9fc; color: #222222;"
    " gridline-color: #d0d8e4; selection-background-color: #cfe3f7; selection-color: #111111; }"
    "QHeaderView::section { background: #eef2f7; color: #222222; border: 1px solid #d0d8e4; padding: 3px; }"
    "QPushButton { background: #f3f5f8; color: #222222; border: 1px solid #b8c2d0; border-radius: 4px;"
    " padding: 4px 12px; }"
    "QPushButton:hover { background: #e6ebf2; }"
    "QPushButton:disabled { color: #9aa3ad; }";

constexpr const char* kRed = "#C62828";

// The factor of the first proposal serves for the whole plan. An empty plan or a zero or
// non-finite factor falls back to 1, so the preview never multiplies by zero or NaN.
double plan_sf(const DimSnapPlan& plan) {
  if (plan.proposals.empty()) return 1.0;
  const double sf = plan.proposals.front().sf;
  return (sf == 0.0 || !std::isfinite(sf)) ? 1.0 : sf;
}

}  // namespace

DimSnapDialog::DimSnapDialog(std::vector<DimSnapPlan> plans, CanvasModel* view, QWidget* parent)
    : QDialog(parent), _plans(std::move(plans)), _view(view) {
  setWindowTitle(QStringLiteral("📐 記載寸法に合わせる"));
  resize(760, 520);
  // The labels have to exist before the table is built, since _label() looks them up for each row.
  _labels = _figure_labels();
  _build_ui();
}

// Labels are for display only, so an exception while building them is swallowed and the dialog
// still opens. If no labels result, the figures are numbered from 1 in plan order; plans without a
// figure are skipped and use up no number.
FigureLabelMap DimSnapDialog::_figure_labels() const {
  EntityList ents;
  for (const DimSnapPlan& p : _plans) {
    if (p.entity) ents.push_back(p.entity);
  }
  FigureLabelMap labels;
  try {
    std::function<FigureLabelMap()> canvas;
    // Without a view the function object stays empty, and build_figure_labels() is handed that
    // instead of a callback.
    if (_view) canvas = [v = _view] { return v->figure_labels(); };
    labels = build_figure_labels(ents, canvas);
  } catch (...) {
    labels.clear();
  }
  if (labels.empty()) {
    for (std::size_t i = 0; i < ents.size(); ++i) labels[ents[i].get()] = std::to_string(i + 1);
  }
  return labels;
}

// Joins the figure's label and its own text. Trimming removes the joining space when one of them
// is missing, and a dash stands in when both are.
QString DimSnapDialog::_label(const DrawingEntity* ent) const {
  std::string s;
  if (auto it = _labels.find(ent); it != _labels.end()) s = it->second;
  if (ent) s += " " + ent->text().text_label;
  s = text::trim(s);
  return s.empty() ? QStringLiteral("―") : qs(s);
}

void DimSnapDialog::_build_ui() {
  setStyleSheet(QString::fromLatin1(kLightSheet));
  auto* lay = new QVBoxLayout(this);
  lay->setSpacing(10);

  auto* head = new QLabel(QStringLiteral("📐 図面に書かれた寸法（記載寸法＝設計寸法）に、計測した図形の辺を合わせます"));
  head->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold; color: #1F4E79;"));
  lay->addWidget(head);

  auto* expl = new QLabel(QStringLiteral(
      "辺の両端と寸法線（補助線・目盛）の両端が一致する寸法だけを対応づけています。「読取」は図面座標から測った長さ、「記載」は図面の寸法値です。チェックした辺を記載値に合わせ、記載のない辺は今の長さを保つように座標を再計算します（適用後の図形は計算根拠と帳票に内訳を残し、Ctrl+Z で戻せます）。"));
  expl->setWordWrap(true);
  expl->setStyleSheet(QStringLiteral("font-size: 10px; color: #555;"));
  lay->addWidget(expl);

  _table = new QTableWidget(this);
  _table->setColumnCount(static_cast<int>(COLS.size()));
  QStringList heads;
  for (const char* c : COLS) heads << QString::fromUtf8(c);
  _table->setHorizontalHeaderLabels(heads);
  _table->verticalHeader()->setVisible(false);
  _table->setSelectionBehavior(QAbstractItemView::SelectRows);
  _table->setEditTriggers(QAbstractItemView::NoEditTriggers);

  // The rows must exist before setItem() can fill them, so the proposals of all plans are counted
  // first: plans with 3 and 2 proposals give 5 rows, and `r` runs on across the plans.
  int rows = 0;
  for (const DimSnapPlan& p : _plans) rows += static_cast<int>(p.proposals.size());
  _table->setRowCount(rows);
  int r = 0;
  const FixedStyle commas{true, false};
  const FixedStyle signed_commas{true, true};
  for (const DimSnapPlan& plan : _plans) {
    const DrawingEntity* ent = plan.entity.get();
    for (const DimSnapProposal& pr : plan.proposals) {
      // Entry r of `_rows` describes table row r, and accepted_edges() relies on that. Sorting the
      // table or removing rows would tie the ticks to the wrong edges.
      _rows.emplace_back(ent, pr.edge);
      auto* check = new QTableWidgetItem();
      check->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      check->setCheckState(Qt::Checked);
      _table->setItem(r, 0, check);
      _table->setItem(r, 1, new QTableWidgetItem(_label(ent)));
      // An edge without a letter shows its index instead.
      _table->setItem(r, 2, new QTableWidgetItem(pr.letter.empty() ? QString::number(pr.edge) : qs(pr.letter)));
      const QString nums[] = {qs(format_fixed(pr.read_mm, 1, commas)), qs(format_fixed(pr.label_mm, 0, commas)),
                              qs(format_fixed(pr.diff_mm, 1, signed_commas)),
                              qs(format_fixed(pr.diff_pct, 3, {false, true}))};
      // The test uses the unrounded difference, in either direction: -1.2 mm turns red, while 0.96
      // mm stays plain although it is shown as 1.0. Only the two difference columns are coloured.
      const bool red = std::abs(pr.diff_mm) >= 1.0;
      for (int c = 0; c < 4; ++c) {
        auto* it = new QTableWidgetItem(nums[c]);
        it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (red && c >= 2) it->setForeground(QColor(QString::fromLatin1(kRed)));
        _table->setItem(r, 3 + c, it);
      }
      _table->setItem(r, 7, new QTableWidgetItem(pr.source == "segment" ? QStringLiteral("寸法線の線分")
                                                                         : QStringLiteral("補助線/目盛の対")));
      ++r;
    }
  }
  _table->resizeColumnsToContents();
  _table->horizontalHeader()->setStretchLastSection(true);
  lay->addWidget(_table, 1);

  _summary = new QLabel(this);
  _summary->setWordWrap(true);
  _summary->setStyleSheet(
      QStringLiteral("font-size: 11px; padding: 4px; background: #f4f7fb; border: 1px solid #d0d8e4; color: #222222;"));
  lay->addWidget(_summary);

  auto* buttons = new QHBoxLayout();
  auto* all = new QPushButton(QStringLiteral("すべて選択"), this);
  auto* none = new QPushButton(QStringLiteral("すべて解除"), this);
  auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
  _ok = new QPushButton(QStringLiteral("✅ 記載寸法を適用"), this);
  cancel->setFixedHeight(34);
  _ok->setFixedHeight(34);
  _ok->setDefault(true);
  _ok->setStyleSheet(QStringLiteral(
      "QPushButton { background: #2E7D32; color: white; font-weight: bold; border: none; border-radius: 4px;"
      " padding: 4px 16px; }"
      "QPushButton:hover { background: #4CAF50; }"
      "QPushButton:disabled { background: #a5c8a7; color: #f0f0f0; }"));
  buttons->addWidget(all);
  buttons->addWidget(none);
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(_ok);
  lay->addLayout(buttons);

  connect(all, &QPushButton::clicked, this, [this] { _set_all(true); });
  connect(none, &QPushButton::clicked, this, [this] { _set_all(false); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(_ok, &QPushButton::clicked, this, &QDialog::accept);
  // Connected after the table is filled, because setting items emits itemChanged and
  // _refresh_summary() needs the label and the OK button to exist. The direct call afterwards
  // gives the first summary.
  connect(_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem*) { _refresh_summary(); });
  _refresh_summary();
}

void DimSnapDialog::_set_all(bool state) {
  {
    // Holds back itemChanged while the ticks change; with 40 rows the areas would otherwise be
    // recomputed up to 40 times. The inner braces end the block before the single refresh.
    const QSignalBlocker block(_table);
    for (int r = 0; r < _table->rowCount(); ++r) {
      if (auto* it = _table->item(r, 0)) it->setCheckState(state ? Qt::Checked : Qt::Unchecked);
    }
  }
  _table->viewport()->update();
  _refresh_summary();
}

// Reads the ticks straight from the table, so there is no second state to keep in step. The keys
// are plain pointers to figures held by the plans and don't keep them alive.
std::map<const DrawingEntity*, std::set<int>> DimSnapDialog::accepted_edges() const {
  std::map<const DrawingEntity*, std::set<int>> out;
  for (std::size_t r = 0; r < _rows.size(); ++r) {
    const QTableWidgetItem* it = _table->item(static_cast<int>(r), 0);
    if (it && it->checkState() == Qt::Checked) out[_rows[r].first].insert(_rows[r].second);
  }
  return out;
}

void DimSnapDialog::_refresh_summary() {
  const auto acc = accepted_edges();
  int edges = 0;
  for (const auto& [ent, set] : acc) edges += static_cast<int>(set.size());
  // With nothing ticked the OK button is disabled, so the dialog can't be accepted with an empty
  // selection through it.
  if (acc.empty()) {
    _summary->setText(QStringLiteral("適用する辺がありません（チェックを入れてください）"));
    _ok->setEnabled(false);
    return;
  }
  QStringList parts;
  int figures = 0;
  for (const DimSnapPlan& plan : _plans) {
    auto it = acc.find(plan.entity.get());
    if (it == acc.end() || !plan.entity) continue;
    ++figures;
    // Solves the figure with only its ticked edges. A figure without a solution still counts in
    // the totals but gets no area entry.
    const auto sol = apply_proposals(plan.entity->points, plan.proposals, it->second);
    if (!sol) continue;
    const double sf = plan_sf(plan);
    // Areas grow with the square of the length factor, and 1,000,000 mm² make 1 m²: a raw area of
    // 2000 at a factor of 100 gives 2000 × 100² / 1,000,000 = 20 m².
    const double before = sol->orig_area_raw * sf * sf / 1'000'000.0;
    const double after = sol->area_raw * sf * sf / 1'000'000.0;
    parts << QStringLiteral("%1: %2 → %3 m²（%4）")
                 .arg(_label(plan.entity.get()), qs(format_fixed(before, 4)), qs(format_fixed(after, 4)),
                      qs(format_fixed(after - before, 4, {false, true})));
  }
  _summary->setText(QStringLiteral("適用: %1 図形・%2 辺").arg(figures).arg(edges) + QStringLiteral("\u3000\u3000面積 ") +
                    parts.join(QStringLiteral("\u3000")));
  // Needed after an empty selection had disabled the button.
  _ok->setEnabled(true);
}

}  // namespace korvane
