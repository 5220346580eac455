#pragma once
// The app's dictionary/array/number/null value type. Absent, null and empty stay three different things: an
// absent value is a missing key (or std::nullopt), null is a JSON null, empty is "" / [] / {}.
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

namespace foundation {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

}  // namespace foundation
