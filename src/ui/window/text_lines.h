// Multi-line texts of tooltips and guides written as one UTF-8 literal per
// line.
#pragma once

#include <QString>
#include <QTextDocument>
#include <QStringList>

#include <initializer_list>

namespace korvane {

// The lines joined with "\n"; an empty entry is an empty line.
inline QString join_lines(std::initializer_list<const char*> lines) {
  QStringList out;
  for (const char* l : lines) out << QString::fromUtf8(l);
  return out.join(QLatin1Char('\n'));
}

// A tooltip that shows `text` as it is: text the rich-text guess would take
// for markup (a file or model name with tags in its first line) is escaped,
// its line breaks kept.
inline QString plain_tooltip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace korvane
