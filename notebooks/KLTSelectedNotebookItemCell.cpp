/*
 * Draws one row of a notebook's entry list with its book tile, and the month header above a
 * section. Row heights are worked out by static functions from the item alone, before a cell
 * exists, so they repeat the fonts, insets and minimum sizes that layoutSubviews uses, and the two
 * must change together. A reused cell takes its texts and its selection from the current item each
 * time it is about to appear. State that must outlast the cell, such as selection and expanded
 * tags, sits on the item, and taps on the tile and long presses go out through the item's
 * handlers.
 */
#include "notebooks/KLTSelectedNotebookItemCell.h"

#include <algorithm>
#include <limits>

#include "notebooks/KLTNotebookContent.h"
#include "notebooks/NotebookViewHelpers.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Gesture.h"
#include "platform/views/TableView.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"
#include "ui/KLTScreenMetrics.h"

using views::Rect;

namespace {

constexpr double kInset = 14;
constexpr double kTile = 60;
constexpr double kTagIcon = 16;
// The title is as wide as the cell less the tile and three insets; the tag line less the icon, the status mark,
// two gaps of 8 and two insets.
constexpr double kTitleInsets = kInset + kTile + kInset + kInset;
// Comes to 76: on a cell 320 wide the tag line gets 244, from x 38 to 282, and the status mark
// starts at 290.
constexpr double kTagInsets = kInset + kTagIcon + 8 + 8 + kTagIcon + kInset;

// Measures with a throwaway label, so font size and wrapping must match those initViews gives the
// real label. The height is unbounded to let every line count, and the width is kept at 1 or more
// for screens narrower than the insets.
double wrappedTextHeight(const std::string& text, double fontSize, double width) {
  views::Label label;
  label.setFont(views::Font::system(fontSize));
  label.setNumberOfLines(0);
  label.setLineBreakMode(views::LineBreakMode::WordWrap);
  label.setText(text);
  return label.sizeThatFits({std::max(1.0, width), std::numeric_limits<double>::infinity()}).height;
}


}  // namespace

// May be null; the height functions then measure empty text and showItem blanks the row.
std::shared_ptr<KLTReviewHomeworkItem> KLTSelectedNotebookItem::entry() const {
  return datasource().object<KLTReviewHomeworkItem>();
}

// ---- book tile ----

KLTTextImageView::KLTTextImageView() { setUp(); }

void KLTTextImageView::setUp() {
  setBackgroundColor(KLTColor::blueColor01());
  // Cuts the image off at the corner radius which the cell sets on the tile's layer.
  setClipsToBounds(true);
  image = std::make_shared<views::ImageView>(views::Image::solid(KLTColor::blueColor01(), {1, 1}));
  addSubview(image);
  title_ = std::make_shared<views::Label>();
  title_->setNumberOfLines(4);
  title_->setLineBreakMode(views::LineBreakMode::WordWrap);
  title_->setTextColor(views::Color::white());
  title_->setTextAlignment(views::TextAlignment::Center);
  title_->setFont(views::Font::system(12));
  addSubview(title_);
}

// Only stores the text; the label receives it in the next layout pass, which is why one is
// requested here.
void KLTTextImageView::setText(std::string text) {
  text_ = std::move(text);
  setNeedsLayout();
}

void KLTTextImageView::layoutSubviews() {
  const double w = bounds().width(), h = bounds().height();
  image->setFrame(bounds());
  title_->setText(text_);
  // Two points in from every edge, so that no line touches the tile's sides.
  title_->setFrame(Rect(2, 2, std::max(0.0, w - 4), std::max(0.0, h - 4)));
}

// ---- the row ----

std::string KLTSelectedNotebookItemCell::timeText(const KLTReviewHomeworkItem& entry) {
  const std::string name = entry.identity_name.value_or("");
  return name + " " + entry.updateTimeString() + "添加";
}

