/*
 * Builds the HTML of the guide page and the welcome page, and works out the height of the welcome
 * text. Each guide section is a function returning a self-contained fragment made of _h() headings
 * and _fig() rows, and build_guide_html() joins the fragments in reading order. Figures appear
 * only as "diag:" references, so the document showing a page also needs install_diagrams(). _fig()
 * checks each name against DIAGRAMS and throws for an unknown one, which stops the whole page from
 * being built. Texts go into the markup unescaped, because they carry tags of their own.
 */
#include "ui/guide/guide_pages.h"

#include "core/format/number_format.h"
#include "ui/guide/guide_diagrams.h"

#include <QStringList>

#include <algorithm>

namespace korvane {

namespace {

// Compares exactly and case-sensitively, as make_diagram() does, so a name accepted here is also
// one that make_diagram() finds.
bool has_diagram(const QString& name) {
  return std::any_of(DIAGRAMS.begin(), DIAGRAMS.end(),
                     [&name](const DiagramEntry& d) { return name == QLatin1String(d.name); });
}

// Looks of the explanations.
QString b(const QString& text) { return QStringLiteral("<b>") + text + QStringLiteral("</b>"); }
// A secondary remark.
QString hint(const QString& text) { return QStringLiteral("<span style=\"color:#9fb0c0;\">") + text + QStringLiteral("</span>"); }
// A positive note.
QString good(const QString& text) { return QStringLiteral("<span style=\"color:#81C784;\">") + text + QStringLiteral("</span>"); }

// A toolbar button as the user sees it.
QString btn(const char* key) { return b(QStringLiteral("「") + toolbar_label(key) + QStringLiteral("」")); }

// Breaks go only between the parts: a, b, c becomes a<br>b<br>c, with none at the end. A caller
// that puts a sentence in front of the result has to add its own break, as guide_tools() does.
QString lines(std::initializer_list<QString> parts) {
  QStringList l;
  for (const QString& p : parts) l << p;
  return l.join(QStringLiteral("<br>"));
}

// ---- the guide page, section by section ----------------------------------------------

QString guide_opening() {
  // Has no heading of its own, because the page title and introduction in build_guide_html() stand
  // directly above it.
  return _fig(QStringLiteral("overview"), QStringLiteral("ぜんたいの流れ"),
              lines({QStringLiteral("この 3 つを順にやると、") + b(QStringLiteral("求積表")) + QStringLiteral("ができあがります。"),
                     QStringLiteral("まずは図面を 1 枚開いて、部屋を 1 つクリックしてみましょう。")}));
}

// The circled numbers mark the main path through the guide: ① open, ② scale, ③ select and, further
// down, ④ export. Sections without a number are side topics, so a new one among them does not
// shift the count.
QString guide_open() {
  return _h(QStringLiteral("図面をひらく"), QStringLiteral("①")) +
         _fig(QStringLiteral("open"), QStringLiteral("ファイルを窓へ放り込む"),
              lines({b(QStringLiteral("DXF・DWG・JWW（Jw_cad）")) + QStringLiteral("の図面を、窓の中へドラッグ＆ドロップします。") +
                         btn("open") + QStringLiteral(" からでも開けます。"),
                     hint(QStringLiteral("JWW は DXF に変換しなくても、そのまま開けます。")),
                     QStringLiteral("保存した作業（.dxfprj）は ") + btn("restore") +
                         QStringLiteral("（Ctrl+O）で開き直します。")}));
}

// The text keeps two cases apart. A drawing made in real millimetres is continued as it is, since
// a 1/100 written on it only concerns printing; one drawn at paper size is continued at 1/200 when
// its title block says 1/200 too. The quoted messages are plain literals, so new wording on the
// confirmation screen has to be repeated here. guide_trouble() quotes this heading.
QString guide_scale() {
  return _h(QStringLiteral("縮尺（しゅくしゃく）を合わせる"), QStringLiteral("②")) +
         _fig(QStringLiteral("scale"), QStringLiteral("確認の画面で「続行」を押す"),
              lines({QStringLiteral("図面を開くと縮尺を読み取り、") + b(QStringLiteral("確認の画面")) +
                         QStringLiteral("が出ます。ふつうは ") + b(QStringLiteral("✅ 続行")) +
                         QStringLiteral(" を押すだけです。"),
                     QStringLiteral("・「実寸（mm）で描かれています」と出た図面は、そのまま続行します。"
                                    "図面に書かれた 1/100 は印刷用の縮尺です。"),
                     QStringLiteral("・「1/200 の用紙寸法で描かれています」と出た図面は、表題欄の縮尺も 1/200 なら、"
                                    "そのまま 1/200 で続行します。"),
                     QStringLiteral("・確認の画面の数字が図面の寸法と合わないときだけ、「自分で指定する」を選びます。"),
                     hint(QStringLiteral("JWW の図面は縮尺を持っているので、確認の画面は出ません"
                                         "（縮尺がすべて 1/1 の図面だけは出ます）。"))}));
}

// Three figure rows under one heading, each a table of its own, so they can be reordered or
// extended without touching the others. The last one has a single sentence and therefore passes
// its body without lines().
QString guide_select() {
  return _h(QStringLiteral("面をえらぶ"), QStringLiteral("③")) +
         _fig(QStringLiteral("click_area"), QStringLiteral("囲まれた部屋は、クリック 1 回"),
              lines({QStringLiteral("閉じた部屋の中を ") + b(QStringLiteral("1 回クリック")) +
                         QStringLiteral("すると、色がついて面積が出ます。"),
                     QStringLiteral("もう一度クリックすると、選択が外れます。")})) +
         _fig(QStringLiteral("drag_select"), QStringLiteral("たくさんあるときは、ななめにドラッグ"),
              lines({QStringLiteral("左ボタンで ") + b(QStringLiteral("ななめにドラッグ")) +
                         QStringLiteral("すると、囲んだ中の面がまとめて選ばれます。"),
                     hint(QStringLiteral("Shift＋ドラッグで、囲んだ面の選択を外します。"))})) +
         _fig(QStringLiteral("add_subtract"), QStringLiteral("柱や吹きぬけは「除外」でひく"),
              QStringLiteral("柱や吹きぬけのように引きたい面は ") + b(QStringLiteral("「除外」")) +
                  QStringLiteral(" にします。除外した面は合計から引かれます。"));
}

// The introduction promises four remedies and says that trying them from the top is fastest, so
// the number and the order of the four figures below belong to the text: adding, dropping or
// moving one means rewording it. The paragraph is written out by hand because it has no picture,
// and it repeats the font size and colour that _fig() gives its bodies. guide_trouble() sends
// readers here by quoting the heading.
QString guide_unclosed() {
  return _h(QStringLiteral("線が閉じていないとき")) +
         QStringLiteral("<p style=\"font-size:16px; color:#e0e0e0; line-height:170%;\">") +
         QStringLiteral("つながって見える線にも、よく ") + b(QStringLiteral("すき間")) +
         QStringLiteral(" があります。そのときはクリックしても色がつきません。次の 4 つのどれかで閉じてください。") +
         hint(QStringLiteral("上から順に試すのがいちばん速いです。")) + QStringLiteral("</p>") +
         _fig(QStringLiteral("two_point"), QStringLiteral("いちばん速い：「□ 2点で枠」"),
              lines({QStringLiteral("計測モードで ") + b(QStringLiteral("「□ 2点で枠」")) +
                         QStringLiteral(" を押し、向かい合う 2 つの角をクリックします。"),
                     good(QStringLiteral("線が閉じていなくても、その四角の面積が出ます。"))})) +
         _fig(QStringLiteral("corner_connect"), QStringLiteral("角が離れている：Ctrl＋クリック"),
              QStringLiteral("角の近くを ") + b(QStringLiteral("Ctrl＋クリック")) +
                  QStringLiteral(" すると、離れた 2 本の線がその角でつながります。")) +
         _fig(QStringLiteral("corner_cut"), QStringLiteral("線が飛び出している：Alt＋クリック"),
              lines({b(QStringLiteral("Alt＋クリック")) + QStringLiteral(" で、飛び出した線を切ります。"),
                     b(QStringLiteral("Alt＋ドラッグ")) + QStringLiteral(" なら、囲んだ範囲をまとめて直します。")})) +
         _fig(QStringLiteral("edit_line"), QStringLiteral("足りない線を自分で引く：編集モード"),
              lines({btn("edit") + QStringLiteral(" で ") + b(QStringLiteral("2 回クリック")) +
                         QStringLiteral(" すると、線が引けます。"),
                     b(QStringLiteral("H")) + QStringLiteral(" で水平、") + b(QStringLiteral("V")) +
                         QStringLiteral(" で垂直に固定します。") +
                         hint(QStringLiteral("もう一度押すと 🧲 自動に戻ります。"))}));
}

// The waiting times and the limit of 10,000 shapes are fixed text, not read from any constant, so
// they have to be kept in step by hand when that behaviour changes.
QString guide_easier() {
  return _h(QStringLiteral("もっと楽をする")) +
         _fig(QStringLiteral("room_detect"), QStringLiteral("部屋検出：囲まれた部屋をまとめて拾う"),
              QStringLiteral("ボタン 1 つで、囲まれた部屋をすべて見つけます。") +
                  hint(QStringLiteral("平面図で便利です。"))) +
         _fig(QStringLiteral("ai_batch"), QStringLiteral("一括認識：同じ種類の形をひと押しで"),
              lines({QStringLiteral("計測目的（ガラス・サッシ・構造物など）をえらぶと、") +
                         b(QStringLiteral("「🤖 ◯◯を一括認識」")) +
                         QStringLiteral(" ボタンが出ます。押すと、その種類の形をすべて選びます。") +
                         good(QStringLiteral("使うほど賢くなります。")),
                     hint(QStringLiteral("ローカル AI（Ollama）を ON にしていると、図面を開いて数秒後に図面の種類を読み取ります"
                                         "（初回はモデルの読み込みで 10 秒以上かかることがあります）。"
                                         "図形が 10,000 を超える図面では読み取りません。"))})) +
         _fig(QStringLiteral("snap"), QStringLiteral("スナップ：角や中点に吸い付く"),
              QStringLiteral("マウスの先が、線の端（□）と中点（△）に吸い付きます。"));
}

// The title takes toolbar_label() rather than btn(), since _fig() already sets titles in bold and
// the 「」 brackets are meant for buttons named inside a sentence. The caption still comes from the
// table, so renaming the button there changes this title as well.
QString guide_lengths() {
  return _h(QStringLiteral("長さをはかる")) +
         _fig(QStringLiteral("distance"), toolbar_label("distance") + QStringLiteral("：2 点をクリック"),
              lines({b(QStringLiteral("2 回クリック")) + QStringLiteral(" すると、その間の長さが出ます。"
                                                                    "続けてクリックすると、折れ線の長さを足していきます。"),
                     b(QStringLiteral("右ボタン")) + QStringLiteral(" でクリックすると、角・中心・中点に強く吸い付きます") +
                         hint(QStringLiteral("（JW-CAD と同じです）")) + QStringLiteral("。")}));
}

// Covers two ways to an area that need no closed lines in the drawing: clicking the corners, and
// importing survey coordinates. For the second the text states that the area comes from the
// coordinates alone and that the shape is not aligned with the drawing, so its place on screen
// carries no meaning.
QString guide_free_shapes() {
  return _h(QStringLiteral("自由な形をはかる")) +
         _fig(QStringLiteral("manual"), toolbar_label("manual") + QStringLiteral("：角を順にクリック"),
              lines({QStringLiteral("角を ") + b(QStringLiteral("順にクリック")) +
                         QStringLiteral(" すると、図面の線がなくても面積が出ます。最初の点に戻ると、形が閉じて確定します。"),
                     good(QStringLiteral("平面図の部屋は、この方法がいちばん確実です。"))})) +
         _fig(QStringLiteral("survey"), QStringLiteral("測量の座標から敷地をつくる"),
              lines({QStringLiteral("手動計測パネルの ") + b(QStringLiteral("「📍 測量座標（SIMA/CSV）を取り込む」")) +
                         QStringLiteral(" で測量の座標ファイルを読み込むと、敷地の形ができます。"
                                        "面積は座標からそのまま求め（座標求積）、図面の縮尺には左右されません。"),
                     hint(QStringLiteral("形は今の表示の真ん中に置かれ、図面の位置には合わせません。"))}));
}

// The key names in brackets are literals and do not follow the user's settings; the remark under
// the first figure says that keys can be changed and where the current list is. That remark uses
// toolbar_label() instead of btn(), which keeps it in the quiet style of hint() without bold text.
QString guide_saving() {
  return _h(QStringLiteral("保存・開き直し・図面の差し替え")) +
         _fig(QStringLiteral("save_restore"), toolbar_label("save") + QStringLiteral(" と ") + toolbar_label("restore"),
              lines({btn("save") + QStringLiteral("（Ctrl+S）で、計測した状態をプロジェクト（.dxfprj）に保存します。") +
                         btn("restore") + QStringLiteral("（Ctrl+O）で、その続きから始められます。"),
                     QStringLiteral("端数の処理（切捨て・切上げ・四捨五入）も一緒に保存されます。"),
                     hint(QStringLiteral("キーは ") + toolbar_label("keys") +
                          QStringLiteral(" で変えられ、ヘルプの「ショートカット」タブに一覧があります。"))})) +
         _fig(QStringLiteral("replace"), QStringLiteral("図面が改訂されたら ") + toolbar_label("replace"),
              lines({QStringLiteral("改訂された図面（DXF・DWG・JWW）が届いたら、") + btn("replace") +
                         QStringLiteral(" で差し替えます。"),
                     QStringLiteral("計測した図形・手動計測の図形・注記のうち、新しい図面に同じ形があるものは引き継がれます。"
                                    "見つからなかったものは、差し替えのあとで知らせます。")}));
}

// Slope and repeat follow one rule in the text: the table and the total stay as they are, and the
// adjusted area is written beside them. The value that removes each one is its neutral value, 0
// for a slope and 1 for a repeat count.
QString guide_roofs_floors() {
  return _h(QStringLiteral("屋根・同じ階・図形を分ける")) +
         _fig(QStringLiteral("slope"), QStringLiteral("屋根や斜面は 📐 で勾配を入れる"),
              lines({QStringLiteral("グループの ") + b(QStringLiteral("📐")) +
                         QStringLiteral(" で勾配を入れます（例：4寸、4/10、30°、1:1.5）。"),
                     QStringLiteral("表と合計は水平の面積のままで、斜めの実面積をその横に書き添えます"
                                    "（Excel・PDF・CSV・計算根拠にも出ます）。") +
                         hint(QStringLiteral("0 を入れると消えます。"))})) +
         _fig(QStringLiteral("repeat"), QStringLiteral("同じ階・同じ住戸は ×N"),
              lines({QStringLiteral("グループの ") + b(QStringLiteral("×N")) + QStringLiteral(" で繰り返す回数を入れます。"),
                     QStringLiteral("合計は 1 回分のままで、回数を掛けた面積をその横に書き添えます（「繰り返し込み」）。") +
                         hint(QStringLiteral("1 を入れると消えます。"))})) +
         _fig(QStringLiteral("split"), QStringLiteral("大きな図形を ✂ 線で分ける"),
              lines({QStringLiteral("手動計測パネルの ") + b(QStringLiteral("「✂ 線で分ける」")) +
                         QStringLiteral(" を ON にして、図形を端から端まで横切るように 2 回クリックすると、図形が分かれます。"
                                        "合計は変わりません。"),
                     QStringLiteral("グループ・除外・厚さ・勾配は、分けた図形に引き継がれます。"),
                     hint(QStringLiteral("Ctrl+Z で元に戻り、Esc で 1 点目を取り消します。"))})) +
         _fig(QStringLiteral("copy_paste"), QStringLiteral("同じ形は Ctrl+C → Ctrl+V"),
              lines({QStringLiteral("選んだ図形（手動計測モードでは光らせた図形）を ") + b(QStringLiteral("Ctrl+C")) +
                         QStringLiteral(" でコピーし、マウスの位置で ") + b(QStringLiteral("Ctrl+V")) +
                         QStringLiteral(" を押すと、同じ形が手動計測の図形として貼り付きます。"),
                     QStringLiteral("編集モードでは、線をコピーして貼り付けます。"),
                     hint(QStringLiteral("計測の表の右クリックメニュー「📌 手動計測に写す」でも、同じ場所に写せます。"))}));
}

// The list names five tools, but only the first three get a figure below; the template and the
// project totals are explained within the list itself. As a check of the printed formulas, a room
// with a perimeter of 20 m, a ceiling of 2.4 m and one door of 800x2000 mm has 20 × 2.4 − 1.6 =
// 46.4 m² of wall and 20 − 0.8 = 19.2 m of skirting.
QString guide_tools() {
  return _h(QStringLiteral("集計ツール")) +
         _fig(QStringLiteral("tools"), QStringLiteral("ツールバーの ") + toolbar_label("tools"),
              btn("tools") + QStringLiteral(" には、次の道具があります。<br>") +
                  lines({QStringLiteral("・記号・個数を数える"),
                         QStringLiteral("・内装の数量（天井・壁・床・巾木）"),
                         QStringLiteral("・新旧図面の比較"),
                         QStringLiteral("・") + b(QStringLiteral("計測テンプレート")) +
                             QStringLiteral("：グループの設定（名前・控除・勾配・×N など）と出力の設定を保存し、"
                                            "次の図面に読み込みます。図形は入りません。"),
                         QStringLiteral("・") + b(QStringLiteral("案件の集計")) +
                             QStringLiteral("：保存したプロジェクトを集めて、グループごとの面積を図面をまたいで合計します。")})) +
         _fig(QStringLiteral("symbol_count"), QStringLiteral("記号・個数を数える"),
              lines({QStringLiteral("ブロックを ") + b(QStringLiteral("名前と種類ごと")) +
                         QStringLiteral(" に数えます。範囲は「図面全体」か、計測した図形の中です。"
                                        "行を選ぶと、その記号の位置に丸の印がつきます。"),
                     hint(QStringLiteral("ふつうの線で描かれた記号は数えません。文字の記号（SW など）は「文字で数える」に入ります。"
                                         "画面で非表示にしたレイヤーの記号は数えません。"))})) +
         _fig(QStringLiteral("room_finish"), QStringLiteral("内装の数量（天井・壁・床・巾木）"),
              lines({QStringLiteral("計測した部屋ごとの数量で、") + b(QStringLiteral("参考値")) + QStringLiteral(" です。"),
                     QStringLiteral("天井高と開口（例「D 800x2000 x2, W 1690x1100」）を入れると、開口の分を壁から引きます。"),
                     QStringLiteral("壁＝周長×天井高−開口、巾木＝周長−ドアの幅。") +
                         hint(QStringLiteral("入れた値はプロジェクトに保存されます。"))})) +
         _fig(QStringLiteral("compare"), QStringLiteral("新旧図面の比較"),
              lines({QStringLiteral("開いている図面（新）を前の版（旧）と比べます。") + b(QStringLiteral("緑＝追加")) +
                         QStringLiteral("、") + b(QStringLiteral("赤＝削除")) + QStringLiteral("、") +
                         b(QStringLiteral("橙の枠＝変更")) + QStringLiteral(" です。"),
                     QStringLiteral("一覧をクリックすると、その場所へ表示が移ります。"
                                    "旧にプロジェクト（.dxfprj）を選ぶと、グループの面積も比べます。"),
                     hint(QStringLiteral("印は画面にだけ出ます。"))}));
}

// Numbered ④ although unnumbered sections stand between it and ③: the number gives the step in the
// work, not the position on the page. The drawing itself goes out through a different button from
// the tables, which is why both captions are named.
QString guide_export() {
  return _h(QStringLiteral("表にして出す"), QStringLiteral("④")) +
         _fig(QStringLiteral("export"), toolbar_label("output") + QStringLiteral(" から Excel・PDF へ"),
              lines({btn("output") + QStringLiteral(" を押すと出力パネルが出ます。") + b(QStringLiteral("「📊 Excel出力」")) +
                         QStringLiteral("（座標求積表つき）、") + b(QStringLiteral("「📄 PDF出力」")) + QStringLiteral("、") +
                         b(QStringLiteral("「📋 CSV出力」")) + QStringLiteral(" があります。"),
                     QStringLiteral("図面そのものは ") + btn("image") + QStringLiteral(" で画像（PNG・PDF）にします。"),
                     QStringLiteral("計算根拠は表と一緒に出力され、") + btn("formula") +
                         QStringLiteral(" で前もって確かめられます。")}));
}

// Names the five mode buttons through btn(), so their captions follow TOOLBAR_LABELS. A new mode
// needs an entry in that table and a place in this sentence.
QString guide_modes() {
  return _h(QStringLiteral("モードの使い分け")) +
         _fig(QStringLiteral("modes"), QStringLiteral("やりたいことでえらぶ"),
              lines({QStringLiteral("ツールバーでモードを切り替えます：") + btn("measure") + QStringLiteral("・") +
                         btn("manual") + QStringLiteral("・") + btn("distance") + QStringLiteral("・") + btn("edit") +
                         QStringLiteral("・") + btn("text") + QStringLiteral("。"),
                     QStringLiteral("それぞれのモードの詳しい操作は、上のタブにあります。")}));
}

// The first column holds plain UTF-8 literals, while the answers are QString because one of them
// is put together at run time with btn().
QString guide_trouble() {
  struct Row {
    const char* trouble;
    QString answer;
  };
  // Two answers quote the headings of guide_unclosed() and guide_scale() word for word. They are
  // not links, so readers find the section by its title, and renaming a heading means changing the
  // quote too.
  const Row rows[] = {
      {"まちがえた", QStringLiteral("Ctrl+Z で 1 つ戻ります。Ctrl+Y でやり直します。")},
      {"途中でやめたい", QStringLiteral("Esc を押します。途中の操作がないときは 1 つ戻ります。")},
      {"大きく／小さく", QStringLiteral("マウスのホイールを回します。")},
      {"画面を動かしたい", QStringLiteral("中ボタンを押したままドラッグします。")},
      {"色がつかない", QStringLiteral("線が閉じていません。「線が閉じていないとき」を見てください。")},
      {"数字が合わない", QStringLiteral("縮尺がちがうかもしれません。「縮尺（しゅくしゃく）を合わせる」を見てください。")},
      {"キーを変えたい", btn("keys") + QStringLiteral(" で、戻る・保存・モードの切り替えなどのキーを変えられます。")},
  };
  // The table opened here is closed only in the return statement, so whatever is appended in
  // between has to be complete rows.
  QString html = _h(QStringLiteral("困ったときは")) +
                 QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"7\" "
                                "style=\"font-size:16px; color:#e0e0e0;\">");
  for (const Row& r : rows) {
    // The answer is inserted as markup, which lets the bold text from btn() through; a literal <
    // or & in an answer would have to be written as an entity. The fixed 210 pixels line up the
    // first column and leave the remaining width to the answers.
    html += QStringLiteral("<tr><td width=\"210\" style=\"color:#81d4fa; font-weight:bold;\">") +
            QString::fromUtf8(r.trouble) + QStringLiteral("</td><td>") + r.answer + QStringLiteral("</td></tr>");
  }
  return html + QStringLiteral("</table>");
}

// The paragraph holds no link. It points to a button below the page, and opening the browser is
// left to that button.
QString guide_video() {
  return _h(QStringLiteral("🎬 動画で見る")) +
         QStringLiteral("<p style=\"font-size:16px; color:#e0e0e0;\">この窓の下のボタン ") +
         b(QStringLiteral("［🎬 操作解説動画を見る］")) +
         QStringLiteral(" で、メーカーの製品ページ（操作の解説動画があります）をブラウザで開きます。") +
         hint(QStringLiteral("ブラウザが開くのはボタンを押したときだけで、図面などのデータは送りません。")) +
         QStringLiteral("</p>");
}

}  // namespace

