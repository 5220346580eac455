#pragma once
// Reading a long list a reply hands over, whose object entries may be kept as their text (a list split off as its
// body inflated: foundation::json::isDeferredObject).
#include "platform/foundation/JsonUtil.h"

namespace KLTReceivedList {

// Calls `read` with each entry of `list` that is an object holding something: an entry kept as its text is parsed
// for the call and let go after it, so that the list is never held parsed whole.
template <class Read>
void forEachObject(const foundation::Json& list, Read&& read) {
  for (const auto& entry : list) {
    const auto parsed = foundation::json::deferredObject(entry);
    const foundation::Json& object = parsed ? *parsed : entry;
    if (object.is_object() && !object.empty()) read(object);
  }
}

}  // namespace KLTReceivedList
