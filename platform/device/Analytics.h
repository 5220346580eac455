#pragma once
// The usage-analytics client. There is no analytics service here: the client keeps every event in memory (for
// tests) and appends it as one JSON line to <data>/Library/Caches/analytics.jsonl, so a run can be inspected.
// A line is {"time": ms since 1970, "kind": "start"|"event"|"crashReports"|"appVersion", ...}. Events recorded
// before start() are kept and written too, marked "started": false.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"

namespace device {

class Analytics {
 public:
  static Analytics& shared();

  void setAppVersion(const std::string& version);
  void setCrashReportEnabled(bool enabled);
  bool crashReportEnabled() const;
  // Starts the client with the app key, report policy and channel.
  void start(const std::string& appKey, int reportPolicy, const std::string& channel);
  bool isStarted() const;

  void event(const std::string& eventId);
  void event(const std::string& eventId, const foundation::Json& attributes);

  // Every line written since the last reset, as objects, oldest first.
  std::vector<foundation::Json> lines() const;
  // Only the "event" lines.
  std::vector<foundation::Json> events() const;
  // The file the lines go to.
  static std::string logPath();

  // Forgets the settings and the lines in memory (the file is left as it is).
  void reset();

  struct State;

 private:
  Analytics();
  void write(foundation::Json line);
  std::shared_ptr<State> state_;
};

}  // namespace device
