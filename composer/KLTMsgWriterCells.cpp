/*
 * Supplies the table rows of a message editor: a text row, a picture grid and a homework row. The
 * text row turns text view events into calls on a weakly held delegate, which decides whether
 * editing or a move to another row may go ahead. The attachment rows are rebuilt by renderView
 * from their data record and report add and delete taps through handlers with a type number, 2 for
 * pictures and 1 for homework. Their layoutSubviews places what renderView built and may then put
 * a tip bubble into the superview, so bubbles have to be taken down separately from the row.
 */
#include "composer/KLTMsgWriterCells.h"

#include <cmath>
#include <map>

#include "cards/KLTMessageHomeworkCard.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/Layer.h"
#include "platform/views/Painter.h"
#include "platform/views/ScrollView.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"
#include "ui/KLTPopoverView.h"
#include "ui/KLTScreenMetrics.h"
#include "ui/ViewPop.h"

using views::Rect;

namespace {
using KLTScreen::pixel;
using KLTScreen::screenWidth;
}  // namespace

// ---- base writer cell ----

KLTBaseWriterCell::KLTBaseWriterCell(views::TableViewCellStyle style, std::string reuseIdentifier, std::uint64_t type)
    : views::TableViewCell(style, std::move(reuseIdentifier)), currentWriterType_(type),
      nextWriterType_(type == 2 ? 2 : 0) {}

// Type 2 is followed by another 2 and every other type by 0, the same rule the constructor
// applies; here the row is drawn again as well.
void KLTBaseWriterCell::updateCurrentCellType(std::uint64_t type) {
  currentWriterType_ = type;
  nextWriterType_ = type == 2 ? 2 : 0;
  renderView();
}

void KLTBaseWriterCell::beginEdit() {
  if (auto d = delegate.lock()) d->msgWriterBeginEdit(*this);
}
void KLTBaseWriterCell::endEdit() {
  if (auto d = delegate.lock()) d->msgWriterEndEdit(*this);
}
void KLTBaseWriterCell::textChanged(const std::string& text) {
  if (auto d = delegate.lock()) d->msgWriterTextChanged(*this, text);
}
void KLTBaseWriterCell::contentSizeChanged(views::Size size) {
  if (auto d = delegate.lock()) d->msgWriterContentSizeChanged(*this, size);
}
void KLTBaseWriterCell::canScrollToBottom() {
  if (auto d = delegate.lock()) d->msgWriterScrollToBottom(*this);
}
// Asks first and acts second: on a refusal, or without a delegate, nothing happens. endEdit comes
// before the notice, so the delegate hears that editing ended in this row before it moves on.
// backwardToFront keeps the same order.
void KLTBaseWriterCell::enterBreakLine() {
  auto d = delegate.lock();
  if (!d || !d->msgWriterCanEditEnterBreakLineCell(*this)) return;
  endEdit();
  d->msgWriterEnterBreakLine(*this);
}
void KLTBaseWriterCell::backwardToFront() {
  auto d = delegate.lock();
  if (!d || !d->msgWriterBackwardToFrontCheckNeedDeleteCell(*this)) return;
  endEdit();
  d->msgWriterBackwardToFront(*this);
}
bool KLTBaseWriterCell::canEdit() {
  auto d = delegate.lock();
  return d ? d->msgWriterCanEditor(*this) : true;
}

// ---- text row ----

void KLTWriterTextView::deleteBackward() {
  KPPlaceholderTextView::deleteBackward();
  // Runs after the deletion, so deletePressed sees the text as the key press left it.
  if (onDeleteBackward) onDeleteBackward();
}

KLTMsgTextWriterCell::KLTMsgTextWriterCell(views::TableViewCellStyle style, std::string reuseIdentifier)
    : KLTBaseWriterCell(style, std::move(reuseIdentifier), 1) {
  setSelectionStyle(views::TableViewCellSelectionStyle::None);
  listTag_ = std::make_shared<views::Label>();
  listTag_->setFont(views::Font(28));
  listTag_->setTextAlignment(views::TextAlignment::Center);
  contentView().addSubview(listTag_);
  textView_ = std::make_shared<KLTWriterTextView>();
  textView_->setTextColor(KLTColor::blackColor01());
  // Font, insets and padding must match the measuring view in getTextHeight, or rows get heights
  // that do not fit their text.
  textView_->setFont(views::Font(14));
  textView_->setTextContainerInset({0, 0, 0, 0});
  textView_->setLineFragmentPadding(0);
  contentView().addSubview(textView_);
  bottomLine_ = std::make_shared<views::View>();
  bottomLine_->setBackgroundColor(KLTColor::grayColor04());
  contentView().addSubview(bottomLine_);
}

