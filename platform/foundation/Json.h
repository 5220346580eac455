#pragma once
// The app's dictionary/array/number/null value type. Absent, null and empty stay three different things: an
// absent value is a missing key (or std::nullopt), null is a JSON null, empty is "" / [] / {}.
#include <nlohmann/json.hpp>

#include "platform/foundation/JsonFwd.h"
