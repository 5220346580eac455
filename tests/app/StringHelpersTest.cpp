// Text operations: searching and cutting in UTF-16 units, escaping, conversions, validations and measuring.
#include <gtest/gtest.h>

#include <filesystem>

#include "frame/StringHelpers.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"

namespace stringhelperstest {

using namespace VDEnhance;
using namespace Additional;

// Checks the text helpers mostly through tables and direct calls that pair an input with its exact
// result. Positions and lengths are UTF-16 units although the texts are UTF-8 literals, so an
// emoji counts as two and a Chinese character as one. Helpers that can fail return an empty
// optional, which the tests read as false. The tests don't depend on each other, but the bundle
// test changes the process-wide main resource path and has to put it back.
TEST(StringHelpersTest, SearchingCountsUtf16Units) {
  // The letter a is unit 0 and the emoji takes units 1 and 2, so bc starts at 3, not at its UTF-8
  // byte offset 5.
  EXPECT_EQ(vdIndexOf("a😀bc", "bc"), 3);
  EXPECT_EQ(vdIndexOf("abc", "x"), kNotFound);
  EXPECT_EQ(vdIndexOf("abc", ""), kNotFound);
  EXPECT_TRUE(startsWith("http://x", "http"));
  EXPECT_FALSE(startsWith("abc", ""));
  EXPECT_EQ(lastIndexOf("abcabc", "bc"), 4);
  // The later match covers units 4 and 5 and so crosses the end at 5; the search falls back to the
  // one at 1.
  EXPECT_EQ(lastIndexOf("abcabc", "bc", 5), 1);  // wholly inside [0, 5)
  EXPECT_EQ(lastIndexOf("abc", "x"), -1);
  EXPECT_EQ(indexOf("abcabc", "a", 1), 3);
  EXPECT_EQ(indexOf("abc", "a", 9), -1);
  struct Ends {
    const char* s;
    const char* t;
    bool expected;
  };
  // A suffix equal to the whole text does not count, so bc does not end with bc. The row bcbc
  // needs the last occurrence, at 2; a search stopping at the first one, at 0, would give false.
  for (const Ends& c : {Ends{"abc", "bc", true}, Ends{"bc", "bc", false}, Ends{"bcbc", "bc", true},
                        Ends{"http://a/", "/", true}, Ends{"abc", "", false}, Ends{"中文/", "/", true}}) {
    EXPECT_EQ(endsWith(c.s, c.t), c.expected) << c.s << " " << c.t;
  }
  EXPECT_EQ(locationOfString("abc", std::string("c")), 2);
  EXPECT_EQ(locationOfString("abc", std::nullopt), kNotFound);
  EXPECT_EQ(locationOfString("abc", std::string()), kNotFound);
}

// The two cutting helpers settle a cut inside a surrogate pair in opposite ways:
// vdSafeCutStringToIndex moves past the character, subStringLimit steps back before it.
TEST(StringHelpersTest, CuttingNeverSplitsACharacterOfTwoUnits) {
  struct Case {
    const char* s;
    std::int64_t n;
    const char* safeCut;
    const char* limited;
  };
  // In ab😀cd the emoji holds units 2 and 3, so a cut at 3 lands between its halves. The safe cut
  // grows to 4 units, while the limited text shrinks to 2 and then gets the ellipsis. The ellipsis
  // appears only when something was dropped, as abc with limit 3 shows.
  const Case cases[] = {
      {"abcdef", 3, "abc", "abc…"},
      {"abc", 3, "abc", "abc"},
      {"ab😀cd", 3, "ab😀", "ab…"},   // the cut would fall inside the emoji
      {"中文字", 2, "中文", "中文…"},
      {"abc", 0, "a", "…"},          // an empty cut cannot be escaped: one unit more
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vdSafeCutStringToIndex(c.s, c.n), c.safeCut) << c.s << " " << c.n;
    EXPECT_EQ(subStringLimit(c.s, c.n), c.limited) << c.s << " " << c.n;
  }
  EXPECT_EQ(substring("a😀b", 1), "😀b");
  // The third argument is a length, not an end: starting at 2, three units give cde.
  EXPECT_EQ(substring("abcdef", 2, 3), "cde");
  EXPECT_EQ(substring("abc", 5, 2), "");  // out of range gives nothing instead of failing
  EXPECT_EQ(lastWord("ab"), "b");
  // Despite its name this returns the last character, and a surrogate pair comes back whole.
  EXPECT_EQ(lastWord("a😀"), "😀");
  EXPECT_EQ(lastWord(""), "");
}

