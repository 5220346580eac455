/*
 * Plays the part of a location service from a JSON configuration. A mutex guards the plain fields
 * of the shared State; ensureLoaded() reads the file at first use, and later changes pass through
 * load() and changeStatus(). Starting queues beginUpdates() on the main thread, which either sends
 * a failure and stops, waits for permission, or calls deliverPosition(), which sends one position
 * and schedules the next. A generation number tells a scheduled step whether its run is still
 * current. Signals are sent with the mutex released, so a subscriber can call back into the
 * service.
 */
#include "platform/device/Location.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "platform/device/MainThread.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Paths.h"
#include "platform/rx/Property.h"
#include "platform/rx/Subject.h"

namespace device {

using foundation::Error;
using foundation::Json;

namespace {

bool isAuthorized(int status) {
  return status == kLocationAuthorizedAlways || status == kLocationAuthorizedWhenInUse;
}

std::optional<std::string> text(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

double number(const Json& object, const char* key, double fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : fallback;
}

// Accepts the whole numbers 0 to 4; 7, 2.5 and the text "3" all give the fallback.
int status(const Json& object, const char* key, int fallback) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return fallback;
  const int v = it->get<int>();
  return v >= kLocationNotDetermined && v <= kLocationAuthorizedWhenInUse ? v : fallback;
}

// The error described by {"code", "description"}; std::nullopt when `value` is no object.
std::optional<Error> errorFrom(const Json& value, std::int64_t defaultCode) {
  // The callers pass null for an absent key, so this also covers the case that no error is
  // configured.
  if (!value.is_object()) return std::nullopt;
  auto it = value.find("code");
  const std::int64_t code = it != value.end() && it->is_number_integer() ? it->get<std::int64_t>() : defaultCode;
  return Error(kLocationErrorDomain, code, text(value, "description").value_or(""));
}

Placemark placemarkFrom(const Json& entry) {
  Placemark p;
  p.name = text(entry, "name");
  p.country = text(entry, "country");
  p.locality = text(entry, "locality");
  p.subLocality = text(entry, "subLocality");
  p.thoroughfare = text(entry, "thoroughfare");
  // Placemark has no member for the state, so the value ends up only in addressDictionary. Both
  // spellings of the key are accepted, and the lower-case one wins.
  auto state = text(entry, "state");
  if (!state) state = text(entry, "State");
  // The dictionary uses other keys than the configuration: a locality "Bonn" is stored as "City",
  // a thoroughfare as "Street".
  const std::pair<const char*, const std::optional<std::string>*> fields[] = {
      {"Name", &p.name},           {"Country", &p.country},     {"State", &state},
      {"City", &p.locality},       {"SubLocality", &p.subLocality}, {"Street", &p.thoroughfare}};
  for (const auto& [key, value] : fields) {
    if (*value) p.addressDictionary[key] = **value;
  }
  return p;
}

}  // namespace

struct LocationService::State {
  mutable std::mutex mutex;
  // Tells "not read yet" apart from "read, but nothing usable", since config is null in both
  // cases.
  bool loaded = false;
  Json config = nullptr;
  int status = kLocationDenied;
  bool updating = false;
  std::uint64_t generation = 0;
  // Carries the same number as status, but later: status changes at once under the mutex, this one
  // follows on the main thread when changeStatus() reports. In between, authorizationStatus()
  // already gives the new value.
  rx::Property<int> authorization{kLocationDenied};
  rx::Subject<Location> locations;
  rx::Subject<Error> failures;
  Recorder recorder;
};

LocationService::LocationService() : state_(std::make_shared<State>()) {}

LocationService& LocationService::shared() {
  static LocationService service;
  return service;
}

std::string LocationService::configurationPath() {
  return foundation::Paths::join(foundation::Paths::dataDirectory(), "location.json");
}

namespace {

using StatePtr = std::shared_ptr<LocationService::State>;

void deliverPosition(const StatePtr& st, std::uint64_t generation, std::size_t index);

// Starts what an updating service does under the current status and configuration; on the main thread.
void beginUpdates(const StatePtr& st) {
  std::uint64_t generation;
  int status;
  std::optional<Error> failure;
  {
    std::lock_guard lock(st->mutex);
    // Updating may have been stopped between the queueing of this call and its run.
    if (!st->updating) return;
    // Outdates a step still waiting from an earlier run. If that step carries 1 and this raises
    // the number to 2, it returns without sending, so a restart does not leave two chains of
    // positions running.
    generation = ++st->generation;
    status = st->status;
    if (st->config.is_object()) failure = errorFrom(st->config.value("failure", Json()), kLocationErrorLocationUnknown);
  }
  // updating stays true, which lets changeStatus() call this function again once the status is
  // decided.
  if (status == kLocationNotDetermined) return;  // waits for an answer
  if (!isAuthorized(status)) {
    // Takes precedence over a configured failure, which is reported only when permission is
    // granted.
    failure = Error(kLocationErrorDomain, kLocationErrorDenied, "location services are denied");
  }
  if (failure) {
    {
      std::lock_guard lock(st->mutex);
      // Cleared before the failure goes out, so a subscriber that answers it with
      // startUpdatingLocation() is not turned away as already updating.
      st->updating = false;
    }
    st->recorder.record("failure", {{"code", failure->code}, {"description", failure->description}});
    st->failures.sendNext(*failure);
    return;
  }
  deliverPosition(st, generation, 0);
}

void deliverPosition(const StatePtr& st, std::uint64_t generation, std::size_t index) {
  Json entry;
  double interval;
  {
    std::lock_guard lock(st->mutex);
    // The configuration is read afresh for each position. After a configure() that leaves the
    // permission unchanged, the index simply counts on: entry 1 of the old list is followed by
    // entry 2 of the new one.
    if (!st->updating || st->generation != generation || !st->config.is_object()) return;
    const Json positions = st->config.value("positions", Json::array());
    // Past the last entry, or at one that is no object, the chain ends without a failure. updating
    // stays true, so injectLocation() is still accepted while permission lasts.
    if (!positions.is_array() || index >= positions.size() || !positions[index].is_object()) return;
    entry = positions[index];
    interval = std::max(0.0, number(st->config, "interval", 1.0));
  }
  Location location;
  location.latitude = number(entry, "latitude", 0);
  location.longitude = number(entry, "longitude", 0);
  location.altitude = number(entry, "altitude", 0);
  location.horizontalAccuracy = number(entry, "accuracy", 65);
  location.timestamp = foundation::Clock::nowSeconds();
  st->recorder.record("location", {{"latitude", location.latitude}, {"longitude", location.longitude}});
  // A subscriber may stop updating from inside this send. The next step is scheduled all the same
  // and finds its generation outdated.
  st->locations.sendNext(location);
  // A waiting timer must not prolong the life of the state, so it holds a weak pointer and does
  // nothing once the state is gone.
  std::weak_ptr<LocationService::State> weak = st;
  dispatch::mainQueue()->after(std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(interval)),
                               [weak, generation, index] {
                                 if (auto s = weak.lock()) deliverPosition(s, generation, index + 1);
                               });
}

// Sets the status and, when it changed, reports it on the main thread and applies it to a running stream.
void changeStatus(const StatePtr& st, int status) {
  int old;
  {
    std::lock_guard lock(st->mutex);
    old = st->status;
    if (old == status) return;
    st->status = status;
  }
  st->recorder.record("authorizationChanged", {{"status", status}});
  std::weak_ptr<LocationService::State> weak = st;
  detail::laterOnMain([weak, old, status] {
    auto s = weak.lock();
    if (!s) return;
    // Set before beginUpdates(), so the status goes out ahead of the position or failure it brings
    // about.
    s->authorization.set(status);
    // A stream keeps running between the two granted statuses; gaining or losing permission restarts it.
    if (isAuthorized(old) != isAuthorized(status) || old == kLocationNotDetermined) beginUpdates(s);
  });
}

void load(const StatePtr& st, Json config, bool report) {
  // Worked out before config is moved into the state below. An object without "authorization"
  // counts as 4, no object as denied.
  const int newStatus = config.is_object() ? status(config, "authorization", kLocationAuthorizedWhenInUse)
                                           : kLocationDenied;
  {
    std::lock_guard lock(st->mutex);
    st->loaded = true;
    st->config = std::move(config);
    // With report set, the old status must stay in place: changeStatus() compares against it and
    // would otherwise see no change.
    if (!report) {
      st->status = newStatus;
    }
  }
  if (report) {
    changeStatus(st, newStatus);
  } else {
    st->authorization.set(newStatus);
  }
}

Json readConfigurationFile() {
  std::string text;
  if (!foundation::file::readAll(LocationService::configurationPath(), text)) return nullptr;
  // With exceptions switched off, malformed text gives a discarded value that is no object, so it
  // takes the same path as a valid array. A file that cannot be read has already returned without
  // a message.
  Json config = Json::parse(text, nullptr, false);
  if (!config.is_object()) {
    std::fprintf(stderr, "location: %s is not a JSON object; location stays unconfigured\n",
                 LocationService::configurationPath().c_str());
    return nullptr;
  }
  return config;
}

// Has to run before the caller takes the mutex: both this check and load() lock it, and a
// std::mutex cannot be locked twice by one thread.
void ensureLoaded(const StatePtr& st) {
  {
    std::lock_guard lock(st->mutex);
    if (st->loaded) return;
  }
  load(st, readConfigurationFile(), false);
}

}  // namespace

