#pragma once
// Plain geometry in points: points, sizes, rectangles (origin at the top-left, y grows downwards), edge insets
// and 2-D affine transforms.
#include <cmath>
#include <ostream>

namespace views {

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
  Point operator+(Point o) const { return {x + o.x, y + o.y}; }
  Point operator-(Point o) const { return {x - o.x, y - o.y}; }
  Point operator*(double s) const { return {x * s, y * s}; }
};

struct Size {
  double width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(Point o, Size s) : origin(o), size(s) {}
  Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  friend bool operator==(const Rect&, const Rect&) = default;

  double x() const { return origin.x; }
  double y() const { return origin.y; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  // Edges of the standardised rectangle (a negative size counts from the other edge).
  double minX() const { return size.width >= 0 ? origin.x : origin.x + size.width; }
  double maxX() const { return size.width >= 0 ? origin.x + size.width : origin.x; }
  double minY() const { return size.height >= 0 ? origin.y : origin.y + size.height; }
  double maxY() const { return size.height >= 0 ? origin.y + size.height : origin.y; }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  Point center() const { return {midX(), midY()}; }

  bool isEmpty() const { return !(size.width > 0 && size.height > 0); }
  Rect standardized() const { return {minX(), minY(), maxX() - minX(), maxY() - minY()}; }
  // Half-open: the left and top edges are inside, the right and bottom edges are not.
  bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
  bool contains(const Rect& r) const {
    return !r.isEmpty() && r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
  }
  bool intersects(const Rect& r) const { return !intersection(r).isEmpty(); }
  // The common part; an empty rectangle at the origin of the null rectangle when they do not overlap.
  Rect intersection(const Rect& r) const;
  // The smallest rectangle holding both; an empty operand is ignored.
  Rect united(const Rect& r) const;
  Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
  Rect insetBy(double dx, double dy) const {
    return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
  }
  Rect inset(const EdgeInsets& i) const {
    return {origin.x + i.left, origin.y + i.top, size.width - i.left - i.right, size.height - i.top - i.bottom};
  }
  // The smallest rectangle with whole-number edges that holds this one.
  Rect integral() const;
};

// x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  friend bool operator==(const AffineTransform&, const AffineTransform&) = default;

  static AffineTransform identity() { return {}; }
  static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform scale(double s) { return scale(s, s); }
  // Rotation by `radians`, clockwise on screen (y grows downwards).
  static AffineTransform rotation(double radians);

  bool isIdentity() const { return *this == AffineTransform{}; }
  // `this` first, then `o`.
  AffineTransform concat(const AffineTransform& o) const;
  AffineTransform translated(double x, double y) const { return translation(x, y).concat(*this); }
  AffineTransform scaled(double sx, double sy) const { return scale(sx, sy).concat(*this); }
  AffineTransform rotated(double r) const { return rotation(r).concat(*this); }
  // The inverse; the transform itself when it cannot be inverted.
  AffineTransform inverted() const;
  bool isInvertible() const { return std::fabs(a * d - b * c) > 1e-12; }
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
  // The bounding box of the transformed rectangle.
  Rect apply(const Rect& r) const;

  // Decomposition into scale, rotation and translation (no skew), used by the animated key paths.
  double scaleX() const { return std::hypot(a, b); }
  double scaleY() const;
  double rotationAngle() const { return std::atan2(b, a); }
};

std::ostream& operator<<(std::ostream& os, const Point& p);
std::ostream& operator<<(std::ostream& os, const Size& s);
std::ostream& operator<<(std::ostream& os, const Rect& r);
std::ostream& operator<<(std::ostream& os, const AffineTransform& t);

// Floating-point comparisons with a tolerance, for layout and tests.
inline bool nearlyEqual(double a, double b, double eps = 1e-6) { return std::fabs(a - b) <= eps; }
bool nearlyEqual(const Rect& a, const Rect& b, double eps = 1e-6);

}  // namespace views
