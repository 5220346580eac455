// Dictionary helpers, attributed-text runs and picture helpers on real bitmaps.
#include <gtest/gtest.h>

#include "frame/CollectionHelpers.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Painter.h"

namespace collectionhelperstest {

using foundation::Json;
using views::Color;
using views::Image;
using views::ImageOrientation;

TEST(CollectionHelpersTest, KeyPathsKeyNamesAndLookups) {
  struct Case {
    Json start;
    const char* path;
    Json expected;
  };
  // The value set is 1 in each row. "a.a" shows that equal names on two levels stay apart, and the
  // last row that a plain value in the way, here 5, gives place to an object.
  const Case cases[] = {
      {Json::object(), "a.b.c", {{"a", {{"b", {{"c", 1}}}}}}},
      {Json::object(), "a.a", {{"a", {{"a", 1}}}}},
      {Json::object(), "k", {{"k", 1}}},
      {{{"a", {{"x", 2}}}}, "a.b", {{"a", {{"x", 2}, {"b", 1}}}}},  // siblings on the way are kept
      {{{"a", 5}}, "a.b", {{"a", {{"b", 1}}}}},
  };
  for (const auto& c : cases) {
    // The helper changes the dictionary it is given, so it works on a copy of the constant row.
    Json d = c.start;
    VDEnhance::vdSetObjectForKeyPath(d, 1, c.path);
    EXPECT_EQ(d, c.expected) << c.path;
  }

  Json record = {{"id", 5}};
  // Despite the name, the old key stays: id 5 is joined by userId 5. The pair for "name" adds
  // nothing, as the record has no such key. This call changes the record itself, while
  // replaceKeyName below returns a new one.
  KeyExtesion::replaceKeyNames(record, {{"id", "userId"}, {"name", 7}});
  EXPECT_EQ(record, (Json{{"id", 5}, {"userId", 5}}));
  const Json original = {{"id", 5}};
  EXPECT_EQ(KeyExtesion::replaceKeyName(original, "id", "oid"), (Json{{"id", 5}, {"oid", 5}}));
  EXPECT_EQ(original, (Json{{"id", 5}}));
  EXPECT_EQ(KeyExtesion::replaceKeyName(original, "missing", "x"), original);

  // The value 1 sits under both a and c, which pins down which key a reverse lookup gives. The
  // null under b must read like a missing key in nonNullObjectForKey.
  const Json d = {{"a", 1}, {"b", nullptr}, {"c", 1}};
  EXPECT_EQ(VDEnhance::vdKeyForValue(d, 1), "a");
  EXPECT_FALSE(VDEnhance::vdKeyForValue(d, 2));
  EXPECT_FALSE(VDEnhance::nonNullObjectForKey(d, "b"));
  EXPECT_FALSE(VDEnhance::nonNullObjectForKey(d, "z"));
  EXPECT_EQ(VDEnhance::nonNullObjectForKey(d, "c"), Json(1));
  EXPECT_TRUE(VDEnhance::vdLoadPlistFileData("UserData"));
  EXPECT_FALSE(VDEnhance::vdLoadPlistFileData("NoSuchFile"));

  Json seen;
  // The observer writes into a local variable, and the check follows the publishing call with no
  // queue run between them, so the notification has to be delivered before that call returns.
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      "TestPublished", [&](const foundation::Notification& n) { seen = n.userInfo; });
  VDEnhance::vdPublishToNotificationCenterWithName(d, "TestPublished");
  EXPECT_EQ(seen, d);

  Json nested = {{"list", {{{"k", 1}}}}};
  // The change is made two levels down, inside an array: a shallow copy would share that level and
  // alter the original too.
  Json copy = KPAdditional::mutableDeepCopy(nested);
  copy["list"][0]["k"] = 2;
  EXPECT_EQ(nested["list"][0]["k"], 1);
}

