/*
 * Builds the Japanese texts about learning progress: a one-line message per event, a small HTML
 * counter and the full HTML dashboard. Each is put together from its arguments alone; the caller
 * supplies the counts and says whether a model is learned. The two HTML builders escape event
 * labels, source names, update times and profile metadata as they insert them. The event message
 * is plain text and leaves its label and source unescaped, so it must be escaped before it goes
 * into markup.
 */
#include "core/learning/learning_status_text.h"

#include "core/format/html_escape.h"
#include "core/format/number_format.h"
#include "core/learning/learning_vocabulary.h"

#include <array>
#include <cstdio>

namespace korvane {

namespace {

std::string thousands(long long n) { return format_int(n, FixedStyle{.thousands = true}); }

// The first `n` characters (code points) of a UTF-8 text.
std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of the character, so a cut never falls inside a well-formed
    // one: two characters of "学習a" are six bytes. If the text ends in a broken sequence, i can
    // pass the end, hence the min below.
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++count;
  }
  return std::string(s.substr(0, std::min(i, s.size())));
}

// Takes a fraction: 0.873 becomes "87.3%".
std::string percent(double accuracy) {
  return format_fixed(accuracy * 100.0, 1) + "%";
}

// Strings come back as they are, numbers and booleans as their JSON text. A missing key, null, an
// array, an object, or metadata that is no object gives the fallback.
std::string meta_text(const nlohmann::json& meta, const char* key, std::string_view fallback) {
  if (meta.is_object()) {
    const auto it = meta.find(key);
    // Strings are handled before dump(), which would put them in quotes.
    if (it != meta.end() && it->is_string()) return it->get<std::string>();
    if (it != meta.end() && !it->is_null() && !it->is_object() && !it->is_array()) return it->dump();
  }
  return std::string(fallback);
}

// Looks up with find because the map is const; an unknown purpose or label counts as 0.
long long count_of(const PurposeBreakdown& b, const std::string& purpose, const char* label) {
  const auto it = b.find(purpose);
  if (it == b.end()) return 0;
  const auto jt = it->second.find(label);
  return jt == it->second.end() ? 0 : jt->second;
}

// Every label other than "accept" gets the cross.
std::string mark_of(std::string_view label) { return label == "accept" ? "✓" : "✗"; }

}  // namespace

std::string learning_source_name(std::string_view source) {
  if (source == "click") return "クリック";
  if (source == "manual") return "手動計測";
  if (source == "batch") return "一括";
  if (source == "dialog") return "メニュー";
  // An unlisted source such as "ai_batch" is shown by its raw name, so HTML callers must escape
  // the result.
  return std::string(source);
}

std::string learning_event_message(const LearningEvent& e,
                                   const std::optional<std::pair<long long, long long>>& totals, bool model_learned) {
  std::string msg = "🧠 学習: " + mark_of(e.label) + " " + e.label + " +" + std::to_string(e.count) + " (" +
                    learning_source_name(e.source) + ")";
  if (totals) {
    msg += " | 累計 accept=" + std::to_string(totals->first) + " reject=" + std::to_string(totals->second);
    // Tested for equality, so later events above the minimum do not repeat the notice.
    if (totals->first + totals->second == ROOM_CLASSIFIER_MIN_SAMPLES)
      msg += model_learned ? "  🎉 ML分類器有効化!" : "  学習できる件数になりました（モデルは未学習）";
  }
  return msg;
}

