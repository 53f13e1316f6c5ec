/*
 * Presents a detected drawing scale with its evidence and turns the user's choice into the
 * conversion to measure with. The constructor cleans its own copy of the detection result, builds
 * the content from it, then adds the buttons and sizes the window. A change of the scale choice or
 * of an adjustment box leads to _refresh_verification, which rewrites the check rows, the summary
 * and the two notes. The notes, the button texts and the public results share _effective_ratio, so
 * what is announced and what is applied come from one calculation. Both buttons store the skip
 * preference before they close the dialog.
 */
#include "ui/dialogs/scale_confirm_dialog.h"

#include "core/format/number_format.h"
#include "io/platform/settings_store.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// Reader and writer share this key and the Program scope; changing either in one place would lose
// the stored choice.
const QString kSkipKey = QStringLiteral("ScaleConfirm/skip");

QString q(const std::string& s) { return QString::fromStdString(s); }

// The tolerance is absolute, which suits ratios that are mostly whole denominators held as
// doubles. A NaN on either side compares as different.
bool same(double a, double b) { return std::fabs(a - b) < 1e-9; }

QString denom(double v) { return q(ScaleDetector::_fmt_denom(v)); }

QString thousands0(double v) { return q(format_fixed(v, 0, FixedStyle{true, false})); }

// A value that is not finite is shown as zero, so no "nan" reaches a label.
QString signed2(double v) { return q(format_fixed(std::isfinite(v) ? v : 0.0, 2, FixedStyle{false, true})); }

// The dialog is read on a light surface whatever the window's sheet is:
// its colours (dark blue text, green and red marks) are chosen for it.
const char* const kLightSheet =
    "QDialog { background: #FAFAFA; color: #212121; }"
    "QWidget#scaleConfirmContent { background: #FAFAFA; }"
    "QScrollArea#scaleConfirmScroll { background: transparent; border: none; }"
    "QLabel { color: #212121; background: transparent; }"
    "QGroupBox { color: #1F4E79; background: #FFFFFF; border: 1px solid #C9D3DD; border-radius: 6px;"
    "  margin-top: 14px; padding: 10px 8px 8px 8px; font-weight: bold; }"
    "QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; color: #1F4E79; background: transparent; }"
    "QCheckBox { color: #212121; background: transparent; spacing: 6px; }"
    "QCheckBox::indicator, QGroupBox::indicator { width: 14px; height: 14px; border: 1px solid #78909C;"
    "  border-radius: 3px; background: #FFFFFF; }"
    "QCheckBox::indicator:checked, QGroupBox::indicator:checked { background: #2E74B5; border-color: #1F4E79;"
    "  image: none; }"
    "QCheckBox:disabled, QLabel:disabled { color: #9E9E9E; }"
    "QComboBox { color: #212121; background: #FFFFFF; border: 1px solid #9EAAB6; border-radius: 4px;"
    "  padding: 2px 8px; }"
    "QComboBox QAbstractItemView { color: #212121; background: #FFFFFF; selection-background-color: #BBDEFB;"
    "  selection-color: #0D47A1; }"
    "QToolTip { color: #212121; background: #FFFDE7; border: 1px solid #BDBDBD; }";

// Plain text format keeps characters such as < in detector or drawing texts literal instead of
// letting Qt read them as markup. The label has no parent yet; the layout it is added to gives it
// one, and with that an owner.
QLabel* styled_label(const QString& text, const QString& css, bool wrap = true) {
  auto* l = new QLabel(text);
  l->setStyleSheet(css);
  l->setWordWrap(wrap);
  l->setTextFormat(Qt::PlainText);
  return l;
}

// Looks the identifier up by content in a short table of UTF-8 names. An identifier that is not in
// the table is shown as it is, so a new detection method still gets a readable line.
QString method_name(const std::string& method) {
  static const std::pair<const char*, const char*> names[] = {
      {"dimension", "DIMENSION エンティティから逆算"},
      {"text_height", "TEXT文字高さから推定"},
      {"dim_text", "寸法文字と線長の照合（図面上の寸法値で実証）"},
      {"stated", "表題欄の縮尺記載"},
      {"insunits", "$LTSCALE ヘッダ変数"},
      {"units", "DXF ヘッダの図面単位（$INSUNITS／$MEASUREMENT）"},
      {"filename", "ファイル名パターン"},
      {"bbox", "バウンディングBOX（フォールバック）"},
      {"default", "判定根拠なし（既定値）"},
  };
  for (const auto& [key, name] : names) {
    if (method == key) return QString::fromUtf8(name);
  }
  return q(method);
}

// Halves go to the even neighbour: 0.125 gives 12.5 and shows 12, while 0.375 gives 37.5 and shows
// 38. The cast needs a finite value, which the constructor ensures for _confidence.
QString percent0(double conf) { return q(format_int(static_cast<long long>(round_half_even(conf * 100.0)))); }

}  // namespace

bool ScaleConfirmDialog::should_skip() { return stored_switch(SettingsScope::Program, kSkipKey); }