TEST(StringHelpersTest, Trimming) {
  // Control characters such as U+0001 are stripped from the ends along with white space.
  EXPECT_EQ(trim("\t\n abc \x01"), "abc");
  EXPECT_EQ(trimAllString(" a b  c "), "abc");
  EXPECT_EQ(trimString(" \t abc\n \r\n"), "abc");
  // The ideographic space U+3000 counts as white space too.
  EXPECT_EQ(trimString("\u3000中文\u3000"), "中文");
  EXPECT_TRUE(vdIsNullOrEmpty(std::nullopt));
  // Text made only of white space is treated as empty, the same as a missing value.
  EXPECT_TRUE(vdIsNullOrEmpty(std::string(" \n\t")));
  EXPECT_FALSE(vdIsNullOrEmpty(std::string(" x ")));
}

TEST(StringHelpersTest, UrlEncodingKeepsOnlyLettersDigitsAndAFewMarks) {
  // The separators = and & pass through, so a joined query string keeps its structure.
  EXPECT_EQ(vdURLEncode("a=1&b=2"), "a=1&b=2");
  EXPECT_EQ(vdURLEncode("a b"), "a%20b");
  EXPECT_EQ(vdURLEncode("-._"), "-._");
  // The 28 escaped marks.
  const std::string marks = ":/?#[]@!$ '()*+,;\"<>%{}|\\^~`";
  // Guards the table itself: a mark lost from the literal would otherwise just drop out of the
  // loop unnoticed.
  ASSERT_EQ(marks.size(), 28u);
  // One ASCII byte turns into a percent sign and two hex digits, hence three characters.
  for (char c : marks) EXPECT_EQ(vdURLEncode(std::string(1, c)).size(), 3u) << c;
  // Escaping works on UTF-8 bytes; this character has three of them and gives three escapes.
  EXPECT_EQ(vdURLEncode("中"), "%E4%B8%AD");
  EXPECT_EQ(vdURLDecode("%E4%B8%AD%20x"), "中 x");
  EXPECT_FALSE(vdURLDecode("%zz"));
  // For a whole address the delimiters stay as they are, including # and ?, and just the space and
  // the Chinese character are escaped.
  EXPECT_EQ(vdStringByAddingPercentEscapes("http://x.y/a b?c=中&d=#f"), "http://x.y/a%20b?c=%E4%B8%AD&d=#f");
}

