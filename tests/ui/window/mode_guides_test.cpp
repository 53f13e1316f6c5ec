// The operating guides of the modes: every text byte for byte, their order,
// their structure, and the rich-text form the first-use guide shows.
#include "ui/window/mode_guides.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Compares the guide texts with a full copy kept here, then checks the rules their lines follow,
// the lookups by mode and the conversion to rich text. The table below fixes both the wording and
// the order of the tabs, so a change to a guide has to be made in both places. The form test reads
// the real guides and not the copy, so a new guide has to follow the same layout. The rich-text
// test uses short texts of its own and does not depend on the wording.
struct Expected {
  AppMode mode;
  const char* title;
  const char* text;
};

// In the order of the help dialog's tabs.
const Expected kGuides[] = {
      {AppMode::MEASURE, "計測モード",
         "図形をクリックまたはドラッグ選択で面積を計測します。\n"
         "\n"
         "【基本操作】\n"
         "・左クリック: 図形選択（面積計測）\n"
         "・左ドラッグ / Ctrl+ドラッグ: 範囲選択（追加）\n"
         "・Shift+ドラッグ: 範囲解除\n"
         "・図形クリック: 選択ON/OFF\n"
         "・右クリック: 図形メニュー（非表示など。2点で枠の1点目はキャンセル）\n"
         "・ESC: 操作中のキャンセル（2点で枠の1点目・コーナー操作・AI候補）\n"
         "\u3000→ キャンセルするものが無ければ 1つ戻す（Undo）\n"
         "\n"
         "【枠を整える・閉じる】\n"
         "・Ctrl+クリック: コーナー接続（離れた線を角でつなぐ）\n"
         "・Alt+クリック: コーナーカット（飛び出し／交差を整える）\n"
         "・Alt+ドラッグ: 範囲一括トリム（枠内の飛び出しをまとめて整える）\n"
         "・□ 2点で枠: 未閉合の枠を対角2点で計測（端点スナップ・コーナー操作と併用可）\n"
         "\n"
         "【便利機能】\n"
         "・部屋検出: 閉領域を自動検出\n"
         "・🤖 AI提案: 計測目的（Purpose）に応じた類似形状を一括認識\n"
         "・◇ スナップ: 端点／中点／交点に吸着\n"
         "・🗑 削除モード（右パネル）: 計測した図形をクリックするだけで計測から外す（Ctrl+Z で戻せる）\n"
         "・集計表の行をクリック: その図形が図面上で光る\n"
         "・Ctrl+C → Ctrl+V: 選んだ図形の形を、手動計測の図形としてマウスの位置へ貼り付け\n"
         "・グループの 📐: 勾配（屋根・斜面）→ 斜めの実面積を併記／×N: 繰り返し回数 → 繰り返し込みを併記\n"
         "・ツールバーの 🧰 集計: 記号の数・内装の数量・新旧図面の比較・計測テンプレート・案件の集計\n"
         "・💡 計測した図形は計測目的ごとに学習され、次の自動認識が賢くなります"},
      {AppMode::EDIT, "編集モード",
         "図面に線を追加して計測用の枠を作成します。\n"
         "\n"
         "【基本操作】\n"
         "・選択モード: 端点ドラッグで位置調整\n"
         "・線分追加: 2点クリックで線を追加\n"
         "・H/Vキー: 水平/垂直に固定（もう一度押すと🧲自動へ戻る）\n"
         "・Delete: 選択した線を削除\n"
         "・ESC: 線分追加の取消 → 選択解除 → 1つ戻す（Undo）\n"
         "・Ctrl+Z/Y: 戻る/進む\n"
         "\n"
         "【スナップ】\n"
         "・端点（黄色□）、中点（緑△）に自動吸着"},
      {AppMode::MANUAL, "手動計測モード",
         "クリックで頂点を追加し、自由な形状で面積計測します。\n"
         "\n"
         "【基本操作】\n"
         "・左クリック: 頂点を追加（A1→A2→A3...）\n"
         "・最初の頂点近くをクリック: 図形を閉じて確定\n"
         "・右クリック: メニュー（閉じる/取消/ARC変換・図形の上なら「🗑 この図形を削除」）\n"
         "・ESC: 作業中の頂点をクリア\n"
         "\n"
         "【消す・探す・見やすく】\n"
         "・🗑 削除モード（右パネル）: 図形をクリックするだけで削除（Ctrl+Z で戻せる）\n"
         "・集計表の行をクリック: その図形が図面上で光る（もう一度クリックで解除）\n"
         "・記号（頂点の○と A1…）の大きさ: 右パネルの表示設定「記号の大きさ (%)」\n"
         "\n"
         "【分ける・写す・取り込む】\n"
         "・✂ 線で分ける（右パネル）: ON で 2 点をクリック＝端から端まで横切った図形を分ける（Ctrl+Z で戻せる）\n"
         "・Ctrl+C → Ctrl+V: 光らせた図形（無ければ最後の図形）をマウスの位置へ複製\n"
         "・📍 測量座標（SIMA/CSV）を取り込む: 座標から敷地の図形（面積は座標求積）\n"
         "・グループの 📐 勾配・×N 繰り返し: 計測モードと同じ\n"
         "\n"
         "【ポイント】\n"
         "・平面図の部屋計測はこのモードがいちばん確実です\n"
         "・既存線の端点にスナップします\n"
         "・複数図形の合算・除外に対応"},
      {AppMode::DISTANCE, "距離計測モード",
         "2点間の距離を計測します。\n"
         "\n"
         "【基本操作】\n"
         "・左クリック: 起点/終点を指定（軽いスナップあり）\n"
         "・右クリック: JW-CAD風強力スナップで点配置\n"
         "\u3000→端点・頂点・中心・中点の最寄りに自動吸着\n"
         "・連続クリック: 複数セグメントを追加\n"
         "・ESC: 始点の取消 → 範囲選択の取消 → 選択解除 → 1つ戻す（Undo）\n"
         "\n"
         "【メニュー・その他】\n"
         "・Ctrl+右クリック: コンテキストメニュー\n"
         "・選択モード/簡易選択時の右クリックもメニュー表示\n"
         "\n"
         "【ポイント微調整】\n"
         "・Shift+ドラッグ: 既存端点を移動して微調整\n"
         "・端点近くでShiftを押すと黄色□マーカーが表示\n"
         "・そのままドラッグで位置調整（スナップ対応）\n"
         "\n"
         "【距離グループ】\n"
         "・グループごとに合計距離を表示\n"
         "・縮尺ゾーンを設定すると自動補正"},
      {AppMode::TEXT, "テキスト注記モード",
         "図面にテキスト注記を追加します。\n"
         "\n"
         "【基本操作】\n"
         "・何もない所を左クリック: 注記を追加（候補から選ぶ／自由に入力）\n"
         "・注記をドラッグ: 移動\n"
         "・注記をダブルクリック: 文字を編集\n"
         "・右クリック: メニュー（編集・文字の大きさ・色・太字・削除）\n"
         "・ESC: 選択解除"},
};

