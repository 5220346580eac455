/*
 * Drives the device layer's services through their public calls and checks what each call leaves
 * behind: lines in a log file, entries in a recorder, pasteboard text or a result passed to a
 * callback. A typical test configures a service by enabling, scripting or overriding something,
 * calls it, then reads the trace. Share, sign-in and compose results are collected in local
 * vectors and read after dispatch::drain(), so the drain has to come before those checks. The
 * services are shared objects, yet the expected counts start from zero in each test, so nothing
 * may carry over from one test to the next.
 */
#include <gmock/gmock.h>

#include <fstream>

#include "DeviceFixture.h"

namespace device::testing {
namespace servicestest {

using ::testing::ElementsAre;
using foundation::Json;

// The text with each digit and upper-case letter A-F shown as "H", each a-f as "h": "1A-b" → "HH-h".
std::string hexShape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) {
      out += 'H';
    } else if (c >= 'a' && c <= 'f') {
      // Lower case gets its own mark so that a lower-case identifier fails a comparison with an
      // upper-case shape. Other characters pass through, so "garbage" becomes "ghrhhgh" and cannot
      // pass for a UUID.
      out += 'h';
    } else {
      out += c;
    }
  }
  return out;
}

// A file that cannot be opened gives an empty vector instead of an error, so callers assert the
// size before they index into the result.
std::vector<Json> readLines(const std::string& path) {
  std::vector<Json> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
  return out;
}

using AnalyticsTest = DeviceTest;

TEST_F(AnalyticsTest, WritesOneJsonLinePerCallAndKeepsThemInMemory) {
  auto& a = Analytics::shared();
  a.event("before-start");
  a.setAppVersion("2.3.1");
  a.setCrashReportEnabled(true);
  a.start("0123456789abcdef01234567", 6, "AppStore");
  a.event("test_ms_msg_send_count", {{"pkg", "m1 | 0 | x"}});

  EXPECT_EQ(Analytics::logPath(), dataDir() + "/Library/Caches/analytics.jsonl");
  const auto lines = readLines(Analytics::logPath());
  // Two events, two setters and one start make five lines in call order, so start is at index 3
  // and the second event at index 4.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines, a.lines());
  EXPECT_EQ(lines[0]["started"], false);
  EXPECT_EQ(lines[3]["kind"], "start");
  EXPECT_EQ(lines[3]["reportPolicy"], 6);
  EXPECT_EQ(lines[3]["channel"], "AppStore");
  EXPECT_EQ(lines[3]["appVersion"], "2.3.1");
  EXPECT_EQ(lines[4]["event"], "test_ms_msg_send_count");
  EXPECT_EQ(lines[4]["attributes"]["pkg"], "m1 | 0 | x");
  EXPECT_TRUE(lines[4].contains("time"));
  EXPECT_TRUE(a.crashReportEnabled());
  // Only the two event() calls count here; the setters and start() add lines but no events.
  EXPECT_EQ(a.events().size(), 2u);
}

TEST_F(AnalyticsTest, TextThatIsNotUtf8StillGivesAReadableLine) {
  // The explicit length 4 takes in b, a, d and the byte 0xff, which cannot occur in UTF-8. The
  // event must still produce one line that parses as JSON.
  Analytics::shared().event(std::string("bad\xff", 4));
  const auto lines = readLines(Analytics::logPath());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["kind"], "event");
}

using ShareKitTest = DeviceTest;

ShareContent textContent(const std::string& text) {
  ShareContent c;
  c.text = text;
  // The other fields keep their defaults; an image that was not set is recorded as null.
  c.defaultText = " ";
  return c;
}