// The total line sums over all purposes, while the readiness line looks at the chosen purpose
// alone. A large total can therefore stand beside a remaining count for this purpose.
std::string learning_counter_html(std::string_view purpose_in, const PurposeBreakdown& b,
                                  const std::optional<LearningEvent>& last, bool model_learned) {
  // Normalised first, because the result is the key for the lookups and the star below.
  const std::string purpose = normalize_purpose(purpose_in);
  long long all_acc = 0, all_rej = 0;
  for (const auto& [p, labels] : b) {
    (void)p;
    // Only these two labels are summed; other labels in the breakdown do not reach the total.
    if (const auto it = labels.find("accept"); it != labels.end()) all_acc += it->second;
    if (const auto it = labels.find("reject"); it != labels.end()) all_rej += it->second;
  }
  std::vector<std::string> parts;
  if (last) {
    parts.push_back("<span style=\"color:#ffeb3b;\"><b>🧠 " + mark_of(last->label) + " " + escape_html(last->label) +
                    " +" + std::to_string(last->count) + " (" + escape_html(learning_source_name(last->source)) +
                    ")</b></span>");
  } else {
    parts.push_back("<b>🧠 学習データ蓄積</b>");
  }
  parts.push_back("<span style=\"color:#4fc3f7;\">📊 累計計測 <b>" + thousands(all_acc + all_rej) + "</b> 件（accept " +
                  thousands(all_acc) + " / reject " + thousands(all_rej) + "）</span>");
  const long long acc = count_of(b, purpose, "accept");
  const long long rej = count_of(b, purpose, "reject");
  parts.push_back("<b>🎯 " + std::string(purpose_label(purpose)) + "</b>: accept <b>" + std::to_string(acc) +
                  "</b> / reject <b>" + std::to_string(rej) + "</b>");
  // A learned model wins over the counts, so it shows as running even when this purpose has few
  // samples.
  if (model_learned) {
    parts.push_back("<span style=\"color:#4caf50;\">🎉 ML稼働中</span>");
  } else if (acc + rej >= ROOM_CLASSIFIER_MIN_SAMPLES) {
    parts.push_back("<span style=\"color:#ffa726;\">学習できる件数です（モデルは未学習）</span>");
  } else {
    // This branch is reached only below the minimum, so the remainder is at least 1.
    parts.push_back("<span style=\"color:#ffa726;\">残 <b>" + std::to_string(ROOM_CLASSIFIER_MIN_SAMPLES - (acc + rej)) +
                    "</b> 件でML有効化</span>");
  }
  parts.push_back("<span style=\"color:#666; font-size:10px;\">━━ 目的別累計 ━━</span>");
  bool any = false;
  // The fixed list sets the order of the rows. A purpose outside it still counts in the total
  // above but gets no row, and one without samples is left out.
  for (const char* p : {"glass", "sash", "structure", "unspecified"}) {
    const long long a = count_of(b, p, "accept"), r = count_of(b, p, "reject");
    if (a + r <= 0) continue;
    any = true;
    parts.push_back("<span style=\"color:#90a4ae;\">" + std::string(purpose == p ? "★" : "·") + " " +
                    std::string(purpose_label(p)) + ": " + std::to_string(a) + "/" + std::to_string(r) + "</span>");
  }
  // Stands in when none of the four listed purposes has a sample.
  if (!any) parts.push_back("<span style=\"color:#666;\">(まだ蓄積なし)</span>");
  std::string html;
  // The separator goes before each part but the first, so the text neither starts nor ends with a
  // break.
  for (std::size_t i = 0; i < parts.size(); ++i) html += (i ? "<br>" : "") + parts[i];
  return html;
}