// Joins the tags with single spaces. Collapsed, tags a, b, c give "a b ...", while two tags are
// shown whole; with showAll the result is "a b c". An entry without tags gives an empty string.
std::string KLTSelectedNotebookItemCell::tagsText(const KLTReviewHomeworkItem& entry, bool showAll) {
  if (!entry.tags()) return {};
  const auto tags = entry.stringTags();
  std::vector<std::string> shown(tags.begin(), tags.end());
  if (!showAll && tags.size() >= 3) shown = {tags[0], tags[1], "..."};
  std::string out;
  for (std::size_t i = 0; i < shown.size(); ++i) out += (i ? " " : "") + shown[i];
  return out;
}

// Never below the tile's 60 points, so a one-line title still leaves room for the tile beside it.
double KLTSelectedNotebookItemCell::detailDescHeightWithItem(const std::shared_ptr<KLTSelectedNotebookItem>& item) {
  const auto entry = item ? item->entry() : nullptr;
  const std::string title = entry ? entry->topic_title.value_or("") : "";
  return std::max(kTile, wrappedTextHeight(title, 14, KLTScreen::screenWidth() - kTitleInsets));
}

// Depends on isShowAllTags, so the row's height changes when its tags are expanded or collapsed.
// The minimum is the tag icon's 16 points.
double KLTSelectedNotebookItemCell::tagsHeightWithItem(const std::shared_ptr<KLTSelectedNotebookItem>& item) {
  const auto entry = item ? item->entry() : nullptr;
  const std::string tags = entry ? tagsText(*entry, item->isShowAllTags) : "";
  return std::max(kTagIcon, wrappedTextHeight(tags, 12, KLTScreen::screenWidth() - kTagInsets));
}

// The 43 is the title's top in layoutSubviews: 14 above the time line, its 15, and 14 below. A
// short title and one line of tags give 43 + 60 + 11 + 16 + 16 = 146 plus the separator's pixel.
// An item of another type casts to null and gets this minimum height.
double KLTSelectedNotebookItemCell::heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                                                   const views::TableFormManager&) {
  const auto row = std::dynamic_pointer_cast<KLTSelectedNotebookItem>(item);
  return 43 + detailDescHeightWithItem(row) + 11 + tagsHeightWithItem(row) + 16 + KLTNotebookViews::pixel();
}

std::shared_ptr<KLTSelectedNotebookItem> KLTSelectedNotebookItemCell::currentItem() const {
  return std::dynamic_pointer_cast<KLTSelectedNotebookItem>(item());
}

void KLTSelectedNotebookItemCell::cellDidLoad() {
  KLTTableViewCell::cellDidLoad();
  setBackgroundColor(views::Color::white());
  setNormalBackgroundColor(views::Color::white());
  setSelectionBackgroundColor(KLTColor::blueColor05());
  // Has to come before bindTagTapGesture, which uses the tagLabel made here.
  initViews();
  bindTagTapGesture();
}

