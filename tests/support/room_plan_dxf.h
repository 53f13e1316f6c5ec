// Plans of closed rectangular rooms (LWPOLYLINE on layer ROOM) drawn at
// 1/100 with the title "平面図 S=1/100" below them, for the end-to-end runs.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

namespace korvane::testing {

// Each room as {x0, y0, x1, y1} in drawing units.
inline QByteArray room_plan_dxf(const std::vector<std::array<double, 4>>& rooms) {
  auto n = [](double v) { return QByteArray::number(v, 'f', 4); };
  QByteArray out = "  0\nSECTION\n  2\nENTITIES\n";
  for (const auto& r : rooms) {
    out += "  0\nLWPOLYLINE\n  8\nROOM\n 90\n4\n 70\n1\n";
    const double px[] = {r[0], r[2], r[2], r[0]}, py[] = {r[1], r[1], r[3], r[3]};
    for (int k = 0; k < 4; ++k) out += " 10\n" + n(px[k]) + "\n 20\n" + n(py[k]) + "\n";
  }
  out += QByteArray("  0\nTEXT\n  8\nTEXT\n 10\n0\n 20\n-8\n 40\n3\n  1\n") + QString::fromUtf8("平面図 S=1/100").toUtf8() + "\n";
  out += "  0\nENDSEC\n  0\nEOF\n";
  return out;
}

// Six rooms: 3640 × 2730 and 3640 × 3640 mm, three of each.
inline QByteArray room_plan_dxf() {
  const double xs[] = {0, 36.4, 72.8, 109.2}, ys[] = {0, 27.3, 63.7};
  std::vector<std::array<double, 4>> rooms;
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 3; ++i) rooms.push_back({xs[i], ys[j], xs[i + 1], ys[j + 1]});
  }
  return room_plan_dxf(rooms);
}

}  // namespace korvane::testing
