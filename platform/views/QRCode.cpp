#include "platform/views/QRCode.h"

#include <qrencode.h>

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>

#include "platform/views/Internal.h"

namespace views {

QRCode::Matrix QRCode::encode(const std::string& text, int margin) {
  Matrix m;
  if (margin < 0) margin = 0;
  // encodeData takes the bytes as they are (8-bit mode), so any UTF-8 text and even NUL bytes survive.
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(
      QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                        QR_ECLEVEL_M),
      QRcode_free);
  if (!code) return m;
  const int inner = code->width;
  m.size = inner + 2 * margin;
  m.dark.assign(static_cast<std::size_t>(m.size) * m.size, false);
  for (int y = 0; y < inner; ++y)
    for (int x = 0; x < inner; ++x)
      if (code->data[y * inner + x] & 1) m.dark[static_cast<std::size_t>(y + margin) * m.size + (x + margin)] = true;
  return m;
}

Image QRCode::generate(const std::string& text, double size, const Color& color, int margin) {
  const Matrix m = encode(text, margin);
  if (m.size == 0 || !std::isfinite(size)) return {};
  const double scale = size / m.size;
  if (scale < 1) return {};
  const int pixels = detail::pixelsFor(m.size * scale, 1);
  if (pixels <= 0) return {};
  QImage img(pixels, pixels, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  const QRgb dark = detail::toQColor(color).rgba();
  for (int y = 0; y < pixels; ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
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
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(true);
  const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                              static_cast<int>(grey.bytesPerLine()));
  const auto result = ZXing::ReadBarcode(view, hints);
  if (!result.isValid()) return std::nullopt;
  return result.text();
}

}  // namespace views
