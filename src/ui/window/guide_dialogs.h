// The two guide dialogs of the window: the first-use guide of a mode and the
// welcome guide of the first start. Both only build and size themselves; the
// window runs them through the prompter and keeps their settings.
#pragma once

#include "core/figures/figure_model.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QTextBrowser;

namespace korvane {

// Text width of the welcome page while the body has no width of its own yet.
inline constexpr int WELCOME_BODY_WIDTH = 796;

// Height of the welcome body for a page of `content_height` pixels: the
// content plus 24, at most 620, and on a known screen (`screen_height` > 0)
// at most 92 % of its available height less 230, that limit never below 320.
int welcome_body_height(double content_height, int screen_height);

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
  explicit WelcomeDialog(QWidget* parent);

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
