/*
 * Checks that property lists, as XML text or in binary form, turn into Json and back without loss,
 * and that input which cannot be converted comes back as an empty result with an error code. A
 * single Json value from expectedXmlContents is both the answer expected from reading kXml and the
 * input for the writing test, so the two directions are held to the same contents. The failure
 * test starts with fixed bad samples, goes on to systematic damage of one small binary list, and
 * ends with Json values that a property list cannot hold.
 */
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cmath>

#include "TempDir.h"

namespace foundation {
namespace propertylisttest {

// Holds one entry of each kind the reader must map, with text outside ASCII, an escaped ampersand
// and an integer too large for 32 bits. A change here needs the same change in
// expectedXmlContents.
const char* kXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>name</key><string>班级 &amp; 通知 😀</string>
  <key>count</key><integer>42</integer>
  <key>negative</key><integer>-7</integer>
  <key>big</key><integer>9000000000</integer>
  <key>ratio</key><real>0.5</real>
  <key>on</key><true/>
  <key>off</key><false/>
  <key>when</key><date>2001-01-01T00:01:40Z</date>
  <key>blob</key><data>AAEC/w==</data>
  <key>list</key><array><string>a</string><dict><key>k</key><integer>1</integer></dict></array>
  <key>empty</key><dict/>
</dict>
</plist>
)";

// The date in kXml is 100 seconds after the start of 2001, which is 978307200 in seconds since
// 1970, hence 978307300.0 as a real. The blob has to be a Json binary value, not a list of
// numbers, or the comparison fails.
Json expectedXmlContents() {
  return Json{{"name", "班级 & 通知 😀"},
              {"count", 42},
              {"negative", -7},
              {"big", 9000000000LL},
              {"ratio", 0.5},
              {"on", true},
              {"off", false},
              {"when", 978307300.0},  // seconds since 1970
              {"blob", Json::binary({0, 1, 2, 255})},
              {"list", {"a", {{"k", 1}}}},
              {"empty", Json::object()}};
}

TEST(PropertyList, ReadsXmlIntoJson) {
  Error error;
  auto v = PropertyList::read(std::string_view(kXml), &error);
  ASSERT_TRUE(v) << error.description;
  EXPECT_EQ(*v, expectedXmlContents());
  EXPECT_EQ(Bytes((*v)["blob"].get_binary()), (Bytes{0, 1, 2, 255}));  // compared as plain bytes
}

TEST(PropertyList, ReadsBinaryMadeByLibplist) {
  // Built with libplist directly, so a mistake in our own writer cannot hide here.
  plist_t root = plist_new_dict();
  // Setting an item hands the new node over to the dictionary, so the nodes made here, the list
  // included, are released by the single plist_free(root) below.
  plist_dict_set_item(root, "title", plist_new_string("作业"));
  plist_dict_set_item(root, "n", plist_new_uint(3));
  plist_dict_set_item(root, "r", plist_new_real(-1.25));
  plist_dict_set_item(root, "flag", plist_new_bool(1));
  // libplist counts dates from 2001 and takes microseconds apart: 100 s and 500000 µs become
  // 978307200 + 100 + 0.5 = 978307300.5 in the expected Json.
  plist_dict_set_item(root, "when", plist_new_date(100, 500000));
  plist_t list = plist_new_array();
  plist_array_append_item(list, plist_new_string("x"));
  plist_dict_set_item(root, "list", list);
  char* bin = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &bin, &length);
  // Copied out first, because the buffer belongs to libplist and is freed on the next line.
  Bytes bytes(bin, bin + length);
  plist_to_bin_free(bin);
  plist_free(root);

  // Makes sure the reader is really given the binary form, so the test cannot pass by way of XML.
  ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "bplist");
  auto v = PropertyList::read(bytes);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, (Json{{"title", "作业"}, {"n", 3}, {"r", -1.25}, {"flag", true}, {"when", 978307300.5},
                      {"list", {"x"}}}));
}

TEST(PropertyList, WritesXmlThatReadsBackTheSame) {
  Json value = expectedXmlContents();
  auto xml = PropertyList::toXml(value);
  ASSERT_TRUE(xml);
  // Looks at the text itself: the ampersand must be escaped and the other characters written as
  // they are. A round trip alone would not show how they were written.
  EXPECT_NE(xml->find("<string>班级 &amp; 通知 😀</string>"), std::string::npos);
  // An optional compared with a value is unequal when empty, so a failed read fails here too.
  EXPECT_EQ(PropertyList::read(*xml), value);
  auto bin = PropertyList::toBinary(value);
  ASSERT_TRUE(bin);
  EXPECT_EQ(PropertyList::read(*bin), value);

  testing::TempDir dir;
  // file() only builds the path and "sub" does not exist yet, so writeXmlFile has to create the
  // folder.
  const std::string path = dir.file("sub/out.plist");
  ASSERT_TRUE(PropertyList::writeXmlFile(value, path));
  EXPECT_EQ(PropertyList::readFile(path), value);
}

