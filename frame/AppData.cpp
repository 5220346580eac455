#include "frame/AppData.h"

#include <mutex>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JsonUtil.h"

using foundation::Json;
namespace json = foundation::json;

// ---- KPAppData

void KPAppData::initialize() {
  loadDefault();
  loadSetting();
  defaultSetting();
}

void KPAppData::loadDefault() {
  defaultValue_ = foundation::Bundle::main().propertyListResource("UserData", "plist");
}

void KPAppData::loadSetting() {
  userDefaultWillLoad(*userDefaults_);
  userDefaultDidLoad(*userDefaults_);
}

void KPAppData::defaultSetting() {
  if (defaultValue_ && defaultValue_->is_object()) userDefaults_->registerDefaults(*defaultValue_);
}

void KPAppData::userDefaultDidLoad(foundation::UserDefaults& defaults) {
  startTimes_ = defaults.integerForKey("startTimes");
}

void KPAppData::userDefaultWillSave(foundation::UserDefaults& defaults) {
  defaults.setInteger("startTimes", startTimes_);
}

void KPAppData::saveSetting() {
  // An object held by a shared pointer (as the app's are) is saved only while it exists: the process-wide one is
  // replaced when a test moves to another data folder. One that is not must outlive the saves it queued.
  std::weak_ptr<KPAppData> weak = weak_from_this();
  if (weak.expired()) {
    dispatch::mainQueue()->async([this] { save(); });
    return;
  }
  dispatch::mainQueue()->async([weak] {
    if (auto self = weak.lock()) self->save();
  });
}

void KPAppData::save() {
  userDefaultWillSave(*userDefaults_);
  userDefaults_->synchronize();
  userDefaultDidSave(*userDefaults_);
}

// ---- KLTAppData

namespace {

// The local calendar date of an instant, comparable as a number (yyyymmdd).
std::int64_t localDate(double seconds) {
  const auto f = foundation::Clock::localFields(static_cast<std::int64_t>(seconds * 1000));
  return f.year * 10000LL + f.month * 100 + f.day;
}

}  // namespace

KLTAppData& KLTAppData::appData() {
  // One for each standard defaults store: once a test has moved to another data directory (and the standard
  // defaults with it), the settings are those of the new store and a save never writes into the one it left. The
  // object of the earlier store goes at once, and with it any save it still had queued (saveSetting holds it
  // weakly). The holder is never destroyed: code running during exit may still ask for the settings.
  static std::mutex mutex;
  static auto* const instance = new std::shared_ptr<KLTAppData>;
  auto& defaults = foundation::UserDefaults::standard();
  std::lock_guard lock(mutex);
  if (!*instance || &(*instance)->userDefaults() != &defaults) *instance = create(defaults);
  return **instance;
}

std::shared_ptr<KLTAppData> KLTAppData::create(foundation::UserDefaults& defaults) {
  std::shared_ptr<KLTAppData> data(new KLTAppData(defaults));
  data->initialize();
  return data;
}

void KLTAppData::initialize() {
  KPAppData::initialize();
  // Code counts of an earlier run are not carried into this one.
  todayLoginInfo_ = Json::object();
}

void KLTAppData::setTodayLoginInfo(std::optional<Json> v) {
  todayLoginInfo_ = v && !v->is_null() ? *v : Json::object();
}

void KLTAppData::userDefaultDidLoad(foundation::UserDefaults& d) {
  setUseSound(json::boolValue(d.objectForKey("useSound")));
  setUseVibrate(json::boolValue(d.objectForKey("useVibrate")));
  setIgnoreNoticeVersion(json::textValue(d.objectForKey("ignoreNoticeVersion")));
  setInClassMsgTimes(json::int64Value(d.objectForKey("inClassMsgTimes")));
  setInConfirmTimes(json::int64Value(d.objectForKey("inConfirmTimes")));
  setIsHideRemindHelp(json::boolValue(d.objectForKey("isHideRemindHelp")));
  setIsHideAddContactHelp(json::boolValue(d.objectForKey("isHideAddContactHelp")));
  setIsHideMessageSendHelp(json::boolValue(d.objectForKey("isHideMessageSendHelp")));
  setGuideShownVersion(json::textValue(d.objectForKey("guideShownVersion")));
  setIsShownTipsMemberDetailEditor(json::boolValue(d.objectForKey("isShownTipsMemberDetailEditor")));
  setTodayLoginInfo(d.objectForKey("todayLoginInfo"));
}

void KLTAppData::userDefaultWillSave(foundation::UserDefaults& d) {
  d.setBool("useSound", useSound_);
  d.setBool("useVibrate", useVibrate_);
  d.setString("ignoreNoticeVersion", ignoreNoticeVersion_);
  d.setInteger("inClassMsgTimes", inClassMsgTimes_);
  d.setInteger("inConfirmTimes", inConfirmTimes_);
  d.setBool("isHideRemindHelp", isHideRemindHelp_);
  d.setBool("isHideAddContactHelp", isHideAddContactHelp_);
  if (isHideMessageSendHelp_) {
    d.setBool("isHideMessageSendHelp", *isHideMessageSendHelp_);
  } else {
    d.removeObjectForKey("isHideMessageSendHelp");
  }
  d.setString("guideShownVersion", guideShownVersion_);
  d.setBool("isShownTipsMemberDetailEditor", isShownTipsMemberDetailEditor_);
  d.setObject("todayLoginInfo", todayLoginInfo_);
}

void KLTAppData::setTodayLoginTimes(std::int64_t count, const std::string& phone) {
  if (!todayLoginInfo_.is_object()) todayLoginInfo_ = Json::object();
  todayLoginInfo_[phone] = {{"todayLoginTimes", count}, {"lastTime", foundation::Clock::nowSeconds()}};
  saveSetting();
}

std::int64_t KLTAppData::todayLoginTimesForPhone(const std::string& phone) const {
  if (!todayLoginInfo_.is_object() || todayLoginInfo_.empty()) return 0;
  auto it = todayLoginInfo_.find(phone);
  if (it == todayLoginInfo_.end() || !it->is_object()) return 0;
  auto last = foundation::json::doubleValue(*it, "lastTime");
  if (!last) return 0;
  // The whole local date is compared, so an entry of another month or year never counts as today's.
  if (localDate(*last) < localDate(foundation::Clock::nowSeconds())) return 0;
  return foundation::json::int64Value(*it, "todayLoginTimes").value_or(0);
}
