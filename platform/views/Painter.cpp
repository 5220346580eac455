/*
 * Draws shapes, images and text in points through a wrapped QPainter, and builds the vector paths
 * for them. A Path keeps its own element list and is converted to a QPainterPath whenever it is
 * measured, hit-tested or drawn. Painter holds the current fill brush and pen itself, while
 * transform, clip and opacity live in the QPainter, so save and restore must move both together.
 * Blended fills go through detail::fillArea, which cuts tall ones into bands; pattern rectangles
 * that lie on whole device pixels are copied from a small per-thread store instead.
 */
#include "platform/views/Painter.h"

#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>
#include <cmath>
#include <list>
#include <numbers>

#include "platform/views/Internal.h"

namespace views {

namespace detail {

// Components are clamped first, so a red of 1.2 becomes 1.0: QColor::fromRgbF expects values from
// 0 to 1 for an ordinary RGB colour.
QColor toQColor(const Color& c) {
  return QColor::fromRgbF(static_cast<float>(std::clamp(c.r(), 0.0, 1.0)),
                          static_cast<float>(std::clamp(c.g(), 0.0, 1.0)),
                          static_cast<float>(std::clamp(c.b(), 0.0, 1.0)),
                          static_cast<float>(std::clamp(c.alpha(), 0.0, 1.0)));
}
QRectF toQRect(const Rect& r) { return QRectF(r.x(), r.y(), r.width(), r.height()); }
QPointF toQPoint(Point p) { return QPointF(p.x, p.y); }
Rect fromQRect(const QRectF& r) { return Rect(r.x(), r.y(), r.width(), r.height()); }
QTransform toQTransform(const AffineTransform& t) { return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty); }
// Takes the six affine terms; a perspective part of the QTransform would be dropped.
AffineTransform fromQTransform(const QTransform& t) { return {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()}; }

QPainterPath toQPath(const Path& p) {
  QPainterPath q;
  for (const auto& e : p.elements()) {
    switch (e.op) {
      case Path::Op::Move: q.moveTo(toQPoint(e.p[0])); break;
      case Path::Op::Line: q.lineTo(toQPoint(e.p[0])); break;
      case Path::Op::Quad: q.quadTo(toQPoint(e.p[0]), toQPoint(e.p[1])); break;
      case Path::Op::Cubic: q.cubicTo(toQPoint(e.p[0]), toQPoint(e.p[1]), toQPoint(e.p[2])); break;
      case Path::Op::Close: q.closeSubpath(); break;
    }
  }
  return q;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------------------------
// Path

Path Path::rect(const Rect& r) {
  Path p;
  p.addRect(r);
  return p;
}
Path Path::roundedRect(const Rect& r, double radius) {
  Path p;
  p.addRoundedRect(r, radius);
  return p;
}
Path Path::ellipse(const Rect& r) {
  Path p;
  p.addEllipse(r);
  return p;
}

void Path::moveTo(Point p) { elements_.push_back({Op::Move, {p, {}, {}}}); }
// With no current point there is nothing to draw from, so the first lineTo becomes a moveTo. The
// curve methods below start at their first control point in that case.
void Path::lineTo(Point p) {
  if (!currentPoint()) return moveTo(p);
  elements_.push_back({Op::Line, {p, {}, {}}});
}
void Path::quadTo(Point c, Point e) {
  if (!currentPoint()) moveTo(c);
  elements_.push_back({Op::Quad, {c, e, {}}});
}
void Path::cubicTo(Point c1, Point c2, Point e) {
  if (!currentPoint()) moveTo(c1);
  elements_.push_back({Op::Cubic, {c1, c2, e}});
}
// Closing an empty path, or closing twice in a row, adds nothing, so callers may close without
// checking.
void Path::close() {
  if (!elements_.empty() && elements_.back().op != Op::Close) elements_.push_back({Op::Close, {}});
}

std::optional<Point> Path::currentPoint() const {
  // After a close the current point is the start of the closed sub-path.
  for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
    switch (it->op) {
      case Op::Move:
      case Op::Line: return it->p[0];
      case Op::Quad: return it->p[1];
      case Op::Cubic: return it->p[2];
      case Op::Close:
        // Walks back from the close to the nearest Move. For Move (5,5), Line (9,5), Close this
        // gives (5,5), the point where the next segment starts.
        for (auto jt = it; jt != elements_.rend(); ++jt)
          if (jt->op == Op::Move) return jt->p[0];
        return std::nullopt;
    }
  }
  return std::nullopt;
}

void Path::addArc(Point c, double radius, double a0, double a1, bool clockwise) {
  // Sweep in the requested direction (clockwise on screen = growing angle with y down), split into pieces of at most
  // a quarter turn, each drawn as a cubic Bézier.
  const double twoPi = 2 * std::numbers::pi;
  // The difference is brought to the sign of the requested direction. From 0 to -π/2 clockwise,
  // the sweep becomes 3π/2, the long way round; counter-clockwise it stays -π/2.
  double sweep = a1 - a0;
  if (clockwise) {
    while (sweep < 0) sweep += twoPi;
    if (sweep > twoPi) sweep = std::fmod(sweep, twoPi);
  } else {
    while (sweep > 0) sweep -= twoPi;
    if (sweep < -twoPi) sweep = std::fmod(sweep, twoPi);
  }
  // A span of a full turn or more is drawn as exactly one circle. Without this line, 0 to 2π
  // counter-clockwise would have been reduced to a sweep of 0 above, and a span of 3π clockwise to
  // π. The tolerance accepts angles that fall just short of 2π through rounding.
  if (std::fabs(a1 - a0) >= twoPi - 1e-9) sweep = clockwise ? twoPi : -twoPi;
  const Point start{c.x + radius * std::cos(a0), c.y + radius * std::sin(a0)};
  if (currentPoint())
    lineTo(start);
  else
    moveTo(start);
  // The small subtraction keeps rounding noise from adding a piece: a ratio of 4.0000000001 still
  // gives 4. At least one piece is made, so a zero sweep does not divide by zero below.
  const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2) - 1e-9)));
  const double step = sweep / n;
  // Length of the control arms relative to the radius, about 0.5523 for a quarter turn. It takes
  // the sign of the step, so the arms point the right way for counter-clockwise arcs too.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  double a = a0;
  for (int i = 0; i < n; ++i) {
    const double b = a + step;
    const Point p0{c.x + radius * std::cos(a), c.y + radius * std::sin(a)};
    const Point p3{c.x + radius * std::cos(b), c.y + radius * std::sin(b)};
    // The control points lie on the tangents at both ends: forwards from p0, backwards from p3.
    // Neighbouring pieces share a tangent there, which keeps the joint smooth.
    const Point p1{p0.x - k * radius * std::sin(a), p0.y + k * radius * std::cos(a)};
    const Point p2{p3.x + k * radius * std::sin(b), p3.y - k * radius * std::cos(b)};
    elements_.push_back({Op::Cubic, {p1, p2, p3}});
    a = b;
  }
}

