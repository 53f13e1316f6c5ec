/*
 * Checks the Japanese texts that tell the user how far learning has come: the one-line event
 * message, the counter for the active purpose and the full status page. Messages are compared
 * whole, the HTML by searching for fragments, so layout around the fragments can change freely.
 * Twenty records are the point where learning becomes possible. Having enough records and having a
 * learned model are kept apart throughout: the texts announce a working classifier only when the
 * caller says there is one.
 */
#include "core/learning/learning_status_text.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

PurposeBreakdown breakdown(std::map<std::string, std::pair<long long, long long>> counts) {
  PurposeBreakdown b;
  // Each listed purpose starts with both counts at zero, and the given counts then replace their
  // entry.
  for (const char* p : {"unspecified", "glass", "sash", "structure"}) b[p] = {{"accept", 0}, {"reject", 0}};
  for (const auto& [p, c] : counts) b[p] = {{"accept", c.first}, {"reject", c.second}};
  return b;
}

// The notice that enough records exist appears when the total reaches 12 + 8 = 20 and is not
// repeated at 21. Without totals the cumulative part is left out, and a source with no Japanese
// name, such as "ai_batch", is shown as it is.
TEST(LearningStatusText, EventMessages) {
  struct Case {
    LearningEvent event;
    std::optional<std::pair<long long, long long>> totals;
    std::string expected;
  };
  const Case cases[] = {
      {{"accept", 1, "click"}, std::pair{12LL, 8LL}, "🧠 学習: ✓ accept +1 (クリック) | 累計 accept=12 reject=8  学習できる件数になりました（モデルは未学習）"},
      {{"accept", 1, "click"}, std::pair{13LL, 8LL}, "🧠 学習: ✓ accept +1 (クリック) | 累計 accept=13 reject=8"},
      {{"accept", 7, "batch"}, std::pair{7LL, 0LL}, "🧠 学習: ✓ accept +7 (一括) | 累計 accept=7 reject=0"},
      {{"reject", 2, "manual"}, std::nullopt, "🧠 学習: ✗ reject +2 (手動計測)"},
      {{"accept", 3, "ai_batch"}, std::nullopt, "🧠 学習: ✓ accept +3 (ai_batch)"},
      {{"accept", 1, "dialog"}, std::nullopt, "🧠 学習: ✓ accept +1 (メニュー)"},
  };
  for (const Case& c : cases) EXPECT_EQ(learning_event_message(c.event, c.totals), c.expected);
  // Only a learned model is announced as working.
  EXPECT_EQ(learning_event_message({"accept", 1, "click"}, std::pair{12LL, 8LL}, true),
            "🧠 学習: ✓ accept +1 (クリック) | 累計 accept=12 reject=8  🎉 ML分類器有効化!");
}

TEST(LearningStatusText, CounterForThePurpose) {
  // 12 records of the active purpose: 8 to go.
  const std::string html = learning_counter_html("glass", breakdown({{"glass", {9, 3}}, {"sash", {1200, 0}}}), std::nullopt);
  EXPECT_TRUE(has(html, "<b>🧠 学習データ蓄積</b>"));
  EXPECT_TRUE(has(html, "📊 累計計測 <b>1,212</b> 件（accept 1,209 / reject 3）"));
  EXPECT_TRUE(has(html, "<b>🎯 ガラス</b>: accept <b>9</b> / reject <b>3</b>"));
  EXPECT_TRUE(has(html, "残 <b>8</b> 件でML有効化"));
  EXPECT_TRUE(has(html, "★ ガラス: 9/3"));
  // The list below the headline shows counts without thousands separators, and a purpose without
  // records is left out.
  EXPECT_TRUE(has(html, "· サッシ: 1200/0"));
  EXPECT_FALSE(has(html, "その他構造物:"));
  EXPECT_FALSE(has(html, "(まだ蓄積なし)"));
  // The active purpose comes first although sash has far more records.
  EXPECT_LT(html.find("ガラス: 9/3"), html.find("サッシ: 1200/0"));

  // 15 + 5 = 20 reaches the limit exactly, so no remaining count is shown. The last event is put
  // at the top with its source in Japanese.
  const std::string ready = learning_counter_html("sash", breakdown({{"sash", {15, 5}}}), LearningEvent{"reject", 7, "batch"});
  EXPECT_TRUE(has(ready, "color:#ffeb3b;\"><b>🧠 ✗ reject +7 (一括)</b>"));
  // Twenty records but no model learned: the counter says so, never "稼働中".
  EXPECT_FALSE(has(ready, "ML稼働中"));
  EXPECT_TRUE(has(ready, "学習できる件数です（モデルは未学習）"));
  EXPECT_FALSE(has(ready, "残 "));
  const std::string working =
      learning_counter_html("sash", breakdown({{"sash", {15, 5}}}), LearningEvent{"reject", 7, "batch"}, true);
  EXPECT_TRUE(has(working, "🎉 ML稼働中"));

  // "roof" is not among the purposes of the breakdown and is shown as unspecified, with all 20
  // records still to go.
  const std::string empty = learning_counter_html("roof", breakdown({}), std::nullopt);
  EXPECT_TRUE(has(empty, "(まだ蓄積なし)"));
  EXPECT_TRUE(has(empty, "<b>🎯 未指定</b>"));
  EXPECT_TRUE(has(empty, "残 <b>20</b> 件でML有効化"));
}

