#pragma once
// A place in a sectioned list: the section and the row (or item) within it. Ordered by section, then row.
#include <compare>
#include <cstdint>
#include <functional>
#include <ostream>

namespace views {

struct IndexPath {
  std::int64_t section = 0;
  std::int64_t row = 0;
  // Collection views call the row an item.
  std::int64_t item() const { return row; }

  friend bool operator==(const IndexPath&, const IndexPath&) = default;
  friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const IndexPath& p) {
  return os << "[" << p.section << ", " << p.row << "]";
}

}  // namespace views

template <>
struct std::hash<::views::IndexPath> {
  std::size_t operator()(const ::views::IndexPath& p) const noexcept {
    return std::hash<std::int64_t>()(p.section) * 1000003u ^ std::hash<std::int64_t>()(p.row);
  }
};
