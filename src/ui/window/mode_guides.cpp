/*
 * Holds the fixed help content of the working modes and turns guide text into rich text. The
 * guides sit in one table that is built on first use, and mode_guide searches it by mode. The
 * figure, colour and symbol come from separate switches, so a new mode needs an entry in the table
 * and a case in each of them. mode_guide_rich_text works on any text that follows the layout of
 * the guides and keeps no state between calls.
 */
#include "ui/window/mode_guides.h"

#include "ui/window/text_lines.h"

#include <QStringList>

namespace korvane {

// The table is a function-local static: it is built once, at the first call, and lives until the
// program ends. Callers may therefore keep references to its entries. The order of the entries
// matters, as it is the tab order and the first one is also the fallback of mode_guide.
const std::vector<ModeGuide>& mode_guides() {
  static const std::vector<ModeGuide> guides{
      {AppMode::MEASURE, QStringLiteral("計測モード"),
       join_lines({"図形をクリックまたはドラッグ選択で面積を計測します。",
              "",
              "【基本操作】",
              "・左クリック: 図形選択（面積計測）",
              "・左ドラッグ / Ctrl+ドラッグ: 範囲選択（追加）",
              "・Shift+ドラッグ: 範囲解除",
              "・図形クリック: 選択ON/OFF",
              "・右クリック: 図形メニュー（非表示など。2点で枠の1点目はキャンセル）",
              "・ESC: 操作中のキャンセル（2点で枠の1点目・コーナー操作・AI候補）",
              "\u3000→ キャンセルするものが無ければ 1つ戻す（Undo）",
              "",
              "【枠を整える・閉じる】",
              "・Ctrl+クリック: コーナー接続（離れた線を角でつなぐ）",
              "・Alt+クリック: コーナーカット（飛び出し／交差を整える）",
              "・Alt+ドラッグ: 範囲一括トリム（枠内の飛び出しをまとめて整える）",
              "・□ 2点で枠: 未閉合の枠を対角2点で計測（端点スナップ・コーナー操作と併用可）",
              "",
              "【便利機能】",
              "・部屋検出: 閉領域を自動検出",
              "・🤖 AI提案: 計測目的（Purpose）に応じた類似形状を一括認識",
              "・◇ スナップ: 端点／中点／交点に吸着",
              "・🗑 削除モード（右パネル）: 計測した図形をクリックするだけで計測から外す（Ctrl+Z で戻せる）",
              "・集計表の行をクリック: その図形が図面上で光る",
              "・Ctrl+C → Ctrl+V: 選んだ図形の形を、手動計測の図形としてマウスの位置へ貼り付け",
              "・グループの 📐: 勾配（屋根・斜面）→ 斜めの実面積を併記／×N: 繰り返し回数 → 繰り返し込みを併記",
              "・ツールバーの 🧰 集計: 記号の数・内装の数量・新旧図面の比較・計測テンプレート・案件の集計",
              "・💡 計測した図形は計測目的ごとに学習され、次の自動認識が賢くなります"})},
      {AppMode::EDIT, QStringLiteral("編集モード"),
       join_lines({"図面に線を追加して計測用の枠を作成します。",
              "",
              "【基本操作】",
              "・選択モード: 端点ドラッグで位置調整",
              "・線分追加: 2点クリックで線を追加",
              "・H/Vキー: 水平/垂直に固定（もう一度押すと🧲自動へ戻る）",
              "・Delete: 選択した線を削除",
              "・ESC: 線分追加の取消 → 選択解除 → 1つ戻す（Undo）",
              "・Ctrl+Z/Y: 戻る/進む",
              "",
              "【スナップ】",
              "・端点（黄色□）、中点（緑△）に自動吸着"})},
      {AppMode::MANUAL, QStringLiteral("手動計測モード"),
       join_lines({"クリックで頂点を追加し、自由な形状で面積計測します。",
              "",
              "【基本操作】",
              "・左クリック: 頂点を追加（A1→A2→A3...）",
              "・最初の頂点近くをクリック: 図形を閉じて確定",
              "・右クリック: メニュー（閉じる/取消/ARC変換・図形の上なら「🗑 この図形を削除」）",
              "・ESC: 作業中の頂点をクリア",
              "",
              "【消す・探す・見やすく】",
              "・🗑 削除モード（右パネル）: 図形をクリックするだけで削除（Ctrl+Z で戻せる）",
              "・集計表の行をクリック: その図形が図面上で光る（もう一度クリックで解除）",
              "・記号（頂点の○と A1…）の大きさ: 右パネルの表示設定「記号の大きさ (%)」",
              "",
              "【分ける・写す・取り込む】",
              "・✂ 線で分ける（右パネル）: ON で 2 点をクリック＝端から端まで横切った図形を分ける（Ctrl+Z で戻せる）",
              "・Ctrl+C → Ctrl+V: 光らせた図形（無ければ最後の図形）をマウスの位置へ複製",
              "・📍 測量座標（SIMA/CSV）を取り込む: 座標から敷地の図形（面積は座標求積）",
              "・グループの 📐 勾配・×N 繰り返し: 計測モードと同じ",
              "",
              "【ポイント】",
              "・平面図の部屋計測はこのモードがいちばん確実です",
              "・既存線の端点にスナップします",
              "・複数図形の合算・除外に対応"})},
      {AppMode::DISTANCE, QStringLiteral("距離計測モード"),
       join_lines({"2点間の距離を計測します。",
              "",
              "【基本操作】",
              "・左クリック: 起点/終点を指定（軽いスナップあり）",
              "・右クリック: JW-CAD風強力スナップで点配置",
              "\u3000→端点・頂点・中心・中点の最寄りに自動吸着",
              "・連続クリック: 複数セグメントを追加",
              "・ESC: 始点の取消 → 範囲選択の取消 → 選択解除 → 1つ戻す（Undo）",
              "",
              "【メニュー・その他】",
              "・Ctrl+右クリック: コンテキストメニュー",
              "・選択モード/簡易選択時の右クリックもメニュー表示",
              "",
              "【ポイント微調整】",
              "・Shift+ドラッグ: 既存端点を移動して微調整",
              "・端点近くでShiftを押すと黄色□マーカーが表示",
              "・そのままドラッグで位置調整（スナップ対応）",
              "",
              "【距離グループ】",
              "・グループごとに合計距離を表示",
              "・縮尺ゾーンを設定すると自動補正"})},
      {AppMode::TEXT, QStringLiteral("テキスト注記モード"),
       join_lines({"図面にテキスト注記を追加します。",
              "",
              "【基本操作】",
              "・何もない所を左クリック: 注記を追加（候補から選ぶ／自由に入力）",
              "・注記をドラッグ: 移動",
              "・注記をダブルクリック: 文字を編集",
              "・右クリック: メニュー（編集・文字の大きさ・色・太字・削除）",
              "・ESC: 選択解除"})},
  };
  return guides;
}

// A mode without an entry gets the first guide, the one for MEASURE, so the caller has a valid
// reference in either case. front() relies on the table not being empty.
const ModeGuide& mode_guide(AppMode mode) {
  for (const ModeGuide& g : mode_guides()) {
    if (g.mode == mode) return g;
  }
  return mode_guides().front();
}

// An empty result means that there is no figure to show. That is the regular answer for TEXT and
// also the one for a value outside the listed cases.
std::optional<QString> mode_diagram(AppMode mode) {
  switch (mode) {
    case AppMode::MEASURE: return QStringLiteral("click_area");
    case AppMode::EDIT: return QStringLiteral("edit_line");
    case AppMode::MANUAL: return QStringLiteral("manual");
    case AppMode::DISTANCE: return QStringLiteral("distance");
    case AppMode::TEXT: return std::nullopt;
  }
  return std::nullopt;
}

QString mode_color(AppMode mode) {
  switch (mode) {
    case AppMode::MEASURE: return QStringLiteral("#00d4aa");
    case AppMode::EDIT: return QStringLiteral("#ff9800");
    case AppMode::MANUAL: return QStringLiteral("#e91e63");
    case AppMode::DISTANCE: return QStringLiteral("#2196f3");
    case AppMode::TEXT: return QStringLiteral("#9c27b0");
  }
  // A value outside the cases takes the MEASURE colour, in step with the fallback of mode_guide.
  return QStringLiteral("#00d4aa");
}

QString mode_symbol(AppMode mode) {
  switch (mode) {
    case AppMode::MEASURE: return QStringLiteral("📐");
    case AppMode::EDIT: return QStringLiteral("✏️");
    case AppMode::MANUAL: return QStringLiteral("📌");
    case AppMode::DISTANCE: return QStringLiteral("📏");
    case AppMode::TEXT: return QStringLiteral("📝");
  }
  return {};
}

// Works in three steps whose order matters: escape, line ends, then spans. Escaping has to come
// first, or it would also escape the tags added afterwards. For example, "【A】" followed by a line
// end and "・B" becomes a bold span around 【A】, a br tag, a coloured span around ・ and a plain B.
QString mode_guide_rich_text(const QString& text, int heading_px, int bullet_px) {
  // The size becomes an extra style rule that fills the %1 slot of the span: 14 gives "
  // font-size:14px;", while 0 or less gives an empty string, and the text keeps the size of its
  // surroundings.
  const QString heading_size = heading_px > 0 ? QStringLiteral(" font-size:%1px;").arg(heading_px) : QString();
  const QString bullet_size = bullet_px > 0 ? QStringLiteral(" font-size:%1px;").arg(bullet_px) : QString();
  QString escaped = text.toHtmlEscaped();
  // Three line ends in a row give three breaks: the first two are replaced here as a pair, the
  // third by the next statement.
  escaped.replace(QStringLiteral("\n\n"), QStringLiteral("<br><br>"));
  escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
  QString out;
  out.reserve(escaped.size() * 2);
  bool in_heading = false;
  // The loop goes by 16-bit units. An emoji made of two units passes through the last branch one
  // unit after the other and comes out unchanged, as do the br tags inserted above.
  for (const QChar c : escaped) {
    // `in_heading` keeps the spans balanced. A second 【 inside an open heading and a 】 without an
    // opening one fall through to the last branch and are copied as plain characters.
    if (c == QChar(0x3010) && !in_heading) {  // 【
      out += QStringLiteral("<span style=\"color:#ffd54f; font-weight:bold;%1\">").arg(heading_size);
      out += c;
      in_heading = true;
    } else if (c == QChar(0x3011) && in_heading) {  // 】
      out += c;
      out += QStringLiteral("</span>");
      in_heading = false;
    } else if (c == QChar(0x30FB)) {  // ・
      out += QStringLiteral("<span style=\"color:#81d4fa;%1\">・</span>").arg(bullet_size);
    } else {
      out += c;
    }
  }
  // A heading whose 】 is missing runs to the end of the text and is closed here, so that the
  // markup stays balanced.
  if (in_heading) out += QStringLiteral("</span>");
  return out;
}

}  // namespace korvane
