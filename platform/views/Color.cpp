/*
 * Converts colours to packed integers and text through one rounding helper, and blends them for
 * animations.
 */
#include "platform/views/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/views/Image.h"

namespace views {

namespace {
// Clamps first so an out-of-range component cannot spill into a neighbouring channel; 0.5 gives
// 127.5, which rounds to 128 (0x80).
int byte(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }
}  // namespace

Color Color::pattern(const Image& image) {
  Color c(0, 0, 0, 1);
  // Each call makes its own copy, so two patterns of one image compare unequal.
  c.pattern_ = std::make_shared<const Image>(image);
  return c;
}

bool Color::isOpaque() const { return a_ >= 1 && (!pattern_ || pattern_->isOpaque()); }

std::uint32_t Color::argb() const {
  return (std::uint32_t(byte(a_)) << 24) | (std::uint32_t(byte(r_)) << 16) | (std::uint32_t(byte(g_)) << 8) |
         std::uint32_t(byte(b_));
}

std::string Color::toString() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", byte(r_), byte(g_), byte(b_), byte(a_));
  return pattern_ ? std::string("pattern") : std::string(buf);
}

Color Color::mix(const Color& f, const Color& t, double k) {
  if (k <= 0) return f;
  if (k >= 1) return t;
  // Built from the components alone, so in-between values carry no pattern.
  return {f.r_ + (t.r_ - f.r_) * k, f.g_ + (t.g_ - f.g_) * k, f.b_ + (t.b_ - f.b_) * k, f.a_ + (t.a_ - f.a_) * k};
}

std::ostream& operator<<(std::ostream& os, const Color& c) { return os << c.toString(); }

}  // namespace views
