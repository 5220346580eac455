/*
 * Builds and drives the detail screen of one child: three info rows, a delete row and the requests
 * behind them. loadView creates the views; viewDidLoad then fills the labels, wires the buttons,
 * subscribes to the child and asks the server for the identity, subscribing first so that the
 * reply reaches the labels. The shared state is the child object: the identity reply writes to it,
 * and its signals bring the change back through initData. The child is held weakly, so methods
 * fetch it anew through childObj, which may return null.
 */
#include "account/KLTMineChildInfoController.h"

#include "account/KLTMineChildEditController.h"
#include "account/KLTMineChildEditRoleController.h"
#include "account/KLTMineChildParts.h"
#include "account/KLTMineLook.h"
#include <algorithm>

#include "api/ErrorMessages.h"
#include "api/KLTStudentService.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Text.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "ui/KLTAlertView.h"
#include "ui/KLTColor.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPSeperatorView.h"

using views::Rect;

namespace {

using foundation::localized;
using KLTMineChildParts::kGreyText;
using KLTMineChildParts::pushEditor;

std::string mineChildErrorText(const foundation::Error& error) { return KPAddition::errorMessage(error).value_or(""); }
const views::Color kAlertRed = views::Color::rgb(228, 84, 66);
constexpr double kInfoRowHeight = 50;

}  // namespace

// Everything is placed by hand from the screen's width. The header image spans y 20 to 88, the
// three rows start at 108, 158 and 208, and a further gap of 30 puts the delete button at 288.
void KLTMineChildInfoController::loadView() {
  const auto screen = views::Screen::main().bounds();
  auto root = std::make_shared<views::View>(screen);
  root->setBackgroundColor(KLTColor::grayColor01());
  setView(root);
  const double width = screen.width();
  contentView = std::make_shared<views::ScrollView>(Rect(0, 0, width, screen.height()));
  root->addSubview(contentView);

  headerImage = std::make_shared<views::ImageView>(Rect((width - 68) / 2, 20, 68, 68));
  headerImage->setImage(views::Image::named("feedback_user_avatar"));
  contentView->addSubview(headerImage);

  // One row: a button across the width with a title on the left and its value label on the right.
  double y = 108;
  // Captures by reference: a call fills the two members passed in and moves y down one row, so the
  // order of the calls is the order on screen.
  auto row = [&](const std::string& title, std::shared_ptr<views::Button>& button,
                 std::shared_ptr<views::Label>& value) {
    button = std::make_shared<views::Button>(Rect(0, y, width, kInfoRowHeight));
    auto titleLabel = std::make_shared<views::Label>(Rect(14, 0, 100, kInfoRowHeight));
    titleLabel->setText(title);
    titleLabel->setFont(views::Font::system(14));
    titleLabel->setTextColor(KLTColor::blackColor01());
    // A subview that took touches would keep the tap from the button, so both labels and the line
    // are made passive.
    titleLabel->setUserInteractionEnabled(false);
    button->addSubview(titleLabel);
    // Ends 14 short of the right edge: at a width of 320 the label is 186 wide, from 120 to 306.
    value = std::make_shared<views::Label>(Rect(120, 0, width - 134, kInfoRowHeight));
    value->setFont(views::Font::system(14));
    value->setTextColor(kGreyText);
    value->setTextAlignment(views::TextAlignment::Right);
    value->setUserInteractionEnabled(false);
    button->addSubview(value);
    auto line = std::make_shared<KPSeperatorView>(Rect(14, 0, width - 14, kInfoRowHeight));
    line->setSpDirection(KPSeperatorDirectionBottom);
    line->setUserInteractionEnabled(false);
    button->addSubview(line);
    contentView->addSubview(button);
    y += kInfoRowHeight;
  };
  row("姓名", btnInfo, labName);
  row("我的身份", btnRole, labRole);
  row("我的账号", btnAccount, labAccount);
  labAge = std::make_shared<views::Label>();
  y += 30;
  btnDelete = std::make_shared<views::Button>(Rect(0, y, width, kInfoRowHeight));
  btnDelete->setTitle("删除孩子");
  btnDelete->setTitleFont(views::Font::system(14));
  btnDelete->setTitleColor(KLTColor::redColor01());
  contentView->addSubview(btnDelete);
}

void KLTMineChildInfoController::viewDidLoad() {
  KLTMineLook::loadWhiteScreen(*this, localized("TITLE_CONTROLLER_CHILDINFO"));
  if (!studentService) studentService = di::getBeanFromDIContainer<KLTStudentService>();
  initData();
  initViews();
  addObserver();
  getStudentIdentity();
}

// Runs at loading and again on an observed change, so it rewrites all three labels from the
// current state. A missing child, name or phone leaves its label empty instead of showing the
// previous text.
void KLTMineChildInfoController::initData() {
  auto child = childObj();
  labName->setText(child ? child->name().value_or("") : "");
  labRole->setText(child ? child->identity_name().value_or("") : "");
  auto me = di::getBeanFromDIContainer<KLTMe>();
  const auto phone = me ? foundation::valueForKeyPath(*me, "userInfo.phone") : std::nullopt;
  labAccount->setText(foundation::json::textValue(phone).value_or(""));
}

