// The output panel (MainWindow): every choice the exports read when they
// run — preset, vertex notation, print markers, project summary, PDF and DXF
// options, quantity standard, rounding and calculation method — and the
// export buttons. The exporters read these widgets; nothing is passed on.
#include "core/format/output_presets.h"
#include "core/platform/dev_options.h"
#include "io/platform/settings_store.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/main_window.h"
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

// The parentless box gets its owner when the caller adds it to the panel layout. Its layout must
// stay a QVBoxLayout: several callers downcast layout() to that type to reach addLayout, and
// another layout class here would make those static_casts undefined behaviour.
QGroupBox* section(const QString& title, int spacing = 4) {
  auto* box = new QGroupBox(title);
  box->setStyleSheet(QStringLiteral("QGroupBox { font-size: 11px; }"));
  auto* lay = new QVBoxLayout(box);
  lay->setSpacing(spacing);
  return box;
}

// Small grey hint under a control; word wrap lets a long sentence break instead of forcing the
// side panel wider.
QLabel* note_label(const QString& text) {
  auto* l = new QLabel(text);
  l->setWordWrap(true);
  l->setStyleSheet(QStringLiteral("color: #888; font-size: 9px;"));
  return l;
}

// Callers pass hex colour strings for the normal and hover backgrounds. The button is not
// connected to anything here; _build_output_panel wires all of them in one place after the widgets
// exist.
QPushButton* export_button(const QString& text, int height, const char* colour, const char* hover, int font_px,
                           const QString& tip) {
  auto* b = new QPushButton(text);
  b->setFixedHeight(height);
  b->setToolTip(tip);
  // The two-argument arg() fills %1 and %2 in one step; the later arg(font_px) then takes the
  // lowest placeholder left, which is %3, although %3 stands before %2 in the text. A further
  // placeholder has to keep this numbering.
  b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; font-size: %3px; "
                                  "border-radius: 5px; padding: 2px 6px; }"
                                  "QPushButton:hover { background: %2; }"
                                  "QPushButton:disabled { background: #555; color: #999; }")
                       .arg(QLatin1String(colour), QLatin1String(hover))
                       .arg(font_px));
  return b;
}

// With stretch_control the control takes all the spare width; otherwise a trailing stretch takes
// it and the control keeps its own width next to the label. The row has no parent until the caller
// hands it to addLayout.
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
  // Rounding to two decimals first lets a stored value with floating-point noise match: 0.2499
  // becomes 0.25 and gives row 2, while 0.156 becomes 0.16, matches nothing and falls to row 1.
  // The returned rows follow the order in which _vtx_ptr_size_combo is filled, so both must change
  // together.
  const double v = std::round(stored * 100.0) / 100.0;
  auto is = [v](double x) { return std::abs(v - x) < 1e-9; };
  if (is(0.6) || is(1.5)) return 0;
  if (is(0.25)) return 2;
  if (is(0.15)) return 3;
  return 1;  // 0.4, the older 1.0 and anything else
}

}  // namespace