// Exceptions from the store end here as false, so a preference that cannot be saved does not stop
// the dialog from closing.
bool ScaleConfirmDialog::set_skip(bool skip) {
  try {
    SettingsStore s(SettingsScope::Program);
    s.set_value(kSkipKey, skip);
    // The answer is that of sync, so true means the write was carried through and not merely
    // queued.
    return s.sync();
  } catch (...) {
    return false;
  }
}

// The detection is copied, so the replacements below leave the caller's result unchanged. They
// must come before _build_content, which reads the cleaned members.
ScaleConfirmDialog::ScaleConfirmDialog(const ScaleDetectionResult& detection, QWidget* parent)
    : QDialog(parent), _detection(detection) {
  setWindowTitle(QStringLiteral("縮尺を確認してください"));
  resize(560, 480);
  setModal(false);
  setStyleSheet(QString::fromUtf8(kLightSheet));

  // A zero or negative denominator would spoil the combo entry and the conversion, so 100 takes
  // its place for everything that follows.
  if (_detection.detected_scale <= 0) _detection.detected_scale = 100;
  // A confidence that is not finite becomes 0 and therefore counts as low further down.
  _confidence = std::isfinite(_detection.confidence) ? _detection.confidence : 0.0;
  // Without a finite positive unit the member keeps its initial 1.0, which means the drawing is
  // treated as being in millimetres.
  if (std::isfinite(_detection.unit_mm) && _detection.unit_mm > 0.0) _unit_mm = _detection.unit_mm;
  // This has to precede the low-confidence test, because the method "default" forces that mode
  // whatever the confidence is.
  if (_detection.method.empty()) _detection.method = "default";
  _selected_scale = _detection.detected_scale;
  std::tie(_best_n, _best_hits) = ScaleDetector::best_dim_scale(_detection.dim_checks_all);
  // Three matching dimensions are the minimum for offering the automatic adjustment. With a best
  // scale that has two hits the box is not created and _best_n does not influence the conversion.
  _evidence_ok = _best_n.has_value() && _best_hits >= 3;
  // A refined value that is zero, negative or not finite leaves the member empty, which turns off
  // the refinement box, its note and its part in the conversion.
  if (_detection.refined_scale && std::isfinite(*_detection.refined_scale) && *_detection.refined_scale > 0.0)
    _refined_scale = _detection.refined_scale;
  _refined_base = _detection.refined_base;
  // A confidence of 0.49 is low and 0.5 is not, unless the method is "default", which is low at
  // 0.9 too. This mode adds an empty first choice and hides the accept button.
  _low_confidence = _confidence < 0.5 || _detection.method == "default";
  _skip_next_time = should_skip();

  auto* outer = new QVBoxLayout(this);
  _scroll = new QScrollArea;
  // The object names here and on the content widget are the ones the light style sheet selects by;
  // renaming one means changing the sheet as well.
  _scroll->setObjectName(QStringLiteral("scaleConfirmScroll"));
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setWidgetResizable(true);
  // With no horizontal bar, content wider than the view would be cut off. _fit_to_content
  // therefore widens the window to the content's minimum width where the screen allows it.
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _content = new QWidget;
  _content->setObjectName(QStringLiteral("scaleConfirmContent"));
  // The content gets its layout before the scroll area takes it over. The two buttons are still
  // null during this call, so the refreshes it triggers must test them before use.
  _build_content(_content);
  _scroll->setWidget(_content);
  outer->addWidget(_scroll, 1);

  auto* row = new QHBoxLayout;
  row->addStretch();
  _btn_manual = new QPushButton(QStringLiteral("✏ 指定した縮尺で進む"));
  _btn_manual->setObjectName(QStringLiteral("btnScaleManual"));
  _btn_manual->setMinimumHeight(36);
  _btn_manual->setStyleSheet(QStringLiteral(
      "QPushButton { color: white; font-weight: bold; background: #757575; border: none; border-radius: 4px;"
      " padding: 0 14px; } QPushButton:hover { background: #9E9E9E; }"
      " QPushButton:disabled { color: #EEEEEE; background: #BDBDBD; }"));
  _btn_accept = new QPushButton(_accept_text(_detection.detected_scale));
  _btn_accept->setObjectName(QStringLiteral("btnScaleAccept"));
  _btn_accept->setMinimumHeight(36);
  _btn_accept->setStyleSheet(QStringLiteral(
      "QPushButton { color: white; font-weight: bold; background: #2E7D32; border: none; border-radius: 4px;"
      " padding: 0 14px; } QPushButton:hover { background: #4CAF50; }"));
  row->addWidget(_btn_manual);
  row->addWidget(_btn_accept);
  outer->addLayout(row);
  // The default button is the one the Enter key presses. From the auto-accept limit upwards that
  // is the accept button, below it the manual one.
  if (_confidence >= ScaleDetector::CONFIDENCE_AUTO_ACCEPT) {
    _btn_accept->setDefault(true);
  } else {
    _btn_manual->setDefault(true);
  }
  // Without a usable detection there is nothing to accept, so one button remains, and it stays
  // disabled until the choice holds a real scale.
  if (_low_confidence) {
    _btn_accept->hide();
    _btn_manual->setText(QStringLiteral("✏ この縮尺で進む"));
    _update_manual_enabled();
  }
  connect(_btn_accept, &QPushButton::clicked, this, &ScaleConfirmDialog::_on_accept_clicked);
  connect(_btn_manual, &QPushButton::clicked, this, &ScaleConfirmDialog::_on_manual_clicked);

  // Sizing comes last because it reads the size hints of both buttons and of the finished content.
  _fit_to_content();
}

