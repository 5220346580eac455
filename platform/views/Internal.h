#pragma once
// Bridges between the module's public types and Qt, and the colours the text inputs share, for the module's own
// .cpp files. Qt types are only forward-declared here; each .cpp includes the Qt headers it needs.
#include <cmath>
#include <cstddef>
#include <functional>

#include "platform/views/Color.h"
#include "platform/views/Geometry.h"
#include "platform/views/Image.h"
#include "platform/views/Text.h"

class QImage;
class QFont;
class QColor;
class QRectF;
class QPointF;
class QTransform;
class QPainterPath;
class QPaintDevice;
class QPainter;
class QBrush;
class QPoint;
class QRect;

namespace views {
class Path;
}

namespace views::detail {

// Whether a device coordinate lies on a pixel edge (within rounding).
inline bool onDevicePixel(double v) { return std::abs(v - std::round(v)) < 1e-6; }

// The largest block the C library takes from its heap once a window exists (Window.cpp); larger ones get a mapping
// of their own, which goes back to the system when freed.
inline constexpr std::size_t kLargestHeapBlock = 16 << 20;

// The stored bitmap of a non-null image.
const QImage& qimage(const Image& image);
// The bitmap in the form images keep it (premultiplied ARGB, or RGB without alpha), converted only if it is not.
QImage inStoredFormat(const QImage& image);
Image fromQImage(const QImage& image, double scale, ImageOrientation orientation);
// The pixel count for a length in points at a scale, or 0 when it is not finite or beyond the largest bitmap side
// we make (16384 pixels): callers then give no image instead of overflowing.
int pixelsFor(double points, double scale);
// A transparent (or opaque: white) premultiplied ARGB bitmap at Qt's default resolution.
QImage newBitmap(int width, int height, bool opaque);
// The Qt font for a font: its pixel size equals the point size (our points are the painter's user units). The first
// one a thread makes turns the stem darkening of that thread's FreeType library off.
QFont qfont(const Font& font);
// Whether fonts made on the calling thread blend their edges linearly: its FreeType library's CFF stem darkening is
// off. False where Qt's GUI module gives no way to reach that library.
bool textBlendsLinearly();

QColor toQColor(const Color& c);
QRectF toQRect(const Rect& r);
QPointF toQPoint(Point p);
Rect fromQRect(const QRectF& r);
QTransform toQTransform(const AffineTransform& t);
AffineTransform fromQTransform(const QTransform& t);
QPainterPath toQPath(const Path& p);

// Draws `source` of the image unscaled with its top left at the device point `at` (the painter's transform is
// ignored), in bands of a few dozen rows: under a clip, Qt hands a taller picture to its worker threads, and waking
// them costs more than the copy.
void drawImageInBands(QPainter& painter, const QPoint& at, const QImage& image, const QRect& source);

// The one way the module fills with a brush. `fill` paints with `brush` within `area` (in the painter's coordinates).
// A brush that writes straight (an opaque colour) fills at once. A fill that blends (a translucent colour, a gradient,
// a pattern) blends every span of its rows, and Qt hands a hundred spans or more (an antialiased edge makes three a
// row) to its worker threads and waits for them: waking them costs more than the fill, and on a busy machine far
// more. Such a fill runs once for each band of 16 device rows, clipped to it; the bands meet on whole device rows,
// so the pixels are those of the fill made at once.
void fillArea(QPainter& painter, const QRectF& area, const QBrush& brush, const std::function<void()>& fill);
// `shape` filled with `brush` through fillArea.
void fillPath(QPainter& painter, const QPainterPath& shape, const QBrush& brush);

// While alive, fills that blend on the calling thread are made at once, not in bands: for the benchmark that
// weighs the bands and the test that compares their pixels.
class ScopedWholeFills {
 public:
  ScopedWholeFills();
  ~ScopedWholeFills();
  ScopedWholeFills(const ScopedWholeFills&) = delete;
  ScopedWholeFills& operator=(const ScopedWholeFills&) = delete;

 private:
  bool was_;
};

// UTF-8 ↔ UTF-16.
std::u16string toUtf16(const std::string& s);
std::string toUtf8(const std::u16string& s);

// While alive (on the main thread), every layer's presentation shows the moment it was made: one frame shows one
// instant, however long its painting takes.
class FrameInstant {
 public:
  FrameInstant();
  ~FrameInstant();
  FrameInstant(const FrameInstant&) = delete;
  FrameInstant& operator=(const FrameInstant&) = delete;

 private:
  double previous_;
};

// The text inputs' caret and the fill behind their selected text.
inline const Color kCaretColor = Color::rgb(0, 122, 255);
inline const Color kSelectionColor = Color::rgb(0, 122, 255, 0.25);

}  // namespace views::detail
