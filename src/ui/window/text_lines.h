// Multi-line texts of tooltips and guides written as one UTF-8 literal per
// line.
#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>

namespace korvane {

// The lines joined with "\n"; an empty entry is an empty line.
inline QString join_lines(std::initializer_list<const char*> lines) {
  QStringList out;
  for (const char* l : lines) out << QString::fromUtf8(l);
  return out.join(QLatin1Char('\n'));
}

}  // namespace korvane
