/*
 * Checks the data folders, resource lookup, string tables and stored preferences of the foundation
 * layer against real files written into a temporary directory. The tests mostly arrange files,
 * build the object under test on them, then read back through its methods or through a second
 * object on the same path. The data directory, the main resource folder and the standard defaults
 * are process-wide, so tests that change them set the first two back to the empty string. The
 * standard defaults take their path when they are created, so a changed setting reaches them after
 * a reset. The last test walks the resources the app ships.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

namespace foundation {
namespace bundledefaultstest {

namespace fs = std::filesystem;

// The identifier also names the standard defaults' file in a later test. The version is text, so
// it is expected back as the string "7" and not as a number.
const char* kInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleIdentifier</key><string>com.example.test</string>
  <key>CFBundleVersion</key><string>7</string>
</dict></plist>)";

// Holds one entry for each form of the syntax the tests rely on: escapes, a surrogate pair, a bare
// word, a key without value and an entry spread over lines. The raw literal leaves the backslashes
// for the parser to decode. \UD83D\UDE00 must be joined into one character: 0x10000 + 0x3D * 0x400
// + 0x200 = 0x1F600. A new entry also changes the table size expected below.
const char* kStrings = R"(/* Greetings
   shown on the home screen */
"TEXT_HELLO" = "你好";
"TEXT_QUOTE" = "他说：\"好\"\t\\ end\n";  // trailing comment
"TEXT_EMOJI" = "\U4f60\UD83D\UDE00";
TEXT_BARE = bare_value;
"TEXT_SELF";
"TEXT_MULTI"
   =
   "多行";
)";

// ---- Paths -------------------------------------------------------------------------------------------------------

TEST(Paths, LayoutUnderTheDataDirectoryIsCreatedOnDemand) {
  testing::TempDir dir;
  const std::string data = dir.file("data");
  Paths::setDataDirectory(data);
  EXPECT_EQ(Paths::dataDirectory(), data);
  EXPECT_EQ(Paths::cachesDirectory(), data + "/Library/Caches");
  EXPECT_EQ(Paths::documentsDirectory(), data + "/Documents");
  EXPECT_EQ(Paths::temporaryDirectory(), data + "/tmp");
  EXPECT_EQ(Paths::preferencesDirectory(), data + "/Library/Preferences");
  // Nothing in this test makes these folders, so finding them on disk shows that Paths did.
  for (const char* sub : {"Library/Caches", "Documents", "tmp", "Library/Preferences"})
    EXPECT_TRUE(fs::is_directory(data + "/" + sub)) << sub;

  // An empty string drops the set directory, and the default under XDG_DATA_HOME applies again.
  Paths::setDataDirectory("");
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Copied before setenv(), which may invalidate the pointer getenv() returned. Afterwards xdg
  // serves only to tell whether the variable was set.
  std::string oldXdg = xdg ? xdg : "";
  setenv("XDG_DATA_HOME", dir.file("xdg").c_str(), 1);
  EXPECT_EQ(Paths::dataDirectory(), dir.file("xdg") + "/kolumta");
  // Unset and empty are different states of a variable, so one that was missing is removed again
  // and not set to "".
  if (xdg) setenv("XDG_DATA_HOME", oldXdg.c_str(), 1); else unsetenv("XDG_DATA_HOME");

  // Exactly one slash ends up between the parts, the root keeps its own, and an empty first part
  // adds none, so "b" stays a relative path.
  EXPECT_EQ(Paths::join("/a/", "/b"), "/a/b");
  EXPECT_EQ(Paths::join("/", "b"), "/b");
  EXPECT_EQ(Paths::join("", "b"), "b");
}

// ---- Bundle ------------------------------------------------------------------------------------------------------

