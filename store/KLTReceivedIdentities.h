#pragma once
// The rule for a value a reply hands over whole (a notice's data, a message's attachments, confirmations and
// comments): every identity it holds is a non-empty text. An identity is the value of a key "id", "oid" or one
// ending in "_id" (a key ending in "_ids" holds such a text or a list of them), in any object nested at any depth.
// A number, a boolean, a null, an empty text or any other value there makes the whole value unusable: readers then
// keep what the store had, since a stored copy with an id of another kind can no longer be acted on (an answer to a
// join request, a child's confirmation) and would replace one that could.
#include "platform/foundation/JsonFwd.h"

namespace KLTReceivedIdentities {

bool namesIdentitiesAsTexts(const foundation::Json& value);

}  // namespace KLTReceivedIdentities
