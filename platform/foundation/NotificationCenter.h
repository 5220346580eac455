#pragma once
// In-process notifications by name. Posting is synchronous: every matching observer runs on the posting thread
// before post() returns. Safe from any thread, including adding or removing observers while a post runs.
#include <any>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Json.h"

namespace foundation {

struct Notification {
  std::string name;
  // What the poster attached: usually nothing, a number or a string (e.g. a user type).
  std::any object;
  // Extra values; null when the poster gave none.
  Json userInfo;
  // Identity of the poster, used only to filter observers; may be null.
  const void* sender = nullptr;
};

class NotificationCenter;

// Keeps one observer registered. Destroying or resetting it removes the observer; once removal returns, the
// block is not called again (a call running on another thread is waited for; one running on this thread — a
// block removing itself — is not).
class ObserverToken {
 public:
  ObserverToken() = default;
  ObserverToken(ObserverToken&&) noexcept;
  ObserverToken& operator=(ObserverToken&&) noexcept;
  ObserverToken(const ObserverToken&) = delete;
  ObserverToken& operator=(const ObserverToken&) = delete;
  ~ObserverToken();

  void reset();
  explicit operator bool() const { return static_cast<bool>(entry_); }

  struct Entry;

 private:
  friend class NotificationCenter;
  explicit ObserverToken(std::shared_ptr<Entry> entry);
  std::shared_ptr<Entry> entry_;
};

class NotificationCenter {
 public:
  using Block = std::function<void(const Notification&)>;

  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  static NotificationCenter& defaultCenter();

  // Observes `name` (every name when empty) from `sender` (any sender when null).
  [[nodiscard]] ObserverToken addObserver(std::string name, const void* sender, Block block);
  [[nodiscard]] ObserverToken addObserver(std::string name, Block block) {
    return addObserver(std::move(name), nullptr, std::move(block));
  }

  void post(const Notification& notification);
  void post(std::string name, std::any object = {}, Json userInfo = nullptr, const void* sender = nullptr);

 private:
  friend class ObserverToken;
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace foundation
