#pragma once
// Network reachability. One process-wide network status (Wi-Fi until something says otherwise: a test, or a
// platform check) is watched by monitors. A started monitor reports the current status once, then every change,
// to its one change handler on the main thread.
#include <functional>
#include <memory>

namespace net {

enum class ReachabilityStatus : int {
  Unknown = -1,
  NotReachable = 0,
  ReachableViaCellular = 1,
  ReachableViaWiFi = 2,
};

class Reachability : public std::enable_shared_from_this<Reachability> {
 public:
  using Handler = std::function<void(ReachabilityStatus status)>;

  // The shared monitor.
  static std::shared_ptr<Reachability> shared();
  // A monitor of one's own (watching the same network status).
  static std::shared_ptr<Reachability> create();

  // The process-wide status. Setting a different status notifies every started monitor.
  static void setNetworkStatus(ReachabilityStatus status);
  static ReachabilityStatus networkStatus();

  // Sets the one change handler, replacing the previous one (which hears nothing more). Any thread.
  void setChangeHandler(Handler handler);
  // Starts reporting: the current status once, soon, then every change. Starting twice changes nothing.
  void startMonitoring();
  // Stops reporting; reports still queued are dropped.
  void stopMonitoring();
  bool isMonitoring() const;

  ReachabilityStatus status() const { return networkStatus(); }
  bool isReachable() const;

  ~Reachability();

  struct State;

 private:
  Reachability();
  std::shared_ptr<State> state_;
};

}  // namespace net