KLTMsgTextWriterCell::~KLTMsgTextWriterCell() { textView_->onDeleteBackward = nullptr; }

std::shared_ptr<KLTMsgTextWriterCell> KLTMsgTextWriterCell::self() {
  return foundation::shared_this(this);
}

// Takes effect once, and cannot do so from the constructor: no shared_ptr owns the cell there yet,
// so weak_from_this is expired. renderView and beginEdit both call it, and the first call with an
// owner binds.
void KLTMsgTextWriterCell::bindObservations() {
  if (bound_ || weak_from_this().expired()) return;
  bound_ = true;
  // The text view's delegate and delete key hold the cell weakly.
  auto cell = self();
  textView_->setDelegate(std::shared_ptr<views::TextViewDelegate>(cell, static_cast<views::TextViewDelegate*>(this)));
  std::weak_ptr<KLTMsgTextWriterCell> weak = cell;
  textView_->onDeleteBackward = [weak] {
    if (auto self = weak.lock()) self->deletePressed();
  };
}

// On a 375-wide screen this gives 302 for an events row (375 - 59 - 14) and 347 for other rows.
// Change it together with layoutSubviews, since getTextHeight wraps the text at this width.
double KLTMsgTextWriterCell::textWidth(std::uint64_t writerType) {
  // As layoutSubviews places the text view: 14 on both sides, and the 31-wide number with its 14 gap on events rows.
  return writerType == KLTMsgWriterTypeEvents ? screenWidth() - (14 + 31 + 14) - 14 : screenWidth() - 28;
}

// Measures with a throwaway text view. Missing or empty text yields 0, and the result leaves out
// the 14 above and below the text view.
double KLTMsgTextWriterCell::getTextHeight(const std::optional<std::string>& text, std::uint64_t writerType) {
  if (!text || text->empty()) return 0;
  views::TextView measure(Rect(0, 0, textWidth(writerType), 10));
  measure.setFont(views::Font(14));
  measure.setTextContainerInset({0, 0, 0, 0});
  measure.setLineFragmentPadding(0);
  measure.setText(*text);
  return measure.contentSize().height;
}

// Does not tell the delegate itself; textViewDidBeginEditing does that once editing has begun.
// Binding comes first, because until then the text view has no delegate to ask or inform.
void KLTMsgTextWriterCell::beginEdit() {
  bindObservations();
  if (!textView_->isFirstResponder()) textView_->becomeFirstResponder();
}

void KLTMsgTextWriterCell::endEdit() {
  if (textView_->isFirstResponder()) textView_->resignFirstResponder();
  KLTBaseWriterCell::endEdit();
}

void KLTMsgTextWriterCell::renderView() {
  bindObservations();
  auto model = contentModel.lock();
  const std::string text = model && model->content ? *model->content : std::string();
  // Assigned only when different, so a redraw during typing leaves the text view and its caret
  // alone.
  if (textView_->text() != text) textView_->setText(text);
  lastContentHeight_ = textView_->contentSize().height;
  const bool editing = textView_->isFirstResponder();
  listTag_->setTextColor(editing || !text.empty() ? KLTColor::blackColor01() : KLTColor::grayColor02());
  breakLineAutoBeginTextItem = currentCellType() == 2;
  if (breakLineAutoBeginTextItem) {
    listTag_->setHidden(index == 0);
    listTag_->setText(std::to_string(index));
    bottomLine_->setHidden(false);
  } else {
    listTag_->setHidden(true);
    bottomLine_->setHidden(true);
  }
  textView_->setPlaceholder(placeHolder.value_or(""));
  setNeedsLayout();
}