TEST(LearningStatusText, StatusPageDefaultsAndModels) {
  LearningStatusData d;
  d.accepts = 1234;
  d.rejects = 5;
  d.ml_library_present = true;
  // One drawing type has a model, the others do not. The accuracy 0.875 is shown as 87.5%, and the
  // timestamp is cut to its date.
  d.by_type[1] = {"2026-12-01T10:00:00", 40, 0.875};
  std::string html = learning_status_html(d);
  EXPECT_TRUE(has(html, "📊 学習状況ダッシュボード"));
  EXPECT_TRUE(has(html, "⏳ データ蓄積中..."));
  EXPECT_TRUE(has(html, "1234件"));
  // The total is the sum of both counts, 1234 + 5.
  EXPECT_TRUE(has(html, "1239件"));
  EXPECT_TRUE(has(html, "<td>🏢 立面図</td><td>40件</td><td>87.5%</td><td style=\"color:#777;\">2026-12-01</td>"));
  EXPECT_TRUE(has(html, "<td style=\"color:#777;\">📐 平面図</td><td>-</td><td>-</td><td style=\"color:#777;\">未学習</td>"));
  // The general model is unset, so its row shows zeros where an untrained drawing type shows
  // dashes.
  EXPECT_TRUE(has(html, "<b>🔀 汎用モデル</b></td><td>0件</td><td>0.0%</td><td style=\"color:#777;\">未学習"));
  // No metadata: 不明 and Phase 1.
  EXPECT_TRUE(has(html, "<td>バージョン</td><td><b>不明</b></td>"));
  EXPECT_TRUE(has(html, "<td>生成日時</td><td>不明</td>"));
  EXPECT_TRUE(has(html, "<td>フェーズ</td><td>Phase 1</td>"));
  EXPECT_TRUE(has(html, "このモデルは v不明 時点で 0件の学習データから生成されました。"));

  d.classifier_available = true;
  d.general = ClassifierInfo{"2026-12-24T08:00:00", 120, 0.9};
  // The creation time carries a zone offset here, and the page must still show just the date.
  d.profile_metadata = {{"version", "v5.23.0"}, {"generated_at", "2026-07-01T12:00:00+09:00"}, {"contributors", "<社内>"}};
  d.bundled_samples = 12345;
  html = learning_status_html(d);
  EXPECT_TRUE(has(html, "✅ ML分類器 有効"));
  EXPECT_TRUE(has(html, "<td>120件</td><td>90.0%</td><td style=\"color:#777;\">2026-12-24</td>"));
  EXPECT_TRUE(has(html, "<td>生成日時</td><td>2026-07-01</td>"));
  EXPECT_TRUE(has(html, "12,345件"));
  EXPECT_TRUE(has(html, "&lt;社内&gt;"));  // the file's text cannot add markup

  // Back to defaults, where the library counts as not present. That warning then replaces the
  // progress message.
  d = {};
  EXPECT_TRUE(has(learning_status_html(d), "⚠️ ML分類エンジン未検出"));
}

}  // namespace
}  // namespace korvane
