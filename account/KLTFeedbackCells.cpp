/*
 * Lays out the chat's two kinds of message row and a day header box. A row's height is asked for
 * through heightWithItem before or apart from its layout, so both go through the same rowHeight
 * and measure functions; a change to one side alone would leave bubbles that do not fit their
 * rows. Each cell builds its views in cellDidLoad, takes its text from the item's record in
 * cellWillAppear, and computes frames in layoutSubviews. The operator's row also marks its record
 * read as it appears and tells the item's handler.
 */
#include "account/KLTFeedbackCells.h"

#include <algorithm>
#include <cmath>

#include "account/KLTFeedback.h"
#include "platform/views/Text.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"
#include "ui/KLTScreenMetrics.h"
#include "ui/KPButton.h"

using views::Rect;

namespace {

constexpr double kAvatar = 34;
constexpr double kAvatarSide = 10;
// The bubble's distance from the screen edge on the avatar's side.
constexpr double kBubbleSide = 54;
constexpr double kPadding = 10;
// Row heights for one line of text. The operator's 78 is 28 above the bubble, a bubble of 40 and
// 10 below; the user's 59 is 10, a bubble of 39 and 10.
constexpr double kFromOneLine = 78;
constexpr double kToOneLine = 59;
constexpr double kFromBubbleTop = 28;

using KLTScreen::screenWidth;
views::Font textFont() { return views::Font::system(KLTFeedbackMessageCell::kTextFontSize); }

}  // namespace

// ---- shared

KLTFeedbackMessageCell::TextSize KLTFeedbackMessageCell::measure(const std::string& content) {
  // The 138 is what a full-width bubble leaves of the screen: 54 on the avatar's side, 64 on the
  // other and 10 of padding at each end of the text. It must change together with those values and
  // with bubbleInset.
  const double column = screenWidth() - 138;
  const auto size = views::measureText(content, textFont(), column);
  // The height of one character stands for one line. The half point absorbs rounding differences
  // and is far too small to let a second line pass as one.
  const double line = views::measureText("一", textFont()).height;
  return {size.width, size.height, size.height <= line + 0.5};
}

double KLTFeedbackMessageCell::bubbleInset(const TextSize& size) {
  const double w = screenWidth();
  // Short text gets a bubble that hugs it. On a screen 375 wide, text 100 wide gives 375 - 101 -
  // 74 = 200, which leaves 375 - 54 - 200 = 121 for the bubble: the text, 1 spare point and 20 of
  // padding. From 236 up the inset stays at 64 and the bubble at 257.
  return size.width + 1 < w - 138 ? w - (size.width + 1) - 74 : 64;
}

std::string KLTFeedbackMessageCell::contentOf(const std::shared_ptr<views::TableFormItem>& item) {
  auto record = item ? item->datasource().object<KLTFeedbackEntity>() : nullptr;
  return record ? record->content().value_or("") : "";
}

void KLTFeedbackMessageCell::placeText(const Rect& bubbleFrame) {
  // The text's own measured height (not less), centred in the bubble, so that rounding never drops a line.
  const double width = bubbleFrame.width() - 2 * kPadding;
  // With a bubble 40 high and a line of 17, this is max(20, 19) = 20 and the label starts at 10.
  // If the text needs more than the padded space, the label grows evenly into the padding above
  // and below.
  const double height = std::max(bubbleFrame.height() - 2 * kPadding,
                                 std::ceil(views::measureText(contentLabel->text(), textFont(), width).height) + 2);
  contentLabel->setFrame(Rect(kPadding, (bubbleFrame.height() - height) / 2, width, height));
}

