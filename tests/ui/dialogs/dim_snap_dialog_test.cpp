// The written-dimension snap dialog over figures and dimensions built in
// code: its rows, ticks, accepted edges, area preview and colours.
#include "ui/dialogs/dim_snap_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <memory>

namespace korvane {
namespace {

EntityPtr line(double x0, double y0, double x1, double y1) {
  auto e = std::make_shared<DrawingEntity>("LINE", 0);
  e->points = {{x0, y0}, {x1, y1}};
  return e;
}

// The text has one anchor point. Rotation defaults to 0, and 90 is passed for the label standing
// beside the vertical dimension line.
EntityPtr text(double x, double y, const char* s, double rot = 0.0) {
  auto e = std::make_shared<DrawingEntity>("TEXT", 0);
  e->points = {{x, y}};
  e->text_mut().text_content = s;
  e->text_mut().text_height = 100;
  e->text_mut().text_rotation = rot;
  return e;
}

EntityPtr figure(long long id, PointList pts) {
  auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", id);
  e->points = std::move(pts);
  e->is_measured_region = true;
  return e;
}

// Figure A, a 4000 × 3000 room drawn 3998 × 3001 (3 proposals: both
// horizontal edges and the left one), and figure B, 999.1 wide and tall
// (1 proposal, its bottom edge).
struct Plans {
  // Edge i runs from point i to the next one, so 0 is the bottom, 1 the right, 2 the top and 3 the
  // left side. A's rows 0, 1 and 2 in the table therefore stand for edges 0, 2 and 3.
  EntityPtr a = figure(1, {{0, 0}, {3998, 0}, {3998, 3001}, {0, 3001}});
  EntityPtr b = figure(2, {{10000, 0}, {10999.1, 0}, {10999.1, 20000}, {10000, 20000}});
  std::vector<DimSnapPlan> plans;

