/*
 * Binds a class record to the tool bar view of a message screen. Adding it to a screen builds the
 * bar and its tap handlers; loading the screen subscribes to the record and then requests a
 * reload. The reply is written into the record and not into the bar, so fresh values arrive
 * through the same subscriptions as other changes. An invite tap runs from the panel's row index
 * to an invitation type, a request for the text and a share call.
 */
#include "classes/KLTTeacherMsgToolViewModel.h"

#include <cmath>

#include "api/ErrorMessages.h"
#include "api/KLTClassService.h"
#include "api/KLTConfigService.h"
#include "cards/KLTTeacherMsgTool.h"
#include "classes/KLTClassValues.h"
#include "classes/KLTInviteListView.h"
#include "frame/ScreenRoutes.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPShareManager.h"

namespace {

// Per invitation type (0–3): the event recorded before sharing and the sharing platform's code.
struct ShareChannel {
  const char* event;
  int platform;
};
constexpr ShareChannel kShareChannels[] = {
    {"invite-wechat", 22}, {"invite-QQ", 24}, {"invite-message", 19}, {"invite-link", 21}};

}  // namespace

// The bar is shared with the screen's view tree and can outlive this object, so its handlers are
// cleared here.
KLTTeacherMsgToolViewModel::~KLTTeacherMsgToolViewModel() {
  if (tool_) {
    tool_->onMemberClickHandler = nullptr;
    tool_->onInviteClickHandler = nullptr;
  }
}

// Null covers both missing data and data of another type, because the pointer form of any_cast
// does not throw.
KLTClassEntityPtr KLTTeacherMsgToolViewModel::classEntity() const {
  const auto* clazz = std::any_cast<KLTClassEntityPtr>(&data());
  return clazz ? *clazz : nullptr;
}

void KLTTeacherMsgToolViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  initView();
}

void KLTTeacherMsgToolViewModel::initView() {
  tool_ = views::Nib::load<KLTTeacherMsgTool>("KLTTeacherMsgTool");
  setView(tool_);
  auto clazz = classEntity();
  // The bar shows the record's count before any reply arrives, or 0 when no number can be read.
  setClassMember(foundation::json::int64Value(clazz ? clazz->clazz_user_count() : std::nullopt).value_or(0));
  if (auto screen = controller()) screen->view()->addSubview(tool_);
  // Both calls write to tool_ without a null check, so the nib has to be loaded first.
  addMemberClick();
  addInviteClick();
}

void KLTTeacherMsgToolViewModel::viewDidLoad() {
  // Subscribing comes before the request so that changes made by the reply are noticed.
  addObserver();
  loadClassInfo();
}

void KLTTeacherMsgToolViewModel::viewDealloc() { destoryObserver(); }

void KLTTeacherMsgToolViewModel::addObserver() {
  std::weak_ptr<KLTTeacherMsgToolViewModel> weak = weak_from_this();
  if (auto clazz = classEntity()) {
    // The subscription sits on the record's own signals; a strong capture could make the record
    // keep itself alive.
    std::weak_ptr<KLTClassEntity> record = clazz;
    // One handler serves both keys and reads both fields again, ignoring the delivered value, so a
    // change of either refreshes title and number.
    auto follow = [weak, record](const std::optional<foundation::Json>&) {
      auto self = weak.lock();
      auto clazz = record.lock();
      if (!self || !clazz) return;
      self->setClassName(clazz->clazz_name());
      self->setClassMember(foundation::json::int64Value(clazz->clazz_user_count()).value_or(0));
    };
    kvoClass_ += clazz->signalForKey("clazz_name").subscribe(follow);
    kvoClass_ += clazz->signalForKey("clazz_user_count").subscribe(follow);
  }
  countToken_ = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTDidChangeMemberCountNoticeNotification, [weak](const foundation::Notification& notice) {
        auto self = weak.lock();
        if (!self) return;
        const auto* info = std::any_cast<foundation::Json>(&notice.object);
        // A notice object {"count": 31} shows 31; an object of another type, or one without a
        // readable count, shows 0.
        self->setClassMember(info ? foundation::json::int64Value(*info, "count").value_or(0) : 0);
      });
}

void KLTTeacherMsgToolViewModel::destoryObserver() {
  kvoClass_.end();
  countToken_.reset();
}

void KLTTeacherMsgToolViewModel::loadClassInfo() {
  auto clazz = classEntity();
  if (!clazz) return;
  // The reply block holds only the record, so a late reply still updates it after this view model
  // is gone, provided something else keeps the record.
  std::weak_ptr<KLTClassEntity> record = clazz;
  di::getBeanFromDIContainer<KLTClassService>()->getClassInfo(
      clazz->oid(), true,
      [record](const foundation::Json& reply) {
        auto clazz = record.lock();
        if (!clazz || !reply.is_object()) return;
        // The reply's member lists replace the record's; a key-by-key write would append them again.
        clazz->setValuesForKeysWithDictionary(reply);
      },
      [](const foundation::Error&) {});
}

void KLTTeacherMsgToolViewModel::setClassMember(std::int64_t count) {
  // A count that arrives before initView is dropped; initView reads the record itself.
  if (tool_) tool_->setMemberCount(count);
}

