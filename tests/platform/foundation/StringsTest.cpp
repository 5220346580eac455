#include "platform/foundation/Strings.h"

#include <gtest/gtest.h>

namespace foundation::str {
namespace stringstest {

// "家" is one UTF-16 unit, "😀" (U+1F600) two.
const std::string kMixed = "a家😀b";  // units: a=0, 家=1, 😀=2..3, b=4

TEST(Utf16, LengthsCountUnitsNotBytesOrCodePoints) {
  EXPECT_EQ(utf16Length(""), 0u);
  EXPECT_EQ(utf16Length("abc"), 3u);
  EXPECT_EQ(utf16Length("班级通知"), 4u);
  EXPECT_EQ(utf16Length("😀"), 2u);
  EXPECT_EQ(utf16Length(kMixed), 5u);
  // A malformed byte counts as one replacement character.
  EXPECT_EQ(utf16Length("a\xff" "b"), 3u);
}

TEST(Utf16, ConversionsRoundTripAndRepairBadInput) {
  for (const std::string& s : std::vector<std::string>{"", "plain", "老师您好", "👨‍👩‍👧 family", kMixed}) EXPECT_EQ(toUtf8(toUtf16(s)), s);
  EXPECT_EQ(toUtf16("😀"), std::u16string(u"\xD83D\xDE00"));
  // Lone surrogates and bad bytes become U+FFFD rather than broken text.
  EXPECT_EQ(toUtf8(std::u16string(1, u'\xD83D')), "\xEF\xBF\xBD");
  EXPECT_EQ(toUtf8(toUtf16("\xC0\x80")), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong encoding of NUL
  EXPECT_EQ(toUtf8(toUtf16("\xED\xA0\x80")).size(), 9u);                // encoded surrogate: three bad bytes
}

// Valid UTF-8 wherever a sequence falls: inside or after a run of eight ASCII bytes, or alone.
TEST(Utf8, ValidityIsDecidedAtEveryPositionOfTheText) {
  struct Case {
    std::string text;
    bool valid;
  };
  const std::string run = "abcdefgh";  // one word of ASCII
  const Case cases[] = {
      {"", true},
      {run + run + "xyz", true},
      {run + "ab家😀c", true},
      {"家" + run + "é", true},
      {run + "abc\xff", false},                 // a bad byte in the ASCII tail
      {run + "a\xE5\xAE", false},              // a sequence cut short at the end
      {"ab\xC0\x80" + run, false},             // overlong encoding of NUL
      {run + "x\xED\xA0\x80", false},         // an encoded surrogate
      {"abcdefg\xF4\x90\x80\x80", false},    // beyond U+10FFFF
      {run + "abcdef\x80" + run, false},        // a continuation byte with no lead
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isValidUtf8(c.text), c.valid);
  }
}

TEST(Utf16, PrefixesNeverSplitASurrogatePair) {
  struct Case {
    std::size_t units;
    Split split;
    std::string expected;
  } cases[] = {
      {0, Split::Shorter, ""},         {1, Split::Shorter, "a"},       {2, Split::Shorter, "a家"},
      {3, Split::Shorter, "a家"},      {3, Split::Longer, "a家😀"},     {4, Split::Shorter, "a家😀"},
      {5, Split::Shorter, kMixed},     {99, Split::Longer, kMixed},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16Prefix(kMixed, c.units, c.split), c.expected) << c.units;
}

TEST(Utf16, SubstringsTakeWholeCharactersAtTheirEdges) {
  EXPECT_EQ(utf16Substring(kMixed, 1, 1), "家");
  EXPECT_EQ(utf16Substring(kMixed, 2, 2), "😀");
  EXPECT_EQ(utf16Substring(kMixed, 2, 1), "😀");   // end inside the pair: keep the character
  EXPECT_EQ(utf16Substring(kMixed, 3, 2), "😀b");  // start inside the pair: start at the character
  EXPECT_EQ(utf16Substring(kMixed, 4), "b");
  EXPECT_EQ(utf16Substring(kMixed, 5), "");
  EXPECT_EQ(utf16Substring(kMixed, 50, 2), "");
  EXPECT_EQ(utf16Substring(kMixed, 1, 0), "");
}

TEST(Utf16, SearchingReportsUtf16Positions) {
  const std::string text = "😀班级😀班级";
  EXPECT_EQ(indexOf(text, "班级"), 2u);
  EXPECT_EQ(indexOf(text, "班级", 3), 6u);
  EXPECT_EQ(indexOf(text, "作业"), npos);
  EXPECT_EQ(indexOf(text, ""), npos);
  EXPECT_EQ(lastIndexOf(text, "班级"), 6u);
  EXPECT_EQ(lastIndexOf(text, "班级", 7), 2u);  // the later one is not wholly inside [0, 7)
  EXPECT_EQ(lastIndexOf(text, "班级", 1), npos);
  EXPECT_EQ(utf8OffsetOfUtf16(text, 2), 4u);
  EXPECT_EQ(utf16OffsetOfUtf8(text, 4), 2u);
}

TEST(StringsText, StartsEndsReplaceSplit) {
  EXPECT_TRUE(startsWith("https://x", "https"));
  EXPECT_FALSE(startsWith("x", "xy"));
  EXPECT_TRUE(endsWith("abc", "bc"));
  EXPECT_EQ(replaceAll("a&&b&", "&", "%26"), "a%26%26b%26");
  EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(split("a,,b,", ","), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(split("abc", ""), (std::vector<std::string>{"abc"}));
}

TEST(StringsTrimming, EachSetRemovesOnlyItsCharacters) {
  const std::string ideographicSpace = "\xE3\x80\x80";  // U+3000
  const std::string nbsp = "\xC2\xA0";                  // U+00A0
  const std::string lineSeparator = "\xE2\x80\xA8";     // U+2028
  EXPECT_EQ(trimControlsAndSpace(std::string("\0\x01 \t x y\n\x1f", 10)), "x y");
  EXPECT_EQ(trimControlsAndSpace(ideographicSpace + "x"), ideographicSpace + "x");  // only U+0000…U+0020
  EXPECT_EQ(trimWhitespaceAndNewlines(ideographicSpace + nbsp + "\n 通知 \r\n" + lineSeparator), "通知");
  EXPECT_EQ(trimWhitespace(" \t通知\n "), "通知\n");
  EXPECT_EQ(trimWhitespaceAndNewlines("\x01x"), "\x01x");  // controls are not white space
  EXPECT_TRUE(isBlank(""));
  EXPECT_TRUE(isBlank(" \n\t" + ideographicSpace));
  EXPECT_FALSE(isBlank(" . "));
}

TEST(PercentEncoding, ChineseTextAndReservedCharacters) {
  const std::string text = "班级 a&b=c+d#e%f";
  EXPECT_EQ(percentEncode(text, allowed::unreserved()),
            "%E7%8F%AD%E7%BA%A7%20a%26b%3Dc%2Bd%23e%25f");
  EXPECT_EQ(percentEncode(text, allowed::urlQuery()), "%E7%8F%AD%E7%BA%A7%20a&b=c+d%23e%25f");
  EXPECT_EQ(percentEncode("-._~/?:@", allowed::unreserved()), "-._~%2F%3F%3A%40");
  EXPECT_EQ(percentEncode("a/b?c", allowed::urlPath()), "a/b%3Fc");
  CharSet custom = allowed::urlQuery().without("&=");
  EXPECT_EQ(percentEncode("a&b=c", custom), "a%26b%3Dc");

  for (const auto* set : {&allowed::unreserved(), &allowed::urlQuery()})
    EXPECT_EQ(percentDecode(percentEncode(text, *set)), text);
  EXPECT_EQ(percentDecode("a+b%2b"), "a+b+");
  EXPECT_EQ(percentDecode("a+b%2b", true), "a b+");
  EXPECT_EQ(percentDecode("%e7%8f%ad"), "班");
  for (const char* bad : {"%", "%4", "%zz", "50%", "%FF"}) EXPECT_EQ(percentDecode(bad), std::nullopt) << bad;
}

TEST(Base64, EncodesAndDecodesStrictly) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"班", "54+t"},
               {std::string("\0\xff\x10", 3), "AP8Q"}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64Encode(c.bytes), c.text);
    auto back = base64Decode(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(std::string(back->begin(), back->end()), c.bytes);
  }
  EXPECT_EQ(base64Decode("Zm8"), (Bytes{'f', 'o'}));  // unpadded
  EXPECT_EQ(base64Decode("Zm9v\nYmFy"), (Bytes{'f', 'o', 'o', 'b', 'a', 'r'}));
  for (const char* bad : {"Z", "Zm9v!", "Zg==Zg", "Zg===", "Zm8=="}) EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
}

