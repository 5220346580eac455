/*
 * Turns every setting change, start and event into a JSON object that is stamped with the time,
 * kept in memory and appended to a log file. The setters and start() change the shared state under
 * its mutex, release it, and then hand a line to write(), which takes the same mutex for the list
 * and the file. Queries return copies made under that lock.
 */
#include "platform/device/Analytics.h"

#include <cstdio>
#include <mutex>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"

namespace device {

using foundation::Json;

struct Analytics::State {
  mutable std::mutex mutex;
  bool started = false;
  bool crashReports = false;
  std::string appVersion;
  std::vector<Json> lines;
};

Analytics::Analytics() : state_(std::make_shared<State>()) {}

Analytics& Analytics::shared() {
  static Analytics client;
  return client;
}

std::string Analytics::logPath() {
  return foundation::Paths::join(foundation::Paths::cachesDirectory(), "analytics.jsonl");
}

// Callers must not hold the mutex: it is not recursive, and this method locks it.
void Analytics::write(Json line) {
  line["time"] = foundation::Clock::nowMs();
  // Invalid UTF-8 in an event name or attribute is replaced rather than dropping the whole line.
  const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  // One lock covers both the list and the append, so the file gets its lines in the same order as
  // memory. The text was built earlier because the next step moves the object away.
  std::lock_guard lock(state_->mutex);
  state_->lines.push_back(std::move(line));
  // Append mode creates a missing file. When opening fails, the line still stays in memory.
  if (FILE* f = std::fopen(logPath().c_str(), "ab")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  } else {
    std::fprintf(stderr, "analytics: cannot append to %s\n", logPath().c_str());
  }
}

void Analytics::setAppVersion(const std::string& version) {
  {
    std::lock_guard lock(state_->mutex);
    state_->appVersion = version;
  }
  write({{"kind", "appVersion"}, {"version", version}});
}

void Analytics::setCrashReportEnabled(bool enabled) {
  {
    std::lock_guard lock(state_->mutex);
    state_->crashReports = enabled;
  }
  write({{"kind", "crashReports"}, {"enabled", enabled}});
}

bool Analytics::crashReportEnabled() const {
  std::lock_guard lock(state_->mutex);
  return state_->crashReports;
}

void Analytics::start(const std::string& appKey, int reportPolicy, const std::string& channel) {
  std::string version;
  {
    std::lock_guard lock(state_->mutex);
    state_->started = true;
    // Copied under the lock, so the line can be built after the lock is released.
    version = state_->appVersion;
  }
  write({{"kind", "start"},
         {"appKey", appKey},
         {"reportPolicy", reportPolicy},
         {"channel", channel},
         {"appVersion", version}});
}

bool Analytics::isStarted() const {
  std::lock_guard lock(state_->mutex);
  return state_->started;
}

void Analytics::event(const std::string& eventId) { event(eventId, Json::object()); }

// isStarted() takes and releases the mutex while the argument is built, before write() locks it.
void Analytics::event(const std::string& eventId, const Json& attributes) {
  write({{"kind", "event"}, {"event", eventId}, {"attributes", attributes}, {"started", isStarted()}});
}

std::vector<Json> Analytics::lines() const {
  std::lock_guard lock(state_->mutex);
  return state_->lines;
}

std::vector<Json> Analytics::events() const {
  std::vector<Json> out;
  for (const auto& l : lines()) {
    if (l.value("kind", "") == "event") out.push_back(l);
  }
  return out;
}

void Analytics::reset() {
  std::lock_guard lock(state_->mutex);
  state_->started = false;
  state_->crashReports = false;
  state_->appVersion.clear();
  state_->lines.clear();
}

}  // namespace device