void KLTSelectedNotebookItemCell::initViews() {
  // The handlers hold the cell weakly, since a strong reference inside the cell's own recognizers
  // would keep it alive in a cycle.
  auto weak = foundation::weak_this(this);
  addGestureRecognizer(std::make_shared<views::LongPressGestureRecognizer>([weak](views::GestureRecognizer& r) {
    if (auto self = weak.lock()) self->longTapGesture(r);
  }));
  auto& content = contentView();
  timeLabel = std::make_shared<views::Label>();
  timeLabel->setFont(views::Font::system(12));
  timeLabel->setTextColor(KLTColor::grayColor03());
  content.addSubview(timeLabel);

  bookTile = std::make_shared<KLTTextImageView>();
  bookTile->layer().setCornerRadius(2);
  bookTile->setUserInteractionEnabled(true);
  bookTile->addGestureRecognizer(std::make_shared<views::TapGestureRecognizer>([weak](views::GestureRecognizer&) {
    if (auto self = weak.lock()) self->tapTextImageGesture();
  }));
  content.addSubview(bookTile);

  separator_ = std::make_shared<views::View>();
  separator_->setBackgroundColor(KLTColor::grayColor02());
  content.addSubview(separator_);

  tagIcon = std::make_shared<views::ImageView>(views::Image::named("notebook_02"));
  content.addSubview(tagIcon);

  tagLabel = std::make_shared<views::Label>();
  tagLabel->setFont(views::Font::system(12));
  tagLabel->setNumberOfLines(0);
  tagLabel->setLineBreakMode(views::LineBreakMode::WordWrap);
  tagLabel->setTextColor(KLTColor::blueColor01());
  // Stays only until showItem writes the row's own tags or clears the label.
  tagLabel->setText("考虑不全面");
  content.addSubview(tagLabel);

  statusMark = std::make_shared<views::Button>(views::Button::Type::Custom);
  statusMark->setImage(views::Image::named("notebook_06"), views::ControlState::Normal);
  statusMark->setHidden(true);
  content.addSubview(statusMark);

  titleLabel = std::make_shared<views::Label>();
  titleLabel->setFont(views::Font::system(14));
  titleLabel->setLineBreakMode(views::LineBreakMode::WordWrap);
  titleLabel->setNumberOfLines(0);
  titleLabel->setTextColor(KLTColor::blackColor01());
  content.addSubview(titleLabel);
}

void KLTSelectedNotebookItemCell::layoutSubviews() {
  KLTTableViewCell::layoutSubviews();
  // A layout pass can come before cellDidLoad has built the subviews; initViews makes them all
  // together, so checking one is enough.
  if (!timeLabel) return;
  const double w = contentView().bounds().width(), h = contentView().bounds().height();
  const double px = KLTNotebookViews::pixel();
  timeLabel->setFrame(Rect(kInset, 14, w - 2 * kInset, 15));
  bookTile->setFrame(Rect(kInset, 14 + 15 + 14, kTile, kTile));
  separator_->setFrame(Rect(kInset, h - px, w - kInset, px));
  const double titleWidth = w - kTitleInsets;
  const double titleHeight = std::max(0.0, titleLabel->sizeThatFits({titleWidth, 0}).height);
  titleLabel->setFrame(Rect(kInset + kTile + kInset, bookTile->frame().minY(), titleWidth, titleHeight));
  const double tagWidth = w - kTagInsets;
  const double tagHeight = std::max(kTagIcon, tagLabel->sizeThatFits({tagWidth, 0}).height);
  // The tag block is placed from the bottom edge up. In a row of the minimum height it starts at
  // 146 - 14 - 16 = 116, which is 13 below the tile's end at 103.
  const double tagTop = h - px - 14 - tagHeight;
  tagLabel->setFrame(Rect(kInset + kTagIcon + 8, tagTop, tagWidth, tagHeight));
  tagIcon->setFrame(Rect(kInset, tagTop, kTagIcon, kTagIcon));
  statusMark->setFrame(Rect(w - kInset - kTagIcon, tagTop, kTagIcon, kTagIcon));
}

void KLTSelectedNotebookItemCell::cellWillAppear() {
  KLTTableViewCell::cellWillAppear();
  const auto row = currentItem();
  // Runs before the null check so that a reused cell without an item loses its former texts.
  showItem(row);
  if (!row) return;
  auto table = tableViewManager() ? tableViewManager()->tableView() : nullptr;
  const auto path = row->indexPath();
  if (!table || !path) return;
  // Cells are reused: each shows its own item's selection.
  if (row->isSelected)
    table->selectRow(*path, false, views::TableViewScrollPosition::None);
  else
    table->deselectRow(*path, false);
}

