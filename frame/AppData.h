#pragma once
// Per-device settings kept in the user defaults. KPAppData is the generic base (load and save hooks over a
// user-defaults store, defaults from the bundle's "UserData" property list); KLTAppData is the app's settings
// object, one per process. Values change in memory at once and reach the store at the next saveSetting().
// Properties are read and set on the main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"

class KPAppData : public std::enable_shared_from_this<KPAppData> {
 public:
  virtual ~KPAppData() = default;

  // The bundle's "UserData" property list; nothing when the file is missing.
  const std::optional<foundation::Json>& defaultValue() const { return defaultValue_; }
  foundation::UserDefaults& userDefaults() const { return *userDefaults_; }
  std::int64_t startTimes() const { return startTimes_; }
  void setStartTimes(std::int64_t n) { startTimes_ = n; }

  // Schedules the save on the main queue, after the work already queued there, and returns at once. An object held
  // by a shared pointer that is gone by then saves nothing.
  void saveSetting();

 protected:
  explicit KPAppData(foundation::UserDefaults& defaults) : userDefaults_(&defaults) {}
  // loadDefault, loadSetting, defaultSetting; subclasses call it once they are constructed.
  virtual void initialize();

  virtual void userDefaultWillLoad(foundation::UserDefaults& defaults) { (void)defaults; }
  virtual void userDefaultDidLoad(foundation::UserDefaults& defaults);
  virtual void userDefaultWillSave(foundation::UserDefaults& defaults);
  virtual void userDefaultDidSave(foundation::UserDefaults& defaults) { (void)defaults; }

 private:
  void loadDefault();
  void loadSetting();
  void defaultSetting();
  void save();

  foundation::UserDefaults* userDefaults_;
  std::optional<foundation::Json> defaultValue_;
  std::int64_t startTimes_ = 0;
};

class KLTAppData : public KPAppData {
 public:
  // The process-wide settings over the standard user defaults, created on first use (thread-safe); made anew over
  // the new standard defaults once those were reset (a test's new data directory), when the earlier object goes
  // with the saves it still had queued. Hold the reference for the work at hand only.
  static KLTAppData& appData();
  // A settings object over any defaults store (tests; "a new run" of the app).
  static std::shared_ptr<KLTAppData> create(foundation::UserDefaults& defaults);

  bool useSound() const { return useSound_; }
  void setUseSound(std::optional<bool> v) { useSound_ = v.value_or(true); }
  bool useVibrate() const { return useVibrate_; }
  void setUseVibrate(std::optional<bool> v) { useVibrate_ = v.value_or(true); }
  const std::string& ignoreNoticeVersion() const { return ignoreNoticeVersion_; }
  void setIgnoreNoticeVersion(std::optional<std::string> v) { ignoreNoticeVersion_ = v.value_or(""); }
  std::int64_t inClassMsgTimes() const { return inClassMsgTimes_; }
  void setInClassMsgTimes(std::optional<std::int64_t> v) { inClassMsgTimes_ = v.value_or(0); }
  std::int64_t inConfirmTimes() const { return inConfirmTimes_; }
  void setInConfirmTimes(std::optional<std::int64_t> v) { inConfirmTimes_ = v.value_or(0); }
  bool isHideRemindHelp() const { return isHideRemindHelp_; }
  void setIsHideRemindHelp(std::optional<bool> v) { isHideRemindHelp_ = v.value_or(false); }
  bool isHideAddContactHelp() const { return isHideAddContactHelp_; }
  void setIsHideAddContactHelp(std::optional<bool> v) { isHideAddContactHelp_ = v.value_or(false); }
  // Stays nothing when set to nothing (readers treat nothing as false).
  std::optional<bool> isHideMessageSendHelp() const { return isHideMessageSendHelp_; }
  void setIsHideMessageSendHelp(std::optional<bool> v) { isHideMessageSendHelp_ = v; }
  // "0" for nothing; an empty text stays empty.
  const std::string& guideShownVersion() const { return guideShownVersion_; }
  void setGuideShownVersion(std::optional<std::string> v) { guideShownVersion_ = v.value_or("0"); }
  bool isShownTipsMemberDetailEditor() const { return isShownTipsMemberDetailEditor_; }
  void setIsShownTipsMemberDetailEditor(std::optional<bool> v) { isShownTipsMemberDetailEditor_ = v.value_or(false); }
  // Phone number → {"todayLoginTimes": count, "lastTime": seconds since 1970}; an empty dictionary for nothing.
  const foundation::Json& todayLoginInfo() const { return todayLoginInfo_; }
  void setTodayLoginInfo(std::optional<foundation::Json> v);

  // Stores {"todayLoginTimes": count, "lastTime": now} under the phone, then saves.
  void setTodayLoginTimes(std::int64_t count, const std::string& phone);
  // The count stored for the phone when its "lastTime" falls on today's local date (or later); else 0.
  std::int64_t todayLoginTimesForPhone(const std::string& phone) const;

 protected:
  explicit KLTAppData(foundation::UserDefaults& defaults) : KPAppData(defaults) {}
  void initialize() override;
  void userDefaultDidLoad(foundation::UserDefaults& defaults) override;
  void userDefaultWillSave(foundation::UserDefaults& defaults) override;

 private:
  bool useSound_ = true;
  bool useVibrate_ = true;
  std::string ignoreNoticeVersion_;
  std::int64_t inClassMsgTimes_ = 0;
  std::int64_t inConfirmTimes_ = 0;
  bool isHideRemindHelp_ = false;
  bool isHideAddContactHelp_ = false;
  std::optional<bool> isHideMessageSendHelp_;
  std::string guideShownVersion_ = "0";
  bool isShownTipsMemberDetailEditor_ = false;
  foundation::Json todayLoginInfo_ = foundation::Json::object();
};
