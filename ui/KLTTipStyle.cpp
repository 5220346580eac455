#include "ui/KLTTipStyle.h"

namespace KLTTipStyle {

std::shared_ptr<views::TipBubble> bubble(const std::string& text, views::TextAlignment alignment) {
  auto tip = std::make_shared<views::TipBubble>(text);
  tip->setBubbleColor(views::Color::rgb(67, 69, 75).withAlpha(0.9));
  tip->setTextColor(views::Color::white());
  tip->setTextFont(views::Font::system(12));
  tip->setSidePadding(8);
  tip->setDismissOnTap(false);
  tip->setTextAlignment(alignment);
  return tip;
}

}  // namespace KLTTipStyle
