// Plan drawings written as DXF R2010 text in millimetres, for the tests that
// open them by the real load road and click their rooms: LINE, ARC, CIRCLE,
// closed LWPOLYLINE, TEXT and polygon HATCH on named layers and line types,
// a layer table (a layer's line type reaches its BYLAYER figures) and blocks
// placed by INSERT.
#pragma once

#include "core/figures/geometry_types.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <string>
#include <utility>
#include <vector>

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
  PlanDxf& circle(const std::string& layer, PointF c, double r) {
    body_ += "  0\nCIRCLE\n  8\n" + QByteArray::fromStdString(layer) + "\n 10\n" + n(c.x) + "\n 20\n" + n(c.y) +
             "\n 30\n0\n 40\n" + n(r) + "\n";
    return *this;
  }
  // A polyline through the points, closed when asked.
  PlanDxf& polyline(const std::string& layer, const PointList& pts, bool closed) {
    body_ += "  0\nLWPOLYLINE\n100\nAcDbEntity\n  8\n" + QByteArray::fromStdString(layer) +
             "\n100\nAcDbPolyline\n 90\n" + QByteArray::number(static_cast<qulonglong>(pts.size())) + "\n 70\n" +
             (closed ? "1" : "0") + "\n";
    for (const PointF& p : pts) body_ += " 10\n" + n(p.x) + "\n 20\n" + n(p.y) + "\n";
    return *this;
  }
  // A hatch over the polygon (one polyline boundary path).
  PlanDxf& hatch(const std::string& layer, const PointList& ring, const std::string& pattern = "SOLID") {
    const bool solid = pattern == "SOLID";
    body_ += "  0\nHATCH\n100\nAcDbEntity\n  8\n" + QByteArray::fromStdString(layer) +
             "\n100\nAcDbHatch\n 10\n0\n 20\n0\n 30\n0\n210\n0\n220\n0\n230\n1\n  2\n" +
             QByteArray::fromStdString(pattern) + "\n 70\n" + (solid ? "1" : "0") + "\n 71\n0\n 91\n1\n 92\n2\n 72\n0\n 73\n1\n 93\n" +
             QByteArray::number(static_cast<qulonglong>(ring.size())) + "\n";
    for (const PointF& p : ring) body_ += " 10\n" + n(p.x) + "\n 20\n" + n(p.y) + "\n";
    body_ += " 97\n0\n 75\n0\n 76\n1\n";
    if (!solid) body_ += " 52\n0\n 41\n1\n 77\n0\n 78\n0\n";
    body_ += " 98\n0\n";
    return *this;
  }
  // A layer of the table with its line type.
  PlanDxf& layer(const std::string& name, const std::string& linetype = "CONTINUOUS") {
    layers_.emplace_back(name, linetype);
    return *this;
  }
  // A block of the figures drawn on `content` (its own blocks and layers are not taken).
  PlanDxf& block(const std::string& name, const PlanDxf& content) {
    blocks_ += "  0\nBLOCK\n  8\n0\n  2\n" + QByteArray::fromStdString(name) + "\n 70\n0\n 10\n0\n 20\n0\n 30\n0\n  3\n" +
               QByteArray::fromStdString(name) + "\n" + content.body_ + "  0\nENDBLK\n  8\n0\n";
    return *this;
  }
  PlanDxf& insert(const std::string& layer, const std::string& name, PointF at, double rotation_deg = 0.0) {
    body_ += "  0\nINSERT\n  8\n" + QByteArray::fromStdString(layer) + "\n  2\n" + QByteArray::fromStdString(name) +
             "\n 10\n" + n(at.x) + "\n 20\n" + n(at.y) + "\n 30\n0\n 50\n" + n(rotation_deg) + "\n";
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
    // The line types the lines and layers name, defined as a CAD program
    // writes them (a reader takes an undefined line type for a solid line),
    // and the layers with their line types.
    QList<QByteArray> linetypes = linetypes_;
    for (const auto& layer : layers_) {
      const QByteArray lt = QByteArray::fromStdString(layer.second);
      if (lt.toUpper() != "CONTINUOUS" && !linetypes.contains(lt)) linetypes.push_back(lt);
    }
    if (!linetypes.isEmpty() || !layers_.empty()) {
      out += "  0\nSECTION\n  2\nTABLES\n";
      if (!linetypes.isEmpty()) {
        out += "  0\nTABLE\n  2\nLTYPE\n 70\n" + QByteArray::number(linetypes.size()) + "\n";
        for (const QByteArray& lt : linetypes)
          out += "  0\nLTYPE\n  2\n" + lt + "\n 70\n0\n  3\n" + lt + "\n 72\n65\n 73\n2\n 40\n15.0\n 49\n10.0\n 49\n-5.0\n";
        out += "  0\nENDTAB\n";
      }
      if (!layers_.empty()) {
        out += "  0\nTABLE\n  2\nLAYER\n 70\n" + QByteArray::number(static_cast<qulonglong>(layers_.size())) + "\n";
        for (const auto& [name, linetype] : layers_)
          out += "  0\nLAYER\n  2\n" + QByteArray::fromStdString(name) + "\n 70\n0\n 62\n7\n  6\n" +
                 QByteArray::fromStdString(linetype) + "\n";
        out += "  0\nENDTAB\n";
      }
      out += "  0\nENDSEC\n";
    }
    if (!blocks_.isEmpty()) out += "  0\nSECTION\n  2\nBLOCKS\n" + blocks_ + "  0\nENDSEC\n";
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
  QByteArray blocks_;
  std::vector<std::pair<std::string, std::string>> layers_;
};

}  // namespace korvane::testing