void Path::addRect(const Rect& r) {
  moveTo({r.minX(), r.minY()});
  elements_.push_back({Op::Line, {{r.maxX(), r.minY()}, {}, {}}});
  elements_.push_back({Op::Line, {{r.maxX(), r.maxY()}, {}, {}}});
  elements_.push_back({Op::Line, {{r.minX(), r.maxY()}, {}, {}}});
  close();
}

void Path::addRoundedRect(const Rect& rect, double radius) {
  const Rect r = rect.standardized();
  // The radius is capped at half the shorter side so that opposite corners cannot overlap: 50 on a
  // 100 by 40 rectangle becomes 20.
  radius = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
  if (radius <= 0) return addRect(r);
  const double pi = std::numbers::pi;
  // The straight edges come from addArc, which draws a line from the current point to the start of
  // its arc. For a 100 by 40 rectangle at the origin with radius 10, the path starts at (10,0),
  // the first arc begins at (90,0) and so draws the top edge, and the last arc ends at (10,0)
  // again. The order of the four arcs therefore matters.
  moveTo({r.minX() + radius, r.minY()});
  addArc({r.maxX() - radius, r.minY() + radius}, radius, -pi / 2, 0, true);
  addArc({r.maxX() - radius, r.maxY() - radius}, radius, 0, pi / 2, true);
  addArc({r.minX() + radius, r.maxY() - radius}, radius, pi / 2, pi, true);
  addArc({r.minX() + radius, r.minY() + radius}, radius, pi, 3 * pi / 2, true);
  close();
}

