/*
 * Builds the two views of a one-time help and adds each to the given parent. The popover is placed
 * from the bubble's frame, so the bubble has to be made and positioned first. Neither view gets a
 * tag or a tap handler here; the caller sets both.
 */
#include "status/KLTConfirmHelp.h"

#include <algorithm>
#include <limits>

#include "platform/foundation/Bundle.h"
#include "platform/views/Window.h"
#include "ui/Border.h"
#include "ui/KLTPopoverView.h"
#include "ui/KPGestureView.h"

namespace KLTConfirmHelp {

std::shared_ptr<KPGestureView> makeBubble(const views::Rect& frame, const std::shared_ptr<views::View>& parent) {
  auto bubble = std::make_shared<KPGestureView>();
  bubble->setFrame(frame);
  bubble->setBackgroundColor(views::Color::clear());
  Border::setBorderWidth(*bubble, 0, std::nullopt, frame.width() / 2);
  bubble->addOnClickAction();
  parent->addSubview(bubble);
  return bubble;
}

std::shared_ptr<KLTPopoverView> makePopover(const std::string& key, bool mirror, const KPGestureView& bubble,
                                            const std::shared_ptr<views::View>& parent, double minimumTop) {
  auto popover =
      std::make_shared<KLTPopoverView>(views::Rect(0, 0, views::Screen::main().size().width / 2, 40), 0);
  popover->setArcPaddingMirrorDirection(mirror);
  popover->setArcPaddingInDirection(kArcPadding);
  popover->setTextEdgeInsets({16, 16, 16, 16});
  popover->setPopMessage(foundation::Bundle::main().localizedString(key));
  parent->addSubview(popover);
  // The text wraps within half the screen's width, the width the popover is made with.
  const double half = views::Screen::main().size().width / 2;
  const auto size = popover->sizeThatFits({half, std::numeric_limits<double>::infinity()});
  const double w = std::max(32.0, size.width), h = std::max(32.0, size.height);
  const double centre = bubble.frame().midX();
  // Places the arrow under the bubble's centre. With the centre at 300 and a width of 120,
  // mirrored gives x = 300 + 16 - 120 = 196, so the right edge is at 316 and the arrow, 16 inside
  // it, at 300; unmirrored gives x = 284.
  const double x = mirror ? centre + kArcPadding - w : centre - kArcPadding;
  popover->setFrame(views::Rect(x, std::max(bubble.frame().maxY() + 4, minimumTop), w, h));
  return popover;
}

}  // namespace KLTConfirmHelp
