#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/views/Image.h"
#include "platform/views/Internal.h"
#include "platform/views/Label.h"
#include "platform/views/Painter.h"
#include "platform/views/Text.h"
#include "platform/views/Window.h"
#include "tests/support/HeapInUse.h"

namespace texttest {

using namespace views;

TEST(Text, FontMetricsAreDeterministicAndScaleWithSize) {
  ASSERT_TRUE(Font::familyAvailable()) << Font::familyName() << " is not installed (fonts-noto-cjk)";
  const Font f15(15), f30(30);
  EXPECT_GT(f15.lineHeight(), 15);
  EXPECT_NEAR(f30.lineHeight(), 2 * f15.lineHeight(), 0.1);
  EXPECT_NEAR(f15.lineHeight(), f15.ascender() + f15.descender() + f15.leading(), 1e-6);
  // CJK ideographs are one em wide in this family.
  EXPECT_NEAR(Font(20).widthOf("中文"), 40, 0.05);
  EXPECT_GT(Font(20, FontWeight::Bold).widthOf("Kolumta"), Font(20).widthOf("Kolumta"));
  // Weights map onto the two faces.
  EXPECT_EQ(Font(20, FontWeight::Medium).widthOf("Kolumta"), Font(20).widthOf("Kolumta"));
}

// Text edges are blended linearly on every thread that draws text: the first font a thread makes turns the CFF stem
// darkening of that thread's FreeType library off, and the fonts drawn after it leave it off. A Qt whose GUI module no
// longer exports that library (the build then keeps Qt's default), or that turns the setting back when it makes a
// font engine, fails here and not only in the painting benchmarks.
TEST(Text, EveryThreadBlendsTextLinearlyAfterItsFirstFont) {
  bool linear = false, drawn = false;
  std::thread painter([&] {
    const Image picture = Image::draw({120, 40}, 2, false, [](Painter& p) {
      p.drawText("班级通知 Kolumta", Rect(4, 8, 112, 24), Font(15), Color::black());
    });
    drawn = !picture.isNull();
    linear = detail::textBlendsLinearly();
  });
  painter.join();
  EXPECT_TRUE(drawn);
  EXPECT_TRUE(linear) << "FreeType's stem darkening is on for the fonts of a new thread; has Qt's GUI module stopped "
                         "exporting qt_getFreetype (KOLUMTA_QT_EXPORTS_FREETYPE in the build's cache)?";
}

TEST(Text, MeasuringSingleAndMultipleLines) {
  const Font f(16);
  const double lh = f.lineHeight();
  const std::string text = "班级通知：明天上午九点家长会，请准时参加。";  // 21 ideographs and punctuation
  const Size one = measureText(text, f);
  EXPECT_NEAR(one.height, lh, 1e-6);
  EXPECT_NEAR(one.width, 21 * 16, 0.5);
  const Size wrapped = measureText(text, f, 100);  // six ideographs per line → four lines
  EXPECT_NEAR(wrapped.height, 4 * lh, 1e-6);
  EXPECT_LE(wrapped.width, 100);
  EXPECT_NEAR(measureText(text, f, 100, 2).height, 2 * lh, 1e-6);
  EXPECT_NEAR(measureText("a\nb\nc", f).height, 3 * lh, 1e-6);
  EXPECT_EQ(measureText("", f), (Size{0, 0}));
  // The same input gives the same answer.
  EXPECT_EQ(measureText(text, f, 100), wrapped);
}

TEST(Text, TruncationEndsWithAnEllipsis) {
  TextLayout::Options o;
  o.font = Font(16);
  o.container = {100, std::numeric_limits<double>::infinity()};
  o.maxLines = 1;
  o.lineBreakMode = LineBreakMode::TruncateTail;
  const std::string text = "一二三四五六七八九十";
  auto layout = TextLayout::make(text, o);
  EXPECT_TRUE(layout->isTruncated());
  EXPECT_EQ(layout->lineCount(), 1);
  EXPECT_LE(layout->usedSize().width, 100);
  // The first characters are shown, those after the ellipsis are not.
  EXPECT_FALSE(layout->boundingRectForRange({0, 1}).isEmpty());
  EXPECT_TRUE(layout->boundingRectForRange({9, 1}).isEmpty());
  // Clipping mode cuts without an ellipsis; a text that fits is not truncated.
  o.maxLines = 2;
  o.lineBreakMode = LineBreakMode::TruncateTail;
  auto two = TextLayout::make(text + text + text, o);
  EXPECT_EQ(two->lineCount(), 2);
  EXPECT_TRUE(two->isTruncated());
  EXPECT_FALSE(TextLayout::make("一二", o)->isTruncated());
}

TEST(Text, AttributedRunsMergeAndSplit) {
  AttributedString s("Hello 世界", {Font(12), Color::black(), {}, {}, false});
  s.addAttributes({6, 2}, {std::nullopt, Color::red(), {}, {}, false});
  ASSERT_EQ(s.runs().size(), 2u);
  EXPECT_EQ(s.runs()[1].range, (TextRange{6, 2}));
  EXPECT_EQ(s.runs()[1].attributes.font, Font(12));  // kept
  EXPECT_EQ(s.runs()[1].attributes.color, Color::red());
  s.setAttributes({0, 8}, {Font(12), Color::black(), {}, {}, false});
  EXPECT_EQ(s.runs().size(), 1u);  // equal neighbours join
  s.append("!", {Font(20), {}, {}, {}, false});
  EXPECT_EQ(s.length(), 9);
  EXPECT_EQ(s.text(), "Hello 世界!");
  EXPECT_EQ(s.find("世界"), (TextRange{6, 2}));
  EXPECT_EQ(s.find("missing").location, kNotFound);
  // Indexes count UTF-16 units: an emoji outside the basic plane takes two.
  AttributedString e("a😀b");
  EXPECT_EQ(e.length(), 4);
  EXPECT_EQ(e.find("b"), (TextRange{3, 1}));
  EXPECT_EQ(e.substring({1, 2}).text(), "😀");
}

TEST(Text, GlyphRectanglesMatchPaintedPixels) {
  // Two names in a wrapped text; the rectangle of each must cover exactly the ink painted for it.
  AttributedString s("老师 张三 和 家长 李四 都在", {Font(20), Color::black(), {}, {}, false});
  TextLayout::Options o;
  o.container = {120, 200};
  auto layout = TextLayout::make(s, o);
  ASSERT_GE(layout->lineCount(), 2);
  const TextRange second = s.find("李四");
  const Rect r = layout->boundingRectForRange(second);
  ASSERT_FALSE(r.isEmpty());
  EXPECT_NEAR(r.width(), 40, 0.5);
  // Recolour that range and paint: red ink must lie inside the rectangle and nowhere else.
  AttributedString red = s;
  red.addAttributes(second, {std::nullopt, Color::red(), {}, {}, false});
  const Image img = Image::draw({120, 200}, 1, true, [&](Painter& p) { TextLayout::make(red, o)->draw(p, {0, 0}); });
  int inside = 0, outside = 0;
  for (int y = 0; y < img.pixelHeight(); ++y) {
    for (int x = 0; x < img.pixelWidth(); ++x) {
      const Color c = img.pixel(x, y);
      const bool reddish = c.r() > 0.6 && c.g() < 0.4 && c.b() < 0.4;
      if (!reddish) continue;
      if (r.insetBy(-1, -1).contains(Point{x + 0.5, y + 0.5}))
        ++inside;
      else
        ++outside;
    }
  }
  EXPECT_GT(inside, 30);
  EXPECT_EQ(outside, 0);
  // Character lookup agrees with the rectangles.
  const std::int64_t idx = layout->characterIndexAt({r.minX() + 5, r.midY()});
  EXPECT_EQ(idx, second.location);
  EXPECT_EQ(layout->characterIndexAt({r.maxX() - 5, r.midY()}), second.location + 1);
  EXPECT_EQ(layout->characterIndexAt({119, 199}), kNotFound);
}

// Emoji that the main family lacks come from the colour emoji family: drawn in colour within their measured width,
// not as empty boxes in the text colour.
TEST(Text, EmojiFallBackToTheColourEmojiFamily) {
  const std::string text = "收到🙏😀";
  TextLayout::Options o;
  o.font = Font(24);
  o.color = Color::black();
  auto layout = TextLayout::make(text, o);
  const Image img = Image::draw({160, 40}, 2, true, [&](Painter& p) {
    p.setFillColor(Color::white());
    p.fillRect(Rect(0, 0, 160, 40));
    layout->draw(p, {0, 0});
  });
  // Each emoji (two UTF-16 units) in colour, within the width measured for it, about one em wide; nothing coloured
  // outside them.
  int outside = 0;
  std::vector<int> coloured(2, 0);
  const Rect emoji[] = {layout->boundingRectForRange({2, 2}), layout->boundingRectForRange({4, 2})};
  for (int i = 0; i < 2; ++i) {
    ASSERT_FALSE(emoji[i].isEmpty());
    EXPECT_NEAR(emoji[i].width(), 24, 24 * 0.25) << "emoji " << i;
  }
  for (int y = 0; y < img.pixelHeight(); ++y) {
    for (int x = 0; x < img.pixelWidth(); ++x) {
      const Color c = img.pixel(x, y);
      const double spread = std::max({c.r(), c.g(), c.b()}) - std::min({c.r(), c.g(), c.b()});
      if (spread < 0.3) continue;
      const Point at{(x + 0.5) / 2, (y + 0.5) / 2};
      if (emoji[0].insetBy(-1, -1).contains(at))
        ++coloured[0];
      else if (emoji[1].insetBy(-1, -1).contains(at))
        ++coloured[1];
      else
        ++outside;
    }
  }
  EXPECT_GT(coloured[0], 100) << "🙏 in colour";
  EXPECT_GT(coloured[1], 100) << "😀 in colour";
  EXPECT_EQ(outside, 0);
  const auto dir = std::filesystem::current_path() / "views-screenshots";
  std::filesystem::create_directories(dir);
  const auto png = img.pngData();
  std::ofstream(dir / "text-emoji.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                                 static_cast<std::streamsize>(png.size()));
}

TEST(Text, AlignmentShiftsLines) {
  TextLayout::Options o;
  o.font = Font(10);
  o.container = {200, 100};
  o.alignment = TextAlignment::Center;
  auto c = TextLayout::make("中文", o);
  EXPECT_NEAR(c->lineRects()[0].x(), 90, 0.05);
  o.alignment = TextAlignment::Right;
  EXPECT_NEAR(TextLayout::make("中文", o)->lineRects()[0].x(), 180, 0.05);
  EXPECT_NEAR(TextLayout::make("中文", o)->boundingRectForRange({1, 1}).x(), 190, 0.05);
}

TEST(Text, RepeatedMeasurementHitsTheCache) {
  TextLayout::clearCache();
  for (int i = 0; i < 50; ++i) measureText("第" + std::to_string(i) + "条消息", Font(14), 100);
  EXPECT_EQ(TextLayout::cacheSize(), 50u);
  auto a = TextLayout::make("缓存", TextLayout::Options{});
  auto b = TextLayout::make("缓存", TextLayout::Options{});
  EXPECT_EQ(a.get(), b.get());
}

// The cache counts what its layouts really hold: the heap grows by about the bytes it counts as it fills (the glyphs
// of a long text are most of it), and it keeps the newest layouts within its bound in bytes, however many that is.
TEST(Text, LayoutCacheIsBoundInBytes) {
  auto message = [](int n, int length) {
    std::string text = "第" + std::to_string(n) + "条：";
    while (text.size() < std::size_t(length) * 3) text += "春游的照片已经上传，请家长查看并确认。";
    return text;
  };
  TextLayout::Options o;
  o.font = Font(14);
  o.container = {300, std::numeric_limits<double>::infinity()};
  TextLayout::clearCache();
  TextLayout::make(message(-1, 100), o);  // the font's first use loads it
  TextLayout::clearCache();
  struct Case {
    int length;  // characters
    int count;
  };
  for (const Case& c : {Case{12, 400}, Case{100, 300}, Case{400, 100}}) {
    SCOPED_TRACE(c.length);
    TextLayout::clearCache();
    const double before = testheap::heapInUse();
    for (int i = 0; i < c.count; ++i) TextLayout::make(message(i, c.length), o);
    const double grown = testheap::heapInUse() - before;
    const double counted = double(TextLayout::cacheBytes());
    std::printf("layouts of %d characters: counted %.0f bytes each, the heap grew %.0f each\n", c.length,
                counted / c.count, grown / c.count);
    EXPECT_EQ(TextLayout::cacheSize(), std::size_t(c.count));
    EXPECT_GT(counted, grown * 0.7);
    EXPECT_LT(counted, grown * 1.4);
  }
  // Many long texts: the newest stay within the bound, the oldest went.
  TextLayout::clearCache();
  std::vector<std::shared_ptr<const TextLayout>> made;
  for (int i = 0; i < 2000; ++i) made.push_back(TextLayout::make(message(i, 150), o));
  EXPECT_LE(TextLayout::cacheBytes(), std::size_t(8) << 20);
  EXPECT_GT(TextLayout::cacheBytes(), std::size_t(6) << 20);
  EXPECT_LT(TextLayout::cacheSize(), 2000u);
  EXPECT_EQ(TextLayout::make(message(1999, 150), o), made.back());
  EXPECT_NE(TextLayout::make(message(0, 150), o), made.front());
  TextLayout::clearCache();
  EXPECT_EQ(TextLayout::cacheBytes(), 0u);
}

// Releasing the glyph caches gives back what drawing many characters loaded (the glyphs, the font engines that
// hold them), and text draws the same afterwards: a layout made before the release and still held, and a new one.
TEST(Text, ReleasedGlyphCachesGiveTheirMemoryBackAndTextDrawsTheSame) {
  TextLayout::Options o;
  o.font = Font(20);
  o.container = {400, std::numeric_limits<double>::infinity()};
  auto draw = [](const TextLayout& layout, Size size) {
    return Image::draw(size, 2, true, [&](Painter& p) {
      p.setFillColor(Color::white());
      p.fillRect(Rect({0, 0}, size));
      layout.draw(p, {0, 0});
    });
  };
  auto same = [](const Image& a, const Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return false;
    for (int y = 0; y < a.pixelHeight(); ++y)
      for (int x = 0; x < a.pixelWidth(); ++x)
        if (!(a.pixel(x, y) == b.pixel(x, y))) return false;
    return true;
  };
  const std::string sample = "班级通知：明天上午九点家长会 Kolumta 2026";
  const auto held = TextLayout::make(sample, o);
  const Image first = draw(*held, {400, 60});
  TextLayout::clearCache();
  TextLayout::releaseGlyphCaches();
  const double before = testheap::heapInUse();
  // 1,500 ideographs drawn once each, 30 to a line: their glyphs stay with the text engine.
  for (char32_t line = 0x4E00; line < 0x4E00 + 1500; line += 30) {
    std::string text;
    for (char32_t c = line; c < line + 30; ++c) {
      text += char(0xE0 | (c >> 12));
      text += char(0x80 | ((c >> 6) & 0x3F));
      text += char(0x80 | (c & 0x3F));
    }
    TextLayout::Options wide = o;
    wide.container = {700, std::numeric_limits<double>::infinity()};
    draw(*TextLayout::make(text, wide), {700, 30});
  }
  TextLayout::clearCache();
  const double loaded = testheap::heapInUse() - before;
  TextLayout::releaseGlyphCaches();
  const double left = testheap::heapInUse() - before;
  std::printf("glyphs of 1,500 characters: %.0f KiB kept, %.0f KiB after the release\n", loaded / 1024, left / 1024);
  EXPECT_GT(loaded, 512 * 1024);
  EXPECT_LT(left, loaded * 0.25);
  EXPECT_TRUE(same(draw(*held, {400, 60}), first)) << "a layout made before the release";
  EXPECT_TRUE(same(draw(*TextLayout::make(sample, o), {400, 60}), first)) << "a layout made after it";
}

TEST(Label, SizesDrawsAndShrinks) {
  auto label = std::make_shared<Label>(Rect(0, 0, 100, 40));
  EXPECT_FALSE(label->isUserInteractionEnabled());
  label->setFont(Font(20));
  label->setText("一二三四五六七八九十");
  // One line by default: sizeThatFits gives the natural width.
  EXPECT_EQ(label->sizeThatFits({0, 0}), (Size{200, std::ceil(Font(20).lineHeight() - 1e-9)}));
  label->setNumberOfLines(0);
  const Size wrapped = label->sizeThatFits({100, 0});
  EXPECT_EQ(wrapped.width, 100);
  EXPECT_EQ(wrapped.height, std::ceil(2 * Font(20).lineHeight() - 1e-9));
  label->setNumberOfLines(1);
  label->setAdjustsFontSizeToFitWidth(true);
  label->setMinimumScaleFactor(0.6);
  EXPECT_EQ(label->effectiveFont().pointSize(), 12);  // 60 % of 20: the minimum
  label->setMinimumScaleFactor(0.2);
  EXPECT_EQ(label->effectiveFont().pointSize(), 10);  // fits exactly
  EXPECT_EQ(label->accessibilityText(), "一二三四五六七八九十");
}

TEST(Label, TextIsCentredVerticallyAndHonoursTheRectHook) {
  struct TopLabel : Label {
    using Label::Label;
    void drawTextInRect(Painter& p, const Rect& rect) override {
      Label::drawTextInRect(p, textRectForBounds(rect, numberOfLines()));
    }
  };
  auto window = Window::make(Size{100, 100}, 1, Window::Surface::Offscreen);
  window->setBackgroundColor(Color::white());
  auto centred = std::make_shared<Label>(Rect(0, 0, 50, 100));
  auto top = std::make_shared<TopLabel>(Rect(50, 0, 50, 100));
  for (auto l : {std::static_pointer_cast<Label>(centred), std::static_pointer_cast<Label>(top)}) {
    l->setFont(Font(20));
    l->setText("■");
    l->setTextColor(Color::black());
    window->addSubview(l);
  }
  const Image shot = window->snapshot();
  auto inkRows = [&](double x0) {
    int first = -1, last = -1;
    for (int y = 0; y < 100; ++y)
      for (int x = static_cast<int>(x0); x < x0 + 50; ++x)
        if (shot.pixel(x, y).r() < 0.5) {
          if (first < 0) first = y;
          last = y;
        }
    return std::make_pair(first, last);
  };
  const auto [c0, c1] = inkRows(0);
  const auto [t0, t1] = inkRows(50);
  ASSERT_GE(c0, 0);
  ASSERT_GE(t0, 0);
  EXPECT_LT(t1, 30);  // the top label's ink is near the top
  EXPECT_NEAR((c0 + c1) / 2.0, 50, 6);  // the centred one's ink is near the middle
}

TEST(Text, EachParagraphKeepsItsAlignment) {
  ParagraphStyle centre, right;
  centre.alignment = TextAlignment::Center;
  right.alignment = TextAlignment::Right;
  AttributedString s("中\n", {Font(10), std::nullopt, std::nullopt, centre, false});
  s.append("文", {Font(10), std::nullopt, std::nullopt, right, false});
  TextLayout::Options o;
  o.container = {100, 100};
  const auto rects = TextLayout::make(s, o)->lineRects();
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_NEAR(rects[0].x(), 45, 0.1);
  EXPECT_NEAR(rects[1].x(), 90, 0.1);
}

TEST(Text, HugeBoundsMeanUnlimited) {
  const double huge = std::numeric_limits<float>::max();
  const std::string text = "一二三\n四五六七八九十";
  EXPECT_EQ(measureText(text, Font(15), huge), measureText(text, Font(15)));
  EXPECT_EQ(measureText(AttributedString(text), {huge, huge}), measureText(text, Font(17)));
  TextLayout::Options o;
  o.container = {huge, huge};
  o.alignment = TextAlignment::Center;
  auto layout = TextLayout::make(text, o);
  EXPECT_EQ(layout->usedRect().x(), 0);  // centred within the text's own width, not the huge container
  EXPECT_LT(layout->lineRects()[0].x(), 100);
  // NaN or negative widths do not break anything either.
  EXPECT_GE(measureText(text, Font(15), -5).height, Font(15).lineHeight());
}

}  // namespace texttest
