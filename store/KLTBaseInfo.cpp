/*
 * Gives access by key to one dictionary, `book_info`; writing anything but a JSON object, null
 * included, clears it.
 */
#include "store/KLTBaseInfo.h"

using foundation::Json;

std::optional<Json> KLTBaseInfo::valueForKey(const std::string& key) const {
  return key == "book_info" ? book_info : std::nullopt;
}

void KLTBaseInfo::setValueForKey(const std::string& key, const Json& value) {
  if (key == "book_info") book_info = value.is_object() ? std::optional<Json>(value) : std::nullopt;
}
