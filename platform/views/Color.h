#pragma once
// Colours: red, green, blue and alpha in 0…1, or a pattern that tiles an image.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace views {

class Image;

class Color {
 public:
  // Clear (all zero).
  Color() = default;
  Color(double r, double g, double b, double a = 1.0) : r_(r), g_(g), b_(b), a_(a) {}
  // From 0…255 components.
  static Color rgb(int r, int g, int b, double alpha = 1.0) { return {r / 255.0, g / 255.0, b / 255.0, alpha}; }
  // From 0xRRGGBB.
  static Color hex(std::uint32_t rgb, double alpha = 1.0) {
    return Color::rgb((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff, alpha);
  }
  static Color white(double w, double alpha = 1.0) { return {w, w, w, alpha}; }
  // A colour that fills by tiling the image (its average colour is not computed: r, g, b stay 0, alpha 1).
  static Color pattern(const Image& image);

  static Color clear() { return {0, 0, 0, 0}; }
  static Color black() { return {0, 0, 0, 1}; }
  static Color white() { return {1, 1, 1, 1}; }
  static Color red() { return {1, 0, 0, 1}; }
  static Color green() { return {0, 1, 0, 1}; }
  static Color blue() { return {0, 0, 1, 1}; }
  static Color gray() { return {0.5, 0.5, 0.5, 1}; }
  static Color lightGray() { return {2 / 3.0, 2 / 3.0, 2 / 3.0, 1}; }
  static Color darkGray() { return {1 / 3.0, 1 / 3.0, 1 / 3.0, 1}; }
  static Color yellow() { return {1, 1, 0, 1}; }
  static Color orange() { return {1, 0.5, 0, 1}; }

  double r() const { return r_; }
  double g() const { return g_; }
  double b() const { return b_; }
  double alpha() const { return a_; }
  Color withAlpha(double a) const {
    Color c = *this;
    c.a_ = a;
    return c;
  }
  bool isClear() const { return a_ <= 0 && !pattern_; }
  // Opaque: every point it fills is covered (a pattern, when its image has no translucent pixel).
  bool isOpaque() const;
  // The tiled image of a pattern colour, else null.
  const std::shared_ptr<const Image>& patternImage() const { return pattern_; }
  // 0xAARRGGBB with rounded components.
  std::uint32_t argb() const;
  // "#RRGGBBAA" for logs and the automation tree.
  std::string toString() const;

  // Linear interpolation of the components, for animations.
  static Color mix(const Color& from, const Color& to, double t);

  friend bool operator==(const Color& x, const Color& y) {
    return x.r_ == y.r_ && x.g_ == y.g_ && x.b_ == y.b_ && x.a_ == y.a_ && x.pattern_ == y.pattern_;
  }

 private:
  double r_ = 0, g_ = 0, b_ = 0, a_ = 0;
  std::shared_ptr<const Image> pattern_;
};

std::ostream& operator<<(std::ostream& os, const Color& c);

}  // namespace views