int LocationService::authorizationStatus() const {
  ensureLoaded(state_);
  std::lock_guard lock(state_->mutex);
  return state_->status;
}

void LocationService::requestWhenInUseAuthorization() {
  ensureLoaded(state_);
  state_->recorder.record("requestWhenInUseAuthorization");
  int answer;
  {
    std::lock_guard lock(state_->mutex);
    // A status already decided is kept; the request is merely recorded. With "requestAnswer" 2, a
    // status of 0 becomes 2.
    if (state_->status != kLocationNotDetermined) return;
    answer = state_->config.is_object()
                 ? status(state_->config, "requestAnswer", kLocationAuthorizedWhenInUse)
                 : kLocationDenied;
  }
  changeStatus(state_, answer);
}

rx::Signal<int> LocationService::authorizationChanges() const {
  ensureLoaded(state_);
  return state_->authorization.changes();
}

rx::Signal<int> LocationService::authorizationStatusAndChanges() const {
  ensureLoaded(state_);
  return state_->authorization.valueAndChanges();
}

void LocationService::startUpdatingLocation() {
  ensureLoaded(state_);
  state_->recorder.record("startUpdatingLocation");
  {
    std::lock_guard lock(state_->mutex);
    if (state_->updating) return;
    // Set at once, so isUpdating() is true before the queued beginUpdates() has run, and a second
    // start returns above without a restart.
    state_->updating = true;
  }
  std::weak_ptr<State> weak = state_;
  detail::laterOnMain([weak] {
    if (auto s = weak.lock()) beginUpdates(s);
  });
}

