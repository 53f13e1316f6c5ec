/*
 * Builds the output side panel and carries its choices to the canvas, the print settings store and
 * the other controllers. _build_output_panel fills the widgets in _w, restores the marker choices
 * and only then connects the handlers, so the setup itself triggers none of them; the first preset
 * is then applied by a direct call. After that a change in a combo runs a handler that writes
 * fields of the DrawingView, saves a marker setting or calls back through Sources. A quantity
 * standard can take over the rounding combo, and the rounding then reaches the canvas through
 * _sync_rounding_to_view. The getters read the combos at the moment of the call and return a fixed
 * default while the panel is not built.
 */
#include "ui/window/features/output_panel_controller.h"

#include "core/format/output_presets.h"
#include "core/formula/calc_method.h"
#include "core/platform/dev_options.h"
#include "io/platform/settings_store.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/window_services.h"
#include "ui/window/text_lines.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// Returns a box without a parent; adding it to the panel's layout gives it one. Callers cast
// box->layout() back to QVBoxLayout with static_cast, so the layout made here has to stay a
// QVBoxLayout.
QGroupBox* section(const QString& title, int spacing = 4) {
  auto* box = new QGroupBox(title);
  box->setStyleSheet(QStringLiteral("QGroupBox { font-size: 11px; }"));
  auto* lay = new QVBoxLayout(box);
  lay->setSpacing(spacing);
  return box;
}

// Word wrap lets the note fold to the width of the column instead of widening it.
QLabel* note_label(const QString& text) {
  auto* l = new QLabel(text);
  l->setWordWrap(true);
  l->setStyleSheet(QStringLiteral("color: #888; font-size: 9px;"));
  return l;
}

// The style text is filled in two passes: the two-string arg() replaces %1 and %2 together, then
// the arg() with the number takes the lowest marker left, %3. With "#1a7a3a", "#22963f" and 13 the
// button gets that background, that hover colour and a 13px font. A new marker has to respect this
// order. The disabled colours are fixed, so a greyed button looks the same whatever its own
// colour.
QPushButton* export_button(const QString& text, int height, const char* colour, const char* hover, int font_px,
                           const QString& tip) {
  auto* b = new QPushButton(text);
  b->setFixedHeight(height);
  b->setToolTip(tip);
  b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; font-size: %3px; "
                                  "border-radius: 5px; padding: 2px 6px; }"
                                  "QPushButton:hover { background: %2; }"
                                  "QPushButton:disabled { background: #555; color: #999; }")
                       .arg(QLatin1String(colour), QLatin1String(hover))
                       .arg(font_px));
  return b;
}

// With stretch_control the control takes the free width of the row; without it a trailing stretch
// takes it, and the control stays at its own width beside the label. The row has no parent until
// the caller passes it to addLayout.
QHBoxLayout* labelled_row(const QString& label, QWidget* control, bool stretch_control = false) {
  auto* row = new QHBoxLayout;
  auto* l = new QLabel(label);
  l->setStyleSheet(QStringLiteral("font-size: 11px;"));
  row->addWidget(l);
  row->addWidget(control, stretch_control ? 1 : 0);
  if (!stretch_control) row->addStretch();
  return row;
}

// The pointer-size item of a stored value (older sizes included).
int vtx_ptr_size_index(double stored) {
  // Rounding to two decimals lets a value that was stored with a small error still find its item:
  // 0.2504 becomes 25 / 100 = 0.25 and gives index 2. The comparison keeps a tolerance because 0.6
  // or 0.15 have no exact binary form.
  const double v = std::round(stored * 100.0) / 100.0;
  auto is = [v](double x) { return std::abs(v - x) < 1e-9; };
  // The indexes returned here are positions in vtx_ptr_size_combo (0.6, 0.4, 0.25, 0.15), so
  // reordering the items there means changing this mapping too.
  if (is(0.6) || is(1.5)) return 0;
  if (is(0.25)) return 2;
  if (is(0.15)) return 3;
  return 1;  // 0.4, the older 1.0 and anything else
}

// Shown only while the quantity standard is "manual"; a fixed standard replaces it with a text
// that says why the combo is locked.
const std::string ROUNDING_FREE_TIP =
    "Excel/PDF/CSV出力時の面積端数処理方法\n\n・切捨て: 小数第3位以下を切捨て（建築基準法デフォルト）\n"
    "・切上げ: 小数第3位以下を切上げ\n・四捨五入: 小数第3位を四捨五入";

}  // namespace

