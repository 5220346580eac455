#include "platform/foundation/Clock.h"

#include <chrono>
#include <mutex>

namespace foundation {
namespace {

std::mutex& sourceMutex() {
  static std::mutex m;
  return m;
}
std::function<std::int64_t()>& source() {
  static std::function<std::int64_t()> s;
  return s;
}

}  // namespace

std::int64_t Clock::nowMs() {
  {
    std::lock_guard lock(sourceMutex());
    if (source()) return source()();
  }
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

double Clock::nowSeconds() { return static_cast<double>(nowMs()) / 1000.0; }

void Clock::setNowSource(std::function<std::int64_t()> s) {
  std::lock_guard lock(sourceMutex());
  source() = std::move(s);
}

void Clock::setFixedNow(std::int64_t ms) {
  setNowSource([ms] { return ms; });
}

}  // namespace foundation
