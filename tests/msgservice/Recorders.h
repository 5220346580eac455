/*
 * Turns manager callbacks into events, each a short kind label with the message pointer it came
 * with, kept in order of arrival so a test can ask afterwards what was reported. Callbacks append
 * through add and queries copy through of, both under one mutex, so a callback on another thread
 * may overlap a query.
 */
#pragma once
// Listeners that record what the message-service classes tell them, for tests.
#include <mutex>
#include <string>
#include <vector>

#include "msgservice/MessageManager.h"

namespace mstest {

struct MessageEvents : KLTMSMessageManagerDelegate {
  struct Event {
    std::string kind;
    KLTMSMessagePtr message;
  };
  std::mutex mutex;
  std::vector<Event> events;

  void add(std::string kind, const KLTMSMessagePtr& m) {
    std::lock_guard lock(mutex);
    events.push_back({std::move(kind), m});
  }
  std::vector<Event> of(const std::string& kind) {
    std::lock_guard lock(mutex);
    std::vector<Event> out;
    for (auto& e : events) {
      if (e.kind == kind) out.push_back(e);
    }
    return out;
  }
  // Takes no lock itself, because of locks the mutex and std::mutex is not recursive.
  std::size_t count(const std::string& kind) { return of(kind).size(); }

  void msMessageManagerDidReviced(KLTMSMessageManager&, const KLTMSMessagePtr& m) override { add("data", m); }
  void msMessageManagerWillSendMessage(KLTMSMessageManager&, const KLTMSMessagePtr& m) override { add("willSend", m); }
  void msMessageManagerDidSendMessage(KLTMSMessageManager&, const KLTMSMessagePtr& m) override { add("didSend", m); }
  void msMessageManagerCancelledMessage(KLTMSMessageManager&, const KLTMSMessagePtr& m) override { add("cancelled", m); }
  void msMessageManagerDidRevicedSystemMsg(KLTMSMessageManager&, const KLTMSMessagePtr& m) override { add("system", m); }
};

}  // namespace mstest
