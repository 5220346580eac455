// The app's settings: absent-value rules, persistence, the bundle defaults, the daily code counter and the
// process-wide object that follows the data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "frame/AppData.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"

namespace appdatatest {

using foundation::Json;
using foundation::UserDefaults;

// Each test gets a settings file named after itself, so tests of this class do not read each
// other's values.
class AppDataTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = foundation::Paths::join(foundation::Paths::preferencesDirectory(),
                                    std::string("settings-") + testing::UnitTest::GetInstance()->current_test_info()->name() + ".plist");
    // The file is removed before the test and not after it, so a file left by an earlier run
    // cannot matter. Removing one that does not exist is no error.
    std::filesystem::remove(path_);
  }
  // The time source and the zone are shared by the process, so a fixed time would otherwise carry
  // over into later tests.
  void TearDown() override {
    foundation::Clock::setNowSource(nullptr);
    foundation::Clock::setTimeZone(std::nullopt);
  }
  std::string path_;
};

// Counts the saves that reach the store.
class CountingAppData : public KLTAppData {
 public:
  // The object is built directly and not through create(), so it runs initialize() itself.
  explicit CountingAppData(UserDefaults& d) : KLTAppData(d) { initialize(); }
  std::vector<std::int64_t> savedConfirmTimes;

 protected:
  // The number is read from the store and not from the object, so the list shows what each save
  // really wrote.
  void userDefaultDidSave(UserDefaults& d) override { savedConfirmTimes.push_back(d.integerForKey("inConfirmTimes")); }
};

TEST_F(AppDataTest, AFreshInstallHasTheDocumentedValuesAndTheBundleDefaultsAreRegisteredAfterLoading) {
  UserDefaults defaults(path_);
  auto data = KLTAppData::create(defaults);
  EXPECT_TRUE(data->useSound());
  EXPECT_TRUE(data->useVibrate());
  EXPECT_EQ(data->ignoreNoticeVersion(), "");
  EXPECT_EQ(data->guideShownVersion(), "0");
  EXPECT_EQ(data->inClassMsgTimes(), 0);
  EXPECT_EQ(data->inConfirmTimes(), 0);
  EXPECT_FALSE(data->isHideRemindHelp());
  EXPECT_FALSE(data->isHideAddContactHelp());
  // This setting has three states: until something is set it has no value, which differs from
  // false.
  EXPECT_FALSE(data->isHideMessageSendHelp().has_value());
  EXPECT_FALSE(data->isShownTipsMemberDetailEditor());
  EXPECT_TRUE(data->todayLoginInfo().is_object() && data->todayLoginInfo().empty());
  // The checks above come before this call, so they show the fallbacks of the getters; those below
  // ask the store itself.
  ASSERT_TRUE(data->defaultValue());
  // The bundle's defaults answer direct reads of the store.
  EXPECT_EQ(defaults.stringForKey("guideShownVersion"), "0");
  EXPECT_TRUE(defaults.boolForKey("useSound"));
}

TEST_F(AppDataTest, SettingNothingAppliesTheAbsentValueRules) {
  UserDefaults defaults(path_);
  auto data = KLTAppData::create(defaults);
  data->setUseSound(false);
  // Setting nothing after false does not keep false but returns to the fallback, which is true for
  // sound.
  data->setUseSound(std::nullopt);
  EXPECT_TRUE(data->useSound());
  data->setIgnoreNoticeVersion("2.0");
  data->setIgnoreNoticeVersion(std::string());
  EXPECT_EQ(data->ignoreNoticeVersion(), "");
  data->setGuideShownVersion(std::string());
  EXPECT_EQ(data->guideShownVersion(), "");  // an empty text stays empty
  data->setGuideShownVersion(std::nullopt);
  EXPECT_EQ(data->guideShownVersion(), "0");
  data->setIsHideMessageSendHelp(true);
  data->setIsHideMessageSendHelp(std::nullopt);
  EXPECT_FALSE(data->isHideMessageSendHelp().has_value());
  // A JSON null is turned into an object, so callers can look up a phone number without checking
  // for null first.
  data->setTodayLoginInfo(Json(nullptr));
  EXPECT_TRUE(data->todayLoginInfo().is_object());
}

