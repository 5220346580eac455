#include <gtest/gtest.h>

#include "platform/views/Painter.h"
#include "platform/views/QRCode.h"

namespace qrcodetest {

using namespace views;

TEST(QRCode, GeneratedImagesDecodeBackToTheirText) {
  for (const std::string text : {"https://example.com/join?class=12345", "班级二维码：三年二班 ✓", "x"}) {
    SCOPED_TRACE(text);
    const Image img = QRCode::generate(text, 230, Color::rgb(20, 90, 200));
    ASSERT_TRUE(img);
    EXPECT_EQ(QRCode::decode(img), text);
  }
}

TEST(QRCode, ModulesAreSharpBlocksInTheColourOnTransparency) {
  const auto m = QRCode::encode("x");
  ASSERT_EQ(m.size, 23);  // version 1 (21 modules) and a quiet zone of one module
  const Image img = QRCode::generate("x", 230, Color::rgb(200, 10, 30));
  ASSERT_TRUE(img);
  EXPECT_EQ(img.pixelWidth(), 230);
  EXPECT_EQ(img.pixelHeight(), 230);
  EXPECT_EQ(img.scale(), 1);
  // Every pixel of a module's 10 × 10 block has the module's colour.
  for (int my = 0; my < m.size; ++my)
    for (int mx = 0; mx < m.size; ++mx)
      for (const auto& [dx, dy] : {std::pair{0, 0}, {9, 9}, {0, 9}, {5, 3}}) {
        const Color c = img.pixel(mx * 10 + dx, my * 10 + dy);
        if (m.at(mx, my)) {
          ASSERT_EQ(c.argb(), Color::rgb(200, 10, 30).argb()) << mx << "," << my;
        } else {
          ASSERT_EQ(c.alpha(), 0) << mx << "," << my;
        }
      }
  // The quiet zone is light; the finder pattern's corner is dark.
  EXPECT_FALSE(m.at(0, 0));
  EXPECT_TRUE(m.at(1, 1));
}

TEST(QRCode, ASizeThatIsNotAMultipleKeepsNearestNeighbourBlocks) {
  const auto m = QRCode::encode("x");
  const Image img = QRCode::generate("x", 100, Color::black());
  ASSERT_TRUE(img);
  EXPECT_EQ(img.pixelWidth(), 100);
  const double scale = 100.0 / m.size;
  for (int x = 0; x < 100; ++x) {
    const int mx = static_cast<int>(x / scale);
    ASSERT_EQ(img.pixel(x, 40).alpha() > 0, m.at(mx, static_cast<int>(40 / scale))) << x;
  }
  EXPECT_EQ(QRCode::decode(img), "x");
}

TEST(QRCode, FailuresGiveNothing) {
  EXPECT_FALSE(QRCode::generate("x", 10));  // below one pixel per module
  EXPECT_FALSE(QRCode::generate(std::string(8000, 'a'), 300));  // too long for any QR code
  EXPECT_EQ(QRCode::encode(std::string(8000, 'a')).size, 0);
  EXPECT_EQ(QRCode::decode(Image()), std::nullopt);
  EXPECT_EQ(QRCode::decode(Image::solid(Color::white(), {50, 50})), std::nullopt);
  // A code drawn on a larger picture, off centre, is still found.
  const Image code = QRCode::generate("在图中", 120);
  const Image photo = Image::draw({300, 200}, 1, true, [&](Painter& p) { p.drawImage(code, Point{150, 40}); });
  EXPECT_EQ(QRCode::decode(photo), "在图中");
}

}  // namespace qrcodetest
