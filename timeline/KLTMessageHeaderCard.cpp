/*
 * Draws the top strip of a message card: the sender's name, the time, and an area for the state of
 * sending. The item prepares the two texts and watches the record's send state, reloading the cell
 * on a change, after which the card reads the state again when it appears. A tap on the failed
 * state travels from the loading view through its handler to the card, then to the item, whose own
 * subscription to the resend signal passes the message to the sender manager. Resending therefore
 * works only while the item is observed.
 */
#include "timeline/KLTMessageHeaderCard.h"

#include <cmath>

#include "msgservice/KLTSenderPool.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Image.h"
#include "timeline/KLTMessageCardLayout.h"
#include "timeline/KLTMessageCellUtil.h"
#include "ui/KLTColor.h"

using views::Rect;
namespace layout = KLTMessageCardLayout;

// ---- state area -------------------------------------------------------------------------------------------------

KLTMessageLoadingView::KLTMessageLoadingView(const Rect& frame) : View(frame) { initViews(); }

// The reload button fills the whole area and is added first. The icon, the label and the spinner
// lie above it with user interaction off, so a tap on them still reaches the button. Icon and
// spinner share one frame, which is why the states never show both.
void KLTMessageLoadingView::initViews() {
  const double w = std::ceil(frame().width()), h = std::ceil(frame().height());
  btnReload_ = std::make_shared<views::Button>(Rect{0, 0, w, h});
  btnReload_->addTarget([this] { onReLoadClick(); }, views::ControlEvent::TouchUpInside);
  addSubview(btnReload_);

  ivReload_ = std::make_shared<views::ImageView>(Rect{w - 30, (h - 16) / 2, 16, 16});
  ivReload_->setImage(views::Image::named("message_loading"));
  ivReload_->setUserInteractionEnabled(false);
  addSubview(ivReload_);

  labTitle_ = std::make_shared<views::Label>(Rect{14, 0, w - 48, h});
  labTitle_->setText("重试");
  labTitle_->setFont(views::Font::system(11));
  labTitle_->setTextColor(KLTColor::redColor01());
  labTitle_->setUserInteractionEnabled(false);
  addSubview(labTitle_);

  vLoading_ = std::make_shared<GPLoadingView>(Rect{w - 30, (h - 16) / 2, 16, 16});
  vLoading_->setLineColor(views::Color::rgb(217, 217, 217));
  vLoading_->setLineWidth(1);
  vLoading_->setBackgroundColor(views::Color::clear());
  vLoading_->setUserInteractionEnabled(false);
  addSubview(vLoading_);
}

// Only 1 and 2 have a meaning of their own; 0 and every other value show the spinner.
void KLTMessageLoadingView::setState(std::uint64_t state) {
  state_ = state;
  if (state == 1) successState();
  else if (state == 2) failState();
  else loadingState();
}

// Hides the whole area and leaves the children's hidden flags as they were. The other two states
// therefore set the flag of every child again and don't rely on what came before.
void KLTMessageLoadingView::successState() {
  setHidden(true);
  vLoading_->stopAnimation();
}

void KLTMessageLoadingView::loadingState() {
  setHidden(false);
  btnReload_->setHidden(true);
  labTitle_->setHidden(true);
  ivReload_->setHidden(true);
  vLoading_->setHidden(false);
  vLoading_->startAnimation();
}

void KLTMessageLoadingView::failState() {
  setHidden(false);
  vLoading_->stopAnimation();
  vLoading_->setHidden(true);
  btnReload_->setHidden(false);
  labTitle_->setHidden(false);
  ivReload_->setHidden(false);
}

void KLTMessageLoadingView::onReLoadClick() {
  if (onLoadingHandler) onLoadingHandler();
}

// ---- part -------------------------------------------------------------------------------------------------------

KLTMessageHeaderItem::~KLTMessageHeaderItem() {
  stateDispose_.dispose();
  resendDispose_.dispose();
}

void KLTMessageHeaderItem::pretreatData() {
  sender_ = KLTMessageCellUtil::messageSenderFromText(datasource());
  time_ = KLTMessageCellUtil::messageSenderTime(datasource());
}

