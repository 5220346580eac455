#pragma once
// Images: an immutable bitmap handle (cheap to copy) with a scale (pixels per point), an orientation and optional
// cap insets for resizable (stretched or tiled) drawing. A default-constructed Image is "no image".
#include <functional>
#include <memory>
#include <optional>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/JsonFwd.h"
#include "platform/views/Color.h"
#include "platform/views/Geometry.h"

namespace views {

class Painter;

enum class ImageOrientation { Up, Down, Left, Right, UpMirrored, DownMirrored, LeftMirrored, RightMirrored };
enum class ResizingMode { Tile, Stretch };

class Image;

// The size a picture is decoded to, in pixels. The bitmap keeps the file's aspect ratio (orientation applied) and is
// the largest that fits in the box (Fit: shown whole) or the smallest that covers it (Fill: cropped to its frame),
// never larger than the file. A box with a side of 0 or less (the default) decodes at the file's own size. A JPEG is
// then decoded at the reduced size directly, without a bitmap of the whole file in between.
struct DecodeSize {
  enum class Mode { Fit, Fill };
  int width = 0;
  int height = 0;
  Mode mode = Mode::Fit;

  // The box of a frame of `points` drawn at `scale` pixels per point: pixels rounded up, at least one; a side that
  // is not finite or beyond 16384 pixels gives the file's own size.
  static DecodeSize fit(Size points, double scale);
  static DecodeSize fill(Size points, double scale);
  bool isOriginal() const { return width <= 0 || height <= 0; }
  // The pixel size a picture of `width` × `height` pixels (upright) decodes to.
  std::pair<int, int> targetFor(int width, int height) const;
  // Names the size class in cache keys: empty for the file's own size, else "#fit=WxH" or "#fill=WxH".
  std::string key() const;
  friend bool operator==(const DecodeSize&, const DecodeSize&) = default;
};

// The most pixels a picture's header may claim: 64 megapixels (8192 × 8192). That is twice an 8K screen and above
// every camera's usual photo (12 to 50 megapixels), and its whole bitmap at 4 bytes a pixel, 256 MiB, is the most a
// decode may hold (a format that cannot decode at a reduced size, such as PNG, decodes whole before scaling). A
// larger claim (a 20000 × 20000 picture, or a forged header) is refused from the header alone, before any bitmap
// is allocated.
inline constexpr std::int64_t kMaxDecodePixels = 64LL * 1024 * 1024;

// The frames of an animated image (GIF) with the time each one shows.
struct ImageFrames {
  std::vector<Image> frames;
  std::vector<double> delays;  // seconds, one per frame
  int loopCount = 0;           // 0: for ever
  double totalDuration() const;
};

class Image {
 public:
  Image() = default;

  // Named images of the bundle. Looks for "<name>@<scale>x.png" (the screen scale first, then 2, 3, 1), "<name>.png",
  // then "<name>" as given (any extension: png, jpg, gif); results are cached by name. Null when nothing matches.
  static Image named(const std::string& name);
  // Where named() looks: a directory, or a resolver that maps a file name (e.g. "icon@2x.png") to a full path.
  static void setResourceDirectory(const std::string& dir);
  static void setResourceResolver(std::function<std::optional<std::string>(const std::string& fileName)> resolver);
  // The scale preferred by named() (the main screen's scale; 2 by default).
  static void setPreferredScale(double scale);
  static void clearNamedCache();

  // Decodes PNG, JPEG or GIF (first frame) at `size` (see DecodeSize). `scale` 0 takes it from an "@2x"/"@3x"
  // file name, else 1. Null on a missing file, undecodable data, or a header claiming more than kMaxDecodePixels.
  static Image fromFile(const std::string& path, double scale = 0, const DecodeSize& size = {});
  static Image fromBytes(const foundation::Bytes& data, double scale = 1, const DecodeSize& size = {});
  // Every frame of an animated image (a still image gives one frame); empty when undecodable or larger than
  // kMaxDecodePixels. Frames without a delay show for 0.1 s.
  static ImageFrames framesFromFile(const std::string& path, double scale = 0);
  static ImageFrames framesFromBytes(const foundation::Bytes& data, double scale = 1);
  // A bitmap of `size` points filled with `color`.
  static Image solid(const Color& color, Size size, double scale = 1);
  // A new bitmap of `size` points drawn by `draw` (the painter starts transparent unless `opaque`, whose background is
  // white). This is the way to redraw, recolour or compose images.
  static Image draw(Size size, double scale, bool opaque, const std::function<void(Painter&)>& draw);

  bool isNull() const { return !d_; }
  explicit operator bool() const { return d_ != nullptr; }
  // Size in points, orientation applied (a Left/Right image has width and height swapped).
  Size size() const;
  double scale() const;
  ImageOrientation orientation() const;
  int pixelWidth() const;   // of the stored bitmap, orientation not applied
  int pixelHeight() const;
  bool hasAlpha() const;
  // Whether every pixel is opaque (no alpha channel, or every alpha 255); found once per bitmap. False when null.
  bool isOpaque() const;

  // The same pixels with another scale or orientation.
  Image withScale(double scale, std::optional<ImageOrientation> orientation = std::nullopt) const;
  // Drawn with its centre stretched (or tiled) and the cap insets (in points) kept as they are.
  Image resizable(const EdgeInsets& capInsets, ResizingMode mode = ResizingMode::Tile) const;
  bool isResizable() const;
  EdgeInsets capInsets() const;
  ResizingMode resizingMode() const;

  // New bitmaps (orientation applied, result upright): scaled to a size in points (same scale), rotated by radians
  // (clockwise; the bitmap grows to hold the rotated image), cropped to a rectangle in points (clamped to the image).
  Image scaledTo(Size size) const;
  Image rotated(double radians) const;
  Image cropped(const Rect& rect) const;
  // The upright bitmap: orientation applied.
  Image normalized() const;

  // Encoded data; empty on failure. JPEG quality is 0…1.
  foundation::Bytes pngData() const;
  foundation::Bytes jpegData(double quality) const;
  bool writePNG(const std::string& path) const;

  // The colour of the pixel at (x, y) of the stored bitmap (unpremultiplied). Clear outside.
  Color pixel(int x, int y) const;
  // Colour at a point in the upright image (orientation applied).
  Color colorAt(Point p) const;

  // Same bitmap data and parameters.
  bool sameAs(const Image& other) const { return d_ == other.d_; }

  struct Data;
  explicit Image(std::shared_ptr<const Data> d) : d_(std::move(d)) {}
  const Data* data() const { return d_.get(); }

 private:
  std::shared_ptr<const Data> d_;
};

}  // namespace views
