/*
 * Shows one choice row and the title area above such rows, both laid out by hand from their
 * current bounds. A row is filled in two steps: setItem only stores the item, and cellWillAppear
 * then turns it into texts and an icon. The item's dataType picks the reading of its datasource, a
 * prepared row or a child record, and a datasource of the other kind yields empty or masked text
 * rather than an error. Setters that affect geometry only request a layout; layoutSubviews places
 * the views.
 */
#include "ui/KLTConfirmItemCell.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"

namespace str = foundation::str;
using foundation::Json;
using views::Rect;

namespace {
constexpr double kEdge = 14;
constexpr double kAvatar = 24;
constexpr double kTick = 19;
constexpr double kTextGap = 7;
constexpr double kLineMargin = 12;

constexpr double kTitleHeight = 14;
constexpr double kSubTitleHeight = 13;

// One device pixel in points, for example 0.5 at scale 2, which keeps the bottom line as thin as
// the screen can draw.
double onePixel() { return 1 / views::Screen::main().scale(); }
}  // namespace

// ---- the row cell ----

KLTConfirmItemCell::KLTConfirmItemCell() : TableViewCell(views::TableViewCellStyle::Default, kReuseIdentifier) {
  setBackgroundColor(views::Color::white());
  setUpView();
}

void KLTConfirmItemCell::setUpView() {
  auto& content = contentView();
  avHead_ = std::make_shared<views::ImageView>(views::Image::named("contact_small_user"));
  selectedStatusButton_ = std::make_shared<views::Button>(views::Button::Type::Custom);
  // The button only displays the tick. With interaction off, a touch on it goes to the row, and
  // setSelected alone switches its image.
  selectedStatusButton_->setUserInteractionEnabled(false);
  selectedStatusButton_->setImage(views::Image::named("contact_v301_17"));
  selectedStatusButton_->setImage(views::Image::named("contact_v301_18"), views::ControlState::Selected);
  titleLabel_ = std::make_shared<views::Label>();
  titleLabel_->setFont(views::Font(14));
  titleLabel_->setTextColor(KLTColor::blackColor01());
  subTitleLabel_ = std::make_shared<views::Label>();
  subTitleLabel_->setFont(views::Font(13));
  subTitleLabel_->setTextColor(KLTColor::grayColor03());
  footerLine_ = std::make_shared<views::View>();
  footerLine_->setBackgroundColor(KLTColor::grayColor04());
  for (const auto& v : std::initializer_list<std::shared_ptr<views::View>>{avHead_, selectedStatusButton_, titleLabel_,
                                                                           subTitleLabel_, footerLine_})
    content.addSubview(v);
}

std::string KLTConfirmItemCell::identifyName(const Json& record) {
  const std::string name = foundation::json::textValue(record, "student_name").value_or("");
  const std::string second = foundation::json::textValue(record, "student_primitive_name").value_or("");
  // "Ann" with "Anna" gives "Ann<Anna>"; equal names, or a missing second one, give "Ann". A
  // second name without a first gives an empty text.
  if (!name.empty() && !second.empty() && name != second) return name + "<" + second + ">";
  return name;
}

std::string KLTConfirmItemCell::phoneFormatString(const Json& phone) {
  std::string text;
  if (phone.is_string()) text = phone.get<std::string>();
  else if (phone.is_number_integer()) text = phone.dump();
  // Below 8 units nothing would remain after the masked part, so no digit is shown. "12345678901"
  // becomes "123****8901", and "12345678" becomes "123****8".
  if (str::utf16Length(text) < 8) return "****";
  return str::utf16Substring(text, 0, 3) + "****" + str::utf16Substring(text, 7);
}

std::string KLTConfirmItemCell::identifyName() const {
  if (!item_) return {};
  // A prepared row holds no Json, so get_if returns null and the name is empty.
  const auto* record = std::get_if<Json>(&item_->datasource);
  return record ? identifyName(*record) : std::string();
}

void KLTConfirmItemCell::cellWillAppear() {
  // Without an item the cell keeps its current texts, so setItem has to come first.
  if (!item_) return;
  setIsShowSubTitle(item_->isShowSubTitle);
  if (item_->dataType != 0) {
    const auto* row = std::get_if<std::shared_ptr<KLTConfirmItemFormatData>>(&item_->datasource);
    const KLTConfirmItemFormatData empty;
    // A missing or null prepared row falls back to the empty one, which clears the texts and icon
    // a reused cell still shows. The reference may point at the local, so that must outlive it.
    const auto& data = row && *row ? **row : empty;
    titleLabel_->setText(data.title);
    subTitleLabel_->setText(data.subTitle);
    avHead_->setImage(data.iconName.empty() ? views::Image() : views::Image::named(data.iconName));
  } else {
    const auto* record = std::get_if<Json>(&item_->datasource);
    // Looking up a key with a default needs a JSON object; for anything else the phone stays null
    // and is shown masked.
    const Json phone = record && record->is_object() ? record->value("phone", Json()) : Json();
    titleLabel_->setText(identifyName());
    subTitleLabel_->setText("家长 : " + phoneFormatString(phone));
  }
  setNeedsLayout();
}

