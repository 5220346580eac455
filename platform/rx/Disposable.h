#pragma once
// Handles that end a subscription or cancel work. Disposing is idempotent and safe from any thread.
#include <cstddef>
#include <functional>
#include <memory>

namespace rx {

class Disposable {
 public:
  // A disposable with nothing to do; it counts as disposed.
  Disposable() = default;
  // Runs `action` once, at the first dispose().
  explicit Disposable(std::function<void()> action);

  void dispose() const;
  bool isDisposed() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Many disposables disposed together. Adding to a disposed composite disposes the newcomer at once. Children that
// were disposed on their own are dropped now and then, so a long-lived composite does not grow without bound.
class CompositeDisposable {
 public:
  CompositeDisposable();

  void add(Disposable d) const;
  void dispose() const;
  bool isDisposed() const;
  // The composite as a plain Disposable (sharing its state).
  Disposable asDisposable() const;
  // Number of children not yet known to be disposed (for tests).
  std::size_t size() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Disposes its disposable when it goes out of scope.
class ScopedDisposable {
 public:
  ScopedDisposable() = default;
  ScopedDisposable(Disposable d) : d_(std::move(d)) {}  // NOLINT: implicit on purpose
  ScopedDisposable(ScopedDisposable&&) noexcept = default;
  ScopedDisposable& operator=(ScopedDisposable&& other) noexcept {
    if (this != &other) {
      d_.dispose();
      d_ = std::move(other.d_);
      other.d_ = Disposable();
    }
    return *this;
  }
  ScopedDisposable(const ScopedDisposable&) = delete;
  ScopedDisposable& operator=(const ScopedDisposable&) = delete;
  ~ScopedDisposable() { d_.dispose(); }

  void dispose() { d_.dispose(); }

 private:
  Disposable d_;
};

}  // namespace rx
