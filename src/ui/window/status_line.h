// The window's status line. It keeps one permanent text (the load summary,
// the mode's hint) that a timed message covers only for its time; the text
// is shortened with "…" to the room left of the permanent widgets (the LLM
// status label) and shown whole in the tooltip.
#pragma once

#include <QStatusBar>

namespace korvane {

class StatusLine : public QStatusBar {
  Q_OBJECT
 public:
  explicit StatusLine(QWidget* parent = nullptr);

  // Replaces the permanent text and shows it at once; a timed message that
  // is still showing ends.
  void show_permanent(const QString& text);
  // Shows `text` for `timeout_ms`, then the permanent text again; a timeout
  // of 0 or less makes `text` the permanent text.
  void show_timed(const QString& text, int timeout_ms);

  const QString& permanent_text() const { return permanent_; }
  // Where the message is drawn: from the left edge to the first permanent widget.
  QRect message_rect() const;
  // The message as drawn: on one line, shortened to the width of message_rect().
  QString shown_text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void after_message_changed(const QString& text);
  void refresh_tooltip();

  QString permanent_;
};

}  // namespace korvane