TEST(StringsFormat, PrintfStyleTable) {
  struct Case {
    const char* templ;
    std::vector<FormatArg> args;
    std::string expected;
  } cases[] = {
      {"%@ has %d", {"班级", 3}, "班级 has 3"},
      {"%ld/%lu/%lld", {-5L, 7UL, 9000000000LL}, "-5/7/9000000000"},
      {"%d", {9000000000LL}, "9000000000"},  // never cut to 32 bits
      {"%016llx", {0x1234abcdULL}, "000000001234abcd"},
      {"%02x%02x", {static_cast<unsigned char>(0x0f), 255}, "0fff"},
      {"%02X", {171}, "AB"},
      {"%x", {-1}, "ffffffff"},
      {"%lu", {-1L}, "18446744073709551615"},
      {"%0.1f|%.2f|%f", {2.25, 3.14159, 1.5}, "2.2|3.14|1.500000"},
      {"%.1f", {3}, "3.0"},  // integers are promoted for real conversions
      {"%d", {2.9}, "2"},    // reals are cut toward zero for integer conversions
      {"%d", {"42abc"}, "42"},
      {"100%%", {}, "100%"},
      {"%@ %@ %@ %@", {1.5, 0.1, 2.0, nullptr}, "1.5 0.1 2 (null)"},
      {"%@", {Json{{"a", 1}}}, "{\"a\":1}"},
      {"%@", {Json("文本")}, "文本"},
      {"%2$@-%1$@", {"a", "b"}, "b-a"},
      {"[%5@][%-5@]", {"ab", "ab"}, "[   ab][ab   ]"},
      {"%@ and %@", {"only"}, "only and "},  // a missing argument prints nothing
      {"%C", {0x73ed}, "班"},
      {"%k stays", {}, "%k stays"},
      {"tail %", {}, "tail %"},
  };
  for (const auto& c : cases) EXPECT_EQ(format(c.templ, c.args), c.expected) << c.templ;
  EXPECT_EQ(format("%@ is %d years", {std::string("小明"), 7}), "小明 is 7 years");
  EXPECT_EQ(format("%@", {std::optional<std::string>()}), "(null)");
}

TEST(StringsFormat, NumberTextIsShortest) {
  EXPECT_EQ(numberText(0.1), "0.1");
  EXPECT_EQ(numberText(3), "3");
  EXPECT_EQ(numberText(-2.5), "-2.5");
  EXPECT_EQ(numberText(1e20), "1e+20");
}

}  // namespace stringstest
}  // namespace foundation::str
