#pragma once
// The confirm part of a message card: the model (KLTMessageConfirmItem) of the one-line block under a message that
// asks its readers to confirm it. The row item sets the child a parent acts for by key ("studentId"; a JSON null for
// none) right after creating it. While the card is on screen the part follows the message's stored confirm data and
// the card shows it again on each change; when the list refreshes its visible cards the part asks the manager for
// the child's state (parent) or the confirm list (teacher). Main thread only.
#include <optional>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/rx/Disposable.h"
#include "platform/rx/Hook.h"
#include "timeline/KLTBaseMessageSubItem.h"

class KLTMessageConfirmItem : public KLTBaseMessageSubItem {
 public:
  ~KLTMessageConfirmItem() override;
  // The child id; none when unset or set to null (or to something other than a text, or to an empty text).
  const std::optional<std::string>& studentId() const { return studentId_; }
  // "studentId" is the only key; other keys are ignored.
  void setValueForKey(const std::string& key, const foundation::Json& value);

  // With a child: changes of the child's stored state; without: changes of the confirm list.
  void addObserver() override;
  void removeObserver() override;
  // Taps of the confirmed line ("Pcard-havechecked" for a parent) and of the percentage bar
  // ("Tcard-checkedpercent"), each sending the message; they end with the part.
  rx::Signal<views::DataRecord> didShowConfirmInfo() const;
  // Taps of the blue confirm button ("Pcard-clickcheck"), each sending the message; they end with the part.
  rx::Signal<views::DataRecord> didConfirmMessage() const;
  // For a sent message: the child's state (with a child) or the confirm list (without) from the manager. Results
  // and errors are only stored by the manager; the change signals redraw the block.
  void loadExtraInfo() override;
  // Called by the card on a tap of the confirmed line / of the confirm button / of the percentage bar.
  void onInfoClick() { infoHook_(); }
  void onReadClick() { readHook_(); }
  void onProcessClick() { processHook_(); }

 private:
  std::optional<std::string> studentId_;
  rx::Disposable changeConfirmInfoDispose_, changeConfirmStudentDispose_;
  rx::Hook<> infoHook_, readHook_, processHook_;
};
