/*
 * Builds the controls for the base scale and scale zones, and rebuilds the list of zone rows on
 * demand. The constructor makes the fixed controls once and an empty container; set_zones then
 * throws away the container's content and fills it from the list it is given. The panel keeps no
 * copy of the zones: a row knows only its index, which its buttons send out through editRequested
 * and deleteRequested. The rows' object names tie set_zones to row_texts, which reads the text
 * back from the widgets themselves.
 */
#include "ui/panels/scale_zone_panel.h"

#include "core/scale/scale_texts.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

namespace korvane {

namespace {

// The button is made without a parent; adding it to a row's layout hands it to that row, so it is
// destroyed with the row.
QPushButton* row_button(const QString& text, const QString& tip, const char* bg, const char* hover) {
  auto* b = new QPushButton(text);
  b->setFixedSize(22, 22);
  b->setToolTip(tip);
  b->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 3px; padding: 0; }"
                                  " QPushButton:hover { background: %2; }")
                       .arg(QLatin1String(bg), QLatin1String(hover)));
  return b;
}

}  // namespace

ScaleZonePanel::ScaleZonePanel(QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(4);
  auto* box = new QGroupBox(QStringLiteral("📐 縮尺ゾーン"));
  auto* form = new QFormLayout(box);
  // The default growth policy depends on the platform style; setting it here lets the combo and
  // buttons fill the width everywhere.
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

  _base_scale_combo = new QComboBox;
  _base_scale_combo->setObjectName(QStringLiteral("baseScaleCombo"));
  _base_scale_combo->setMinimumHeight(28);
  // The denominator is stored as item data, so a reader can take the number from currentData
  // instead of parsing "1/50".
  for (int n : {1, 10, 20, 30, 50, 100, 200, 250, 300, 500, 1000, 2000})
    _base_scale_combo->addItem(QStringLiteral("1/") + QString::number(n), n);
  // Looks the default up by its denominator, so it stays 1/50 (now index 4) if entries are added
  // before it.
  _base_scale_combo->setCurrentIndex(_base_scale_combo->findData(50));
  form->addRow(QStringLiteral("基準縮尺:"), _base_scale_combo);

  _btn_add_zone = new QPushButton(QStringLiteral("🔲 ゾーンを追加（ドラッグで範囲指定）"));
  _btn_add_zone->setMinimumHeight(32);
  _btn_add_zone->setToolTip(QStringLiteral("別縮尺のエリアをドラッグで囲って縮尺を設定"));
  _btn_add_zone->setStyleSheet(QStringLiteral("QPushButton { color: white; font-weight: bold; background: #37474f; }"));
  form->addRow(_btn_add_zone);

  _btn_calibration = new QPushButton(QStringLiteral("📏 スケールキャリブレーション"));
  _btn_calibration->setMinimumHeight(30);
  _btn_calibration->setToolTip(QStringLiteral("既知寸法の2点をクリックして縮尺を自動計算"));
  _btn_calibration->setStyleSheet(QStringLiteral("QPushButton { color: white; font-weight: bold; background: #1565c0; }"));
  form->addRow(_btn_calibration);

  auto* heading = new QLabel(QStringLiteral("ゾーン一覧"));
  heading->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 10px; color: #bbb;"));
  form->addRow(heading);

  // The rows get a container and layout of their own, so set_zones can empty that layout without
  // touching the fixed controls around it.
  _container = new QWidget;
  _container_layout = new QVBoxLayout(_container);
  _container_layout->setContentsMargins(0, 0, 0, 0);
  _container_layout->setSpacing(2);
  form->addRow(_container);

  _btn_clear = new QPushButton(QStringLiteral("🗑 全ゾーンクリア"));
  _btn_clear->setMinimumHeight(26);
  _btn_clear->setToolTip(QStringLiteral("縮尺ゾーンをすべて削除します（以後は基準縮尺のみ・確認ダイアログあり）"));
  _btn_clear->setStyleSheet(QStringLiteral("QPushButton { color: white; font-size: 10px; background: #5a1a1a; }"));
  form->addRow(_btn_clear);

  outer->addWidget(box);
}

void ScaleZonePanel::set_zones(const std::vector<ScaleZone>& zones) {
  // A row's own button may be the one whose click led here: rows leave the
  // layout at once and are destroyed once the click has been handled.
  while (QLayoutItem* item = _container_layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Until the deferred deletion runs, the old row is still a child of the container; hiding it
      // keeps it from showing among the new rows.
      w->hide();
      w->deleteLater();
    }
    // takeAt passes the layout item to the caller, so it must be deleted here. This frees only the
    // item, not the widget it pointed to.
    delete item;
  }
  if (zones.empty()) {
    // This label is itself the row, with no inner "zoneRowText" label, which is why row_texts
    // tries the widget as a QLabel first.
    auto* none = new QLabel(QStringLiteral("ゾーンなし（自動検出またはキャリブレーションで設定）"));
    none->setObjectName(QStringLiteral("zoneRow"));
    none->setStyleSheet(QStringLiteral("color: #888; font-size: 10px;"));
    _container_layout->addWidget(none);
    return;
  }
  for (int i = 0; i < static_cast<int>(zones.size()); ++i) {
    const ScaleZone& z = zones[i];
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("zoneRow"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    const QString colour = QColor(z.color.r, z.color.g, z.color.b).name();
    const QString text = QString::fromStdString(zone_display_text(z.scale, z.print_scale));
    // The number shown starts at 1 while the index sent out starts at 0: the second zone reads
    // "Zone 2" and reports 1. The zone text is escaped because the label is rich text, and it is
    // filled in last so that a percent sign in it is not taken for a placeholder.
    auto* label = new QLabel(QStringLiteral("<span style=\"color:%1\">■</span> <b>Zone %2</b>: %3")
                                 .arg(colour)
                                 .arg(i + 1)
                                 .arg(text.toHtmlEscaped()));
    label->setObjectName(QStringLiteral("zoneRowText"));
    label->setStyleSheet(QStringLiteral("font-size: 10px;"));
    label->setTextFormat(Qt::RichText);
    h->addWidget(label);
    h->addStretch();
    auto* edit = row_button(QStringLiteral("✏"), QStringLiteral("このゾーンの縮尺を変更"), "#37474f", "#455a64");
    auto* del = row_button(QStringLiteral("🗑"), QStringLiteral("このゾーンを削除"), "#5a1a1a", "#c0392b");
    h->addWidget(edit);
    h->addWidget(del);
    // The index is captured by value and refers to the list passed to set_zones, so the rows must
    // be refilled whenever zones are added, removed or reordered.
    connect(edit, &QPushButton::clicked, this, [this, i] { emit editRequested(i); });
    connect(del, &QPushButton::clicked, this, [this, i] { emit deleteRequested(i); });
    _container_layout->addWidget(row);
  }
}

QStringList ScaleZonePanel::row_texts() const {
  QStringList out;
  for (int i = 0; i < _container_layout->count(); ++i) {
    QWidget* w = _container_layout->itemAt(i)->widget();
    if (!w) continue;
    auto* l = qobject_cast<QLabel*>(w);
    if (!l) l = w->findChild<QLabel*>(QStringLiteral("zoneRowText"));
    if (!l) continue;
    // Zone rows hold HTML and are reduced to their visible text, such as "■ Zone 1: …". The line
    // for an empty list keeps the label's default format and is returned as it stands.
    out << (l->textFormat() == Qt::RichText ? QTextDocumentFragment::fromHtml(l->text()).toPlainText() : l->text());
  }
  return out;
}

}  // namespace korvane