// The message ends with the rejected name and is stored as UTF-8, so what() shows which figure was
// asked for. Being a std::out_of_range, it can also be caught as a standard exception.
UnknownDiagram::UnknownDiagram(const QString& name)
    : std::out_of_range((QStringLiteral("説明図がありません: ") + name).toStdString()) {}

QString _fig(const QString& name, const QString& title, const QString& body) {
  // Checked before any markup is made: an unknown name would otherwise give a row with a missing
  // picture, which is easy to overlook. Callers here do not catch it, so it leaves
  // build_guide_html() or build_welcome_html() as an exception.
  if (!has_diagram(name)) throw UnknownDiagram(name);
  // All four values go into one arg() call, which replaces the markers in a single pass. With
  // chained calls, a %1 or %2 inside a title or body would be taken for a marker and filled by the
  // next value. The picture cell is 320 + 16 = 336 pixels wide, the figure plus the padding of 8
  // on both sides.
  return QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"8\"><tr>"
                        "<td width=\"%1\" valign=\"middle\"><img src=\"diag:%2\"></td>"
                        "<td valign=\"middle\" style=\"font-size:16px; color:#e0e0e0;\">"
                        "<span style=\"font-size:19px; color:#4FC3F7; font-weight:bold;\">%3</span><br>"
                        "<span style=\"line-height:170%;\">%4</span></td></tr></table>")
      .arg(QString::number(DIAGRAM_W + 16), name, title, body);
}