void KLTTeacherMsgToolViewModel::setClassName(const std::optional<std::string>& name) {
  // Screens not derived from KLTBaseViewController keep their title.
  if (auto screen = std::dynamic_pointer_cast<KLTBaseViewController>(controller())) screen->setBackTitle(name);
}

void KLTTeacherMsgToolViewModel::addMemberClick() {
  std::weak_ptr<KLTTeacherMsgToolViewModel> weak = weak_from_this();
  tool_->onMemberClickHandler = [weak](KLTTeacherMsgTool&) {
    auto self = weak.lock();
    if (!self) return;
    // The owner's handler runs before the push, and it also runs when the screen turns out to have
    // no navigation controller.
    if (self->onPushControllerHandler) self->onPushControllerHandler();
    device::Analytics::shared().event("Mcenter-contacts");
    auto members = routes::screen(routes::ClassMembers{self->classEntity()});
    auto screen = self->controller();
    if (auto navigation = screen ? screen->navigationController() : nullptr)
      navigation->pushViewController(members, true);
  };
}

void KLTTeacherMsgToolViewModel::addInviteClick() {
  std::weak_ptr<KLTTeacherMsgToolViewModel> weak = weak_from_this();
  tool_->onInviteClickHandler = [weak](KLTTeacherMsgTool&) {
    auto self = weak.lock();
    if (!self) return;
    if (self->onPushControllerHandler) self->onPushControllerHandler();
    device::Analytics::shared().event("Mcenter-invite");
    self->initInviteData();
  };
}

void KLTTeacherMsgToolViewModel::initInviteData() {
  auto panel = views::Nib::load<KLTInviteListView>("KLTInviteListView");
  // The panel is 28 points narrower than the screen, 347 on a 375-point one, and its nib height is
  // rounded up to whole points.
  panel->setFrame(views::Rect(0, 0, views::Screen::main().bounds().width() - 28,
                              std::ceil(panel->frame().height())));
  panel->setClassObj(classEntity());
  std::weak_ptr<KLTTeacherMsgToolViewModel> weak = weak_from_this();
  // Row 0 is the invitation from another class and later rows are shifted by one: row 2 becomes
  // type 1, which shares as "invite-QQ" on platform 24. Negative rows only close the panel.
  panel->onInviteClickHandler = [weak](std::int64_t index) {
    KPPromptUtil::prompt()->hidePopView();
    auto self = weak.lock();
    if (!self) return;
    if (index == 0) self->showInvite();
    else if (index >= 1) self->loadInviteContent(static_cast<std::int32_t>(index - 1));
  };
  inviteView_ = panel;
  KPPromptUtil::prompt()->showPopView(panel, true);
}

void KLTTeacherMsgToolViewModel::showInvite() {
  if (onPushControllerHandler) onPushControllerHandler();
}

void KLTTeacherMsgToolViewModel::loadInviteContent(std::int32_t type) {
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  auto clazz = classEntity();
  std::weak_ptr<KLTTeacherMsgToolViewModel> weak = weak_from_this();
  di::getBeanFromDIContainer<KLTUtilService>()->get_app_url_message(
      clazz ? clazz->oid() : std::nullopt, type,
      [weak, prompt, type](const foundation::Json& reply) {
        // The indicator stops before the view model is checked, so it does not stay up when the
        // screen has gone meanwhile.
        prompt->stopProgress();
        if (auto self = weak.lock())
          self->shareMessage(KLTClassValues::get(reply, "message"), static_cast<std::uint32_t>(type));
      },
      [prompt](const foundation::Error& error) { prompt->showToast(KPAddition::errorMessage(error).value_or("")); });
}

void KLTTeacherMsgToolViewModel::shareMessage(const std::optional<foundation::Json>& message, std::uint32_t type) {
  const std::string text = foundation::json::textValue(message).value_or("");
  // A negative type arrives here as a huge unsigned number, so this one comparison rejects both
  // ends of the range. The event is recorded only when there is something to share.
  if (text.empty() || type >= std::size(kShareChannels)) return;
  device::Analytics::shared().event(kShareChannels[type].event);
  KPShareManager::defaultManager()->shareContent(text, std::nullopt, std::nullopt, views::Image(),
                                                 kShareChannels[type].platform);
}

// Despite the name, this moves the bar up by kSlide and announces false; hideTeacherMsgTool brings
// it back to 0 and announces true.
void KLTTeacherMsgToolViewModel::showTeacherMsgTool() {
  slideTo(-kSlide);
  toolSubject_.sendNext(false);
}

void KLTTeacherMsgToolViewModel::hideTeacherMsgTool() {
  slideTo(0);
  toolSubject_.sendNext(true);
}

void KLTTeacherMsgToolViewModel::slideTo(double top) {
  // Without a constraint nothing moves, though the callers still announce the change. The pointer
  // is not owned, so the constraint must outlive the slides.
  if (!top_) return;
  top_->setConstant(top);
  auto screen = controller();
  // The new constant takes effect at the next layout; forcing that layout inside the block is what
  // animates the move.
  views::View::animate(0.3, [screen] {
    if (screen) screen->view()->layoutIfNeeded();
  });
}
