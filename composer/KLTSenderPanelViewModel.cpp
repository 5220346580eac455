#include "composer/KLTSenderPanelViewModel.h"

#include "platform/views/Image.h"
#include "platform/views/ViewController.h"

void KLTSenderPanelViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  button_ = std::make_shared<views::Button>();
  button_->setFrame(views::Rect(0, 0, kButtonSize, kButtonSize));
  button_->setImage(views::Image::named("message_send_btn"));
  setView(button_);
  if (controller) controller->view()->addSubview(button_);
}