QString _h(const QString& text, const QString& num) {
  // "①" and "図面をひらく" give "① 図面をひらく"; without a number the text stands alone, with no leading
  // space.
  const QString heading = num.isEmpty() ? text : num + QLatin1Char(' ') + text;
  // The rule under the heading is the lower border of a one-cell table: rich
  // text draws no borders on headings.
  return QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"margin-top:26px;"
                        " border-collapse:collapse;\"><tr><td style=\"border-bottom:1px solid #2f4a5f;"
                        " padding-bottom:4px;\"><h2 style=\"color:#4FC3F7; font-size:23px; margin:0px;\">%1</h2>"
                        "</td></tr></table>")
      .arg(heading);
}

// The order of the calls is the order on the page, and the circled numbers in the headings rely on
// it. The outer div is opened first and closed last, so each section has to return balanced
// markup.
QString build_guide_html(const QString& /*app_version*/) {
  // The page names no version: the shortcut tab carries it.
  return QStringLiteral("<div style=\"margin:16px 20px;\">") +
         QStringLiteral("<p style=\"font-size:27px; color:#4FC3F7; font-weight:bold;\">🏗️ Korvane のつかい方</p>") +
         QStringLiteral("<p style=\"font-size:17px; color:#cfd8e0; line-height:170%;\">"
                        "このソフトは、図面から面積をはかって表にします。むずかしい設定はいりません。"
                        "やることは 3 つだけ、<b style=\"color:#ffffff;\">「開く → 面をえらぶ → 出す」</b>です。</p>") +
         guide_opening() + guide_open() + guide_scale() + guide_select() + guide_unclosed() + guide_easier() +
         guide_lengths() + guide_free_shapes() + guide_saving() + guide_roofs_floors() + guide_tools() +
         guide_export() + guide_modes() + guide_trouble() + guide_video() + QStringLiteral("</div>");
}

