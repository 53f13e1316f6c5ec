// Small plan drawings written as DXF R2010 text in millimetres (LINE and ARC
// on named layers and line types), for the tests that open them by the real
// load road and click their rooms.
#pragma once

#include "core/figures/geometry_types.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <string>

namespace korvane::testing {

class PlanDxf {
 public:
  PlanDxf& line(const std::string& layer, PointF a, PointF b, const std::string& linetype = {}) {
    body_ += "  0\nLINE\n  8\n" + QByteArray::fromStdString(layer) + "\n";
    if (!linetype.empty()) {
      body_ += "  6\n" + QByteArray::fromStdString(linetype) + "\n";
      if (!linetypes_.contains(QByteArray::fromStdString(linetype))) linetypes_.push_back(QByteArray::fromStdString(linetype));
    }
    body_ += " 10\n" + n(a.x) + "\n 20\n" + n(a.y) + "\n 30\n0\n 11\n" + n(b.x) + "\n 21\n" + n(b.y) + "\n 31\n0\n";
    return *this;
  }
  // The four sides of the axis-parallel rectangle as LINEs.
  PlanDxf& rect(const std::string& layer, double x0, double y0, double x1, double y1) {
    line(layer, {x0, y0}, {x1, y0});
    line(layer, {x1, y0}, {x1, y1});
    line(layer, {x1, y1}, {x0, y1});
    return line(layer, {x0, y1}, {x0, y0});
  }
  // Counter-clockwise from `start_deg` to `end_deg`.
  PlanDxf& arc(const std::string& layer, PointF c, double r, double start_deg, double end_deg) {
    body_ += "  0\nARC\n  8\n" + QByteArray::fromStdString(layer) + "\n 10\n" + n(c.x) + "\n 20\n" + n(c.y) +
             "\n 30\n0\n 40\n" + n(r) + "\n 50\n" + n(start_deg) + "\n 51\n" + n(end_deg) + "\n";
    return *this;
  }
  PlanDxf& text(const std::string& layer, PointF at, const std::string& content, double height = 200.0) {
    body_ += "  0\nTEXT\n  8\n" + QByteArray::fromStdString(layer) + "\n 10\n" + n(at.x) + "\n 20\n" + n(at.y) +
             "\n 30\n0\n 40\n" + n(height) + "\n  1\n" + QByteArray::fromStdString(content) + "\n";
    return *this;
  }
  QByteArray bytes() const {
    QByteArray out =
        "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1024\n  9\n$DWGCODEPAGE\n  3\nANSI_1252\n"
        "  9\n$INSUNITS\n 70\n4\n  0\nENDSEC\n";
    // The line types the lines name, defined as a CAD program writes them
    // (a reader takes an undefined line type for a solid line).
    if (!linetypes_.isEmpty()) {
      out += "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLTYPE\n 70\n" + QByteArray::number(linetypes_.size()) + "\n";
      for (const QByteArray& lt : linetypes_)
        out += "  0\nLTYPE\n  2\n" + lt + "\n 70\n0\n  3\n" + lt + "\n 72\n65\n 73\n2\n 40\n15.0\n 49\n10.0\n 49\n-5.0\n";
      out += "  0\nENDTAB\n  0\nENDSEC\n";
    }
    out += "  0\nSECTION\n  2\nENTITIES\n" + body_ + "  0\nENDSEC\n  0\nEOF\n";
    return out;
  }
  bool write(const QString& path) const {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray b = bytes();
    return f.write(b) == b.size();
  }

 private:
  static QByteArray n(double v) { return QByteArray::number(v, 'f', 4); }
  QByteArray body_;
  QList<QByteArray> linetypes_;
};

}  // namespace korvane::testing