TEST(StringHelpersTest, ConversionsAndDigests) {
  EXPECT_EQ(vdHexStringToUInt("0xCAFF"), 0xCAFFu);
  // Leading spaces are skipped and reading stops at the first character that is not a hex digit,
  // so the trailing zz does no harm.
  EXPECT_EQ(vdHexStringToUInt("  ff zz"), 0xFFu);
  EXPECT_EQ(vdHexStringToUInt("zz"), 0u);
  EXPECT_EQ(vdHexStringToUInt("123456789ABCDEF"), 0xFFFFFFFFu);  // saturates
  EXPECT_EQ(vdToJSONString(foundation::Json{{"a", 1}}), "{\"a\":1}");
  EXPECT_EQ(vdToJSONString(foundation::Json::array({1, "x"})), "[1,\"x\"]");
  // A bare string is refused at the top level, where an object or an array is accepted.
  EXPECT_FALSE(vdToJSONString(foundation::Json("text")));
  EXPECT_FALSE(vdToJSONString(foundation::Json{{"a", std::string("\xff")}}));  // not valid UTF-8
  EXPECT_EQ(vdToJSONObject("{\"a\":[1]}"), (foundation::Json{{"a", {1}}}));
  EXPECT_FALSE(vdToJSONObject("{"));
  EXPECT_EQ(vdMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(vdSHA256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(vdStringFromInteger(-42), "-42");
  // Fixed notation with six decimals, trailing zeros included.
  EXPECT_EQ(vdStringFromDouble(1.5), "1.500000");
  EXPECT_EQ(vdStringFromFloat(0.25f), "0.250000");
  const auto random = randomAlphaNumericString(16);
  EXPECT_EQ(random.size(), 16u);
  // The letters go no further than F: the text consists of upper-case hex digits.
  EXPECT_TRUE(foundation::regexMatchesWhole("[0-9A-F]{16}", random));
  EXPECT_NE(random, randomAlphaNumericString(16));
}

TEST(StringHelpersTest, WordCount) {
  struct Case {
    const char* s;
    std::int64_t count;
  };
  // The rows fit one rule: a Chinese character counts one, ASCII characters count a half, and the
  // sum is rounded up. So 中a is 1.5 and gives 2, and three ASCII characters with a space among
  // them also give 2. Text of blanks alone gives 0 instead of 1.
  for (const Case& c : {Case{"ab ", 2}, Case{"中文字", 3}, Case{"  ", 0}, Case{"", 0}, Case{"a", 1},
                        Case{"中a", 2}, Case{"abcd", 2}, Case{"\t中", 2}}) {
    EXPECT_EQ(vdWeiboWordCount(c.s), c.count) << c.s;
  }
}

TEST(StringHelpersTest, WholeTextValidations) {
  struct Case {
    // A plain function pointer lets one table drive all the validators, which share this
    // signature.
    bool (*check)(const std::string&);
    const char* text;
    bool expected;
  };
  // The password rows sit on both sides of the limits: 6 and 12 characters pass, 5 and 13 fail.
  // The email rows do the same for the last label, where one letter is too short and seven are too
  // long.
  const Case cases[] = {
      {validateLoginPassword, "abc123", true},
      {validateLoginPassword, "abcdef123456", true},
      {validateLoginPassword, "abc12", false},
      {validateLoginPassword, "abcdef1234567", false},
      {validateLoginPassword, "abc 123", false},
      {validateEmail, "li.ming@example.com", true},
      {validateEmail, "a@b.cn", true},
      {validateEmail, "a@b.c", false},
      {validateEmail, "a@b.company", false},  // the whole text must match
      {validateEmail, "x a@b.cn", false},
      {validatePhoneNumber, "13912345678", true},
      {validatePhoneNumber, "15012345678", true},
      {validatePhoneNumber, "17012345678", true},
      {validatePhoneNumber, "18812345678", true},
      {validatePhoneNumber, "12012345678", false},
      {validatePhoneNumber, "1391234567", false},
      {validatePhoneNumber, "139123456789", false},
      {validateCharacter, "Class 3 三班", true},
      {validateCharacter, "a_b", false},
      {validateCharacter, "", false},
      {validateCharacter, "龥", true},
      {validateCharacter, "〇", false},  // outside U+4E00–U+9FA5
      {validateLetterCharacter, "abcXYZ", true},
      {validateLetterCharacter, "abc1", false},
      {validateNumber, "0123", true},
      {validateNumber, "12a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.check(c.text), c.expected) << c.text;
  // The second argument adds characters to the permitted set for this call; the hyphen in the next
  // check is not among them and still fails.
  EXPECT_TRUE(validateCharacterAppending("a_b", "_"));
  EXPECT_FALSE(validateCharacterAppending("a-b", "_"));
}

TEST(StringHelpersTest, RegexAndPaths) {
  EXPECT_EQ(replaceAll("a1b22", "([0-9]+)", "<$1>"), "a<1>b<22>");
  // Here the dot is literal text. Read as a pattern, as replaceAll does, it would match every
  // character.
  EXPECT_EQ(replace("a.b.c", ".", "/"), "a/b/c");
  // Two separators in a row leave an empty piece between them, so positions in the result stay
  // aligned with the fields.
  EXPECT_EQ(split("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
  std::vector<std::pair<std::string, std::int64_t>> seen;
  // The callback gets a text and its group number, with 0 for the whole match. In k2= the optional
  // second group takes no part and is skipped, so two matches give five calls, not six.
  vdMatchesRegex("k1=v1;k2=", "(k\\d)=(v\\d)?", foundation::Regex::None, nullptr,
                 [&](const std::string& t, std::int64_t i) { seen.emplace_back(t, i); });
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::int64_t>>{
                      {"k1=v1", 0}, {"k1", 1}, {"v1", 2}, {"k2=", 0}, {"k2", 1}}));
  // A malformed pattern yields no expression, which the caller has to test for.
  EXPECT_FALSE(toRegexExpression("(", foundation::Regex::None));

  EXPECT_EQ(vdPathForDir(13), foundation::Paths::cachesDirectory());
  EXPECT_FALSE(vdPathForDir(99));
  const auto tmp = vdPathGenerateForTemporaryFileWithExtension("jpg");
  EXPECT_TRUE(tmp.starts_with(foundation::Paths::temporaryDirectory()));
  EXPECT_TRUE(foundation::regexMatchesWhole(".*/[0-9]+\\.[0-9]{6}_[0-9A-F-]{36}\\.jpg", tmp)) << tmp;
  // A path of an earlier container folder moves into the current one.
  const auto current = std::filesystem::path(foundation::Paths::temporaryDirectory()).parent_path().filename().string();
  // Just the folder name directly before tmp is exchanged; what stands before it and after it is
  // kept.
  EXPECT_EQ(absoluteTmpFilePathToRealPath("/old/root/OLDFOLDER/tmp/a.jpg"), "/old/root/" + current + "/tmp/a.jpg");
  EXPECT_EQ(absoluteTmpFilePathToRealPath("/no/temporary/here.jpg"), "/no/temporary/here.jpg");
  EXPECT_EQ(absoluteTmpFilePathToRealPath(""), "");
}

TEST(StringHelpersTest, FileUrlsInsideResourceBundles) {
  const auto dir = foundation::Paths::join(foundation::Paths::temporaryDirectory(), "bundle-with-resources");
  // Only the folders are created, never smile.png, so the lookup must build its address without
  // requiring the file to exist.
  std::filesystem::create_directories(dir + "/Emoji.bundle/faces");
  const auto previous = foundation::Bundle::main().resourcePath();
  foundation::Bundle::setMainResourcePath(dir);
  EXPECT_EQ(vdFileURLPathInBundle("Emoji", "faces", "smile.png"), "file://" + dir + "/Emoji.bundle/faces/smile.png");
  EXPECT_FALSE(vdFileURLPathInBundle("Missing", "faces", "smile.png"));
  // The checks above are EXPECTs, which carry on after a failure, so this restore is reached even
  // then.
  foundation::Bundle::setMainResourcePath(previous);
}

TEST(StringHelpersTest, MeasuringAndTruncating) {
  const views::Font font(17);
  const auto one = vdStringSizeWithFont("abc", font, views::LineBreakMode::WordWrap, 300);
  EXPECT_GT(one.width, 0);
  EXPECT_LT(one.width, 300);
  const auto wrapped = vdStringSizeWithFont("a long text that wraps onto more lines", font,
                                            views::LineBreakMode::WordWrap, 60);
  EXPECT_LE(wrapped.width, 60);
  EXPECT_GT(wrapped.height, one.height);
  EXPECT_EQ(sizeWithFont("abc", font, {300, 100}).width, one.width);

  EXPECT_EQ(vdStringByTruncatingWith("abc", "…", font, 300), "abc");
  const std::string longText = "abcdefghijklmnopqrstuvwxyz";
  const auto cut = vdStringByTruncatingWith(longText, "…", font, 80);
  EXPECT_TRUE(cut.ends_with("…"));
  // Sizes here are bytes and the ellipsis takes three, so at least four letters must have gone for
  // this to hold.
  EXPECT_LT(cut.size(), longText.size());
  EXPECT_LE(font.widthOf(cut), 80);
  // When not even the suffix fits, it is returned whole and without any of the text, wider than
  // the limit.
  EXPECT_EQ(vdStringByTruncatingWith(longText, "……………………", font, 20), "……………………");  // the suffix alone is too wide
  EXPECT_EQ(vdStringByTruncatingWith("WWWW", "…", font, 17), "W…");  // never cuts the first unit
}

}  // namespace stringhelperstest
