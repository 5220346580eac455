#pragma once
// Pictures judged by the pixels a screen shows: a screenshot of the running app, and how far the part of it under a
// picture tile is from the picture drawn filling that tile.
#include <QByteArray>
#include <QImage>

#include <cmath>
#include <cstdlib>

#include "platform/foundation/Strings.h"
#include "tests/e2e/AppProcess.h"

namespace e2e {

// The app's screen, one pixel per device pixel; null when the app sent no picture.
inline QImage screenOf(AppProcess& app) {
  const Json shot = app.command({{"cmd", "screenshot"}});
  const auto png = foundation::str::base64Decode(shot.value("png", ""));
  if (!png) return {};
  return QImage::fromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size()), "PNG")
      .convertToFormat(QImage::Format_RGB32);
}

// The mean difference per colour channel (0–255) between the part of the screen under a view's frame (in points)
// and the picture drawn into it filling it (its middle part, as a tile shows it). The frame's outer two points
// are left out (rounded corners).
inline double difference(const QImage& screen, const Json& frame, const QImage& picture) {
  if (screen.isNull() || picture.isNull()) return 255;
  const double scale = screen.width() / 375.0;
  const int x = static_cast<int>(std::lround((frame[0].get<double>() + 2) * scale));
  const int y = static_cast<int>(std::lround((frame[1].get<double>() + 2) * scale));
  const int w = static_cast<int>(std::lround((frame[2].get<double>() - 4) * scale));
  const int h = static_cast<int>(std::lround((frame[3].get<double>() - 4) * scale));
  if (w < 8 || h < 8 || x < 0 || y < 0 || x + w > screen.width() || y + h > screen.height()) return 255;
  const QImage filled = picture.scaled(w, h, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  const QImage expected = filled.copy((filled.width() - w) / 2, (filled.height() - h) / 2, w, h);
  double sum = 0;
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      const QRgb a = screen.pixel(x + i, y + j), b = expected.pixel(i, j);
      sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    }
  }
  return sum / (3.0 * w * h);
}

// Close enough for two different scalings of the same picture; a grey tile or another picture is far off.
inline constexpr double kSamePicture = 24;

}  // namespace e2e
