#pragma once
// Location: the authorization status, a stream of positions and reverse geocoding. The desktop has no location
// hardware; positions, places and errors come from a configuration: the file <data>/location.json, read at first
// use and by reloadConfiguration(), or configure() from a test. Without a configuration location is denied.
//
// Configuration (every key optional):
//   {"authorization": 0…4 (default 4 when configured),
//    "requestAnswer": the status a request turns "not determined" into (default 4),
//    "positions": [{"latitude": …, "longitude": …, "altitude": …, "accuracy": …}, …],
//    "interval": seconds between positions (default 1),
//    "failure": {"code": …, "description": …}            — locating fails with this error instead,
//    "placemarks": [{"latitude": …, "longitude": …, "country": …, "state": …, "locality": …,
//                    "subLocality": …, "thoroughfare": …, "name": …}, …],
//    "geocodeError": {"code": …, "description": …}}      — reverse geocoding fails with this error
//
// Positions, failures, authorization changes and geocoding answers arrive on the main thread, later than the
// call that caused them. Delays between positions use the dispatch clock (virtual time in tests).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/Recorder.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Signal.h"

namespace device {

enum LocationAuthorization : int {
  kLocationNotDetermined = 0,
  kLocationRestricted = 1,
  kLocationDenied = 2,
  kLocationAuthorizedAlways = 3,
  kLocationAuthorizedWhenInUse = 4,
};

inline constexpr char kLocationErrorDomain[] = "LocationErrorDomain";
inline constexpr std::int64_t kLocationErrorLocationUnknown = 0;
inline constexpr std::int64_t kLocationErrorDenied = 1;
inline constexpr std::int64_t kLocationErrorGeocodeFailed = 8;

struct Location {
  double latitude = 0;
  double longitude = 0;
  double altitude = 0;
  double horizontalAccuracy = 65;
  double timestamp = 0;  // seconds since 1970, when the position was taken
};

struct Placemark {
  std::optional<std::string> name;
  std::optional<std::string> country;
  std::optional<std::string> locality;
  std::optional<std::string> subLocality;
  std::optional<std::string> thoroughfare;
  // The postal address: "Country", "State", "City", "SubLocality", "Street", "Name" (present ones only).
  foundation::Json addressDictionary = foundation::Json::object();
};

class LocationService {
 public:
  using GeocodeCompletion =
      std::function<void(const std::vector<Placemark>& placemarks, const std::optional<foundation::Error>& error)>;

  static LocationService& shared();

  int authorizationStatus() const;
  // Asks for permission while in use; a "not determined" status becomes the configured answer.
  void requestWhenInUseAuthorization();
  // Each change of the status.
  rx::Signal<int> authorizationChanges() const;
  // The current status first (as a phone reports it to a new listener), then each change.
  rx::Signal<int> authorizationStatusAndChanges() const;

  // Starts the stream: the configured positions one after the other, or the configured failure, or a
  // "denied" failure when restricted or denied (updating then stops). While the status is not determined
  // nothing comes until it is granted.
  void startUpdatingLocation();
  void stopUpdatingLocation();
  bool isUpdating() const;
  rx::Signal<Location> locations() const;
  rx::Signal<foundation::Error> failures() const;

  // The places at a position (the configured place nearest to it), an empty list when none is configured, or
  // the configured error. Without a configuration: an error.
  void reverseGeocode(const Location& location, GeocodeCompletion completion);

  // ---- configuration (tests, desktop) ----
  static std::string configurationPath();  // <data>/location.json
  // Replaces the configuration (null: none). A changed authorization is reported.
  void configure(const foundation::Json& configuration);
  // Reads location.json again (none when missing or not a JSON object).
  void reloadConfiguration();
  // Changes the status as a person answering the system would.
  void setAuthorizationStatus(int status);
  // Delivers one position or one failure now, as the hardware would (tests, automation). Only while updating
  // with permission; false (nothing sent) otherwise. A failure stops updating. Call on the main thread.
  bool injectLocation(const Location& location);
  bool injectFailure(const foundation::Error& error);

  Recorder& recorder();
  // Stops updating, forgets the configuration (re-read at next use) and the records.
  void reset();

  struct State;

 private:
  LocationService();
  std::shared_ptr<State> state_;
};

}  // namespace device
