// The settings list and the notice settings: the rows of the bundle file and what each key opens, the sign-out
// confirmation (cancel stays, OK signs out without a request), odd or missing files, and the switches saved on
// leaving.
#include <fstream>

#include "account/KLTAccountEditController.h"
#include "account/KLTAppAboutController.h"
#include "account/KLTAppHelperController.h"
#include "account/KLTNoticeSettingController.h"
#include "account/KLTSettingController.h"
#include "tests/account/AccountFixture.h"
#include "ui/KLTAlertView.h"

namespace accounttest {
namespace settingstest {

// The app's bundle with its own "ChoiceConfig.plist" (or none): every other resource is the real one.
class BundleWithChoiceConfig {
 public:
  // Links each bundle resource except ChoiceConfig.plist into `dir`, then writes its own copy of
  // that file around `rows`, or leaves the file out when `rows` is nullopt. The rows go into the
  // array unescaped, so they must be well-formed plist XML. Creating a symlink that already exists
  // throws, so each use needs a directory of its own, like "odd-bundle" and "no-file" below.
  explicit BundleWithChoiceConfig(const std::filesystem::path& dir, const std::optional<std::string>& rows) {
    const std::filesystem::path resources = KOLUMTA_SOURCE_DIR "/resources";
    std::filesystem::create_directories(dir);
    for (const auto& entry : std::filesystem::directory_iterator(resources)) {
      if (entry.path().filename() == "ChoiceConfig.plist") continue;
      std::filesystem::create_symlink(entry.path(), dir / entry.path().filename());
    }
    if (rows) {
      std::ofstream(dir / "ChoiceConfig.plist")
          << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>settingChoice</key><array>)"
          << *rows << "</array></dict></plist>";
    }
    // The switch comes last, once the directory is complete, so no lookup through the new path
    // meets a half-filled bundle.
    foundation::Bundle::setMainResourcePath(dir.string());
  }
  // Puts back the fixed project path, not whatever path was set before, so two of these objects
  // must not overlap in time.
  ~BundleWithChoiceConfig() { foundation::Bundle::setMainResourcePath(KOLUMTA_SOURCE_DIR "/resources"); }
};

class SettingsTest : public AccountTest {
 protected:
  // The sign-in sends its own traffic. Clearing it here lets the sign-out test judge every request
  // the server has recorded.
  void SetUp() override {
    AccountTest::SetUp();
    signIn("王芳");
    server.clearRequests();
  }
  // The screen is released before the base class takes its environment down. The switches are also
  // saved, not just set, because the tests read the stored values back.
  void TearDown() override {
    settings.reset();
    // The settings object lives for the process: the next test finds the switches on.
    KLTAppData::appData().setUseSound(true);
    KLTAppData::appData().setUseVibrate(true);
    KLTAppData::appData().saveSetting();
    driver->advance(0);
    AccountTest::TearDown();
  }
  // Keeps the pushed controller in `settings`, so tests can compare it with `top()` and reach its
  // sign-out button.
  std::shared_ptr<KLTSettingController> open() {
    settings = push(std::make_shared<KLTSettingController>());
    return settings;
  }
  // A cell without a title still adds an empty string, so the size of the list is the number of
  // rows on screen.
  std::vector<std::string> rowTitles() const {
    std::vector<std::string> out;
    for (const auto& cell : onScreen<KLTMainLeftSubCell>()) out.push_back(cell->titleLabel->text());
    return out;
  }
  // Gives null when no alert is up, so tests assert on it before they read its title or content.
  std::shared_ptr<KLTAlertView> alert() const {
    auto alerts = driver->findAll<KLTAlertView>();
    return alerts.empty() ? nullptr : alerts.front();
  }
  bool signedIn() const { return me->sessionId().has_value(); }