// Fills the content from top to bottom: result, samples, dimension checks, manual choice, skip
// box. Widgets for evidence the detection lacks are not created and their members stay null; the
// refresh methods take null as "not shown".
void ScaleConfirmDialog::_build_content(QWidget* content) {
  auto* lay = new QVBoxLayout(content);
  lay->setSpacing(12);
  lay->setContentsMargins(0, 0, 4, 0);
  const ScaleDetectionResult& r = _detection;

  auto* heading = styled_label(QStringLiteral("📐 縮尺を確認してください"),
                               QStringLiteral("font-size: 16px; font-weight: bold; color: #1F4E79;"));
  lay->addWidget(heading);

  // What the detection found.
  auto* found = new QGroupBox(QStringLiteral("自動判定の結果"));
  auto* fl = new QVBoxLayout(found);
  if (_low_confidence) {
    setWindowTitle(QStringLiteral("縮尺を選択してください"));
    auto* head = styled_label(QStringLiteral("自動判定できませんでした"),
                              QStringLiteral("font-size: 20px; font-weight: bold; color: #C62828;"));
    head->setObjectName(QStringLiteral("lblScaleHeadline"));
    fl->addWidget(head);
    // The method "default" has no finding behind its scale, so it is not offered as a reference. A
    // "filename" result of 1/200 at 0.25 is shown as a candidate with 25%.
    if (_confidence > 0.0 && r.method != "default") {
      _lbl_reference = styled_label(QStringLiteral("参考候補: 1/") + QString::number(r.detected_scale) +
                                        QStringLiteral("（信頼度") + percent0(_confidence) +
                                        QStringLiteral("%・低信頼のため採用していません）"),
                                    QStringLiteral("font-size: 11px; color: #777;"));
      fl->addWidget(_lbl_reference);
    }
  } else {
    std::optional<double> stated;
    if (r.stated_scale) stated = *r.stated_scale;
    const auto [headline, explanation] = ScaleDetector::explain_detected(r.detected_scale, stated, _unit_mm);
    auto* head = styled_label(q(headline), QStringLiteral("font-size: 20px; font-weight: bold; color: #2E74B5;"));
    head->setObjectName(QStringLiteral("lblScaleHeadline"));
    auto* ex = styled_label(q(explanation), QStringLiteral("font-size: 12px; color: #1F4E79;"));
    ex->setObjectName(QStringLiteral("lblScaleExplain"));
    fl->addWidget(head);
    fl->addWidget(ex);
  }
  // The clamp keeps the count between 0 and 5 even for a confidence outside 0 to 1. Halves go to
  // the even number: 0.5 gives 2.5 and therefore two stars.
  const int stars = static_cast<int>(round_half_even(std::clamp(_confidence, 0.0, 1.0) * 5.0));
  QString star_text;
  for (int i = 0; i < 5; ++i) star_text += i < stars ? QStringLiteral("★") : QStringLiteral("☆");
  const QString star_colour = _confidence >= 0.8   ? QStringLiteral("#2E7D32")
                              : _confidence >= 0.5 ? QStringLiteral("#E65100")
                                                   : QStringLiteral("#C62828");
  _lbl_confidence = styled_label(QStringLiteral("信頼度: ") + star_text + QStringLiteral("  (") + percent0(_confidence) +
                                     QStringLiteral("%)"),
                                 QStringLiteral("font-size: 14px; color: ") + star_colour + QStringLiteral(";"));
  fl->addWidget(_lbl_confidence);
  fl->addWidget(styled_label(QStringLiteral("判定方法: ") + method_name(r.method), QStringLiteral("color: #212121;")));
  // A stated scale of 0 is treated like none.
  if (r.stated_scale && *r.stated_scale != 0) {
    fl->addWidget(styled_label(q(ScaleDetector::format_stated(*r.stated_scale, r.stated_text)),
                               QStringLiteral("font-weight: bold; font-size: 12px; color: #1F4E79;")));
    if (!_low_confidence && *r.stated_scale != r.detected_scale) {
      const QString st = denom(*r.stated_scale);
      // The wording follows dim_checks, the same condition that creates the verification group
      // below. If one changes, the other must follow, or the note would point to a group that is
      // not there.
      const QString note =
          !r.dim_checks.empty()
              ? QStringLiteral("※ 図面に書かれた 1/") + st +
                    QStringLiteral(" は印刷用の縮尺です。計測の換算が図面の寸法と合っていることは、下の「実図面での検証」で確認できます。")
              : QStringLiteral("※ 図面に書かれた 1/") + st +
                    QStringLiteral(" は印刷用の縮尺です。この図面では寸法の文字と線の長さの照合が取れなかったので、上の判定は推定です。"
                                   "確かめるには、読み込んだ後に寸法が書かれた線を1 か所、距離計測で測ってください（図面の寸法と同じ値なら正しい）。"
                                   "用紙寸法で描かれた図面だったときは、下の「自分で指定する」で 1/") +
                    st + QStringLiteral(" を選びます。");
      fl->addWidget(styled_label(note, QStringLiteral("font-size: 10px; color: #777;")));
    }
  }
  if (!r.note.empty()) {
    fl->addWidget(styled_label(q(r.note), QStringLiteral("font-style: italic; font-size: 10px; color: #777;")));
  }
  lay->addWidget(found);

  // The evidence, open when the detection is not sure.
  if (!r.samples.empty()) {
    auto* basis = new QGroupBox(QStringLiteral("判定根拠の詳細"));
    // An unchecked QGroupBox disables its children but keeps them visible, so the samples can be
    // seen in either state.
    basis->setCheckable(true);
    basis->setChecked(_confidence < 0.8);
    auto* bl = new QVBoxLayout(basis);
    // Empty descriptions are skipped but still count towards the five, so fewer lines may appear.
    const std::size_t first = std::min<std::size_t>(5, r.samples.size());
    for (std::size_t i = 0; i < first; ++i) {
      if (r.samples[i].description.empty()) continue;
      bl->addWidget(styled_label(QStringLiteral("・") + q(r.samples[i].description),
                                 QStringLiteral("font-family: monospace; color: #333;")));
    }
    lay->addWidget(basis);
  }

  // Written dimensions against the line lengths at the chosen scale.
  if (!r.dim_checks.empty()) {
    auto* check = new QGroupBox(QStringLiteral("実図面での検証（寸法文字 ↔ 選択中の縮尺で換算した線長）"));
    auto* cl = new QVBoxLayout(check);
    // The text stays empty until _refresh_verification runs at the end of this method. A null
    // pointer here tells that method that there is no verification group.
    _lbl_summary = styled_label({}, QStringLiteral("font-size: 11px; font-weight: bold;"));
    cl->addWidget(_lbl_summary);
    if (!r.dim_checks_all.empty()) {
      cl->addWidget(styled_label(QStringLiteral("（件数は図面内の寸法文字すべてとの照合結果。下の行は一致例の抜粋です）"),
                                 QStringLiteral("font-size: 9px; color: #777;")));
    }
    // Row i belongs to dim_checks[i], and the refresh indexes both lists together. The labels must
    // therefore be appended in this order and without gaps.
    const std::size_t rows = std::min<std::size_t>(6, r.dim_checks.size());
    for (std::size_t i = 0; i < rows; ++i) {
      auto* l = new QLabel;
      // The check mark is a coloured span, so these rows need rich text, unlike the labels from
      // styled_label.
      l->setTextFormat(Qt::RichText);
      l->setStyleSheet(QStringLiteral("font-family: monospace; color: #333;"));
      cl->addWidget(l);
      _row_labels.push_back(l);
    }
    lay->addWidget(check);
  }

  // The user's own choice.
  auto* manual = new QGroupBox(QStringLiteral("自分で指定する（自動判定が図面と合わないときだけ）"));
  auto* form = new QFormLayout(manual);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  _combo = new QComboBox;
  _combo->setMinimumHeight(28);
  // This entry carries no item data. An invalid currentData is how the other methods recognise
  // that nothing has been chosen yet.
  if (_low_confidence) _combo->addItem(QStringLiteral("― 選択してください ―"));
  std::vector<int> offered(STANDARD_SCALES.begin(), STANDARD_SCALES.end());
  // A detected scale that is no standard one is offered as well, so the
  // choice shows the scale that was applied instead of 1/1.
  const int detected = r.detected_scale;
  if (std::find(offered.begin(), offered.end(), detected) == offered.end()) {
    // upper_bound needs the standard scales in ascending order. A detected 75 is placed directly
    // before the first larger entry, so the list stays sorted.
    offered.insert(std::upper_bound(offered.begin(), offered.end(), detected), detected);
  }
  // The denominator is stored as item data, and the choice is read back from there, not from the
  // displayed text.
  for (int n : offered) _combo->addItem(QStringLiteral("1/") + QString::number(n), n);
  if (!_low_confidence) {
    const int i = _combo->findData(detected);
    if (i >= 0) _combo->setCurrentIndex(i);
  }
  form->addRow(QStringLiteral("図面が描かれている縮尺:"), _combo);
  auto* how = styled_label(
      QStringLiteral("1/100 を選ぶ＝「図面の 10 mm は実際の 1 m」として座標を 100 倍します。実寸（mm）で描かれた図面は 1/1 "
                     "のままにします。図面に書かれた寸法の数字に合わせて微調整するには、右パネルの「📐 記載寸法に合わせる」を使います。"),
      QStringLiteral("font-size: 10px; color: #555;"));
  how->setObjectName(QStringLiteral("lblScaleManualHow"));
  form->addRow(how);
  if (_evidence_ok) {
    _chk_auto = new QCheckBox(QStringLiteral("📐 図面の寸法文字に合わせて計測の換算を自動調整する（推奨）"));
    // The box starts ticked, so the best-matching scale sets the conversion from the beginning,
    // even if another scale is selected.
    _chk_auto->setChecked(true);
    _chk_auto->setToolTip(QStringLiteral(
        "ON（推奨）: 選んだ縮尺は図面記載の縮尺としてラベルに表示し、計測の換算は図面上の寸法文字\n"
        "（例 5,500）と線の長さの照合結果に合わせます＝実寸座標の図面で 1/200 を選んでも 5,500 は 5,500mm と測れます。\n"
        "OFF: 選んだ縮尺をそのまま換算に使います（寸法文字と食い違う場合は下の検証表が ✗ になります）。"));
    form->addRow(_chk_auto);
    _lbl_adjust = styled_label({}, QStringLiteral("font-size: 10px;"));
    form->addRow(_lbl_adjust);
  }
  if (_refine_applicable()) {
    // The refined scale can be present without its detail record; a default-constructed record
    // then supplies the figures of the label.
    const ScaleRefinement ref = r.refined.value_or(ScaleRefinement{});
    const QString fs = q(format_fixed_trimmed(*_refined_scale, 4));
    _chk_refine = new QCheckBox(QStringLiteral("📏 寸法文字の実測値で換算を微調整する（×") + fs + QStringLiteral("＝標準 ×") +
                                QString::number(*_refined_base) + QStringLiteral(" から ") + signed2(ref.dev_pct) +
                                QStringLiteral("%・") + QString::number(ref.n) + QStringLiteral("件・残差中央値 ") +
                                signed2(ref.resid_med_pct) + QStringLiteral("%）"));
    _chk_refine->setChecked(true);
    _chk_refine->setToolTip(QStringLiteral(
        "ON（推奨）: 図面上の寸法文字と線長の全組から最小二乗で実測した換算倍率を使います。\n"
        "ベクタPDF変換図面は正確に 1/N でないことがあり（実測: ±0.2%・+6% の系統誤差）、\n"
        "標準縮尺のままでは全計測にその差が乗ります。\n"
        "OFF: 標準縮尺 ×N のまま計測します（寸法文字との系統差は下に表示）。"));
    form->addRow(_chk_refine);
    _lbl_refine = styled_label({}, QStringLiteral("font-size: 10px;"));
    form->addRow(_lbl_refine);
  }
  lay->addWidget(manual);

  lay->addWidget(styled_label(QStringLiteral("※ このウィンドウを開いたまま図面をスクロール／拡大して寸法を確認できます。"
                                             "自動認識の値は既に図面へ反映されています（確定または変更で上書き）。"),
                              QStringLiteral("font-size: 10px; color: #555;")));
  _chk_skip = new QCheckBox(QStringLiteral("DXF を開くたびには表示しない（「☰ ツール一覧」で戻せます）"));
  _chk_skip->setObjectName(QStringLiteral("chkScaleSkip"));
  _chk_skip->setChecked(_skip_next_time);
  lay->addWidget(_chk_skip);
  lay->addStretch();

  // The connections are made after the list is filled and preselected, so that setup does not
  // count as a user override. Qt calls slots in the order of connection: _on_choice_changed must
  // come first, because the refresh after it computes with the new _selected_scale.
  connect(_combo, &QComboBox::currentIndexChanged, this, &ScaleConfirmDialog::_on_choice_changed);
  connect(_combo, &QComboBox::currentIndexChanged, this, [this] { _refresh_verification(); });
  // Without the empty first entry every item holds a scale, so the button needs no such check.
  if (_low_confidence) connect(_combo, &QComboBox::currentIndexChanged, this, [this] { _update_manual_enabled(); });
  if (_chk_auto) connect(_chk_auto, &QCheckBox::toggled, this, [this] { _refresh_verification(); });
  if (_chk_refine) connect(_chk_refine, &QCheckBox::toggled, this, [this] { _refresh_verification(); });
  _refresh_verification();
}