void Path::addEllipse(const Rect& r) {
  // A circle arc scaled into the rectangle.
  Path circle;
  circle.addArc({0, 0}, 1, 0, 2 * std::numbers::pi, true);
  circle.close();
  // Scaling has to come before the move to the centre, or the offset would be scaled as well. A
  // rectangle at (10,20) of 100 by 40 gives radii 50 and 20 around (60,40).
  const AffineTransform t = AffineTransform::scale(r.width() / 2, r.height() / 2).concat(
      AffineTransform::translation(r.midX(), r.midY()));
  // Naming the member directly extends the life of the temporary path for the whole loop. Going
  // through elements() would not do so before C++23, and the loop would read freed memory.
  for (const auto& e : circle.transformed(t).elements_) elements_.push_back(e);
}

void Path::addPolygon(const std::vector<Point>& points, bool closePath) {
  if (points.empty()) return;
  moveTo(points[0]);
  for (std::size_t i = 1; i < points.size(); ++i) elements_.push_back({Op::Line, {points[i], {}, {}}});
  if (closePath) close();
}

Rect Path::bounds() const {
  if (elements_.empty()) return {};
  // boundingRect follows the curves themselves, so control points lying outside the drawn shape do
  // not enlarge the result.
  return detail::fromQRect(detail::toQPath(*this).boundingRect());
}