TEST(CollectionHelpersTest, AttributedTextFromRuns) {
  views::TextAttributes bold;
  bold.font = views::Font::bold(15);
  views::TextAttributes red;
  red.color = Color::red();
  // Empty and missing texts must leave no run behind, so four parameters give two runs.
  const auto text = KPAdditional::attributeStringWithParams(
      {AttributeParam("共", bold), AttributeParam("", red), AttributeParam(std::nullopt, red), AttributeParam("3人", red)});
  EXPECT_EQ(text.text(), "共3人");
  ASSERT_EQ(text.runs().size(), 2u);
  EXPECT_EQ(text.runs()[0].attributes.font, views::Font::bold(15));
  // Positions count characters, not bytes: "共" takes three bytes in UTF-8, yet the red run starts
  // at 1.
  EXPECT_EQ(text.runs()[1].range.location, 1);
  EXPECT_TRUE(KPAdditional::attributeStringWithParams({}).empty());
}

// A 4 × 2 bitmap: the left half red, the right half blue, and the top-left pixel green.
Image marked() {
  // At scale 1 a point is a pixel. Later fills cover earlier ones, so the green pixel has to be
  // painted after the red half.
  return Image::draw({4, 2}, 1, true, [](views::Painter& p) {
    p.setFillColor(Color::red());
    p.fillRect({0, 0, 2, 2});
    p.setFillColor(Color::blue());
    p.fillRect({2, 0, 2, 2});
    p.setFillColor(Color::green());
    p.fillRect({0, 0, 1, 1});
  });
}

// Compares the three colour channels and leaves alpha out. The tolerance of 0.1 absorbs the small
// shifts that drawing and JPEG encoding cause.
bool near(const Color& a, const Color& b) {
  return std::abs(a.r() - b.r()) < 0.1 && std::abs(a.g() - b.g()) < 0.1 && std::abs(a.b() - b.b()) < 0.1;
}

TEST(CollectionHelpersTest, FixOrientationTurnsTheBitmapUpright) {
  const Image base = marked();
  EXPECT_TRUE(KPAdditional::fixOrientation(base).sameAs(base));  // upright already: the picture itself
  struct Case {
    ImageOrientation orientation;
    int width, height;
    int greenX, greenY;  // where the marked pixel lands
  };
  // The marked pixel starts at (0, 0) of the 4 × 2 bitmap. A half turn takes it to (3, 1). A
  // quarter turn clockwise swaps the sides and puts it top right at (1, 0), and one the other way
  // puts it bottom left at (0, 3). Mirroring only flips x, to 3.
  const Case cases[] = {
      {ImageOrientation::Down, 4, 2, 3, 1},
      {ImageOrientation::Right, 2, 4, 1, 0},
      {ImageOrientation::Left, 2, 4, 0, 3},
      {ImageOrientation::UpMirrored, 4, 2, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.orientation));
    // withScale only labels the same pixels with an orientation. fixOrientation then has to move
    // the pixels and reset the label to Up.
    const Image turned = KPAdditional::fixOrientation(base.withScale(1, c.orientation));
    EXPECT_EQ(turned.orientation(), ImageOrientation::Up);
    // The size is asserted before the pixel is read, so a picture turned wrongly can't be read
    // outside its bounds.
    ASSERT_EQ(turned.pixelWidth(), c.width);
    ASSERT_EQ(turned.pixelHeight(), c.height);
    EXPECT_TRUE(near(turned.pixel(c.greenX, c.greenY), Color::green()));
  }
}

Image sized(int w, int h) { return Image::solid(Color::rgb(200, 120, 40), {static_cast<double>(w), static_cast<double>(h)}); }