TEST_F(AppDataTest, SavedValuesAreLoadedByTheNextRunButCodeCountsAreNot) {
  {
    UserDefaults defaults(path_);
    auto data = KLTAppData::create(defaults);
    data->setUseSound(false);
    data->setUseVibrate(false);
    data->setIgnoreNoticeVersion("1.2.3");
    data->setInClassMsgTimes(4);
    data->setInConfirmTimes(2);
    data->setIsHideRemindHelp(true);
    data->setIsHideMessageSendHelp(true);
    data->setGuideShownVersion("1.0.0");
    data->setIsShownTipsMemberDetailEditor(true);
    data->setTodayLoginTimes(5, "13900000000");
    EXPECT_EQ(data->todayLoginTimesForPhone("13900000000"), 5);
    EXPECT_EQ(data->todayLoginTimesForPhone("13800000000"), 0);
    // The queue must be drained while data still lives, because a queued save goes with its
    // settings object. No saveSetting call is needed here. The block then ends the first store
    // before the second opens the same file.
    dispatch::drain();  // the save runs on the main queue
  }
  UserDefaults again(path_);
  // The count is in the file, yet the getter below answers 0 for the same number, so loading
  // leaves it out on purpose.
  EXPECT_TRUE(again.objectForKey("todayLoginInfo")->contains("13900000000"));  // written at the save
  auto data = KLTAppData::create(again);
  EXPECT_FALSE(data->useSound());
  EXPECT_FALSE(data->useVibrate());
  EXPECT_EQ(data->ignoreNoticeVersion(), "1.2.3");
  EXPECT_EQ(data->inClassMsgTimes(), 4);
  EXPECT_EQ(data->inConfirmTimes(), 2);
  EXPECT_TRUE(data->isHideRemindHelp());
  EXPECT_FALSE(data->isHideAddContactHelp());
  EXPECT_EQ(data->isHideMessageSendHelp(), true);
  EXPECT_EQ(data->guideShownVersion(), "1.0.0");
  EXPECT_TRUE(data->isShownTipsMemberDetailEditor());
  EXPECT_EQ(data->todayLoginTimesForPhone("13900000000"), 0);  // a new run starts counting afresh
}

TEST_F(AppDataTest, SaveSettingWritesLaterOnTheMainQueueInOrder) {
  UserDefaults defaults(path_);
  CountingAppData data(defaults);
  data.setInConfirmTimes(1);
  data.saveSetting();
  // The value changes between the two queued saves. The result is 2 and 2 rather than 1 and 2,
  // because a save reads the settings when it runs and not when it is requested.
  data.setInConfirmTimes(2);
  data.saveSetting();
  EXPECT_TRUE(data.savedConfirmTimes.empty());
  EXPECT_FALSE(std::filesystem::exists(path_));
  dispatch::drain();
  // Both saves ran after the caller's work, each writing the values of that moment.
  EXPECT_EQ(data.savedConfirmTimes, (std::vector<std::int64_t>{2, 2}));
  EXPECT_TRUE(std::filesystem::exists(path_));
}

