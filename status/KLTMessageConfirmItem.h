#pragma once
// The confirm part of a message card (its card, "KLTMessageConfirmCard", joins with the confirm screens). The row
// item sets the child a parent acts for by key ("studentId"; a JSON null for none) right after creating it. The
// card announces a tap on its information or progress area with onShowConfirmInfo and a parent's confirm tap with
// onConfirmMessage; both signals send the message and end with the part. Main thread only.
#include <optional>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/rx/Hook.h"
#include "timeline/KLTBaseMessageSubItem.h"

class KLTMessageConfirmItem : public KLTBaseMessageSubItem {
 public:
  // The child id; none when unset or set to null (or to something other than a text).
  const std::optional<std::string>& studentId() const { return studentId_; }
  // "studentId" is the only key; other keys are ignored.
  void setValueForKey(const std::string& key, const foundation::Json& value);

  // Called by the card.
  void onShowConfirmInfo() { showInfoHook_(); }
  void onConfirmMessage() { confirmHook_(); }
  rx::Signal<views::DataRecord> didShowConfirmInfo() const;
  rx::Signal<views::DataRecord> didConfirmMessage() const;

 private:
  rx::Signal<views::DataRecord> withMessage(const rx::Hook<>& hook) const;

  std::optional<std::string> studentId_;
  rx::Hook<> showInfoHook_, confirmHook_;
};
