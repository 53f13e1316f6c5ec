// The headless half of the AI bulk suggestion: area cap, pool filters, size
// gate, LLM merge, panel texts and the diagnostic report.
#include "core/learning/ai_suggestion.h"

#include "core/learning/scoring_fixtures.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::testing_scoring;

namespace {

// Below ten samples the fixed limit for the purpose stands. From ten on, the cap is the larger of
// 8 × median and 2 × p95, here max(16 M, 6 M) = 16 M.
TEST(AiAreaCap, AbsoluteLimitsAndLearnedCap) {
  EXPECT_EQ(compute_area_cap("glass", std::nullopt), 30'000'000.0);
  EXPECT_EQ(compute_area_cap("structure", std::nullopt), 100'000'000.0);
  EXPECT_EQ(compute_area_cap("roof", std::nullopt), 50'000'000.0);
  AreaStats few;
  few.count = 9;
  few.median = 2e6;
  few.p95 = 3e6;
  EXPECT_EQ(compute_area_cap("glass", few), 30'000'000.0);
  AreaStats many = few;
  many.count = 10;
  EXPECT_EQ(compute_area_cap("glass", many), 16'000'000.0);
  many.p95 = 9e6;  // 2 × p95 = 18 M beats 8 × median
  EXPECT_EQ(compute_area_cap("glass", many), 18'000'000.0);
}

TEST(AiPool, HugeAndAlreadySelectedFilters) {
  const std::optional<BBox> extent = BBox{0, 0, 100, 100};
  auto half = composed_rect(1, 0, 0, 50, 100);
  auto more = composed_rect(2, 0, 0, 51, 100);
  // Exactly half of the extent's 10,000 units² still passes; 5,100 does not.
  EXPECT_EQ(filter_huge({half, more}, extent), (EntityList{half}));
  // A selected region 30 units away with area ratio 0.55 drops a candidate.
  auto sel = composed_rect(10, 0, 0, 10, 10);  // area 100, centroid (5, 5)
  sel->selected = true;
  auto at30 = composed_rect(3, 0, 30, 5.5, 10);  // area 55, centroid (2.75, 35): farther than 30
  // Overrides the computed centroid so that the distance is exactly 30, which still counts as
  // near. The next candidate differs only by 0.001 in y and is kept.
  at30->centroid = {5, 35};
  auto beyond = composed_rect(4, 0, 30, 5.5, 10);
  beyond->centroid = {5, 35.001};
  EXPECT_EQ(filter_already_selected({at30, beyond}, {sel}), (EntityList{beyond}));
}

TEST(AiPool, OversizeFilterBoxShareAndCentroidCount) {
  const std::optional<BBox> extent = BBox{0, 0, 1000, 1000};
  // The stored area is just 1000, so it is the box, 300,000 of 1,000,000, that gets this region
  // dropped.
  auto thirty = composed(1, {{0, 0}, {300, 0}, {300, 1000}, {0, 1000}}, 1000);  // box 30 % of the extent
  EXPECT_TRUE(filter_oversize({thirty}, extent).empty());
  // A frame around 19 small regions (20 centroids with its own) is dropped; around 18 it stays.
  for (int n : {19, 18}) {
    EntityList c;
    // The frame's box is only 4 % of the extent, so the box share leaves it alone and the centroid
    // count decides.
    auto frame = composed(100, {{0, 0}, {200, 0}, {200, 200}, {0, 200}}, 500);
    c.push_back(frame);
    for (int i = 0; i < n; ++i) c.push_back(composed_rect(i + 1, 5 + i * 10.0, 50, 2, 2));
    const EntityList out = filter_oversize(c, extent);
    EXPECT_EQ(std::count(out.begin(), out.end(), frame), n == 19 ? 0 : 1) << n;
  }
  // The cap is compared in real mm².
  auto r = composed_rect(1, 0, 0, 20, 40);  // 800 units² = 2 M mm² at 1:50
  // 20 × 40 × 50² is exactly the cap, and an equal area passes.
  EXPECT_EQ(filter_area_cap({r}, 2e6, 50).size(), 1u);
  EXPECT_EQ(filter_area_cap({r}, 1.99e6, 50).size(), 0u);
}

TEST(AiSizeGate, TolerancesAndWholeListWithoutMatch) {
  const EntityList c = {composed_rect(1, 0, 0, 670, 1340), composed_rect(2, 0, 0, 673, 1200),
                        composed_rect(3, 0, 0, 3.5, 4.5)};
  auto [kept, removed] = apply_size_gate({0, 1}, c, {{600, 1200}});
  // 670 × 1340 is 11.7 % over 600 × 1200 on both sides and passes; 673 is 12.2 % over and fails.
  // The lists hold positions in c, not entity ids.
  EXPECT_EQ(kept, std::vector<int>{0});
  EXPECT_EQ(removed, 1);
  // Candidate 1 was removed above, but here its removal would leave nothing.
  auto [all, none] = apply_size_gate({1}, c, {{600, 1200}});
  EXPECT_EQ(all, std::vector<int>{1});  // nothing matches: left whole
  EXPECT_EQ(none, 0);
  EXPECT_EQ(apply_size_gate({2}, c, {{3, 4}}).first, std::vector<int>{2});  // floor 0.5 on both sides
  // Without templates there is nothing to compare with, and all pass.
  EXPECT_EQ(apply_size_gate({0, 1}, c, {}).first, (std::vector<int>{0, 1}));
}

TEST(AiLlmMerge, SharedThenOwnThenLlm) {
  // 5 is in both lists, 7 only in the first and 3 only in the second, where its repeat is dropped.
  EXPECT_EQ(merge_llm_choice({5, 7}, {3, 5, 3}), (std::vector<int>{5, 7, 3}));
}

TEST(AiPanelTexts, SummaryPieces) {
  // With signals present but all of them tiny, the heading appears without entries; only an empty
  // list gives an empty text. Larger signals are sorted by strength, not by input order.
  EXPECT_EQ(signal_summary({{"ml", 0.01}, {"shape", 0.02}, {"pos", 0.0}}), "\n主要寄与: ");
  EXPECT_EQ(signal_summary({{"ml", 0.0}, {"shape", 0.3}, {"pos", 0.1}, {"rect", 0.2}}),
            "\n主要寄与: 形状学習=0.30 / 矩形品質=0.20 / 位置=0.10");
  EXPECT_EQ(signal_summary({}), "");
  EXPECT_EQ(statistics_text(3, 4, {}), "<br><span style='color:#888;font-size:10px;'>📊 拾い率: 3 / 4 件 (75%)</span>");
  // The zero in the middle is left out of the promotion part.
  EXPECT_NE(statistics_text(3, 4, {1, 0, 2}).find(" / 昇格: クラスタ昇格 1, 寸法ハッシュ 2</span>"), std::string::npos);
  TemplateHousekeeping h;
  EXPECT_NE(warning_text(h).find("⛔ 形状学習データ (shape_templates) が 0 件です！"), std::string::npos);
  // The warnings go in order: missing templates first, then missing clusters, and nothing once
  // both exist. The same object is filled step by step to walk through them.
  h.n_templates = 10;
  EXPECT_NE(warning_text(h).find("⚠ 形状クラスタが未構築"), std::string::npos);
  h.n_clusters = 2;
  EXPECT_EQ(warning_text(h), "");
  h.cleaned = 3;
  EXPECT_EQ(diagnosis_text(h, false, 0.15),
            "<br><span style='color:#9aa;font-size:10px;'>🔬 診断: 形状cluster 2/templates 10 / ML — / 閾値 0.15 / "
            "紙面寸法削除 3</span>");
}

TEST(AiDiagnosticReport, TemplateRowsAreCappedAndMatchedWithinFifty) {
  DiagnosticInputs in;
  in.templates = {{1000, 2000}};
  EntityList keep;
  // 1049 × 2050 is 49 and 50 away from the template, so these rows match. There are 85 of them,
  // more than the list shows: it stops at 80, adds the omission line, and the summary counts 80 as
  // well.
  for (int i = 0; i < 85; ++i) {
    auto c = composed_rect(i + 1, 0, 0, 1049, 2050);
    keep.push_back(c);
    in.rows.push_back({static_cast<std::size_t>(i), c, {}, true});
  }
  in.rows.push_back({85, composed_rect(86, 0, 0, 1051, 2000), {}, true});
  // Holds row indices; index 0 makes the first row the one marked SELECTED.
  in.suggested = {0};
  const std::string r = diagnostic_report(in);
  EXPECT_NE(r.find("  [strict] 1049x2050 total=0.000 PASS SELECTED | "), std::string::npos);
  EXPECT_EQ(r.find("1051x2000"), std::string::npos);
  EXPECT_NE(r.find("  …(以下省略)\n--- テンプレート一致: 80 件中 1 件が最終選択 ---\n"), std::string::npos);
  EXPECT_NE(r.find("スコアリング閾値: 0.15\n"), std::string::npos);
  EXPECT_NE(r.find("手動計測テンプレート(短辺,長辺): [(1000, 2000)]\n"), std::string::npos);
  DiagnosticInputs empty;
  EXPECT_NE(diagnostic_report(empty).find("  ★ 手動計測テンプレートが空"), std::string::npos);
}

}  // namespace