std::string learning_status_html(const LearningStatusData& d) {
  // The index is the drawing type, so the order must match the stored type numbers; the last
  // entry, 4, is the unknown type and the default of a training row.
  static const std::array<const char*, 5> type_names = {"📐 平面図", "🏢 立面図", "📏 断面図", "🔍 詳細図", "❓ 不明"};
  const std::string h = "<h3 style=\"color:#81C784; margin-top:14px;\">";
  std::string s;
  s += "<html><body style=\"background:#1e1e1e; color:#e0e0e0;\">";
  s += "<h2 style=\"color:#4FC3F7;\">📊 学習状況ダッシュボード</h2>";

  s += h + "🤖 ML分類器の状態</h3><p>";
  // Three states in order of precedence: a usable classifier, the library present but no
  // classifier yet, and no library.
  if (d.classifier_available) {
    s += "<b style=\"color:#4FC3F7;\">✅ ML分類器 有効</b>";
  } else if (d.ml_library_present) {
    s += "<b style=\"color:#aaa;\">⏳ データ蓄積中...</b>";
  } else {
    s += "<b>⚠️ " + std::string(ML_LIBRARY_NAME) + "未検出</b>";
  }
  s += "<br>" + std::string(ML_LIBRARY_NAME) + ": " + (d.ml_library_present ? "インストール済み" : "未インストール");
  // The total follows the constant, but the 5 per class is literal text, as is the 20 in the tips
  // further down.
  s += "<br>学習データ閾値: " + std::to_string(ROOM_CLASSIFIER_MIN_SAMPLES) + "件以上（accept≧5, reject≧5）</p>";
  s += "<hr style=\"border-color:#333;\">";

  s += h + "📈 学習データ蓄積状況</h3><table cellpadding=\"3\">";
  s += "<tr><td>✅ Accept（採用）</td><td style=\"color:#81C784;\">" + std::to_string(d.accepts) + "件</td></tr>";
  s += "<tr><td>❌ Reject（除外）</td><td style=\"color:#FF7043;\">" + std::to_string(d.rejects) + "件</td></tr>";
  s += "<tr><td>合計</td><td>" + std::to_string(d.accepts + d.rejects) + "件</td></tr></table>";
  s += "<p>💡 ヒント: Rejectサンプルは誤検出の学習に重要です（内部的に重み1.5倍で学習）</p>";
  s += "<hr style=\"border-color:#333;\">";

  s += h + "🎯 案件タイプ別モデル</h3><table cellpadding=\"3\" border=\"1\" style=\"border-color:#333;\">";
  s += "<tr><th>図面タイプ</th><th>学習件数</th><th>精度</th><th>最終更新</th></tr>";
  for (int t = 0; t < 5; ++t) {
    // Looks up the types 0 to 4 one by one, so each gets a row even without a model, and other
    // keys in the map are not shown.
    const auto it = d.by_type.find(t);
    if (it == d.by_type.end()) {
      s += std::string("<tr><td style=\"color:#777;\">") + type_names[t] +
           "</td><td>-</td><td>-</td><td style=\"color:#777;\">未学習</td></tr>";
    } else {
      // Ten characters keep the date of a timestamp that begins YYYY-MM-DD.
      s += std::string("<tr><td>") + type_names[t] + "</td><td>" + std::to_string(it->second.n_samples) +
           "件</td><td>" + percent(it->second.accuracy) + "</td><td style=\"color:#777;\">" +
           escape_html(first_chars(it->second.updated_at, 10)) + "</td></tr>";
    }
  }
  // Without a general model the row shows 0 samples and 0.0% from the default record, and only the
  // last column says it is untrained; the type rows show dashes instead.
  const ClassifierInfo general = d.general.value_or(ClassifierInfo{});
  s += "<tr><td><b>🔀 汎用モデル</b></td><td>" + std::to_string(general.n_samples) + "件</td><td>" +
       percent(general.accuracy) + "</td><td style=\"color:#777;\">" +
       (d.general ? escape_html(first_chars(general.updated_at, 10)) : std::string("未学習")) + "</td></tr></table>";
  s += "<p>💡 タイプ別モデルが優先使用されます。未学習のタイプは汎用モデルにフォールバック</p>";
  s += "<hr style=\"border-color:#333;\">";

  s += h + "🚀 精度向上のコツ</h3><ul>";
  s += "<li>計測後に<b>Acceptした図形</b>は学習データとして自動蓄積されます</li>";
  s += "<li>誤検出を<b>Reject（右クリック→除外）</b>することで、モデルの精度が上がります</li>";
  s += "<li>同じ図面タイプのプロジェクトを複数蓄積すると、そのタイプの精度が大幅向上</li>";
  s += "<li>学習データ20件到達でML分類器が自動有効化</li></ul>";
  s += "<hr style=\"border-color:#333;\">";

  const std::string version = meta_text(d.profile_metadata, "version", "不明");
  // Cut before it is escaped further down, since cutting escaped text could split an entity.
  const std::string generated = first_chars(meta_text(d.profile_metadata, "generated_at", "不明"), 10);
  const std::string count = thousands(d.bundled_samples);
  s += h + "📦 内蔵モデル情報（配布版同梱データ）</h3><table cellpadding=\"3\">";
  s += "<tr><td>バージョン</td><td><b>" + escape_html(version) + "</b></td></tr>";
  s += "<tr><td>生成日時</td><td>" + escape_html(generated) + "</td></tr>";
  s += "<tr><td>内蔵学習件数</td><td><b style=\"color:#4FC3F7;\">" + count + "件</b></td></tr>";
  s += "<tr><td>フェーズ</td><td>" + escape_html(meta_text(d.profile_metadata, "phase", "Phase 1")) + "</td></tr>";
  // With the key missing the cell stays empty, unlike version and date, which say unknown.
  s += "<tr><td>提供元</td><td>" + escape_html(meta_text(d.profile_metadata, "contributors", "")) + "</td></tr>";
  s += "<tr><td>次回更新予定</td><td>" + escape_html(meta_text(d.profile_metadata, "next_update", "")) + "</td></tr>";
  s += "</table>";
  // Uses the same version and count strings as the table, so the sentence and the rows agree.
  s += "<p style=\"color:#888; font-size:11px;\">このモデルは v" + escape_html(version) + " 時点で " + count +
       "件の学習データから生成されました。<br>全ユーザーの学習データを集約した更新モデルの提供（オプトイン）は近日公開予定です。</p>";
  s += "</body></html>";
  return s;
}

}  // namespace korvane
