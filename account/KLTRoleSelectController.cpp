/*
 * Lays out two role buttons on a clear full-screen view and turns a tap into either a role switch
 * or a cancel. loadView builds the views, viewDidLoad fetches the services, subscribes to the
 * unread count and wires the taps, and showOrHideOtherBadge redraws badges and labels. userType
 * must be set before the view loads, since the first drawing depends on it. Both outcomes call
 * their handler and then dismiss the overlay.
 */
#include "account/KLTRoleSelectController.h"

#include <cmath>
#include <string>

#include "api/ErrorMessages.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "ui/KLTColor.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"

using views::Rect;

namespace {

using foundation::localized;

// Whether a point of the button's own coordinates lies on it, its size rounded up to whole points.
bool onButton(const views::Button& button, views::Point p) {
  const auto size = button.bounds().size;
  // Both edges count as inside: a width of 95.5 rounds up to 96, so x = 96 still hits.
  return p.x >= 0 && p.x <= std::ceil(size.width) && p.y >= 0 && p.y <= std::ceil(size.height);
}

}  // namespace

void KLTRoleSelectController::loadView() {
  auto root = std::make_shared<views::View>(views::Screen::main().bounds());
  root->setBackgroundColor(views::Color::clear());
  setView(root);

  // Two square buttons side by side in the middle, each with its role name below and its badge holder at its
  // top right corner.
  const double side = 96, gap = 48;
  const auto bounds = root->bounds();
  // On a 375 × 667 screen left is (375 - 192 - 48) / 2 = 67.5 and top is 571 / 2 - 20 = 265.5. The
  // second button starts at 211.5 and leaves the same 67.5 on the right.
  const double left = (bounds.size.width - 2 * side - gap) / 2;
  const double top = (bounds.size.height - side) / 2 - 20;
  auto make = [&](double x, std::shared_ptr<views::Button>& button, std::shared_ptr<views::View>& holder,
                  std::shared_ptr<views::Label>& label, const std::string& name) {
    button = std::make_shared<views::Button>(Rect(x, top, side, side));
    button->setTitle(name);
    button->setTitleColor(views::Color::white());
    button->setTitleFont(views::Font::system(18));
    root->addSubview(button);
    // The holder is centred on the button's corner and lies above it, so it must not take touches,
    // or that part of the button would stop responding.
    holder = std::make_shared<views::View>(Rect(x + side - 16, top - 16, 32, 32));
    holder->setUserInteractionEnabled(false);
    root->addSubview(holder);
    // At 144 wide and starting 24 left of the button, the label is centred under it, and the two
    // labels meet without overlapping.
    label = std::make_shared<views::Label>(Rect(x - gap / 2, top + side + 8, side + gap, 24));
    label->setText(name);
    label->setTextColor(views::Color::white());
    label->setFont(views::Font::system(14));
    label->setTextAlignment(views::TextAlignment::Center);
    root->addSubview(label);
  };
  make(left, btnTeacher, vBadgeTeacher, labTeacher, localized("TEXT_ROLE_SELECT_TEACHER"));
  make(left + side + gap, btnParent, vBadgeParent, labParent, localized("TEXT_ROLE_SELECT_PARENT"));
}

void KLTRoleSelectController::viewDidLoad() {
  KLTBaseViewController::viewDidLoad();
  if (!me) me = di::getBeanFromDIContainer<KLTMe>();
  if (!messageManager) messageManager = di::getBeanFromDIContainer<KLTMessageManager>();

  auto weak = foundation::weak_this(this);
  // The sent value is ignored; showOrHideOtherBadge reads the count again from the manager. It
  // changes views, hence the delivery on the main queue.
  countChanges_ = messageManager->didChangeOtherUnreadMessageCount()
                      .deliverOn(dispatch::mainQueue())
                      .subscribe([weak](const std::int64_t&) {
                        if (auto self = weak.lock()) self->showOrHideOtherBadge();
                      });

  if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
  for (const auto& button : {btnTeacher, btnParent}) {
    KPButton::setNormalColor(*button, KLTColor::blueColor01(), KLTColor::blueColor02(), 4);
  }
  btnTeacher->addTarget([weak] { if (auto self = weak.lock()) self->onTeacherClick(); },
                        views::ControlEvent::TouchUpInside);
  btnParent->addTarget([weak] { if (auto self = weak.lock()) self->onParent(); }, views::ControlEvent::TouchUpInside);

  auto tap = std::make_shared<views::TapGestureRecognizer>([weak](views::GestureRecognizer& g) {
    if (auto self = weak.lock()) self->dismissRoleChange(g);
  });
  view()->addGestureRecognizer(tap);

  // Both badges must exist before the first showOrHideOtherBadge, which dereferences them.
  badgeTeacher = badgeView();
  badgeParent = badgeView();
  showOrHideOtherBadge();
}

