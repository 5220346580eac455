#pragma once
// Cold signals: a Signal<T> describes work that sends values of T, then completion, or an error. Nothing runs
// until someone subscribes, and every subscription runs the producer again (a request signal sends one request
// per subscription). Values arrive on whatever thread the producer sends on; deliverOn()/deliverOnMain() move
// them to a queue.
//
//   auto d = service.fetch(id)                      // Signal<Json>
//                .map([](const Json& j) { return j.value("name", ""); })
//                .deliverOnMain()
//                .takeUntil(lifetime_)
//                .subscribe([](const std::string& name) { ... },
//                           [](const rx::Error& e) { ... });
//
// Rules every subscription follows:
// - After an error or completion nothing more is delivered, and the subscription is disposed (its upstream
//   work is told to stop).
// - dispose() may be called from any thread. Once it returns no new delivery starts; a callback already running
//   on another thread may finish.
// - Operators that join several signals (merge, flattenMap, combineLatest) deliver one event at a time; they
//   hold a lock while they deliver, so their subscriber must not wait for another thread that feeds the same
//   join.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/rx/Disposable.h"
#include "platform/rx/Lifetime.h"

namespace rx {

using foundation::Error;

// The value of signals that only say "it happened".
struct Unit {
  friend bool operator==(Unit, Unit) { return true; }
};
inline constexpr Unit unit{};

template <class T>
class Signal;
template <class T>
class Subscriber;

namespace detail {

template <class T>
struct IsSignal : std::false_type {};
template <class T>
struct IsSignal<Signal<T>> : std::true_type {
  using Value = T;
};

// The state of one subscription: the subscriber's callbacks (dropped once it ends, so whatever they captured is
// released) and the producer's disposable. Producers hold it through Subscriber handles; the Disposable given to
// the subscriber refers to it weakly, so a finished producer frees it.
template <class T>
class SubscriberState {
 public:
  struct Callbacks {
    std::function<void(const T&)> next;
    std::function<void(const Error&)> error;
    std::function<void()> completed;
  };

  static std::shared_ptr<SubscriberState> make(Callbacks callbacks) {
    auto state = std::make_shared<SubscriberState>();
    state->callbacks_ = std::make_shared<const Callbacks>(std::move(callbacks));
    std::weak_ptr<SubscriberState> weak = state;
    state->handle_ = Disposable([weak] {
      if (auto self = weak.lock()) self->stop();
    });
    return state;
  }

  void next(const T& value) {
    if (auto cb = current(); cb && cb->next) cb->next(value);
  }
  void error(const Error& e) {
    if (auto cb = take()) {
      if (cb->error) cb->error(e);
      handle_.dispose();
    }
  }
  void completed() {
    if (auto cb = take()) {
      if (cb->completed) cb->completed();
      handle_.dispose();
    }
  }
  bool isStopped() const {
    std::lock_guard lock(mutex_);
    return callbacks_ == nullptr;
  }
  const Disposable& handle() const { return handle_; }

  // Stores the producer's disposable, or disposes it at once when the subscription already ended.
  void setUpstream(Disposable upstream) {
    {
      std::lock_guard lock(mutex_);
      if (callbacks_) {
        upstream_ = std::move(upstream);
        return;
      }
    }
    upstream.dispose();
  }

 private:
  std::shared_ptr<const Callbacks> current() const {
    std::lock_guard lock(mutex_);
    return callbacks_;
  }
  std::shared_ptr<const Callbacks> take() {
    std::lock_guard lock(mutex_);
    return std::move(callbacks_);
  }
  void stop() {
    std::shared_ptr<const Callbacks> dropped;
    Disposable upstream;
    {
      std::lock_guard lock(mutex_);
      dropped = std::move(callbacks_);
      upstream = std::move(upstream_);
      upstream_ = Disposable();
    }
    upstream.dispose();
  }

  mutable std::mutex mutex_;
  std::shared_ptr<const Callbacks> callbacks_;
  Disposable upstream_;
  Disposable handle_;
};

}  // namespace detail

// What a producer sends to. Copyable; copies address the same subscription. Sending after the end is ignored.
template <class T>
class Subscriber {
 public:
  void sendNext(const T& value) const { state_->next(value); }
  void sendError(const Error& e) const { state_->error(e); }
  void sendCompleted() const { state_->completed(); }
  // True once the subscription ended (disposed, errored or completed): long work may stop early.
  bool isDisposed() const { return state_->isStopped(); }

 private:
  friend class Signal<T>;
  explicit Subscriber(std::shared_ptr<detail::SubscriberState<T>> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::SubscriberState<T>> state_;
};

template <class T>
class Signal {
 public:
  using value_type = T;
  // Runs once per subscription and returns what stops its work (an empty Disposable when there is nothing to stop).
  using Producer = std::function<Disposable(const Subscriber<T>&)>;

