#include "account/KLTFeedbackManager.h"

#include "account/KLTFeedback.h"
#include "platform/foundation/Clock.h"

void KLTFeedbackManager::injectDependencies(di::Container& c) {
  BaseManager::injectDependencies(c);
  me = c.get<KLTMe>();
  feedbackService = c.get<KLTFeedbacksService>();
}

void KLTFeedbackManager::awakeFromContainer() {
  BaseManager::awakeFromContainer();
  observe_change_userType();
}

void KLTFeedbackManager::observe_change_userType() {
  if (!me) return;
  std::weak_ptr<KLTFeedbackManager> weak = weak_from_this();
  lifetime_ += me->didChangeRole().subscribe([weak](const foundation::Json&) {
    if (auto self = weak.lock()) self->roleDidChange();
  });
}

void KLTFeedbackManager::roleDidChange() {
  recountUnreadFeedback();
  // The fetch needs a session: signed out (the role became none), nothing is asked.
  if (!me || !me->sessionId()) return;
  std::weak_ptr<KLTFeedbackManager> weak = weak_from_this();
  // The fetched messages are stored before the value arrives; errors leave the first recount.
  lifetime_ += getLatestFeedbacks().subscribe(
      [weak](const foundation::Json&) {
        if (auto self = weak.lock()) self->recountUnreadFeedback();
      },
      [](const rx::Error&) {});
}

void KLTFeedbackManager::recountUnreadFeedback() { setUnread_feedback_count(KLTFeedback::unreadFeedbackCount()); }

rx::Signal<foundation::Json> KLTFeedbackManager::getLatestFeedbacks() {
  std::weak_ptr<KLTFeedbacksService> weakService = feedbackService;
  return rx::Signal<foundation::Json>::create([weakService](const rx::Subscriber<foundation::Json>& out) {
    auto service = weakService.lock();
    if (!service) {
      out.sendCompleted();
      return;
    }
    auto latest = KLTFeedback::latestFeedback();
    const double begin = latest && latest->created_at() ? static_cast<double>(*latest->created_at()) / 1000.0
                                                        : foundation::Clock::nowSeconds();
    service->get_feedbacks(
        begin, std::nullopt,
        [out](const foundation::Json& reply) {
          KLTFeedback::receiveFeedbacks(reply);
          out.sendNext(reply);
          out.sendCompleted();
        },
        [out](const foundation::Error& error) { out.sendError(error); });
  });
}
