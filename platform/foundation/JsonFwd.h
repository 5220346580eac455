#pragma once
// The names of the value types of platform/foundation/Json.h without the JSON library itself: for headers that only
// pass a Json by reference, return it, or use Bytes. Code that builds, reads or copies a Json includes Json.h.
#include <cstdint>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace foundation {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

}  // namespace foundation