void KLTMsgTextWriterCell::layoutSubviews() {
  KLTBaseWriterCell::layoutSubviews();
  const Rect b = contentView().bounds();
  if (breakLineAutoBeginTextItem) {
    listTag_->setFrame({14, 10, 31, 31});
    const double left = 14 + 31 + 14;
    // Not lower than the 31 of the number beside it: a 50-high row gives 31 instead of 22, an
    // 80-high one gives 52.
    textView_->setFrame({left, 14, b.width() - left - 14, std::max(31.0, b.height() - 28)});
    bottomLine_->setFrame({14, b.height() - pixel(), b.width() - 14, pixel()});
  } else {
    textView_->setFrame({14, 14, b.width() - 28, b.height() - 28});
  }
}

bool KLTMsgTextWriterCell::textViewShouldBeginEditing(views::TextView&) { return canEdit(); }

void KLTMsgTextWriterCell::textViewDidBeginEditing(views::TextView&) {
  listTag_->setTextColor(KLTColor::blackColor01());
  // Needs the base version: the cell's own beginEdit only asks for focus and would leave the
  // delegate uninformed.
  KLTBaseWriterCell::beginEdit();
}

void KLTMsgTextWriterCell::textViewDidEndEditing(views::TextView&) {
  listTag_->setTextColor(textView_->text().empty() ? KLTColor::grayColor02() : KLTColor::blackColor01());
  KLTBaseWriterCell::endEdit();
}

bool KLTMsgTextWriterCell::textViewShouldChangeText(views::TextView&, views::TextRange, const std::string& replacement) {
  if (replacement == "\n" && breakLineAutoBeginTextItem) {
    // Return never breaks an events row: it moves to the next one.
    enterBreakLine();
    return false;
  }
  return true;
}

// Passing either limit is enough, so the smaller of cellHeight and minHeight decides. With both at
// 60, a height of 34 gives 63 and marks the size as changed, while 17 gives 46 and only asks for
// scrolling. Without focus it asks for scrolling in any case.
void KLTMsgTextWriterCell::contentSizeObserved(double height) {
  if (textView_->isFirstResponder() && (height + 29 > cellHeight || height + 29 > minHeight)) {
    contentSizeHasChanged = true;
  } else {
    canScrollToBottom();
  }
}

void KLTMsgTextWriterCell::textViewDidChange(views::TextView&) {
  const double height = textView_->contentSize().height;
  if (height != lastContentHeight_) {
    lastContentHeight_ = height;
    contentSizeObserved(height);
  }
  // The text goes out before the size, so the delegate already has the new text when it hears of
  // the new content size. The flag is cleared before that second call, so it cannot be reported
  // twice.
  textChanged(textView_->text());
  if (contentSizeHasChanged) {
    contentSizeHasChanged = false;
    contentSizeChanged(textView_->contentSize());
  }
}

// oldTextLength is the length left by the previous press. From "ab" the first press leaves "a" and
// stores 1; the second leaves nothing but still finds 1, and stores 0; the third finds both empty
// and calls backwardToFront. Row 0 is exempt.
void KLTMsgTextWriterCell::deletePressed() {
  const std::string text = textView_->text();
  const bool remove = text.empty() && oldTextLength == 0 && index != 0;
  oldTextLength = foundation::str::utf16Length(text);
  if (remove) backwardToFront();
}

// ---- add tile and picture tile ----

KLTEditorAddButton::KLTEditorAddButton() : views::Button(views::Button::Type::Custom) {
  addTarget(
      [this] {
        if (addImageHandler) addImageHandler();
      },
      views::ControlEvent::TouchUpInside);
}

// Draws a plus sign from two one-point bars, each stopping 12 short of the edges. In an 80 by 80
// tile the upright stands at x = 40 from y = 12 to 68; floor keeps it on a whole point for odd
// sizes.
void KLTEditorAddButton::drawRect(views::Painter& painter, const views::Rect& rect) {
  views::Button::drawRect(painter, rect);
  const Rect b = bounds();
  painter.setFillColor(KLTColor::grayColor02());
  painter.fillRect({std::floor(b.width() / 2), 12, 1, b.height() - 24});
  painter.fillRect({12, std::floor(b.height() / 2), b.width() - 24, 1});
}

