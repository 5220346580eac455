/*
 * Builds a paged screen around one homework page and closes it when its message is revoked.
 * viewDidLoad copies the ids and names out of the message, student and attachment records into the
 * page, puts the page in the container and starts listening for revoke notices. The container asks
 * viewControllerBefore and viewControllerAfter for neighbours, which they look up in
 * viewControllers. A notice whose id matches the message leads to a dialog, and its button pops
 * the screen. The input records have to be set before the view loads.
 */
#include "homework/KLTExerciseOperationController.h"

#include <algorithm>

#include "cards/KLTSignProgressModels.h"
#include "homework/KLTHomeworkViewController.h"
#include "homework/KLTHomeworkViewerRows.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/views/Window.h"
#include "ui/KLTWhiteAlert.h"

using foundation::Json;
using KLTHomeworkText::localized;
using KLTHomeworkText::recordText;
using views::Rect;

KLTExerciseOperationController::~KLTExerciseOperationController() { revokeObserver_.reset(); }

void KLTExerciseOperationController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  setUseLeftItem(KPLeftItemPop);
  KLTBaseViewController::viewDidLoad();
  vTop = std::make_shared<views::View>();
  btnContent = std::make_shared<views::Button>();
  btnProcess = std::make_shared<views::Button>();
  btnContent->addTarget([this] { onContentClick(); }, views::ControlEvent::TouchUpInside);
  btnProcess->addTarget([this] { onProcessClick(); }, views::ControlEvent::TouchUpInside);
  vTop->addSubview(btnContent);
  vTop->addSubview(btnProcess);
  vTop->setClipsToBounds(true);
  view()->addSubview(vTop);

  auto page = std::make_shared<KLTHomeworkViewController>();
  // The page receives these values once, here; changing messageObj, studentObj, homeworkAttachment
  // or userType after loading doesn't reach it.
  page->clazz_id = recordText(messageObj, "clazz_id");
  page->student_name = recordText(studentObj, "name");
  page->student_id = recordText(studentObj, "oid");
  page->userType = userType;
  page->homework_id = foundation::json::textValue(foundation::valueForKeyPath(homeworkAttachment, "data.homework_id"));
  page->book_name = foundation::json::textValue(foundation::valueForKeyPath(homeworkAttachment, "data.book_name"));
  viewControllers = {page};

  pageController = std::make_shared<views::PageViewController>();
  pageController->view()->setBackgroundColor(views::Color::white());
  auto self = foundation::shared_this(this);
  pageController->setDataSource(self);
  pageController->setDelegate(self);
  pageController->setViewControllers({page}, views::PageDirection::Forward, true);
  addChildViewController(pageController);
  view()->addSubview(pageController->view());
  // The layout and notification blocks hold the screen weakly, so neither keeps it alive; a call
  // that comes after its release does nothing.
  std::weak_ptr<KLTExerciseOperationController> weak = self;
  KLTHomeworkLayout::onLayout(*view(), [weak](const Rect& bounds) {
    auto me = weak.lock();
    if (!me) return;
    // The top bar is collapsed: its buttons take no room.
    me->vTop->setFrame(Rect(0, 0, bounds.width(), 0));
    me->pageController->view()->setFrame(Rect(0, 0, bounds.width(), bounds.height()));
  });
  pageController->didMoveToParentViewController(this);
  revokeObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTDidReceiveRevokeMessageNotification, [weak](const foundation::Notification& n) {
        if (auto me = weak.lock()) me->onRevoke(n);
      });
}

void KLTExerciseOperationController::onRevoke(const foundation::Notification& notification) {
  const auto messageId = recordText(messageObj, "messageId");
  // The pointer form of any_cast gives null instead of throwing when the object isn't exactly a
  // std::string. Such a notice is ignored, as is every notice while the message has no messageId.
  const auto* revoked = std::any_cast<std::string>(&notification.object);
  if (!messageId || !revoked || *messageId != *revoked) return;
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeDialog);
  alert->setContent(foundation::str::format(localized("ALERT_CONTENT_MESSAGE_REVOKED"),
                                            {recordText(messageObj, "message.publisher").value_or("")}));
  alert->setButtonTitles({localized("ALERT_BUTTON_REVOKEOK")});
  auto weak = foundation::weak_this(this);
  // The button index is ignored because the dialog has a single button. If the screen is gone by
  // the time it is pressed, nothing is popped.
  alert->onSelectHandler = [weak](std::int64_t) {
    if (auto me = weak.lock()) me->pop();
  };
  alert->show();
}

std::shared_ptr<views::ViewController> KLTExerciseOperationController::viewControllerBefore(
    views::PageViewController&, views::ViewController& page) {
  // Pages are matched by object identity. With the single page, i is 0, so there is nothing before
  // it and, since 1 < 1 is false, nothing after it either; an unknown page also gets null.
  for (std::size_t i = 0; i < viewControllers.size(); ++i)
    if (viewControllers[i].get() == &page) return i > 0 ? viewControllers[i - 1] : nullptr;
  return nullptr;
}

std::shared_ptr<views::ViewController> KLTExerciseOperationController::viewControllerAfter(
    views::PageViewController&, views::ViewController& page) {
  for (std::size_t i = 0; i < viewControllers.size(); ++i)
    if (viewControllers[i].get() == &page) return i + 1 < viewControllers.size() ? viewControllers[i + 1] : nullptr;
  return nullptr;
}
