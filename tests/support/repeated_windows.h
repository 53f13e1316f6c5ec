// A plan of twelve repeated 1690 × 1370 mm windows drawn with lines at 1/50
// (4 × 3, 80 × 70 units apart) with the plan's scale written under them;
// optionally an "AW" mark at each window's centre.
#pragma once

#include <QByteArray>
#include <QString>

namespace korvane::testing {

inline QByteArray repeated_windows_dxf(bool aw_marks) {
  QByteArray out = "  0\nSECTION\n  2\nENTITIES\n";
  auto n = [](double v) { return QByteArray::number(v, 'f', 4); };
  auto line = [&](double x0, double y0, double x1, double y1) {
    out += "  0\nLINE\n  8\nWIN\n 10\n" + n(x0) + "\n 20\n" + n(y0) + "\n 11\n" + n(x1) + "\n 21\n" + n(y1) + "\n";
  };
  const double w = 33.8, h = 27.4;
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 4; ++i) {
      const double x = i * 80.0, y = j * 70.0;
      line(x, y, x + w, y);
      line(x + w, y, x + w, y + h);
      line(x + w, y + h, x, y + h);
      line(x, y + h, x, y);
      if (aw_marks) out += "  0\nTEXT\n  8\nTEXT\n 10\n" + n(x + w / 2) + "\n 20\n" + n(y + h / 2) + "\n 40\n2\n  1\nAW\n";
    }
  }
  out += QByteArray("  0\nTEXT\n  8\nTEXT\n 10\n0\n 20\n-20\n 40\n5\n  1\n") + QString::fromUtf8("平面図 S=1/50").toUtf8() + "\n";
  out += "  0\nENDSEC\n  0\nEOF\n";
  return out;
}

}  // namespace korvane::testing
