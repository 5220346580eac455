/*
 * Walks a JSON value depth first and stops at the first identity that identityValue rejects.
 * Arrays and objects are searched in turn, and any other value passes, since only its key can make
 * it an identity.
 */
#include "store/KLTReceivedIdentities.h"

#include <string_view>

#include "platform/foundation/Json.h"
#include "platform/foundation/JsonUtil.h"

namespace KLTReceivedIdentities {
namespace {

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

bool namesIdentitiesAsTexts(const foundation::Json& value) {
  if (value.is_array()) {
    for (const auto& item : value)
      if (!namesIdentitiesAsTexts(item)) return false;
    return true;
  }
  if (!value.is_object()) return true;
  for (const auto& [key, item] : value.items()) {
    // The suffix includes the underscore, so "clazz_id" is checked as an identity while "paid" is
    // searched like an ordinary value.
    if (key == "id" || key == "oid" || endsWith(key, "_id")) {
      if (!foundation::json::identityValue(item)) return false;
    } else if (endsWith(key, "_ids")) {
      // A list of ids, or the ids joined in one text.
      if (!item.is_array()) {
        if (!foundation::json::identityValue(item)) return false;
        continue;
      }
      // An empty list passes.
      for (const auto& id : item)
        if (!foundation::json::identityValue(id)) return false;
    } else if (!namesIdentitiesAsTexts(item)) {
      return false;
    }
  }
  return true;
}

}  // namespace KLTReceivedIdentities
