/*
 * Hosts a row item's cards in one rounded view and passes presses on it back to the row. The views
 * are built once in the constructor and get their horizontal placement in cellDidLoad. On each
 * appearance the received and sent variants first set the frames from the row's stored height,
 * then the base class stacks the cards and connects the gestures. Disappearing takes the cards out
 * again, so the row can release them or another cell can host them.
 */
#include "timeline/KLTBaseMessageCell.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "ui/KPShareManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Image.h"
#include "timeline/KLTMessageCardLayout.h"
#include "timeline/KLTMessageCellOption.h"
#include "timeline/KLTMessageCellUtil.h"
#include "ui/KLTColor.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPPromptUtil.h"

using views::Rect;
namespace layout = KLTMessageCardLayout;

namespace {

using foundation::localized;

}  // namespace

KLTBaseMessageCell::KLTBaseMessageCell(views::TableViewCellStyle style, std::string reuseIdentifier)
    : KPBaseTableViewCell(style, std::move(reuseIdentifier)) {
  initViews();
}

void KLTBaseMessageCell::initViews() {
  setBackgroundColor(views::Color::clear());
  btnHeader_ = std::make_shared<views::Button>();
  btnHeader_->setImage(views::Image::named("message_head_default"), views::ControlState::Normal);
  btnHeader_->addTarget([this] { onHeaderClick(); }, views::ControlEvent::TouchUpInside);

  vShadow_ = std::make_shared<views::View>();
  vShadow_->setUserInteractionEnabled(false);
  vShadow_->setBackgroundColor(KLTColor::brownColor01());
  vShadow_->layer().setCornerRadius(4);
  vShadow_->setClipsToBounds(true);

  vGesture_ = std::make_shared<KPGestureView>();
  vGesture_->setBackgroundColor(views::Color::white());
  vGesture_->layer().setBorderWidth(0);
  vGesture_->layer().setCornerRadius(4);
  vGesture_->setClipsToBounds(true);

  // The shadow goes in before the card view so that it lies behind it and only its surplus edge
  // shows.
  contentView().addSubview(btnHeader_);
  contentView().addSubview(vShadow_);
  contentView().addSubview(vGesture_);
}

// Also makes the row store the cell height that placeCardView reads later, so it has to run before
// the cell appears. Parts adding up to 120 give a row of 129: 4 above the card, 1 of shadow below
// it and 4 to spare. A total of 20 gives 29 and is raised to 34.
double KLTBaseMessageCell::heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                                          const views::TableFormManager&) {
  auto row = std::dynamic_pointer_cast<KLTBaseMessageItem>(item);
  if (!row) return 34;
  return std::max(row->heightWithSubItems() + 9, 34.0);
}

void KLTBaseMessageCell::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  // Called here because a virtual call from the base constructor would reach the empty base
  // version, not the subclass's frames.
  remakeViews();
  vGesture_->layer().setCornerRadius(4);
  vShadow_->layer().setCornerRadius(4);
}

void KLTBaseMessageCell::cellWillAppear() {
  KPBaseTableViewCell::cellWillAppear();
  loadCard();
}

void KLTBaseMessageCell::cellDidDisappear() {
  KPBaseTableViewCell::cellDidDisappear();
  unloadCard();
}

void KLTBaseMessageCell::placeCardView(double x, double cardWidth, double shadowWidth) {
  auto row = messageItem();
  const double height = row ? row->cellHeight() : 0;
  vGesture_->setFrame({x, 4, cardWidth, height});
  vShadow_->setFrame({x, 4, shadowWidth, height + 1});
}

// Expects part heights already measured by heightWithSubItems, since an unmeasured part has a
// negative height. A first part 40.2 high without margins ends at 41, and a next part with a top
// margin of 14 starts at 55. A part that yields no card still takes up its space.
void KLTBaseMessageCell::loadCard() {
  auto row = messageItem();
  if (!row) return;
  const double width = layout::cardWidth();
  double y = 0, previousBottom = 0;
  for (const auto& part : row->subItems()) {
    auto card = part->useSubCard();
    const double top = y + previousBottom + part->marginTop();
    if (card) {
      card->setFrame({0, top, width, part->subCardHeight()});
      vGesture_->addSubview(card);
    }
    y = top + std::ceil(static_cast<float>(part->subCardHeight()));
    previousBottom = part->marginBottom();
    if (card) card->runCardWillAppear();
    part->loadExtraInfo();
  }
  // A row that is already active is left alone, so its subscribers get no repeat when it scrolls
  // back in.
  if (!row->active()) row->setActive(true);

  // The cell owns the gesture view, so a strong capture in these handlers would form a cycle and
  // keep both alive.
  auto weak = foundation::weak_this(this);
  vGesture_->addOnLongPressAction();
  vGesture_->onLongPressHandler = [weak](KPGestureView& view) {
    if (auto self = weak.lock()) self->onCardLongPress(view);
  };
  vGesture_->addOnClickAction();
  vGesture_->onClickHandler = [weak](KPGestureView& view) {
    if (auto self = weak.lock()) self->onCardClick(view);
  };
}