  std::shared_ptr<KLTSettingController> settings;
};

TEST_F(SettingsTest, RowsFollowTheFileAndEachKeyOpensItsScreen) {
  open();
  EXPECT_EQ(rowTitles(), (std::vector<std::string>{"账户&安全", "新消息通知", "关于Kolumta", "使用帮助"}));
  EXPECT_TRUE(showsText("退出登录"));
  EXPECT_TRUE(showsText("设置"));
  screenshot("settings");

  struct Case {
    const char* row;
    // A cast to the expected class gives null for any other screen, so each predicate also fails
    // when the tap opened nothing and `settings` is still on top.
    std::function<bool(const std::shared_ptr<views::ViewController>&)> opened;
  } cases[] = {
      {"账户&安全", [](const auto& c) { return std::dynamic_pointer_cast<KLTAccountEditController>(c) != nullptr; }},
      {"新消息通知", [](const auto& c) { return std::dynamic_pointer_cast<KLTNoticeSettingController>(c) != nullptr; }},
      {"关于Kolumta", [](const auto& c) { return std::dynamic_pointer_cast<KLTAppAboutController>(c) != nullptr; }},
      {"使用帮助",
       [](const auto& c) {
         // The class alone is not enough here: the help screen carries a page type, and this row
         // must open the general one.
         auto help = std::dynamic_pointer_cast<KLTAppHelperController>(c);
         return help && help->type == KLTHelpPageTypeGeneral;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    ASSERT_TRUE(driver->tapText(c.row));
    driver->advance(1);
    EXPECT_TRUE(c.opened(top()));
    // The next row can only be tapped with the list in front again, so each round returns to
    // `settings` without animation.
    nav->popToViewController(settings, false);
    driver->advance(1);
  }
  EXPECT_EQ(top(), settings);
}

TEST_F(SettingsTest, SignOutAsksWithThePhoneAndOnlyOKSignsOutWithoutARequest) {
  open();
  std::vector<std::string> posted;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTShowLoginNotification, [&](const foundation::Notification& n) { posted.push_back(n.name); });

  ASSERT_TRUE(driver->tap(settings->settingViewModel->btnLogout));
  driver->advance(1);
  ASSERT_TRUE(alert());
  // The phone number may stand anywhere in the message; the test does not fix the wording around
  // it.
  EXPECT_NE(alert()->content().find("13800000000"), std::string::npos);
  EXPECT_EQ(alert()->title(), "退出登录");
  ASSERT_TRUE(driver->tapText("取消"));
  driver->advance(1);
  EXPECT_FALSE(alert());
  EXPECT_TRUE(signedIn());
  // Cancelling must leave both the session and the login notification alone. A notification here
  // would call up the login screen for a user who is still signed in.
  EXPECT_TRUE(posted.empty());

  ASSERT_TRUE(driver->tap(settings->settingViewModel->btnLogout));
  driver->advance(1);
  ASSERT_TRUE(driver->tapText("确定"));
  driver->advance(1);
  EXPECT_FALSE(alert());
  EXPECT_FALSE(signedIn());
  EXPECT_EQ(posted.size(), 1u);
  // Signing out sends nothing of its own; the role change to none fetches the feedback and the activities as every
  // role change does.
  settleRequests();
  // This loop bars other paths but does not demand these two, so an empty list passes as well.
  for (const auto& request : server.requests()) {
    EXPECT_TRUE(request.path == pathOf("get_feedbacks", "KLTFeedbacksService") ||
                request.path == pathOf("get_activities", "KLTActivityService"))
        << request.path;
  }
}

TEST_F(SettingsTest, OddRowsAndAMissingFile) {
  {
    // A "logout" row asks like the button; an unknown key does nothing; a row without a title is empty.
    BundleWithChoiceConfig bundle(dataDir / "odd-bundle",
                                  "<dict><key>key</key><string>logout</string><key>title</key><string>退出"
                                  "</string></dict><dict><key>key</key><string>bogus</string><key>title</key>"
                                  "<string>未知</string></dict><dict><key>key</key><string>nothing</string></dict>"
                                  "<dict><key>title</key><string>无键</string></dict>");
    open();
    // The third row has a key but no title and shows as an empty string; the fourth has a title
    // but no key and is still listed.
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"退出", "未知", "", "无键"}));
    // The untitled row is left out because there is no text to tap.
    for (const char* row : {"未知", "无键"}) {
      SCOPED_TRACE(row);
      ASSERT_TRUE(driver->tapText(row));
      driver->advance(1);
      EXPECT_EQ(top(), settings);
      EXPECT_FALSE(alert());
    }
    // Tapped last, since confirming it ends the session that the rows before it were tried in.
    ASSERT_TRUE(driver->tapText("退出"));
    driver->advance(1);
    ASSERT_TRUE(alert());
    ASSERT_TRUE(driver->tapText("确定"));
    driver->advance(1);
    EXPECT_FALSE(signedIn());
  }
  // The first half ended signed out with its settings screen still on the stack. The second half
  // needs a clean stack and a live session for its own sign-out.
  nav->popToRootViewController(false);
  signIn("王芳");
  {
    BundleWithChoiceConfig bundle(dataDir / "no-file", std::nullopt);
    open();
    // Without the file the list is empty, yet the sign-out button still works, as it does not come
    // from the rows.
    EXPECT_TRUE(rowTitles().empty());
    ASSERT_TRUE(driver->tap(settings->settingViewModel->btnLogout));
    driver->advance(1);
    ASSERT_TRUE(driver->tapText("确定"));
    driver->advance(1);
    EXPECT_FALSE(signedIn());
  }
}

TEST_F(SettingsTest, VibrationOffIsSavedOnLeavingAndShownOnReopening) {
  open();
  ASSERT_TRUE(driver->tapText("新消息通知"));
  driver->advance(1);
  auto cells = onScreen<KLTNoticeSettingCell>();
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0]->labTitle->text(), "声音");
  EXPECT_EQ(cells[1]->labTitle->text(), "震动");
  EXPECT_TRUE(cells[0]->switchView->isOn());
  EXPECT_TRUE(cells[1]->switchView->isOn());
  EXPECT_TRUE(showsText("新消息通知"));
  screenshot("notice-settings");

  ASSERT_TRUE(driver->tap(cells[1]->switchView));
  driver->advance(1);
  EXPECT_FALSE(KLTAppData::appData().useVibrate());
  EXPECT_TRUE(KLTAppData::appData().useSound());
  // A second KLTAppData built on the same user defaults reads what is stored, not what the live
  // object holds. Still true here, it shows that the switch has so far changed memory alone.
  EXPECT_TRUE(KLTAppData::create(KLTAppData::appData().userDefaults())->useVibrate()) << "not saved before leaving";

  ASSERT_TRUE(driver->pressBack());
  driver->advance(1);
  EXPECT_EQ(top(), settings);
  // The same reading now gives false, so leaving the screen is what wrote the value.
  EXPECT_FALSE(KLTAppData::create(KLTAppData::appData().userDefaults())->useVibrate());

  ASSERT_TRUE(driver->tapText("新消息通知"));
  driver->advance(1);
  // The earlier cells belong to the screen that was left, so they are looked up again; the old
  // pointers would say nothing about what reopening shows.
  cells = onScreen<KLTNoticeSettingCell>();
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_TRUE(cells[0]->switchView->isOn());
  EXPECT_FALSE(cells[1]->switchView->isOn());
}

}  // namespace settingstest
}  // namespace accounttest