KLTEditorImageView::KLTEditorImageView(const KPPhotoImagePtr& photo) : photoImage(photo) {
  imageView_ = std::make_shared<views::ImageView>();
  imageView_->setContentMode(views::ContentMode::ScaleAspectFill);
  imageView_->setClipsToBounds(true);
  imageView_->layer().setCornerRadius(2);
  addSubview(imageView_);
  scanButton_ = std::make_shared<views::Button>(views::Button::Type::Custom);
  scanButton_->addTarget(
      [this] {
        if (scanImageHandler) scanImageHandler(photoImage, tag());
      },
      views::ControlEvent::TouchUpInside);
  addSubview(scanButton_);
  deleteButton_ = std::make_shared<views::Button>(views::Button::Type::Custom);
  deleteButton_->setImage(views::Image::named("msg_writer_attache_del_btn"));
  deleteButton_->addTarget(
      [this] {
        if (deleteImageHandler) deleteImageHandler(photoImage);
      },
      views::ControlEvent::TouchUpInside);
  addSubview(deleteButton_);
  if (photo) {
    // The thumbnail may arrive after the tile is gone, hence the weak image view; the hop to the
    // main queue is there because views are to be touched on the main thread.
    std::weak_ptr<views::ImageView> weak = imageView_;
    photo->imageThumb([weak](const views::Image& thumb) {
      dispatch::mainQueue()->async([weak, thumb] {
        if (auto view = weak.lock()) view->setImage(thumb);
      });
    });
  }
}

void KLTEditorImageView::layoutSubviews() {
  const Rect b = bounds();
  const Rect inner(4, 4, b.width() - 8, b.height() - 8);
  imageView_->setFrame(inner);
  scanButton_->setFrame(inner);
  deleteButton_->setFrame({b.width() - 17, 0, 17, 17});
}

// ---- attachment cells ----

namespace {
// Returned by reference so that registerAttachemtClass can create the map. It stays null until the
// first registration, and until then even type 0 is unknown.
std::map<std::uint64_t, std::string>*& registryPointer() {
  static std::map<std::uint64_t, std::string>* registry = nullptr;
  return registry;
}
}  // namespace

KLTBaseAttachementCell::KLTBaseAttachementCell(views::TableViewCellStyle style, std::string reuseIdentifier)
    : views::TableViewCell(style, std::move(reuseIdentifier)) {
  setBackgroundColor(views::Color::clear());
  contentView().setBackgroundColor(views::Color::clear());
  setSelectionStyle(views::TableViewCellSelectionStyle::None);
}

void KLTBaseAttachementCell::registerAttachemtClass(const std::string& cellClass, std::uint64_t type) {
  auto& registry = registryPointer();
  if (!registry) {
    registry = new std::map<std::uint64_t, std::string>();
    registry->emplace(0, "KLTBaseAttachementCell");
  }
  registry->emplace(type, cellClass);  // the first registration of a type wins
}

std::optional<std::string> KLTBaseAttachementCell::getAttachemtClassWithType(std::uint64_t type) {
  auto* registry = registryPointer();
  if (!registry) return std::nullopt;
  auto it = registry->find(type);
  if (it == registry->end()) return std::nullopt;
  return it->second;
}

// A new attachment class needs its own branch here: registering the name alone leaves its rows 0
// high. An unregistered type also gives 0, as an empty optional equals no name.
double KLTBaseAttachementCell::cellHeightForDataSource(std::uint64_t type, const views::DataRecord& data) {
  const auto name = getAttachemtClassWithType(type);
  if (name == KLTImageAttachementCell::kClassName) return KLTImageAttachementCell::cellHeightForDataSource(data);
  if (name == KLTHomeworkAttachementCell::kClassName) return KLTHomeworkAttachementCell::cellHeightForDataSource(data);
  return 0;
}

std::shared_ptr<KLTPopoverView> KLTBaseAttachementCell::popover() const {
  auto parent = superview();
  if (!parent) return nullptr;
  return std::dynamic_pointer_cast<KLTPopoverView>(parent->viewWithTag(kPopoverTag));
}

// Clears every tagged bubble in the superview, including those of other rows, whereas
// removeOwnPopover takes down just the one this cell made.
void KLTBaseAttachementCell::removePopover() {
  if (auto parent = superview())
    while (auto bubble = parent->viewWithTag(kPopoverTag)) bubble->removeFromSuperview();
  if (addButton_) ScaleAnimation::stopCircleAnimation(*addButton_);
}