// Order matters here: widgets are created and stored values restored first, signals are connected
// afterwards, and _on_preset_changed runs last. Restoring before the connects keeps the startup
// values from being written straight back to the settings store. The returned panel has no parent,
// so the caller takes it over.
QWidget* MainWindow::_build_output_panel() {
  auto* panel = new QWidget;
  auto* lay = new QVBoxLayout(panel);
  lay->setContentsMargins(4, 4, 4, 4);
  lay->setSpacing(8);
  auto* heading = new QLabel(QStringLiteral("📤 出力設定"));
  heading->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px; color: #4ECDC4;"));
  lay->addWidget(heading);

  // 1. Presets.
  QGroupBox* presets = section(QStringLiteral("求積表の書式プリセット"));
  _preset_combo = new QComboBox;
  // The visible text is the preset's name and the item data its key; _on_preset_changed looks the
  // preset up by that key, so renaming or reordering presets does not disturb the lookup.
  for (const auto& [key, name] : FormatPresetManager::preset_names()) {
    _preset_combo->addItem(QString::fromStdString(name), QString::fromStdString(key));
  }
  _preset_combo->setFixedHeight(32);
  _preset_combo->setStyleSheet(QStringLiteral("font-size: 12px;"));
  _preset_desc = new QLabel;
  _preset_desc->setWordWrap(true);
  // Rich text is required because _on_preset_changed joins the description lines with a <br> tag.
  _preset_desc->setTextFormat(Qt::RichText);
  _preset_desc->setStyleSheet(QStringLiteral("color: #aaa; font-size: 10px;"));
  presets->layout()->addWidget(_preset_combo);
  presets->layout()->addWidget(_preset_desc);
  lay->addWidget(presets);

  // 2. Vertex notation.
  QGroupBox* vtx = section(QStringLiteral("頂点番号の表記"));
  _vtx_mode_combo = new QComboBox;
  // The item data is the mode number handed to the view and it differs from the row: row 0 carries
  // 1 and row 2 carries 0. Code that sets or reads this combo must go through findData and
  // currentData, not the index.
  _vtx_mode_combo->addItem(QStringLiteral("① P番号のみ"), 1);
  _vtx_mode_combo->addItem(QStringLiteral("② P番号＋図面記号（1-A）（記号のみ）"), 2);
  _vtx_mode_combo->addItem(QStringLiteral("③ P番号＋数値（m²＋辺長）"), 0);
  _vtx_mode_combo->addItem(QStringLiteral("④ P番号＋記号＋数値（すべて）"), 3);
  _vtx_mode_combo->setFixedHeight(30);
  _vtx_mode_combo->setToolTip(join_lines({"① P番号のみ: P1,P2… のみ表示（面積値・辺長・記号なし）",
                                          "② P番号＋記号: P番号＋図面記号(1-A)のみ（数値なし）",
                                          "③ P番号＋数値: P番号＋面積m²＋辺長（記号なし）",
                                          "④ すべて: P番号＋記号(1-A)＋面積m²＋辺長 完全版"}));
  vtx->layout()->addWidget(_vtx_mode_combo);
  vtx->layout()->addWidget(note_label(QStringLiteral("プリセット変更時に自動設定されます")));
  lay->addWidget(vtx);

  // 3. Print markers, restored once from their own store.
  QGroupBox* markers = section(QStringLiteral("頂点マーカー（印刷用）"));
  _marker_lw_combo = new QComboBox;
  // Here row and item data are the same number, 0 to 3. The restore below and the change handler
  // rely on that, since both work with the row alone.
  _marker_lw_combo->addItem(QStringLiteral("標準"), 0);
  _marker_lw_combo->addItem(QStringLiteral("中太"), 1);
  _marker_lw_combo->addItem(QStringLiteral("太"), 2);
  _marker_lw_combo->addItem(QStringLiteral("極太"), 3);
  _marker_lw_combo->setFixedHeight(28);
  _vtx_ptr_size_combo = new QComboBox;
  // The item data is the size factor that gets stored. Row order is fixed by vtx_ptr_size_index,
  // which returns 0 for 0.6, 1 for 0.4, 2 for 0.25 and 3 for 0.15.
  _vtx_ptr_size_combo->addItem(QStringLiteral("大"), 0.6);
  _vtx_ptr_size_combo->addItem(QStringLiteral("標準"), 0.4);
  _vtx_ptr_size_combo->addItem(QStringLiteral("小"), 0.25);
  _vtx_ptr_size_combo->addItem(QStringLiteral("極小"), 0.15);
  _vtx_ptr_size_combo->setFixedHeight(28);
  _vtx_ptr_size_combo->setToolTip(join_lines({"DXF出力の頂点ポインタ（○＋十字）の大きさ。",
                                              "『小』『極小』にするとセルからはみ出さず、図形を選択しやすくなります。",
                                              "自動サイズ（隣接辺基準）に倍率を掛けます。"}));
  // Selected before the store is read, so the standard size remains if reading throws.
  _vtx_ptr_size_combo->setCurrentIndex(1);
  _marker_fill_chk = new QCheckBox(QStringLiteral("塗りつぶし（印刷で視認しやすい）"));
  // A settings failure must not stop the panel from being built. If a read throws halfway, the
  // values restored up to then stay and the remaining controls keep their defaults.
  try {
    SettingsStore s(SettingsScope::Print);
    bool ok = false;
    const int lw = s.value(QStringLiteral("marker_lw"), 0).toInt(&ok);
    // A value that is not a number gives row 0, and a number outside the list is pulled to its
    // nearest end: 7 selects row 3, -2 selects row 0.
    _marker_lw_combo->setCurrentIndex(ok ? std::clamp(lw, 0, 3) : 0);
    const double size = s.value(QStringLiteral("vtx_ptr_size"), 0.4).toDouble(&ok);
    _vtx_ptr_size_combo->setCurrentIndex(ok ? vtx_ptr_size_index(size) : 1);
    _marker_fill_chk->setChecked(s.value(QStringLiteral("marker_fill"), false).toBool());
  } catch (...) {
  }
  // QLayout itself offers no addLayout, hence the downcast; it is valid because section() creates
  // a QVBoxLayout.
  static_cast<QVBoxLayout*>(markers->layout())->addLayout(labelled_row(QStringLiteral("線幅:"), _marker_lw_combo));
  static_cast<QVBoxLayout*>(markers->layout())->addLayout(labelled_row(QStringLiteral("大きさ:"), _vtx_ptr_size_combo));
  markers->layout()->addWidget(_marker_fill_chk);
  markers->layout()->addWidget(note_label(QStringLiteral("DXF出力時のP点マーカー太さ・塗りを設定")));
  lay->addWidget(markers);

  // 4. Project information.
  QGroupBox* project = section(QStringLiteral("案件情報"));
  _proj_summary = new QLabel;
  _proj_summary->setWordWrap(true);
  _proj_summary->setTextFormat(Qt::RichText);
  // Same placeholder that _update_project_summary writes when every field is empty; change both
  // texts together.
  _proj_summary->setText(QStringLiteral("<span style='color:#888; font-size:10px;'>未設定（📋ボタンで登録）</span>"));
  _btn_project_info = export_button(QStringLiteral("📋  案件情報を編集"), 38, "#5c4d7d", "#7a68a0", 12,
                                    QStringLiteral("帳票に載せる案件名・所在地・階数などを登録します"));
  project->layout()->addWidget(_proj_summary);
  project->layout()->addWidget(_btn_project_info);
  lay->addWidget(project);

  // 5. Export buttons.
  QGroupBox* exports = section(QStringLiteral("エクスポート"), 8);
  auto* el = static_cast<QVBoxLayout*>(exports->layout());
  _btn_excel_export = export_button(QStringLiteral("📊   Excel出力（座標求積表付き）"), 48, "#1a7a3a", "#22963f", 13,
                                    QStringLiteral("面積計算結果 + 計算根拠 + 座標求積表（プリセット連動）"));
  _btn_excel_export->setObjectName(QStringLiteral("btnExportExcel"));
  _btn_combined_excel = export_button(QStringLiteral("📊  統合Excel出力（計測＋手動＋距離）"), 36, "#00695c", "#00897b", 11,
                                      join_lines({"計測・手動計測・距離計測を1ブックに合算して出力",
                                                  "（グループ別集計・縮尺ゾーン補正込み）"}));
  _btn_combined_excel->setObjectName(QStringLiteral("btnExportCombinedExcel"));
  _btn_export_pdf = export_button(QStringLiteral("📄  PDF出力"), 42, "#1F4E79", "#2a6399", 12,
                                  QStringLiteral("面積一覧・計算根拠・面積照合・免責注記を含む PDF を保存します"));
  _btn_export_pdf->setObjectName(QStringLiteral("btnExportPdf"));
  _btn_write_dxf = export_button(QStringLiteral("💾  DXF保存"), 42, "#2e7d32", "#3a9d40", 12,
                                 QStringLiteral("計測結果・距離・注記を書き戻した DXF を別名で保存します"));
  _btn_export_csv = export_button(QStringLiteral("📋  CSV出力（積算連携）"), 36, "#455a64", "#607d8b", 11,
                                  QStringLiteral("面積・距離・手動計測を積算ソフト連携用CSVで出力"));
  _btn_export_csv->setObjectName(QStringLiteral("btnExportCsv"));
  const QString qrxj_tip = join_lines({"求積確定済みの部屋（部屋名付き図形）を撮影ポイント付きJSON（qrxj断片）で出力します。",
                                       "Fennomar（工事写真管理）の現場パック作成に取り込むと、",
                                       "図面由来の撮影ポイントID（例 1F-R001-01*K）が現場端末に供給されます。",
                                       "面積は求積表と同じ数字です。"});
  _btn_export_qrxj = export_button(QStringLiteral("📸  撮影ポイント/部屋エクスポート（Fennomar連携）"), 36, "#455a64",
                                   "#607d8b", 11, qrxj_tip);
  // A notice means the feature is announced but not available yet: the button stays visible with
  // another caption, disabled, and its tooltip carries the notice. The click is still connected
  // further down, but a disabled button sends no clicked signal for user input.
  if (const auto notice = feature_coming_soon("qrxj_export")) {
    _btn_export_qrxj->setText(QStringLiteral("📸  撮影ポイント/部屋エクスポート（近日公開）"));
    _btn_export_qrxj->setEnabled(false);
    _btn_export_qrxj->setToolTip(QStringLiteral("撮影ポイント/部屋エクスポート（Fennomar連携）\n近日公開: ") +
                                 QString::fromStdString(*notice) + QStringLiteral("。"));
  }
  _btn_consistency = export_button(
      QStringLiteral("🔍  整合チェック（Excel全タブを自動検証）"), 36, "#6a1b9a", "#8e24aa", 11,
      join_lines({"今の計測でExcelを内部出力し、全タブの図形番号・面積・寸法・計算公式が",
                  "整合しているかを自動検査します（OKか不一致箇所を表示）。"}));
  _btn_permit_xml = export_button(
      QStringLiteral("📋  確認申請用XML出力"), 36, "#6a1b9a", "#8e24aa", 11,
      join_lines({"面積データを構造化XMLで出力（敷地面積・階別面積・建蔽率/容積率を含む）",
                  "本XMLは当社が定義した形式です。特定の電子申請システムでの受理を保証するものではありません。"}));
  _btn_permit_xml->setObjectName(QStringLiteral("btnExportPermitXml"));
  el->addWidget(_btn_excel_export);
  el->addWidget(_btn_combined_excel);
  auto* pdf_row = new QHBoxLayout;
  pdf_row->addWidget(_btn_export_pdf);
  pdf_row->addWidget(_btn_write_dxf);
  el->addLayout(pdf_row);
  for (QPushButton* b : {_btn_export_csv, _btn_export_qrxj, _btn_consistency, _btn_permit_xml}) el->addWidget(b);
  lay->addWidget(exports);

  // 6. Options.
  QGroupBox* options = section(QStringLiteral("出力オプション"));
  auto* ol = static_cast<QVBoxLayout*>(options->layout());
  _chk_pdf = new QCheckBox(QStringLiteral("PDF に計算根拠を含める"));
  _chk_pdf->setChecked(true);
  _pdf_font_spin = new QSpinBox;
  _pdf_font_spin->setRange(5, 18);
  _pdf_font_spin->setValue(8);
  _pdf_font_spin->setSuffix(QStringLiteral(" pt"));
  _pdf_font_spin->setFixedWidth(65);
  _pdf_font_spin->setToolTip(join_lines({"PDF出力の文字サイズ（pt）", "推奨: 7〜9pt（小さい図面で読みやすい）",
                                         "数値が読みにくい場合は 9〜12pt に上げてください"}));
  _chk_pdf_mono = new QCheckBox(QStringLiteral("PDF をモノクロ（白黒）で出力"));
  _chk_pdf_mono->setToolTip(join_lines({"ONのときPDFをモノクロ（グレースケール）で出力します",
                                        "モノクロ印刷機でも確実に読める出力になります"}));
  _sekisan_std_combo = new QComboBox;
  _sekisan_std_combo->addItem(QStringLiteral("手動設定（端数処理を下で選択）"), QStringLiteral("manual"));
  _sekisan_std_combo->addItem(QStringLiteral("建築基準法系（切捨て・小数第2位）"), QStringLiteral("kenchiku"));
  _sekisan_std_combo->addItem(QStringLiteral("国交省 公共建築数量積算基準（四捨五入・小数第2位）"), QStringLiteral("mlit"));
  // The item texts are long, so the closed box is sized for about 14 characters instead of its
  // longest entry; otherwise this one combo would dictate the width of the panel.
  _sekisan_std_combo->setMinimumContentsLength(14);
  _sekisan_std_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  {
    // The drop-down list is widened separately so that entries cut off in the closed box can be
    // read in full. It takes the longest text plus 24 pixels of room: a widest entry of 300 gives
    // a minimum of 324. The font measured is the one the combo has now, before the 11 px style is
    // applied below.
    const QFontMetrics fm(_sekisan_std_combo->font());
    int widest = 0;
    for (int i = 0; i < _sekisan_std_combo->count(); ++i) {
      widest = std::max(widest, fm.horizontalAdvance(_sekisan_std_combo->itemText(i)));
    }
    _sekisan_std_combo->view()->setMinimumWidth(widest + 24);
  }
  _sekisan_std_combo->setToolTip(
      join_lines({"出力の端数処理を積算基準に合わせるプリセット", "",
                  "・国交省 公共建築数量積算基準（令和5年改定）第1編総則2基本事項(6):",
                  "  端数処理は四捨五入、長さ・面積・体積・質量は小数点以下第2位。",
                  "  計測・計算過程は電子データの数値を活用可（本ソフトの内部計算は", "  フル精度＝基準適合）。",
                  "・建築基準法系: 床面積等の切捨て運用（従来既定）。", "・手動設定: 下の端数処理コンボを自分で選ぶ。"}));
  _rounding_mode_combo = new QComboBox;
  // The first item is current until something selects another, so truncation is this combo's
  // initial choice. Code should identify a mode by the item data, since the captions are only for
  // display.
  _rounding_mode_combo->addItem(QStringLiteral("切捨て（建築基準法準拠）"), QStringLiteral("truncate"));
  _rounding_mode_combo->addItem(QStringLiteral("切上げ"), QStringLiteral("ceil"));
  _rounding_mode_combo->addItem(QStringLiteral("四捨五入"), QStringLiteral("round"));
  _rounding_mode_combo->setFixedWidth(200);
  _calc_method_combo = new QComboBox;
  // These keys are what _calc_method() returns. The first one, gauss, is also its fallback, so a
  // fresh panel and a missing combo give the same method.
  _calc_method_combo->addItem(QStringLiteral("座標求積法（ガウス公式）"), QStringLiteral("gauss"));
  _calc_method_combo->addItem(QStringLiteral("三斜求積法（三角形分割）"), QStringLiteral("sansa"));
  _calc_method_combo->addItem(QStringLiteral("ヘロンの公式（三辺）"), QStringLiteral("heron"));
  _calc_method_combo->setFixedWidth(200);
  _calc_method_combo->setToolTip(join_lines({"Excel/PDF と計算根拠プレビューに載せる計算根拠の方式を選択",
                                             "（面積の値はどの方式でも座標求積法で計算した値です）", "",
                                             "・座標求積法: 頂点の座標から面積を計算（シューレース公式）",
                                             "・三斜求積法: 三角形ごとの底辺・高さ・面積の表（三斜求積表）を出力",
                                             "・ヘロンの公式: 三角形ごとの3辺と面積の表を出力"}));
  _chk_dxf_dist = new QCheckBox(QStringLiteral("DXF に距離計測データを含める"));
  _chk_dxf_dist->setChecked(true);
  _chk_dxf_dist->setToolTip(join_lines({"ONのとき距離計測グループの計測線・数値もDXFに出力します",
                                        "OFFのとき面積ラベル・P番号のみ出力（図面提出用）"}));
  // This box is put in no layout, so the panel is passed as parent to own it. Hidden and checked,
  // it offers the user nothing to click, yet other code can read it like the visible options.
  _chk_edge_symbol = new QCheckBox(panel);
  _chk_edge_symbol->setChecked(true);
  _chk_edge_symbol->hide();
  ol->addWidget(_chk_pdf);
  ol->addLayout(labelled_row(QStringLiteral("PDF文字サイズ:"), _pdf_font_spin));
  ol->addWidget(_chk_pdf_mono);
  ol->addLayout(labelled_row(QStringLiteral("積算基準:"), _sekisan_std_combo, true));
  ol->addLayout(labelled_row(QStringLiteral("端数処理:"), _rounding_mode_combo));
  ol->addLayout(labelled_row(QStringLiteral("計算根拠の方式:"), _calc_method_combo));
  ol->addWidget(_chk_dxf_dist);
  // The element type is spelled out because the pointers have different classes and a plain braced
  // list could not deduce a common one.
  for (QWidget* w : std::initializer_list<QWidget*>{_chk_pdf, _pdf_font_spin, _chk_pdf_mono, _sekisan_std_combo,
                                                    _rounding_mode_combo, _calc_method_combo, _chk_dxf_dist}) {
    // The addition is a bare declaration without a selector. Qt cannot parse a sheet that mixes
    // bare declarations with selector blocks, so a style set earlier on one of these controls has
    // to be bare as well.
    w->setStyleSheet(w->styleSheet() + QStringLiteral("font-size: 11px;"));
  }
  lay->addWidget(options);
  // Takes up the spare height at the bottom, keeping the sections packed at the top.
  lay->addStretch();

  // The free tooltip of the rounding combo ("manual" at start).
  _on_sekisan_std_changed();

  // Wiring.
  connect(_preset_combo, &QComboBox::currentIndexChanged, this, [this](int) { _on_preset_changed(); });
  // The view may not exist while the panel does, so each handler that touches it checks the
  // pointer first. Here the mode comes from the item data, and update() requests a repaint with
  // the new labels.
  connect(_vtx_mode_combo, &QComboBox::currentIndexChanged, this, [this] {
    if (!_view) return;
    _view->_dxf_vtx_mode = _vtx_mode_combo->currentData().toInt();
    _view->update();
  });
  // The row can be stored directly because it equals the item data. A failed save is swallowed and
  // the view still gets the new width, so the choice holds for the session even when it cannot be
  // kept.
  connect(_marker_lw_combo, &QComboBox::currentIndexChanged, this, [this](int i) {
    try {
      SettingsStore(SettingsScope::Print).set_value(QStringLiteral("marker_lw"), i);
    } catch (...) {
    }
    if (_view) _view->_marker_lw = i;
  });
  // The factor is stored, not the row: the third item saves 0.25, and the next build turns that
  // back into row 2 through vtx_ptr_size_index. The view is not told about this setting.
  connect(_vtx_ptr_size_combo, &QComboBox::currentIndexChanged, this, [this] {
    try {
      SettingsStore(SettingsScope::Print)
          .set_value(QStringLiteral("vtx_ptr_size"), _vtx_ptr_size_combo->currentData().toDouble());
    } catch (...) {
    }
  });
  // Follows the pattern of the line width: saving may fail quietly, and the assignment to the view
  // stands outside the try block so that it happens either way.
  connect(_marker_fill_chk, &QCheckBox::toggled, this, [this](bool on) {
    try {
      SettingsStore(SettingsScope::Print).set_value(QStringLiteral("marker_fill"), on);
    } catch (...) {
    }
    if (_view) _view->_marker_fill = on;
  });
  // The standard is applied first, so that the table refresh and the sync to the view work from
  // the state it leaves. Swapping the calls would let them run on the previous standard.
  connect(_sekisan_std_combo, &QComboBox::currentIndexChanged, this, [this] {
    _on_sekisan_std_changed();
    _refresh_tables_for_rounding_v614();
    _sync_rounding_to_view();
  });
  connect(_rounding_mode_combo, &QComboBox::currentIndexChanged, this, [this] {
    _refresh_tables_for_rounding_v614();
    _sync_rounding_to_view();
  });
  // The view holds its own copy of the method key as a std::string, so each change must be pushed
  // to it; the Excel button's caption is refreshed in the same step.
  connect(_calc_method_combo, &QComboBox::currentIndexChanged, this, [this] {
    if (_view) _view->_calc_method = _calc_method().toStdString();
    _update_excel_button_label();
  });
  // No change signal has fired for the initial method, so the caption needs this one direct call.
  _update_excel_button_label();

  // The lambdas drop the checked flag that clicked carries and run the export methods on this
  // window; `this` as context object ends the connections when the window is destroyed.
  connect(_btn_project_info, &QPushButton::clicked, this, [this] { _edit_project_info(); });
  connect(_btn_excel_export, &QPushButton::clicked, this, [this] { _export_excel(); });
  connect(_btn_combined_excel, &QPushButton::clicked, this, [this] { _export_combined_excel(); });
  connect(_btn_export_pdf, &QPushButton::clicked, this, [this] { _export_pdf(); });
  connect(_btn_write_dxf, &QPushButton::clicked, this, [this] { _write_dxf(); });
  connect(_btn_export_csv, &QPushButton::clicked, this, [this] { _export_csv(); });
  connect(_btn_export_qrxj, &QPushButton::clicked, this, [this] { _export_qrxj(); });
  connect(_btn_consistency, &QPushButton::clicked, this, [this] { _check_output_consistency(); });
  connect(_btn_permit_xml, &QPushButton::clicked, this, [this] { _export_permit_xml(); });

  // The first preset became current before its signal was connected, so its description and vertex
  // mode are applied by hand. Run any earlier, it would set the vertex combo before that combo's
  // handler was connected.
  _on_preset_changed();
  return panel;
}