  // A default-constructed signal never sends anything.
  Signal() = default;

  // A signal from a producer: `Disposable(const Subscriber<T>&)` or `void(const Subscriber<T>&)`.
  template <class F>
  static Signal create(F producer) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&, const Subscriber<T>&>>) {
      return Signal(std::make_shared<const Producer>([f = std::move(producer)](const Subscriber<T>& s) {
        f(s);
        return Disposable();
      }));
    } else {
      return Signal(std::make_shared<const Producer>(std::move(producer)));
    }
  }

  static Signal just(T value) {
    return create([value = std::move(value)](const Subscriber<T>& s) {
      s.sendNext(value);
      s.sendCompleted();
    });
  }
  // Each value in order, then completion.
  static Signal from(std::vector<T> values) {
    return create([values = std::move(values)](const Subscriber<T>& s) {
      for (const auto& v : values) {
        if (s.isDisposed()) return;
        s.sendNext(v);
      }
      s.sendCompleted();
    });
  }
  static Signal error(Error e) {
    return create([e = std::move(e)](const Subscriber<T>& s) { s.sendError(e); });
  }
  static Signal empty() {
    return create([](const Subscriber<T>& s) { s.sendCompleted(); });
  }
  static Signal never() { return Signal(); }

  // Starts a subscription. The result stops it; dropping the result does not.
  Disposable subscribe(std::function<void(const T&)> next, std::function<void(const Error&)> error = {},
                       std::function<void()> completed = {}) const {
    auto state = detail::SubscriberState<T>::make({std::move(next), std::move(error), std::move(completed)});
    Disposable handle = state->handle();
    if (producer_) state->setUpstream((*producer_)(Subscriber<T>(state)));
    return handle;
  }

  // Sends every value, error and completion of this signal to `out`; the subscription's disposable.
  Disposable subscribe(const Subscriber<T>& out) const {
    return subscribe([out](const T& v) { out.sendNext(v); }, [out](const Error& e) { out.sendError(e); },
                     [out] { out.sendCompleted(); });
  }

  // ---- transforming

  template <class F>
  auto map(F f) const -> Signal<std::decay_t<std::invoke_result_t<F&, const T&>>> {
    using U = std::decay_t<std::invoke_result_t<F&, const T&>>;
    return Signal<U>::create([src = *this, f = std::move(f)](const Subscriber<U>& out) {
      return src.subscribe([out, f](const T& v) { out.sendNext(f(v)); }, [out](const Error& e) { out.sendError(e); },
                           [out] { out.sendCompleted(); });
    });
  }

  template <class F>
  Signal filter(F keep) const {
    return create([src = *this, keep = std::move(keep)](const Subscriber<T>& out) {
      return src.subscribe(
          [out, keep](const T& v) {
            if (keep(v)) out.sendNext(v);
          },
          [out](const Error& e) { out.sendError(e); }, [out] { out.sendCompleted(); });
    });
  }

  // The first `n` values, then completion (completes at once for 0).
  Signal take(std::size_t n) const {
    if (n == 0) return empty();
    return create([src = *this, n](const Subscriber<T>& out) {
      auto seen = std::make_shared<std::atomic<std::size_t>>(0);
      return src.subscribe(
          [out, seen, n](const T& v) {
            const std::size_t k = ++*seen;
            if (k <= n) out.sendNext(v);
            if (k == n) out.sendCompleted();
          },
          [out](const Error& e) { out.sendError(e); }, [out] { out.sendCompleted(); });
    });
  }

  // Drops the first `n` values.
  Signal skip(std::size_t n) const {
    return create([src = *this, n](const Subscriber<T>& out) {
      auto seen = std::make_shared<std::atomic<std::size_t>>(0);
      return src.subscribe(
          [out, seen, n](const T& v) {
            if (++*seen > n) out.sendNext(v);
          },
          [out](const Error& e) { out.sendError(e); }, [out] { out.sendCompleted(); });
    });
  }

  // Drops a value equal (==) to the one sent just before it.
  Signal distinctUntilChanged() const {
    return create([src = *this](const Subscriber<T>& out) {
      struct Last {
        std::mutex mutex;
        std::optional<T> value;
      };
      auto last = std::make_shared<Last>();
      return src.subscribe(
          [out, last](const T& v) {
            {
              std::lock_guard lock(last->mutex);
              if (last->value && *last->value == v) return;
              last->value = v;
            }
            out.sendNext(v);
          },
          [out](const Error& e) { out.sendError(e); }, [out] { out.sendCompleted(); });
    });
  }

