#pragma once
// What the small JSON models share: a table of their text properties by name.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KPModelTextTable {

// The text property of `key` in a table of names, or nullptr.
template <class M>
using TextTable = std::vector<std::pair<const char*, std::optional<std::string> M::*>>;

template <class M>
std::optional<std::string>* textProperty(M& model, const std::string& key, const TextTable<M>& table) {
  for (const auto& [name, member] : table) {
    if (key == name) return &(model.*member);
  }
  return nullptr;
}

}  // namespace KPModelTextTable
