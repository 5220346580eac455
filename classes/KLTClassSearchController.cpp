/*
 * Takes a number typed by the user, looks it up through the class service, and opens the class
 * list or shows a message under the field. The next button runs onNextClick, which clears the old
 * message, the keyboard and the tip before requestSearch; the reply goes to showNext, which
 * decides by the length of the text, the role and the first class's join status. tipsView holds at
 * most one bubble, which opens when the screen appears and goes when editing starts or ends.
 */
#include "classes/KLTClassSearchController.h"

#include <algorithm>

#include "api/ErrorMessages.h"
#include "api/KLTClassService.h"
#include "classes/KLTClassJoinShared.h"
#include "classes/KLTClassListCell.h"
#include "classes/KLTClassListViewController.h"
#include "classes/KLTJoinStudentCell.h"
#include "frame/ScreenRoutes.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "ui/KLTColor.h"
#include "ui/KLTTipStyle.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPSeperatorView.h"
#include "ui/ViewControllerAdditional.h"

using views::Rect;
using KLTJoinShared::barButton;
using KLTJoinShared::localized;

void KLTClassSearchController::loadView() {
  const auto screen = views::Screen::main().bounds();
  auto root = std::make_shared<views::View>(screen);
  root->setBackgroundColor(KLTColor::grayColor01());
  setView(root);
  const double width = screen.width();
  auto row = std::make_shared<views::View>(Rect(0, 15, width, 50));
  row->setBackgroundColor(views::Color::white());
  // Leaves 14 on the left and 50 on the right for the help button: at a width of 320 the field
  // runs from 14 to 270 and the button from 276 to 310.
  tfNumber = std::make_shared<KPTextField>(Rect(14, 0, width - 14 - 50, 50));
  tfNumber->setFont(views::Font::system(15));
  tfNumber->setTextColor(KLTColor::blackColor01());
  tfNumber->setKeyboardType(views::KeyboardType::NumberPad);
  row->addSubview(tfNumber);
  btnTips = std::make_shared<views::Button>(Rect(width - 44, 8, 34, 34));
  btnTips->setImage(views::Image::named("class_num_help"));
  row->addSubview(btnTips);
  root->addSubview(row);
  vSearchResult = std::make_shared<views::View>(Rect(0, 80, width, 40));
  labError = std::make_shared<views::Label>(Rect(14, 0, width - 28, 40));
  labError->setFont(views::Font::system(14));
  labError->setTextColor(KLTColor::redColor01());
  labError->setTextAlignment(views::TextAlignment::Center);
  // Zero means no limit on lines, so a longer error text can wrap inside the label.
  labError->setNumberOfLines(0);
  vSearchResult->addSubview(labError);
  root->addSubview(vSearchResult);
}

void KLTClassSearchController::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  setBackTitle(localized("TITLE_CONTROLLER_CLASSSEARCH"));
  KLTBaseViewController::viewDidLoad();
  initData();
  initViews();
  if (fillUserName()) loadFillUserName();
}

void KLTClassSearchController::initViews() {
  views::TextAttributes style;
  style.color = KLTColor::grayColor02();
  tfNumber->setAttributedPlaceholder(views::AttributedString(localized("TEXT_CLASSSEARCH_PLACEHOLDER"), style));
  // One more than the 10 that requestSearch still takes for a class number, so the longer kind of
  // number can be typed too.
  tfNumber->setMaxLength(11);
  vSearchResult->setHidden(true);
  KPButton::setFitImageSize(*btnTips);
  auto weak = foundation::weak_this(this);
  // Shared by the start and the end of editing. The field keeps the block and the controller keeps
  // the field, hence the weak pointer.
  const auto dismiss = [weak](views::TextField&) {
    if (auto self = weak.lock()) self->dismissTips();
  };
  tfNumber->setDidBeginBlock(dismiss);
  tfNumber->setShoudEndBlock(dismiss);
  btnTips->addTarget([weak] {
    if (auto self = weak.lock()) self->onTipClick(self->btnTips);
  }, views::ControlEvent::TouchUpInside);
}

void KLTClassSearchController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  auto weak = foundation::weak_this(this);
  // The button is made anew on each appearance, and btnNext then refers to the latest one.
  btnNext = barButton(localized("TEXT_NEXTSTEP"), 68, [weak] {
    if (auto self = weak.lock()) self->onNextClick();
  });
  KPAdditional::setNavigationRightItem(*this, views::BarButtonItem::withView(btnNext), 0);
}

void KLTClassSearchController::viewDidAppear(bool animated) {
  KLTBaseViewController::viewDidAppear(animated);
  // Runs on every appearance, so the tip also opens again when the user comes back from the class
  // list.
  onTipClick(btnTips);
}

