#include "account/KLTFillUserNameController.h"

#include "api/ErrorMessages.h"
#include "frame/StringHelpers.h"
#include "platform/di/Container.h"
#include "platform/foundation/WeakThis.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/views/Keyboard.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "ui/Border.h"
#include "ui/KLTColor.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"

using views::Rect;

namespace {

constexpr double kNameCardWidth = 280, kNameCardHeight = 168;

}  // namespace

KLTAddUserNameView::KLTAddUserNameView() : KLTAddUserNameView(views::Screen::main().bounds()) {}

KLTAddUserNameView::KLTAddUserNameView(const Rect& frame) : views::View(frame) { setUp(); }

void KLTAddUserNameView::setUp() {
  maskBoundView = std::make_shared<views::View>(Rect(0, 0, kNameCardWidth, kNameCardHeight));
  maskBoundView->setBackgroundColor(views::Color::white());
  maskBoundView->layer().setCornerRadius(3);
  maskBoundView->setClipsToBounds(true);
  addSubview(maskBoundView);

  titleLabel = std::make_shared<views::Label>(Rect(0, 20, kNameCardWidth, 22));
  titleLabel->setText("请填写你的姓名");
  titleLabel->setFont(views::Font::system(16));
  titleLabel->setTextColor(KLTColor::blackColor01());
  titleLabel->setTextAlignment(views::TextAlignment::Center);
  maskBoundView->addSubview(titleLabel);

  userNameTextField = std::make_shared<KPTextField>(Rect(20, 58, kNameCardWidth - 40, 40));
  userNameTextField->setPlaceholder("老师和家长将看到你的姓名");
  userNameTextField->setFont(views::Font::system(14));
  userNameTextField->setEdgeInsets({0, 10, 0, 10});
  Border::setBorderWidth(*userNameTextField, 1, KLTColor::grayColor02(), 3);
  maskBoundView->addSubview(userNameTextField);

  nextButton = std::make_shared<views::Button>(Rect(20, 112, kNameCardWidth - 40, 40));
  nextButton->setTitle("下一步");
  nextButton->setTitleColor(views::Color::white());
  KPButton::setBackgroundColor(*nextButton, KLTColor::blueColor01(), views::ControlState::Normal);
  KPButton::setBackgroundColor(*nextButton, KLTColor::grayColor02(), views::ControlState::Disabled);
  maskBoundView->addSubview(nextButton);

  // The card owns the field, so the field's action may hold the card plainly.
  userNameTextField->addTarget([this] { updateNextButton(); }, views::ControlEvent::EditingChanged);
  updateNextButton();
}

void KLTAddUserNameView::updateNextButton() {
  nextButton->setEnabled(!Additional::trimAllString(userNameTextField->text()).empty());
}

void KLTAddUserNameView::layoutSubviews() {
  const auto b = bounds();
  maskBoundView->setCenter({b.size.width / 2, b.size.height / 2});
}

void KLTFillUserNameController::loadView() {
  auto cover = std::make_shared<views::View>(views::Screen::main().bounds());
  cover->setBackgroundColor(views::Color::black().withAlpha(0.2));
  setView(cover);
}

void KLTFillUserNameController::viewDidLoad() {
  views::ViewController::viewDidLoad();
  if (!me) me = di::getBeanFromDIContainer<KLTMe>();
  addKeyBoardObserver();
  showFillUserNameView();
}

void KLTFillUserNameController::show() {
  // Over the key window, else over the app's first window.
  auto* window = views::Window::keyWindow();
  if (!window && !views::Window::windows().empty()) window = views::Window::windows().front();
  if (!window) return;
  window->addSubview(view());
  // The field can only take the keyboard once it is in a window.
  fillUserNameView->userNameTextField->becomeFirstResponder();
}

void KLTFillUserNameController::hidden() {
  auto overlay = view();
  views::View::animate(kFadeDuration, [overlay] { overlay->setAlpha(0); },
                       [overlay](bool) { overlay->removeFromSuperview(); });
}

void KLTFillUserNameController::showFillUserNameView() {
  fillUserNameView = views::Nib::load<KLTAddUserNameView>("KLTAddUserNameView");
  fillUserNameView->setFrame(views::Screen::main().bounds());
  view()->addSubview(fillUserNameView);
  fillUserNameView->userNameTextField->becomeFirstResponder();
  auto weak = foundation::weak_this(this);
  std::weak_ptr<KLTAddUserNameView> card = fillUserNameView;
  fillUserNameView->nextButton->addTarget(
      [weak, card] {
        auto self = weak.lock();
        if (auto c = card.lock(); self && c) self->updateUserName(c);
      },
      views::ControlEvent::TouchUpInside);
}

void KLTFillUserNameController::updateUserName(const std::shared_ptr<KLTAddUserNameView>& card) {
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string("更新用户名"));
  const std::string typed = card->userNameTextField->text();
  auto weak = foundation::weak_this(this);
  me->updateName(typed).subscribe(
      [weak, prompt, typed](const foundation::Json& reply) {
        prompt->stopProgress();
        auto self = weak.lock();
        if (!self) return;
        // The saved name is the server's; a reply without one saved what was sent.
        const auto name = foundation::json::textValue(reply, "name").value_or(typed);
        if (auto user = self->me->userInfo()) user->updateSync([&] { user->setName(name); });
        self->hidden();
      },
      [prompt](const foundation::Error& error) {
        prompt->stopProgress();
        prompt->showToast(KPAddition::errorMessage(error).value_or(""));
      });
}

void KLTFillUserNameController::updateKeyboard(const Rect& keyboardEndFrame) {
  const auto screen = views::Screen::main().bounds();
  fillUserNameView->setFrame(Rect(0, 0, screen.size.width, screen.size.height - keyboardEndFrame.size.height));
}

void KLTFillUserNameController::hiddenKeyboard(const Rect&) {
  fillUserNameView->setFrame(views::Screen::main().bounds());
}

void KLTFillUserNameController::addKeyBoardObserver() {
  auto weak = foundation::weak_this(this);
  auto& center = foundation::NotificationCenter::defaultCenter();
  auto onFrame = [weak](const foundation::Notification& n) {
    if (auto self = weak.lock(); self && self->fillUserNameView) {
      self->updateKeyboard(views::Keyboard::frameFromUserInfo(n.userInfo, views::KeyboardFrameEndUserInfoKey));
    }
  };
  keyboardObservers_.push_back(center.addObserver(views::KeyboardWillShowNotification, onFrame));
  keyboardObservers_.push_back(center.addObserver(views::KeyboardWillChangeFrameNotification, onFrame));
  keyboardObservers_.push_back(
      center.addObserver(views::KeyboardWillHideNotification, [weak](const foundation::Notification& n) {
        if (auto self = weak.lock(); self && self->fillUserNameView) {
          self->hiddenKeyboard(views::Keyboard::frameFromUserInfo(n.userInfo, views::KeyboardFrameEndUserInfoKey));
        }
      }));
}