void KLTFeedbackMessageCell::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  setSelectionStyle(views::TableViewCellSelectionStyle::None);
  avatarButton = std::make_shared<views::Button>(Rect(0, 0, kAvatar, kAvatar));
  contentView().addSubview(avatarButton);
  // The bubble is not added to the content view here: each subclass does that itself, which lets
  // the operator's row put its shadow view in first.
  bubble = std::make_shared<views::View>();
  bubble->layer().setCornerRadius(4);
  contentLabel = std::make_shared<views::Label>();
  contentLabel->setFont(textFont());
  // Zero lifts the limit on lines, in keeping with measure, which lets the height grow freely.
  contentLabel->setNumberOfLines(0);
  contentLabel->setLineBreakMode(views::LineBreakMode::WordWrap);
  bubble->addSubview(contentLabel);
}

namespace {
// One more line than the first adds its own height.
double rowHeight(const std::shared_ptr<views::TableFormItem>& item, double oneLine) {
  const auto size = KLTFeedbackMessageCell::measure(KLTFeedbackMessageCell::contentOf(item));
  if (size.oneLine) return oneLine;
  // Both heights are rounded up before subtracting. With lines of 16.7, two lines measure 33.4, so
  // an operator's row becomes 78 + 34 - 17 = 95.
  return oneLine + std::ceil(size.height) - std::ceil(views::measureText("一", textFont()).height);
}
}  // namespace

// ---- operator's row

void KLTFeedbackFromCell::cellDidLoad() {
  // The base class must run first, as it creates the avatar, bubble and label that are set up
  // below.
  KLTFeedbackMessageCell::cellDidLoad();
  avatarButton->layer().setCornerRadius(kAvatar / 2);
  avatarButton->setBackgroundColor(views::Color::rgb(217, 217, 217, 0.7));
  avatarButton->setImage(views::Image::named("feedback_service_avatar"));
  KPButton::setFitImageSize(*avatarButton);
  nameLabel = std::make_shared<views::Label>();
  nameLabel->setFont(views::Font::system(12));
  nameLabel->setTextColor(views::Color::rgb(140, 137, 133));
  contentView().addSubview(nameLabel);
  shadowView = std::make_shared<views::View>();
  shadowView->setBackgroundColor(views::Color::white());
  shadowView->layer().setCornerRadius(4);
  shadowView->layer().setShadowColor(views::Color::black());
  shadowView->layer().setShadowOpacity(0.12);
  shadowView->layer().setShadowOffset({0, 1});
  shadowView->layer().setShadowRadius(1);
  // Added before the bubble so that it lies behind it. layoutSubviews gives both the same frame,
  // so just the shadow shows around the bubble's edge.
  contentView().addSubview(shadowView);
  bubble->setBackgroundColor(views::Color::white());
  contentLabel->setTextColor(KLTColor::blackColor01());
  contentView().addSubview(bubble);
}

void KLTFeedbackFromCell::cellWillAppear() {
  KLTFeedbackMessageCell::cellWillAppear();
  auto record = item() ? item()->datasource().object<KLTFeedbackEntity>() : nullptr;
  nameLabel->setText(record ? record->system_user_name().value_or("") : "");
  contentLabel->setText(record ? record->content().value_or("") : "");
  // The frames depend on the text just set, so they are computed now; the badge below also needs
  // the bubble in place.
  layoutSubviews();
  auto fromItem = itemAs<KLTFeedbackFromItem>();
  // The item's flag is checked besides the record because markRead is queued: a row that appears
  // again before the write has run would otherwise be marked and badged twice.
  if (record && !record->read() && !(fromItem && fromItem->markedRead)) {
    KLTFeedback::markRead(record);
    showBadgeInView(bubble);
    if (fromItem) {
      // Set before the handler runs, so that the item already counts as marked if the handler
      // leads back to this row.
      fromItem->markedRead = true;
      if (fromItem->onMarkReadHandler) fromItem->onMarkReadHandler();
    }
  }
}

