/*
 * Watches and loads the confirm state of one message, and turns the card's taps into signals that
 * carry that message. Whether studentId_ is set picks the source in both addObserver and
 * loadExtraInfo: the child's own confirm info, or the message's confirmed students. The id is read
 * when those two run, so setValueForKey has to come first; a later change does not move a
 * subscription already made.
 */
#include "cards/KLTMessageConfirmItem.h"

#include "cards/KLTMessageCellUtil.h"
#include "cards/KLTMessageConfirmCard.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "store/KLTMe.h"
#include "store/KLTUserEntity.h"
#include "platform/foundation/JsonUtil.h"

namespace {
}  // namespace

KLTMessageConfirmItem::~KLTMessageConfirmItem() { removeObserver(); }

void KLTMessageConfirmItem::setValueForKey(const std::string& key, const foundation::Json& value) {
  if (key != "studentId") return;
  // A null, an empty text and anything that is not a text all mean "no child".
  studentId_ = foundation::json::identityValue(value);
}

void KLTMessageConfirmItem::addObserver() {
  // Drops the earlier subscription first, so that a repeated call does not redraw twice for one
  // change.
  removeObserver();
  auto entity = message();
  if (!entity || !KLTMessageCellUtil::isValidate(datasource())) return;
  // Held weakly, so the subscription does not keep the part alive.
  std::weak_ptr<KLTBaseMessageSubItem> weak = weak_from_this();
  auto redraw = [weak](const std::optional<foundation::Json>&) {
    if (auto self = weak.lock()) self->reloadData();
  };
  if (studentId_)
    changeConfirmInfoDispose_ = entity->didChangeMessageConfirmInfo().subscribe(redraw);
  else
    changeConfirmStudentDispose_ = entity->didChangeConfirmStudents().subscribe(redraw);
}

void KLTMessageConfirmItem::removeObserver() {
  // Both are disposed, since studentId_ may have changed after addObserver chose between them.
  changeConfirmInfoDispose_.dispose();
  changeConfirmStudentDispose_.dispose();
}

rx::Signal<views::DataRecord> KLTMessageConfirmItem::didShowConfirmInfo() const {
  if (!subCardClass()) return rx::Signal<views::DataRecord>::empty();
  // For any role but a parent this tap logs no event.
  auto info = messageAtEachCall(callsOf(infoHook_), [] {
    if (KLTSignedInUser::userType() == KLTUserTypeParent) device::Analytics::shared().event("Pcard-havechecked");
  });
  auto process = messageAtEachCall(callsOf(processHook_),
                                   [] { device::Analytics::shared().event("Tcard-checkedpercent"); });
  return info.mergeWith(process);
}

rx::Signal<views::DataRecord> KLTMessageConfirmItem::didConfirmMessage() const {
  return messageAtEachCall(callsOf(readHook_),
                           [] { device::Analytics::shared().event("Pcard-clickcheck"); });
}

void KLTMessageConfirmItem::loadExtraInfo() {
  if (!KLTMessageCellUtil::isValidate(datasource())) return;
  auto manager = di::getBeanFromDIContainer<KLTMessageManager>();
  auto signal = studentId_ ? manager->loadMessageConfirmStatus(message(), studentId_)
                           : manager->loadMessageConfirmInfo(message());
  // Both handlers are empty: a failed load is dropped here without a message.
  if (signal) signal->subscribe([](const foundation::Json&) {}, [](const foundation::Error&) {});
}
