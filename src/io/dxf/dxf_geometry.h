// Geometry used by the DXF library: 3D vectors, object coordinate systems
// by the arbitrary axis algorithm, affine 3D transforms, rational B-splines
// with adaptive flattening, bulge arcs and the AutoCAD Color Index palette.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvane::dxf {

struct Vec3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  friend bool operator==(const Vec3&, const Vec3&) = default;
  Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
  Vec3 operator-() const { return {-x, -y, -z}; }
  double dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
  Vec3 cross(const Vec3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  double length() const { return std::sqrt(x * x + y * y + z * z); }
  // Unit vector; the zero vector stays zero.
  Vec3 normalized() const {
    double l = length();
    return l > 0.0 ? Vec3{x / l, y / l, z / l} : Vec3{};
  }
};

inline constexpr Vec3 kZAxis{0.0, 0.0, 1.0};
inline constexpr double kPi = 3.14159265358979323846;

// Object coordinate system of an extrusion direction: the axes that the DXF
// arbitrary axis algorithm gives. The default extrusion (0, 0, 1) is the
// world system.
class Ocs {
 public:
  explicit Ocs(Vec3 extrusion = kZAxis);
  const Vec3& ux() const { return ux_; }
  const Vec3& uy() const { return uy_; }
  const Vec3& uz() const { return uz_; }
  // True when the OCS differs from the world system.
  bool transforms() const { return transforms_; }
  Vec3 to_wcs(const Vec3& p) const { return ux_ * p.x + uy_ * p.y + uz_ * p.z; }
  Vec3 from_wcs(const Vec3& p) const { return {ux_.dot(p), uy_.dot(p), uz_.dot(p)}; }

 private:
  Vec3 ux_{1, 0, 0}, uy_{0, 1, 0}, uz_{0, 0, 1};
  bool transforms_ = false;
};

// An affine 3D transform, row-vector convention: p' = p * M, stored as the
// images of the three axes and the origin.
class Matrix44 {
 public:
  Matrix44() = default;
  static Matrix44 translate(const Vec3& t);
  static Matrix44 scale(double sx, double sy, double sz);
  static Matrix44 z_rotate(double radians);
  // The map from an OCS into world coordinates.
  static Matrix44 ucs(const Vec3& ux, const Vec3& uy, const Vec3& uz, const Vec3& origin = {});
  // First this, then `o`.
  Matrix44 operator*(const Matrix44& o) const;
  Vec3 transform(const Vec3& p) const { return ux * p.x + uy * p.y + uz * p.z + origin; }
  Vec3 transform_direction(const Vec3& v) const { return ux * v.x + uy * v.y + uz * v.z; }
  double determinant() const { return ux.dot(uy.cross(uz)); }

  Vec3 ux{1, 0, 0}, uy{0, 1, 0}, uz{0, 0, 1}, origin{};
};

// A rational B-spline of any degree with a clamped or given knot vector.
class BSpline {
 public:
  // `order` = degree + 1. Empty `knots` gives the clamped uniform vector;
  // empty `weights` (or a size that does not match) gives a non-rational
  // spline. Throws std::invalid_argument when the control points are fewer
  // than the order or the knot vector does not fit.
  BSpline(std::vector<Vec3> control_points, int order, std::vector<double> knots = {},
          std::vector<double> weights = {});

  int degree() const { return order_ - 1; }
  int order() const { return order_; }
  const std::vector<Vec3>& control_points() const { return cp_; }
  const std::vector<double>& knots() const { return knots_; }
  const std::vector<double>& weights() const { return weights_; }
  bool is_rational() const { return !weights_.empty(); }
  // Parameter range [t0, t1] of the curve.
  double t_min() const { return knots_[static_cast<std::size_t>(order_ - 1)]; }
  double t_max() const { return knots_[cp_.size()]; }

  Vec3 point(double t) const;
  // First derivative at t (by a central difference of the exact curve at
  // interior points; exact enough for tangents and quadrature).
  Vec3 derivative(double t) const;
  // Points along the curve such that no chord deviates from the curve by
  // more than `max_deviation` (checked at the chord middle and quarters),
  // including both ends; every knot span is subdivided at least `min_segments`.
  std::vector<Vec3> flattening(double max_deviation, int min_segments = 4) const;

 private:
  std::vector<Vec3> cp_;
  int order_;
  std::vector<double> knots_;
  std::vector<double> weights_;
};

// Distance of p from the segment a-b.
double distance_to_segment(const Vec3& p, const Vec3& a, const Vec3& b);

// Circle through a bulged polyline segment from p1 to p2 with `bulge`
// (tan of a quarter of the included angle; positive is counter-clockwise).
struct BulgeArc {
  Vec3 center;
  double radius = 0.0;
  double start_angle = 0.0;  // radians, counter-clockwise arc from start to end
  double end_angle = 0.0;
};
BulgeArc bulge_to_arc(const Vec3& p1, const Vec3& p2, double bulge);

// RGB of an AutoCAD Color Index 1..255 (0xRRGGBB); nullopt outside that range.
std::optional<std::uint32_t> aci_to_rgb(int index);

}  // namespace korvane::dxf
