#pragma once
// A thread-safe log of the calls a device facility received, in order. Every facility of this module keeps
// one so that tests (and the automation interface) can see what the app asked of the hardware or service.
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"

namespace device {

using foundation::Json;

struct RecordedCall {
  std::string name;  // the operation, e.g. "setBadge"
  Json args;         // its arguments as an object (empty object when it had none)
};

class Recorder {
 public:
  void record(std::string name, Json args = Json::object()) {
    std::lock_guard lock(mutex_);
    calls_.push_back({std::move(name), std::move(args)});
  }
  // Every call so far, oldest first.
  std::vector<RecordedCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The calls of one operation, oldest first.
  std::vector<RecordedCall> calls(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedCall> out;
    for (const auto& c : calls_) {
      if (c.name == name) out.push_back(c);
    }
    return out;
  }
  std::size_t count(const std::string& name) const { return calls(name).size(); }
  // The names of all calls in order; handy for checking a sequence.
  std::vector<std::string> names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& c : calls_) out.push_back(c.name);
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedCall> calls_;
};

}  // namespace device