  Plans() {
    a->text_mut().text_label = "居間";
    // The dimension lines are drawn at exactly their written length, 500 units outside the
    // figures, with the text near the middle. The differences the dialog reports thus come from
    // the figures alone, such as 999.1 against 1,000 for B.
    const EntityList drawing = {line(0, -500, 4000, -500),          text(1800, -450, "4,000"),
                                line(-500, 0, -500, 3000),          text(-550, 1300, "3,000", 90),
                                line(10000, -500, 11000, -500),     text(10300, -450, "1,000")};
    const auto idx = build_dim_index(drawing);
    for (const EntityPtr& f : {a, b}) plans.push_back({f, propose_edge_snaps(f->points, idx)});
  }
};

// The row must exist and have an item in column 0, since item() gives null for an empty cell.
Qt::CheckState tick(const DimSnapDialog& d, int row) { return d.table()->item(row, 0)->checkState(); }

TEST(DimSnapDialog, RowsTicksAndSummary) {
  Plans p;
  // Asserted before the dialog is built, because the row numbers below rest on these counts: rows
  // 0 to 2 belong to A and row 3 to B.
  ASSERT_EQ(p.plans[0].proposals.size(), 3u);
  ASSERT_EQ(p.plans[1].proposals.size(), 1u);
  DimSnapDialog d(p.plans);
  EXPECT_EQ(d.windowTitle(), QStringLiteral("📐 記載寸法に合わせる"));
  QTableWidget* t = d.table();
  ASSERT_EQ(t->rowCount(), 4);
  ASSERT_EQ(t->columnCount(), 8);
  EXPECT_EQ(t->horizontalHeaderItem(3)->text(), QStringLiteral("読取 (mm)"));
  for (int r = 0; r < 4; ++r) EXPECT_EQ(tick(d, r), Qt::Checked);
  // The map is keyed by raw entity pointer, so the figures held by p must outlive it.
  const FigureLabelMap labels = build_figure_labels({p.a, p.b});
  EXPECT_EQ(t->item(0, 1)->text(), QString::fromStdString(labels.at(p.a.get()) + " 居間"));
  EXPECT_EQ(t->item(3, 1)->text(), QString::fromStdString(labels.at(p.b.get())));
  // Bottom edge of A: read 3,998.0, written 4,000, 2 mm short.
  EXPECT_EQ(t->item(0, 2)->text(), QStringLiteral("a"));
  EXPECT_EQ(t->item(0, 3)->text(), QStringLiteral("3,998.0"));
  EXPECT_EQ(t->item(0, 4)->text(), QStringLiteral("4,000"));
  EXPECT_EQ(t->item(0, 5)->text(), QStringLiteral("-2.0"));
  // The percentage is taken from -2.0 / 4000 × 100 = -0.050.
  EXPECT_EQ(t->item(0, 6)->text(), QStringLiteral("-0.050"));
  EXPECT_EQ(t->item(0, 7)->text(), QStringLiteral("寸法線の線分"));
  EXPECT_EQ(t->item(0, 5)->foreground().color(), QColor("#C62828"));
  // B: 0.9 mm short, normal colour.
  EXPECT_EQ(t->item(3, 5)->text(), QStringLiteral("-0.9"));
  EXPECT_NE(t->item(3, 5)->foreground().color(), QColor("#C62828"));

  // A is 3998 × 3001 = 11,997,998 mm², shown as 11.9980 m²; at 12.0000 m² the gain is 0.002002,
  // shown as +0.0020. B goes from 999.1 × 20000 = 19.9820 m² to 20.0000 m².
  const QString la = QString::fromStdString(labels.at(p.a.get())) + QStringLiteral(" 居間");
  const QString lb = QString::fromStdString(labels.at(p.b.get()));
  // A becomes exactly 4000 × 3000; B 1000 × 20000.
  EXPECT_EQ(d.summary_label()->text(),
            QStringLiteral("適用: 2 図形・4 辺\u3000\u3000面積 ") + la +
                QStringLiteral(": 11.9980 → 12.0000 m²（+0.0020）\u3000") + lb +
                QStringLiteral(": 19.9820 → 20.0000 m²（+0.0180）"));
  EXPECT_TRUE(d.ok_button()->isEnabled());

  // Unticking B's only row drops it from the accepted edges and the areas.
  t->item(3, 0)->setCheckState(Qt::Unchecked);
  // The result holds edge indexes, not row numbers, and a figure with no ticked row has no entry
  // at all.
  auto acc = d.accepted_edges();
  ASSERT_EQ(acc.size(), 1u);
  EXPECT_EQ(acc.at(p.a.get()), (std::set<int>{0, 2, 3}));
  EXPECT_FALSE(d.summary_label()->text().contains(lb + QStringLiteral(":")));
  EXPECT_TRUE(d.summary_label()->text().startsWith(QStringLiteral("適用: 1 図形・3 辺")));

  // Only the left edge of A: the height is snapped, the width kept.
  t->item(0, 0)->setCheckState(Qt::Unchecked);
  t->item(1, 0)->setCheckState(Qt::Unchecked);
  // The area is now 3998 × 3000 = 11,994,000 mm², which is 3,998 mm² less than drawn and rounds to
  // -0.0040 m².
  EXPECT_TRUE(d.summary_label()->text().endsWith(QStringLiteral(": 11.9980 → 11.9940 m²（-0.0040）")));

  d._set_all(false);
  EXPECT_TRUE(d.accepted_edges().empty());
  EXPECT_FALSE(d.ok_button()->isEnabled());
  EXPECT_EQ(d.summary_label()->text(), QStringLiteral("適用する辺がありません（チェックを入れてください）"));
  // Setting all ticks also brings back row 3, which was unticked by hand, so both figures are in
  // the map again.
  d._set_all(true);
  EXPECT_EQ(d.accepted_edges().size(), 2u);
  EXPECT_TRUE(d.ok_button()->isEnabled());
}

TEST(DimSnapDialog, FigureWithoutLabelShowsDash) {
  DimSnapProposal pr;
  pr.edge = 0;
  pr.letter = "a";
  pr.read_mm = 999.0;
  pr.label_mm = 1000.0;
  pr.diff_mm = -1.0;
  pr.diff_pct = -0.1;
  pr.source = "bracket";
  // The plan carries a null figure, so the label cell must be filled without reading an entity.
  DimSnapDialog d({DimSnapPlan{nullptr, {pr}}});
  EXPECT_EQ(d.table()->item(0, 1)->text(), QStringLiteral("―"));
  // A difference of exactly 1.0 mm is already red, while the 0.9 mm of figure B in the test above
  // is not.
  EXPECT_EQ(d.table()->item(0, 5)->foreground().color(), QColor("#C62828"));
  EXPECT_EQ(d.table()->item(0, 7)->text(), QStringLiteral("補助線/目盛の対"));
}

}  // namespace
}  // namespace korvane
