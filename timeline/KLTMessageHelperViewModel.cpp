/*
 * Decides when each first-use hint is shown, places it against the view it points at and records
 * its dismissal. Both hints are tried when the screen has appeared and taken down when it is about
 * to disappear; the contact hint is also driven by the tool bar's signal. Each show method returns
 * early if its hint was dismissed, is already up, doesn't suit the member count or has no anchor
 * view, so it can be called repeatedly. The tool model must be set before the model is added to
 * its controller, because the signal is subscribed to at that point.
 */
#include "timeline/KLTMessageHelperViewModel.h"

#include <algorithm>
#include <chrono>

#include "cards/KLTTeacherMsgTool.h"
#include "classes/KLTTeacherMsgToolViewModel.h"
#include "composer/KLTSenderPanelViewModel.h"
#include "frame/AppData.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "store/KLTLocalEntity.h"
#include "store/KLTMe.h"
#include "ui/Border.h"
#include "ui/KLTColor.h"
#include "ui/KLTPopoverView.h"
#include "ui/KPGestureView.h"
#include "ui/ViewPop.h"

using views::Rect;

namespace {

constexpr double kCircle = 50;
constexpr double kArcPadding = 16;
constexpr double kGap = 4;

using foundation::localized;

// The frame given here is only a start: the callers read the bubble's size after adding it to the
// root view and then place it with that size.
std::shared_ptr<KLTPopoverView> makeBubble(unsigned direction, bool mirror, const std::string& key) {
  auto bubble = std::make_shared<KLTPopoverView>(Rect(0, 0, views::Screen::main().size().width / 2, 40), direction);
  bubble->setArcPaddingMirrorDirection(mirror);
  bubble->setArcPaddingInDirection(kArcPadding);
  bubble->setPopMessage(localized(key));
  bubble->setTextEdgeInsets({16, 16, 16, 16});
  return bubble;
}

void removeView(std::shared_ptr<views::View> view) {
  if (view) view->removeFromSuperview();
}

}  // namespace

// The hints are subviews of the screen's root view, so they would stay there after this model is
// gone, with tap handlers that still hold its raw pointer.
KLTMessageHelperViewModel::~KLTMessageHelperViewModel() {
  removeToolHelp();
  removeSendHelp();
}

void KLTMessageHelperViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  addObserver();
}

void KLTMessageHelperViewModel::viewDidAppear(bool animated) {
  KLTViewModel::viewDidAppear(animated);
  showToolHelp();
  showSendHelp();
}

void KLTMessageHelperViewModel::viewWillDisappear(bool animated) {
  KLTViewModel::viewWillDisappear(animated);
  removeToolHelp();
  removeSendHelp();
}

// No class, or a count that is missing or not a number, gives 0, which selects the contact hint
// and rules out the send hint.
std::int64_t KLTMessageHelperViewModel::memberCount() const {
  auto count = classEntity_ ? classEntity_->valueForKey("clazz_user_count") : std::nullopt;
  return count && count->is_number() ? count->get<std::int64_t>() : 0;
}

void KLTMessageHelperViewModel::addObserver() {
  auto tool = toolViewModel_.lock();
  if (!tool) return;
  auto generation = toolGeneration_;
  lifetime_ += tool->teacherMsgToolSignal().subscribe([this, generation](bool inView) {
    // Raised on a slide away too, which is what cancels a waiting show. If a return makes it 5 and
    // a slide away makes it 6, the block holding 5 finds 6 and does nothing.
    const auto mine = ++*generation;
    if (!inView) {
      removeToolHelp();
      return;
    }
    // Held weakly so that the delayed block doesn't keep the counter alive: once the counter is
    // gone the lock fails, and the captured this is not touched.
    std::weak_ptr<std::uint64_t> weak = generation;
    dispatch::mainQueue()->after(std::chrono::milliseconds(500), [this, weak, mine] {
      auto current = weak.lock();
      // A slide away, or another return, since then: this show is stale.
      if (current && *current == mine) showToolHelp();
    });
  });
}

std::shared_ptr<KPGestureView> KLTMessageHelperViewModel::makeCircle(double x, double y,
                                                                     const std::shared_ptr<views::View>& root) {
  auto circle = std::make_shared<KPGestureView>();
  circle->setFrame(Rect(x, y, kCircle, kCircle));
  circle->setBackgroundColor(views::Color::clear());
  Border::setBorderWidth(*circle, 0, std::nullopt, kCircle / 2);
  circle->addOnClickAction();
  root->addSubview(circle);
  return circle;
}