  // Each value becomes a signal (f: const T& -> Signal<U>); their values are merged. Completes when this signal
  // and every inner signal completed; the first error from any of them ends everything.
  template <class F>
  auto flattenMap(F f) const
      -> Signal<typename detail::IsSignal<std::decay_t<std::invoke_result_t<F&, const T&>>>::Value> {
    using U = typename detail::IsSignal<std::decay_t<std::invoke_result_t<F&, const T&>>>::Value;
    return Signal<U>::create([src = *this, f = std::move(f)](const Subscriber<U>& out) {
      struct Join {
        std::recursive_mutex mutex;
        std::size_t running = 1;  // this signal plus the inner signals still going
        CompositeDisposable all;
      };
      auto join = std::make_shared<Join>();
      auto finishOne = [join, out] {
        std::lock_guard lock(join->mutex);
        if (--join->running == 0) out.sendCompleted();
      };
      auto fail = [join, out](const Error& e) {
        std::lock_guard lock(join->mutex);
        out.sendError(e);
      };
      join->all.add(src.subscribe(
          [join, out, f, finishOne, fail](const T& v) {
            Signal<U> inner = f(v);
            {
              std::lock_guard lock(join->mutex);
              ++join->running;
            }
            join->all.add(inner.subscribe(
                [join, out](const U& u) {
                  std::lock_guard lock(join->mutex);
                  out.sendNext(u);
                },
                fail, finishOne));
          },
          fail, finishOne));
      return join->all.asDisposable();
    });
  }

  // When this signal completes, continues with the signal `next` returns (a callable `() -> Signal<U>`, called at
  // that moment) or with the given signal. This signal's values are dropped; its error passes through.
  template <class F>
  auto then(F next) const {
    if constexpr (detail::IsSignal<F>::value) {
      return then([next] { return next; });
    } else {
      using U = typename detail::IsSignal<std::decay_t<std::invoke_result_t<F&>>>::Value;
      return Signal<U>::create([src = *this, next = std::move(next)](const Subscriber<U>& out) {
        CompositeDisposable all;
        all.add(src.subscribe([](const T&) {}, [out](const Error& e) { out.sendError(e); },
                              [out, next, all] { all.add(next().subscribe(out)); }));
        return all.asDisposable();
      });
    }
  }

  // On an error, continues with the signal `handler(error)` returns.
  template <class F>
  Signal catchError(F handler) const {
    return create([src = *this, handler = std::move(handler)](const Subscriber<T>& out) {
      CompositeDisposable all;
      all.add(src.subscribe([out](const T& v) { out.sendNext(v); },
                            [out, handler, all](const Error& e) { all.add(Signal(handler(e)).subscribe(out)); },
                            [out] { out.sendCompleted(); }));
      return all.asDisposable();
    });
  }

  // ---- side effects (run before the event is passed on)

  template <class F>
  Signal doNext(F action) const {
    return create([src = *this, action = std::move(action)](const Subscriber<T>& out) {
      return src.subscribe(
          [out, action](const T& v) {
            action(v);
            out.sendNext(v);
          },
          [out](const Error& e) { out.sendError(e); }, [out] { out.sendCompleted(); });
    });
  }
  template <class F>
  Signal doError(F action) const {
    return create([src = *this, action = std::move(action)](const Subscriber<T>& out) {
      return src.subscribe([out](const T& v) { out.sendNext(v); },
                           [out, action](const Error& e) {
                             action(e);
                             out.sendError(e);
                           },
                           [out] { out.sendCompleted(); });
    });
  }
  template <class F>
  Signal doCompleted(F action) const {
    return create([src = *this, action = std::move(action)](const Subscriber<T>& out) {
      return src.subscribe([out](const T& v) { out.sendNext(v); }, [out](const Error& e) { out.sendError(e); },
                           [out, action] {
                             action();
                             out.sendCompleted();
                           });
    });
  }

  // ---- joining

  // The values of all signals as they come; completes when all completed, fails at the first error.
  static Signal merge(std::vector<Signal> sources) {
    return Signal<Signal>::from(std::move(sources)).flattenMap([](const Signal& s) { return s; });
  }
  Signal mergeWith(const Signal& other) const { return merge({*this, other}); }

  // ---- time and threads

  // Sends every event (values, completion and errors alike) `delay` later on the dispatch clock, on `queue` (the
  // main queue when none is given). Disposing drops what is still waiting.
  Signal delay(dispatch::Duration delay, dispatch::QueuePtr queue = nullptr) const {
    return create([src = *this, delay, queue](const Subscriber<T>& out) {
      dispatch::QueuePtr q = queue ? queue : dispatch::mainQueue();
      return src.subscribe([out, delay, q](const T& v) { q->after(delay, [out, v] { out.sendNext(v); }); },
                           [out, delay, q](const Error& e) { q->after(delay, [out, e] { out.sendError(e); }); },
                           [out, delay, q] { q->after(delay, [out] { out.sendCompleted(); }); });
    });
  }

