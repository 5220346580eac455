#include "status/KLTMessageConfirmItem.h"

void KLTMessageConfirmItem::setValueForKey(const std::string& key, const foundation::Json& value) {
  if (key != "studentId") return;
  studentId_ = value.is_string() ? std::optional(value.get<std::string>()) : std::nullopt;
}

rx::Signal<views::DataRecord> KLTMessageConfirmItem::withMessage(const rx::Hook<>& hook) const {
  std::weak_ptr<const KLTBaseMessageSubItem> weak = weak_from_this();
  return hook.signal().map([weak](const rx::Unit&) {
    auto self = weak.lock();
    return self ? self->datasource() : views::DataRecord();
  });
}

rx::Signal<views::DataRecord> KLTMessageConfirmItem::didShowConfirmInfo() const { return withMessage(showInfoHook_); }
rx::Signal<views::DataRecord> KLTMessageConfirmItem::didConfirmMessage() const { return withMessage(confirmHook_); }