// The process-wide settings follow the data folder: once the process moved on, the settings of the folder it
// left are gone, and a save they had queued writes nothing there.
TEST_F(AppDataTest, TheProcessWideSettingsOfAFolderLeftGoWithTheirQueuedSave) {
  const std::string previous = foundation::Paths::dataDirectory();
  // The process id keeps two runs at the same time out of each other's folders.
  const auto base = std::filesystem::temp_directory_path() / ("kolumta-appdata-test-" + std::to_string(::getpid()));
  const auto left = base / "left", next = base / "next";
  std::filesystem::remove_all(base);
  foundation::Paths::setDataDirectory(left.string());
  // The standard store is tied to the folder it was opened in, so it is reset after each change of
  // folder.
  UserDefaults::resetStandardForTesting();

  KLTAppData& first = KLTAppData::appData();
  // The weak pointer watches the object without keeping it alive. The reference first must not be
  // used once the settings have been asked for again below.
  const std::weak_ptr<KPAppData> firstAlive = first.weak_from_this();
  EXPECT_FALSE(firstAlive.expired());
  first.setInConfirmTimes(5);
  first.saveSetting();

  foundation::Paths::setDataDirectory(next.string());
  UserDefaults::resetStandardForTesting();
  EXPECT_EQ(KLTAppData::appData().inConfirmTimes(), 0);
  EXPECT_TRUE(firstAlive.expired());
  dispatch::drain();
  // is_empty throws for a folder that does not exist, so this also requires that the preferences
  // folder was made while no file was written into it.
  EXPECT_TRUE(std::filesystem::is_empty(foundation::Paths::join(left.string(), "Library/Preferences")));

  // The old folder is put back before the temporary ones are deleted, so the process does not
  // point at a folder that is gone.
  foundation::Paths::setDataDirectory(previous);
  UserDefaults::resetStandardForTesting();
  std::filesystem::remove_all(base);
}

TEST_F(AppDataTest, TheCodeCounterCountsOnlyOnTheSameLocalDate) {
  struct Case {
    const char* name;
    const char* zone;
    Json lastTime;  // local date and time of the entry
    Json now;
    std::int64_t expected;
  };
  auto at = [](int y, int mo, int d, int h, int mi) { return Json::array({y, mo, d, h, mi}); };
  // In Shanghai, 00:05 and 23:50 on the 15th fall on two UTC dates and still count as one day,
  // giving 3. 23:59 and 00:01 are two minutes apart on one UTC date, yet give 0. The yearly case
  // has equal month and day, so the year has to be compared too.
  const Case cases[] = {
      {"earlier the same day", "Asia/Shanghai", at(2026, 3, 15, 0, 5), at(2026, 3, 15, 23, 50), 3},
      {"the day before", "Asia/Shanghai", at(2026, 3, 14, 23, 59), at(2026, 3, 15, 0, 1), 0},
      {"31st of last month on the 1st", "Asia/Shanghai", at(2026, 1, 31, 12, 0), at(2026, 2, 1, 9, 0), 0},
      {"a later day of an earlier month", "Asia/Shanghai", at(2026, 1, 20, 12, 0), at(2026, 3, 15, 9, 0), 0},
      {"the same day a year earlier", "Asia/Shanghai", at(2025, 3, 15, 12, 0), at(2026, 3, 15, 13, 0), 0},
      {"local midnight, not UTC", "America/New_York", at(2026, 3, 15, 20, 0), at(2026, 3, 15, 23, 30), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The zone must be set before ms() is called, since turning local fields into milliseconds
    // depends on it.
    foundation::Clock::setTimeZone(std::string(c.zone));
    auto ms = [](const Json& t) {
      foundation::Clock::Fields f;
      f.year = t[0];
      f.month = t[1];
      f.day = t[2];
      f.hour = t[3];
      f.minute = t[4];
      return foundation::Clock::msFromLocalFields(f);
    };
    UserDefaults defaults(path_);
    auto data = KLTAppData::create(defaults);
    // The entry gets its date from the clock at the moment it is set, so the clock is moved once
    // before writing and again before reading.
    foundation::Clock::setFixedNow(ms(c.lastTime));
    data->setTodayLoginTimes(3, "139");
    foundation::Clock::setFixedNow(ms(c.now));
    EXPECT_EQ(data->todayLoginTimesForPhone("139"), c.expected);
    // Draining inside the loop lets a queued save run while this round's settings and store still
    // exist.
    dispatch::drain();
  }
}

}  // namespace appdatatest
