/*
 * Translates between attachment kinds and their wire texts; reading compares the "type" text with
 * the text of each listed kind, so the switch is the one place that spells them.
 */
#include "store/KLTAttachmentKind.h"
#include "platform/foundation/JsonUtil.h"

#include <string>

namespace {

// A new kind must be added here as well as to the switch, or attachmentKindOf will not recognise
// it.
constexpr KLTAttachmentKind kAttachmentKinds[] = {KLTAttachmentKind::Image, KLTAttachmentKind::Homework,
                                                  KLTAttachmentKind::NumberList};

}  // namespace

std::optional<KLTAttachmentKind> attachmentKindOf(const foundation::Json& attachment) {
  const auto text = foundation::json::textValue(attachment, "type");
  if (!text) return std::nullopt;
  for (auto kind : kAttachmentKinds)
    if (*text == attachmentKindText(kind)) return kind;
  return std::nullopt;
}

const char* attachmentKindText(KLTAttachmentKind kind) {
  switch (kind) {
    case KLTAttachmentKind::Image: return "img";
    case KLTAttachmentKind::Homework: return "homework";
    case KLTAttachmentKind::NumberList: return "number_list";
  }
  return "";
}
