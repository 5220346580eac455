/*
 * Checks rectangle and affine transform arithmetic against results worked out by hand. Rectangle
 * results are compared exactly, while results that pass through a rotation are allowed an error of
 * 1e-9. Transforms chain with concat, the left one acting on the point first.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "platform/views/Geometry.h"

namespace geometrytest {

using namespace views;

TEST(Geometry, RectOperations) {
  const Rect a(0, 0, 10, 10), b(5, 5, 10, 10), far(20, 20, 1, 1);
  EXPECT_EQ(a.intersection(b), Rect(5, 5, 5, 5));
  EXPECT_TRUE(a.intersection(far).isEmpty());
  EXPECT_FALSE(a.intersects(far));
  EXPECT_EQ(a.united(b), Rect(0, 0, 15, 15));
  EXPECT_EQ(a.united(Rect()), a);  // an empty rectangle does not stretch a union
  // The origin moves by the negative size: 10 - 4 = 6 across and 10 - 6 = 4 down.
  EXPECT_EQ(Rect(10, 10, -4, -6).standardized(), Rect(6, 4, 4, 6));
  // The edges 0.2 to 1.3 and 0.7 to 1.7 round outwards to 0 and 2.
  EXPECT_EQ(Rect(0.2, 0.7, 1.1, 1.0).integral(), Rect(0, 0, 2, 2));
  // Insets run top, left, bottom, right: width 10 - 2 - 4 = 4, height 10 - 1 - 3 = 6.
  EXPECT_EQ(a.inset({1, 2, 3, 4}), Rect(2, 1, 4, 6));
  // Half-open containment: the far edges are outside.
  EXPECT_TRUE(a.contains(Point{0, 0}));
  EXPECT_FALSE(a.contains(Point{10, 5}));
  EXPECT_FALSE(a.contains(Point{5, 10}));
}

TEST(Geometry, TransformsComposeInvertAndDecompose) {
  const auto t = AffineTransform::scale(2, 3).concat(AffineTransform::rotation(std::numbers::pi / 2))
                     .concat(AffineTransform::translation(10, 20));
  const Point p{1, 1};
  const Point q = t.apply(p);  // scale → (2,3); rotate 90° clockwise on screen → (-3,2); translate → (7,22)
  EXPECT_NEAR(q.x, 7, 1e-9);
  EXPECT_NEAR(q.y, 22, 1e-9);
  const Point back = t.inverted().apply(q);
  EXPECT_NEAR(back.x, 1, 1e-9);
  EXPECT_NEAR(back.y, 1, 1e-9);
  const auto r = AffineTransform::scale(2, 3).concat(AffineTransform::rotation(0.5));
  EXPECT_NEAR(r.scaleX(), 2, 1e-9);
  EXPECT_NEAR(r.scaleY(), 3, 1e-9);
  EXPECT_NEAR(r.rotationAngle(), 0.5, 1e-9);
  EXPECT_FALSE(AffineTransform::scale(0).isInvertible());
  // The bounding box of a rotated square.
  const Rect box = AffineTransform::rotation(std::numbers::pi / 4).apply(Rect(-1, -1, 2, 2));
  // Turned by 45°, the square is as wide as its diagonal.
  EXPECT_NEAR(box.width(), 2 * std::sqrt(2.0), 1e-9);
}

}  // namespace geometrytest