void KLTBaseAttachementCell::removeOwnPopover() {
  if (auto bubble = ownBubble_.lock()) bubble->removeFromSuperview();
  ownBubble_.reset();
  if (addButton_) ScaleAnimation::stopCircleAnimation(*addButton_);
}

// The frame is in the superview's coordinates. Returns null, with no pulse started, when the cell
// has no superview or no add button. ownBubble_ only watches the bubble, so one closed elsewhere
// needs no clean-up here.
std::shared_ptr<KLTPopoverView> KLTBaseAttachementCell::showPopoverAt(const views::Rect& frame,
                                                                      const std::string& message, double arcPadding,
                                                                      bool mirror) {
  auto parent = superview();
  if (!parent || !addButton_) return nullptr;
  ScaleAnimation::startCircleAnimation(*addButton_, KLTColor::grayColor05());
  auto bubble = std::make_shared<KLTPopoverView>(frame, KLTPopoverDirectionBottom);
  bubble->setTag(kPopoverTag);
  bubble->setArcPaddingInDirection(arcPadding);
  bubble->setArcPaddingMirrorDirection(mirror);
  bubble->setPopMessage(message);
  parent->addSubview(bubble);
  parent->bringSubviewToFront(bubble);
  ownBubble_ = bubble;
  return bubble;
}

// The 52 taken off is two margins of 14 and three gaps of 8. A 375-wide screen gives 80.75; with 8
// added per tile, four tiles take 355, exactly the width layoutSubviews leaves after its two
// insets of 10.
double KLTImageAttachementCell::pictureSize() { return (screenWidth() - 28 - 24) * 0.25; }

// Below nine pictures the add tile takes a place too: 3 pictures fill one row, 4 need two, and
// both 8 and 9 need three.
std::int64_t KLTImageAttachementCell::rowCount(std::size_t n) {
  const float tiles = n < 9 ? static_cast<float>(n + 1) : static_cast<float>(n);
  return static_cast<std::int64_t>(std::ceil(tiles / 4.0f));
}

// Each row is a picture plus 8, and the last 8 covers the container's insets of 4 above and below.
// Four pictures of 80.75 give 161.5 + 16 + 8 = 185.5.
double KLTImageAttachementCell::cellHeightForDataSource(const views::DataRecord& data) {
  std::size_t n = 0;
  if (auto list = data.object<KLTMsgAttachementList>()) n = list->size();
  const double rows = static_cast<double>(rowCount(n));
  return pictureSize() * rows + 8 * rows + 8;
}

KLTImageAttachementCell::KLTImageAttachementCell(views::TableViewCellStyle style, std::string reuseIdentifier)
    : KLTBaseAttachementCell(style, std::move(reuseIdentifier)) {
  containerView_ = std::make_shared<views::ScrollView>();
  containerView_->setShowsHorizontalScrollIndicator(false);
  containerView_->setShowsVerticalScrollIndicator(false);
  contentView().addSubview(containerView_);
}

std::vector<KPPhotoImagePtr> KLTImageAttachementCell::pictures() const {
  std::vector<KPPhotoImagePtr> photos;
  if (auto list = data.object<KLTMsgAttachementList>())
    for (const auto& record : *list)
      if (auto photo = record.object<KPPhotoImage>()) photos.push_back(photo);
  return photos;
}