// Runs on each preset change and once at the end of the build. The key is empty when the combo is
// missing or has no current item, and get_preset is then asked with an empty string.
void MainWindow::_on_preset_changed() {
  const std::string key = _preset_combo ? _preset_combo->currentData().toString().toStdString() : std::string();
  const OutputPreset& preset = FormatPresetManager::get_preset(key);
  if (_preset_desc) {
    // The first line goes into the label as rich text unchanged, while the extras are escaped and
    // so appear literally. Without extras no <br> is added, which avoids an empty second line.
    const auto [first, extras] = FormatPresetManager::preset_description_lines(preset);
    QString text = QString::fromStdString(first);
    if (!extras.empty()) text += QStringLiteral("<br>") + QString::fromStdString(extras).toHtmlEscaped();
    _preset_desc->setText(text);
  }
  // The preset's own mode counts only when there is no combo to consult; otherwise the combo has
  // the last word below.
  int mode = preset.vertex_mode;
  if (_vtx_mode_combo) {
    // A preset mode of 0 is found at row 2 and selected. A mode the combo does not list gives -1;
    // the selection then stays, and reading the mode back from the combo keeps view and combo in
    // agreement.
    const int i = _vtx_mode_combo->findData(preset.vertex_mode);
    if (i >= 0) _vtx_mode_combo->setCurrentIndex(i);
    mode = _vtx_mode_combo->currentData().toInt();
  }
  // Written here as well as in the combo's handler, because setCurrentIndex sends no signal when
  // the row is already current, for example when two presets share a vertex mode.
  if (_view) {
    _view->_dxf_vtx_mode = mode;
    _view->update();
  }
}

