/*
 * Reads single values from a homework attachment; the public readers differ only in the key they
 * pass to dataValue.
 */
#include "cards/KLTHomeworkAttachment.h"

#include "platform/foundation/JsonUtil.h"

namespace KLTHomework {

namespace {
// An attachment whose "data" cannot be read as an object gives nothing, just like a missing key.
// The value is copied out, so it outlives the local lookup result.
std::optional<foundation::Json> dataValue(const foundation::Json& attachment, const char* key) {
  const auto data = foundation::json::objectAt(attachment, "data");
  if (!data.ok()) return std::nullopt;
  auto value = data.value().find(key);
  if (value == data.value().end()) return std::nullopt;
  return *value;
}
}  // namespace

std::optional<foundation::Json> book_id(const foundation::Json& a) { return dataValue(a, "book_id"); }
std::optional<foundation::Json> book_name(const foundation::Json& a) { return dataValue(a, "book_name"); }
std::optional<foundation::Json> use_time(const foundation::Json& a) { return dataValue(a, "use_time"); }
std::optional<foundation::Json> press(const foundation::Json& a) { return dataValue(a, "press"); }
std::optional<foundation::Json> topic_count(const foundation::Json& a) { return dataValue(a, "topic_count"); }
std::optional<foundation::Json> content_children(const foundation::Json& a) {
  return dataValue(a, "content_children");
}

}  // namespace KLTHomework