bool Path::contains(Point p, FillRule rule) const {
  QPainterPath q = detail::toQPath(*this);
  // Set for both rules, because a new QPainterPath starts with the odd-even rule while the default
  // here is NonZero.
  q.setFillRule(rule == FillRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
  return q.contains(detail::toQPoint(p));
}

Path Path::transformed(const AffineTransform& t) const {
  Path out = *this;
  // Transforms the unused slots of each element too; they have no effect, since readers take just
  // the points that the op uses.
  for (auto& e : out.elements_)
    for (auto& p : e.p) p = t.apply(p);
  return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Painter

struct Painter::State {
  // The part of the drawing state that the QPainter does not hold for us. Anything added here is
  // saved and restored with it.
  struct Frame {
    QBrush fill{Qt::black};
    QPen pen;
  };
  std::vector<Frame> stack;
  Frame cur;
};

Painter::Painter(QPainter* painter) : p_(painter), s_(std::make_unique<State>()) {
  // Flat caps and miter joins are set explicitly because a default QPen has square caps and bevel
  // joins. The QPainter is not owned and must outlive this object.
  s_->cur.pen = QPen(Qt::black, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}
Painter::~Painter() = default;

void Painter::save() {
  p_->save();
  s_->stack.push_back(s_->cur);
}
void Painter::restore() {
  // A restore without a matching save is ignored. Passing it on would pop a state that someone
  // else had saved on the same QPainter.
  if (s_->stack.empty()) return;
  p_->restore();
  s_->cur = s_->stack.back();
  s_->stack.pop_back();
}

void Painter::translate(double dx, double dy) { p_->translate(dx, dy); }
void Painter::scale(double sx, double sy) { p_->scale(sx, sy); }
// QPainter takes degrees: π/2 becomes 90.
void Painter::rotate(double radians) { p_->rotate(radians * 180.0 / std::numbers::pi); }
// The true argument combines instead of replacing: `t` applies to coordinates first, then the
// transform already set.
void Painter::concat(const AffineTransform& t) { p_->setWorldTransform(detail::toQTransform(t), true); }
AffineTransform Painter::transform() const { return detail::fromQTransform(p_->worldTransform()); }

// Clips can only shrink, as each is intersected with the one before; to widen the area again,
// restore a state saved earlier.
void Painter::clipToRect(const Rect& r) { p_->setClipRect(detail::toQRect(r), Qt::IntersectClip); }
void Painter::clipToPath(const Path& p) { p_->setClipPath(detail::toQPath(p), Qt::IntersectClip); }

namespace {
QBrush brushFor(const Color& c) {
  if (const auto& pat = c.patternImage(); pat && !pat->isNull()) {
    QBrush b(detail::qimage(pat->normalized()));
    // Texture brushes lay out one image pixel per unit, so the brush is shrunk by the image scale:
    // a 40 pixel tile at scale 2 covers 20 points.
    b.setTransform(QTransform::fromScale(1.0 / pat->scale(), 1.0 / pat->scale()));
    return b;
  }
  return QBrush(detail::toQColor(c));
}
}  // namespace

void Painter::setFillColor(const Color& c) { s_->cur.fill = brushFor(c); }
void Painter::setStrokeColor(const Color& c) { s_->cur.pen.setBrush(brushFor(c)); }
// Negative widths become 0, which Qt draws as a line one device pixel wide whatever the transform.
void Painter::setLineWidth(double w) { s_->cur.pen.setWidthF(std::max(w, 0.0)); }
void Painter::setLineCap(LineCap cap) {
  s_->cur.pen.setCapStyle(cap == LineCap::Round ? Qt::RoundCap : cap == LineCap::Square ? Qt::SquareCap : Qt::FlatCap);
}
void Painter::setLineJoin(LineJoin join) {
  s_->cur.pen.setJoinStyle(join == LineJoin::Round ? Qt::RoundJoin
                           : join == LineJoin::Bevel ? Qt::BevelJoin
                                                     : Qt::MiterJoin);
}
void Painter::setLineDash(const std::vector<double>& pattern, double phase) {
  if (pattern.empty()) {
    s_->cur.pen.setStyle(Qt::SolidLine);
    return;
  }
  // Qt measures dashes in line widths; ours are in points.
  const double w = s_->cur.pen.widthF() > 0 ? s_->cur.pen.widthF() : 1.0;
  QList<qreal> q;
  for (double d : pattern) q.push_back(d / w);
  // Repeating an odd pattern makes dashes and gaps trade places in the second half: {4, 2, 1}
  // becomes {4, 2, 1, 4, 2, 1}.
  if (q.size() % 2) q.append(q);  // Qt needs pairs
  s_->cur.pen.setDashPattern(q);
  s_->cur.pen.setDashOffset(phase / w);
}
// Multiplies into the opacity in force, so 0.5 set twice gives 0.25. Going back to a higher value
// takes a save before and a restore after.
void Painter::setAlpha(double alpha) { p_->setOpacity(p_->opacity() * std::clamp(alpha, 0.0, 1.0)); }
void Painter::setAntialiasing(bool on) { p_->setRenderHint(QPainter::Antialiasing, on); }

namespace {

// A pattern fill of a large area tiles its image scanline by scanline, and Qt hands long runs of scanlines to its
// worker threads, whose waking costs more than the copying. A screen whose background is a pattern fills it so on
// every frame. The tiled picture of such a fill is kept instead (made once by the same fill) and copied: the pixels
// are the same. Kept per thread, the last few.
class TiledFills {
 public:
  // The picture of the brush filling the rectangle (in the painter's coordinates) under a scaling transform, at
  // device resolution.
  const QImage& picture(const QBrush& brush, const QRectF& rect, const QTransform& toDevice, const QSize& size,
                        QPainter::RenderHints hints) {
    // The key leaves out the translation: the rectangle in painter coordinates already fixes where
    // the tiles begin, so a view moved by whole pixels finds its picture again.
    const Key key{brush.textureImage().cacheKey(), brush.transform(), toDevice.m11(), toDevice.m22(), rect};
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->key == key) {
        // Moves the hit to the front without copying, which keeps the list ordered by last use.
        // The returned reference holds until its entry is pushed out or cleared.
        kept_.splice(kept_.begin(), kept_, it);
        return kept_.front().image;
      }
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and a pattern may be partly transparent, so the ground
    // must be cleared first.
    image.fill(Qt::transparent);
    {
      // The painter lives in its own scope so that it has finished with the image before the image
      // is moved into the list.
      QPainter ip(&image);
      ip.setRenderHints(hints);
      const QRectF device = toDevice.mapRect(rect);
      // Shifts the fill so that its device corner lands on the image's origin: a rectangle
      // starting at device (30,50) is painted from (0,0).
      ip.setTransform(toDevice * QTransform::fromTranslate(-device.x(), -device.y()));
      ip.fillRect(rect, brush);
    }
    kept_.push_front({key, std::move(image)});
    // The fourth picture drops the one unused for longest. The new entry is at the front, so the
    // reference returned below stays valid.
    if (kept_.size() > kKept) kept_.pop_back();
    return kept_.front().image;
  }

  static TiledFills& forThisThread() {
    thread_local TiledFills fills;
    return fills;
  }
  std::size_t count() const { return kept_.size(); }
  void clear() { kept_.clear(); }

 private:
  struct Key {
    qint64 image;
    QTransform brush;
    double sx, sy;
    QRectF rect;
    bool operator==(const Key&) const = default;
  };
  struct Kept {
    Key key;
    QImage image;
  };
  static constexpr std::size_t kKept = 3;
  std::list<Kept> kept_;
};

}  // namespace

std::size_t Painter::keptFillCount() { return TiledFills::forThisThread().count(); }

void Painter::releaseKeptFills() { TiledFills::forThisThread().clear(); }

// Copies the image in strips of 64 rows so that no single call gives Qt a long run of scanlines. A
// source of 150 rows goes as 64, 64 and 22.
void detail::drawImageInBands(QPainter& painter, const QPoint& at, const QImage& image, const QRect& source) {
  constexpr int kBand = 64;
  const QTransform saved = painter.worldTransform();
  // The copy is pixel for pixel, so the caller's scale must not apply to it; clip and opacity stay
  // in force.
  painter.resetTransform();
  for (int y = source.top(); y <= source.bottom(); y += kBand) {
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 when counting the rows
    // left.
    const QRect band(source.left(), y, source.width(), std::min(kBand, source.bottom() + 1 - y));
    painter.drawImage(at + QPoint(0, y - source.top()), image, band);
  }
  painter.setWorldTransform(saved);
}

namespace {

// Whether a fill with `brush` blends each span (a colour that lets the ground through, a gradient, a pattern): such
// a fill goes in bands. An opaque colour is written straight and stays whole.
bool blends(const QBrush& brush) { return brush.style() != Qt::SolidPattern || brush.color().alpha() != 255; }

// While set, fillArea on this thread runs its fill once, without bands.
thread_local bool wholeFills = false;

}  // namespace

// Remembers the earlier value instead of assuming false, so scopes may be nested and the inner one
// does not end the outer.
detail::ScopedWholeFills::ScopedWholeFills() : was_(wholeFills) { wholeFills = true; }
detail::ScopedWholeFills::~ScopedWholeFills() { wholeFills = was_; }

void detail::fillPath(QPainter& painter, const QPainterPath& shape, const QBrush& brush) {
  fillArea(painter, shape.boundingRect(), brush, [&] { painter.fillPath(shape, brush); });
}

// Runs `fill` once, or once per band of 16 device rows under a clip, so `fill` must draw the same
// thing on each call and have no other effect. Opaque colours, rotated or sheared transforms and
// areas at most 16 rows high are filled in one go.
void detail::fillArea(QPainter& painter, const QRectF& area, const QBrush& brush, const std::function<void()>& fill) {
  // At most five spans a row (an antialiased corner), and fewer than a hundred in all.
  constexpr int kRows = 16;
  const QTransform& toDevice = painter.deviceTransform();
  const QRectF device = toDevice.mapRect(area);
  if (!blends(brush) || wholeFills || toDevice.type() > QTransform::TxScale || device.height() <= kRows) {
    fill();
    return;
  }
  // One spare pixel on each side keeps the band's clip from cutting an antialiased edge.
  const int left = static_cast<int>(std::floor(device.left())) - 1;
  const int width = static_cast<int>(std::ceil(device.right())) + 1 - left;
  const int bottom = static_cast<int>(std::ceil(device.bottom()));
  // Bands meet without overlapping, so a translucent colour is blended once per pixel. A device
  // area from 10.4 to 45.2 gives rows 10 to 26, 26 to 42 and 42 to 46, the end row excluded.
  for (int y = static_cast<int>(std::floor(device.top())); y < bottom; y += kRows) {
    // Each band needs its own save and restore: clips are intersected, so the second band would
    // otherwise be cut down to nothing by the first.
    painter.save();
    const QTransform world = painter.worldTransform();
    // The clip is given in device pixels, so the transform is cleared for it and put back before
    // the fill, which draws in its own coordinates.
    painter.resetTransform();
    painter.setClipRect(QRect(left, y, width, std::min(kRows, bottom - y)), Qt::IntersectClip);
    painter.setWorldTransform(world);
    fill();
    painter.restore();
  }
}

void Painter::fillRect(const Rect& r) {
  const QBrush& brush = s_->cur.fill;
  const QRectF rect = detail::toQRect(r);
  // A solid colour goes through the colour overload: Qt fills a rectangle on whole device pixels directly there,
  // where a brush goes through the antialiasing rasterizer scanline by scanline.
  if (brush.style() == Qt::SolidPattern) {
    const QColor color = brush.color();
    detail::fillArea(*p_, rect, brush, [&] { p_->fillRect(rect, color); });
    return;
  }
  const QTransform& toDevice = p_->deviceTransform();
  if (brush.style() == Qt::TexturePattern && toDevice.type() <= QTransform::TxScale) {
    const QRectF device = toDevice.mapRect(rect);
    using detail::onDevicePixel;
    // The kept picture consists of whole pixels, so it can stand in for the fill just when all
    // four edges fall on pixel borders. Otherwise the edges need blending, and the general fill at
    // the end does that.
    if (onDevicePixel(device.left()) && onDevicePixel(device.top()) && onDevicePixel(device.right()) &&
        onDevicePixel(device.bottom()) && device.width() >= 1 && device.height() >= 1) {
      // Rounded, not truncated: a computed width of 99.9999999 must give 100 pixels, not 99.
      const QSize size(static_cast<int>(std::lround(device.width())), static_cast<int>(std::lround(device.height())));
      const QImage& picture = TiledFills::forThisThread().picture(brush, rect, toDevice, size, p_->renderHints());
      const QPoint at(static_cast<int>(std::lround(device.left())), static_cast<int>(std::lround(device.top())));
      detail::drawImageInBands(*p_, at, picture, picture.rect());
      return;
    }
  }
  detail::fillArea(*p_, rect, brush, [&] { p_->fillRect(rect, brush); });
}
void Painter::strokeRect(const Rect& r) {
  QPainterPath q;
  q.addRect(detail::toQRect(r));
  p_->strokePath(q, s_->cur.pen);
}
void Painter::clearRect(const Rect& r) {
  const auto mode = p_->compositionMode();
  // Clear mode writes transparent pixels whatever lies beneath, where painting a transparent
  // colour normally would change nothing. The old mode is put back for the drawing that follows.
  p_->setCompositionMode(QPainter::CompositionMode_Clear);
  p_->fillRect(detail::toQRect(r), Qt::transparent);
  p_->setCompositionMode(mode);
}
void Painter::fillEllipse(const Rect& r) {
  QPainterPath q;
  q.addEllipse(detail::toQRect(r));
  detail::fillPath(*p_, q, s_->cur.fill);
}
void Painter::strokeEllipse(const Rect& r) {
  QPainterPath q;
  q.addEllipse(detail::toQRect(r));
  p_->strokePath(q, s_->cur.pen);
}
void Painter::fillRoundedRect(const Rect& r, double radius) {
  QPainterPath q;
  q.addRoundedRect(detail::toQRect(r), radius, radius);
  detail::fillPath(*p_, q, s_->cur.fill);
}
void Painter::strokeRoundedRect(const Rect& r, double radius) {
  QPainterPath q;
  q.addRoundedRect(detail::toQRect(r), radius, radius);
  p_->strokePath(q, s_->cur.pen);
}
void Painter::drawLine(Point a, Point b) {
  // QPainter::drawLine has no pen argument, unlike strokePath, so the pen is set on the QPainter
  // and stays there afterwards.
  p_->setPen(s_->cur.pen);
  p_->drawLine(detail::toQPoint(a), detail::toQPoint(b));
}
void Painter::strokePolyline(const std::vector<Point>& points) {
  Path p;
  p.addPolygon(points, false);
  strokePath(p);
}
void Painter::fillPath(const Path& p, FillRule rule) {
  QPainterPath q = detail::toQPath(p);
  q.setFillRule(rule == FillRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
  detail::fillPath(*p_, q, s_->cur.fill);
}
void Painter::strokePath(const Path& p) { p_->strokePath(detail::toQPath(p), s_->cur.pen); }

namespace {

// Draws a part of the source bitmap (pixels) into a target (points), tiling when asked.
void drawPart(QPainter* p, const QImage& img, const QRectF& target, const QRectF& source, bool tile, double scale) {
  // Also protects the loops below: an empty source would give a step of 0, and they would not end.
  if (target.width() <= 0 || target.height() <= 0 || source.width() <= 0 || source.height() <= 0) return;
  if (!tile) {
    p->drawImage(target, img, source);
    return;
  }
  // The tile size in points: 20 source pixels at scale 2 step by 10. A target 25 wide gets tiles
  // at 0, 10 and 20, and the clip cuts the last one; the tolerance in the loops avoids an extra
  // tile caused by rounding.
  const double tw = source.width() / scale, th = source.height() / scale;
  p->save();
  p->setClipRect(target, Qt::IntersectClip);
  for (double y = target.top(); y < target.bottom() - 1e-9; y += th)
    for (double x = target.left(); x < target.right() - 1e-9; x += tw) p->drawImage(QRectF(x, y, tw, th), img, source);
  p->restore();
}

}  // namespace

void Painter::drawImage(const Image& image, const Rect& rect) {
  if (image.isNull() || rect.isEmpty()) return;
  const Image up = image.normalized();
  const QImage& img = detail::qimage(up);
  const QRectF target = detail::toQRect(rect);
  if (!image.isResizable()) {
    p_->drawImage(target, img, QRectF(0, 0, img.width(), img.height()));
    return;
  }
  // Nine parts: corners as they are, edges stretched (or tiled) along one axis, the centre along both.
  const double s = up.scale();
  const EdgeInsets c = image.capInsets();
  const bool tile = image.resizingMode() == ResizingMode::Tile;
  const double W = img.width(), H = img.height();
  // Caps are in points and the bitmap in pixels, so source cuts are scaled and target cuts are
  // not. The left and top caps are served first and the opposite ones get what remains, so the
  // cuts stay in order.
  const double sl = std::min(c.left * s, W), sr = std::min(c.right * s, W - sl);
  const double st = std::min(c.top * s, H), sb = std::min(c.bottom * s, H - st);
  const double tl = std::min(c.left, rect.width()), tr = std::min(c.right, rect.width() - tl);
  const double tt = std::min(c.top, rect.height()), tb = std::min(c.bottom, rect.height() - tt);
  // A 60 pixel wide image at scale 2 with caps of 10 is cut at 0, 20, 40 and 60; drawn 100 points
  // wide from 0, its target cuts are 0, 10, 90 and 100. At 15 points wide the right cap shrinks to
  // 5 and the centre is empty, which drawPart skips.
  const double sx[4] = {0, sl, W - sr, W}, sy[4] = {0, st, H - sb, H};
  const double tx[4] = {target.left(), target.left() + tl, target.right() - tr, target.right()};
  const double ty[4] = {target.top(), target.top() + tt, target.bottom() - tb, target.bottom()};
  // Index 1 is the middle column or row, so tiling applies to edges and centre but not to the four
  // corners.
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      drawPart(p_, img, QRectF(QPointF(tx[i], ty[j]), QPointF(tx[i + 1], ty[j + 1])),
               QRectF(QPointF(sx[i], sy[j]), QPointF(sx[i + 1], sy[j + 1])), tile && (i == 1 || j == 1), s);
}

void Painter::drawImage(const Image& image, Point p) { drawImage(image, Rect(p, image.size())); }

void Painter::tileImage(const Image& image, const Rect& rect) {
  if (image.isNull()) return;
  const Image up = image.normalized();
  const QImage& img = detail::qimage(up);
  drawPart(p_, img, detail::toQRect(rect), QRectF(0, 0, img.width(), img.height()), true, up.scale());
}

// Draws a layout the caller already holds; the two overloads below ask for one through
// TextLayout::make on each call.
void Painter::drawText(const TextLayout& layout, Point origin) { layout.draw(*this, origin); }

void Painter::drawText(const std::string& text, const Rect& rect, const Font& font, const Color& color,
                       TextAlignment alignment, int maxLines, LineBreakMode mode) {
  TextLayout::Options o;
  o.container = rect.size;
  o.font = font;
  o.color = color;
  o.alignment = alignment;
  o.maxLines = maxLines;
  o.lineBreakMode = mode;
  TextLayout::make(text, o)->draw(*this, rect.origin);
}

// Sets just the container and the line limit; the other layout options keep their defaults.
void Painter::drawText(const AttributedString& text, const Rect& rect, int maxLines) {
  TextLayout::Options o;
  o.container = rect.size;
  o.maxLines = maxLines;
  TextLayout::make(text, o)->draw(*this, rect.origin);
}

}  // namespace views