// Touches only cards that parts already hold, and neither places nor hosts them as loadCard does.
void KLTBaseMessageCell::showCard() {
  auto row = messageItem();
  if (!row) return;
  for (const auto& part : row->subItems()) {
    if (auto card = part->subCard()) card->runCardWillAppear();
  }
}

void KLTBaseMessageCell::unloadCard() {
  // Loops over a copy, because removeFromSuperview changes the live list. Once removed, the cards
  // have no superview, which releaseSubCards requires.
  const auto subviews = vGesture_->subviews();
  for (const auto& view : subviews) {
    if (auto card = std::dynamic_pointer_cast<KLTBaseMessageSubCard>(view)) card->runCardDidDisappear();
    view->removeFromSuperview();
  }
}

void KLTBaseMessageCell::onCardLongPress(KPGestureView&) {
  auto row = messageItem();
  if (!row || !KLTMessageCellUtil::isValidate(row->datasource())) return;
  auto weak = foundation::weak_this(this);
  // The row is looked up when the menu choice is made; if the cell is gone or has no row by then,
  // nothing happens.
  auto rowOf = [weak]() -> std::shared_ptr<KLTBaseMessageItem> {
    auto self = weak.lock();
    return self ? self->messageItem() : nullptr;
  };
  messageOnRevoke(
      [rowOf](const views::DataRecord&) {
        if (auto item = rowOf()) item->onMessageRevoke();
      },
      [rowOf](const views::DataRecord&) {
        if (auto item = rowOf()) item->onMessageCopy();
      });
}

void KLTBaseMessageCell::onCardClick(KPGestureView&) {
  auto row = messageItem();
  if (!row || !KLTMessageCellUtil::isValidate(row->datasource())) return;
  row->onMessageReportShow();
}

void KLTBaseMessageCell::messageOnRevoke(MessageAction revoke, MessageAction copy) {
  auto row = messageItem();
  if (!row) return;
  const views::DataRecord message = row->datasource();
  auto entity = message.object<KLTMessageEntity>();
  const std::string revokeTitle = localized("ALERT_BUTTON_REVOKE");
  const std::string copyTitle = localized("ALERT_BUTTON_COPY");
  std::vector<std::string> titles;
  if (entity && entity->isSender()) titles.push_back(revokeTitle);
  if (entity && !entity->contentWithoutTag().empty()) titles.push_back(copyTitle);
  if (titles.empty()) return;
  // The choice is recognised by its title text, so the two localized titles must differ; with
  // equal ones the copy branch would win.
  KLTMessageMenu::showMenu(titles, [copyTitle, revokeTitle, message, revoke, copy](const std::string& chosen) {
    if (chosen == copyTitle) {
      KLTMessageMenu::copyLater(message);
      if (copy) copy(message);
    } else if (chosen == revokeTitle) {
      if (KLTMessageMenu::mayRevoke(message.valueForKeyPath("created_at")) && revoke) revoke(message);
    }
  });
}

void KLTBaseMessageCell::copyMessageContent(const views::DataRecord& message) {
  KLTMessageMenu::copyMessageContent(message);
}

// ---- the two placements -----------------------------------------------------------------------------------------

void KLTBaseMessageFromCell::remakeViews() {
  // On a 375 wide screen the picture covers 7 to 41 and the card 48 to 356. The height stays 0
  // until cellWillAppear supplies the row's.
  const double W = layout::screenWidth();
  btnHeader()->setFrame({7, 10, 34, 34});
  vGesture()->setFrame({48, 4, W - 67, 0});
  vShadow()->setFrame({48, 4, W - 67, 0});
}

void KLTBaseMessageFromCell::cellWillAppear() {
  const double W = layout::screenWidth();
  placeCardView(48, W - 66.5, W - 67);
  KLTBaseMessageCell::cellWillAppear();
}

void KLTBaseMessageToCell::remakeViews() {
  // Mirror image of the received cell: at 375 wide the card covers 19 to 327 and the picture 334
  // to 368.
  const double W = layout::screenWidth();
  btnHeader()->setFrame({W - 41, 10, 34, 34});
  vGesture()->setFrame({19, 4, W - 67, 0});
  vShadow()->setFrame({19, 4, W - 66.5, 0});
}

void KLTBaseMessageToCell::cellWillAppear() {
  const double W = layout::screenWidth();
  // Here the shadow is the wider one by half a point, whereas in the received cell it is the card.
  placeCardView(19, W - 67, W - 66.5);
  KLTBaseMessageCell::cellWillAppear();
}
