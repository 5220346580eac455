#include "store/KLTAttachmentKind.h"

#include <string>

namespace {

constexpr KLTAttachmentKind kAttachmentKinds[] = {KLTAttachmentKind::Image, KLTAttachmentKind::Homework,
                                                  KLTAttachmentKind::NumberList};

}  // namespace

std::optional<KLTAttachmentKind> attachmentKindOf(const foundation::Json& attachment) {
  if (!attachment.is_object()) return std::nullopt;
  auto type = attachment.find("type");
  if (type == attachment.end() || !type->is_string()) return std::nullopt;
  const auto& text = type->get_ref<const std::string&>();
  for (auto kind : kAttachmentKinds)
    if (text == attachmentKindText(kind)) return kind;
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