void KLTImageAttachementCell::renderView() {
  const auto old = containerView_->subviews();
  for (const auto& v : old) v->removeFromSuperview();
  addButton_.reset();
  const auto photos = pictures();
  const double s = pictureSize() + 8;
  const auto rows = rowCount(photos.size());
  // The cell owns the tiles that store these handlers, so a strong capture would keep the cell
  // alive through its own subviews.
  std::weak_ptr<KLTBaseAttachementCell> weak = foundation::weak_this(this);
  for (std::size_t i = 0; i < photos.size(); ++i) {
    auto tile = std::make_shared<KLTEditorImageView>(photos[i]);
    tile->setTag(static_cast<std::int64_t>(i));
    tile->scanImageHandler = [weak](const KPPhotoImagePtr& photo, std::int64_t index) {
      auto self = weak.lock();
      if (!self) return;
      self->removePopover();
      if (self->scanAttachementHandler) self->scanAttachementHandler(views::DataRecord(photo), index, 2);
    };
    tile->deleteImageHandler = [weak](const KPPhotoImagePtr& photo) {
      auto self = weak.lock();
      if (!self) return;
      self->removePopover();
      if (self->deleteAttachementHandler) self->deleteAttachementHandler(views::DataRecord(photo), 2);
    };
    tile->setFrame({s * static_cast<double>(i % 4), s * static_cast<double>(i / 4), s, s});
    containerView_->addSubview(tile);
  }
  if (photos.size() < 9) {
    addButton_ = std::make_shared<KLTEditorAddButton>();
    addButton_->addImageHandler = [weak] {
      auto self = weak.lock();
      if (!self) return;
      self->removePopover();
      if (self->addAttachementHandler) self->addAttachementHandler(2);
    };
    const auto i = photos.size();
    addButton_->setFrame({s * static_cast<double>(i % 4), s * static_cast<double>(i / 4), s, s});
    containerView_->addSubview(addButton_);
  }
  containerView_->setContentSize({4 * s, static_cast<double>(rows) * s});
  setNeedsLayout();
}

void KLTImageAttachementCell::layoutSubviews() {
  KLTBaseAttachementCell::layoutSubviews();
  const Rect b = contentView().bounds();
  containerView_->setFrame({10, 4, b.width() - 20, b.height() - 8});
  const auto content = containerView_->contentSize();
  const double frameWidth = containerView_->frame().width();
  containerView_->setContentOffset({content.width > frameWidth ? content.width - frameWidth : 0, 0});
  // The tip's place depends on the row's frame in its superview, so each layout takes it down and
  // builds it again. The limit of 8 pictures matches renderView, which leaves out the add button
  // from nine on.
  removeOwnPopover();
  const auto n = pictures().size();
  if (n <= 8) showPopOver(n);
}

// count is also the add tile's position, so count % 4 and count / 4 are its column and row. In a
// 375-wide row, column 0 has its centre at 54.375 and the bubble starts 20 left of it. Column 2
// has its centre at 231.875; a bubble opening rightwards would run to 399.375, so it is mirrored
// and spans 64.375 to 251.875.
void KLTImageAttachementCell::showPopOver(std::size_t count) {
  removePopover();
  if (isShownPop || !addButton_) return;
  const double t = pictureSize();
  const auto c = static_cast<double>(count % 4);
  const auto r = static_cast<double>(count / 4);
  const double cellWidth = frame().width();
  double x = t * 0.5 + c * (t + 8) + 14;
  const bool farEnd = c >= 2;
  x = farEnd ? x + 20 - cellWidth * 0.5 : x - 20;
  const double y = frame().y() + r * (t + 8) - 40;
  showPopoverAt({x, y, cellWidth * 0.5, 45}, "添加多张图片。", 20, farEnd);
}

// With homework, the 8 covers the container's insets. Without it the container comes out
// pictureSize + 8 high, so the square add tile matches one in the picture grid, 88.75 on a
// 375-wide screen.
double KLTHomeworkAttachementCell::cellHeightForDataSource(const views::DataRecord& data) {
  if (auto json = data.object<foundation::Json>())
    return KLTMessageHomeworkCardUnit::heightWithHomework(*json, screenWidth() - 28) + 8;
  return KLTImageAttachementCell::pictureSize() + 16;
}

KLTHomeworkAttachementCell::KLTHomeworkAttachementCell(views::TableViewCellStyle style, std::string reuseIdentifier)
    : KLTBaseAttachementCell(style, std::move(reuseIdentifier)) {
  containerView_ = std::make_shared<views::View>();
  contentView().addSubview(containerView_);
  // Registered with the cell's address as the sender to match, which ties it to the post made in
  // renderView for this same cell.
  clickToken_ = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTHomeworkAttachementClickNotification, this, [this](const foundation::Notification&) {
        if (homeworkClickHandler) homeworkClickHandler(*this);
      });
}

KLTHomeworkAttachementCell::~KLTHomeworkAttachementCell() { clickSubscription_.dispose(); }

