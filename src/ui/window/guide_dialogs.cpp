/*
 * Builds two modal guide dialogs, one for a mode and one as a welcome, on a shared frame of fixed
 * width, so that only the height is left to work out. The mode guide adds up the heights of its
 * parts once, in its constructor, and scrolls its text when the screen is too low. The welcome
 * guide measures its page on a copy of the document, makes the result the body's minimum height
 * and measures again once the event loop runs. Exceptions from the page, the video button and the
 * sizing are caught, so the dialog still opens without them.
 */
#include "ui/window/guide_dialogs.h"

#include "ui/app/video_guide.h"
#include "ui/guide/guide_diagrams.h"
#include "ui/window/mode_guides.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace korvane {

namespace {

const char* const kGradient =
    "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1a2a3a, stop:1 #0d1926);";

// The guides' common frame: fixed width 900, the dark gradient, margins
// 40 / 32 / 40 / 24 and spacing 20.
QVBoxLayout* guide_frame(QDialog* dialog, const QString& object_name) {
  dialog->setObjectName(object_name);
  dialog->setModal(true);
  dialog->setFixedWidth(900);
  // The selector names this one dialog, so the gradient does not spread to child widgets. It
  // matches only while the object name set above stays the same.
  dialog->setStyleSheet(QStringLiteral("QDialog#%1 { %2 }").arg(object_name, QString::fromLatin1(kGradient)));
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(40, 32, 40, 24);
  layout->setSpacing(20);
  return layout;
}

QCheckBox* make_never_show_box(QWidget* parent) {
  auto* box = new QCheckBox(QStringLiteral("今後表示しない"), parent);
  box->setStyleSheet(QStringLiteral("QCheckBox { color: #888; font-size: 14px; background: transparent; }"));
  return box;
}

// Height of `doc` laid out at `width`. Measured on a copy: a text browser
// keeps its own document at its viewport's width, which a hidden browser
// does not have yet.
double page_height_at(const QTextDocument* doc, int width) {
  // A clone made without a parent belongs to the caller, hence the unique_ptr. The text width has
  // to be set before size() is read, since the wrapping decides the height.
  std::unique_ptr<QTextDocument> copy(doc->clone());
  copy->setTextWidth(width);
  return copy->size().height();
}

// The screen the window is on (the primary screen when it has none).
QScreen* screen_of(const QWidget* w) {
  // The result can still be null when there is no primary screen either; callers then pass on a
  // height of 0.
  QScreen* s = w && w->window() ? w->window()->screen() : nullptr;
  return s ? s : QGuiApplication::primaryScreen();
}

}  // namespace

// ---- first-use guide of a mode ------------------------------------------------------

ModeGuideDialog::ModeGuideDialog(AppMode mode, QWidget* parent) : QDialog(parent) {
  const ModeGuide& guide = mode_guide(mode);
  const QString colour = mode_color(mode);
  setWindowTitle(guide.title);
  QVBoxLayout* layout = guide_frame(this, QStringLiteral("modeGuideDialog"));

  heading_ = new QLabel(this);
  heading_->setTextFormat(Qt::RichText);
  heading_->setStyleSheet(QStringLiteral("background: transparent;"));
  // The title is escaped because the label reads rich text: a "<" in it would otherwise start a
  // tag.
  heading_->setText(QStringLiteral("<span style=\"font-size:42px;\">%1</span>&nbsp;&nbsp;"
                                   "<span style=\"font-size:32px; font-weight:bold; color:%2;\">%3</span>")
                        .arg(mode_symbol(mode), colour, guide.title.toHtmlEscaped()));
  layout->addWidget(heading_);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The body takes the viewport's width, so long text wraps and grows downwards; with the
  // horizontal bar off, anything wider could not be reached.
  scroll->setWidgetResizable(true);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
  body_ = new QLabel;
  body_->setObjectName(QStringLiteral("modeGuideBody"));
  body_->setTextFormat(Qt::RichText);
  body_->setWordWrap(true);
  body_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  body_->setStyleSheet(QStringLiteral(
      "QLabel#modeGuideBody { background-color: rgba(255, 255, 255, 13); border-radius: 12px; padding: 16px; }"));
  body_->setText(QStringLiteral("<div style=\"color:#e0e0e0; font-size:18px; line-height:160%;\">%1</div>")
                     .arg(mode_guide_rich_text(guide.text)));
  // The scroll area takes ownership here, which is why the label was made without a parent.
  scroll->setWidget(body_);
  layout->addWidget(scroll, 1);

  bottom_ = new QWidget(this);
  bottom_->setStyleSheet(QStringLiteral("background: transparent;"));
  auto* row = new QHBoxLayout(bottom_);
  row->setContentsMargins(0, 0, 0, 0);
  never_show_ = make_never_show_box(bottom_);
  ok_ = new QPushButton(QStringLiteral("OK — 始めましょう！"), bottom_);
  // 180 × 44, wider only when the caption would not fit in the font at hand.
  ok_->setFixedHeight(44);
  ok_->setMinimumWidth(180);
  ok_->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; font-weight: bold;"
                                    " font-size: 18px; border: none; border-radius: 8px; padding: 0px 10px; }"
                                    "QPushButton:hover { background-color: white; color: %1; }")
                         .arg(colour));
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  row->addWidget(never_show_);
  row->addStretch(1);
  row->addWidget(ok_);
  layout->addWidget(bottom_);

  try {
    // The parent's screen is asked for, as this dialog has not been shown yet. Without a screen, 0
    // means that no upper limit applies.
    QScreen* s = screen_of(parent);
    resize(900, fitted_height(s ? s->availableGeometry().height() : 0));
  } catch (...) {
    // The dialog keeps its natural size.
  }
}

