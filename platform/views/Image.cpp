/*
 * Keeps bitmaps behind a shared data block and loads, decodes, transforms and encodes them. Files
 * and byte buffers go through decode, which limits and reduces the size, then decodedInOwnMapping,
 * which settles where the pixels live, and fromQImage, which wraps them with a scale and an
 * orientation. Edits build a new block and leave the source image as it was; those that need
 * upright pixels call normalized first. Lookup by name shares one mutex-guarded state, whose cache
 * is dropped whenever a setting it depends on changes.
 */
#include "platform/views/Image.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTransform>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "platform/views/Internal.h"
#include "platform/views/Painter.h"
#include "platform/views/PopulatedBitmap.h"

namespace views {

// Whether a bitmap's pixels are all opaque: -1 until asked. Copied with the bitmap it describes.
struct OpacityMemo {
  // 0 means some pixel is translucent, 1 that none is. Relaxed order is enough: the answer follows
  // from the pixels alone, so two threads that both compute it store the same value.
  mutable std::atomic<int> known{-1};
  OpacityMemo() = default;
  // std::atomic cannot be copied, so without these two members Data could not be copied in
  // withScale and resizable.
  OpacityMemo(const OpacityMemo& other) : known(other.known.load(std::memory_order_relaxed)) {}
  OpacityMemo& operator=(const OpacityMemo& other) {
    known.store(other.known.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
  }
};

// The pixels stay as stored: scale is pixels per point, and orientation is applied only when a
// method asks for upright pixels. Fill a block completely before wrapping it in an Image, since
// several images may share it.
struct Image::Data {
  QImage image;
  double scale = 1;
  ImageOrientation orientation = ImageOrientation::Up;
  bool resizable = false;
  EdgeInsets caps;
  ResizingMode mode = ResizingMode::Tile;
  OpacityMemo opaque;
};

namespace detail {

const QImage& qimage(const Image& image) { return image.data()->image; }

// The bitmap in the form images keep: premultiplied ARGB, or RGB without alpha.
QImage inStoredFormat(const QImage& image) {
  // Returning the same QImage shares its pixels instead of copying them. Both formats use 32 bits
  // a pixel, which isOpaque relies on when it reads rows as QRgb.
  if (image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32) return image;
  return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

// A null bitmap gives an empty Image, so callers need no check of their own. A scale that is zero,
// negative or NaN becomes 1, which keeps the divisions in size() valid.
Image fromQImage(const QImage& image, double scale, ImageOrientation orientation) {
  if (image.isNull()) return {};
  auto d = std::make_shared<Image::Data>();
  d->image = inStoredFormat(image);
  d->scale = scale > 0 ? scale : 1;
  d->orientation = orientation;
  return Image(std::move(d));
}

// Rounds up to whole pixels: 10.2 points at scale 2 are 20.4, so 21. The small subtraction absorbs
// floating-point error, so 30.0000000001 gives 30 and not 31. Zero points still give 1 pixel; a
// result of 0 means the size was refused, and callers test for it.
int pixelsFor(double points, double scale) {
  const double px = std::ceil(points * scale - 1e-9);
  if (!std::isfinite(px) || px > 16384) return 0;
  return std::max(1, static_cast<int>(px));
}

QImage newBitmap(int width, int height, bool opaque) {
  QImage img(std::max(width, 1), std::max(height, 1),
             opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so it must be filled before something is drawn over only
  // part of it.
  img.fill(opaque ? Qt::white : Qt::transparent);
  return img;
}

}  // namespace detail

namespace {

// The mutex guards all the other fields. Cached images depend on the directory, the resolver and
// the preferred scale, so a setter for one of them must also clear the cache.
struct NamedState {
  std::mutex mutex;
  std::string directory;
  std::function<std::optional<std::string>(const std::string&)> resolver;
  double preferredScale = 2;
  std::unordered_map<std::string, Image> cache;
};

NamedState& namedState() {
  static NamedState s;
  return s;
}

double scaleFromName(const std::string& path) {
  const std::string stem = std::filesystem::path(path).stem().string();
  for (int s = 2; s <= 3; ++s)
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@" + std::to_string(s) + "x") == 0) return s;
  return 1;
}

// Applies an orientation to a bitmap (result upright).
QImage oriented(const QImage& img, ImageOrientation o) {
  QTransform t;
  bool mirror = false;
  switch (o) {
    case ImageOrientation::Up: return img;
    case ImageOrientation::Down: t.rotate(180); break;
    case ImageOrientation::Left: t.rotate(-90); break;
    case ImageOrientation::Right: t.rotate(90); break;
    case ImageOrientation::UpMirrored: mirror = true; break;
    case ImageOrientation::DownMirrored: t.rotate(180), mirror = true; break;
    case ImageOrientation::LeftMirrored: t.rotate(-90), mirror = true; break;
    case ImageOrientation::RightMirrored: t.rotate(90), mirror = true; break;
  }
  // The order matters: the mirrored cases flip left to right first and turn afterwards. Turning by
  // 90 degrees first would give the opposite mirrored orientation.
  QImage out = img;
  if (mirror) out = out.mirrored(true, false);
  if (!t.isIdentity()) out = out.transformed(t);
  return out;
}

bool swapsAxes(ImageOrientation o) {
  return o == ImageOrientation::Left || o == ImageOrientation::Right || o == ImageOrientation::LeftMirrored ||
         o == ImageOrientation::RightMirrored;
}

}  // namespace

void Image::setResourceDirectory(const std::string& dir) {
  std::lock_guard lock(namedState().mutex);
  namedState().directory = dir;
  // A resolver takes precedence over the directory in named(), so it has to go for the new
  // directory to have an effect.
  namedState().resolver = nullptr;
  namedState().cache.clear();
}

void Image::setResourceResolver(std::function<std::optional<std::string>(const std::string&)> resolver) {
  std::lock_guard lock(namedState().mutex);
  // An empty function brings back the lookup in the directory, which is kept.
  namedState().resolver = std::move(resolver);
  namedState().cache.clear();
}

void Image::setPreferredScale(double scale) {
  std::lock_guard lock(namedState().mutex);
  namedState().preferredScale = scale;
  namedState().cache.clear();
}

void Image::clearNamedCache() {
  std::lock_guard lock(namedState().mutex);
  namedState().cache.clear();
}

Image Image::named(const std::string& name) {
  if (name.empty()) return {};
  // The lock is held while the resolver runs and the file is decoded. The mutex is not recursive,
  // so a resolver must not call named() or the setters here.
  std::lock_guard lock(namedState().mutex);
  auto& st = namedState();
  if (auto it = st.cache.find(name); it != st.cache.end()) return it->second;
  auto resolve = [&](const std::string& file) -> std::optional<std::string> {
    if (st.resolver) return st.resolver(file);
    if (st.directory.empty()) return std::nullopt;
    std::filesystem::path p = std::filesystem::path(st.directory) / file;
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) return p.string();
    return std::nullopt;
  };
  std::vector<std::string> candidates;
  const bool hasExt = std::filesystem::path(name).has_extension();
  const std::string stem = hasExt ? std::filesystem::path(name).replace_extension().string() : name;
  const std::string ext = hasExt ? std::filesystem::path(name).extension().string() : ".png";
  std::vector<int> scales = {static_cast<int>(std::lround(st.preferredScale))};
  for (int s : {2, 3, 1})
    if (s != scales[0]) scales.push_back(s);
  for (int s : scales) candidates.push_back(s == 1 ? stem + ext : stem + "@" + std::to_string(s) + "x" + ext);
  if (!hasExt)
    for (const char* e : {".jpg", ".jpeg", ".gif"}) candidates.push_back(name + e);
  candidates.push_back(name);
  Image found;
  for (const auto& c : candidates) {
    if (auto path = resolve(c)) {
      found = fromFile(*path);
      // A file that exists but does not decode does not end the search; the next candidate gets
      // its turn.
      if (found) break;
    }
  }
  // Misses are not remembered, so a file that appears later is found by the next call.
  if (found) st.cache.emplace(name, found);
  return found;
}

DecodeSize DecodeSize::fit(Size points, double scale) {
  const int w = detail::pixelsFor(points.width, scale > 0 ? scale : 1);
  const int h = detail::pixelsFor(points.height, scale > 0 ? scale : 1);
  // If either side is refused by pixelsFor, the whole box is dropped for a default DecodeSize.
  if (!w || !h) return {};
  return {w, h, Mode::Fit};
}

DecodeSize DecodeSize::fill(Size points, double scale) {
  DecodeSize size = fit(points, scale);
  size.mode = Mode::Fill;
  return size;
}

std::pair<int, int> DecodeSize::targetFor(int w, int h) const {
  if (isOriginal() || w <= 0 || h <= 0) return {w, h};
  const double sx = static_cast<double>(width) / w, sy = static_cast<double>(height) / h;
  // For a 4000x3000 picture and a 400x400 box the ratios are 0.1 and 0.133. Fit takes the smaller
  // and gives 400x300; Fill takes the larger and gives 534x400.
  const double s = mode == Mode::Fill ? std::max(sx, sy) : std::min(sx, sy);
  if (s >= 1) return {w, h};  // never larger than the file
  // Fill rounds up so that the bitmap still covers the box, Fit rounds down so that it stays inside.
  const auto side = [&](int n) {
    // The 1e-6 keeps a product that lands a hair off a whole number from moving a full pixel. The
    // clamp keeps thin pictures alive: 4000x2 fitted into 100x100 would have height 0.05, which
    // becomes 1.
    const double v = n * s;
    const double rounded = mode == Mode::Fill ? std::ceil(v - 1e-6) : std::floor(v + 1e-6);
    return std::clamp(static_cast<int>(rounded), 1, n);
  };
  return {side(w), side(h)};
}

// Tells apart decodes of the same source at different sizes: a 400x300 Fit box gives
// "#fit=400x300", and the original size adds nothing.
std::string DecodeSize::key() const {
  if (isOriginal()) return {};
  return std::string(mode == Mode::Fill ? "#fill=" : "#fit=") + std::to_string(width) + "x" + std::to_string(height);
}

namespace {

// A decoded picture's pixels, from 64 KiB up, are moved into a mapping of their own, which goes back to the system
// the moment the last image holding them goes, whichever thread lets go. In the C library's heap they would stay
// with the heap of the thread that decoded them (the downloader's), which keeps its top, as much as it once held at
// once, for good (see ImageDownloader.cpp): a screen of pictures closed left the image cache's bound there. Blocks
// of 16 MB and more get a mapping of their own from the C library already (Window.cpp), so they stay as they are.
QImage decodedInOwnMapping(const QImage& decoded) {
  constexpr qsizetype kSmallest = 64 * 1024;
  const QImage image = detail::inStoredFormat(decoded);
  const qsizetype bytes = image.sizeInBytes();
  if (bytes < kSmallest || bytes >= qsizetype(detail::kLargestHeapBlock)) return image;
  QImage mapped = detail::populatedBitmap(image.width(), image.height(), image.format());
  // The single memcpy below covers all rows at once, so both bitmaps need the same row stride and
  // total size. Otherwise the first bitmap is kept.
  if (mapped.bytesPerLine() != image.bytesPerLine() || mapped.sizeInBytes() != bytes) return image;
  std::memcpy(mapped.bits(), image.constBits(), std::size_t(bytes));
  return mapped;
}

bool tooLarge(QSize size) {
  // Widened before multiplying, because 65536x65536 already overflows a 32-bit int.
  return static_cast<std::int64_t>(size.width()) * size.height() > kMaxDecodePixels;
}

// Reads one picture at `size`. The header's size is checked before anything is decoded, and the reader is told the
// reduced size first, so that a JPEG is decoded small directly. The reader applies the file's orientation after
// scaling, so the scaled size is given in the stored orientation.
QImage decode(QImageReader& reader, const DecodeSize& size) {
  reader.setAutoTransform(true);
  const QSize stored = reader.size();
  if (stored.isValid()) {
    if (tooLarge(stored)) return {};
    if (!size.isOriginal()) {
      // The flag is set for all quarter turns, mirrored or not. A picture stored as 4000x3000 with
      // a quarter turn is 3000x4000 upright; a 300x300 Fit box gives 225x300, so the reader is
      // told 300x225.
      const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
      const QSize upright = turned ? stored.transposed() : stored;
      const auto [w, h] = size.targetFor(upright.width(), upright.height());
      if (w != upright.width() || h != upright.height()) reader.setScaledSize(turned ? QSize(h, w) : QSize(w, h));
    }
    return reader.read();
  }
  // A format that tells its size only by decoding: Qt's own allocation limit guards the read, this one the result.
  QImage img = reader.read();
  if (img.isNull() || tooLarge(img.size())) return {};
  if (!size.isOriginal()) {
    const auto [w, h] = size.targetFor(img.width(), img.height());
    if (w != img.width() || h != img.height()) img = img.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return img;
}

}  // namespace

Image Image::fromFile(const std::string& path, double scale, const DecodeSize& size) {
  QImageReader reader(QString::fromStdString(path));
  QImage img = decode(reader, size);
  if (img.isNull()) return {};
  // An explicit scale wins over the one in the file name. The orientation is Up because the reader
  // has already applied the one in the file.
  return detail::fromQImage(decodedInOwnMapping(img), scale > 0 ? scale : scaleFromName(path), ImageOrientation::Up);
}

Image Image::fromBytes(const foundation::Bytes& data, double scale, const DecodeSize& size) {
  if (data.empty()) return {};
  // fromRawData does not copy, so data must stay unchanged until decode returns. The decoded
  // picture has its own pixels.
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                             static_cast<qsizetype>(data.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  QImage img = decode(reader, size);
  if (img.isNull()) return {};
  return detail::fromQImage(decodedInOwnMapping(img), scale, ImageOrientation::Up);
}

double ImageFrames::totalDuration() const {
  double t = 0;
  for (double d : delays) t += d;
  return t;
}

namespace {
ImageFrames readFrames(QImageReader& reader, double scale) {
  ImageFrames out;
  reader.setAutoTransform(true);
  if (const QSize stored = reader.size(); stored.isValid() && tooLarge(stored)) return out;
  const int loops = reader.loopCount();  // -1: for ever
  // Qt counts repeats after the first showing, while loopCount here counts showings, with 0 for
  // endless: 0 becomes 1, 2 becomes 3 and -1 becomes 0.
  out.loopCount = loops < 0 ? 0 : loops + 1;
  // A reader that cannot tell the count still yields frames until read() fails; cap the number defensively.
  for (int i = 0; i < 10000; ++i) {
    const int delayMs = reader.nextImageDelay();
    QImage img = reader.read();
    // A broken or oversized frame ends the list, but the frames read before it are kept.
    if (img.isNull() || tooLarge(img.size())) break;
    out.frames.push_back(detail::fromQImage(decodedInOwnMapping(img), scale, ImageOrientation::Up));
    // Frames and delays grow together, so the same index fits both. A frame without a delay gets
    // 0.1 s, so that it does not flash by in no time.
    out.delays.push_back(delayMs > 0 ? delayMs / 1000.0 : 0.1);
    if (!reader.supportsAnimation() || !reader.canRead()) break;
  }
  // A single frame has nothing to repeat, whatever the header says.
  if (out.frames.size() == 1) out.loopCount = 1;
  return out;
}
}  // namespace

ImageFrames Image::framesFromFile(const std::string& path, double scale) {
  QImageReader reader(QString::fromStdString(path));
  return readFrames(reader, scale > 0 ? scale : scaleFromName(path));
}

ImageFrames Image::framesFromBytes(const foundation::Bytes& data, double scale) {
  if (data.empty()) return {};
  QByteArray bytes(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  return readFrames(reader, scale);
}

Image Image::solid(const Color& color, Size size, double scale) {
  // Written as a negation so that NaN is caught too.
  if (!(scale > 0)) scale = 1;
  const int w = detail::pixelsFor(size.width, scale), h = detail::pixelsFor(size.height, scale);
  if (!w || !h) return {};
  QImage img = detail::newBitmap(w, h, false);
  img.fill(detail::toQColor(color));
  return detail::fromQImage(img, scale, ImageOrientation::Up);
}

Image Image::draw(Size size, double scale, bool opaque, const std::function<void(Painter&)>& fn) {
  if (!(scale > 0)) scale = 1;
  const int w = detail::pixelsFor(size.width, scale), h = detail::pixelsFor(size.height, scale);
  if (!w || !h) return {};
  QImage img = detail::newBitmap(w, h, opaque);
  {
    // The inner block ends the painter before fromQImage shares the bitmap.
    QPainter qp(&img);
    qp.setRenderHint(QPainter::Antialiasing);
    qp.setRenderHint(QPainter::SmoothPixmapTransform);
    // Lets fn draw in points: a 10x10 image at scale 2 has 20x20 pixels, and fn still draws from 0
    // to 10.
    qp.scale(scale, scale);
    Painter p(&qp);
    if (fn) fn(p);
  }
  return detail::fromQImage(img, scale, ImageOrientation::Up);
}

Size Image::size() const {
  if (!d_) return {};
  Size s{d_->image.width() / d_->scale, d_->image.height() / d_->scale};
  // The size is in points and upright: 200x100 pixels at scale 2 turned Left give 50x100.
  // pixelWidth and pixelHeight keep reporting the stored 200 and 100.
  return swapsAxes(d_->orientation) ? Size{s.height, s.width} : s;
}
double Image::scale() const { return d_ ? d_->scale : 1; }
ImageOrientation Image::orientation() const { return d_ ? d_->orientation : ImageOrientation::Up; }
int Image::pixelWidth() const { return d_ ? d_->image.width() : 0; }
int Image::pixelHeight() const { return d_ ? d_->image.height() : 0; }
// Tells only whether the format has an alpha channel; isOpaque looks at the pixels themselves.
bool Image::hasAlpha() const { return d_ && d_->image.hasAlphaChannel(); }

bool Image::isOpaque() const {
  if (!d_) return false;
  // The first call may scan the whole bitmap, stopping at the first translucent pixel; later calls
  // on images sharing this block read the stored answer.
  int known = d_->opaque.known.load(std::memory_order_relaxed);
  if (known < 0) {
    // Bitmaps are kept premultiplied or without alpha (fromQImage): the stored pixels carry their alpha as it is.
    const QImage& image = d_->image;
    bool opaque = true;
    if (image.hasAlphaChannel()) {
      for (int y = 0; y < image.height() && opaque; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
          if (qAlpha(row[x]) != 255) {
            opaque = false;
            break;
          }
      }
    }
    known = opaque ? 1 : 0;
    d_->opaque.known.store(known, std::memory_order_relaxed);
  }
  return known == 1;
}

Image Image::withScale(double scale, std::optional<ImageOrientation> orientation) const {
  if (!d_) return {};
  // Copies the block but shares the pixels, so nothing is resampled: 200 pixels measure 100 points
  // at scale 2 and 200 points at scale 1.
  auto d = std::make_shared<Data>(*d_);
  d->scale = scale > 0 ? scale : 1;
  if (orientation) d->orientation = *orientation;
  return Image(std::move(d));
}

Image Image::resizable(const EdgeInsets& capInsets, ResizingMode mode) const {
  if (!d_) return {};
  auto d = std::make_shared<Data>(*d_);
  d->resizable = true;
  d->caps = capInsets;
  d->mode = mode;
  return Image(std::move(d));
}
bool Image::isResizable() const { return d_ && d_->resizable; }
EdgeInsets Image::capInsets() const { return d_ ? d_->caps : EdgeInsets{}; }
ResizingMode Image::resizingMode() const { return d_ ? d_->mode : ResizingMode::Tile; }

Image Image::normalized() const {
  // An upright image returns itself and keeps its resizable settings. A turned one gets a fresh
  // block without them.
  if (!d_ || d_->orientation == ImageOrientation::Up) return *this;
  return detail::fromQImage(oriented(d_->image, d_->orientation), d_->scale, ImageOrientation::Up);
}

Image Image::scaledTo(Size size) const {
  if (!d_) return {};
  const Image up = normalized();
  // The size is in points of the upright image. Both sides are met exactly, so the proportions
  // change if the size has others.
  const int w = detail::pixelsFor(size.width, d_->scale), h = detail::pixelsFor(size.height, d_->scale);
  if (!w || !h) return {};
  return detail::fromQImage(up.d_->image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), d_->scale,
                            ImageOrientation::Up);
}

Image Image::rotated(double radians) const {
  if (!d_) return {};
  const Image up = normalized();
  QTransform t;
  t.rotateRadians(radians);
  // The result is the box around the turned picture, so its corners are uncovered and need alpha
  // to be transparent. A 100x100 bitmap turned by 45 degrees is about 141 pixels wide.
  QImage src = up.d_->image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return detail::fromQImage(src.transformed(t, Qt::SmoothTransformation), d_->scale, ImageOrientation::Up);
}

Image Image::cropped(const Rect& rect) const {
  if (!d_) return {};
  const Image up = normalized();
  const QImage& img = up.d_->image;
  // The rectangle is in upright points: (10, 10, 20, 20) at scale 2 starts at pixel 20,20 and
  // spans 40x40. It is cut to the bitmap because QImage::copy would pad the outside; no overlap
  // gives an empty image.
  const Rect px = Rect(rect.x() * d_->scale, rect.y() * d_->scale, rect.width() * d_->scale,
                       rect.height() * d_->scale)
                      .integral()
                      .intersection(Rect(0, 0, img.width(), img.height()));
  if (px.isEmpty()) return {};
  return detail::fromQImage(
      img.copy(static_cast<int>(px.x()), static_cast<int>(px.y()), static_cast<int>(px.width()),
               static_cast<int>(px.height())),
      d_->scale, ImageOrientation::Up);
}

namespace {
foundation::Bytes encode(const QImage& img, const char* format, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // A failed save gives empty bytes, the same result as encoding an empty image.
  if (!img.save(&buffer, format, quality)) return {};
  return foundation::Bytes(bytes.begin(), bytes.end());
}
}  // namespace

foundation::Bytes Image::pngData() const {
  if (!d_) return {};
  // The orientation is not written to the file, so the pixels must be upright first. Quality -1
  // asks Qt for its default.
  return encode(normalized().d_->image, "PNG", -1);
}

foundation::Bytes Image::jpegData(double quality) const {
  if (!d_) return {};
  QImage img = normalized().d_->image;
  if (img.hasAlphaChannel()) {
    // JPEG has no alpha: flatten onto white rather than letting transparent pixels turn black.
    QImage flat(img.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter p(&flat);
    p.drawImage(0, 0, img);
    // The painter must let go of flat before img shares its pixels.
    p.end();
    img = flat;
  }
  // Maps 0 to 1 onto Qt's 0 to 100: 0.8 gives 80, and 1.5 is clamped to 100.
  const int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
  return encode(img, "JPEG", q);
}

bool Image::writePNG(const std::string& path) const {
  if (!d_) return false;
  return normalized().d_->image.save(QString::fromStdString(path), "PNG");
}

Color Image::pixel(int x, int y) const {
  // Coordinates count stored pixels, before the orientation is applied. Outside the bitmap the
  // answer is clear, not an error.
  if (!d_ || x < 0 || y < 0 || x >= d_->image.width() || y >= d_->image.height()) return Color::clear();
  const QColor c = QColor::fromRgba(d_->image.pixel(x, y));
  return Color(c.redF(), c.greenF(), c.blueF(), c.alphaF());
}

Color Image::colorAt(Point p) const {
  if (!d_) return Color::clear();
  // For a turned image this builds the whole upright bitmap on each call, so reading many points
  // is cheaper on an image normalized once beforehand.
  const Image up = normalized();
  // floor rather than a plain cast: x = -0.2 at scale 2 is -0.4 and must become -1, which pixel()
  // answers with clear. A cast would give 0 and read the first column.
  return up.pixel(static_cast<int>(std::floor(p.x * d_->scale)), static_cast<int>(std::floor(p.y * d_->scale)));
}

}  // namespace views
