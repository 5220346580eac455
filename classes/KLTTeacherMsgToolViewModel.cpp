#include "classes/KLTTeacherMsgToolViewModel.h"

#include "platform/device/Analytics.h"
#include "platform/views/Storyboard.h"
#include "platform/views/ViewController.h"
#include "timeline/KLTTeacherMsgTool.h"

KLTTeacherMsgToolViewModel::~KLTTeacherMsgToolViewModel() {
  if (tool_) {
    tool_->onMemberClickHandler = nullptr;
    tool_->onInviteClickHandler = nullptr;
  }
}

KLTClassEntityPtr KLTTeacherMsgToolViewModel::classEntity() const {
  const auto* clazz = std::any_cast<KLTClassEntityPtr>(&data());
  return clazz ? *clazz : nullptr;
}

void KLTTeacherMsgToolViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  tool_ = views::Nib::load<KLTTeacherMsgTool>("KLTTeacherMsgTool");
  setView(tool_);
  if (controller) controller->view()->addSubview(tool_);
  // The tool bar goes with this model's screen; the destructor drops the handlers.
  tool_->onMemberClickHandler = [this](KLTTeacherMsgTool&) {
    if (onPushControllerHandler) onPushControllerHandler();
    device::Analytics::shared().event("Mcenter-contacts");
  };
  tool_->onInviteClickHandler = [this](KLTTeacherMsgTool&) {
    if (onPushControllerHandler) onPushControllerHandler();
    device::Analytics::shared().event("Mcenter-invite");
  };
  updateMemberCount();
  if (auto clazz = classEntity())
    lifetime_ += clazz->signalForKey("clazz_user_count").subscribe([this](const auto&) { updateMemberCount(); });
  countToken_ = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTDidChangeMemberCountNoticeNotification, [this](const foundation::Notification&) { updateMemberCount(); });
}

void KLTTeacherMsgToolViewModel::updateMemberCount() {
  auto clazz = classEntity();
  auto count = clazz ? clazz->valueForKey("clazz_user_count") : std::nullopt;
  tool_->setMemberCount(count && count->is_number() ? count->get<std::int64_t>() : 0);
}

void KLTTeacherMsgToolViewModel::showTeacherMsgTool() {
  slideTo(-kSlide);
  toolSubject_.sendNext(false);
}

void KLTTeacherMsgToolViewModel::hideTeacherMsgTool() {
  slideTo(0);
  toolSubject_.sendNext(true);
}

void KLTTeacherMsgToolViewModel::slideTo(double top) {
  if (!top_) return;
  top_->setConstant(top);
  auto screen = controller();
  views::View::animate(0.3, [screen] {
    if (screen) screen->view()->layoutIfNeeded();
  });
}
