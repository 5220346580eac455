#pragma once
// A value attached to an object from outside its class, as a category keeps its extra properties: one table per
// property, keyed by the owner's control block, so a value never outlives its owner's identity and a new object at
// a reused address never sees an old value. Main thread only.
#include <map>
#include <memory>

template <class T>
class AttachedValue {
 public:
  // The value attached to `owner`, or null.
  template <class O>
  T* get(const O& owner) {
    const std::weak_ptr<const void> key = owner.weak_from_this();
    if (key.expired()) return nullptr;
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
  }
  template <class O>
  void set(const O& owner, T value) {
    const std::weak_ptr<const void> key = owner.weak_from_this();
    if (key.expired()) return;  // an object no shared pointer owns has no identity to attach to
    purge();
    values_[key] = std::move(value);
  }
  template <class O>
  void erase(const O& owner) {
    values_.erase(owner.weak_from_this());
  }

 private:
  void purge() {
    for (auto it = values_.begin(); it != values_.end();) it = it->first.expired() ? values_.erase(it) : std::next(it);
  }
  std::map<std::weak_ptr<const void>, T, std::owner_less<>> values_;
};