// Stores its arguments and makes no widgets. The window is held by reference and has to outlive
// the controller. The callbacks in sources are called without a test for being set, so the owner
// must fill in all four.
OutputPanelController::OutputPanelController(WindowServices& window, Sources sources)
    : _window(window), _sources(std::move(sources)) {}

// Returns the panel without a parent, so the caller has to place it in a window or delete it. The
// connections use the panel as their context and end with it, but the lambdas capture this, so the
// controller must live as long as the panel can send signals.
QWidget* OutputPanelController::_build_output_panel() {
  auto* panel = new QWidget;
  auto* lay = new QVBoxLayout(panel);
  lay->setContentsMargins(4, 4, 4, 4);
  lay->setSpacing(8);
  auto* heading = new QLabel(QStringLiteral("📤 出力設定"));
  heading->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px; color: #4ECDC4;"));
  lay->addWidget(heading);

  // 1. Presets.
  QGroupBox* presets = section(QStringLiteral("求積表の書式プリセット"));
  _w.preset_combo = new QComboBox;
  // The item shows the name and carries the key as its data. Lookups and the project file use the
  // key, so a display name can change without breaking saved projects.
  for (const auto& [key, name] : FormatPresetManager::preset_names()) {
    _w.preset_combo->addItem(QString::fromStdString(name), QString::fromStdString(key));
  }
  _w.preset_combo->setFixedHeight(32);
  _w.preset_combo->setStyleSheet(QStringLiteral("font-size: 12px;"));
  _w.preset_desc = new QLabel;
  _w.preset_desc->setWordWrap(true);
  // Rich text is needed because _on_preset_changed joins the description lines with <br>.
  _w.preset_desc->setTextFormat(Qt::RichText);
  _w.preset_desc->setStyleSheet(QStringLiteral("color: #aaa; font-size: 10px;"));
  presets->layout()->addWidget(_w.preset_combo);
  presets->layout()->addWidget(_w.preset_desc);
  lay->addWidget(presets);

  // 2. Vertex notation.
  QGroupBox* vtx = section(QStringLiteral("頂点番号の表記"));
  _w.vtx_mode_combo = new QComboBox;
  // The data is the vertex mode, and it does not follow the item order: the items carry 1, 2, 0,
  // 3. Code therefore has to go through currentData and findData, not the index; mode 0, for
  // instance, is the third item.
  _w.vtx_mode_combo->addItem(QStringLiteral("① P番号のみ"), 1);
  _w.vtx_mode_combo->addItem(QStringLiteral("② P番号＋図面記号（1-A）（記号のみ）"), 2);
  _w.vtx_mode_combo->addItem(QStringLiteral("③ P番号＋数値（m²＋辺長）"), 0);
  _w.vtx_mode_combo->addItem(QStringLiteral("④ P番号＋記号＋数値（すべて）"), 3);
  _w.vtx_mode_combo->setFixedHeight(30);
  _w.vtx_mode_combo->setToolTip(join_lines({"① P番号のみ: P1,P2… のみ表示（面積値・辺長・記号なし）",
                                          "② P番号＋記号: P番号＋図面記号(1-A)のみ（数値なし）",
                                          "③ P番号＋数値: P番号＋面積m²＋辺長（記号なし）",
                                          "④ すべて: P番号＋記号(1-A)＋面積m²＋辺長 完全版"}));
  vtx->layout()->addWidget(_w.vtx_mode_combo);
  vtx->layout()->addWidget(note_label(QStringLiteral("プリセット変更時に自動設定されます")));
  lay->addWidget(vtx);

  // 3. Print markers, restored once from their own store.
  QGroupBox* markers = section(QStringLiteral("頂点マーカー（印刷用）"));
  _w.marker_lw_combo = new QComboBox;
  _w.marker_lw_combo->addItem(QStringLiteral("標準"), 0);
  _w.marker_lw_combo->addItem(QStringLiteral("中太"), 1);
  _w.marker_lw_combo->addItem(QStringLiteral("太"), 2);
  _w.marker_lw_combo->addItem(QStringLiteral("極太"), 3);
  _w.marker_lw_combo->setFixedHeight(28);
  _w.vtx_ptr_size_combo = new QComboBox;
  _w.vtx_ptr_size_combo->addItem(QStringLiteral("大"), 0.6);
  _w.vtx_ptr_size_combo->addItem(QStringLiteral("標準"), 0.4);
  _w.vtx_ptr_size_combo->addItem(QStringLiteral("小"), 0.25);
  _w.vtx_ptr_size_combo->addItem(QStringLiteral("極小"), 0.15);
  _w.vtx_ptr_size_combo->setFixedHeight(28);
  _w.vtx_ptr_size_combo->setToolTip(join_lines({"DXF出力の頂点ポインタ（○＋十字）の大きさ。",
                                              "『小』『極小』にするとセルからはみ出さず、図形を選択しやすくなります。",
                                              "自動サイズ（隣接辺基準）に倍率を掛けます。"}));
  // Stands as the default if reading the store below throws before it reaches the size.
  _w.vtx_ptr_size_combo->setCurrentIndex(1);
  _w.marker_fill_chk = new QCheckBox(QStringLiteral("塗りつぶし（印刷で視認しやすい）"));
  // A store that cannot be read must not stop the panel from being built: the widgets then keep
  // the values they have, which are the first line width, the standard size and no fill.
  try {
    SettingsStore s(SettingsScope::Print);
    bool ok = false;
    const int lw = s.value(QStringLiteral("marker_lw"), 0).toInt(&ok);
    // A number outside the list is pulled to its nearest end, so a stored 7 selects index 3; a
    // value that is no number gives index 0.
    _w.marker_lw_combo->setCurrentIndex(ok ? std::clamp(lw, 0, 3) : 0);
    const double size = s.value(QStringLiteral("vtx_ptr_size"), 0.4).toDouble(&ok);
    _w.vtx_ptr_size_combo->setCurrentIndex(ok ? vtx_ptr_size_index(size) : 1);
    _w.marker_fill_chk->setChecked(s.value(QStringLiteral("marker_fill"), false).toBool());
  } catch (...) {
  }
  static_cast<QVBoxLayout*>(markers->layout())->addLayout(labelled_row(QStringLiteral("線幅:"), _w.marker_lw_combo));
  static_cast<QVBoxLayout*>(markers->layout())->addLayout(labelled_row(QStringLiteral("大きさ:"), _w.vtx_ptr_size_combo));
  markers->layout()->addWidget(_w.marker_fill_chk);
  markers->layout()->addWidget(note_label(QStringLiteral("DXF出力時のP点マーカー太さ・塗りを設定")));
  lay->addWidget(markers);

  // 4. Project information.
  QGroupBox* project = section(QStringLiteral("案件情報"));
  _w.proj_summary = new QLabel;
  _w.proj_summary->setWordWrap(true);
  _w.proj_summary->setTextFormat(Qt::RichText);
  // The same placeholder as in _update_project_summary for an empty project; keep the two texts
  // alike.
  _w.proj_summary->setText(QStringLiteral("<span style='color:#888; font-size:10px;'>未設定（📋ボタンで登録）</span>"));
  _w.btn_project_info = export_button(QStringLiteral("📋  案件情報を編集"), 38, "#5c4d7d", "#7a68a0", 12,
                                    QStringLiteral("帳票に載せる案件名・所在地・階数などを登録します"));
  project->layout()->addWidget(_w.proj_summary);
  project->layout()->addWidget(_w.btn_project_info);
  lay->addWidget(project);

  // 5. Export buttons.
  QGroupBox* exports = section(QStringLiteral("エクスポート"), 8);
  auto* el = static_cast<QVBoxLayout*>(exports->layout());
  _w.btn_excel_export = export_button(QStringLiteral("📊   Excel出力（座標求積表付き）"), 48, "#1a7a3a", "#22963f", 13,
                                    QStringLiteral("面積計算結果 + 計算根拠 + 座標求積表（プリセット連動）"));
  _w.btn_excel_export->setObjectName(QStringLiteral("btnExportExcel"));
  _w.btn_combined_excel = export_button(QStringLiteral("📊  統合Excel出力（計測＋手動＋距離）"), 36, "#00695c", "#00897b", 11,
                                      join_lines({"計測・手動計測・距離計測を1ブックに合算して出力",
                                                  "（グループ別集計・縮尺ゾーン補正込み）"}));
  _w.btn_combined_excel->setObjectName(QStringLiteral("btnExportCombinedExcel"));
  _w.btn_export_pdf = export_button(QStringLiteral("📄  PDF出力"), 42, "#1F4E79", "#2a6399", 12,
                                  QStringLiteral("面積一覧・計算根拠・面積照合・免責注記を含む PDF を保存します"));
  _w.btn_export_pdf->setObjectName(QStringLiteral("btnExportPdf"));
  _w.btn_write_dxf = export_button(QStringLiteral("💾  DXF保存"), 42, "#2e7d32", "#3a9d40", 12,
                                 QStringLiteral("計測結果・距離・注記を書き戻した DXF を別名で保存します"));
  _w.btn_export_csv = export_button(QStringLiteral("📋  CSV出力（積算連携）"), 36, "#455a64", "#607d8b", 11,
                                  QStringLiteral("面積・距離・手動計測を積算ソフト連携用CSVで出力"));
  _w.btn_export_csv->setObjectName(QStringLiteral("btnExportCsv"));
  const QString qrxj_tip = join_lines({"求積確定済みの部屋（部屋名付き図形）を撮影ポイント付きJSON（qrxj断片）で出力します。",
                                       "Fennomar（工事写真管理）の現場パック作成に取り込むと、",
                                       "図面由来の撮影ポイントID（例 1F-R001-01*K）が現場端末に供給されます。",
                                       "面積は求積表と同じ数字です。"});
  _w.btn_export_qrxj = export_button(QStringLiteral("📸  撮影ポイント/部屋エクスポート（Fennomar連携）"), 36, "#455a64",
                                   "#607d8b", 11, qrxj_tip);
  // A notice for this feature turns the button into an announcement: new text, disabled, with the
  // notice inside the tooltip. Without a notice the button stays as made above.
  if (const auto notice = feature_coming_soon("qrxj_export")) {
    _w.btn_export_qrxj->setText(QStringLiteral("📸  撮影ポイント/部屋エクスポート（近日公開）"));
    _w.btn_export_qrxj->setEnabled(false);
    _w.btn_export_qrxj->setToolTip(QStringLiteral("撮影ポイント/部屋エクスポート（Fennomar連携）\n近日公開: ") +
                                 QString::fromStdString(*notice) + QStringLiteral("。"));
  }
  _w.btn_consistency = export_button(
      QStringLiteral("🔍  整合チェック（Excel全タブを自動検証）"), 36, "#6a1b9a", "#8e24aa", 11,
      join_lines({"今の計測でExcelを内部出力し、全タブの図形番号・面積・寸法・計算公式が",
                  "整合しているかを自動検査します（OKか不一致箇所を表示）。"}));
  _w.btn_permit_xml = export_button(
      QStringLiteral("📋  確認申請用XML出力"), 36, "#6a1b9a", "#8e24aa", 11,
      join_lines({"面積データを構造化XMLで出力（敷地面積・階別面積・建蔽率/容積率を含む）",
                  "本XMLは当社が定義した形式です。特定の電子申請システムでの受理を保証するものではありません。"}));
  _w.btn_permit_xml->setObjectName(QStringLiteral("btnExportPermitXml"));
  el->addWidget(_w.btn_excel_export);
  el->addWidget(_w.btn_combined_excel);
  auto* pdf_row = new QHBoxLayout;
  pdf_row->addWidget(_w.btn_export_pdf);
  pdf_row->addWidget(_w.btn_write_dxf);
  el->addLayout(pdf_row);
  for (QPushButton* b : {_w.btn_export_csv, _w.btn_export_qrxj, _w.btn_consistency, _w.btn_permit_xml}) el->addWidget(b);
  lay->addWidget(exports);

  // 6. Options.
  QGroupBox* options = section(QStringLiteral("出力オプション"));
  auto* ol = static_cast<QVBoxLayout*>(options->layout());
  _w.chk_pdf = new QCheckBox(QStringLiteral("PDF に計算根拠を含める"));
  _w.chk_pdf->setChecked(true);
  _w.pdf_font_spin = new QSpinBox;
  _w.pdf_font_spin->setRange(5, 18);
  _w.pdf_font_spin->setValue(8);
  _w.pdf_font_spin->setSuffix(QStringLiteral(" pt"));
  _w.pdf_font_spin->setFixedWidth(65);
  _w.pdf_font_spin->setToolTip(join_lines({"PDF出力の文字サイズ（pt）", "推奨: 7〜9pt（小さい図面で読みやすい）",
                                         "数値が読みにくい場合は 9〜12pt に上げてください"}));
  _w.chk_pdf_mono = new QCheckBox(QStringLiteral("PDF をモノクロ（白黒）で出力"));
  _w.chk_pdf_mono->setToolTip(join_lines({"ONのときPDFをモノクロ（グレースケール）で出力します",
                                        "モノクロ印刷機でも確実に読める出力になります"}));
  _w.sekisan_std_combo = new QComboBox;
  // _on_sekisan_std_changed compares these keys, and a key it does not know leaves the rounding
  // free. "manual" has to stay first, because a project restore falls back to index 0 when the
  // saved standard is not in the list.
  _w.sekisan_std_combo->addItem(QStringLiteral("手動設定（端数処理を下で選択）"), QStringLiteral("manual"));
  _w.sekisan_std_combo->addItem(QStringLiteral("建築基準法系（切捨て・小数第2位）"), QStringLiteral("kenchiku"));
  _w.sekisan_std_combo->addItem(QStringLiteral("国交省 公共建築数量積算基準（四捨五入・小数第2位）"), QStringLiteral("mlit"));
  // Together with the size policy below this bases the combo's width on 14 characters instead of
  // its longest item, which would otherwise widen the whole column.
  _w.sekisan_std_combo->setMinimumContentsLength(14);
  _w.sekisan_std_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  {
    // The open list would be as narrow as the combo and cut the long names, so its view gets the
    // width of the widest item plus 24 pixels.
    const QFontMetrics fm(_w.sekisan_std_combo->font());
    int widest = 0;
    for (int i = 0; i < _w.sekisan_std_combo->count(); ++i) {
      widest = std::max(widest, fm.horizontalAdvance(_w.sekisan_std_combo->itemText(i)));
    }
    _w.sekisan_std_combo->view()->setMinimumWidth(widest + 24);
  }
  _w.sekisan_std_combo->setToolTip(
      join_lines({"出力の端数処理を積算基準に合わせるプリセット", "",
                  "・国交省 公共建築数量積算基準（令和5年改定）第1編総則2基本事項(6):",
                  "  端数処理は四捨五入、長さ・面積・体積・質量は小数点以下第2位。",
                  "  計測・計算過程は電子データの数値を活用可（本ソフトの内部計算は", "  フル精度＝基準適合）。",
                  "・建築基準法系: 床面積等の切捨て運用（従来既定）。", "・手動設定: 下の端数処理コンボを自分で選ぶ。"}));
  _w.rounding_mode_combo = new QComboBox;
  // These keys are what _list_rounding_mode returns and what a project restore accepts, so
  // renaming one makes projects saved with it lose their rounding.
  _w.rounding_mode_combo->addItem(QStringLiteral("切捨て（建築基準法準拠）"), QStringLiteral("truncate"));
  _w.rounding_mode_combo->addItem(QStringLiteral("切上げ"), QStringLiteral("ceil"));
  _w.rounding_mode_combo->addItem(QStringLiteral("四捨五入"), QStringLiteral("round"));
  _w.rounding_mode_combo->setFixedWidth(200);
  _w.calc_method_combo = new QComboBox;
  // "gauss" comes first and so is the initial choice, the same value that _calc_method returns
  // while there is no panel.
  _w.calc_method_combo->addItem(QStringLiteral("座標求積法（ガウス公式）"), QStringLiteral("gauss"));
  _w.calc_method_combo->addItem(QStringLiteral("三斜求積法（三角形分割）"), QStringLiteral("sansa"));
  _w.calc_method_combo->addItem(QStringLiteral("ヘロンの公式（三辺）"), QStringLiteral("heron"));
  _w.calc_method_combo->setFixedWidth(200);
  _w.calc_method_combo->setToolTip(join_lines({"Excel/PDF と計算根拠プレビューに載せる計算根拠の方式を選択",
                                             "（面積の値はどの方式でも座標求積法で計算した値です）", "",
                                             "・座標求積法: 頂点の座標から面積を計算（シューレース公式）",
                                             "・三斜求積法: 三角形ごとの底辺・高さ・面積の表（三斜求積表）を出力",
                                             "・ヘロンの公式: 三角形ごとの3辺と面積の表を出力"}));
  _w.chk_dxf_dist = new QCheckBox(QStringLiteral("DXF に距離計測データを含める"));
  _w.chk_dxf_dist->setChecked(true);
  _w.chk_dxf_dist->setToolTip(join_lines({"ONのとき距離計測グループの計測線・数値もDXFに出力します",
                                        "OFFのとき面積ラベル・P番号のみ出力（図面提出用）"}));
  // Sits in no layout and is hidden, yet it can be read through widgets(). No layout will give it
  // a parent, so the panel is passed here and deletes it.
  _w.chk_edge_symbol = new QCheckBox(panel);
  _w.chk_edge_symbol->setChecked(true);
  _w.chk_edge_symbol->hide();
  ol->addWidget(_w.chk_pdf);
  ol->addLayout(labelled_row(QStringLiteral("PDF文字サイズ:"), _w.pdf_font_spin));
  ol->addWidget(_w.chk_pdf_mono);
  ol->addLayout(labelled_row(QStringLiteral("積算基準:"), _w.sekisan_std_combo, true));
  ol->addLayout(labelled_row(QStringLiteral("端数処理:"), _w.rounding_mode_combo));
  ol->addLayout(labelled_row(QStringLiteral("計算根拠の方式:"), _w.calc_method_combo));
  ol->addWidget(_w.chk_dxf_dist);
  for (QWidget* w : std::initializer_list<QWidget*>{_w.chk_pdf, _w.pdf_font_spin, _w.chk_pdf_mono, _w.sekisan_std_combo,
                                                    _w.rounding_mode_combo, _w.calc_method_combo, _w.chk_dxf_dist}) {
    // The list names QWidget* explicitly because its pointers have different types. The size is
    // appended to the style a widget already has, so an earlier style is kept.
    w->setStyleSheet(w->styleSheet() + QStringLiteral("font-size: 11px;"));
  }
  lay->addWidget(options);
  lay->addStretch();

  // The free tooltip of the rounding combo ("manual" at start).
  _on_sekisan_std_changed();

  // Wiring.
  QObject::connect(_w.preset_combo, &QComboBox::currentIndexChanged, panel, [this](int) { _on_preset_changed(); });
  // Runs for a choice made by the user as well as for one made by _on_preset_changed through
  // setCurrentIndex.
  QObject::connect(_w.vtx_mode_combo, &QComboBox::currentIndexChanged, panel, [this] {
    DrawingView& view = _window.window_canvas();
    view._dxf_vtx_mode = _w.vtx_mode_combo->currentData().toInt();
    view.update();
  });
  // The index itself is stored and drawn with; it equals the item data, 0 to 3, which is also the
  // range the restore clamps to. The canvas is set after the try block, so the choice holds for
  // this session even when the store fails.
  QObject::connect(_w.marker_lw_combo, &QComboBox::currentIndexChanged, panel, [this](int i) {
    try {
      SettingsStore(SettingsScope::Print).set_value(QStringLiteral("marker_lw"), i);
    } catch (...) {
    }
    _window.window_canvas()._marker_lw = i;
  });
  // Stores the factor, not the index, so the stored value keeps its meaning if the items move;
  // vtx_ptr_size_index turns it back into an item.
  QObject::connect(_w.vtx_ptr_size_combo, &QComboBox::currentIndexChanged, panel, [this] {
    try {
      SettingsStore(SettingsScope::Print)
          .set_value(QStringLiteral("vtx_ptr_size"), _w.vtx_ptr_size_combo->currentData().toDouble());
    } catch (...) {
    }
  });
  QObject::connect(_w.marker_fill_chk, &QCheckBox::toggled, panel, [this](bool on) {
    try {
      SettingsStore(SettingsScope::Print).set_value(QStringLiteral("marker_fill"), on);
    } catch (...) {
    }
    _window.window_canvas()._marker_fill = on;
  });
  // The standard's handler runs first because it may move the rounding combo. Going from "manual"
  // with "truncate" to "mlit" moves that combo to "round", whose own handler already refreshes and
  // syncs once, and the two calls here repeat it. Going to "kenchiku" leaves the combo at
  // "truncate" and sends no signal, so these calls are then the ones that carry the new standard
  // to the canvas.
  QObject::connect(_w.sekisan_std_combo, &QComboBox::currentIndexChanged, panel, [this] {
    _on_sekisan_std_changed();
    _sources.refresh_tables();
    _sync_rounding_to_view();
  });
  // While refresh_tables runs, the canvas fields can still hold the previous rounding;
  // _list_rounding_mode already gives the new one.
  QObject::connect(_w.rounding_mode_combo, &QComboBox::currentIndexChanged, panel, [this] {
    _sources.refresh_tables();
    _sync_rounding_to_view();
  });
  // Changes the canvas field and the button text only. Records that exist already change when
  // _apply_calc_method is called on them.
  QObject::connect(_w.calc_method_combo, &QComboBox::currentIndexChanged, panel, [this] {
    _window.window_canvas()._calc_method = _calc_method().toStdString();
    _update_excel_button_label();
  });
  // Needed once by hand, since the combo was filled before its handler was connected.
  _update_excel_button_label();

  QObject::connect(_w.btn_project_info, &QPushButton::clicked, panel, [this] { _sources.edit_project_info(); });

  // The first preset became current while the combo was being filled, before any connection, so
  // its description and vertex mode are applied here. This has to come after the vertex combo is
  // filled.
  _on_preset_changed();
  return panel;
}

