/*
 * Builds the help dialog's tabs in a fixed order: the guide page, the mode guides, the key list
 * and, when it can be made, the learning status, with a button row below. Page builders deliver
 * HTML, which goes into browsers made by one helper; figures are installed in a browser before the
 * page that refers to them is set. The guide, the mode figures, the learning page and the video
 * button each have their own catch, so a failure in one still leaves the rest of the dialog
 * usable.
 */
#include "ui/window/help_dialog.h"

#include "ui/app/video_guide.h"
#include "ui/guide/guide_diagrams.h"
#include "ui/guide/guide_pages.h"
#include "ui/window/key_map.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace korvane {

namespace {

QTextBrowser* help_browser(QWidget* parent, const char* background) {
  auto* browser = new QTextBrowser(parent);
  // With both switches off, a click on a link neither loads the target into the browser nor hands
  // it to the system, so the help page stays in place.
  browser->setOpenLinks(false);
  browser->setOpenExternalLinks(false);
  browser->setStyleSheet(QStringLiteral("QTextBrowser { background-color: %1; border: none; }")
                             .arg(QLatin1String(background)));
  return browser;
}

}  // namespace

QString help_guide_fallback_html() {
  return QStringLiteral("<h2 style=\"color:#4FC3F7;\">Korvane のつかい方</h2>"
                        "<p style=\"font-size:17px; color:#e0e0e0;\">"
                        "① 図面をひらく → ② 縮尺を合わせる → ③ 面をえらぶ → ④ 出力</p>");
}

QString mode_help_html(const ModeGuide& guide, bool with_figure) {
  // One multi-argument call fills in all three texts, so a title that itself contains "%1" is not
  // substituted again. The title is escaped because it lands inside markup: "A<B" is shown as
  // typed.
  QString html = QStringLiteral("<h1 style=\"color:%1; font-size:28px;\">%2 %3</h1><hr style=\"border-color:#333;\">")
                     .arg(mode_color(guide.mode), mode_symbol(guide.mode), guide.title.toHtmlEscaped());
  const std::optional<QString> figure = mode_diagram(guide.mode);
  // The image is named only when the caller reports it as installed; otherwise the page would
  // refer to a picture its browser does not hold.
  if (with_figure && figure) html += QStringLiteral("<p align=\"center\"><img src=\"diag:%1\"></p>").arg(*figure);
  html += QStringLiteral("<div style=\"font-size:18px; color:#e0e0e0; line-height:200%;\">") +
          mode_guide_rich_text(guide.text, 22, 18) + QStringLiteral("</div>");
  return html;
}

HelpDialog::HelpDialog(const HelpSources& sources, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Korvane ヘルプ — 操作ガイド ＋ 学習状況"));
  setModal(true);
  resize(900, 700);
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  tabs_->setStyleSheet(QStringLiteral(
      "QTabWidget::pane { border: 1px solid #555; background: #1e1e1e; }"
      "QTabBar::tab { background: #2d2d2d; color: #ccc; padding: 6px 12px; border: 1px solid #555;"
      " border-bottom: none; }"
      "QTabBar::tab:selected { background: #1e1e1e; color: white; font-weight: bold; }"));
  layout->addWidget(tabs_);

  // The illustrated guide, or its short form when any part of it fails.
  QTextBrowser* guide = help_browser(tabs_, "#1a2a3a");
  try {
    install_diagrams(guide);
    guide->setHtml(sources.guide_page ? sources.guide_page() : build_guide_html(sources.app_version));
  } catch (...) {
    guide->setHtml(help_guide_fallback_html());
  }
  tabs_->addTab(guide, QStringLiteral("💡 使い方ガイド"));

  // One tab per mode, with that mode's figure when it can be made.
  for (const ModeGuide& g : sources.mode_guides) {
    QTextBrowser* page = help_browser(tabs_, "#1a2a3a");
    bool with_figure = false;
    if (const std::optional<QString> figure = mode_diagram(g.mode)) {
      try {
        // A count of zero is treated like a throw: the page is then built without the image tag.
        with_figure = install_diagrams(page, QStringList{*figure}) > 0;
      } catch (...) {
        with_figure = false;
      }
    }
    page->setHtml(mode_help_html(g, with_figure));
    tabs_->addTab(page, g.title);
  }

  // The keys as bound now; a failure here reaches the caller.
  QTextBrowser* keys = help_browser(tabs_, "#1a2a3a");
  keys->setHtml(shortcuts::shortcut_help_html(sources.keymap.empty() ? shortcuts::default_keymap() : sources.keymap,
                                              sources.app_version));
  tabs_->addTab(keys, QStringLiteral("ショートカット"));

  if (sources.learning_status) {
    try {
      // The text is made before its browser, so a throwing builder leaves no empty browser behind
      // in the tab widget.
      const QString html = sources.learning_status();
      learning_ = help_browser(tabs_, "#1a2a1a");
      learning_->setHtml(html);
      tabs_->addTab(learning_, QStringLiteral("📊 学習状況"));
    } catch (...) {
      learning_ = nullptr;  // no learning tab
    }
  }

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  close_ = buttons->button(QDialogButtonBox::Close);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  try {
    video_ = make_video_guide_button(buttons);
    // A button with the action role emits neither accepted nor rejected, so a click on it does not
    // close the dialog; Close has the reject role and does.
    buttons->addButton(video_, QDialogButtonBox::ActionRole);
  } catch (...) {
    video_ = nullptr;  // Close alone
  }
  layout->addWidget(buttons);
}

QTextBrowser* HelpDialog::page(const QString& title) const {
  // Titles must match exactly, emoji included; of two equal titles the first tab wins.
  for (int i = 0; i < tabs_->count(); ++i) {
    if (tabs_->tabText(i) == title) return qobject_cast<QTextBrowser*>(tabs_->widget(i));
  }
  return nullptr;
}

}  // namespace korvane