// Adds up the three rows, the two gaps of 20, the top and bottom margins of 32 and 24, and 8 to
// spare. The wrapped body's height depends on its width, so it is measured at what the side
// margins and a scroll bar leave: a 16 px bar gives 804. Rows of 60, 500 and 44 make 708.
int ModeGuideDialog::fitted_height(int available_height) const {
  const int scroll_bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int inner = 900 - 40 - 40 - scroll_bar;
  int h = heading_->sizeHint().height() + body_->heightForWidth(inner) + bottom_->sizeHint().height() + 2 * 20 + 32 +
          24 + 8;
  // At most nine tenths of the screen: 708 on a height of 700 becomes 630. The floor of 320 comes
  // last and wins, so a height of 300 still returns 320.
  if (available_height > 0) h = std::min(h, static_cast<int>(available_height * 0.9));
  return std::max(h, 320);
}

// ---- welcome guide ------------------------------------------------------------------

WelcomeDialog::WelcomeDialog(QWidget* parent, long long learning_samples, const std::function<QString()>& page)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Korvane へようこそ"));
  QVBoxLayout* layout = guide_frame(this, QStringLiteral("welcomeGuideDialog"));

  auto* heading = new QLabel(this);
  heading->setTextFormat(Qt::RichText);
  heading->setStyleSheet(QStringLiteral("background: transparent; padding: 12px 0px;"));
  heading->setText(QStringLiteral("<span style=\"font-size:42px;\">🏗️</span>"
                                  "<span style=\"font-size:32px; font-weight:bold; color:#4FC3F7;\">"
                                  "Korvane 使い方ガイド</span>"));
  layout->addWidget(heading);

  body_ = new QTextBrowser(this);
  body_->setObjectName(QStringLiteral("welcomeGuideBody"));
  // With links left closed, a click does not make the browser load the target in place of the
  // guide.
  body_->setOpenLinks(false);
  body_->setOpenExternalLinks(false);
  body_->setMinimumHeight(470);
  body_->setStyleSheet(QStringLiteral(
      "QTextBrowser#welcomeGuideBody { background-color: rgba(255, 255, 255, 13); border: none; border-radius: 12px; }"));
  bool illustrated = false;
  try {
    const QStringList figures{QStringLiteral("overview"), QStringLiteral("click_area")};
    // The full page is used only when both figures are reported as installed. One out of two, or
    // an exception while the page is built, leaves the flag false and brings up the short text
    // below.
    if (install_diagrams(body_, figures) == figures.size()) {
      body_->setHtml(page ? page() : build_welcome_html(learning_samples));
      illustrated = true;
    }
  } catch (...) {
    illustrated = false;
  }
  if (!illustrated) {
    body_->setHtml(QStringLiteral("<div style=\"padding:16px; font-size:18px; color:#e0e0e0;\">"
                                  "① 図面をひらく → ② 部屋の中をクリック → ③ 📤 出力 から Excel・PDF</div>"));
  }
  layout->addWidget(body_, 1);

  auto* bottom = new QWidget(this);
  bottom->setStyleSheet(QStringLiteral("background: transparent;"));
  auto* row = new QHBoxLayout(bottom);
  row->setContentsMargins(0, 0, 0, 0);
  never_show_ = make_never_show_box(bottom);
  never_show_->setObjectName(QStringLiteral("chkGuideNeverShow"));
  // Starts ticked, unlike the box in the mode guide, so pressing OK without touching it leaves it
  // checked.
  never_show_->setChecked(true);
  row->addWidget(never_show_);
  row->addStretch(1);
  try {
    video_ = make_video_guide_button(bottom);
    video_->setFixedHeight(48);
    video_->setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; color: #4FC3F7; border: 1px solid #4FC3F7; border-radius: 8px;"
        " font-size: 16px; padding: 0px 16px; }"
        "QPushButton:hover { background-color: rgba(79, 195, 247, 38); }"));
    row->addWidget(video_);
  } catch (...) {
    // Code that uses video_ has to allow for null.
    video_ = nullptr;  // the dialog goes on without it
  }
  ok_ = new QPushButton(QStringLiteral("OK — 始めましょう！"), bottom);
  ok_->setObjectName(QStringLiteral("btnGuideOk"));
  ok_->setFixedHeight(48);
  ok_->setMinimumWidth(220);
  ok_->setStyleSheet(QStringLiteral(
      "QPushButton { background-color: #4FC3F7; color: white; font-weight: bold; font-size: 20px; border: none;"
      " border-radius: 8px; padding: 0px 10px; }"
      "QPushButton:hover { background-color: white; color: #4FC3F7; }"));
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  row->addWidget(ok_);
  layout->addWidget(bottom);

  // The dialog is not visible yet, so this pass measures at WELCOME_BODY_WIDTH.
  fit_body_height();
  // Once laid out the body has its real width.
  QTimer::singleShot(0, this, [this] { fit_body_height(); });
}

void WelcomeDialog::fit_body_height() {
  try {
    const int viewport = body_->isVisible() ? body_->viewport()->width() : 0;
    QScreen* s = screen_of(parentWidget());
    const int available = s ? s->availableGeometry().height() : 0;
    // Only the minimum is set; the body's stretch in the layout still lets it grow beyond that.
    body_->setMinimumHeight(
        welcome_body_height(page_height_at(body_->document(), viewport > 0 ? viewport : WELCOME_BODY_WIDTH), available));
  } catch (...) {
    // The height stays as it was.
  }
}

}  // namespace korvane
