#pragma once
// The drawing API handed to View::drawRect, layer draw handlers and Image::draw. Coordinates are points in the
// drawn view's bounds; the painter maps them to device pixels.
#include <memory>
#include <string>
#include <vector>

#include "platform/views/Color.h"
#include "platform/views/Geometry.h"
#include "platform/views/Image.h"
#include "platform/views/Text.h"

class QPainter;

namespace views {

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
enum class FillRule { NonZero, EvenOdd };

// A vector path: sub-paths of lines, arcs and curves.
class Path {
 public:
  enum class Op { Move, Line, Quad, Cubic, Close };
  struct Element {
    Op op;
    Point p[3];
  };

  static Path rect(const Rect& r);
  static Path roundedRect(const Rect& r, double radius);
  static Path ellipse(const Rect& r);

  void moveTo(Point p);
  void lineTo(Point p);
  void quadTo(Point control, Point end);
  void cubicTo(Point c1, Point c2, Point end);
  // An arc of a circle from `startAngle` to `endAngle` (radians, 0 along +x, growing clockwise on screen when
  // `clockwise`); connects to the current point with a line, or starts a sub-path.
  void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise = true);
  void addRect(const Rect& r);
  void addRoundedRect(const Rect& r, double radius);
  void addEllipse(const Rect& r);
  void addPolygon(const std::vector<Point>& points, bool close = true);
  void close();

  bool empty() const { return elements_.empty(); }
  const std::vector<Element>& elements() const { return elements_; }
  std::optional<Point> currentPoint() const;
  Rect bounds() const;
  bool contains(Point p, FillRule rule = FillRule::NonZero) const;
  Path transformed(const AffineTransform& t) const;

 private:
  std::vector<Element> elements_;
};

class Painter {
 public:
  // Wraps a QPainter (from the platform's own .cpp files) that is already mapped to points.
  explicit Painter(QPainter* painter);
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // Saves and restores the whole state (transform, clip, colours, line style, alpha).
  void save();
  void restore();

  void translate(double dx, double dy);
  void scale(double sx, double sy);
  void rotate(double radians);
  void concat(const AffineTransform& t);
  AffineTransform transform() const;

  void clipToRect(const Rect& r);
  void clipToPath(const Path& p);

  void setFillColor(const Color& c);
  void setStrokeColor(const Color& c);
  void setLineWidth(double w);
  void setLineCap(LineCap cap);
  void setLineJoin(LineJoin join);
  void setLineDash(const std::vector<double>& pattern, double phase = 0);
  void setAlpha(double alpha);  // multiplies everything drawn afterwards
  void setAntialiasing(bool on);

  void fillRect(const Rect& r);
  void strokeRect(const Rect& r);
  void clearRect(const Rect& r);
  void fillEllipse(const Rect& r);
  void strokeEllipse(const Rect& r);
  void fillRoundedRect(const Rect& r, double radius);
  void strokeRoundedRect(const Rect& r, double radius);
  void drawLine(Point from, Point to);
  void strokePolyline(const std::vector<Point>& points);
  void fillPath(const Path& p, FillRule rule = FillRule::NonZero);
  void strokePath(const Path& p);
  // Draws `image` into `rect`, honouring its orientation and, for a resizable image, its cap insets.
  void drawImage(const Image& image, const Rect& rect);
  // Draws the image at its own size at `p`.
  void drawImage(const Image& image, Point p);
  // Tiles the image over `rect` starting at the rectangle's origin.
  void tileImage(const Image& image, const Rect& rect);
  // Laid-out text; see TextLayout.
  void drawText(const TextLayout& layout, Point origin);
  void drawText(const std::string& text, const Rect& rect, const Font& font, const Color& color,
                TextAlignment alignment = TextAlignment::Left, int maxLines = 0,
                LineBreakMode mode = LineBreakMode::WordWrap);
  void drawText(const AttributedString& text, const Rect& rect, int maxLines = 0);

  QPainter* qpainter() const { return p_; }

  // The pictures of large pattern fills kept for the next frames (a screen's patterned background, megabytes each):
  // how many the calling thread keeps, and letting them go (a closed screen's memory goes back to the system; the
  // screens left make theirs again in their next frame).
  static std::size_t keptFillCount();
  static void releaseKeptFills();

 private:
  struct State;
  QPainter* p_;
  std::unique_ptr<State> s_;
};

}  // namespace views
