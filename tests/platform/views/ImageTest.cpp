#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <vector>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string_view>

#include "platform/views/Image.h"
#include "platform/views/Internal.h"
#include "platform/views/Painter.h"

// Qt comes last: its keyword macros (signals, slots) would otherwise rewrite names in the headers above.
#include <QImage>

namespace imagetest {

using namespace views;

::testing::AssertionResult sameColor(const Color& got, const Color& want, double tol = 0.01) {
  if (std::fabs(got.r() - want.r()) <= tol && std::fabs(got.g() - want.g()) <= tol &&
      std::fabs(got.b() - want.b()) <= tol && std::fabs(got.alpha() - want.alpha()) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << ", want " << want;
}

// Left half red, right half blue.
Image halves(Size s, double scale) {
  return Image::draw(s, scale, false, [&](Painter& p) {
    p.setFillColor(Color::red());
    p.fillRect(Rect(0, 0, s.width / 2, s.height));
    p.setFillColor(Color::blue());
    p.fillRect(Rect(s.width / 2, 0, s.width / 2, s.height));
  });
}

class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("kolumta-views-img-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Image::solid(Color::red(), {4, 4}, 1).writePNG((dir / "dot.png").string());
    Image::solid(Color::blue(), {4, 4}, 2).writePNG((dir / "dot@2x.png").string());
    Image::solid(Color::green(), {3, 3}, 1).writePNG((dir / "only1x.png").string());
    const auto jpeg = Image::solid(Color::white(), {8, 8}, 1).jpegData(0.9);
    std::ofstream(dir / "photo.jpg", std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                             static_cast<std::streamsize>(jpeg.size()));
    Image::setResourceDirectory(dir.string());
    Image::setPreferredScale(2);
  }
  void TearDown() override {
    Image::setResourceDirectory("");
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
};

TEST_F(Resources, NamedImagesPreferTheScreenScale) {
  const Image dot = Image::named("dot");
  ASSERT_FALSE(dot.isNull());
  EXPECT_EQ(dot.scale(), 2);
  EXPECT_EQ(dot.size(), (Size{4, 4}));
  EXPECT_TRUE(sameColor(dot.colorAt({1, 1}), Color::blue()));
  const Image one = Image::named("only1x");
  EXPECT_EQ(one.scale(), 1);
  EXPECT_EQ(one.size(), (Size{3, 3}));
  EXPECT_FALSE(Image::named("photo").isNull());  // other extensions
  EXPECT_TRUE(Image::named("missing").isNull());
  EXPECT_TRUE(Image::named("").isNull());
  // A resolver takes the place of the directory.
  std::vector<std::string> asked;
  Image::setResourceResolver([&](const std::string& file) -> std::optional<std::string> {
    asked.push_back(file);
    if (file == "alias@2x.png") return (dir / "dot@2x.png").string();
    return std::nullopt;
  });
  EXPECT_EQ(Image::named("alias").scale(), 2);
  EXPECT_EQ(asked.front(), "alias@2x.png");
}

TEST(Image, DecodeEncodeRoundTripsAndRejectsGarbage) {
  const Image src = halves({10, 6}, 1);
  const Image png = Image::fromBytes(src.pngData());
  ASSERT_FALSE(png.isNull());
  EXPECT_TRUE(sameColor(png.colorAt({1, 1}), Color::red()));
  EXPECT_TRUE(sameColor(png.colorAt({9, 5}), Color::blue()));
  const auto lo = src.jpegData(0.1), hi = src.jpegData(1.0);
  ASSERT_FALSE(lo.empty());
  EXPECT_LT(lo.size(), hi.size());
  const Image jpg = Image::fromBytes(hi);
  EXPECT_TRUE(sameColor(jpg.colorAt({1, 3}), Color::red(), 0.1));
  // Transparent pixels become white in a JPEG, not black.
  const Image clear = Image::solid(Color::clear(), {4, 4});
  EXPECT_TRUE(sameColor(Image::fromBytes(clear.jpegData(0.9)).colorAt({2, 2}), Color::white(), 0.05));
  EXPECT_TRUE(Image::fromBytes({1, 2, 3, 4, 5}).isNull());
  EXPECT_TRUE(Image::fromBytes({}).isNull());
  EXPECT_TRUE(Image::fromFile("/nonexistent/file.png").isNull());
  EXPECT_TRUE(Image().pngData().empty());
}

TEST(Image, ScaleRotateCropAndOrientation) {
  const Image src = halves({10, 6}, 2);  // 20 × 12 pixels
  EXPECT_EQ(src.pixelWidth(), 20);
  const Image small = src.scaledTo({5, 3});
  EXPECT_EQ(small.pixelWidth(), 10);
  EXPECT_EQ(small.size(), (Size{5, 3}));
  const Image right = src.cropped({5, 0, 5, 6});
  EXPECT_EQ(right.size(), (Size{5, 6}));
  EXPECT_TRUE(sameColor(right.colorAt({1, 1}), Color::blue()));
  EXPECT_EQ(src.cropped({8, 0, 100, 100}).size(), (Size{2, 6}));  // clamped
  EXPECT_TRUE(src.cropped({50, 50, 5, 5}).isNull());
  // A quarter turn clockwise: the red left half goes to the top.
  const Image turned = src.rotated(std::numbers::pi / 2);
  EXPECT_NEAR(turned.size().width, 6, 0.5);
  EXPECT_NEAR(turned.size().height, 10, 0.5);
  EXPECT_TRUE(sameColor(turned.colorAt({3, 1}), Color::red()));
  EXPECT_TRUE(sameColor(turned.colorAt({3, 9}), Color::blue()));
  // Orientation swaps the size and is applied by drawing.
  const Image left = src.withScale(2, ImageOrientation::Right);
  EXPECT_EQ(left.size(), (Size{6, 10}));
  EXPECT_TRUE(sameColor(left.normalized().colorAt({3, 1}), Color::red()));
}

TEST(Image, ResizableImagesKeepTheirCaps) {
  // A 10 × 10 image: a 2-point black frame around white.
  const Image framed = Image::draw({10, 10}, 1, false, [](Painter& p) {
    p.setFillColor(Color::black());
    p.fillRect(Rect(0, 0, 10, 10));
    p.setFillColor(Color::white());
    p.fillRect(Rect(2, 2, 6, 6));
  });
  const Image stretchy = framed.resizable({2, 2, 2, 2}, ResizingMode::Stretch);
  EXPECT_TRUE(stretchy.isResizable());
  const Image big = Image::draw({40, 20}, 1, false, [&](Painter& p) { p.drawImage(stretchy, Rect(0, 0, 40, 20)); });
  EXPECT_TRUE(sameColor(big.colorAt({1, 10}), Color::black()));    // left cap stays 2 wide
  EXPECT_TRUE(sameColor(big.colorAt({3, 10}), Color::white()));    // centre stretched
  EXPECT_TRUE(sameColor(big.colorAt({38.5, 10}), Color::black()));  // right cap
  EXPECT_TRUE(sameColor(big.colorAt({20, 19}), Color::black()));   // bottom cap
  // Tiling repeats the centre instead of stretching it.
  const Image stripes = Image::draw({4, 4}, 1, false, [](Painter& p) {
    p.setFillColor(Color::red());
    p.fillRect(Rect(0, 0, 2, 4));
    p.setFillColor(Color::blue());
    p.fillRect(Rect(2, 0, 2, 4));
  });
  const Image tiled = Image::draw({12, 4}, 1, false, [&](Painter& p) { p.tileImage(stripes, Rect(0, 0, 12, 4)); });
  EXPECT_TRUE(sameColor(tiled.colorAt({4.5, 2}), Color::red()));
  EXPECT_TRUE(sameColor(tiled.colorAt({6.5, 2}), Color::blue()));
}

TEST(Image, SolidImagesAndPaths) {
  const Image s = Image::solid(Color::rgb(10, 20, 30), {3, 2}, 2);
  EXPECT_EQ(s.pixelWidth(), 6);
  EXPECT_EQ(s.pixelHeight(), 4);
  EXPECT_TRUE(sameColor(s.pixel(5, 3), Color::rgb(10, 20, 30)));
  EXPECT_TRUE(sameColor(s.pixel(6, 0), Color::clear()));  // outside
  // Arcs, rounded rectangles and ellipses as paths.
  Path ring;
  ring.addArc({50, 50}, 40, 0, 2 * std::numbers::pi);
  ring.close();
  EXPECT_TRUE(ring.contains({50, 50}));
  EXPECT_FALSE(ring.contains({95, 95}));
  EXPECT_TRUE(nearlyEqual(ring.bounds(), Rect(10, 10, 80, 80), 0.5));
  Path half;  // the lower half: clockwise from 0 to π passes through +y
  half.addArc({0, 0}, 10, 0, std::numbers::pi, true);
  half.close();
  EXPECT_TRUE(half.contains({0, 5}));
  EXPECT_FALSE(half.contains({0, -5}));
  const Path rr = Path::roundedRect(Rect(0, 0, 20, 20), 5);
  EXPECT_FALSE(rr.contains({0.5, 0.5}));
  EXPECT_TRUE(rr.contains({10, 0.5}));
}

TEST(Image, DecodesGif) {
  // A 1 × 1 GIF whose only pixel is red.
  const foundation::Bytes gif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                                 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00,
                                 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  const Image img = Image::fromBytes(gif);
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.size(), (Size{1, 1}));
  EXPECT_TRUE(sameColor(img.pixel(0, 0), Color::red()));
}

TEST(Image, ImpossibleSizesGiveNoImage) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(Image::solid(Color::red(), {1e12, 10}).isNull());
  EXPECT_TRUE(Image::solid(Color::red(), {inf, 10}).isNull());
  EXPECT_TRUE(Image::solid(Color::red(), {std::nan(""), 10}).isNull());
  EXPECT_TRUE(Image::draw({10, 1e9}, 2, false, [](Painter&) {}).isNull());
  EXPECT_TRUE(Image::solid(Color::red(), {10, 10}).scaledTo({1e9, 1}).isNull());
  EXPECT_FALSE(Image::solid(Color::red(), {0, 0}).isNull());  // empty sizes give a one-pixel image
}

