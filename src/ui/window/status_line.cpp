#include "ui/window/status_line.h"

#include "ui/window/text_lines.h"

#include <QPaintEvent>
#include <QPainter>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleOption>

namespace korvane {

namespace {

// The widgets that stand in the line (the size grip is not one of them).
QList<QWidget*> line_widgets(const QStatusBar& bar) {
  QList<QWidget*> out;
  for (QWidget* w : bar.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (w->isVisible() && !qobject_cast<QSizeGrip*>(w)) out << w;
  }
  return out;
}

QString one_line(QString text) {
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}

}  // namespace

StatusLine::StatusLine(QWidget* parent) : QStatusBar(parent) {
  connect(this, &QStatusBar::messageChanged, this, &StatusLine::after_message_changed);
}

void StatusLine::show_permanent(const QString& text) {
  permanent_ = text;
  showMessage(text);  // no timeout: also stops the timer of a timed message
  refresh_tooltip();
}

void StatusLine::show_timed(const QString& text, int timeout_ms) {
  if (timeout_ms <= 0) {
    show_permanent(text);
    return;
  }
  showMessage(text, timeout_ms);
  refresh_tooltip();
}

void StatusLine::after_message_changed(const QString& text) {
  // A timed message ended (or someone cleared the line): the permanent text comes back.
  if (text.isEmpty() && !permanent_.isEmpty()) {
    showMessage(permanent_);
    return;
  }
  refresh_tooltip();
  update();
}

QRect StatusLine::message_rect() const {
  int left = 6;
  int right = width() - 12;
  for (QWidget* w : line_widgets(*this)) right = std::min(right, w->x() - 4);
  return QRect(left, 0, std::max(0, right - left), height());
}

QString StatusLine::shown_text() const {
  return fontMetrics().elidedText(one_line(currentMessage()), Qt::ElideRight, message_rect().width());
}

void StatusLine::refresh_tooltip() {
  const QString full = currentMessage();
  setToolTip(!full.isEmpty() && shown_text() != one_line(full) ? plain_tooltip(full) : QString());
}

void StatusLine::resizeEvent(QResizeEvent* event) {
  QStatusBar::resizeEvent(event);
  refresh_tooltip();
}

void StatusLine::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  QStyleOption panel;
  panel.initFrom(this);
  style()->drawPrimitive(QStyle::PE_PanelStatusBar, &panel, &p, this);
  for (QWidget* w : line_widgets(*this)) {
    const QRect r = w->geometry().adjusted(-2, -1, 2, 1);
    if (!event->rect().intersects(r)) continue;
    QStyleOption frame;
    frame.rect = r;
    frame.palette = palette();
    frame.state = QStyle::State_None;
    style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &frame, &p, w);
  }
  // The permanent widgets may have changed width since the text was set.
  refresh_tooltip();
  const QString text = shown_text();
  if (text.isEmpty()) return;
  p.setPen(palette().windowText().color());
  p.drawText(message_rect(), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

}  // namespace korvane
