#pragma once
// The kinds of a message attachment, as its "type" names them on the wire and in the store: "img" a picture,
// "homework" an exercise book's homework, "number_list" a numbered list of the message's text.
#include <optional>

#include "platform/foundation/Json.h"

enum class KLTAttachmentKind {
  Image,
  Homework,
  NumberList,
};

// The kind an attachment's "type" names: a text of one of the kinds only. Nothing for anything else (no
// dictionary, no "type", another text, a value of another kind).
std::optional<KLTAttachmentKind> attachmentKindOf(const foundation::Json& attachment);
// The wire's text of a kind.
const char* attachmentKindText(KLTAttachmentKind kind);
