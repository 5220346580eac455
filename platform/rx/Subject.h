#pragma once
// A hot signal source: values sent to a Subject reach every subscriber present at that moment, on the sending
// thread. Copies of a Subject address the same subject. After an error or completion, later subscribers receive
// that ending at once.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/rx/Signal.h"

namespace rx {

template <class T>
class Subject {
 public:
  Subject() : state_(std::make_shared<State>()) {}

  void sendNext(const T& value) const {
    for (const auto& s : snapshot(false)) s.sendNext(value);
  }
  void sendError(const Error& e) const {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->ended) return;
      state_->ended = true;
      state_->error = e;
    }
    for (const auto& s : snapshot(true)) s.sendError(e);
  }
  void sendCompleted() const {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->ended) return;
      state_->ended = true;
    }
    for (const auto& s : snapshot(true)) s.sendCompleted();
  }

  Signal<T> signal() const {
    return Signal<T>::create([state = state_](const Subscriber<T>& s) -> Disposable {
      std::uint64_t id = 0;
      bool ended;
      std::optional<Error> error;
      {
        std::lock_guard lock(state->mutex);
        ended = state->ended;
        error = state->error;
        if (!ended) {
          id = state->nextId++;
          state->subscribers.emplace(id, s);
        }
      }
      if (ended) {
        if (error) {
          s.sendError(*error);
        } else {
          s.sendCompleted();
        }
        return {};
      }
      std::weak_ptr<State> weak = state;
      return Disposable([weak, id] {
        if (auto st = weak.lock()) {
          std::lock_guard lock(st->mutex);
          st->subscribers.erase(id);
        }
      });
    });
  }

  std::size_t subscriberCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->subscribers.size();
  }

 private:
  struct State {
    std::mutex mutex;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, Subscriber<T>> subscribers;
    bool ended = false;
    std::optional<Error> error;
  };

  // The current subscribers; `release` also forgets them (the subject has ended).
  std::vector<Subscriber<T>> snapshot(bool release) const {
    std::vector<Subscriber<T>> out;
    std::lock_guard lock(state_->mutex);
    out.reserve(state_->subscribers.size());
    for (const auto& [id, s] : state_->subscribers) out.push_back(s);
    if (release) state_->subscribers.clear();
    return out;
  }

  std::shared_ptr<State> state_;
};

}  // namespace rx
