#include "status/KLTMessageCommentCard.h"

#include <cfloat>
#include <cmath>
#include <numbers>

#include "frame/CollectionHelpers.h"
#include "frame/StringHelpers.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Window.h"
#include "status/KLTCommentShared.h"
#include "timeline/KLTMessageCommentItem.h"
#include "ui/KLTColor.h"
#include "ui/KLTScreenMetrics.h"
#include "ui/KPButton.h"
#include "ui/KPLabel.h"

using KLTCommentShared::nonEmpty;
using views::Rect;

namespace {

constexpr double kSide = 14;
views::Font commentFont() { return views::Font::system(12); }
using KLTScreen::screenWidth;

}  // namespace

// ---- the comment view

KLTCommentView::KLTCommentView(const Rect& frame) : views::View(frame) {
  setBackgroundColor(views::Color::clear());
  initExpandView();
  setClipsToBounds(true);
}

void KLTCommentView::initExpandView() {
  const double w = std::ceil(bounds().width());
  btnMore = std::make_shared<views::Button>(Rect(kSide, 0, w - 2 * kSide, kExpandRowHeight));
  btnMore->setBackgroundColor(views::Color::clear());
  btnMore->addTarget([this] {
    if (onExpand) onExpand(!isExpand);
  }, views::ControlEvent::TouchUpInside);
  addSubview(btnMore);
  vMore = std::make_shared<views::View>(Rect(kSide, 0, w - 2 * kSide, kExpandRowHeight));
  vMore->setUserInteractionEnabled(false);
  vMore->setClipsToBounds(true);
  labTitle = std::make_shared<views::Label>();
  labTitle->setFont(views::Font::system(11));
  labTitle->setTextColor(KLTColor::blueColor01());
  vMore->addSubview(labTitle);
  ivArrow = std::make_shared<views::ImageView>(Rect(0, 0, 5, 3));
  ivArrow->setImage(views::Image::named("arrow_down_icon"));
  ivArrow->setContentMode(views::ContentMode::ScaleAspectFit);
  vMore->addSubview(ivArrow);
  addSubview(vMore);
}

void KLTCommentView::updateFrame(const Rect& frame) {
  setFrame(frame);
  const double w = std::ceil(bounds().width());
  Rect more = vMore->frame();
  more.size.width = w - 2 * kSide;
  vMore->setFrame(more);
  btnMore->setFrame(Rect(kSide, 0, w - 2 * kSide, kExpandRowHeight));
}

void KLTCommentView::showOrHideExpandView(std::size_t count) {
  Rect more = vMore->frame();
  if (count > kCollapsedCount) {
    vMore->setHidden(false);
    btnMore->setHidden(false);
    more.size.height = kExpandRowHeight;
    vMore->setFrame(more);
    const std::string title = foundation::str::format("共%d条回复", {static_cast<std::int64_t>(count)});
    labTitle->setText(title);
    const double width = views::measureText(title, labTitle->font(), more.width()).width;
    labTitle->setFrame(Rect((more.width() - width) / 2, 0, width, kExpandRowHeight));
    ivArrow->setCenter({labTitle->frame().maxX() + 4 + 3, kExpandRowHeight / 2});
  } else {
    vMore->setHidden(true);
    btnMore->setHidden(true);
    more.size.height = 0;
    vMore->setFrame(more);
  }
}

std::vector<KLTCommentEntityPtr> KLTCommentView::showArray(const std::vector<KLTCommentEntityPtr>& comments,
                                                           bool expand) {
  if (comments.size() <= kCollapsedCount || expand) return comments;
  return {comments.end() - kCollapsedCount, comments.end()};
}

views::AttributedString KLTCommentView::showCommentText(const KLTCommentEntityPtr& comment) {
  views::TextAttributes name, text;
  name.font = text.font = commentFont();
  name.color = KLTColor::blueColor01();
  text.color = KLTColor::grayColor03();
  std::vector<AttributeParam> runs;
  if (!comment) return {};
  if (nonEmpty(comment->from_user_id())) runs.emplace_back(comment->from_user_name(), name);
  if (nonEmpty(comment->to_user_id())) {
    runs.emplace_back(foundation::Bundle::main().localizedString("TEXT_COMMENT_REPLY"), text);
    runs.emplace_back(comment->to_user_name(), name);
  }
  runs.emplace_back("：" + comment->content().value_or(""), text);
  return KPAdditional::attributeStringWithParams(runs);
}

double KLTCommentView::commentTextHeight(const KLTCommentEntityPtr& comment) {
  return Additional::sizeWithFont(showCommentText(comment).text(), commentFont(), {screenWidth() - 95, DBL_MAX})
             .height +
         9;
}

double KLTCommentView::commentViewHeight(const std::vector<KLTCommentEntityPtr>& comments, bool expand) {
  return commentViewHeight(comments.size(), showArray(comments, expand));
}

double KLTCommentView::commentViewHeight(std::size_t count, const std::vector<KLTCommentEntityPtr>& shown) {
  if (count == 0) return 0;
  double height = count > kCollapsedCount ? kExpandRowHeight : 0;
  for (const auto& comment : shown) height += commentTextHeight(comment);
  return std::trunc(height) + 1;
}

void KLTCommentView::showComments(const std::vector<KLTCommentEntityPtr>& comments, bool expand) {
  showComments(comments.size(), showArray(comments, expand), expand);
}