// Shows the preset's description, moves the vertex combo to the preset's mode and hands the mode
// to the canvas. It also works before the panel exists: the key is then empty, and the mode of
// whatever preset get_preset returns for it goes straight to the canvas.
void OutputPanelController::_on_preset_changed() {
  const std::string key = _w.preset_combo ? _w.preset_combo->currentData().toString().toStdString() : std::string();
  const OutputPreset& preset = FormatPresetManager::get_preset(key);
  if (_w.preset_desc) {
    const auto [first, extras] = FormatPresetManager::preset_description_lines(preset);
    QString text = QString::fromStdString(first);
    // The first part goes into the rich text as it is, so markup in it takes effect; the extras
    // are escaped, so a "<" in them shows as a character.
    if (!extras.empty()) text += QStringLiteral("<br>") + QString::fromStdString(extras).toHtmlEscaped();
    _w.preset_desc->setText(text);
  }
  int mode = preset.vertex_mode;
  if (_w.vtx_mode_combo) {
    // A mode that is not in the list leaves the combo alone, and the combo's own mode is then
    // used, so that combo and canvas agree.
    const int i = _w.vtx_mode_combo->findData(preset.vertex_mode);
    if (i >= 0) _w.vtx_mode_combo->setCurrentIndex(i);
    mode = _w.vtx_mode_combo->currentData().toInt();
  }
  DrawingView& view = _window.window_canvas();
  // Written directly because setCurrentIndex sends no signal when the index stays the same.
  view._dxf_vtx_mode = mode;
  view.update();
}

