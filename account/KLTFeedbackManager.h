#pragma once
// The feedback manager: an eager singleton of the container (declared dependencies "me" and "feedbackService")
// that keeps the number of the operator's messages the user has not seen. The side bar shows it as a dot and the
// open chat reloads when it changes.
//
// The count is always a recount of the stored unread operator messages (the user's own messages never count):
// at every role change (sign-in, role switch, sign-out) it is recounted and, while someone is signed in, the
// messages newer than the newest stored one are fetched and stored, and it is recounted again; the chat asks for a recount once it has marked
// the rows it showed as read, so the count falls as the user reads. Main thread.
#include <cstdint>
#include <memory>

#include "api/KLTFeedbacksService.h"
#include "frame/BaseClasses.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Property.h"
#include "store/KLTMe.h"

class KLTFeedbackManager : public BaseManager, public std::enable_shared_from_this<KLTFeedbackManager> {
 public:
  void injectDependencies(di::Container& c) override;
  // The base's hook, then observe_change_userType.
  void awakeFromContainer() override;

  std::int64_t unread_feedback_count() const { return unreadFeedbackCount_.get(); }
  // Every assignment is announced, equal value or not.
  void setUnread_feedback_count(std::int64_t count) { unreadFeedbackCount_.set(count); }
  // The count at each later assignment; nothing at subscription. Ends when the manager goes.
  rx::Signal<std::int64_t> didChangeUnreadFeedbackCount() const { return unreadFeedbackCount_.changes(); }

  // Cold: on each subscription fetches the messages newer than the newest stored server message (or than now)
  // and stores them; the value is the reply, then completion; the error is the request's.
  rx::Signal<foundation::Json> getLatestFeedbacks();
  // Follows KLTMe's role changes for the manager's lifetime.
  void observe_change_userType();
  // Sets the count to the stored unread operator messages.
  void recountUnreadFeedback();

  std::shared_ptr<KLTMe> me;
  std::shared_ptr<KLTFeedbacksService> feedbackService;

 private:
  void roleDidChange();

  rx::Property<std::int64_t> unreadFeedbackCount_{0};
  rx::Lifetime lifetime_;
};