KLTRoleSelectController::~KLTRoleSelectController() { countChanges_.dispose(); }

std::shared_ptr<KPBadgeView> KLTRoleSelectController::badgeView() const {
  auto badge = std::make_shared<KPBadgeView>();
  badge->setType(KPBadgeTypeText);
  badge->setLimitSize({16, 16});
  badge->setBackgroundColor(views::Color::rgb(225, 42, 41));
  badge->setTextColor(views::Color::rgb(255, 174, 174));
  badge->setFont(views::Font::system(12));
  return badge;
}

void KLTRoleSelectController::showBadge(const std::shared_ptr<KPBadgeView>& badge,
                                        const std::shared_ptr<views::View>& holder, std::int64_t count) {
  // 9 shows as "9", 10 and above as "N", which keeps the text to one character.
  badge->setText(count > 9 ? "N" : std::to_string(count));
  // A badge that faded away before is left transparent by the fade; showing it again makes it opaque (which
  // also stops a fade still running, so it does not take the badge away).
  badge->setAlpha(1);
  // Sixteen pixels in points: 8 at scale 2, about 5.3 at scale 3.
  const double at = 16 / views::Screen::main().scale();
  badge->showAtPoint({at, at}, holder);
}

void KLTRoleSelectController::showOrHideOtherBadge() {
  const std::int64_t n = messageManager ? messageManager->other_unread_message_count() : 0;
  // The count belongs to the role not in use, so a teacher sees it on the parent button. With a
  // count of 0, or with no role set, both badges go.
  if (n > 0 && userType == KLTUserTypeTeacher) {
    showBadge(badgeParent, vBadgeParent, n);
    badgeTeacher->hideAnimated(false);
  } else if (n > 0 && userType == KLTUserTypeParent) {
    showBadge(badgeTeacher, vBadgeTeacher, n);
    badgeParent->hideAnimated(false);
  } else {
    badgeTeacher->hideAnimated(false);
    badgeParent->hideAnimated(true);
  }

  const auto current = localized("TEXT_ROLE_SELECT_CURRENT");
  const auto teacher = localized("TEXT_ROLE_SELECT_TEACHER");
  const auto parent = localized("TEXT_ROLE_SELECT_PARENT");
  // With neither role set, the labels keep the plain names from loadView.
  if (userType == KLTUserTypeTeacher) {
    labTeacher->setText(teacher + current);
    labParent->setText(parent);
  } else if (userType == KLTUserTypeParent) {
    labParent->setText(parent + current);
    labTeacher->setText(teacher);
  }
}

void KLTRoleSelectController::onTeacherClick() {
  device::Analytics::shared().event("select-T");
  chooseUserType(KLTUserTypeTeacher);
}

void KLTRoleSelectController::onParent() {
  device::Analytics::shared().event("select-P");
  chooseUserType(KLTUserTypeParent);
}

void KLTRoleSelectController::chooseUserType(KLTUserType type) {
  // The current role needs no request and counts as a cancel, so onCancelHandler runs, not
  // onSelectHandler.
  if (type == userType) {
    didChooseCancel();
    return;
  }
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  auto weak = foundation::weak_this(this);
  // Only a successful reply closes the overlay; after a failure it stays open and neither handler
  // runs.
  me->chooseRole(type).subscribe(
      [weak, prompt, type](const foundation::Json&) {
        prompt->stopProgress();
        if (auto self = weak.lock()) self->didChooseUserType(type);
      },
      [prompt](const foundation::Error& error) {
        prompt->showToast(KPAddition::errorMessage(error).value_or(""));
      });
}

void KLTRoleSelectController::didChooseUserType(KLTUserType type) {
  if (onSelectHandler) onSelectHandler(type);
  dismissViewController(true);
}

void KLTRoleSelectController::didChooseCancel() {
  if (onCancelHandler) onCancelHandler();
  dismissViewController(true);
}

void KLTRoleSelectController::dismissRoleChange(views::GestureRecognizer& tap) {
  // The recognizer sits on the root view, which contains the buttons, so a tap on a button is
  // filtered out here to keep it from cancelling. With the left button at (67.5, 265.5), a tap at
  // (70, 300) becomes (2.5, 34.5) and is ignored; a tap on a label cancels.
  const auto p = tap.locationInView(view().get());
  for (const auto& button : {btnTeacher, btnParent}) {
    if (onButton(*button, view()->convertPoint(p, button.get()))) return;
  }
  didChooseCancel();
}