// Nothing in this class calls it, so whoever changes the project information has to, as
// ProjectController::_edit_project_info does. The label shows rich text, so the user's entries are
// escaped before they are joined.
void OutputPanelController::_update_project_summary() {
  if (!_w.proj_summary) return;
  const ProjectInfo& p = _sources.project_info();
  QStringList parts;
  if (!p.project_name.empty()) {
    parts << QStringLiteral("<b>") + QString::fromStdString(p.project_name).toHtmlEscaped() + QStringLiteral("</b>");
  }
  if (!p.location.empty()) parts << QString::fromStdString(p.location).toHtmlEscaped();
  if (!p.surveyor.empty()) parts << QStringLiteral("測量士: ") + QString::fromStdString(p.surveyor).toHtmlEscaped();
  if (!p.company.empty()) parts << QStringLiteral("(") + QString::fromStdString(p.company).toHtmlEscaped() + QStringLiteral(")");
  // Only name, location, surveyor and company count: a project with none of these shows the
  // placeholder even if other fields are filled.
  if (parts.isEmpty()) {
    _w.proj_summary->setText(QStringLiteral("<span style='color:#888; font-size:10px;'>未設定（📋ボタンで登録）</span>"));
    return;
  }
  _w.proj_summary->setText(QStringLiteral("<span style='color:#cdd6f4; font-size:10px;'>") +
                         parts.join(QStringLiteral("　")) + QStringLiteral("</span>"));
}

