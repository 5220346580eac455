#include "status/KLTLatestCommentViewModel.h"

#include "platform/views/View.h"
#include "platform/views/Window.h"

void KLTLatestCommentViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  auto footer =
      std::make_shared<views::View>(views::Rect(0, 0, views::Screen::main().size().width, kFooterHeight));
  footer->setBackgroundColor(views::Color::clear());
  setView(footer);
}