TEST(Image, StillImageAsFrames) {
  const auto frames = Image::framesFromBytes(Image::solid(Color::red(), {2, 2}).pngData());
  ASSERT_EQ(frames.frames.size(), 1u);
  EXPECT_EQ(frames.loopCount, 1);
  EXPECT_TRUE(Image::framesFromBytes({9, 9, 9}).frames.empty());
  EXPECT_TRUE(Image::framesFromFile("/nonexistent.gif").frames.empty());
}

TEST(Image, AnimatedGifFramesAndDelays) {
  // Two 1 × 1 frames, red for 0.1 s then green for 0.2 s, looping for ever.
  const foundation::Bytes gif = {
      0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00,  // header, screen
      0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00,                                            // red, green
      0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0x00, 0x00, 0x00,
      0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00,                                // 10 cs
      0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00,
      0x21, 0xF9, 0x04, 0x00, 0x14, 0x00, 0x00, 0x00,                                // 20 cs
      0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x4C, 0x01, 0x00,
      0x3B};
  const ImageFrames f = Image::framesFromBytes(gif);
  ASSERT_EQ(f.frames.size(), 2u);
  EXPECT_NEAR(f.delays[0], 0.1, 1e-9);
  EXPECT_NEAR(f.delays[1], 0.2, 1e-9);
  EXPECT_NEAR(f.totalDuration(), 0.3, 1e-9);
  EXPECT_EQ(f.loopCount, 0);
  EXPECT_TRUE(sameColor(f.frames[0].pixel(0, 0), Color::red()));
  EXPECT_TRUE(sameColor(f.frames[1].pixel(0, 0), Color::green()));
}