TEST(ModeGuides, EveryTextByteForByteInTabOrder) {
  const auto& guides = mode_guides();
  // The loop indexes both lists with the same i, so a difference in length has to stop the test
  // before it starts.
  ASSERT_EQ(guides.size(), std::size(kGuides));
  for (std::size_t i = 0; i < guides.size(); ++i) {
    EXPECT_EQ(guides[i].mode, kGuides[i].mode) << i;
    EXPECT_EQ(guides[i].title, QString::fromUtf8(kGuides[i].title)) << i;
    EXPECT_EQ(guides[i].text, QString::fromUtf8(kGuides[i].text)) << kGuides[i].title;
    // Compares addresses: the lookup by mode must return the list's own element and not a copy.
    // This also fails if two guides share a mode, since one lookup cannot give both.
    EXPECT_EQ(&mode_guide(kGuides[i].mode), &guides[i]);
  }
}

// The layout is a summary line, then sections. A blank line must be followed by a 【 heading, a
// heading must follow a blank line and end in 】, and any other line is a ・ bullet or a
// continuation that begins with a full-width space and an arrow.
TEST(ModeGuides, LinesFollowTheGuideForm) {
  for (const ModeGuide& g : mode_guides()) {
    // Splitting keeps empty parts, so a blank line in the text arrives as an empty string that the
    // loop can check.
    const QStringList lines = g.text.split(QLatin1Char('\n'));
    ASSERT_GT(lines.size(), 2);
    EXPECT_FALSE(lines.front().isEmpty());
    // Begins at 1 because the summary line has no fixed form. It also means lines[i - 1] always
    // exists.
    for (int i = 1; i < lines.size(); ++i) {
      const QString& l = lines[i];
      if (l.isEmpty()) {
        // A guide may not end in a blank line, and the next check reads lines[i + 1]. Two blank
        // lines in a row fail as well, since the second is not a heading.
        ASSERT_LT(i + 1, lines.size());
        EXPECT_TRUE(lines[i + 1].startsWith(QChar(0x3010))) << g.title.toStdString() << " line " << i;
      } else if (l.startsWith(QChar(0x3010))) {
        EXPECT_TRUE(lines[i - 1].isEmpty()) << g.title.toStdString() << " line " << i;
        EXPECT_TRUE(l.endsWith(QChar(0x3011)));
      } else {
        // Continuation lines occur in the measure and distance guides, under the ESC and
        // right-click bullets. An ordinary space before the arrow would fail here.
        EXPECT_TRUE(l.startsWith(QChar(0x30FB)) || l.startsWith(QStringLiteral("\u3000→")))
            << g.title.toStdString() << " line " << i;
      }
    }
  }
}