void KLTSelectedNotebookItemCell::showItem(const std::shared_ptr<KLTSelectedNotebookItem>& row) {
  const auto entry = row ? row->entry() : nullptr;
  if (!entry) {
    timeLabel->setText("");
    titleLabel->setText("");
    bookTile->setText("");
    tagLabel->setText("");
    return;
  }
  timeLabel->setText(timeText(*entry));
  titleLabel->setText(entry->topic_title.value_or(""));
  bookTile->setText(entry->book_name.value_or(""));
  tagLabel->setText(tagsText(*entry, row->isShowAllTags));
  // The title and tag frames are measured from the texts during layout, so new texts need a new
  // pass.
  setNeedsLayout();
}

void KLTSelectedNotebookItemCell::bindTagTapGesture() {
  tagLabel->setUserInteractionEnabled(true);
  auto weak = foundation::weak_this(this);
  tagLabel->addGestureRecognizer(std::make_shared<views::TapGestureRecognizer>([weak](views::GestureRecognizer&) {
    if (auto self = weak.lock()) self->tapTagExpand();
  }));
}

// Ignored while the row is selected, which leaves its tags as they are.
void KLTSelectedNotebookItemCell::tapTagExpand() {
  const auto row = currentItem();
  if (!row || row->isSelected) return;
  // Kept on the item, so the choice survives cell reuse. The reload below makes the table take the
  // new height and tag text.
  row->isShowAllTags = !row->isShowAllTags;
  auto table = tableViewManager() ? tableViewManager()->tableView() : nullptr;
  const auto path = row->indexPath();
  if (table && path) table->reloadRows({*path}, views::TableViewRowAnimation::Fade);
}

// A selected row ignores highlight changes in both directions, so a touch doesn't disturb its
// selected look.
void KLTSelectedNotebookItemCell::setHighlighted(bool highlighted, bool animated) {
  const auto row = currentItem();
  if (row && row->isSelected) return;
  KLTTableViewCell::setHighlighted(highlighted, animated);
}

void KLTSelectedNotebookItemCell::tapTextImageGesture() {
  const auto row = currentItem();
  if (row && row->tapHomeworkLogoHandler) row->tapHomeworkLogoHandler(row);
}

void KLTSelectedNotebookItemCell::longTapGesture(views::GestureRecognizer& recognizer) {
  // The recognizer reports further states during the same press; acting on the first alone calls
  // the handler once per press.
  if (recognizer.state() != views::GestureState::Began) return;
  const auto row = currentItem();
  if (row && row->longTapHandler) row->longTapHandler(row);
}

// ---- month header ----

KLTSelectedNotebookSectionView::KLTSelectedNotebookSectionView() {
  setBackgroundColor(views::Color::white());
  month_ = std::make_shared<views::Label>();
  month_->setTextColor(KLTColor::blackColor01());
  month_->setTextAlignment(views::TextAlignment::Left);
  month_->setFont(views::Font::system(28));
  addSubview(month_);
  line_ = std::make_shared<views::View>();
  line_->setBackgroundColor(KLTColor::grayColor04());
  addSubview(line_);
}

// The same for every group, as the month is a single line of fixed height. In these 98 points plus
// a pixel, the month label ends 14 above the bottom edge, where the line is drawn.
double KLTSelectedNotebookSectionView::sectionHeight(const std::shared_ptr<KLTNotebookGroup>&) {
  return 98 + KLTNotebookViews::pixel();
}

// As with the tile, the label is filled in layoutSubviews, so a reused header shows the new month
// only after the layout requested here. A null group or a missing month clears it.
void KLTSelectedNotebookSectionView::setGroup(std::shared_ptr<KLTNotebookGroup> group) {
  group_ = std::move(group);
  setNeedsLayout();
}

void KLTSelectedNotebookSectionView::layoutSubviews() {
  const double w = bounds().width(), h = bounds().height(), px = KLTNotebookViews::pixel();
  month_->setFrame(Rect(14, h - 45, w - 28, 31));
  line_->setFrame(Rect(14, h - px, w - 14, px));
  month_->setText(group_ ? group_->month.value_or("") : "");
}