void KLTConfirmItemCell::setSelected(bool selected, bool animated) {
  TableViewCell::setSelected(selected, animated);
  // The row paints its own selection (the table's selection style is none): the tick and a light blue row.
  setBackgroundColor(selected ? KLTColor::blueColor05() : views::Color::white());
  selectedStatusButton_->setSelected(selected);
}

void KLTConfirmItemCell::setIsShowSubTitle(bool show) {
  isShowSubTitle_ = show;
  setNeedsLayout();
}

void KLTConfirmItemCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Rect b = contentView().bounds();
  avHead_->setFrame({kEdge, (b.height() - kAvatar) / 2, kAvatar, kAvatar});
  const double tickX = b.width() - kEdge - kTick;
  selectedStatusButton_->setFrame({tickX, (b.height() - kTick) / 2, kTick, kTick});
  const double left = kEdge + kAvatar + kTextGap;
  // In a row 375 points wide, tickX is 342 and left is 45, so the texts get 290 points. The lower
  // bound of 0 prevents a negative width while the cell is still narrow or unsized.
  const double width = std::max(0.0, tickX - kTextGap - left);
  // The lines keep the heights of the font sizes; a label draws its text centred on its frame.
  subTitleLabel_->setHidden(!isShowSubTitle_);
  if (isShowSubTitle_) {
    titleLabel_->setFrame({left, kLineMargin, width, kTitleHeight});
    // Measured from the bottom: at the default height of 56 the title covers 12 to 26 and the
    // subtitle 31 to 44. A taller row widens only the gap between them.
    subTitleLabel_->setFrame({left, b.height() - kLineMargin - kSubTitleHeight, width, kSubTitleHeight});
  } else {
    titleLabel_->setFrame({left, (b.height() - kTitleHeight) / 2, width, kTitleHeight});
    subTitleLabel_->setFrame({left, b.height() / 2, 0, 0});
  }
  footerLine_->setFrame({0, b.height() - onePixel(), b.width(), onePixel()});
}

// ---- the title area ----

KLTContactChildConfirmTitleView::KLTContactChildConfirmTitleView() : KLTContactChildConfirmTitleView(Rect{}) {}

KLTContactChildConfirmTitleView::KLTContactChildConfirmTitleView(const Rect& frame) : View(frame) {
  // Creates the labels before anything can call updateTitle or layoutSubviews, which use them
  // without null checks.
  initModelView();
  setIsShowSubtitle(true);
}

void KLTContactChildConfirmTitleView::initModelView() {
  centerManagerView_ = std::make_shared<views::View>();
  majorLabel_ = std::make_shared<views::Label>();
  majorLabel_->setTextAlignment(views::TextAlignment::Center);
  majorLabel_->setTextColor(KLTColor::greenColor01());
  majorLabel_->setFont(views::Font(16));
  subLabel_ = std::make_shared<views::Label>();
  subLabel_->setTextAlignment(views::TextAlignment::Center);
  subLabel_->setTextColor(KLTColor::grayColor03());
  subLabel_->setFont(views::Font(13));
  centerManagerView_->addSubview(majorLabel_);
  centerManagerView_->addSubview(subLabel_);
  addSubview(centerManagerView_);
}

void KLTContactChildConfirmTitleView::setIsShowSubtitle(bool show) {
  isShowSubtitle_ = show;
  setNeedsLayout();
}

void KLTContactChildConfirmTitleView::updateTitle(const std::string& title, const std::optional<std::string>& subTitle) {
  majorLabel_->setText(title);
  subLabel_->setText(subTitle.value_or(""));
  // New texts can change the width of the centred block, so it has to be measured again.
  setNeedsLayout();
}

void KLTContactChildConfirmTitleView::layoutSubviews() {
  const Rect b = bounds();
  subLabel_->setHidden(!isShowSubtitle_);
  if (!isShowSubtitle_) {
    // One line: the title is centred in the whole area.
    centerManagerView_->setFrame(b);
    majorLabel_->setFrame({0, 0, b.width(), b.height()});
    subLabel_->setFrame({0, 0, 0, 0});
    return;
  }
  // Two lines: a centred block of 19 + 8 + 16 points as wide as the wider text.
  const double width = std::min(b.width(), std::ceil(std::max(majorLabel_->sizeThatFits({0, 0}).width,
                                                              subLabel_->sizeThatFits({0, 0}).width)));
  // The sum is 43, and the subtitle's y of 27 below is 19 + 8, so these numbers must change
  // together. In an area of 200 × 63 with texts 120.4 and 90 wide, the block is 121 wide and
  // starts at (39.5, 10).
  const double height = 19 + 8 + 16;
  centerManagerView_->setFrame({(b.width() - width) / 2, (b.height() - height) / 2, width, height});
  majorLabel_->setFrame({0, 0, width, 19});
  subLabel_->setFrame({0, 27, width, 16});
}
