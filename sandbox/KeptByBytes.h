#pragma once
// Values kept by a text key within a bound of bytes (each value counted at the size its keeper gives, with its
// key): the least recently found or kept goes first. One thread.
#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace sandbox {

template <typename Value>
class KeptByBytes {
 public:
  explicit KeptByBytes(std::size_t maxBytes) : maxBytes_(maxBytes) {}

  // The value kept under `key`, now the most recently found; none when there is none.
  Value* find(const std::string& key) {
    const auto found = byKey_.find(key);
    if (found == byKey_.end()) return nullptr;
    order_.splice(order_.begin(), order_, found->second);
    return &found->second->value;
  }

  // Keeps `value` under `key` in place of what it held; one value of more than an eighth of the bound is not kept
  // (it would push out many smaller ones).
  void keep(const std::string& key, Value value, std::size_t bytes) {
    erase(key);
    bytes += key.size();
    if (bytes > maxBytes_ / 8) return;
    order_.push_front(Entry{key, std::move(value), bytes});
    byKey_[key] = order_.begin();
    bytes_ += bytes;
    while (bytes_ > maxBytes_) {
      bytes_ -= order_.back().bytes;
      byKey_.erase(order_.back().key);
      order_.pop_back();
    }
  }

  void erase(const std::string& key) {
    const auto found = byKey_.find(key);
    if (found == byKey_.end()) return;
    bytes_ -= found->second->bytes;
    order_.erase(found->second);
    byKey_.erase(found);
  }

  void clear() {
    order_.clear();
    byKey_.clear();
    bytes_ = 0;
  }

 private:
  struct Entry {
    std::string key;
    Value value;
    std::size_t bytes = 0;
  };
  std::size_t maxBytes_;
  std::list<Entry> order_;  // the most recently found or kept first
  std::unordered_map<std::string, typename std::list<Entry>::iterator> byKey_;
  std::size_t bytes_ = 0;
};

}  // namespace sandbox