int ScaleConfirmDialog::_verification_scale() const {
  const QVariant v = _combo ? _combo->currentData() : QVariant();
  // While the empty entry is selected the rows are checked against the detected scale instead.
  if (v.isValid()) return v.toInt();
  return _detection.detected_scale > 0 ? _detection.detected_scale : 100;
}

void ScaleConfirmDialog::_on_choice_changed(int index) {
  // Going back to the empty entry also counts as an override, but _selected_scale then keeps the
  // last real choice.
  _user_overridden = true;
  const QVariant v = _combo->itemData(index);
  if (!v.isValid()) return;
  const int n = v.toInt();
  // A provisional text: the refresh that runs next may replace it with one that names the adjusted
  // conversion.
  if (_btn_accept) _btn_accept->setText(_accept_text(n));
  _selected_scale = n;
}

// Recomputes the rows and the summary for the scale in the combo, then the adjustment note and
// last the refinement note. The order matters, as both notes may set the accept button's text and
// the later one wins.
void ScaleConfirmDialog::_refresh_verification() {
  if (_detection.dim_checks.empty() || !_lbl_summary) return;
  try {
    const int n = _verification_scale();
    const double tol = ScaleDetector::DIM_TEXT_TOL;
    int shown_hits = 0;
    for (std::size_t i = 0; i < _row_labels.size(); ++i) {
      const DimCheck& c = _detection.dim_checks[i];
      // A written value that is not finite becomes 0, which the test below rejects before it
      // divides.
      const double written = std::isfinite(c.text) ? c.text : 0.0;
      const double measured = c.raw_len * n;
      // The deviation is relative to the written value. With 5500 written, a raw length of 55.2
      // and n = 100, measured is 5520 and the deviation 20 / 5500, about 0.0036, which is then
      // compared with tol.
      const bool ok = written > 0.0 && std::fabs(measured - written) / written <= tol;
      shown_hits += ok ? 1 : 0;
      const QString mark = ok ? QStringLiteral("<span style=\"color:#2E7D32\">✓</span>")
                              : QStringLiteral("<span style=\"color:#C62828\">✗</span>");
      const QString rest = QStringLiteral(" 図面記載 ") + thousands0(written) + QStringLiteral(" ↔ 実測 ") +
                           thousands0(measured) + QStringLiteral("（×") + QString::number(n) + QStringLiteral("）");
      // The escape covers the text part and leaves out the mark, whose markup must reach the label
      // intact.
      _row_labels[i]->setText(mark + rest.toHtmlEscaped());
    }
    int hits = 0, total = 0;
    std::optional<int> best;
    int best_count = 0;
    // The full list gives counts for the whole drawing and the best scale in it. Without it the
    // visible rows stand in, and they name a best scale just when all of them match: with 4 of 6
    // matching, best stays empty.
    if (!_detection.dim_checks_all.empty()) {
      std::tie(hits, total) = ScaleDetector::count_dim_matches(_detection.dim_checks_all, n);
      std::tie(best, best_count) = ScaleDetector::best_dim_scale(_detection.dim_checks_all);
    } else {
      hits = shown_hits;
      total = static_cast<int>(_row_labels.size());
      if (hits == total) {
        best = n;
        best_count = hits;
      }
    }
    const QString x = QString::number(n);
    QString text, colour;
    // Zero is tested first, so a scale without matches gets the warning even if best_count is 0 as
    // well.
    if (hits == 0) {
      colour = QStringLiteral("#C62828");
      text = QStringLiteral("⚠ 選択中 ×") + x + QStringLiteral(": 寸法文字と1件も一致しません（0/") + QString::number(total) +
             QStringLiteral(" 件）＝この縮尺では図面の寸法と食い違います");
    } else if (best && hits >= best_count) {
      // A tie is enough here: if another scale also has 7 matches, 7 for the selected one still
      // counts as the most.
      colour = QStringLiteral("#2E7D32");
      text = QStringLiteral("選択中 ×") + x + QStringLiteral(": 寸法文字 ") + QString::number(hits) + QStringLiteral("/") +
             QString::number(total) + QStringLiteral(" 件と一致＝候補の中で最多・この縮尺で図面どおりに測れます");
    } else {
      colour = QStringLiteral("#E65100");
      text = QStringLiteral("選択中 ×") + x + QStringLiteral(": 寸法文字 ") + QString::number(hits) + QStringLiteral("/") +
             QString::number(total) + QStringLiteral(" 件と一致＝少数");
      if (best) {
        text += QStringLiteral("（最多は ×") + QString::number(*best) + QStringLiteral(" の ") + QString::number(best_count) +
                QStringLiteral(" 件）");
      }
    }
    _lbl_summary->setText(text);
    _lbl_summary->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: bold; color: ") + colour + QStringLiteral(";"));
    _refresh_adjust_note(n);
  } catch (...) {
  }
  // This stands outside the try block, so the refinement note is refreshed even if the part above
  // threw.
  _refresh_refine_note();
}