TEST(Bundle, ResourcesInfoAndLocalizedStrings) {
  testing::TempDir dir;
  dir.write("res/Info.plist", kInfo);
  dir.write("res/Config.plist", R"(<plist version="1.0"><dict><key>k</key><integer>1</integer></dict></plist>)");
  dir.write("res/zh-Hans.lproj/Localizable.strings", kStrings);
  dir.write("res/zh-Hans.lproj/Only.txt", "x");
  // A resource may also be a directory; this one is empty and must still be found.
  fs::create_directories(dir.file("res/Emoji.bundle"));

  Bundle bundle(dir.file("res"));
  EXPECT_EQ(bundle.resourcePath(), dir.file("res"));
  EXPECT_EQ(bundle.pathForResource("Config", "plist"), dir.file("res/Config.plist"));
  // The extension may come with its dot, without it, or as part of the name; all three lead to the
  // same file.
  EXPECT_EQ(bundle.pathForResource("Config", ".plist"), dir.file("res/Config.plist"));
  EXPECT_EQ(bundle.pathForResource("Config.plist"), dir.file("res/Config.plist"));
  // Only.txt lies just in the language folder, so the lookup has to go there without the caller
  // naming a language.
  EXPECT_EQ(bundle.pathForResource("Only", "txt"), dir.file("res/zh-Hans.lproj/Only.txt"));
  EXPECT_EQ(bundle.pathForResource("Emoji", "bundle"), dir.file("res/Emoji.bundle"));
  EXPECT_EQ(bundle.pathForResource("Missing", "png"), std::nullopt);
  EXPECT_EQ(bundle.propertyListResource("Config"), (Json{{"k", 1}}));
  EXPECT_EQ(bundle.propertyListResource("Missing"), std::nullopt);

  EXPECT_EQ(bundle.bundleIdentifier(), "com.example.test");
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleVersion"), Json("7"));
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("Nope"), std::nullopt);

  EXPECT_EQ(bundle.localizedString("TEXT_HELLO"), "你好");
  EXPECT_EQ(bundle.localizedString("TEXT_QUOTE"), "他说：\"好\"\t\\ end\n");
  EXPECT_EQ(bundle.localizedString("TEXT_EMOJI"), "你😀");
  EXPECT_EQ(bundle.localizedString("TEXT_BARE"), "bare_value");
  EXPECT_EQ(bundle.localizedString("TEXT_SELF"), "TEXT_SELF");
  EXPECT_EQ(bundle.localizedString("TEXT_MULTI"), "多行");
  EXPECT_EQ(bundle.localizedString("TEXT_MISSING"), "TEXT_MISSING");
  EXPECT_EQ(bundle.localizedString("TEXT_MISSING", std::string("默认")), "默认");
  // One entry for each key in kStrings. TEXT_SELF reads the same as a missing key would, since
  // both give the key back, so this count is what shows that it was parsed.
  EXPECT_EQ(bundle.stringTable().size(), 6u);

  // A folder that does not exist makes an empty bundle, not a failure: no info, no identifier, and
  // keys standing for their own text.
  Bundle empty(dir.file("nothing-here"));
  EXPECT_EQ(empty.infoDictionary(), Json::object());
  EXPECT_EQ(empty.bundleIdentifier(), "");
  EXPECT_EQ(empty.localizedString("K"), "K");
}

