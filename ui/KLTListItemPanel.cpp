/*
 * Stacks rows of icon, title and optional trailing button in a white panel. addItemWithTitle
 * creates and keeps a row, but the row gets its frame and counts towards the panel's size only
 * after updateUI, so the owner adds its rows first and then calls updateUI. A tap on a row goes
 * from the row's full-size button through the row's handler to the panel, which reports the row
 * and its tag, the position in which it was added.
 */
#include "ui/KLTListItemPanel.h"

#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "ui/KLTColor.h"

using views::Rect;

namespace {
constexpr double kIcon = 20;
constexpr double kTrailing = 28;
constexpr double kTrailingInset = 9;
constexpr double kItemTitleHeight = 18;
}  // namespace

// ---- a row ----

KLTPanelListItem::KLTPanelListItem(const std::optional<std::string>& title, const views::Image& iconImage,
                                   const views::Image& trailingImage) {
  alignmentView_ = std::make_shared<views::View>();
  addSubview(alignmentView_);

  selectedButton_ = std::make_shared<views::Button>(views::Button::Type::Custom);
  selectedButton_->setBackgroundImage(views::Image::solid(KLTColor::grayColor05(), {1, 1}),
                                      views::ControlState::Highlighted);
  selectedButton_->addTarget([this] { if (selectedItemHandler_) selectedItemHandler_(*this); },
                             views::ControlEvent::TouchUpInside);
  // The full-size button lies at the back, so the trailing button added later stays above it and
  // gets its own taps.
  alignmentView_->insertSubview(selectedButton_, 0);

  leadingIcon_ = std::make_shared<views::ImageView>(iconImage);
  leadingIcon_->setContentMode(views::ContentMode::ScaleAspectFit);
  alignmentView_->addSubview(leadingIcon_);

  // An empty image means no trailing button, and layoutSubviews then lets the title use that
  // space.
  if (trailingImage) {
    trailingButton_ = std::make_shared<views::Button>(views::Button::Type::Custom);
    trailingButton_->setImage(trailingImage);
    trailingButton_->setImageContentMode(views::ContentMode::ScaleToFill);
    trailingButton_->addTarget([this] { if (tapTrailingButtonHandler_) tapTrailingButtonHandler_(*this); },
                               views::ControlEvent::TouchUpInside);
    alignmentView_->addSubview(trailingButton_);
  }

  titleLabel_ = std::make_shared<views::Label>();
  titleLabel_->setTextAlignment(views::TextAlignment::Left);
  titleLabel_->setFont(views::Font(13));
  titleLabel_->setText(title.value_or(""));
  alignmentView_->addSubview(titleLabel_);

  separatorLine_ = std::make_shared<views::View>();
  separatorLine_->setBackgroundColor(KLTColor::grayColor04());
  addSubview(separatorLine_);
}

// The panel also uses this value to place the row, but only the row is marked for layout here, so
// its frame moves at the panel's next layout pass.
void KLTPanelListItem::setIconPadding(double p) {
  iconPadding_ = p;
  setNeedsLayout();
}

// A value set on a single row lasts until the panel's updateUI, which gives its own value to the
// rows it holds.
void KLTPanelListItem::setPaddingWithContent(double p) {
  paddingWithContent_ = p;
  setNeedsLayout();
}

void KLTPanelListItem::setIsShowSperateLine(bool show) {
  isShowSperateLine_ = show;
  separatorLine_->setHidden(!show);
}

views::Color KLTPanelListItem::titleColor() const { return titleLabel_->textColor(); }
void KLTPanelListItem::setTitleColor(const views::Color& color) { titleLabel_->setTextColor(color); }