void KLTHomeworkAttachementCell::renderView() {
  // The delete button hangs in the content view, not in the container emptied below, so it needs
  // its own removal.
  if (deleteButton_) {
    deleteButton_->removeFromSuperview();
    deleteButton_.reset();
  }
  const auto old = containerView_->subviews();
  for (const auto& v : old) v->removeFromSuperview();
  cardUnit_.reset();
  addButton_.reset();
  // Without this, a tap on the former card could still be reported after the row has taken on
  // other data.
  clickSubscription_.dispose();
  std::weak_ptr<KLTBaseAttachementCell> weak = foundation::weak_this(this);
  auto homework = data.object<foundation::Json>();
  if (homework) {
    containerView_->layer().setCornerRadius(2);
    containerView_->layer().setBorderColor(KLTColor::grayColor04());
    containerView_->layer().setBorderWidth(pixel());
    containerView_->setClipsToBounds(true);
    cardUnit_ = KLTMessageHomeworkCardUnit::initWithAutolayout();
    cardUnit_->setDatasource(*homework);
    containerView_->addSubview(cardUnit_);
    // Only the address travels through the delay, so the pending post neither keeps the cell alive
    // nor reads from it.
    const void* sender = this;
    // A card tap reaches the writer half a second later.
    clickSubscription_ = cardUnit_->didHomeworkClick().subscribe([sender](const foundation::Json&) {
      dispatch::mainQueue()->after(std::chrono::milliseconds(500), [sender] {
        foundation::NotificationCenter::defaultCenter().post(KLTHomeworkAttachementClickNotification, {}, nullptr,
                                                             sender);
      });
    });
    cardUnit_->showData();
    deleteButton_ = std::make_shared<views::Button>(views::Button::Type::Custom);
    deleteButton_->setImage(views::Image::named("msg_writer_attache_del_btn"));
    deleteButton_->addTarget(
        [weak] {
          auto self = weak.lock();
          if (!self) return;
          if (auto parent = self->superview())
            while (auto bubble = parent->viewWithTag(kPopoverTag)) bubble->removeFromSuperview();
          if (self->deleteAttachementHandler) self->deleteAttachementHandler(self->data, 1);
        },
        views::ControlEvent::TouchUpInside);
    contentView().addSubview(deleteButton_);
  } else {
    // A row rendered before with homework still carries the card's border and corners.
    containerView_->layer().setCornerRadius(0);
    containerView_->layer().setBorderWidth(0);
    addButton_ = std::make_shared<KLTEditorAddButton>();
    addButton_->addImageHandler = [weak] {
      auto self = weak.lock();
      if (!self) return;
      self->removePopover();
      if (self->addAttachementHandler) self->addAttachementHandler(1);
    };
    containerView_->addSubview(addButton_);
  }
  setNeedsLayout();
}

void KLTHomeworkAttachementCell::layoutSubviews() {
  KLTBaseAttachementCell::layoutSubviews();
  const Rect b = contentView().bounds();
  containerView_->setFrame({14, 4, b.width() - 28, b.height() - 8});
  const Rect c = containerView_->bounds();
  if (cardUnit_) cardUnit_->setFrame({0, 0, c.width() - 14, c.height() - 4});
  // Sticks out 4 past the top right corner, at x = 348 to 365 in a 375-wide row; inside the
  // clipping container it would be cut off.
  if (deleteButton_)
    deleteButton_->setFrame({containerView_->frame().maxX() + 4 - 17, containerView_->frame().y() - 4, 17, 17});
  if (addButton_) addButton_->setFrame({0, 0, c.height(), c.height()});
  removeOwnPopover();
  if (!data && addButton_ && !isShownPop) {
    removePopover();
    const double t = KLTImageAttachementCell::pictureSize();
    auto parent = superview();
    // The bubble is 56 high and starts 45 above the add tile, so its lower edge reaches 11 into
    // the tile. On a 375-wide screen x is 37.375, and the arrow 20 further on, at 57.375, falls
    // near the tile's centre of 58.375.
    const double y = parent ? addButton_->convertRect(addButton_->bounds(), parent.get()).y() - 45 : 0;
    showPopoverAt({t * 0.5 + 14 - 17, y, frame().width() * 0.5, 56}, "添加多本作业书。", 20, false);
  }
}