// Describes how the selected 1/n relates to the conversion in effect. With 1/200 chosen and 1 as
// the best match, the ticked box gives eff = 1, and the note says that 200 is a label while
// measuring follows the dimensions.
void ScaleConfirmDialog::_refresh_adjust_note(int n) {
  if (!_lbl_adjust) return;
  try {
    const double eff = _effective_ratio();
    const bool ticked = _chk_auto && _chk_auto->isChecked();
    QString text, colour = QStringLiteral("#2E7D32");
    if (ticked && !same(n, eff)) {
      text = QStringLiteral("✅ 自動調整: 選択した 1/") + QString::number(n) +
             QStringLiteral(" は図面記載の縮尺としてラベルに表示し、計測は寸法文字に合わせて「") +
             q(ScaleDetector::format_detected(eff * _unit_mm, _unit_mm)) + QStringLiteral("」で行います＝図面の寸法どおりに測れます");
    } else if (ticked) {
      text = QStringLiteral("✅ 選択中の 1/") + QString::number(n) + QStringLiteral(" は図面の寸法文字と一致しています");
    } else {
      const auto [hits, total] = ScaleDetector::count_dim_matches(_detection.dim_checks_all, n);
      if (hits == 0 && !_detection.dim_checks.empty()) {
        colour = QStringLiteral("#C62828");
        text = QStringLiteral("⚠ 自動調整OFF: ×") + QString::number(n) +
               QStringLiteral(" のまま計測します。寸法文字と1件も一致しないため図面の寸法と食い違います");
        const DimCheck& first = _detection.dim_checks.front();
        // The worked example in the warning needs both numbers; if either is not finite it is left
        // out.
        if (std::isfinite(first.text) && std::isfinite(first.raw_len)) {
          text += QStringLiteral("（例: 図面記載 ") + thousands0(first.text) + QStringLiteral(" が ") +
                  thousands0(first.raw_len * n) + QStringLiteral(" と測れます）");
        }
      } else {
        colour = QStringLiteral("#555");
        text = QStringLiteral("自動調整OFF: 選択した ×") + QString::number(n) + QStringLiteral(" のまま計測します");
      }
    }
    _lbl_adjust->setText(text);
    _lbl_adjust->setStyleSheet(QStringLiteral("font-size: 10px; color: ") + colour + QStringLiteral(";"));
    // In low-confidence mode the accept button is hidden, so its text is left alone.
    if (!_low_confidence && _btn_accept) {
      _btn_accept->setText(ticked && !same(n, eff) ? _accept_text(n, eff) : _accept_text(n));
    }
  } catch (...) {
  }
}

