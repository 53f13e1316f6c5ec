// A plan of six rooms drawn at 1/100 for the end-to-end runs: 3640 × 2730
// and 3640 × 3640 mm as closed polylines, with the title "平面図 S=1/100".
#pragma once

#include <QByteArray>
#include <QString>

namespace korvane::testing {

inline QByteArray room_plan_dxf() {
  const double xs[] = {0, 36.4, 72.8, 109.2}, ys[] = {0, 27.3, 63.7};
  QByteArray out = "  0\nSECTION\n  2\nENTITIES\n";
  auto n = [](double v) { return QByteArray::number(v, 'f', 4); };
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 3; ++i) {
      out += "  0\nLWPOLYLINE\n  8\nROOM\n 90\n4\n 70\n1\n";
      const double px[] = {xs[i], xs[i + 1], xs[i + 1], xs[i]}, py[] = {ys[j], ys[j], ys[j + 1], ys[j + 1]};
      for (int k = 0; k < 4; ++k) out += " 10\n" + n(px[k]) + "\n 20\n" + n(py[k]) + "\n";
    }
  }
  out += QByteArray("  0\nTEXT\n  8\nTEXT\n 10\n0\n 20\n-8\n 40\n3\n  1\n") + QString::fromUtf8("平面図 S=1/100").toUtf8() + "\n";
  out += "  0\nENDSEC\n  0\nEOF\n";
  return out;
}

}  // namespace korvane::testing