TEST(Bundle, StringsFilesInUtf16AndBrokenOnes) {
  std::u16string text = u"\uFEFF\"A\" = \"甲\";\n\"B\" = \"乙\";";
  std::string le;
  // Low byte first, which is UTF-16LE: the mark U+FEFF becomes FF FE, and 甲 (U+7532) becomes 32
  // 75. The parser has only these bytes to recognise the encoding by.
  for (char16_t u : text) le += static_cast<char>(u & 0xFF), le += static_cast<char>(u >> 8);
  EXPECT_EQ(Bundle::parseStrings(le), (std::map<std::string, std::string>{{"A", "甲"}, {"B", "乙"}}));

  // Parsing stops at the error and keeps what came before.
  std::string error;
  auto partial = Bundle::parseStrings("\"A\" = \"1\";\n\"B\" = \"2\"\n\"C\" = \"3\";", &error);
  EXPECT_EQ(partial, (std::map<std::string, std::string>{{"A", "1"}}));
  EXPECT_NE(error.find("line 3"), std::string::npos) << error;
  // In turn: a string without end, a comment without end, an entry without value and one without
  // key.
  for (const char* bad : {"\"A\" = \"open", "/* open", "\"A\" = ;", "= \"x\";"}) {
    // Text left from the round before would let the check pass without a new error.
    error.clear();
    Bundle::parseStrings(bad, &error);
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(Bundle, MainFollowsTheConfiguredFolder) {
  testing::TempDir dir;
  dir.write("a/Info.plist", kInfo);
  dir.write("a/zh-Hans.lproj/Localizable.strings", "\"K\" = \"甲\";");
  dir.write("b/zh-Hans.lproj/Localizable.strings", "\"K\" = \"乙\";");
  Bundle::setMainResourcePath(dir.file("a"));
  EXPECT_EQ(Bundle::main().localizedString("K"), "甲");
  EXPECT_EQ(Bundle::main().bundleIdentifier(), "com.example.test");
  // Folder b has no Info.plist, so the empty identifier below shows that nothing read from folder
  // a is carried over.
  Bundle::setMainResourcePath(dir.file("b"));
  EXPECT_EQ(Bundle::main().localizedString("K"), "乙");
  EXPECT_EQ(Bundle::main().bundleIdentifier(), "");
  // Back to the default folder, for this check and for the tests that run after it.
  Bundle::setMainResourcePath("");
  EXPECT_EQ(fs::path(Bundle::main().resourcePath()).filename(), "resources");
}

// ---- UserDefaults ------------------------------------------------------------------------------------------------

TEST(UserDefaults, TypedValuesSurviveARestart) {
  testing::TempDir dir;
  const std::string path = dir.file("prefs/test.plist");
  {
    UserDefaults d(path);
    // A file that is not there yet is no error, unlike an empty one, which counts as corrupt
    // further down.
    EXPECT_EQ(d.loadError(), std::nullopt);
    d.setString("name", "王老师");
    // Too large for 32 bits, whose lowest value is -2147483648, so a narrowing anywhere on the way
    // to the file and back would show.
    d.setInteger("count", -9000000000LL);
    // A quarter is exact in binary, which allows the plain comparison after reading.
    d.setDouble("ratio", 0.25);
    d.setBool("on", true);
    EXPECT_TRUE(d.setObject("tree", Json{{"list", {1, "二", {{"k", false}}}}}));
    d.setString("gone", "x");
    // Set and removed before the first save, so the key must not turn up in the file.
    d.removeObjectForKey("gone");
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(d.lastError(), std::nullopt);
  }
  // The first object has ended with its block, so these values come out of the file and not out of
  // its memory.
  UserDefaults again(path);
  EXPECT_EQ(again.stringForKey("name"), "王老师");
  EXPECT_EQ(again.integerForKey("count"), -9000000000LL);
  EXPECT_EQ(again.doubleForKey("ratio"), 0.25);
  EXPECT_TRUE(again.boolForKey("on"));
  EXPECT_EQ(again.objectForKey("tree"), (Json{{"list", {1, "二", {{"k", false}}}}}));
  EXPECT_EQ(again.objectForKey("gone"), std::nullopt);
  // The file is an XML property list.
  std::string text;
  ASSERT_TRUE(file::readAll(path, text));
  EXPECT_NE(text.find("<key>name</key>"), std::string::npos);
  // Unsaved changes are written when the object goes away.
  { UserDefaults d(path); d.setInteger("late", 5); }
  EXPECT_EQ(UserDefaults(path).integerForKey("late"), 5);
}

TEST(UserDefaults, RegisteredDefaultsAndConversions) {
  testing::TempDir dir;
  const std::string path = dir.file("d.plist");
  {
    UserDefaults d(path);
    // The types are mixed on purpose, for the conversions below: the number 3 reads as the text
    // "3", and the text "12" as the number 12. A registered null counts as no value.
    d.registerDefaults({{"sound", true}, {"volume", 3}, {"label", "默认"}, {"numText", "12"}, {"nothing", nullptr}});
    EXPECT_TRUE(d.boolForKey("sound"));
    EXPECT_EQ(d.integerForKey("volume"), 3);
    EXPECT_EQ(d.stringForKey("volume"), "3");
    EXPECT_EQ(d.integerForKey("numText"), 12);
    EXPECT_EQ(d.objectForKey("nothing"), std::nullopt);
    d.setBool("sound", false);  // a stored value wins over the registered one
    EXPECT_FALSE(d.boolForKey("sound"));
    // A missing integer reads as 0, the same as a stored 0; objectForKey() tells the two apart.
    EXPECT_EQ(d.integerForKey("missing"), 0);
    EXPECT_EQ(d.stringForKey("missing"), std::nullopt);
    // The label was registered but not stored, so the representation covers registered values too.
    EXPECT_EQ(d.dictionaryRepresentation()["label"], "默认");
    d.setString("yes", "YES");
    EXPECT_TRUE(d.boolForKey("yes"));
    EXPECT_EQ(d.stringForKey("sound"), std::nullopt);  // a boolean is not text

    // Null removes; a value holding a null cannot be stored and is refused whole.
    d.setInteger("k", 1);
    EXPECT_TRUE(d.setObject("k", nullptr));
    EXPECT_EQ(d.objectForKey("k"), std::nullopt);
    EXPECT_FALSE(d.setObject("bad", Json{{"a", nullptr}}));
    EXPECT_EQ(d.objectForKey("bad"), std::nullopt);
    d.synchronize();
  }
  UserDefaults again(path);
  EXPECT_EQ(again.objectForKey("volume"), std::nullopt);  // registered values are never written
  // The type survives the file as well: a boolean false, not the number 0.
  EXPECT_EQ(again.objectForKey("sound"), Json(false));
}

TEST(UserDefaults, CorruptFileIsSetAsideAndTheAppStartsEmpty) {
  testing::TempDir dir;
  // Four kinds of damage: XML cut off, binary bytes, a well-formed list whose root is an array and
  // not a dictionary, and an empty file. The length 10 is needed because the second text starts
  // with a zero byte, at which a plain C string would end.
  for (const std::string& contents : std::vector<std::string>{std::string("<plist><dict><key>a</key"), std::string("\0\1\2garbage", 10),
                                     std::string("<plist version=\"1.0\"><array/></plist>"), std::string()}) {
    const std::string path = dir.write("prefs.plist", contents);
    UserDefaults d(path);
    auto error = d.loadError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, UserDefaults::kErrorDomain);
    EXPECT_EQ(error->code, UserDefaults::kCorruptFile);
    ASSERT_TRUE(d.movedAsidePath());
    // The bad file is moved, not copied, so the save further down cannot overwrite the bytes that
    // were kept.
    EXPECT_FALSE(fs::exists(path));
    std::string kept;
    ASSERT_TRUE(file::readAll(*d.movedAsidePath(), kept));
    EXPECT_EQ(kept, contents);  // the bad file is kept for inspection
    // Removed so that the next round, which uses the same name, starts without a file set aside.
    fs::remove(*d.movedAsidePath());

    EXPECT_EQ(d.dictionaryRepresentation(), Json::object());
    d.setString("fresh", "yes");
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(UserDefaults(path).stringForKey("fresh"), "yes");
    fs::remove(path);
  }
}

TEST(UserDefaults, FailedWriteIsReportedAndRetried) {
  testing::TempDir dir;
  // A regular file in place of the parent folder makes the write fail whatever rights the test
  // runs with, which permission bits would not do for root.
  const std::string blocker = dir.write("blocker", "a file where a folder should be");
  UserDefaults d(blocker + "/prefs.plist");
  d.setInteger("n", 1);
  EXPECT_FALSE(d.synchronize());
  ASSERT_TRUE(d.lastError());
  EXPECT_EQ(d.lastError()->code, UserDefaults::kWriteFailed);
  EXPECT_EQ(d.integerForKey("n"), 1);  // still in memory
  fs::remove(blocker);
  // Nothing was set since the failure, so this succeeds in writing only if the failed save left
  // its change marked as unsaved.
  EXPECT_TRUE(d.synchronize());
  EXPECT_EQ(d.lastError(), std::nullopt);
}

TEST(UserDefaults, StandardUsesTheBundleIdAndFollowsTheDataDirectory) {
  testing::TempDir dir;
  dir.write("res/Info.plist", kInfo);
  Bundle::setMainResourcePath(dir.file("res"));
  Paths::setDataDirectory(dir.file("one"));
  // An earlier test may already have created the standard defaults with another path; the reset
  // makes the next use take up the settings above.
  UserDefaults::resetStandardForTesting();
  EXPECT_EQ(UserDefaults::standard().path(), dir.file("one") + "/Library/Preferences/com.example.test.plist");
  // Left unsaved on purpose: the reset below has to write it.
  UserDefaults::standard().setString("who", "one");

  // The standard defaults keep their file until they are reset.
  Bundle::setMainResourcePath(dir.file("no-bundle-here"));
  Paths::setDataDirectory(dir.file("two"));
  EXPECT_EQ(UserDefaults::standard().path(), dir.file("one") + "/Library/Preferences/com.example.test.plist");
  // The settings already point to "two", yet the value must go to the path the object was created
  // with, under "one".
  UserDefaults::resetStandardForTesting();  // writes what was unsaved
  EXPECT_TRUE(fs::exists(dir.file("one/Library/Preferences/com.example.test.plist")));
  // Without a bundle identifier the fallback name is used.
  EXPECT_EQ(UserDefaults::standard().path(), dir.file("two") + "/Library/Preferences/com.tesmar.kolumta.plist");
  EXPECT_EQ(UserDefaults::standard().stringForKey("who"), std::nullopt);

  Paths::setDataDirectory(dir.file("one"));
  Bundle::setMainResourcePath(dir.file("res"));
  UserDefaults::resetStandardForTesting();
  EXPECT_EQ(UserDefaults::standard().stringForKey("who"), "one");
  // Reset while the temporary folder still exists, so that no standard object is left to write
  // into it later. Only then are the process-wide settings put back.
  UserDefaults::resetStandardForTesting();
  Bundle::setMainResourcePath("");
  Paths::setDataDirectory("");
}

TEST(UserDefaults, ConcurrentWritersAndReaders) {
  testing::TempDir dir;
  UserDefaults d(dir.file("c.plist"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread writes a key of its own, so the last value is certain to be 199 however the
    // threads interleave. t is captured by value because the loop goes on changing it.
    threads.emplace_back([&d, t] {
      for (int i = 0; i < 200; ++i) {
        d.setInteger("k" + std::to_string(t), i);
        // Reads the neighbour's key, thread 3 that of thread 0, while its owner writes it. The
        // result depends on timing and is not checked.
        d.integerForKey("k" + std::to_string((t + 1) % 4));
        // Saves at i = 0, 50, 100 and 150, in the middle of the other threads' writes; what comes
        // after is left to the save that follows the joins.
        if (i % 50 == 0) d.synchronize();
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_TRUE(d.synchronize());
  UserDefaults again(dir.file("c.plist"));
  for (int t = 0; t < 4; ++t) EXPECT_EQ(again.integerForKey("k" + std::to_string(t)), 199);
}

}  // namespace bundledefaultstest
}  // namespace foundation

namespace foundation {
namespace bundledefaultstest {

// Every property list and string table the app ships must parse completely.
TEST(Bundle, ShippedResourcesParse) {
  Bundle shipped(KOLUMTA_RESOURCES_DIR);
  EXPECT_EQ(shipped.bundleIdentifier(), "com.tesmar.kolumta");
  for (const auto& entry : fs::recursive_directory_iterator(KOLUMTA_RESOURCES_DIR)) {
    // Folders are skipped as entries, but the iterator still descends into them, so files in
    // language folders are reached.
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    if (entry.path().extension() == ".plist") {
      Error error;
      EXPECT_TRUE(PropertyList::readFile(path, &error)) << path << ": " << error.description;
    } else if (entry.path().extension() == ".strings") {
      std::string data;
      std::string error;
      ASSERT_TRUE(file::readAll(path, data)) << path;
      // The parser returns what it read before an error, so a filled table proves nothing and the
      // error text is what counts. EXPECT lets one run name several broken files.
      Bundle::parseStrings(data, &error);
      EXPECT_EQ(error, "") << path;
    }
  }
}

}  // namespace bundledefaultstest
}  // namespace foundation