// Tells apart three states: refinement in effect, ticked but without effect at the current
// conversion, and switched off.
void ScaleConfirmDialog::_refresh_refine_note() {
  if (!_lbl_refine || !_refine_applicable()) return;
  try {
    const double eff = _effective_ratio();
    const bool ticked = _chk_refine && _chk_refine->isChecked();
    // _effective_ratio returns the refined value itself when it applies, so a very tight
    // comparison is enough. With base 100, refined 100.2 and an effective ratio of 200 the box may
    // be ticked, yet applies is false.
    const bool applies = ticked && std::fabs(eff - *_refined_scale) <= 1e-12;
    const QString fs = q(format_fixed_trimmed(*_refined_scale, 4));
    const QString base = QString::number(*_refined_base);
    int hits = 0, total = 0, base_hits = 0;
    if (!_detection.dim_checks_all.empty()) {
      // Matches are counted at the conversion in effect and at the unrefined base; the second
      // count serves the message for the switched-off state.
      std::tie(hits, total) = ScaleDetector::count_dim_matches(_detection.dim_checks_all, eff);
      base_hits = ScaleDetector::count_dim_matches(_detection.dim_checks_all, *_refined_base).first;
    }
    QString text, colour;
    if (applies) {
      colour = QStringLiteral("#2E7D32");
      text = QStringLiteral("✅ 実測微調整: 計測は ×") + fs + QStringLiteral(" で行います（寸法文字 ") + QString::number(hits) +
             QStringLiteral("/") + QString::number(total) + QStringLiteral(" 件が ±") +
             q(format_fixed(ScaleDetector::DIM_TEXT_TOL * 100.0, 1)) +
             QStringLiteral("% で一致）＝図面の寸法文字どおりに測れます");
    } else if (ticked) {
      colour = QStringLiteral("#555");
      text = QStringLiteral("実測微調整は選択中の換算（×") + denom(eff) + QStringLiteral("）には適用されません（実測値 ×") + fs +
             QStringLiteral(" は標準 ×") + base + QStringLiteral(" に対するものです）");
    } else {
      colour = QStringLiteral("#E65100");
      const double dev = _detection.refined ? _detection.refined->dev_pct : 0.0;
      text = QStringLiteral("微調整OFF: 標準 ×") + base + QStringLiteral(" のまま計測します（寸法文字との系統差 ") + signed2(dev) +
             QStringLiteral("% が全計測に乗ります・一致 ") + QString::number(base_hits) + QStringLiteral("/") +
             QString::number(total) + QStringLiteral(" 件）");
    }
    _lbl_refine->setText(text);
    _lbl_refine->setStyleSheet(QStringLiteral("font-size: 10px; color: ") + colour + QStringLiteral(";"));
    // Runs after the adjustment note and replaces its button text, so the button names the refined
    // conversion.
    if (applies && !_low_confidence && _btn_accept) {
      _btn_accept->setText(QStringLiteral("✅ 続行（計測は ") + q(ScaleDetector::format_detected(eff * _unit_mm, _unit_mm)) +
                           QStringLiteral("）"));
    }
  } catch (...) {
  }
}

