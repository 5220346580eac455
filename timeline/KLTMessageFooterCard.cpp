/*
 * Shows the bottom strip of a message card, a view-count text on the left and a comment button on
 * the right, and keeps that text current. The item prepares the text from the stored record and,
 * while observed, rebuilds it and reloads whenever the record's look count changes. The card owns
 * only the two buttons: it reads the text from the item each time it appears and hands taps back
 * to it. Loading extra info asks the message manager for the looks and reports one, at a limited
 * rate for each item. The card's buttons must exist before it appears, so they are built on load.
 */
#include "timeline/KLTMessageFooterCard.h"

#include <chrono>

#include "msgservice/KLTMessageManager.h"
#include "platform/di/Container.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Image.h"
#include "timeline/KLTBaseMessageItem.h"
#include "timeline/KLTMessageCardLayout.h"
#include "timeline/KLTMessageCellUtil.h"

using views::Rect;
namespace layout = KLTMessageCardLayout;

namespace {
constexpr auto kFooterReloadInterval = std::chrono::seconds(120);
}  // namespace

// ---- part -------------------------------------------------------------------------------------------------------

KLTMessageFooterItem::~KLTMessageFooterItem() { changeLooksUserDispose_.dispose(); }

void KLTMessageFooterItem::pretreatData() { viewer_ = KLTMessageCellUtil::messageViewsText(datasource()); }

// Drops the earlier subscription first, so a repeated call leaves one and not two. A message that
// fails isValidate gets no subscription; it needs another call once it is valid.
void KLTMessageFooterItem::addObserver() {
  changeLooksUserDispose_.dispose();
  auto entity = message();
  if (!entity || !KLTMessageCellUtil::isValidate(datasource())) return;
  auto weak = foundation::weak_this(this);
  changeLooksUserDispose_ =
      entity->didChangeLooksUserCount().subscribe([weak](const std::optional<foundation::Json>&) {
        auto self = weak.lock();
        if (!self) return;
        // The text is rebuilt before the reload because the card reads viewer(), which would
        // otherwise still hold the old count.
        self->pretreatData();
        self->reloadData();
      });
}

void KLTMessageFooterItem::removeObserver() { changeLooksUserDispose_.dispose(); }

rx::Signal<views::DataRecord> KLTMessageFooterItem::didCommentClick() const {
  return messageAtEachCall(callsOf(commentHook_), [] { recordRoleEvent("card-clickcomment"); });
}

rx::Signal<views::DataRecord> KLTMessageFooterItem::didViewCountClick() const {
  return messageAtEachCall(callsOf(viewsHook_), [] { recordRoleEvent("card-clickhavelook"); });
}

void KLTMessageFooterItem::loadExtraInfo() {
  // A message that is not sent yet has no server id to ask about; its first load waits until it is sent.
  if (!KLTMessageCellUtil::isValidate(datasource())) return;
  const auto now = dispatch::now();
  // A load at 12:00:00 blocks calls up to 12:01:59; at exactly 12:02:00 the strict comparison lets
  // the next one through.
  if (latestDate_ && *latestDate_ + kFooterReloadInterval > now) return;
  // Stamped before the requests go out, and their errors are ignored, so a failed load also waits
  // the full interval before it is tried again.
  latestDate_ = now;
  loadLookStudentCount();
  sendLook();
}

// Nothing is taken from the reply here: viewer_ changes only in pretreatData, which the
// subscription of addObserver runs again. The manager may return no signal, and then there is
// nothing to subscribe to.
void KLTMessageFooterItem::loadLookStudentCount() {
  auto manager = di::getBeanFromDIContainer<KLTMessageManager>();
  if (auto signal = manager->loadMessageLooks(message())) signal->subscribe([](const foundation::Json&) {}, [](const foundation::Error&) {});
}

// The student id comes from the row that holds this part; without a row the look is sent with no
// student.
void KLTMessageFooterItem::sendLook() {
  auto row = messageItem();
  auto manager = di::getBeanFromDIContainer<KLTMessageManager>();
  if (auto signal = manager->sendMessageLook(message(), row ? row->studentId() : std::nullopt))
    signal->subscribe([](const foundation::Json&) {}, [](const foundation::Error&) {});
}

// ---- card -------------------------------------------------------------------------------------------------------

double KLTMessageFooterCard::heightWithSubItem(const KLTBaseMessageSubItem&) { return 38; }

void KLTMessageFooterCard::cardDidLoad() {
  KLTBaseMessageSubCard::cardDidLoad();
  initViews();
}

void KLTMessageFooterCard::cardWillAppear() {
  KLTBaseMessageSubCard::cardWillAppear();
  showViews();
}

void KLTMessageFooterCard::onCommentClick() {
  if (auto part = itemAs<KLTMessageFooterItem>()) part->onCommentClick();
}

void KLTMessageFooterCard::onViewsClick() {
  if (auto part = itemAs<KLTMessageFooterItem>()) part->onViewsClick();
}

void KLTMessageFooterCard::initViews() {
  const double W = layout::screenWidth();
  auto weak = foundation::weak_this(this);
  btnComment_ = std::make_shared<views::Button>(Rect{W - 111, 0, 44, 38});
  btnComment_->setImage(views::Image::named("message_reply_btn"), views::ControlState::Normal);
  btnComment_->setImageContentMode(views::ContentMode::ScaleAspectFit);
  btnComment_->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->onCommentClick();
      },
      views::ControlEvent::TouchUpInside);
  addSubview(btnComment_);

  // Ends 14 short of the comment button: on a screen 375 wide it covers 0 to 250 and the comment
  // button 264 to 308, so their touch areas don't overlap.
  btnView_ = std::make_shared<views::Button>(Rect{0, 0, W - 125, 38});
  btnView_->setContentHorizontalAlignment(views::ContentHorizontalAlignment::Left);
  // 14 of space on each side of the text, so it starts in the text column.
  btnView_->setContentEdgeInsets({0, 14, 0, 14});
  btnView_->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->onViewsClick();
      },
      views::ControlEvent::TouchUpInside);
  addSubview(btnView_);
}

void KLTMessageFooterCard::showViews() {
  if (auto part = itemAs<KLTMessageFooterItem>()) btnView_->setAttributedTitle(part->viewer());
}