void KLTMessageHelperViewModel::showToolHelp() {
  if (KLTAppData::appData().isHideAddContactHelp() || memberCount() > 1 || hasToolHelp()) return;
  auto tool = toolViewModel_.lock();
  auto bar = tool ? tool->tool() : nullptr;
  auto screen = controller();
  if (!bar || !bar->iconMember() || !screen) return;
  auto root = screen->view();
  // Layout has to be settled before the icon's centre is converted to root coordinates, or the
  // hint would be placed by old frames.
  root->layoutIfNeeded();
  const auto icon = bar->iconMember();
  const auto center = icon->convertPoint({icon->bounds().width() / 2, icon->bounds().height() / 2}, root.get());
  vContactBubble_ = makeCircle(center.x - kCircle / 2, 5, root);
  vContactHelp_ = makeBubble(0, false, "TEXT_MESSAGE_ADDCONTACT_HELP");
  root->addSubview(vContactHelp_);
  auto size = vContactHelp_->frame().size;
  // The bubble starts kArcPadding left of the icon's centre, in line with the arc padding set in
  // makeBubble. With the centre at x 200 the circle spans 175 to 225 and the bubble starts at 184;
  // the circle ends at y 55, so the bubble's top is 59.
  vContactHelp_->setFrame(Rect(center.x - kArcPadding, vContactBubble_->frame().maxY() + kGap,
                               std::max(32.0, size.width), std::max(32.0, size.height)));
  auto dismiss = [this] {
    removeToolHelp();
    KLTAppData::appData().setIsHideAddContactHelp(true);
    KLTAppData::appData().saveSetting();
  };
  vContactBubble_->onClickHandler = [dismiss](KPGestureView&) { dismiss(); };
  vContactHelp_->tapHandler = dismiss;
  ScaleAnimation::startCircleAnimation(*vContactBubble_, KLTColor::grayColor06());
}

void KLTMessageHelperViewModel::removeToolHelp() {
  removeView(vContactHelp_);
  removeView(vContactBubble_);
  vContactHelp_.reset();
  vContactBubble_.reset();
}

bool KLTMessageHelperViewModel::hasToolHelp() const { return vContactHelp_ && vContactHelp_->superview(); }

void KLTMessageHelperViewModel::showSendHelp() {
  // The member count check also guards classEntity_: a count of 2 or more can only come from a
  // class that is set, so the oid() call below has an object to work on. Keep this order.
  if (KLTAppData::appData().isHideMessageSendHelp().value_or(false) || memberCount() < 2) return;
  auto me = di::getBeanFromDIContainer<KLTMe>();
  auto user = me ? me->userInfo() : nullptr;
  auto local = KLTLocalEntity::findOrInsertByUserId(user ? user->oid() : std::nullopt, classEntity_->oid());
  // The hint needs both the app-wide flag and this class's record to be unset. A dismissal sets
  // both, so afterwards the hint stays away in other classes as well.
  if (!local || local->sendHelp() || hasSendHelp()) return;
  auto send = sendViewModel_.lock();
  auto anchor = send ? send->view() : nullptr;
  auto screen = controller();
  if (!anchor || !screen) return;
  auto root = screen->view();
  root->layoutIfNeeded();
  const auto center = anchor->convertPoint({anchor->bounds().width() / 2, anchor->bounds().height() / 2}, root.get());
  vSendBubble_ = makeCircle(center.x - kCircle / 2, center.y - kCircle / 2, root);
  vSendHelp_ = makeBubble(1, true, "TEXT_MESSAGE_SEND_HELP");
  root->addSubview(vSendHelp_);
  auto size = vSendHelp_->frame().size;
  const double w = std::max(32.0, size.width), h = std::max(32.0, size.height);
  // Placed up and to the left, with the right edge kArcPadding past the centre. For a centre of
  // (300, 600) and a bubble of 180 by 60, x is 136 and the right edge 316; the circle's top is
  // 575, so y is 511 and the bubble ends 4 above the circle.
  vSendHelp_->setFrame(Rect(center.x + kArcPadding - w, vSendBubble_->frame().y() - kGap - h, w, h));
  auto dismiss = [this, local] {
    removeSendHelp();
    local->updateAsync([local] { local->setSendHelp(true); });
    KLTAppData::appData().setIsHideMessageSendHelp(true);
    KLTAppData::appData().saveSetting();
  };
  vSendBubble_->onClickHandler = [dismiss](KPGestureView&) { dismiss(); };
  vSendHelp_->tapHandler = dismiss;
  ScaleAnimation::startCircleAnimation(*vSendBubble_, KLTColor::grayColor05());
}

void KLTMessageHelperViewModel::removeSendHelp() {
  removeView(vSendHelp_);
  removeView(vSendBubble_);
  vSendHelp_.reset();
  vSendBubble_.reset();
}

bool KLTMessageHelperViewModel::hasSendHelp() const { return vSendHelp_ && vSendHelp_->superview(); }
