// Typed views of the DXF entity types, read from an entity's tags with the
// DXF defaults. Each function reads the entity it is given and does not
// check its type; coordinates are as stored (OCS for the planar types,
// see Ocs in dxf_geometry.h).
#pragma once

#include "io/dxf/dxf_document.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane::dxf {

struct Line {
  Vec3 start, end;
  double thickness = 0.0;
  Vec3 extrusion = kZAxis;
};
Line line_of(const Entity& e);

struct Point {
  Vec3 location;
  Vec3 extrusion = kZAxis;
};
Point point_of(const Entity& e);

struct Circle {
  Vec3 center;  // OCS
  double radius = 0.0;
  Vec3 extrusion = kZAxis;
};
Circle circle_of(const Entity& e);

struct Arc {
  Vec3 center;  // OCS
  double radius = 0.0;
  double start_angle = 0.0;  // degrees, counter-clockwise in the OCS
  double end_angle = 0.0;
  Vec3 extrusion = kZAxis;
};
Arc arc_of(const Entity& e);

struct Ellipse {
  Vec3 center;      // WCS
  Vec3 major_axis;  // WCS, from the centre
  double ratio = 1.0;
  double start_param = 0.0;  // radians
  double end_param = 2.0 * kPi;
  Vec3 extrusion = kZAxis;
  // Minor axis vector: extrusion × major axis, scaled by the ratio.
  Vec3 minor_axis() const;
  Vec3 point_at(double param) const;
};
Ellipse ellipse_of(const Entity& e);

struct LwVertex {
  double x = 0.0, y = 0.0;
  double start_width = 0.0, end_width = 0.0;
  double bulge = 0.0;
};
struct LwPolyline {
  std::vector<LwVertex> vertices;  // OCS
  bool closed = false;             // flag 1 of group 70
  int flags = 0;
  double const_width = 0.0;
  double elevation = 0.0;  // group 38
  Vec3 extrusion = kZAxis;
};
LwPolyline lwpolyline_of(const Entity& e);

enum class PolylineKind { Polyline2d, Polyline3d, PolygonMesh, PolyfaceMesh };
struct PolyVertex {
  Vec3 location;
  double start_width = 0.0, end_width = 0.0;
  double bulge = 0.0;
  int flags = 0;
  int face[4] = {0, 0, 0, 0};  // groups 71..74 of polyface face records
  const Entity* entity = nullptr;
};
struct Polyline {
  int flags = 0;
  bool closed = false;  // flag 1 (closed in M for meshes)
  PolylineKind kind = PolylineKind::Polyline2d;
  Vec3 elevation;  // group 10 (only z counts)
  int m_count = 0, n_count = 0;  // groups 71, 72
  Vec3 extrusion = kZAxis;
  std::vector<PolyVertex> vertices;  // every VERTEX record, faces included
};
Polyline polyline_of(const Entity& e);

struct Spline {
  int degree = 3;
  int flags = 0;
  bool closed = false, periodic = false, rational = false;
  std::vector<double> knots;
  std::vector<Vec3> control_points;
  std::vector<double> weights;
  std::vector<Vec3> fit_points;
  std::optional<Vec3> start_tangent, end_tangent;
  Vec3 extrusion = kZAxis;
  // The curve (control points, or else an interpolation of the fit points);
  // throws std::invalid_argument when it cannot be built.
  BSpline curve() const;
  // Adaptive flattening of the curve (WCS).
  std::vector<Vec3> flattening(double max_deviation) const;
};
Spline spline_of(const Entity& e);

enum class EdgeType { Line = 1, Arc = 2, Ellipse = 3, Spline = 4 };
struct HatchEdge {
  EdgeType type = EdgeType::Line;
  // line
  Vec3 start, end;
  // arc and ellipse: centre; arc radius; ellipse major axis and ratio
  Vec3 center;
  double radius = 0.0;
  Vec3 major_axis;
  double ratio = 1.0;
  // Angles (degrees; ellipse: parameters in degrees as stored) counter-
  // clockwise: for a clockwise edge (ccw false) the stored values describe
  // the mirrored arc, and start/end here are already turned into the
  // counter-clockwise equivalent.
  double start_angle = 0.0;
  double end_angle = 360.0;
  bool ccw = true;
  double stored_start = 0.0, stored_end = 360.0;  // as written
  bool has_start = false, has_end = false;
  // spline
  int degree = 3;
  bool rational = false, periodic = false;
  std::vector<double> knots;
  std::vector<Vec3> control_points;
  std::vector<double> weights;
  std::vector<Vec3> fit_points;
};
struct HatchVertex {
  double x = 0.0, y = 0.0, bulge = 0.0;
};
struct HatchPath {
  int flags = 0;  // 1 external, 2 polyline, 4 derived, 16 outermost, ...
  bool is_polyline() const { return flags & 2; }
  bool closed = true;  // polyline paths
  std::vector<HatchVertex> vertices;
  std::vector<HatchEdge> edges;
};
struct Hatch {
  std::string pattern_name;
  bool solid_fill = false;
  bool associative = false;
  Vec3 elevation;  // group 10
  Vec3 extrusion = kZAxis;
  std::vector<HatchPath> paths;  // OCS
};
Hatch hatch_of(const Entity& e);