void LocationService::stopUpdatingLocation() {
  state_->recorder.record("stopUpdatingLocation");
  std::lock_guard lock(state_->mutex);
  state_->updating = false;
  // Clearing updating is not enough. If a start follows at once, updating is true again before the
  // queued beginUpdates() runs, and an old step due in between would still match the number.
  ++state_->generation;
}

bool LocationService::isUpdating() const {
  std::lock_guard lock(state_->mutex);
  return state_->updating;
}

rx::Signal<Location> LocationService::locations() const { return state_->locations.signal(); }

rx::Signal<Error> LocationService::failures() const { return state_->failures.signal(); }

void LocationService::reverseGeocode(const Location& location, GeocodeCompletion completion) {
  ensureLoaded(state_);
  state_->recorder.record("reverseGeocode", {{"latitude", location.latitude}, {"longitude", location.longitude}});
  Json config;
  {
    std::lock_guard lock(state_->mutex);
    // Copied, so that the search below runs without the mutex.
    config = state_->config;
  }
  std::vector<Placemark> places;
  std::optional<Error> error;
  if (!config.is_object()) {
    error = Error(kLocationErrorDomain, kLocationErrorGeocodeFailed, "no geocoding service is configured");
  } else if (auto e = errorFrom(config.value("geocodeError", Json()), kLocationErrorGeocodeFailed)) {
    error = e;
  } else {
    // The configured place nearest to the position; a place without coordinates matches any position.
    const Json list = config.value("placemarks", Json::array());
    // Points into list, which therefore has to live until placemarkFrom() has read the entry.
    const Json* best = nullptr;
    double bestDistance = std::numeric_limits<double>::infinity();
    if (list.is_array()) {
      for (const auto& entry : list) {
        if (!entry.is_object()) continue;
        double d = 0;
        if (entry.contains("latitude") && entry.contains("longitude")) {
          const double dLat = number(entry, "latitude", 0) - location.latitude;
          const double dLon = number(entry, "longitude", 0) - location.longitude;
          // Squared degrees suffice because only the order counts: an entry off by 1 and 2 gives 5
          // and beats one off by 3 and 0, which gives 9.
          d = dLat * dLat + dLon * dLon;
        }
        // The strict comparison keeps the first of equal entries, so a place without coordinates,
        // at distance 0, also wins over an exact match further down the list.
        if (d < bestDistance) {
          bestDistance = d;
          best = &entry;
        }
      }
    }
    if (best) places.push_back(placemarkFrom(*best));
  }
  if (!completion) return;
  detail::laterOnMain([completion = std::move(completion), places, error] { completion(places, error); });
}

