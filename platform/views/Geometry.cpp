/*
 * Edge arithmetic for rectangles and matrix arithmetic for affine transforms, in double precision.
 * The rectangle functions work on the min and max edges, so a rectangle of negative size is
 * handled like its standardised form. A transformed rectangle comes back as an upright bounding
 * box, so a rotation followed by its inverse can yield a larger rectangle than the first.
 */
#include "platform/views/Geometry.h"

#include <algorithm>

namespace views {

// Rectangles that merely touch give the null rectangle, as x2 equals x1 there. {0, 0, 10, 10} and
// {5, 5, 10, 10} give {5, 5, 5, 5}.
Rect Rect::intersection(const Rect& r) const {
  const double x1 = std::max(minX(), r.minX()), y1 = std::max(minY(), r.minY());
  const double x2 = std::min(maxX(), r.maxX()), y2 = std::min(maxY(), r.maxY());
  if (x2 <= x1 || y2 <= y1) return {};
  return {x1, y1, x2 - x1, y2 - y1};
}

Rect Rect::united(const Rect& r) const {
  if (r.isEmpty()) return standardized();
  if (isEmpty()) return r.standardized();
  const double x1 = std::min(minX(), r.minX()), y1 = std::min(minY(), r.minY());
  const double x2 = std::max(maxX(), r.maxX()), y2 = std::max(maxY(), r.maxY());
  return {x1, y1, x2 - x1, y2 - y1};
}

Rect Rect::integral() const {
  // The 1e-9 slack absorbs rounding noise: a left edge of 9.9999999999 gives 10, not 9.
  const double x1 = std::floor(minX() + 1e-9), y1 = std::floor(minY() + 1e-9);
  const double x2 = std::ceil(maxX() - 1e-9), y2 = std::ceil(maxY() - 1e-9);
  return {x1, y1, x2 - x1, y2 - y1};
}

AffineTransform AffineTransform::rotation(double r) {
  const double c = std::cos(r), s = std::sin(r);
  return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& o) const {
  // The translation passes through o's matrix too: scale by 2 then move by 10 takes x = 3 to 16,
  // the other order to 26.
  return {a * o.a + b * o.c,        a * o.b + b * o.d,        c * o.a + d * o.c,
          c * o.b + d * o.d,        tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
}

AffineTransform AffineTransform::inverted() const {
  const double det = a * d - b * c;
  // Same bound as isInvertible(), so a caller that must tell a failed inversion asks that first.
  if (std::fabs(det) <= 1e-12) return *this;
  const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  return {ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
}

Rect AffineTransform::apply(const Rect& r) const {
  if (b == 0 && c == 0) {  // scale and translation only (the common case): no corners to sort
    const double x1 = a * r.minX() + tx, x2 = a * r.maxX() + tx;
    const double y1 = d * r.minY() + ty, y2 = d * r.maxY() + ty;
    return {std::min(x1, x2), std::min(y1, y2), std::fabs(x2 - x1), std::fabs(y2 - y1)};
  }
  // A quarter turn of {0, 0, 10, 5} puts the corners at x 0 and -5, y 0 and 10, giving {-5, 0, 5,
  // 10}.
  const Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                      apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
  double x1 = p[0].x, x2 = p[0].x, y1 = p[0].y, y2 = p[0].y;
  for (const Point& q : p) {
    x1 = std::min(x1, q.x), x2 = std::max(x2, q.x), y1 = std::min(y1, q.y), y2 = std::max(y2, q.y);
  }
  return {x1, y1, x2 - x1, y2 - y1};
}

double AffineTransform::scaleY() const {
  // scaleX() is a length and so not negative; dividing the determinant by it leaves a mirroring in
  // the sign here. scale(2, -3) gives -6 / 2 = -3.
  const double sx = scaleX();
  if (sx <= 1e-12) return std::hypot(c, d);
  return (a * d - b * c) / sx;
}

std::ostream& operator<<(std::ostream& os, const Point& p) { return os << "(" << p.x << ", " << p.y << ")"; }
std::ostream& operator<<(std::ostream& os, const Size& s) { return os << "(" << s.width << " x " << s.height << ")"; }
std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}
std::ostream& operator<<(std::ostream& os, const AffineTransform& t) {
  return os << "[" << t.a << " " << t.b << " " << t.c << " " << t.d << " " << t.tx << " " << t.ty << "]";
}

bool nearlyEqual(const Rect& a, const Rect& b, double eps) {
  return nearlyEqual(a.x(), b.x(), eps) && nearlyEqual(a.y(), b.y(), eps) && nearlyEqual(a.width(), b.width(), eps) &&
         nearlyEqual(a.height(), b.height(), eps);
}

}  // namespace views