struct Text {
  std::string text;
  Vec3 insert;  // group 10, OCS
  std::optional<Vec3> align_point;  // group 11
  double height = 0.0;
  double rotation = 0.0;  // degrees
  double width_factor = 1.0;
  double oblique = 0.0;
  std::string style = "STANDARD";
  int halign = 0;  // group 72
  int valign = 0;  // group 73 (74 for ATTRIB/ATTDEF)
  int generation_flags = 0;
  Vec3 extrusion = kZAxis;
};
Text text_of(const Entity& e);

struct MText {
  std::string raw_text;  // groups 3 then 1, formatting codes kept
  Vec3 insert;           // WCS
  double char_height = 0.0;  // 0 when missing
  bool has_char_height = false;
  double width = 0.0;
  int attachment = 1;
  std::optional<Vec3> text_direction;  // group 11
  double rotation = 0.0;                // degrees (group 50, or from the direction)
  std::string style = "STANDARD";
  Vec3 extrusion = kZAxis;
  std::string plain_text() const;
};
MText mtext_of(const Entity& e);
// Plain text of MTEXT content: paragraph breaks become line feeds, stacked
// fractions "a/b", special characters (%%c, %%d, %%p), formatting codes and
// braces removed.
std::string mtext_to_plain(std::string_view raw);

struct Insert {
  std::string name;
  Vec3 insert;  // OCS
  double sx = 1.0, sy = 1.0, sz = 1.0;
  double rotation = 0.0;  // degrees
  int column_count = 1, row_count = 1;
  double column_spacing = 0.0, row_spacing = 0.0;
  Vec3 extrusion = kZAxis;
  bool has_attribs = false;  // group 66
  bool is_minsert() const { return column_count > 1 || row_count > 1; }
};
Insert insert_of(const Entity& e);

struct Attrib {
  std::string tag;     // group 2
  std::string text;    // group 1
  std::string prompt;  // group 3 (ATTDEF)
  Text geometry;       // insertion point, height, rotation, alignment
  int flags = 0;       // 1 invisible, 2 constant, 4 verify, 8 preset
  bool invisible() const { return flags & 1; }
};
Attrib attrib_of(const Entity& e);  // ATTRIB and ATTDEF

struct Face {  // SOLID, TRACE, 3DFACE
  Vec3 vtx[4];
  int invisible_edges = 0;  // 3DFACE group 70
  double thickness = 0.0;
  Vec3 extrusion = kZAxis;
};
Face face_of(const Entity& e);

struct Dimension {
  std::string block_name;  // group 2
  std::string style = "STANDARD";
  int dimtype = 0;  // group 70
  Vec3 defpoint, text_midpoint, defpoint2, defpoint3, defpoint4, defpoint5;  // 10, 11, 13, 14, 15, 16
  std::optional<double> actual_measurement;  // group 42
  std::string text;  // group 1: "" measured, "<>" measured in text, else override
  double angle = 0.0;  // group 50
  Vec3 extrusion = kZAxis;
};
Dimension dimension_of(const Entity& e);

struct Leader {
  std::vector<Vec3> vertices;
  std::string dimstyle = "STANDARD";
  bool has_arrowhead = true;  // group 71
  int path_type = 0;          // group 72: 0 straight, 1 spline
  Vec3 extrusion = kZAxis;
};
Leader leader_of(const Entity& e);

// Points of the arc of a bulged segment, excluding both ends, at most
// `step_deg` apart (helpers for flattening polylines and hatch paths).
std::vector<Vec3> bulge_points(const Vec3& p1, const Vec3& p2, double bulge, double step_deg = 1.0);

}  // namespace korvane::dxf