void LocationService::configure(const Json& configuration) {
  state_->recorder.record("configure", {{"configuration", configuration}});
  // A value that is no object counts as no configuration and leads to denied.
  load(state_, configuration.is_object() ? configuration : Json(nullptr), true);
}

void LocationService::reloadConfiguration() { load(state_, readConfigurationFile(), true); }

void LocationService::setAuthorizationStatus(int status) {
  // Loaded first, since a first load happening later would overwrite the status set here.
  ensureLoaded(state_);
  changeStatus(state_, status);
}

bool LocationService::injectLocation(const Location& location) {
  ensureLoaded(state_);
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->updating || !isAuthorized(state_->status)) return false;
  }
  state_->recorder.record("location", {{"latitude", location.latitude}, {"longitude", location.longitude}});
  // Sent with the mutex free, because the main thread may need it while this thread waits. The
  // wait also keeps the captured references valid.
  detail::onMain([&] { state_->locations.sendNext(location); });
  return true;
}

// Needs a running stream but, unlike injectLocation(), no granted permission, so a stream still
// waiting for an answer can fail too.
bool LocationService::injectFailure(const Error& error) {
  ensureLoaded(state_);
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->updating) return false;
    state_->updating = false;
    ++state_->generation;
  }
  state_->recorder.record("failure", {{"code", error.code}, {"description", error.description}});
  detail::onMain([&] { state_->failures.sendNext(error); });
  return true;
}

Recorder& LocationService::recorder() { return state_->recorder; }

// Leaves the signals alone, so existing subscriptions continue. The authorization property keeps
// its value until a later load or status report sets it.
void LocationService::reset() {
  {
    std::lock_guard lock(state_->mutex);
    state_->updating = false;
    ++state_->generation;
    state_->loaded = false;
    state_->config = nullptr;
    state_->status = kLocationDenied;
  }
  state_->recorder.clear();
}

}  // namespace device
