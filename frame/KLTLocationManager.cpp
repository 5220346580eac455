/*
 * Turns the location service's events into stored values and notifications. A position passes the
 * data source's sampling gate and reaches onSampling, where the manager stores and posts it; for
 * an address request the manager also raises the stop flag and starts a reverse geocoding, whose
 * reply ends in geoSuccess or geoFail. The data source tracks separately whether it lets events
 * through (sampling_) and whether it has asked the shared service for updates
 * (showsUserLocation_). Both awake hooks must run before use: one subscribes to the service, the
 * other creates the mapUtil_ that starting and stopping rely on.
 */
#include "frame/KLTLocationManager.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/views/Window.h"
#include "frame/SystemVersion.h"

using device::LocationService;

// ---- data source

GeoMapKitDataSource::GeoMapKitDataSource() {
  auto& service = LocationService::shared();
  service.requestWhenInUseAuthorization();
  view_ = std::make_shared<views::View>();
  // Systems before 8.0 show the user location from the start; later ones wait for start(). The versions are
  // compared by their numbers, so 10.0 counts as later than 8.0.
  if (!systemVersionAtLeast("8.0")) {
    mapView_ = std::make_shared<views::View>();
    view_->addSubview(mapView_);
    // Updates begin here while sampling_ is still false, so positions are dropped until start().
    setShowsUserLocation(true);
  } else {
    mapView_ = std::make_shared<views::View>(views::Rect{-111, -21, 1, 1});
    view_->addSubview(mapView_);
  }
}

GeoMapKitDataSource::~GeoMapKitDataSource() {
  // Ends the subscriptions first, so that no event arrives during the rest of the tear-down.
  lifetime_.end();
  // The service is shared, so it is stopped only if this object has a start outstanding.
  if (showsUserLocation_) LocationService::shared().stopUpdatingLocation();
  if (view_) view_->removeFromSuperview();
}

void GeoMapKitDataSource::awakeFromContainer() {
  BaseDataSource::awakeFromContainer();
  // The location manager's and the map view's events reach this data source through weak references.
  auto& service = LocationService::shared();
  // weak_from_this() is empty until a shared_ptr owns the object, which is why subscribing happens
  // here and not in the constructor.
  std::weak_ptr<GeoMapKitDataSource> weak = weak_from_this();
  // Not gated by sampling_, unlike the two subscriptions below: the manager begins sampling in
  // response to this very event.
  lifetime_ += service.authorizationChanges().takeUntil(lifetime_).subscribe([weak](int status) {
    if (auto self = weak.lock()) self->didChangeAuthorizationStatus(status);
  });
  lifetime_ += service.locations().takeUntil(lifetime_).subscribe([weak](const device::Location& location) {
    auto self = weak.lock();
    if (self && self->sampling_) self->didUpdateUserLocation(location);
  });
  lifetime_ += service.failures().takeUntil(lifetime_).subscribe([weak](const foundation::Error& error) {
    auto self = weak.lock();
    if (self && self->sampling_) self->didFailToLocateUserWithError(error);
  });
}

void GeoMapKitDataSource::setShowsUserLocation(bool shows) {
  // Only a change reaches the service, so its start and stop calls stay paired even when start()
  // or stop() is called twice.
  if (shows == showsUserLocation_) return;
  showsUserLocation_ = shows;
  auto& service = LocationService::shared();
  if (shows) {
    service.startUpdatingLocation();
  } else {
    service.stopUpdatingLocation();
  }
}

void GeoMapKitDataSource::start() {
  // Without a key window the view stays unattached, but sampling still begins.
  if (auto* window = views::Window::keyWindow()) window->addSubview(view_);
  sampling_ = true;
  setShowsUserLocation(true);
}

void GeoMapKitDataSource::stop() {
  view_->removeFromSuperview();
  sampling_ = false;
  setShowsUserLocation(false);
}

void GeoMapKitDataSource::lookUpStreetInfoWithLocation(const device::Location& location, LookUpCompletion completion) {
  LocationService::shared().reverseGeocode(
      location, [completion](const std::vector<device::Placemark>& places,
                             const std::optional<foundation::Error>& error) {
        if (!completion) return;
        if (places.empty()) {
          // The error is passed on as it came and may be none, so no places does not by itself
          // mean failure.
          completion(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, error);
          return;
        }
        const auto& place = places.front();
        const Opt state = foundation::json::textValue(place.addressDictionary, "State");
        completion(place.country, state, place.locality, place.subLocality, place.thoroughfare, error);
      });
}