// A small real file whose header is rewritten to claim `width` × `height` pixels: its data ends long before such a
// picture would, so only the header's claim is large.
foundation::Bytes jpegClaiming(int width, int height) {
  foundation::Bytes jpeg = Image::solid(Color::white(), {16, 16}).jpegData(0.9);
  for (std::size_t i = 0; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {  // start of frame: length, precision, h, w
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no start of frame in the JPEG";
  return jpeg;
}

std::uint32_t crc32Of(const std::uint8_t* data, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The same for a PNG: the size sits in the IHDR chunk, whose checksum is made again.
foundation::Bytes pngClaiming(std::uint32_t width, std::uint32_t height) {
  foundation::Bytes png = Image::solid(Color::white(), {16, 16}).pngData();
  // Signature (8), IHDR length (4), "IHDR" (4), width (4), height (4), 5 more bytes, checksum (4).
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  const std::uint32_t crc = crc32Of(png.data() + 12, 17);
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return png;
}

// A JPEG whose EXIF orientation says the stored picture is to be turned a quarter clockwise (orientation 6).
foundation::Bytes turnedJpeg(const Image& stored) {
  const foundation::Bytes jpeg = stored.jpegData(0.9);
  const std::uint8_t exif[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,           // APP1, 34 bytes
                               'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,               // TIFF header
                               0x00, 0x01,                                                 // one entry
                               0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x00};                                    // no next IFD
  foundation::Bytes out(jpeg.begin(), jpeg.begin() + 2);  // SOI
  out.insert(out.end(), std::begin(exif), std::end(exif));
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

TEST(Image, DecodesAtTheSizeAskedAndNeverLargerThanTheFile) {
  EXPECT_EQ(DecodeSize::fill({92, 92}, 2), (DecodeSize{184, 184, DecodeSize::Mode::Fill}));
  EXPECT_EQ(DecodeSize::fit({375, 667}, 2), (DecodeSize{750, 1334, DecodeSize::Mode::Fit}));
  EXPECT_EQ(DecodeSize::fit({0, 10}, 2), (DecodeSize{1, 20, DecodeSize::Mode::Fit}));  // an empty frame: one pixel
  EXPECT_TRUE(DecodeSize::fit({std::numeric_limits<double>::infinity(), 10}, 2).isOriginal());
  EXPECT_EQ(DecodeSize::fill({92, 92}, 2).key(), "#fill=184x184");
  EXPECT_EQ(DecodeSize().key(), "");

  // 400 × 300 pixels, red on the left half and blue on the right.
  const Image source = halves({400, 300}, 1);
  const auto dir = std::filesystem::temp_directory_path() / ("kolumta-views-decode-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct Format {
    const char* name;
    foundation::Bytes data;
  } formats[] = {{"jpeg", source.jpegData(0.9)}, {"png", source.pngData()}};
  struct Case {
    const char* name;
    DecodeSize size;
    int width, height;
  } cases[] = {
      {"file's size", {}, 400, 300},
      {"fit in a square", {100, 100, DecodeSize::Mode::Fit}, 100, 75},
      {"fill a square", {100, 100, DecodeSize::Mode::Fill}, 134, 100},  // 133.3 rounded up: it covers the box
      {"fill a wide strip", {40, 10, DecodeSize::Mode::Fill}, 40, 30},
      {"fit in a box larger than the file", {1000, 1000, DecodeSize::Mode::Fit}, 400, 300},
      {"fill a box larger than the file", {500, 100, DecodeSize::Mode::Fill}, 400, 300},
  };
  for (const auto& f : formats) {
    const auto path = dir / (std::string("halves.") + f.name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.data.data()), static_cast<std::streamsize>(f.data.size()));
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(f.name) + ", " + c.name);
      for (const Image& image : {Image::fromBytes(f.data, 1, c.size), Image::fromFile(path.string(), 1, c.size)}) {
        ASSERT_TRUE(image);
        EXPECT_EQ(image.pixelWidth(), c.width);
        EXPECT_EQ(image.pixelHeight(), c.height);
        EXPECT_EQ(image.scale(), 1);
        // The whole picture, scaled: red on the left, blue on the right.
        EXPECT_TRUE(sameColor(image.pixel(2, c.height / 2), Color::red(), 0.1));
        EXPECT_TRUE(sameColor(image.pixel(c.width - 3, c.height / 2), Color::blue(), 0.1));
      }
    }
  }
  std::filesystem::remove_all(dir);

  // Stored 400 × 300 and turned: upright it is 300 wide and 400 high, red on top; the size applies upright.
  const foundation::Bytes turned = turnedJpeg(source);
  ASSERT_EQ(Image::fromBytes(turned).pixelWidth(), 300);
  struct Turned {
    DecodeSize size;
    int width, height;
  } turnedCases[] = {{{100, 100, DecodeSize::Mode::Fit}, 75, 100}, {{100, 100, DecodeSize::Mode::Fill}, 100, 134}};
  for (const auto& c : turnedCases) {
    SCOPED_TRACE(c.size.key());
    const Image image = Image::fromBytes(turned, 1, c.size);
    EXPECT_EQ(image.pixelWidth(), c.width);
    EXPECT_EQ(image.pixelHeight(), c.height);
    EXPECT_TRUE(sameColor(image.pixel(c.width / 2, 2), Color::red(), 0.1));
    EXPECT_TRUE(sameColor(image.pixel(c.width / 2, c.height - 3), Color::blue(), 0.1));
  }
}

// Whether every page of the range is mapped in the process (mincore answers ENOMEM for a range with a page that is
// not).
bool mapped(const void* address, std::size_t length) {
  const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
  const auto start = std::uintptr_t(address) / page * page;
  std::vector<unsigned char> resident((std::uintptr_t(address) + length - start + page - 1) / page);
  return ::mincore(reinterpret_cast<void*>(start), std::uintptr_t(address) + length - start, resident.data()) == 0 ||
         errno != ENOMEM;
}

TEST(Image, ADecodedPictureGoesBackToTheSystemWithItsLastHolder) {
  // 400 × 300 pixels decode to 469 KiB: a mapping of their own, not a block of the decoding thread's heap, which
  // would keep the pages once they are freed.
  const Image source = halves({400, 300}, 1);
  const auto dir = std::filesystem::temp_directory_path() / ("kolumta-views-mapped-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = (dir / "halves.png").string();
  ASSERT_TRUE(source.writePNG(path));
  struct Case {
    const char* name;
    std::function<Image()> decode;
  } cases[] = {
      {"bytes", [&] { return Image::fromBytes(source.jpegData(0.9)); }},
      {"bytes at a size", [&] { return Image::fromBytes(source.pngData(), 1, {300, 300, DecodeSize::Mode::Fill}); }},
      {"a file", [&] { return Image::fromFile(path); }},
      {"a frame", [&] { return Image::framesFromBytes(source.pngData()).frames.at(0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image image = c.decode();
    ASSERT_TRUE(image);
    const uchar* pixels = detail::qimage(image).constBits();
    const std::size_t length = std::size_t(detail::qimage(image).sizeInBytes());
    ASSERT_GE(length, 64u * 1024);
    EXPECT_EQ(std::uintptr_t(pixels) % std::uintptr_t(::sysconf(_SC_PAGESIZE)), 0u) << "the pixels begin a mapping";
    EXPECT_TRUE(sameColor(image.pixel(2, 150), Color::red(), 0.1));
    EXPECT_TRUE(sameColor(image.pixel(image.pixelWidth() - 3, 150), Color::blue(), 0.1));
    // A copy with another scale shares the pixels: they stay until the last holder lets go.
    Image copy = image.withScale(2);
    image = Image();
    ASSERT_TRUE(mapped(pixels, length));
    EXPECT_TRUE(sameColor(copy.pixel(2, 150), Color::red(), 0.1));
    copy = Image();
    EXPECT_FALSE(mapped(pixels, length)) << "the pages went back to the system when the last holder let go";
  }
  std::filesystem::remove_all(dir);
}

TEST(Image, AHeaderClaimingMorePixelsThanTheLimitIsRefused) {
  ASSERT_EQ(kMaxDecodePixels, 8192LL * 8192);
  const DecodeSize tile = DecodeSize::fill({92, 92}, 2);
  struct Case {
    const char* name;
    foundation::Bytes data;
    bool refused;
  } cases[] = {
      {"jpeg 20000 x 20000", jpegClaiming(20000, 20000), true},
      {"jpeg one row above the limit", jpegClaiming(8192, 8193), true},
      {"png 20000 x 20000", pngClaiming(20000, 20000), true},
      {"png 2^31 wide", pngClaiming(0x7FFFFFFF, 1), true},
      // At the limit a JPEG still decodes, reduced while it is read: its data ends early and the rest is grey.
      {"jpeg at the limit", jpegClaiming(8192, 8192), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image atTile = Image::fromBytes(c.data, 1, tile);
    EXPECT_EQ(atTile.isNull(), c.refused);
    if (!c.refused) {
      EXPECT_EQ(atTile.pixelWidth(), 184);
      EXPECT_EQ(atTile.pixelHeight(), 184);
      continue;
    }
    EXPECT_TRUE(Image::fromBytes(c.data).isNull());
    EXPECT_TRUE(Image::framesFromBytes(c.data).frames.empty());
  }
}

}  // namespace imagetest