void KLTFeedbackFromCell::layoutSubviews() {
  KLTFeedbackMessageCell::layoutSubviews();
  const double w = bounds().width();
  const auto size = measure(contentLabel->text());
  const double height = rowHeight(item(), kFromOneLine);
  avatarButton->setFrame(Rect(kAvatarSide, kAvatarSide, kAvatar, kAvatar));
  nameLabel->setFrame(Rect(kBubbleSide, 8, w - kBubbleSide - 64, 16));
  // The inset is worked out from the screen's width but the frame from the row's. In a row still
  // narrower than the screen the difference can fall below zero, hence the lower bounds.
  const Rect frame(kBubbleSide, kFromBubbleTop, std::max(0.0, w - kBubbleSide - bubbleInset(size)),
                   std::max(0.0, height - kFromBubbleTop - kPadding));
  bubble->setFrame(frame);
  shadowView->setFrame(frame);
  placeText(frame);
  // The row is filled at a provisional width and laid out again at the table's: the dot keeps to the bubble.
  placeBadge();
}

double KLTFeedbackFromCell::heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                                           const views::TableFormManager&) {
  return rowHeight(item, kFromOneLine);
}

// ---- user's row

void KLTFeedbackToCell::cellDidLoad() {
  KLTFeedbackMessageCell::cellDidLoad();
  avatarButton->setImage(views::Image::named("feedback_user_avatar"));
  KPButton::setFitImageSize(*avatarButton);
  bubble->setBackgroundColor(KLTColor::blueColor01());
  contentLabel->setTextColor(views::Color::white());
  contentView().addSubview(bubble);
}

void KLTFeedbackToCell::cellWillAppear() {
  KLTFeedbackMessageCell::cellWillAppear();
  contentLabel->setText(contentOf(item()));
  layoutSubviews();
}

void KLTFeedbackToCell::layoutSubviews() {
  KLTFeedbackMessageCell::layoutSubviews();
  const double w = bounds().width();
  const auto size = measure(contentLabel->text());
  const double height = rowHeight(item(), kToOneLine);
  avatarButton->setFrame(Rect(w - kAvatarSide - kAvatar, kAvatarSide, kAvatar, kAvatar));
  const double inset = bubbleInset(size);
  // The operator's layout mirrored: the inset is now the left edge, and the right edge stays 54
  // from the row's end whatever the text's length.
  const Rect frame(inset, kPadding, std::max(0.0, w - kBubbleSide - inset), std::max(0.0, height - 2 * kPadding));
  bubble->setFrame(frame);
  placeText(frame);
}

double KLTFeedbackToCell::heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                                         const views::TableFormManager&) {
  return rowHeight(item, kToOneLine);
}

// ---- day header view

KLTFeedbackTimeHeader::KLTFeedbackTimeHeader(const Rect& frame) : views::View(frame) {
  setBackgroundColor(views::Color::clear());
  vContainer = std::make_shared<views::View>();
  vContainer->setBackgroundColor(views::Color::rgb(0, 0, 0, 0.12));
  vContainer->layer().setCornerRadius(4);
  addSubview(vContainer);
  labTime = std::make_shared<views::Label>();
  labTime->setFont(views::Font::system(12));
  labTime->setTextColor(views::Color::white());
  labTime->setTextAlignment(views::TextAlignment::Center);
  vContainer->addSubview(labTime);
}

void KLTFeedbackTimeHeader::setTime(const std::string& time) {
  time_ = time;
  labTime->setText(time);
  // The box is as wide as its text, so a new time needs a new layout and not just a new label
  // text.
  setNeedsLayout();
}

void KLTFeedbackTimeHeader::layoutSubviews() {
  views::View::layoutSubviews();
  // Leaves 8 points on each side of the text. Text 60 wide gives a box of 76, which starts at 122
  // in a header 320 wide.
  const double width = views::measureText(time_, labTime->font()).width + 16;
  vContainer->setFrame(Rect((bounds().width() - width) / 2, (bounds().height() - 20) / 2, width, 20));
  labTime->setFrame(vContainer->bounds());
}