// An empty key means that the panel is not built or the combo has no current item; both give
// "gauss".
QString OutputPanelController::_calc_method() const {
  const QString m = _w.calc_method_combo ? _w.calc_method_combo->currentData().toString() : QString();
  return m.isEmpty() ? QStringLiteral("gauss") : m;
}

// A known standard picks the rounding and locks the combo; with any other key the mode stays empty
// and the combo is released. Releasing does not move it: after "mlit" and then "manual" the
// rounding is still "round", now open to change.
void OutputPanelController::_on_sekisan_std_changed() {
  if (!_w.sekisan_std_combo || !_w.rounding_mode_combo) return;
  const QString std_key = _w.sekisan_std_combo->currentData().toString();
  QString mode;
  QString status;
  if (std_key == QLatin1String("kenchiku")) {
    mode = QStringLiteral("truncate");
    status = QStringLiteral("✅ 建築基準法系に設定（端数処理=切捨て・小数第2位）");
  } else if (std_key == QLatin1String("mlit")) {
    mode = QStringLiteral("round");
    status = QStringLiteral("✅ 国交省 公共建築数量積算基準に設定（端数処理=四捨五入・小数第2位）");
  }
  if (mode.isEmpty()) {
    _w.rounding_mode_combo->setEnabled(true);
    _w.rounding_mode_combo->setToolTip(QString::fromStdString(ROUNDING_FREE_TIP));
    return;
  }
  // Once the combo is connected, a real change here runs its handler, which rebuilds the tables
  // and syncs the canvas.
  const int i = _w.rounding_mode_combo->findData(mode);
  if (i >= 0) _w.rounding_mode_combo->setCurrentIndex(i);
  // The disabled state is also read elsewhere: a project restore applies its saved mode only while
  // this combo is enabled.
  _w.rounding_mode_combo->setEnabled(false);
  _w.rounding_mode_combo->setToolTip(
      QStringLiteral("積算基準プリセットが端数処理を制御中です。\n手動で変える場合は積算基準を「手動設定」にしてください。"));
  _sources.show_message(status);
}