TEST(ModeGuides, DiagramsColoursAndSymbols) {
  EXPECT_EQ(mode_diagram(AppMode::MEASURE), QStringLiteral("click_area"));
  EXPECT_EQ(mode_diagram(AppMode::EDIT), QStringLiteral("edit_line"));
  EXPECT_EQ(mode_diagram(AppMode::MANUAL), QStringLiteral("manual"));
  EXPECT_EQ(mode_diagram(AppMode::DISTANCE), QStringLiteral("distance"));
  // The text mode has no diagram, so the result is an empty optional and a caller has to handle
  // that case.
  EXPECT_EQ(mode_diagram(AppMode::TEXT), std::nullopt);
  EXPECT_EQ(mode_color(AppMode::EDIT), QStringLiteral("#ff9800"));
  EXPECT_EQ(mode_color(AppMode::TEXT), QStringLiteral("#9c27b0"));
  EXPECT_EQ(mode_symbol(AppMode::EDIT), QStringLiteral("✏️"));
  EXPECT_EQ(mode_symbol(AppMode::TEXT), QStringLiteral("📝"));
}

TEST(ModeGuides, RichTextOfHeadingsBulletsAndBlankLines) {
  // One text with each kind of line: a summary with characters special to HTML, a blank line, a
  // heading, a bullet and a continuation.
  const QString text = QStringLiteral("概要 <a> & b\n\n【見出し】\n・項目\n\u3000→ 続き");
  // The text's own <, > and & are escaped while the added tags are not, so escaping has to come
  // before the markup is put in. Each line break becomes one <br>, which makes two around the
  // blank line. A heading is coloured whole, a bullet only on its ・, and a continuation stays
  // plain.
  EXPECT_EQ(mode_guide_rich_text(text),
            QStringLiteral("概要 &lt;a&gt; &amp; b<br><br>"
                           "<span style=\"color:#ffd54f; font-weight:bold;\">【見出し】</span><br>"
                           "<span style=\"color:#81d4fa;\">・</span>項目<br>\u3000→ 続き"));
  // A heading without its closing bracket still closes its span.
  EXPECT_EQ(mode_guide_rich_text(QStringLiteral("【途中")),
            QStringLiteral("<span style=\"color:#ffd54f; font-weight:bold;\">【途中</span>"));
}

}  // namespace
}  // namespace korvane