TEST_F(ShareKitTest, CopyPutsTheTextOnThePasteboardAndOtherPlatformsAreNotInstalled) {
  auto& kit = ShareKit::shared();
  kit.registerApp("a1b2e0f9c3d5", true);
  kit.enablePlatform(kSharePlatformCopy);
  std::vector<ShareResult> results;
  auto collect = [&](const ShareResult& r) { results.push_back(r); };
  kit.share(kSharePlatformCopy, textContent("抄这个"), nullptr, collect);
  // Neither this platform nor SMS below was enabled, yet the expected error is "not installed",
  // not the "not enabled" code that Copy gives in the next test.
  kit.share(kSharePlatformWeChatSession, textContent("invite"), nullptr, collect);
  kit.showShareView(kSharePlatformSMS, textContent("sms"), collect);
  // Callbacks must not run inside the share call itself; they wait in the queue until drain().
  EXPECT_TRUE(results.empty());
  dispatch::drain();

  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].platform, kSharePlatformCopy);
  EXPECT_EQ(results[0].state, kShareStateSuccess);
  EXPECT_FALSE(results[0].error);
  EXPECT_EQ(Pasteboard::general().string(), "抄这个");
  for (int i : {1, 2}) {
    EXPECT_EQ(results[i].state, kShareStateFail);
    ASSERT_TRUE(results[i].error);
    EXPECT_EQ(results[i].error->code, kShareErrorNotInstalled);
    EXPECT_FALSE(results[i].error->description.empty());
  }
  // showShareView is not recorded under "share", so three results stand against two recorded
  // calls. Index 1 is therefore the WeChat call with the text "invite".
  auto shares = kit.recorder().calls("share");
  ASSERT_EQ(shares.size(), 2u);
  EXPECT_EQ(shares[1].args["platform"], 22);
  EXPECT_EQ(shares[1].args["content"]["text"], "invite");
  EXPECT_EQ(shares[1].args["content"]["image"], nullptr);
}

TEST_F(ShareKitTest, ScriptedAnswersAndUnregisteredKit) {
  auto& kit = ShareKit::shared();
  std::vector<ShareResult> results;
  auto collect = [&](const ShareResult& r) { results.push_back(r); };
  kit.share(kSharePlatformCopy, textContent("x"), nullptr, collect);  // not registered yet
  kit.registerApp("key", true);
  kit.share(kSharePlatformCopy, textContent("x"), nullptr, collect);  // copy not enabled
  // A scripted result replaces the default failure, and it works although the platform was not
  // enabled.
  kit.scriptShareResult(kSharePlatformQQ, kShareStateSuccess);
  kit.scriptShareResult(kSharePlatformWeChatTimeline, kShareStateFail, "网络错误");
  // One call with two platforms gives one callback per platform, in list order: results[2] is QQ
  // and results[3] is the timeline.
  kit.oneKeyShare({kSharePlatformQQ, kSharePlatformWeChatTimeline}, textContent("y"), collect);
  dispatch::drain();

  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].error->code, kShareErrorNotRegistered);
  EXPECT_EQ(results[1].error->code, kShareErrorPlatformNotEnabled);
  // The two refused copies must leave the pasteboard without any value, not with an empty string.
  EXPECT_FALSE(Pasteboard::general().string().has_value());
  EXPECT_EQ(results[2].state, kShareStateSuccess);
  EXPECT_EQ(results[3].state, kShareStateFail);
  EXPECT_EQ(results[3].error->description, "网络错误");
}

TEST_F(ShareKitTest, SettingsReadyWaitsForRegistrationAndLinksAreNotRecognised) {
  auto& kit = ShareKit::shared();
  int ready = 0;
  // This callback is held, not dropped, while the kit is unregistered. After registerApp it runs
  // along with the second one, which takes ready from 0 to 2.
  kit.waitAppSettingsReady([&] { ++ready; });
  dispatch::drain();
  EXPECT_EQ(ready, 0);
  kit.registerApp("key", true);
  kit.waitAppSettingsReady([&] { ++ready; });
  dispatch::drain();
  EXPECT_EQ(ready, 2);

  EXPECT_FALSE(kit.handleOpenURL("wx123://oauth"));
  EXPECT_FALSE(kit.openURL("tencent1://x", "com.tencent.mqq", nullptr));
  // Links that were refused are recorded all the same, so a test can see that the call arrived.
  EXPECT_EQ(kit.recorder().count("handleOpenURL"), 1u);
  EXPECT_EQ(kit.recorder().count("openURL"), 1u);
}

