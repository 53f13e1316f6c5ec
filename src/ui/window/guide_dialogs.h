// The two guide dialogs of the window: the first-use guide of a mode and the
// welcome guide of the first start. Both only build and size themselves; the
// window runs them through the prompter and keeps their settings.
#pragma once

#include "core/figures/figure_model.h"
#include "ui/guide/guide_pages.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTextBrowser;

namespace korvane {

class ModeGuideDialog : public QDialog {
  Q_OBJECT
 public:
  ModeGuideDialog(AppMode mode, QWidget* parent);

  QLabel* heading() const { return heading_; }
  QLabel* body() const { return body_; }
  QCheckBox* never_show_box() const { return never_show_; }
  QPushButton* ok_button() const { return ok_; }

  // The height the dialog takes: heading, the body at the inner width and the
  // bottom row with spacings and margins, at most 90 % of `available_height`,
  // at least 320.
  int fitted_height(int available_height) const;

 private:
  QLabel* heading_ = nullptr;
  QLabel* body_ = nullptr;
  QWidget* bottom_ = nullptr;
  QCheckBox* never_show_ = nullptr;
  QPushButton* ok_ = nullptr;
};

class WelcomeDialog : public QDialog {
  Q_OBJECT
 public:
  // The body shows the welcome page with its two figures (`page` makes the
  // page, build_welcome_html of `learning_samples` when not given); when the
  // figures or the page fail, the one-line summary.
  explicit WelcomeDialog(QWidget* parent, long long learning_samples = 0,
                         const std::function<QString()>& page = {});

  QTextBrowser* body() const { return body_; }
  QCheckBox* never_show_box() const { return never_show_; }
  QPushButton* ok_button() const { return ok_; }
  QPushButton* video_button() const { return video_; }

  // Fits the body's minimum height to its page (see welcome_body_height).
  void fit_body_height();

 private:
  QTextBrowser* body_ = nullptr;
  QCheckBox* never_show_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* video_ = nullptr;
};

}  // namespace korvane
