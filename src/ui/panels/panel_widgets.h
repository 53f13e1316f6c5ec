// Small builders of the side panels' controls: push buttons of a fixed
// height or size, the form layout of a settings box, grey hint lines under
// a bold heading, button cells of the tables drawn by RowButtonDelegate,
// and the captions of undo buttons.
#pragma once

#include "ui/panels/row_button_delegate.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTableWidgetItem>

namespace korvane::panel {

inline QPushButton* button(const QString& text, const QString& tip = {}, int height = 26, bool checkable = false) {
  auto* b = new QPushButton(text);
  if (!tip.isEmpty()) b->setToolTip(tip);
  if (height > 0) b->setFixedHeight(height);
  b->setCheckable(checkable);
  return b;
}

inline QPushButton* square(const QString& text, const QString& tip, int w, int h) {
  auto* b = new QPushButton(text);
  b->setToolTip(tip);
  b->setFixedSize(w, h);
  return b;
}

// The style sheet of a white bold button on `bg`, `hover` under the mouse,
// grey when disabled; `font_px` > 0 sets the font size.
inline QString coloured_button_style(const char* bg, const char* hover, int font_px = 0) {
  QString s = QStringLiteral("QPushButton{color:white;font-weight:bold;background:%1;border-radius:4px;")
                  .arg(QLatin1String(bg));
  if (font_px > 0) s += QStringLiteral("font-size:%1px;").arg(font_px);
  s += QStringLiteral("} QPushButton:hover{background:%1;} QPushButton:disabled{color:#555;background:#2a2a2a;}")
           .arg(QLatin1String(hover));
  return s;
}

// A button in that style; a `height` of 0 leaves the height free.
inline QPushButton* coloured_button(const QString& text, int height, const char* bg, const char* hover, const QString& tip,
                                    int font_px = 0) {
  auto* b = new QPushButton(text);
  if (height > 0) b->setFixedHeight(height);
  b->setStyleSheet(coloured_button_style(bg, hover, font_px));
  b->setToolTip(tip);
  return b;
}

// A form layout in `box` with the panels' narrow margins and spacing.
inline QFormLayout* form_in(QGroupBox* box) {
  auto* f = new QFormLayout(box);
  f->setContentsMargins(6, 4, 6, 4);
  f->setSpacing(4);
  return f;
}

// A word-wrapped label with the style sheet `style`.
inline QLabel* note(const QString& text, const char* style) {
  auto* l = new QLabel(text);
  l->setWordWrap(true);
  l->setStyleSheet(QLatin1String(style));
  return l;
}

// A word-wrapped rich-text hint: the bold heading, then grey 10 px lines,
// then an optional coloured last line.
inline QLabel* hint(const QString& heading, const QStringList& lines, const QString& note = {},
                    const QString& note_colour = QStringLiteral("#4ec9b0")) {
  QStringList body;
  for (const QString& l : lines) body << l.toHtmlEscaped();
  QString html = QStringLiteral("<b>") + heading.toHtmlEscaped() +
                 QStringLiteral("</b><br><span style='color:#aaa; font-size:10px;'>") + body.join(QStringLiteral("<br>")) +
                 QStringLiteral("</span>");
  if (!note.isEmpty()) {
    html += QStringLiteral("<br><span style='color:%1; font-size:10px;'>%2</span>").arg(note_colour, note.toHtmlEscaped());
  }
  auto* l = new QLabel(html);
  l->setTextFormat(Qt::RichText);
  l->setWordWrap(true);
  return l;
}

// A table cell drawn as a button of `kind` (registered on the delegate).
inline QTableWidgetItem* button_item(const QString& kind, const QString& text, const QString& tip) {
  auto* item = new QTableWidgetItem(text);
  item->setData(RowButtonDelegate::KindRole, kind);
  item->setFlags(Qt::ItemIsEnabled);
  item->setToolTip(tip);
  return item;
}

// An undo and a redo button showing their stacks' sizes ("↩ 戻る (3)"),
// each enabled only when its stack is not empty; `always_count` shows "(0)"
// too. A null undo button is skipped, a null redo button left alone.
inline void refresh_undo_pair(QPushButton* undo, QPushButton* redo, std::size_t u, std::size_t r, bool always_count) {
  if (!undo) return;
  const auto caption = [always_count](const QString& base, std::size_t n) {
    return always_count || n > 0 ? base + QStringLiteral(" (%1)").arg(n) : base;
  };
  undo->setText(caption(QStringLiteral("↩ 戻る"), u));
  undo->setEnabled(u > 0);
  if (redo) {
    redo->setText(caption(QStringLiteral("↪ 進む"), r));
    redo->setEnabled(r > 0);
  }
}

}  // namespace korvane::panel
