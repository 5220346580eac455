#pragma once
// Signals of calls and events that an object announces itself.
//
// Hook<Args...>: the signal of calls of a hook method. The class owns a Hook member and fires it at the end of
// the method, after the method's own body ran; each subscription sees the calls made after it subscribed.
//
//   class Card {
//    public:
//     void cardWillAppear() { /* own work */ cardWillAppearHook(); }
//     rx::Signal<rx::Unit> addSignal() const { return cardWillAppearHook.signal(); }
//    private:
//     rx::Hook<> cardWillAppearHook;
//   };
//
// EventSource<Event, Payload>: a source of events (such as a control's touch events) that its owner fires and
// others observe per event. Whether a fired event reaches the signal for a wanted one is decided by
// eventMatches(fired, wanted), found by argument-dependent lookup; the default is equality, and a module with
// a bit-mask event type overloads it in its own namespace.
//
// Both complete their signals when destroyed, and fire on the calling thread.
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/rx/Signal.h"
#include "platform/rx/Subject.h"

namespace rx {

namespace detail {
template <class... Args>
struct HookValue {
  using type = std::tuple<std::decay_t<Args>...>;
};
template <>
struct HookValue<> {
  using type = Unit;
};
template <class A>
struct HookValue<A> {
  using type = std::decay_t<A>;
};
}  // namespace detail

template <class... Args>
class Hook {
 public:
  // Unit for no arguments, the argument's type for one, a tuple for several.
  using Value = typename detail::HookValue<Args...>::type;

  Hook() = default;
  ~Hook() { subject_.sendCompleted(); }
  Hook(const Hook&) = delete;
  Hook& operator=(const Hook&) = delete;

  // Announces a call with its arguments.
  void operator()(const std::decay_t<Args>&... args) const {
    if constexpr (sizeof...(Args) == 0) {
      subject_.sendNext(unit);
    } else if constexpr (sizeof...(Args) == 1) {
      subject_.sendNext(args...);
    } else {
      subject_.sendNext(Value(args...));
    }
  }

  Signal<Value> signal() const { return subject_.signal(); }

 private:
  Subject<Value> subject_;
};

template <class E>
bool eventMatches(const E& fired, const E& wanted) {
  return fired == wanted;
}

template <class Event, class Payload = Unit>
class EventSource {
 public:
  EventSource() = default;
  ~EventSource() { subject_.sendCompleted(); }
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;

  void send(const Event& event, const Payload& payload = Payload()) const { subject_.sendNext({event, payload}); }

  // The payloads of the events that match `wanted`.
  Signal<Payload> signal(Event wanted) const {
    return subject_.signal()
        .filter([wanted](const std::pair<Event, Payload>& e) { return eventMatches(e.first, wanted); })
        .map([](const std::pair<Event, Payload>& e) { return e.second; });
  }

  std::size_t subscriberCount() const { return subject_.subscriberCount(); }

 private:
  Subject<std::pair<Event, Payload>> subject_;
};

}  // namespace rx