void GeoMapKitDataSource::didChangeAuthorizationStatus(int status) {
  if (onAuthorization) onAuthorization(status);
}

void GeoMapKitDataSource::didUpdateUserLocation(const device::Location& location) {
  oldLocation_ = location;
  if (!onSampling) return;
  // The handler ends sampling by setting this flag; stop() runs only after the handler has
  // returned.
  bool stopSampling = false;
  onSampling(location, location, &stopSampling, location.timestamp);
  if (stopSampling) stop();
}

void GeoMapKitDataSource::didFailToLocateUserWithError(const foundation::Error& error) {
  // Stops before reporting, so a handler that calls start() again is not undone.
  stop();
  if (onSamplingFailed) onSamplingFailed(error);
}

// ---- manager

KLTLocationManager::~KLTLocationManager() = default;

void KLTLocationManager::awakeFromContainer() {
  BaseManager::awakeFromContainer();
  initLocation();
}

void KLTLocationManager::initLocation() {
  mapUtil_ = di::getBeanFromDIContainer<GeoMapKitDataSource>();
  // The manager owns the data source, which owns these handlers; a strong capture would form a
  // cycle and keep both alive.
  std::weak_ptr<KLTLocationManager> weak = weak_from_this();
  mapUtil_->onSampling = [weak](const device::Location& location, const device::Location&, bool* stop, double) {
    if (auto self = weak.lock()) {
      // Stores and posts the position before the address lookup is requested.
      self->locationSuccess(location);
      self->getUserLocation(location, stop);
    }
  };
  mapUtil_->onSamplingFailed = [weak](const foundation::Error& error) {
    if (auto self = weak.lock()) self->locationFail(error);
  };
  mapUtil_->onAuthorization = [weak](int status) {
    auto self = weak.lock();
    // Leaves isGeo_ as it is, so an address request made before permission was granted is
    // completed once it arrives.
    if (self && status > device::kLocationDenied) self->startLocation();
  };
  isGeo_ = false;
}

void KLTLocationManager::startGeo() {
  // Set before sampling starts, so that the first position already triggers the lookup.
  isGeo_ = true;
  startLocation();
}

void KLTLocationManager::startLocation() { mapUtil_->start(); }

void KLTLocationManager::stopLocation() {
  isGeo_ = false;
  mapUtil_->stop();
}

void KLTLocationManager::getUserLocation(const device::Location& location, bool* stop) {
  // An address request needs one position, so sampling ends after it; plain tracking goes on.
  if (stop) *stop = isGeo_;
  if (!isGeo_) return;
  std::weak_ptr<KLTLocationManager> weak = weak_from_this();
  mapUtil_->lookUpStreetInfoWithLocation(
      location, [weak](const auto& country, const auto& state, const auto& locality, const auto& subLocality,
                       const auto& thoroughfare, const std::optional<foundation::Error>& error) {
        // The reply may come after the manager is gone and is then dropped.
        auto self = weak.lock();
        if (!self) return;
        // An error wins even if places came with it.
        if (error) {
          self->geoFail(*error);
          return;
        }
        foundation::Json address = foundation::Json::object();
        // Renames the placemark's fields to the address keys: state becomes "province",
        // subLocality "zone". The pointers refer to the callback's arguments and are used only
        // within this call.
        const std::pair<const char*, const GeoMapKitDataSource::Opt*> fields[] = {
            {"country", &country}, {"province", &state}, {"city", &locality}, {"zone", &subLocality},
            {"street", &thoroughfare}};
        for (const auto& [key, value] : fields) {
          // Absent and empty fields get no key, so readers must check for one. With no fields and
          // no error, geoSuccess receives an empty object.
          if (*value && !(*value)->empty()) address[key] = **value;
        }
        self->geoSuccess(address);
      });
}

void KLTLocationManager::locationSuccess(const device::Location& location) {
  // The value is set before the post, so an observer that reads location() finds the new position.
  // The three methods below keep the same order.
  location_.set(location);
  foundation::NotificationCenter::defaultCenter().post(__LocationSuccess__, location);
}

void KLTLocationManager::locationFail(const foundation::Error& error) {
  location_.set(std::nullopt);
  foundation::NotificationCenter::defaultCenter().post(__LocationFail__, error);
}

void KLTLocationManager::geoSuccess(const foundation::Json& address) {
  address_.set(address);
  foundation::NotificationCenter::defaultCenter().post(__GEOSuccess__, address);
}

void KLTLocationManager::geoFail(const foundation::Error& error) {
  address_.set(std::nullopt);
  foundation::NotificationCenter::defaultCenter().post(__GEOFail__, error);
}