void KLTMineChildInfoController::initViews() {
  for (const auto& button : {btnInfo, btnRole, btnAccount, btnDelete})
    KPButton::setNormalColor(*button, views::Color::white(), KLTColor::grayColor01(), 0);
  const auto screen = views::Screen::main().bounds().size;
  contentView->setContentSize({screen.width, screen.height - 64 - 44});
  // The screen owns the buttons, so actions that held it strongly would keep it alive in a cycle;
  // they lock a weak reference at the tap instead. btnAccount gets no action here.
  auto weak = foundation::weak_this(this);
  auto self = [weak] { return weak.lock(); };
  btnInfo->addTarget([self] { if (auto s = self()) s->gotoEditInfo(); }, views::ControlEvent::TouchUpInside);
  btnRole->addTarget([self] { if (auto s = self()) s->gotoEditRole(); }, views::ControlEvent::TouchUpInside);
  btnDelete->addTarget([self] { if (auto s = self()) s->onDeleteClick(); }, views::ControlEvent::TouchUpInside);
}

void KLTMineChildInfoController::addObserver() {
  auto child = childObj();
  if (!child) return;
  auto weak = foundation::weak_this(this);
  // The value sent by the signal is ignored and initData reads the child again, which lets one
  // handler serve both keys.
  auto refresh = [weak](const std::optional<foundation::Json>&) {
    if (auto self = weak.lock()) self->initData();
  };
  lifetime_ += child->signalForKey("name").subscribe(refresh);
  lifetime_ += child->signalForKey("identity_name").subscribe(refresh);
}

void KLTMineChildInfoController::getStudentIdentity() {
  auto child = childObj();
  if (!child) return;
  KPPromptUtil::prompt()->startProgress(std::string());
  // The reply writes to the child, not to the screen, so it needs no reference to the screen. The
  // weak one lets the child go while the request runs.
  std::weak_ptr<KLTStudentEntity> weakChild = child;
  studentService->getStudentsIdentify(
      child->oid(),
      [weakChild](const foundation::Json& reply) {
        KPPromptUtil::prompt()->stopProgress();
        const auto identity = foundation::json::textValue(reply, "identity_name");
        if (auto c = weakChild.lock(); c && identity) c->setIdentity_name(*identity);
      },
      [](const foundation::Error& error) { KPPromptUtil::prompt()->showToast(mineChildErrorText(error)); });
}

void KLTMineChildInfoController::gotoEditInfo() {
  pushEditor<KLTMineChildEditController>(*this, "KLTMineChildEditController", childObj());
}

void KLTMineChildInfoController::gotoEditRole() {
  pushEditor<KLTMineChildEditRoleController>(*this, "KLTMineChildEditRoleController", childObj());
}

void KLTMineChildInfoController::onDeleteClick() {
  auto child = childObj();
  if (!child) return;
  // Read once, when the alert is built, and captured by the handler, so that the buttons shown and
  // the meaning of a tap agree.
  const bool inClass = !child->clazzs().empty();
  auto alert = std::make_shared<KLTAlertView>();
  alert->setTitle(localized("ALERT_TITLE_DELETECHILD"));
  alert->titleLabel()->setTextColor(kAlertRed);
  alert->setUseMotionEffects(true);
  if (inClass) {
    // A child in a class cannot be deleted; the alert only explains.
    alert->setContent(localized("ALERT_CONTENT_EXITCLASSFIRST"));
    alert->setButtonTitles({localized("ALERT_BUTTON_OK")});
    alert->setButtonWithScale(foundation::Json::array({"1"}));
  } else {
    alert->setContent(localized("ALERT_CONTENT_DELETECHILDCONFIRM"));
    alert->contentLabel()->setNumberOfLines(0);
    alert->setButtonTitles({localized("ALERT_BUTTON_CANCEL"), localized("ALERT_BUTTON_OK")});
    alert->setButtonWithScale(foundation::Json::array({"1", "1"}));
  }
  alert->contentLabel()->setTextColor(kGreyText);
  // The screen owns the alert through deleteAlert, so a strong reference to the screen in the
  // handler would make the two keep each other alive.
  auto weak = foundation::weak_this(this);
  alert->onButtonTouchUpInside = [weak, inClass](CustomAlertView& shown, int index) {
    shown.close();
    auto self = weak.lock();
    if (!self) return;
    self->deleteAlert.reset();
    // The explaining alert has one button, index 0. The confirming alert has cancel at 0 and OK at
    // 1, so just the second leads to a delete.
    if (!inClass && index == 1) self->removeStudent();
  };
  deleteAlert = alert;
  alert->show();
}

void KLTMineChildInfoController::removeStudent() {
  auto child = childObj();
  if (!child) return;
  // The id and the place are taken before the cached list lets go of the child, and the request holds the child,
  // so that a failed delete can put it back where it was.
  const auto oid = child->oid();
  auto classes = di::getBeanFromDIContainer<KLTClass>();
  // Stays 0 without a list and becomes the list's size if the child is not in it. With children A,
  // B and C, deleting B records 1, and a failure inserts B at 1 again.
  std::size_t index = 0;
  if (auto list = classes->parentClasses()) {
    index = static_cast<std::size_t>(std::find(list->begin(), list->end(), child) - list->begin());
  }
  classes->removeStudent(child);
  KPPromptUtil::prompt()->startProgress(std::string());
  auto weak = foundation::weak_this(this);
  studentService->deleteStudent(
      oid,
      [weak, classes, child](const foundation::Json&) {
        KPPromptUtil::prompt()->stopProgress();
        // The cached list may have gained the child again while the request ran, so it is taken
        // out once more. The handlers hold the list's owner and the child themselves; popping
        // alone depends on the screen still being there.
        classes->removeStudent(child);
        if (auto self = weak.lock()) self->pop();
      },
      [classes, child, index](const foundation::Error& error) {
        KPPromptUtil::prompt()->showToast(mineChildErrorText(error));
        classes->insertStudent(child, index);
      });
}