TEST_F(ShareKitTest, SignInFailsUnlessScriptedAndSheetReportsTheChosenItem) {
  auto& kit = ShareKit::shared();
  kit.scriptUserInfo(kSharePlatformSinaWeibo, {{"uid", "u1"}, {"type", 1}});
  std::vector<std::string> answers;
  // Reduces each answer to one string so that order and outcome can be compared together. The
  // error is read only when ok is false.
  auto collect = [&](bool ok, const Json& info, const std::optional<foundation::Error>& e) {
    answers.push_back(ok ? info["uid"].get<std::string>() : "error:" + std::to_string(e->code));
  };
  kit.getUserInfo(kSharePlatformSinaWeibo, collect);
  // No user info was scripted for this platform, so it answers with error code 1.
  kit.getUserInfo(kSharePlatformQZone, collect);
  dispatch::drain();
  EXPECT_THAT(answers, ElementsAre("u1", "error:1"));

  std::vector<int> chosen;
  kit.showShareActionSheet({{1, "新浪微博"}, {24, "QQ"}}, std::nullopt, [&](int p) { chosen.push_back(p); });
  EXPECT_EQ(kit.pendingSheetItems().size(), 2u);
  // The argument is a position in the list, not a platform number: 5 is out of range for two items
  // and leaves the sheet open, while 1 picks the second item and reports its platform, 24.
  EXPECT_FALSE(kit.selectSheetItem(5));
  EXPECT_TRUE(kit.selectSheetItem(1));
  EXPECT_FALSE(kit.selectSheetItem(0));  // the sheet is gone
  // There is no drain before this check, so the sheet's callback has to run inside
  // selectSheetItem.
  EXPECT_THAT(chosen, ElementsAre(24));
}

using SmallFacilitiesTest = DeviceTest;

TEST_F(SmallFacilitiesTest, PasteboardInProcessWithoutADisplay) {
  auto& board = Pasteboard::general();
  EXPECT_FALSE(board.usesSystemClipboard());
  EXPECT_FALSE(board.string().has_value());
  board.setString("一");
  // Setting an empty string still counts as a change and leaves a value that is present but empty,
  // unlike the state before the first setString.
  board.setString("");
  EXPECT_EQ(board.string(), "");
  EXPECT_EQ(board.changeCount(), 2);
}

TEST_F(SmallFacilitiesTest, URLOpenerAnswersFromItsTableAndRecords) {
  auto& opener = URLOpener::shared();
  // Schemes match without regard to case. Text without a scheme, with an empty one or with one
  // that starts with a digit is refused.
  struct Case {
    const char* url;
    bool can;
  } cases[] = {{"https://example.com/a", true}, {"HTTP://EXAMPLE.COM", true}, {"tel://13800000000", false},
               {"sms://13800000000", false},    {"weixin://x", false},       {"no-scheme", false},
               {":empty", false},               {"1tel:123", false}};
  for (const auto& c : cases) EXPECT_EQ(opener.canOpenURL(c.url), c.can) << c.url;

  // The upper-case name must also apply to the lower-case "tel" link below.
  opener.setCanOpenScheme("TEL", true);
  EXPECT_TRUE(opener.openURL("tel://13800000000"));
  EXPECT_FALSE(opener.openURL("sms://13800000000"));
  auto calls = opener.recorder().calls("openURL");
  ASSERT_EQ(calls.size(), 2u);
  // Compares the whole object, so an extra argument would fail too. The refused sms link is
  // recorded as well, with "opened" false.
  EXPECT_EQ(calls[0].args, (Json{{"url", "tel://13800000000"}, {"opened", true}}));
  EXPECT_EQ(calls[1].args["opened"], false);
}

TEST_F(SmallFacilitiesTest, MessageComposerOnlyComposesWhenTextsCanBeSent) {
  auto& composer = MessageComposer::shared();
  std::vector<ComposeResult> results;
  auto collect = [&](ComposeResult r) { results.push_back(r); };
  EXPECT_FALSE(composer.canSendText());
  // A refused compose leaves no record and never calls back, which is why results holds only two
  // entries at the end.
  EXPECT_FALSE(composer.compose({"138"}, "hi", collect));
  EXPECT_EQ(composer.recorder().count("compose"), 0u);

  composer.setCanSendText(true);
  EXPECT_TRUE(composer.compose({"138", "139"}, "first", collect));
  EXPECT_TRUE(composer.compose({"137"}, "second", collect));  // the first ends as cancelled
  ASSERT_TRUE(composer.current());
  EXPECT_EQ(composer.current()->body, "second");
  EXPECT_TRUE(composer.finish(ComposeResult::Sent));
  // The first finish() closed the open message, so there is nothing left to finish and no second
  // Sent is reported.
  EXPECT_FALSE(composer.finish(ComposeResult::Sent));
  dispatch::drain();
  EXPECT_THAT(results, ElementsAre(ComposeResult::Cancelled, ComposeResult::Sent));
  EXPECT_EQ(composer.recorder().calls("compose")[0].args["recipients"], (Json{"138", "139"}));
}

TEST_F(SmallFacilitiesTest, SystemSoundsAreRecorded) {
  SystemSound::play(kSystemSoundNewMessage);
  SystemSound::vibrate();
  // Vibration is recorded under "play" too, told apart only by its sound number.
  auto calls = SystemSound::recorder().calls("play");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args["soundId"], 1007);
  EXPECT_EQ(calls[1].args["soundId"], 4095);
}

