/*
 * Converts text to QR modules, modules to an image and an image back to text. The coding itself is
 * done by a codec that qrCodec() takes from a separately loaded library; encode() adds the quiet
 * zone to its result, generate() paints that matrix, and decode() hands it an image as grey bytes.
 * Without the codec the results are simply empty.
 */
#include "platform/views/QRCode.h"

#include <dlfcn.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "platform/foundation/ProgramLibrary.h"
#include "platform/views/Internal.h"
#include "platform/views/qr/QRCodec.h"

namespace views {

namespace {

// The codec library, loaded at the first QR code; null (and said once on stderr) when it cannot be loaded, and every
// QR code then fails as a text that cannot be encoded or an image without a code.
const qr::Codec* qrCodec() {
  static const qr::Codec* loaded = nullptr;
  static std::once_flag once;
  // Runs once per process, and a failed load is remembered too: later calls return null without
  // trying again.
  std::call_once(once, [] {
    std::string why;
    void* library = foundation::openProgramLibrary(KOLUMTA_QRCODE_PATH, "QR code", &why);
    using Entry = const qr::Codec* (*)();
    auto entry = library ? reinterpret_cast<Entry>(::dlsym(library, "kolumta_qrcode")) : nullptr;
    const qr::Codec* codec = entry ? entry() : nullptr;
    if (codec && codec->version == qr::kVersion) {
      loaded = codec;
      return;
    }
    if (library) why = "The QR code library " + std::string(KOLUMTA_QRCODE_PATH) + " does not belong to this program.";
    std::fprintf(stderr, "views: %s\n", why.c_str());
  });
  return loaded;
}

}  // namespace

QRCode::Matrix QRCode::encode(const std::string& text, int margin) {
  Matrix m;
  if (margin < 0) margin = 0;
  const qr::Codec* c = qrCodec();
  int inner = 0;
  std::vector<bool> modules;
  if (!c || !c->encode(text, &inner, &modules)) return m;
  // The quiet zone is whatever stays false. With 21 modules and a margin of 1 the size is 23, and
  // module (0, 0) lands at index 1 * 23 + 1 = 24.
  m.size = inner + 2 * margin;
  m.dark.assign(static_cast<std::size_t>(m.size) * m.size, false);
  for (int y = 0; y < inner; ++y)
    for (int x = 0; x < inner; ++x)
      if (modules[static_cast<std::size_t>(y) * inner + x])
        m.dark[static_cast<std::size_t>(y + margin) * m.size + (x + margin)] = true;
  return m;
}

Image QRCode::generate(const std::string& text, double size, const Color& color, int margin) {
  const Matrix m = encode(text, margin);
  if (m.size == 0 || !std::isfinite(size)) return {};
  const double scale = size / m.size;
  // For 23 modules, size 100 gives a scale of about 4.35; size 20 gives less than 1, where some
  // modules would get no pixel.
  if (scale < 1) return {};
  const int pixels = detail::pixelsFor(m.size * scale, 1);
  if (pixels <= 0) return {};
  QImage img(pixels, pixels, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  const QRgb dark = detail::toQColor(color).rgba();
  for (int y = 0; y < pixels; ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    // Clamped because rounding could otherwise yield m.size, one past the last module.
    const int my = std::min(static_cast<int>(y / scale), m.size - 1);
    for (int x = 0; x < pixels; ++x) {
      const int mx = std::min(static_cast<int>(x / scale), m.size - 1);
      if (m.at(mx, my)) row[x] = dark;
    }
  }
  return detail::fromQImage(img, 1, ImageOrientation::Up);
}

std::optional<std::string> QRCode::decode(const Image& image) {
  if (!image) return std::nullopt;
  // Upright, over white, in grey: what a camera would see of a code printed on paper.
  const QImage& source = detail::qimage(image.normalized());
  QImage flat(source.size(), QImage::Format_RGB32);
  flat.fill(Qt::white);
  {
    QPainter p(&flat);
    p.drawImage(0, 0, source);
  }
  const QImage grey = flat.convertToFormat(QImage::Format_Grayscale8);
  const qr::Codec* c = qrCodec();
  if (!c) return std::nullopt;
  // Rows may be padded, so the line length is passed besides the width.
  return c->decode(grey.constBits(), grey.width(), grey.height(), static_cast<int>(grey.bytesPerLine()));
}

}  // namespace views
