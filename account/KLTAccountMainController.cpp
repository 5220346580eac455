/*
 * Draws the app's name with two buttons and turns a tap into a push of the matching "Login"
 * screen. viewDidLoad ties each button to a storyboard identifier; performSegue makes that screen,
 * lets prepareForSegue look at it, then pushes it.
 */
#include "account/KLTAccountMainController.h"

#include "account/KLTLoginController.h"
#include "platform/device/Analytics.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"

using namespace views;

void KLTAccountMainController::viewDidLoad() {
  KLTBaseLoginController::viewDidLoad();
  const double width = view()->bounds().width();
  const double height = view()->bounds().height();
  auto title = std::make_shared<Label>(Rect(0, height * 0.25, width, 40));
  title->setText("Kolumta");
  title->setFont(Font::bold(30));
  title->setTextColor(Color::white());
  title->setTextAlignment(TextAlignment::Center);
  view()->addSubview(title);

  // Both buttons are placed from the bottom edge: in a view 568 high, login covers 398 to 442 and
  // register 458 to 502, leaving 16 between them.
  btnLogin = KLTLoginLook::blueButton(Rect(20, height - 170, width - 40, 44), "登录");
  btnRegister = KLTLoginLook::blueButton(Rect(20, height - 110, width - 40, 44), "注册");
  auto weak = foundation::weak_this(this);
  for (auto [button, segue] : {std::pair{btnLogin, "KLTLoginController"}, std::pair{btnRegister, "KLTRegisterController"}}) {
    KLTLoginLook::styleBlueButton(*button);
    button->addTarget(
        [weak, segue = std::string(segue)] {
          if (auto self = weak.lock()) self->performSegue(segue);
        },
        ControlEvent::TouchUpInside);
    view()->addSubview(button);
  }
}

void KLTAccountMainController::performSegue(const std::string& identifier) {
  auto destination = Storyboard::named("Login").instantiate(identifier);
  prepareForSegue(destination);
  // Outside a navigation controller the new screen is simply dropped, though prepareForSegue has
  // already run for it.
  if (auto nav = navigationController()) nav->pushViewController(destination, true);
}

void KLTAccountMainController::prepareForSegue(const std::shared_ptr<ViewController>& destination) {
  // The destination's class decides, not the identifier: the sign-up form fails this cast and
  // records nothing.
  if (std::dynamic_pointer_cast<KLTLoginController>(destination)) device::Analytics::shared().event("start");
}