// Rebuilds the whole text from _project_info, so it has to be called after that data changes;
// nothing in the panel's wiring does so. It returns quietly if the panel has not been built.
void MainWindow::_update_project_summary() {
  if (!_proj_summary) return;
  const ProjectInfo& p = _project_info;
  QStringList parts;
  // Empty fields are skipped, so no stray label or pair of brackets appears. User text is escaped
  // because the label renders rich text: a name such as A<B would otherwise be read as the start
  // of a tag.
  if (!p.project_name.empty()) {
    parts << QStringLiteral("<b>") + QString::fromStdString(p.project_name).toHtmlEscaped() + QStringLiteral("</b>");
  }
  if (!p.location.empty()) parts << QString::fromStdString(p.location).toHtmlEscaped();
  if (!p.surveyor.empty()) parts << QStringLiteral("測量士: ") + QString::fromStdString(p.surveyor).toHtmlEscaped();
  if (!p.company.empty()) parts << QStringLiteral("(") + QString::fromStdString(p.company).toHtmlEscaped() + QStringLiteral(")");
  if (parts.isEmpty()) {
    _proj_summary->setText(QStringLiteral("<span style='color:#888; font-size:10px;'>未設定（📋ボタンで登録）</span>"));
    return;
  }
  // The parts are separated by a full-width space. With only name N and company C set, the label
  // shows a bold N, the space, then (C).
  _proj_summary->setText(QStringLiteral("<span style='color:#cdd6f4; font-size:10px;'>") +
                         parts.join(QStringLiteral("　")) + QStringLiteral("</span>"));
}

// Never returns an empty string: a missing combo, or one without a current item, yields gauss, so
// callers need no check of their own.
QString MainWindow::_calc_method() const {
  const QString m = _calc_method_combo ? _calc_method_combo->currentData().toString() : QString();
  return m.isEmpty() ? QStringLiteral("gauss") : m;
}

// Opens the print frame dialog for the requested image format; an empty format means png.
void MainWindow::_export_drawing_image(const QString& fmt) {
  _show_print_frame_dialog(fmt.isEmpty() ? QStringLiteral("png") : fmt);
}

}  // namespace korvane
