/*
 * Turns a size query into limits and shrinks a stored picture to fit them, written out as a JPEG.
 * Both functions give nullopt for input they cannot use.
 */
#include "sandbox/Pictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <regex>

namespace sandbox {

std::optional<PictureSize> parsePictureSize(const std::string& query) {
  static const std::regex form(R"(imageView2/0(?:/w/([1-9][0-9]{0,4}))?(?:/h/([1-9][0-9]{0,4}))?(?:/q/([1-9][0-9]?|100))?)");
  std::smatch m;
  // The whole query must match, and a quality alone is not enough. At most five digits get
  // through, so stoi cannot overflow.
  if (!std::regex_match(query, m, form) || (!m[1].matched && !m[2].matched)) return std::nullopt;
  PictureSize size;
  if (m[1].matched) size.width = std::stoi(m[1].str());
  if (m[2].matched) size.height = std::stoi(m[2].str());
  if (m[3].matched) size.quality = std::stoi(m[3].str());
  return size;
}

std::optional<std::string> sizedPicture(const std::string& data, const PictureSize& limit) {
  QBuffer source;
  source.setData(data.data(), static_cast<qsizetype>(data.size()));
  source.open(QIODevice::ReadOnly);
  QImageReader reader(&source);
  const QSize full = reader.size();
  if (!full.isValid() || full.isEmpty()) return std::nullopt;
  // The tighter limit wins: 4000x3000 within 1000x600 gives 0.25, then 0.2, so 800x600. Starting
  // at 1 rules out enlarging, and a side that rounds to 0 becomes 1.
  double scale = 1;
  if (limit.width > 0) scale = std::min(scale, double(limit.width) / full.width());
  if (limit.height > 0) scale = std::min(scale, double(limit.height) / full.height());
  const QSize target(std::max(1, int(std::lround(full.width() * scale))), std::max(1, int(std::lround(full.height() * scale))));
  // Has to be set before read, which decodes to this size.
  if (target != full) reader.setScaledSize(target);
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  // A picture with transparency shows white where it is clear, as a JPEG cannot carry it.
  if (image.hasAlphaChannel()) {
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    // The temporary painter ends with this statement, so painting is finished before flat is
    // moved.
    QPainter(&flat).drawImage(0, 0, image);
    image = std::move(flat);
  }
  QByteArray out;
  QBuffer sink(&out);
  sink.open(QIODevice::WriteOnly);
  QImageWriter writer(&sink, "jpeg");
  writer.setQuality(limit.quality);
  if (!writer.write(image)) return std::nullopt;
  return out.toStdString();
}

}  // namespace sandbox