// The closing paragraph is put together first because its second half is optional; it is then
// placed at the end of the page.
QString build_welcome_html(long long learning_samples) {
  QString closing = QStringLiteral("くわしい使い方は ") + btn("help") + QStringLiteral(" にあります（") +
                    QStringLiteral("<span style=\"color:#4FC3F7;\">すべて図つき</span>）。");
  // A count of 0 drops the whole learning note, including its remark that drawing data stays on
  // the computer, and leaves just the pointer to the help.
  if (learning_samples != 0) {
    closing += QStringLiteral("<br><span style=\"color:#81C784; font-weight:bold;\">🧠 学習機能つき</span>："
                              "学習データ <span style=\"color:#4FC3F7;\">%1 件</span> を最初から積んでいて、"
                              "使うほど認識が賢くなります。<br>"
                              "<span style=\"font-size:14px; color:#9fb0c0;\">図面のデータがこのパソコンの外へ出ることはありません。"
                              "すべてこのパソコンの中で動きます。</span>")
                   .arg(QString::fromStdString(format_int(learning_samples, FixedStyle{.thousands = true})));
  }
  // Shows the figures "overview" and "click_area", so at least these two must be registered in the
  // document that displays the page. The circled numbers here count three steps, with ③ for
  // output, and differ from the guide, where scale is ② and output ④.
  return QStringLiteral("<div style=\"margin:4px 8px;\">") +
         QStringLiteral("<p style=\"font-size:18px; color:#e0e0e0; line-height:170%;\">"
                        "このソフトは、図面から面積をはかって表にします。やることは "
                        "<b style=\"color:#ffffff;\">この 3 つだけ</b> です。</p>") +
         _fig(QStringLiteral("overview"), QStringLiteral("ぜんたいの流れ"),
              lines({b(QStringLiteral("① ひらく")) + QStringLiteral("　図面を窓へドラッグ（または ") + btn("open") +
                         QStringLiteral("）"),
                     b(QStringLiteral("② えらぶ")) + QStringLiteral("　部屋の中をクリック（色がついて面積が出ます）"),
                     b(QStringLiteral("③ 出す")) + QStringLiteral("　") + btn("output") +
                         QStringLiteral(" から Excel・PDF へ")})) +
         _fig(QStringLiteral("click_area"), QStringLiteral("まず、これを試してください"),
              lines({QStringLiteral("図面を開いたら、部屋の中を 1 回クリックします。"),
                     good(QStringLiteral("色がついて面積が出れば、計測できています。")),
                     QStringLiteral("色がつかないときは、線が閉じていません。直し方はヘルプに図つきで出ています。")})) +
         QStringLiteral("<p style=\"font-size:16px; color:#e0e0e0; line-height:165%;\">") + closing +
         QStringLiteral("</p></div>");
}

// The text gets the height it needs, up to a limit taken from the screen. With a screen of 768, a
// cap of 900 and a chrome of 120, the limit is 706 − 120 = 586: content of 500.7 gives 524, and
// content of 700 is held at 586.
int welcome_body_height(double content_height, int screen_height, int cap, int chrome) {
  int limit = cap;
  // Without a known screen height (0 or less) the cap alone is the limit. Otherwise 320 is the
  // lower bound and is applied last, so it wins over a tiny screen and over a smaller cap: a
  // screen of 400 with a chrome of 120 leaves 248 and is raised to 320.
  if (screen_height > 0) limit = std::max(320, std::min(cap, static_cast<int>(screen_height * 0.92) - chrome));
  // The fraction is cut off before the 24 pixels are added, and that margin more than covers the
  // loss. The 320 above bounds the limit and not the result, so short content still gives a
  // smaller height.
  return std::min(limit, static_cast<int>(content_height) + 24);
}

}  // namespace korvane