  // Delivers every event through queue->async, in order when the queue is serial.
  Signal deliverOn(dispatch::QueuePtr queue) const {
    return create([src = *this, queue](const Subscriber<T>& out) {
      return src.subscribe([out, queue](const T& v) { queue->async([out, v] { out.sendNext(v); }); },
                           [out, queue](const Error& e) { queue->async([out, e] { out.sendError(e); }); },
                           [out, queue] { queue->async([out] { out.sendCompleted(); }); });
    });
  }
  // Delivers on the main thread, always asynchronously (even when sent there), keeping the order of events.
  Signal deliverOnMain() const { return deliverOn(dispatch::mainQueue()); }

  // ---- ending early

  // Completes when the lifetime ends (at once if it has ended), and stops this signal's work.
  Signal takeUntil(const Lifetime& lifetime) const { return takeUntil(lifetime.ref()); }
  Signal takeUntil(LifetimeRef lifetime) const {
    return create([src = *this, lifetime](const Subscriber<T>& out) {
      CompositeDisposable all;
      all.add(lifetime.onEnd([out] { out.sendCompleted(); }));
      if (!out.isDisposed()) all.add(src.subscribe(out));
      return all.asDisposable();
    });
  }
  // Completes when `trigger` sends a value or completes (its errors are ignored).
  template <class U>
  Signal takeUntil(Signal<U> trigger) const {
    return create([src = *this, trigger = std::move(trigger)](const Subscriber<T>& out) {
      CompositeDisposable all;
      all.add(trigger.subscribe([out](const U&) { out.sendCompleted(); }, {}, [out] { out.sendCompleted(); }));
      if (!out.isDisposed()) all.add(src.subscribe(out));
      return all.asDisposable();
    });
  }

 private:
  template <class>
  friend class Signal;
  explicit Signal(std::shared_ptr<const Producer> producer) : producer_(std::move(producer)) {}
  std::shared_ptr<const Producer> producer_;
};

// The values of several signals as they come.
template <class T, class... More>
Signal<T> merge(const Signal<T>& first, const More&... more) {
  return Signal<T>::merge({first, Signal<T>(more)...});
}

// The latest value of every input, each time one of them sends, once every input has sent at least once.
// Completes when every input completed; fails at the first error.
template <class... Ts>
Signal<std::tuple<Ts...>> combineLatest(Signal<Ts>... inputs) {
  static_assert(sizeof...(Ts) > 0, "combineLatest needs at least one signal");
  using Out = std::tuple<Ts...>;
  return Signal<Out>::create([inputs = std::make_tuple(std::move(inputs)...)](const Subscriber<Out>& out) {
    struct Join {
      std::recursive_mutex mutex;
      std::tuple<std::optional<Ts>...> latest;
      std::size_t running = sizeof...(Ts);
      CompositeDisposable all;
    };
    auto join = std::make_shared<Join>();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (join->all.add(std::get<I>(inputs).subscribe(
           [join, out](const auto& v) {
             std::lock_guard lock(join->mutex);
             std::get<I>(join->latest) = v;
             if ((std::get<I>(join->latest).has_value() && ...)) out.sendNext(Out(*std::get<I>(join->latest)...));
           },
           [join, out](const Error& e) {
             std::lock_guard lock(join->mutex);
             out.sendError(e);
           },
           [join, out] {
             std::lock_guard lock(join->mutex);
             if (--join->running == 0) out.sendCompleted();
           })),
       ...);
    }(std::index_sequence_for<Ts...>{});
    return join->all.asDisposable();
  });
}

// combineLatest over a list of signals of one type; an empty list completes at once.
template <class T>
Signal<std::vector<T>> combineLatest(std::vector<Signal<T>> inputs) {
  using Out = std::vector<T>;
  return Signal<Out>::create([inputs = std::move(inputs)](const Subscriber<Out>& out) {
    struct Join {
      std::recursive_mutex mutex;
      std::vector<std::optional<T>> latest;
      std::size_t missing;
      std::size_t running;
      CompositeDisposable all;
    };
    auto join = std::make_shared<Join>();
    join->latest.resize(inputs.size());
    join->missing = join->running = inputs.size();
    if (inputs.empty()) out.sendCompleted();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      join->all.add(inputs[i].subscribe(
          [join, out, i](const T& v) {
            std::lock_guard lock(join->mutex);
            if (!join->latest[i]) --join->missing;
            join->latest[i] = v;
            if (join->missing == 0) {
              Out values;
              values.reserve(join->latest.size());
              for (const auto& l : join->latest) values.push_back(*l);
              out.sendNext(values);
            }
          },
          [join, out](const Error& e) {
            std::lock_guard lock(join->mutex);
            out.sendError(e);
          },
          [join, out] {
            std::lock_guard lock(join->mutex);
            if (--join->running == 0) out.sendCompleted();
          }));
    }
    return join->all.asDisposable();
  });
}

}  // namespace rx
