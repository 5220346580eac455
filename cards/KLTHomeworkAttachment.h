#pragma once
// Readers of a homework attachment {"type": "homework", "data": {…}}: each gives the value under "data" with its
// name, or nothing when it is absent (a JSON null is returned as it is).
#include <optional>

#include "platform/foundation/Json.h"

namespace KLTHomework {

std::optional<foundation::Json> book_id(const foundation::Json& attachment);
std::optional<foundation::Json> book_name(const foundation::Json& attachment);
std::optional<foundation::Json> use_time(const foundation::Json& attachment);
std::optional<foundation::Json> press(const foundation::Json& attachment);
std::optional<foundation::Json> topic_count(const foundation::Json& attachment);
std::optional<foundation::Json> content_children(const foundation::Json& attachment);

}  // namespace KLTHomework
