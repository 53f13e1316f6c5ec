// The help dialog: the illustrated usage guide, one tab per mode, the keys as
// currently bound and the learning status. It only builds itself; the window
// runs it through the prompter.
#pragma once

#include "core/platform/key_bindings.h"
#include "ui/window/mode_guides.h"

#include <QDialog>

#include <functional>
#include <vector>

class QPushButton;
class QTabWidget;
class QTextBrowser;

namespace korvane {

// What the dialog shows. Each page builder may throw; see HelpDialog.
struct HelpSources {
  QString app_version;
  // The guide page (the full illustrated guide by default).
  std::function<QString()> guide_page;
  // The operating guides of the modes, in tab order.
  std::vector<ModeGuide> mode_guides;
  // The keys listed in "ショートカット" (the defaults when empty).
  shortcuts::KeyMap keymap;
  // The "📊 学習状況" page; without it, or when it throws, no such tab.
  std::function<QString()> learning_status;
};

class HelpDialog : public QDialog {
  Q_OBJECT
 public:
  // A failure of the guide page (or of its figures) gives the short fallback
  // page; a mode figure that cannot be installed leaves its tab without it; a
  // failure of the shortcut page is not caught.
  HelpDialog(const HelpSources& sources, QWidget* parent);

  QTabWidget* tabs() const { return tabs_; }
  // The browser of the tab titled `title`, or null.
  QTextBrowser* page(const QString& title) const;
  QTextBrowser* learning_page() const { return learning_; }
  QPushButton* close_button() const { return close_; }
  QPushButton* video_button() const { return video_; }

 private:
  QTabWidget* tabs_ = nullptr;
  QTextBrowser* learning_ = nullptr;
  QPushButton* close_ = nullptr;
  QPushButton* video_ = nullptr;
};

// The fallback of the guide tab.
QString help_guide_fallback_html();

// A mode tab's page: heading, rule, the figure when `with_figure`, the text.
QString mode_help_html(const ModeGuide& guide, bool with_figure);

}  // namespace korvane