TEST(PropertyList, FailuresAreErrorsNotCrashes) {
  struct Case {
    // A std::string, as the binary samples contain zero bytes; they are built with explicit
    // lengths so that they are not cut at the first one.
    std::string data;
    int code;
  } cases[] = {
      {"", PropertyList::kMalformed},
      {"not a plist at all", PropertyList::kMalformed},
      {"<?xml version=\"1.0\"?><plist><dict><key>a</key>", PropertyList::kMalformed},
      {std::string("bplist00\x01\x02\x03", 11), PropertyList::kMalformed},
      // Text that is not UTF-8, as a value or as a key, counts as damage too.
      {"<string>\x86</string>", PropertyList::kMalformed},
      {"<dict><key>a\xC0\xAF</key><integer>1</integer></dict>", PropertyList::kMalformed},
      {"<array><string>ok</string><string>\xED\xA0\x80</string></array>", PropertyList::kMalformed},
      // A binary list of one one-byte text object holding 0x86.
      {std::string("bplist00\x51\x86\x08", 11) + std::string(6, '\0') + "\x01\x01" + std::string(7, '\0') + "\x01" +
           std::string(8, '\0') + std::string(7, '\0') + "\x0A",
       PropertyList::kMalformed},
  };
  for (const auto& c : cases) {
    // A new Error for each case, so that a code left by an earlier case cannot satisfy the checks.
    Error error;
    EXPECT_EQ(PropertyList::read(c.data, &error), std::nullopt) << c.data;
    EXPECT_EQ(error.domain, PropertyList::kErrorDomain);
    EXPECT_EQ(error.code, c.code);
  }
  // A damaged binary list whose dictionary key holds a zero byte (libplist itself would abort on it).
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "kk", plist_new_uint(1));
  char* bin = nullptr;
  uint32_t length = 0;
  plist_to_bin(dict, &bin, &length);
  std::string damaged(bin, length);
  plist_to_bin_free(bin);
  plist_free(dict);
  // The undamaged list must be accepted first; the refusal below is then due to the zero byte
  // alone.
  ASSERT_TRUE(PropertyList::read(damaged));
  // Overwrites the second letter of the key and leaves the length as it was, so the key now reads
  // k, zero.
  damaged[damaged.find("kk") + 1] = '\0';
  Error error;
  EXPECT_EQ(PropertyList::read(damaged, &error), std::nullopt);
  EXPECT_EQ(error.code, PropertyList::kMalformed);
  // Truncations and flipped bytes anywhere are refused or read, never a crash.
  std::string good(damaged);
  // Undoes the damage: the first k is still in place, so the byte after it is the one that was
  // zeroed.
  good[good.find('k') + 1] = 'k';
  // Cuts run from the empty string to one byte short of the whole. The results are ignored, since
  // some damage may still leave a readable list; getting through the loops is the check.
  for (std::size_t cut = 0; cut < good.size(); ++cut) PropertyList::read(std::string_view(good).substr(0, cut));
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (unsigned char b : {0x00, 0x0F, 0x5F, 0xD1, 0xFF}) {
      // Starts from a fresh copy each time, so just one byte differs from the good list.
      std::string flipped = good;
      flipped[i] = static_cast<char>(b);
      PropertyList::read(flipped);
    }
  }

  // A file that cannot be read has its own code. The same error object still holds kMalformed from
  // above, so this also shows that it is overwritten.
  EXPECT_EQ(PropertyList::readFile("/nonexistent/file.plist", &error), std::nullopt);
  EXPECT_EQ(error.code, PropertyList::kUnreadable);

  // Nulls have no property-list form: refused, and nothing is written.
  testing::TempDir dir;
  // The null sits in a list inside a dictionary, so the check has to go down through nested
  // values.
  Json withNull = {{"a", {1, nullptr}}};
  EXPECT_FALSE(PropertyList::isSerializable(withNull));
  EXPECT_EQ(PropertyList::toXml(withNull, &error), std::nullopt);
  EXPECT_EQ(error.code, PropertyList::kNotSerializable);
  EXPECT_FALSE(PropertyList::writeXmlFile(withNull, dir.file("x.plist")));
  // A zero byte inside a value, a zero byte inside a key, and a number that is not a number. The
  // explicit lengths 3 and 2 keep the zero bytes in the strings.
  for (const Json& bad : {Json{{"t", std::string("a\0b", 3)}}, Json{{std::string("k\0", 2), 1}}, Json(NAN)}) {
    EXPECT_FALSE(PropertyList::isSerializable(bad)) << bad.dump();
    EXPECT_EQ(PropertyList::toXml(bad), std::nullopt) << bad.dump();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.plist")));
}

}  // namespace propertylisttest
}  // namespace foundation