void ScaleConfirmDialog::_update_manual_enabled() {
  if (_btn_manual) _btn_manual->setEnabled(_combo->currentData().isValid());
}

// The adjustment is decided before the refinement, which applies just to its own base. With 200
// chosen, best 100 and 100.2 refined for base 100, both boxes ticked give 200, then 100, then
// 100.2. With the adjustment off the value stays 200, because 200 is not the base.
double ScaleConfirmDialog::_effective_ratio() const {
  double v = _selected_scale;
  // Reading _best_n is valid here because _evidence_ok implies that it holds a value.
  if (_evidence_ok && _chk_auto && _chk_auto->isChecked()) v = *_best_n;
  if (_chk_refine && _chk_refine->isChecked() && _refine_applicable() && same(v, *_refined_base)) return *_refined_scale;
  return v;
}

// In a drawing with 25.4 mm per unit, a ratio of 1 gives 25.4.
double ScaleConfirmDialog::effective_scale() const { return _effective_ratio() * _unit_mm; }

QString ScaleConfirmDialog::_accept_text(int n, std::optional<double> ratio) const {
  // In another unit than mm the conversion always differs from the choice.
  if (!same(_unit_mm, 1.0)) return q(ScaleDetector::accept_button_text(n, ratio.value_or(n) * _unit_mm));
  return q(ratio ? ScaleDetector::accept_button_text(n, *ratio) : ScaleDetector::accept_button_text(n));
}