void KLTCommentView::showComments(std::size_t count, const std::vector<KLTCommentEntityPtr>& shown, bool expand) {
  isExpand = expand;
  for (const auto& label : labels) label->removeFromSuperview();
  labels.clear();
  showOrHideExpandView(count);
  ivArrow->setTransform(expand ? views::AffineTransform::rotation(std::numbers::pi) : views::AffineTransform());
  double y = vMore->frame().y() + std::ceil(vMore->frame().height());
  const double w = std::ceil(bounds().width());
  for (const auto& comment : shown) {
    const double height = commentTextHeight(comment);
    auto label = std::make_shared<KPLabel>(Rect(kSide, y, w - 2 * kSide, height));
    label->setFont(commentFont());
    label->setNumberOfLines(0);
    label->setAttributedText(showCommentText(comment));
    setOnClickSubString(comment, *label);
    setOnLongPress(comment, *label);
    addSubview(label);
    labels.push_back(label);
    y += std::ceil(height);
  }
}

void KLTCommentView::setOnClickSubString(const KLTCommentEntityPtr& comment, KPLabel& label) {
  auto weak = foundation::weak_this(this);
  label.addClickableStrings(std::vector<std::string>{}, [weak, comment](KPLabel& tapped, const std::optional<std::string>&) {
    auto self = weak.lock();
    if (self && self->onCommentAtClickHandler)
      self->onCommentAtClickHandler(comment, tapped.shared_from_this());
  });
}

void KLTCommentView::setOnLongPress(const KLTCommentEntityPtr& comment, KPLabel& label) {
  auto weak = foundation::weak_this(this);
  label.addLongPressHandler([weak, comment](KPLabel&) {
    auto self = weak.lock();
    if (self && self->onCommentLongPressHandler) self->onCommentLongPressHandler(comment);
  });
}

// ---- the card

double KLTMessageCommentCard::heightWithSubItem(const KLTBaseMessageSubItem& item) {
  const auto* commentItem = dynamic_cast<const KLTMessageCommentItem*>(&item);
  const auto shown = KLTMessageCommentItem::commentsToShow(item.message(), commentItem && commentItem->isExpand());
  if (commentItem) commentItem->commentsMeasured(shown);
  if (shown.count == 0) return 0;
  return std::trunc(KLTCommentView::commentViewHeight(shown.count, shown.comments)) + 23;
}

void KLTMessageCommentCard::initViews() {
  if (vComment) vComment->removeFromSuperview();
  vComment.reset();
  setBackgroundColor(KLTColor::blueColor03());
  auto part = item();
  const double height = part ? part->subCardHeight() : 0;
  vComment = std::make_shared<KLTCommentView>(Rect(0, 11, screenWidth() - 67, std::max(0.0, height - 11)));
  addSubview(vComment);
}

void KLTMessageCommentCard::cardWillAppear() {
  KLTBaseMessageSubCard::cardWillAppear();
  auto part = item();
  showComment(part ? part->message() : nullptr);
}

void KLTMessageCommentCard::showComment(const KLTMessageEntityPtr& message) {
  initViews();
  auto part = itemAs<KLTMessageCommentItem>();
  const bool expand = part && part->isExpand();
  const auto shown = KLTMessageCommentItem::commentsToShow(message, expand);
  if (part) part->commentsShown(shown);
  vComment->showComments(shown.count, shown.comments, expand);
  auto weak = foundation::weak_this(this);
  vComment->onExpand = [weak](bool expand) {
    if (auto self = weak.lock()) self->onExpandClick(expand);
  };
  vComment->onCommentAtClickHandler = [weak](const KLTCommentEntityPtr& comment,
                                             const std::shared_ptr<views::View>& sender) {
    auto self = weak.lock();
    if (!self) return;
    if (auto part = self->itemAs<KLTMessageCommentItem>()) part->onCommentClick(comment, sender);
  };
  vComment->onCommentLongPressHandler = [weak](const KLTCommentEntityPtr& comment) {
    auto self = weak.lock();
    if (!self) return;
    if (auto part = self->itemAs<KLTMessageCommentItem>()) part->onCommentLongPress(comment);
  };
}

void KLTMessageCommentCard::onExpandClick(bool expand) {
  auto part = itemAs<KLTMessageCommentItem>();
  if (!part || part->isExpand() == expand) return;
  part->setIsExpand(expand);
  part->setSubCardHeight(-1);
  part->reloadCell();
}

// ---- the footer

KLTMessageCommentFooter::KLTMessageCommentFooter(const Rect& frame) : views::View(frame) {
  button = std::make_shared<views::Button>();
  KPButton::setNormalColor(*button, KLTColor::blueColor01(), KLTColor::blueColor02(), 4);
  button->addTarget([this] {
    if (onSelectHandler) onSelectHandler(unreadCount_);
  }, views::ControlEvent::TouchUpInside);
  addSubview(button);
  labCount = std::make_shared<views::Label>();
  labCount->setFont(views::Font::system(11));
  labCount->setTextColor(views::Color::white());
  labCount->setBackgroundColor(views::Color::clear());
  labCount->setUserInteractionEnabled(false);
  addSubview(labCount);
  // A provisional count; the owner sets the real one at once.
  setUnreadCount(1);
}

void KLTMessageCommentFooter::setUnreadCount(std::int64_t count) {
  unreadCount_ = count;
  labCount->setText(foundation::str::format("%d条新回复...", {count}));
  labCount->setHidden(count <= 0);
  button->setHidden(count <= 0);
  setNeedsLayout();
}

void KLTMessageCommentFooter::layoutSubviews() {
  views::View::layoutSubviews();
  const auto size = views::measureText(labCount->text(), labCount->font());
  const Rect label((bounds().width() - size.width) / 2, (bounds().height() - size.height) / 2, size.width,
                   size.height);
  labCount->setFrame(label);
  button->setFrame(Rect(label.x() - 8, label.y() - 8, label.width() + 16, label.height() + 16));
}
