// The picture store's size query: the cards ask for a smaller copy of a stored picture, the full-screen viewer for
// the original.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include "contract/Contract.h"
#include "sandbox/wire/FormBody.h"
#include "tests/sandbox/SandboxFixture.h"

namespace sandboxtest {
namespace {

using PictureSizeTest = SandboxFixture;

QByteArray encoded(const QImage& image, const char* format) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format, 95));
  return out;
}

TEST_F(PictureSizeTest, TheSizeQueryAnswersASmallerJpegAndAnyOtherQueryIsRefused) {
  // A photo 1200×800, and a picture 300×600 whose lower half is clear; stored as the upload keeps them.
  QImage photo(1200, 800, QImage::Format_RGB32);
  for (int y = 0; y < photo.height(); ++y)
    for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
  QImage clear(300, 600, QImage::Format_ARGB32);
  clear.fill(Qt::transparent);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x) clear.setPixel(x, y, qRgb(0, 0, 200));
  const QString uploads = dir.path() + "/uploads";
  ASSERT_TRUE(QDir().mkpath(uploads));
  const std::pair<const char*, QByteArray> files[] = {
      {"photo.jpg", encoded(photo, "JPEG")}, {"clear.png", encoded(clear, "PNG")}, {"notes", "JPEGDATA"}};
  for (const auto& [name, data] : files) {
    QFile file(uploads + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
  }

  const auto& contract = contract::Contract::shared();
  const contract::Operation* op = contract.operationAtPath("/files/photo.jpg");
  ASSERT_TRUE(op) << "the contract describes the picture GET";

  struct Case {
    const char* file;
    const char* query;  // "" for none
    int status;
    QSize size;           // of the picture answered; empty: the stored bytes come back as they are
  } cases[] = {
      {"photo.jpg", "", 200, {}},
      {"photo.jpg", "imageView2/0/w/280/q/80", 200, {280, 187}},
      {"photo.jpg", "imageView2/0/h/640/q/80", 200, {960, 640}},
      {"photo.jpg", "imageView2/0/w/280/h/100/q/80", 200, {150, 100}},
      {"photo.jpg", "imageView2/0/w/225", 200, {225, 150}},
      {"photo.jpg", "imageView2/0/w/5000/q/80", 200, {1200, 800}},  // never enlarged
      {"clear.png", "imageView2/0/w/100/q/90", 200, {100, 200}},
      {"clear.png", "", 200, {}},
      {"notes", "imageView2/0/w/280/q/80", 200, {}},  // not a picture: served as stored
      {"nothing.jpg", "imageView2/0/w/280/q/80", 404, {}},
      // Malformed queries: refused, as the contract describes only the size query.
      {"photo.jpg", "imageView2/0/w/0/q/80", 400, {}},
      {"photo.jpg", "imageView2/0/q/80", 400, {}},
      {"photo.jpg", "imageView2/1/w/280/q/80", 400, {}},
      {"photo.jpg", "imageView2/0/w/280/q/101", 400, {}},
      {"photo.jpg", "imageView2/0/w/abc/q/80", 400, {}},
      {"photo.jpg", "imageView2/0/h/100/w/280", 400, {}},
      {"photo.jpg", "imageView2/0/w/280/w/10", 400, {}},
      {"photo.jpg", "imageView2/0/w/280/q/80/", 400, {}},
      {"photo.jpg", "w=280&q=80", 400, {}},
      {"photo.jpg", "imageView2/0/w/999999", 400, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + "?" + c.query);
    const auto answer = request("GET", std::string("files/") + c.file + (*c.query ? "?" : "") + c.query);
    ASSERT_EQ(answer.status, c.status) << answer.raw.substr(0, 200);
    // The sandbox refuses exactly the queries the contract does not allow.
    EXPECT_EQ(contract.checkRequest(*op, "GET", wire::parseForm(c.query)).empty(), c.status != 400);
    if (c.status != 200) {
      EXPECT_TRUE(answer.body.is_object() && answer.body.contains("error")) << answer.raw;
      continue;
    }
    const QByteArray raw = QByteArray::fromStdString(answer.raw);
    if (c.size.isEmpty()) {
      for (const auto& [name, data] : files) {
        if (std::string(name) == c.file) {
          EXPECT_EQ(raw, data) << "the stored bytes";
        }
      }
      continue;
    }
    EXPECT_TRUE(raw.startsWith("\xFF\xD8")) << "a JPEG";
    const QImage got = QImage::fromData(raw);
    ASSERT_FALSE(got.isNull());
    EXPECT_EQ(got.size(), c.size);
  }

  // The clear half of a picture shows white; the quality asked for is the one given.
  const QImage flat = QImage::fromData(QByteArray::fromStdString(request("GET", "files/clear.png?imageView2/0/w/100").raw));
  ASSERT_FALSE(flat.isNull());
  EXPECT_GT(qBlue(flat.pixel(50, 20)), 150);
  EXPECT_LT(qRed(flat.pixel(50, 20)), 60);
  EXPECT_GT(qRed(flat.pixel(50, 180)), 240);
  EXPECT_GT(qGreen(flat.pixel(50, 180)), 240);
  const auto low = request("GET", "files/photo.jpg?imageView2/0/w/600/q/10").raw.size();
  const auto high = request("GET", "files/photo.jpg?imageView2/0/w/600/q/95").raw.size();
  EXPECT_LT(low * 2, high);
}

}  // namespace
}  // namespace sandboxtest