// True just for a teacher whose name is empty; a missing name counts as empty.
bool KLTClassSearchController::fillUserName() const {
  if (KLTSignedInUser::userType() != KLTUserTypeTeacher) return false;
  const auto name = foundation::valueForKeyPath(*di::getBeanFromDIContainer<KLTMe>(), "userInfo.name");
  return foundation::json::textValue(name).value_or("").empty();
}

void KLTClassSearchController::loadFillUserName() {
  fillUser = routes::screen(routes::UserNameOverlay{});
}

void KLTClassSearchController::onTipClick(const std::shared_ptr<views::View>& at) {
  // Closes a bubble that is still open, because tipsView is about to be replaced and the old one
  // could no longer be reached from here.
  dismissTips();
  tipsView = KLTTipStyle::bubble(localized("Text_ClassNum_Tips_Info"), views::TextAlignment::Left);
  auto weak = foundation::weak_this(this);
  // When the user closes the bubble, the pointer is cleared so that dismissTips does not dismiss
  // it a second time.
  tipsView->onDismissedByUser = [weak](views::TipBubble&) {
    if (auto self = weak.lock()) self->tipsView = nullptr;
  };
  tipsView->presentPointingAt(at, view(), true);
}

// Does nothing without a bubble, so it can be called repeatedly, as happens when onNextClick calls
// it after closeKeyboard.
void KLTClassSearchController::dismissTips() {
  if (tipsView) tipsView->dismiss(true);
  tipsView = nullptr;
}

void KLTClassSearchController::closeKeyboard() {
  tfNumber->resignFirstResponder();
  dismissTips();
}

void KLTClassSearchController::onNextClick() {
  // Hides the message of the previous search first, so it does not stand there while the new one
  // runs.
  vSearchResult->setHidden(true);
  closeKeyboard();
  dismissTips();
  requestSearch();
}

bool KLTClassSearchController::checkNum() {
  if (!tfNumber->text().empty()) return true;
  alertManager()->showToast(localized("TOAST_CLASSNUM_NONE"));
  return false;
}

void KLTClassSearchController::requestSearch() {
  const std::string text = tfNumber->text();
  // Returns before the progress starts; otherwise it would have to be stopped again here.
  if (text.empty()) return;
  // Up to 10 UTF-16 units count as a class number, 11 do not. The flag is fixed now and travels
  // with the request, so editing the field while waiting does not change how the reply is read.
  const bool isClassNo = foundation::str::utf16Length(text) <= 10;
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  // The callbacks hold the prompt strongly and the screen weakly: the progress stops even when the
  // screen is gone, and just the result is dropped.
  auto weak = foundation::weak_this(this);
  di::getBeanFromDIContainer<KLTClassService>()->findClass(
      text,
      [weak, prompt, isClassNo](const foundation::Json& reply) {
        prompt->stopProgress();
        if (auto self = weak.lock()) self->showNext(reply, isClassNo);
      },
      [weak, prompt](const foundation::Error& error) {
        prompt->stopProgress();
        if (auto self = weak.lock())
          self->showMessage(KPAddition::errorMessage(error).value_or(""));
      });
}

void KLTClassSearchController::showMessage(const std::string& text) {
  labError->setText(text);
  vSearchResult->setHidden(false);
}

void KLTClassSearchController::showNext(const foundation::Json& reply, bool isClassNo) {
  const foundation::Json& list = foundation::json::listAt(reply, "clazzs").value();
  if (list.empty()) {
    showMessage("未找到任何班级");
    return;
  }
  // A parent goes on whatever the join status is, and so does a search by a longer number. The
  // check below is left for a class number typed by someone who is not a parent.
  if (!isClassNo || KLTSignedInUser::userType() == KLTUserTypeParent) {
    gotoChooseClass(list);
    return;
  }
  // Looks at the first class alone. For a teacher, 2 opens the list, while 6 and 4 keep them on
  // this screen with a message.
  switch (KLTJoin::status(foundation::valueForKeyPath(list.front(), "join_status")).value_or(0)) {
    case KLTJoinStatusNotJoined: gotoChooseClass(list); break;
    case KLTJoinStatusWaitingVerify: showMessage("你已申请加入该班级，请等待验证。"); break;
    case KLTJoinStatusJoined: showMessage("你已加入该班级。"); break;
    default: break;
  }
}

void KLTClassSearchController::gotoChooseClass(const foundation::Json& list) {
  auto next = std::make_shared<KLTClassListViewController>();
  // The list is copied, so it outlives the reply, and it is set before the push because the next
  // screen reads it once, when its view loads.
  next->classList = list;
  if (auto nav = navigationController()) nav->pushViewController(next, true);
}