TEST(CollectionHelpersTest, ShorterSideLimitAndMaxSides) {
  struct Case {
    int w, h;
    double limit;
    int expectedW, expectedH;
    bool same;
  };
  // The factor is the limit divided by the shorter side: 720 / 1000 = 0.72 turns 3000 into 2160. A
  // longer side over the limit doesn't matter, and a limit of 0 switches scaling off.
  const Case cases[] = {
      {1000, 3000, 720, 720, 2160, false},
      {3000, 1000, 720, 2160, 720, false},
      {500, 400, 720, 500, 400, true},
      {1000, 1000, 720, 720, 720, false},  // a square is scaled too
      {1000, 600, 720, 1000, 600, true},   // the shorter side is within the limit
      {1000, 3000, 0, 1000, 3000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " limit " << c.limit);
    const Image in = sized(c.w, c.h);
    const Image out = KPAdditional::zipImageLimitShortSide(in, c.limit);
    // Equal dimensions alone wouldn't show whether a picture was needlessly encoded again, so the
    // untouched rows must return the very same image.
    EXPECT_EQ(out.sameAs(in), c.same);
    EXPECT_EQ(out.pixelWidth(), c.expectedW);
    EXPECT_EQ(out.pixelHeight(), c.expectedH);
  }
  const Image wide = sized(400, 100);
  // The other side follows in proportion: 200 / 400 halves the height from 100 to 50. A width
  // equal to the limit counts as within it.
  const Image narrower = KPAdditional::zipImageInMaxWidth(wide, 200);
  EXPECT_EQ(narrower.pixelWidth(), 200);
  EXPECT_EQ(narrower.pixelHeight(), 50);
  EXPECT_TRUE(KPAdditional::zipImageInMaxWidth(wide, 400).sameAs(wide));
  const Image lower = KPAdditional::zipImageInMaxHeight(wide, 50);
  EXPECT_EQ(lower.pixelWidth(), 200);
  EXPECT_EQ(lower.pixelHeight(), 50);
  // This helper takes the size as given and ignores proportions: a 4:1 picture becomes 30 × 60.
  const Image exact = KPAdditional::zipImageInImageSize(wide, {30, 60});
  EXPECT_EQ(exact.pixelWidth(), 30);
  EXPECT_EQ(exact.pixelHeight(), 60);
  EXPECT_TRUE(near(exact.pixel(15, 30), Color::rgb(200, 120, 40)));  // through JPEG, the colour survives
}

TEST(CollectionHelpersTest, ByteLimitTypeAndColourImages) {
  // Noise compresses badly, so the limit forces a second, smaller encoding.
  const Image noisy = Image::draw({120, 120}, 1, true, [](views::Painter& p) {
    // The colours come from fixed formulas, not from a random source, so the encoded sizes below
    // are the same on each run.
    for (int y = 0; y < 120; y += 2) {
      for (int x = 0; x < 120; x += 2) {
        p.setFillColor(Color::rgb((x * 37 + y * 11) % 256, (x * 13 + y * 71) % 256, (x * y) % 256));
        p.fillRect({static_cast<double>(x), static_cast<double>(y), 2, 2});
      }
    }
  });
  const auto full = noisy.jpegData(0.9).size();
  // A picture exactly at the limit is returned as it is. The limit is measured against the JPEG
  // size at quality 0.9.
  EXPECT_TRUE(KPAdditional::zipImageInMaxSize(noisy, full).sameAs(noisy));
  const Image smaller = KPAdditional::zipImageInMaxSize(noisy, full / 3);
  EXPECT_FALSE(smaller.sameAs(noisy));
  // Only a smaller encoding than before is required here, not one that reaches the third asked
  // for.
  EXPECT_LT(smaller.jpegData(0.9).size(), full);

  EXPECT_EQ(KPAdditional::imageType(noisy), "jpeg");
  EXPECT_FALSE(KPAdditional::imageType(Image()));

  // Without a size the helper makes a single point. For the bar below, the far corner (9, 1) is
  // read to show that the colour covers the whole area.
  const Image dot = KPAdditional::imageWithColor(Color::blue());
  EXPECT_EQ(dot.size().width, 1);
  EXPECT_EQ(dot.size().height, 1);
  EXPECT_TRUE(near(dot.pixel(0, 0), Color::blue()));
  const Image bar = KPAdditional::imageWithColor(Color::red(), {10, 2});
  EXPECT_EQ(bar.size().width, 10);
  EXPECT_TRUE(near(bar.pixel(9, 1), Color::red()));
}

}  // namespace collectionhelperstest
