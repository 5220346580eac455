#pragma once
// Typed handles on an object that derives from std::enable_shared_from_this through a base class. The base's
// shared_from_this() answers a pointer to the base; these answer one to the class of `self`, so a callback that holds
// its owner weakly needs no cast of its own.
//
//   auto weak = foundation::weak_this(this);          // std::weak_ptr<ThisClass>
//   queue->after(1s, [weak] { if (auto self = weak.lock()) self->tick(); });
//   button->addTarget(foundation::guard(this, [this] { onTap(); }));
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace foundation {

// A strong pointer of the type of `self`. Like shared_from_this(), it throws std::bad_weak_ptr when no shared_ptr
// owns the object yet (in its constructor) or any more (in its destructor).
template <class Self>
std::shared_ptr<Self> shared_this(Self* self) {
  return std::static_pointer_cast<Self>(self->shared_from_this());
}

// A weak pointer of the type of `self`; empty (never locks) when no shared_ptr owns the object.
template <class Self>
std::weak_ptr<Self> weak_this(Self* self) {
  return std::static_pointer_cast<Self>(self->weak_from_this().lock());
}

// Wraps `fn` so that it runs only while `self` lives, and keeps `self` alive for the length of the call; once the
// object is gone a call does nothing and answers a default value. `fn` may therefore capture `this` directly. Called
// with the arguments the wrapper is called with.
template <class Self, class Fn>
auto guard(Self* self, Fn fn) {
  return [weak = weak_this(self), fn = std::move(fn)](auto&&... args) mutable {
    using Result = std::invoke_result_t<Fn&, decltype(args)...>;
    if (auto alive = weak.lock()) return std::invoke(fn, std::forward<decltype(args)>(args)...);
    if constexpr (!std::is_void_v<Result>) return Result{};
  };
}

}  // namespace foundation