std::optional<double> ScaleConfirmDialog::print_scale() const {
  // A drawing in another unit shows its ratio as the printed scale, so the
  // zone reads "1/1（計測の換算 ×25.4）" rather than a scale of 1/25.4.
  const double eff = _effective_ratio();
  const std::optional<double> unit_ratio = same(_unit_mm, 1.0) ? std::nullopt : std::optional<double>(eff);
  // Without enough matching dimensions there is no basis for separating a printed scale from the
  // conversion, so at most the unit's ratio is returned.
  if (!_evidence_ok) return unit_ratio;
  // The choice is the printed scale when measuring uses something else: 200 chosen and 1 in effect
  // returns 200.
  if (!same(_selected_scale, eff)) return _selected_scale;
  // If choice and conversion agree, the scale written in the drawing is used when it differs: 1
  // chosen, 1 in effect and 100 stated returns 100.
  if (_detection.stated_scale && *_detection.stated_scale != 0 && !same(*_detection.stated_scale, eff))
    return static_cast<double>(*_detection.stated_scale);
  return unit_ratio;
}

// An unticked box stores false and so clears an earlier preference. Closing the window without one
// of the two buttons stores nothing, and a failed write is ignored.
void ScaleConfirmDialog::_store_skip() { set_skip(_chk_skip && _chk_skip->isChecked()); }

// _selected_scale needs no update here, since _on_choice_changed has kept it in step with the
// combo.
void ScaleConfirmDialog::_on_accept_clicked() {
  _store_skip();
  accept();
}

// Counts as an override even if the choice was not changed. The ticked boxes still apply, because
// the result goes through _effective_ratio: the chosen scale need not be the conversion used.
void ScaleConfirmDialog::_on_manual_clicked() {
  const QVariant v = _combo->currentData();
  if (v.isValid()) _selected_scale = v.toInt();
  _user_overridden = true;
  _store_skip();
  accept();
}

void ScaleConfirmDialog::_fit_to_content() {
  try {
    auto* lay = layout();
    const QMargins m = lay->contentsMargins();
    const int sb = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Room for a vertical scroll bar is reserved in advance. With a content minimum of 520,
    // margins of 11 on both sides and a bar of 16 the sum is 558, so the lower limit of 560 holds.
    const int width = std::max(560, _content->minimumSizeHint().width() + m.left() + m.right() + sb);
    const int inner = width - m.left() - m.right() - sb;
    // Wrapped labels grow taller as they get narrower, so the height is asked for at the real
    // inner width, 522 in that example. A layout without such a dependency falls back to the size
    // hint.
    int content_h = _content->hasHeightForWidth() ? _content->heightForWidth(inner) : -1;
    if (content_h <= 0) content_h = _content->sizeHint().height();
    const int button_h = std::max({_btn_accept->sizeHint().height(), _btn_manual->sizeHint().height(), 36});
    int height = content_h + button_h + m.top() + m.bottom() + lay->spacing() + 8;
    int max_w = width;
    // Without a screen for the window the primary one is used; if there is none either, the size
    // stays unlimited.
    if (const QScreen* screen = this->screen() ? this->screen() : QApplication::primaryScreen()) {
      const QRect avail = screen->availableGeometry();
      // A tenth of the available height stays free: 1000 pixels allow at most 900, and longer
      // content scrolls.
      height = std::min(height, static_cast<int>(avail.height() * 0.9));
      max_w = std::min(width, avail.width());
    }
    // The minimum of 320 is applied after the screen limit and therefore wins on a very low
    // screen.
    resize(max_w, std::max(320, height));
  } catch (...) {
    resize(560, 480);
  }
}

}  // namespace korvane