std::string OutputPanelController::_list_rounding_mode() const {
  const QString mode = _w.rounding_mode_combo ? _w.rounding_mode_combo->currentData().toString() : QString();
  return mode.isEmpty() ? std::string("truncate") : mode.toStdString();
}

// Needed wherever the combos may have been set without sending a signal; ProjectController calls
// it before a save and at the end of restoring the rounding.
void OutputPanelController::_sync_rounding_to_view() {
  DrawingView& view = _window.window_canvas();
  const QString std_key = _w.sekisan_std_combo ? _w.sekisan_std_combo->currentData().toString() : QString();
  view._rounding_mode = _list_rounding_mode();
  view._rounding_std = std_key.isEmpty() ? "manual" : std_key.toStdString();
}

// ---- calculation method ----------------------------------------------------------

const std::map<std::string, std::string> OutputPanelController::_EXCEL_METHOD_LABEL = {
    {"gauss", excel_method_label("gauss")},
    {"sansa", excel_method_label("sansa")},
    {"heron", excel_method_label("heron")},
};

// Takes the method chosen at the time of the call; targets handled earlier are not followed up
// when the combo changes later.
void OutputPanelController::_apply_calc_method(const EntityList& targets) {
  apply_calc_method(targets, _calc_method().toStdString());
}

QString OutputPanelController::_excel_sheet_note(const QString& method) {
  return QString::fromStdString(excel_sheet_note(method.toStdString()));
}

// A method without an entry in the map gets the label excel_method_label gives for an empty name.
// An exception is dropped because only the button's text is at stake, and the text it had stays.
void OutputPanelController::_update_excel_button_label() {
  try {
    if (!_w.btn_excel_export) return;
    const auto it = _EXCEL_METHOD_LABEL.find(_calc_method().toStdString());
    const std::string label = it != _EXCEL_METHOD_LABEL.end() ? it->second : excel_method_label("");
    _w.btn_excel_export->setText(QStringLiteral("📊   Excel出力（%1）").arg(QString::fromStdString(label)));
  } catch (...) {
  }
}

}  // namespace korvane
