/*
 * Edits project data in four tabs: three of plain text fields and one for site area, legal ratios
 * and municipality. One table drives the text fields both ways: the constructor makes a line edit
 * for each row, and result() reads it back into the member that row names. The dialog leaves the
 * ProjectInfo it was given unchanged; result() fills a copy of `base`, so members without a
 * control keep their values. The rule text below the municipality follows the choice in the list.
 */
#include "ui/dialogs/project_info_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include <array>

namespace korvane {

namespace {

// One text field: where it is shown, the key it is found by, and the member it reads and writes.
// `tab` must equal a tab name in the constructor, since the layout is looked up by that text.
struct TextField {
  const char* tab;
  const char* key;
  const char* label;
  std::string ProjectInfo::*member;
};

// Row order is display order within a tab. Keys must be unique: with a repeated one, _fields would
// keep only the later edit and both members would receive its text. A new row needs the array size
// raised in the return type and in the definition.
const std::array<TextField, 16>& text_fields() {
  static const std::array<TextField, 16> fields{{
      {"基本情報", "project_name", "物件名", &ProjectInfo::project_name},
      {"基本情報", "location", "所在地", &ProjectInfo::location},
      {"基本情報", "lot_number", "地番", &ProjectInfo::lot_number},
      {"基本情報", "applicant", "申請者", &ProjectInfo::applicant},
      {"基本情報", "drawing_number", "図面番号", &ProjectInfo::drawing_number},
      {"測量・署名情報", "surveyor", "測量士名", &ProjectInfo::surveyor},
      {"測量・署名情報", "company", "会社名", &ProjectInfo::company},
      {"測量・署名情報", "registration_number", "登録番号", &ProjectInfo::registration_number},
      {"測量・署名情報", "survey_date", "測量日", &ProjectInfo::survey_date},
      {"測量・署名情報", "survey_method", "測量方法 (TS/GNSS等)", &ProjectInfo::survey_method},
      {"測量・署名情報", "cad_type", "使用CAD", &ProjectInfo::cad_type},
      {"測量・署名情報", "coordinate_system", "座標系 (第○系)", &ProjectInfo::coordinate_system},
      {"測量・署名情報", "equipment", "使用ソフト・機器（空欄=Korvane自動記入）", &ProjectInfo::equipment},
      {"測量・署名情報", "source_map", "元図情報", &ProjectInfo::source_map},
      {"社内チェック", "checker", "確認者", &ProjectInfo::checker},
      {"社内チェック", "approver", "承認者", &ProjectInfo::approver},
  }};
  return fields;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// Range and decimals must come before the value: a new QDoubleSpinBox stops at 99.99, so a site
// area of 250 would be cut to that. The box has no parent until a form row takes it.
QDoubleSpinBox* legal_spin(double max, int decimals, const char* suffix, const char* tip, double value) {
  auto* s = new QDoubleSpinBox;
  s->setRange(0.0, max);
  s->setDecimals(decimals);
  s->setSuffix(QString::fromUtf8(suffix));
  s->setToolTip(QString::fromUtf8(tip));
  s->setValue(value);
  return s;
}

}  // namespace

QString municipality_rule_html(const MunicipalPreset& preset) {
  QStringList lines;
  lines << QStringLiteral("<b>面積丸め</b>: ") + q(FormatPresetManager::area_round_mode_text(preset.area_round_mode));
  lines << QStringLiteral("<b>建蔽率/容積率丸め</b>: ") +
               q(FormatPresetManager::ratio_round_mode_text(preset.bcr_round_mode));
  lines << QStringLiteral("<b>根拠</b>: ") + q(preset.source) + QStringLiteral("  <i>(") + q(preset.updated) +
               QStringLiteral(")</i>");
  // Without notes the line is left out, so the label gets no blank last line.
  if (!preset.notes.empty()) lines << QStringLiteral("<i>") + q(preset.notes) + QStringLiteral("</i>");
  return lines.join(QStringLiteral("<br>"));
}

ProjectInfoDialog::ProjectInfoDialog(const ProjectInfo& info, const OutputPreset& preset, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Korvane — 案件情報設定"));
  setMinimumWidth(480);
  if (parent) setStyleSheet(parent->styleSheet());
  auto* lay = new QVBoxLayout(this);

  // Escaped because the label shows rich text; a "<" in a preset name would otherwise start a tag.
  auto* head = new QLabel(QStringLiteral("<b>現在のプリセット: ") + q(preset.name).toHtmlEscaped() +
                          QStringLiteral("</b> — ") + q(preset.description).toHtmlEscaped());
  head->setTextFormat(Qt::RichText);
  head->setWordWrap(true);
  lay->addWidget(head);

  tabs = new QTabWidget;
  std::map<QString, QFormLayout*> forms;
  for (const char* name : {"基本情報", "測量・署名情報", "社内チェック", "法規情報"}) {
    auto* page = new QWidget;
    forms[QString::fromUtf8(name)] = new QFormLayout(page);
    tabs->addTab(page, QString::fromUtf8(name));
  }
  for (const TextField& f : text_fields()) {
    const QString label = QString::fromUtf8(f.label);
    auto* edit = new QLineEdit(q(info.*f.member));
    edit->setPlaceholderText(label + QStringLiteral("を入力"));
    forms[QString::fromUtf8(f.tab)]->addRow(label + QStringLiteral(":"), edit);
    // Only a lookup pointer; the widget tree of the tab owns the edit.
    _fields[f.key] = edit;
  }

  QFormLayout* legal = forms[QStringLiteral("法規情報")];
  site_area_spin = legal_spin(999999.0, 2, " m²", "敷地面積を入力（m²単位）\n建蔽率・容積率の自動計算に使用",
                              info.site_area_m2);
  bcr_spin = legal_spin(100.0, 0, " %", "都市計画で定められた建蔽率の上限値（%）", info.allowed_bcr);
  far_spin = legal_spin(1300.0, 0, " %", "都市計画で定められた容積率の上限値（%）", info.allowed_far);
  municipality_combo = new QComboBox;
  municipality_combo->setFixedHeight(28);
  municipality_combo->setToolTip(QStringLiteral("選択自治体の面積・建蔽率・容積率丸め規定を自動適用"));
  for (const std::string& name : FormatPresetManager::municipality_names()) municipality_combo->addItem(q(name));
  const int at = municipality_combo->findText(q(info.municipality));
  // A stored name that is not in the list selects the first entry, and result() then returns that
  // entry's name.
  municipality_combo->setCurrentIndex(at >= 0 ? at : 0);
  rule_label = new QLabel;
  rule_label->setTextFormat(Qt::RichText);
  rule_label->setWordWrap(true);
  rule_label->setStyleSheet(QStringLiteral("color:#888;font-size:10px;padding:4px;"));
  legal->addRow(QStringLiteral("敷地面積:"), site_area_spin);
  legal->addRow(QStringLiteral("指定建蔽率:"), bcr_spin);
  legal->addRow(QStringLiteral("指定容積率:"), far_spin);
  legal->addRow(QStringLiteral("自治体:"), municipality_combo);
  legal->addRow(rule_label);
  // Needed once by hand, because the signal is connected only after the first selection was made.
  refill_rule_label();
  connect(municipality_combo, &QComboBox::currentIndexChanged, this, [this] { refill_rule_label(); });

  lay->addWidget(tabs);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  lay->addWidget(buttons);
}

void ProjectInfoDialog::refill_rule_label() {
  rule_label->setText(municipality_rule_html(
      FormatPresetManager::get_municipality(municipality_combo->currentText().toStdString())));
}

// Finds text fields only; the legal tab's controls are not in _fields, so their names give null
// like any unknown key.
QLineEdit* ProjectInfoDialog::field(const std::string& key) const {
  const auto it = _fields.find(key);
  return it == _fields.end() ? nullptr : it->second;
}

ProjectInfo ProjectInfoDialog::result(const ProjectInfo& base) const {
  ProjectInfo info = base;
  // at() relies on the constructor having stored an edit for every row of the same table.
  for (const TextField& f : text_fields()) info.*f.member = _fields.at(f.key)->text().toStdString();
  // The values as shown: a stored 1234.567 reads 1234.57 in the box.
  info.site_area_m2 = site_area_spin->value();
  // Both ratio boxes have no decimals, so a stored 60.4 comes back as 60.
  info.allowed_bcr = bcr_spin->value();
  info.allowed_far = far_spin->value();
  // Stored as the shown text, which is what the constructor searches for next time.
  info.municipality = municipality_combo->currentText().toStdString();
  return info;
}

}  // namespace korvane