TEST_F(SmallFacilitiesTest, SoundFilesOpenOnlyWhenReadableAndPlayingIsRecorded) {
  const std::string sound = write("scan.wav", "RIFF....WAVE");
  write("empty.wav", "");
  // Four ways to fail: an empty path, a missing file, a file with no bytes and a directory.
  for (const std::string& bad : {std::string(), dataDir() + "/missing.wav", dataDir() + "/empty.wav", dataDir()})
    EXPECT_FALSE(AudioPlayer::open(bad)) << bad;

  auto byUrl = AudioPlayer::open("file://" + sound);
  ASSERT_TRUE(byUrl);
  EXPECT_EQ(byUrl->path(), sound);
  EXPECT_TRUE(byUrl->prepareToPlay());
  EXPECT_TRUE(byUrl->play());
  // The exact list also shows that open() adds no entry, whether it fails or succeeds.
  EXPECT_EQ(AudioPlayer::recorder().names(), (std::vector<std::string>{"prepare", "play"}));
  EXPECT_EQ(AudioPlayer::recorder().calls("play")[0].args["path"], sound);
}

TEST_F(SmallFacilitiesTest, DeviceInfoFromTheOsWithSettingsAndOverrides) {
  // These values depend on the machine running the test, so they only have to be non-empty; the
  // screen, idiom and network defaults below are fixed.
  EXPECT_FALSE(DeviceInfo::systemName().empty());
  EXPECT_FALSE(DeviceInfo::systemVersion().empty());
  EXPECT_FALSE(DeviceInfo::machine().empty());
  EXPECT_EQ(DeviceInfo::screenSize().width, 375);
  EXPECT_EQ(DeviceInfo::screenSize().height, 667);
  EXPECT_EQ(DeviceInfo::screenScale(), 2);
  EXPECT_EQ(DeviceInfo::idiom(), Idiom::Phone);
  EXPECT_EQ(DeviceInfo::dataNetworkType(), kDataNetworkWifi);

  DeviceInfo::setScreen({414, 736}, 3);
  DeviceInfo::setDataNetworkType(kDataNetworkLTE);
  // An override takes the place of the value read from the system.
  DeviceInfo::overrideMachine("iPhone7,2");
  DeviceInfo::overrideSystemVersion("10.3");
  EXPECT_EQ(DeviceInfo::screenSize().width, 414);
  EXPECT_EQ(DeviceInfo::screenScale(), 3);
  EXPECT_EQ(DeviceInfo::dataNetworkType(), kDataNetworkLTE);
  EXPECT_EQ(DeviceInfo::machine(), "iPhone7,2");
  EXPECT_EQ(DeviceInfo::systemVersion(), "10.3");
}

TEST_F(SmallFacilitiesTest, IdentifiersPersistInTheDataDirectoryAndDamageIsRepaired) {
  const std::string vendor = DeviceInfo::identifierForVendor();
  // Groups of 8, 4, 4, 4 and 12 upper-case hex digits, in the form hexShape gives them.
  const std::string uuidShape = "HHHHHHHH-HHHH-HHHH-HHHH-HHHHHHHHHHHH";
  EXPECT_EQ(hexShape(vendor), uuidShape) << vendor;
  EXPECT_EQ(DeviceInfo::identifierForVendor(), vendor);
  const std::string shared = DeviceInfo::sharedDeviceIdentifier();
  EXPECT_EQ(shared.size(), 40u);
  // npos means that no character lies outside the set, so all 40 are lower-case hex digits.
  EXPECT_EQ(shared.find_first_not_of("0123456789abcdef"), std::string::npos) << shared;
  EXPECT_EQ(DeviceInfo::sharedDeviceIdentifier(), shared);

  // Overwrites the stored identifier between two calls. The next call must notice this, so the
  // file has to be read again and not just a copy in memory.
  write("Library/Preferences/device.vendor-identifier", "garbage");
  const std::string repaired = DeviceInfo::identifierForVendor();
  EXPECT_NE(repaired, vendor);
  EXPECT_EQ(hexShape(repaired), uuidShape);
  // The replacement must be kept as well, or each call after the damage would give a new
  // identifier.
  EXPECT_EQ(DeviceInfo::identifierForVendor(), repaired);
}

}  // namespace servicestest
}  // namespace device::testing