// For a row 300 wide with iconPadding 10 and paddingWithContent 8, the icon runs from 10 to 30 and
// the title starts at 38. The trailing button stands at 300 - 9 - 28 = 263, so the title ends at
// 255; without the button it ends at 290. In a very narrow row the title's width stops at 0
// instead of going negative.
void KLTPanelListItem::layoutSubviews() {
  const Rect b = bounds();
  alignmentView_->setFrame(b);
  selectedButton_->setFrame(b);
  leadingIcon_->setFrame({iconPadding_, (b.height() - kIcon) / 2, kIcon, kIcon});
  double titleRight = b.width() - iconPadding_;
  if (trailingButton_) {
    const double x = b.width() - kTrailingInset - kTrailing;
    trailingButton_->setFrame({x, (b.height() - kTrailing) / 2, kTrailing, kTrailing});
    titleRight = x - paddingWithContent_;
  }
  const double titleLeft = iconPadding_ + kIcon + paddingWithContent_;
  titleLabel_->setFrame({titleLeft, (b.height() - kItemTitleHeight) / 2, std::max(0.0, titleRight - titleLeft),
                         kItemTitleHeight});
  separatorLine_->setFrame({0, b.height() - 1, b.width(), 1});
}

// ---- the panel ----

KLTListItemPanel::KLTListItemPanel() : KLTListItemPanel(Rect{}) {}

KLTListItemPanel::KLTListItemPanel(const Rect& frame) : View(frame) {
  setBackgroundColor(views::Color::white());
  setClipsToBounds(true);
  listContainer_ = std::make_shared<views::View>();
  addSubview(listContainer_);
}

std::shared_ptr<KLTPanelListItem> KLTListItemPanel::addItemWithTitle(const std::optional<std::string>& title,
                                                                     const views::Image& iconImage,
                                                                     const views::Image& trailingImage) {
  auto row = std::make_shared<KLTPanelListItem>(title, iconImage, trailingImage);
  row->setTitleColor(titleColor_);
  // The caller gets the row and may keep it longer than the panel, so the handler holds the panel
  // weakly and a late tap does nothing. The panel must already be owned by a shared_ptr here,
  // otherwise the weak pointer is empty and taps are lost.
  const std::weak_ptr<View> weakPanel = weak_from_this();
  row->setSelectedItemHandler([weakPanel](KLTPanelListItem& r) {
    if (auto panel = weakPanel.lock()) static_cast<KLTListItemPanel&>(*panel).selectedItem(r);
  });
  // Taken before the row joins items_, so the first row gets tag 0 and the tag equals its index
  // there.
  row->setTag(static_cast<std::int64_t>(items_.size()));
  listContainer_->addSubview(row);
  items_.push_back(row);
  row->setPaddingWithContent(paddingWithContent_);
  row->setIsShowSperateLine(isShowSperateLine_);
  return row;
}

void KLTListItemPanel::updateUI() {
  for (const auto& row : items_) row->setPaddingWithContent(paddingWithContent_);
  // Makes the rows added so far take part in layout and in sizeThatFits. It must be set before the
  // layout pass below, which places just this many rows.
  laidOut_ = items_.size();
  setNeedsLayout();
  layoutIfNeeded();
}

void KLTListItemPanel::selectedItem(KLTPanelListItem& row) {
  if (selectedListHandler_) selectedListHandler_(row, row.tag());
}

// The offered height is ignored, and a width of 0 or less falls back to the current one. With
// insets of 10 above and below and three laid out rows of 44 the height is 10 + 132 + 10 = 152.
views::Size KLTListItemPanel::sizeThatFits(views::Size size) const {
  return {size.width > 0 ? size.width : bounds().width(),
          contentEdigeInsets_.top + static_cast<double>(laidOut_) * itemHeight_ + contentEdigeInsets_.bottom};
}

void KLTListItemPanel::layoutSubviews() {
  const Rect b = bounds();
  listContainer_->setFrame(b);
  // The icons stand contentEdigeInsets.left from the leading edge: each row starts its iconPadding before that.
  for (std::size_t i = 0; i < laidOut_; ++i) {
    auto& row = *items_[i];
    // With a left inset of 20 and an iconPadding of 12 the row starts at 8 and its icon at 8 + 12
    // = 20. A padding larger than the inset makes this negative, and the part of the row outside
    // the panel is clipped.
    const double left = contentEdigeInsets_.left - row.iconPadding();
    const double right = contentEdigeInsets_.right - row.iconPadding();
    row.setFrame({left, contentEdigeInsets_.top + static_cast<double>(i) * itemHeight_, b.width() - left - right,
                  itemHeight_});
  }
}
