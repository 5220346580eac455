/*
 * Hands each line to the sink in place, or to stderr when that is empty.
 */
#include "store/StoreLog.h"

#include <cstdio>
#include <mutex>

namespace storelog {
namespace {

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

std::function<void(const std::string&)>& sinkFunction() {
  static std::function<void(const std::string&)> f;
  return f;
}

}  // namespace

void write(const std::string& line) {
  std::function<void(const std::string&)> sink;
  {
    // The sink is copied under the lock and called outside it, so a sink may itself log or replace
    // the sink.
    std::lock_guard lock(sinkMutex());
    sink = sinkFunction();
  }
  if (sink) {
    sink(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void setSink(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(sinkMutex());
  sinkFunction() = std::move(sink);
}

}  // namespace storelog
