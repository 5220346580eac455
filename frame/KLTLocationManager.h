#pragma once
// The device's position and its postal address. GeoMapKitDataSource samples the position (while started) and
// reverse-geocodes one; KLTLocationManager (a container singleton made on first use) owns one data source, keeps
// the last position and address as observable values and posts four notifications. Main thread; the callbacks
// hold the manager weakly.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frame/BaseClasses.h"
#include "platform/device/Location.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Property.h"

namespace views {
class View;
}

// Objects: the sampled device::Location, the foundation::Error, the address dictionary (foundation::Json).
inline constexpr char __LocationSuccess__[] = "__LocationSuccess__";
inline constexpr char __LocationFail__[] = "__LocationFail__";
inline constexpr char __GEOSuccess__[] = "__GEOSuccess__";
inline constexpr char __GEOFail__[] = "__GEOFail__";

class GeoMapKitDataSource : public BaseDataSource, public std::enable_shared_from_this<GeoMapKitDataSource> {
 public:
  using Opt = std::optional<std::string>;
  using SamplingHandler =
      std::function<void(const device::Location& location, const device::Location& oldLocation, bool* stop,
                         double timestamp)>;
  using LookUpCompletion = std::function<void(const Opt& country, const Opt& state, const Opt& locality,
                                              const Opt& subLocality, const Opt& thoroughfare,
                                              const std::optional<foundation::Error>& error)>;

  // Asks for permission to locate while in use and prepares the (off-screen) map. On a system older than 8.0 the
  // map shows the user location from the start.
  GeoMapKitDataSource();
  ~GeoMapKitDataSource() override;
  // Starts hearing the location manager and the map view (made by the container, which calls this).
  void awakeFromContainer() override;

  SamplingHandler onSampling;
  std::function<void(const foundation::Error& error)> onSamplingFailed;
  std::function<void(int status)> onAuthorization;

  // Puts the view into the key window and samples; stop() takes it out and stops.
  void start();
  void stop();
  bool isSampling() const { return sampling_; }
  // Whether the map shows (and so tracks) the user location.
  bool showsUserLocation() const { return showsUserLocation_; }
  // The fields of the first place found at the location (all none when there is none), and the error if any.
  void lookUpStreetInfoWithLocation(const device::Location& location, LookUpCompletion completion);

  std::shared_ptr<views::View> view() const { return view_; }
  std::optional<device::Location> oldLocation() const { return oldLocation_; }

  // The map view's and the location manager's events.
  void didChangeAuthorizationStatus(int status);
  void didUpdateUserLocation(const device::Location& location);
  void didFailToLocateUserWithError(const foundation::Error& error);

 private:
  void setShowsUserLocation(bool shows);

  std::shared_ptr<views::View> view_;
  std::shared_ptr<views::View> mapView_;
  std::optional<device::Location> oldLocation_;
  bool sampling_ = false;  // the data source is the map's delegate
  bool showsUserLocation_ = false;
  rx::Lifetime lifetime_;
};

class KLTLocationManager : public BaseManager, public std::enable_shared_from_this<KLTLocationManager> {
 public:
  ~KLTLocationManager() override;
  // The container's awake hook: initLocation.
  void awakeFromContainer() override;
  void initLocation();

  // Samples once and looks the position up.
  void startGeo();
  void startLocation();
  void stopLocation();

  // The last address ("country", "province", "city", "zone", "street"; non-empty values only), none after a
  // failed lookup; the last position, none after a failed sampling. The change signals send new values only.
  std::optional<foundation::Json> address() const { return address_.get(); }
  rx::Signal<std::optional<foundation::Json>> addressChanges() const { return address_.changes(); }
  std::optional<device::Location> location() const { return location_.get(); }
  rx::Signal<std::optional<device::Location>> locationChanges() const { return location_.changes(); }
  bool isGeo() const { return isGeo_; }
  std::shared_ptr<GeoMapKitDataSource> mapUtil() const { return mapUtil_; }

  void getUserLocation(const device::Location& location, bool* stop);
  void locationSuccess(const device::Location& location);
  void locationFail(const foundation::Error& error);
  void geoSuccess(const foundation::Json& address);
  void geoFail(const foundation::Error& error);

 private:
  rx::Property<std::optional<foundation::Json>> address_;
  rx::Property<std::optional<device::Location>> location_;
  bool isGeo_ = false;
  std::shared_ptr<GeoMapKitDataSource> mapUtil_;
};
