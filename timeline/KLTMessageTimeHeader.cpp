/*
 * Draws a time row of the message list: white text centred in a translucent dark box that is as
 * wide as the text needs. The text comes from the item's data each time the cell appears, and
 * setting it requests a new layout, where the box is measured. The row's height and the box's
 * position both add the item's top margin, so the two calculations must change together.
 */
#include "timeline/KLTMessageTimeHeader.h"

#include "cards/KLTMessageTimeItem.h"
#include "platform/views/Text.h"
#include "ui/Border.h"
#include "platform/foundation/JsonUtil.h"

using views::Rect;

namespace {
const views::Color kBoxColor = views::Color::rgb(0, 0, 0, 0.12);
constexpr double kBoxHeight = 20;
constexpr double kTextPadding = 8;
}  // namespace

void KLTMessageTimeHeader::makeViews() {
  // Both awakeFromNib and cellDidLoad call this method; whichever runs first builds the views, and
  // the guard keeps the other from adding a second set.
  if (vContainer) return;
  setSelectionStyle(views::TableViewCellSelectionStyle::None);
  vContainer = std::make_shared<views::View>();
  vContainer->setBackgroundColor(kBoxColor);
  contentView().addSubview(vContainer);
  labTime = std::make_shared<views::Label>();
  labTime->setFont(views::Font::system(12));
  labTime->setTextColor(views::Color::white());
  labTime->setTextAlignment(views::TextAlignment::Center);
  vContainer->addSubview(labTime);
}

void KLTMessageTimeHeader::awakeFromNib() {
  KPBaseTableViewCell::awakeFromNib();
  makeViews();
  Border::setBorderWidth(*vContainer, 0, std::nullopt, 2);
}

void KLTMessageTimeHeader::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  makeViews();
}

void KLTMessageTimeHeader::cellWillAppear() {
  KPBaseTableViewCell::cellWillAppear();
  const auto* text = item() ? item()->datasource().json() : nullptr;
  // An item without a text value clears the label, so a reused cell doesn't keep the time of its
  // former row.
  setTime(text ? foundation::json::textValue(*text).value_or("") : std::string());
}

void KLTMessageTimeHeader::setTime(const std::string& time) {
  time_ = time;
  labTime->setText(time);
  setNeedsLayout();
}

void KLTMessageTimeHeader::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  const auto bounds = contentView().bounds();
  auto timeItem = item() ? std::dynamic_pointer_cast<KLTMessageTimeItem>(item()) : nullptr;
  const double top = timeItem ? timeItem->marginTop() : 0;
  // Text 30 wide gives a box of 46, which in a content view 320 wide starts at x 137.
  const double width = views::measureText(time_, labTime->font()).width + 2 * kTextPadding;
  vContainer->setFrame(Rect((bounds.width() - width) / 2, top + (kRowHeight - kBoxHeight) / 2, width, kBoxHeight));
  labTime->setFrame(vContainer->bounds());
}

double KLTMessageTimeHeader::heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                                            const views::TableFormManager&) {
  auto timeItem = std::dynamic_pointer_cast<KLTMessageTimeItem>(item);
  // An item of another type counts as having no margin, just as in layoutSubviews.
  return (timeItem ? timeItem->marginTop() : 0) + kRowHeight;
}