// Both subscriptions are replaced, so a repeated call can't make one tap resend the message twice.
// The state subscription needs an entity; the resend one is made even without it.
void KLTMessageHeaderItem::addObserver() {
  stateDispose_.dispose();
  resendDispose_.dispose();
  auto weak = foundation::weak_this(this);
  if (auto entity = message()) {
    stateDispose_ = entity->didChangeSendState().subscribe([weak](const std::optional<foundation::Json>&) {
      // The cell is reloaded and not just the texts, since the state isn't cached in this part:
      // showState reads it from the record.
      if (auto self = weak.lock()) self->reloadCell();
    });
  }
  resendDispose_ = didResendClick().subscribe([weak](const views::DataRecord& message) {
    if (auto self = weak.lock()) self->resendMessage(message);
  });
}

void KLTMessageHeaderItem::removeObserver() {
  stateDispose_.dispose();
  resendDispose_.dispose();
}

rx::Signal<views::DataRecord> KLTMessageHeaderItem::didSenderNameClick() const {
  return messageAtEachCall(callsOf(nameHook_), [] { recordRoleEvent("card-clickname"); });
}

rx::Signal<views::DataRecord> KLTMessageHeaderItem::didResendClick() const {
  return messageAtEachCall(callsOf(resendHook_), [] {});
}

void KLTMessageHeaderItem::resendMessage(const views::DataRecord& message) {
  KLTSenderManager::sendMessage(message.object<KLTMessageEntity>());
}

// ---- card -------------------------------------------------------------------------------------------------------

double KLTMessageHeaderCard::heightWithSubItem(const KLTBaseMessageSubItem&) { return 42; }

// The item has to be set by now, because initViews measures the sender's name to place the name
// button and the time label.
void KLTMessageHeaderCard::cardDidLoad() {
  KLTBaseMessageSubCard::cardDidLoad();
  initViews();
}

void KLTMessageHeaderCard::cardWillAppear() {
  KLTBaseMessageSubCard::cardWillAppear();
  showName();
  if (auto part = item()) showState(part->datasource());
}

void KLTMessageHeaderCard::onNameClick() {
  if (auto part = itemAs<KLTMessageHeaderItem>()) part->onNameClick();
}

void KLTMessageHeaderCard::onResendClick() {
  if (auto part = itemAs<KLTMessageHeaderItem>()) part->onResendClick();
}

void KLTMessageHeaderCard::initViews() {
  const double W = layout::screenWidth();
  vState_ = std::make_shared<KLTMessageLoadingView>(Rect{W - 137, 0, 70, 42});
  auto weak = foundation::weak_this(this);
  vState_->onLoadingHandler = [weak] {
    if (auto self = weak.lock()) self->onResendClick();
  };
  addSubview(vState_);

  auto header = itemAs<KLTMessageHeaderItem>();
  const std::string sender = header ? header->sender() : std::string();
  const views::Font font = views::Font::system(11);
  const double half = (W - 95) / 2;
  // The name gets its text width, at most half of what remains after 95, plus 1. On a screen 375
  // wide half is 140: a name measuring 60 gets 61, and one measuring 300 gets 141.
  const double nameWidth = std::min(layout::textWidth(sender, font, half), half) + 1;
  btnName_ = std::make_shared<views::Button>(Rect{14, 0, nameWidth, 42});
  btnName_->setContentHorizontalAlignment(views::ContentHorizontalAlignment::Left);
  btnName_->setTitleFont(font);
  btnName_->setTitleColor(KLTColor::blueColor01());
  btnName_->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->onNameClick();
      },
      views::ControlEvent::TouchUpInside);
  addSubview(btnName_);

  const double timeX = 14 + std::ceil(nameWidth);
  // The time fills the space from the name to the state area, which starts at W - 137. With W at
  // 375 and a name width of 141 it starts at 155 and is 83 wide.
  labTime_ = std::make_shared<views::Label>(Rect{timeX, 0, W - 137 - timeX, 42});
  labTime_->setFont(font);
  labTime_->setTextColor(KLTColor::grayColor03());
  labTime_->setTextAlignment(views::TextAlignment::Left);
  addSubview(labTime_);
}

void KLTMessageHeaderCard::showName() {
  auto header = itemAs<KLTMessageHeaderItem>();
  if (!header) return;
  btnName_->setTitle(header->sender());
  labTime_->setText(header->time());
}

// A missing or unreadable state becomes 0, and a negative one turns into a huge unsigned value;
// both end in the loading state.
void KLTMessageHeaderCard::showState(const views::DataRecord& message) {
  auto state = message.valueForKeyPath("state");
  const std::int64_t value = state ? foundation::json::int64Value(*state).value_or(0) : 0;
  vState_->setState(static_cast<std::uint64_t>(value));
}
