/*
 * Drives a card that offers a list of records and one button. Both update methods go through fill,
 * which stores the records and has updateUI build one row item for each. A tapped row's handler
 * calls setSelectedItem, which keeps the choice, changes the button text and reports the record; a
 * tap on the button then hands the kept choice to the choice handler. Layout reads its own copies
 * of the two heights, so a new height shows only after reloadHeight or through the subscriptions
 * made by bindChangeSignal.
 */
#include "ui/KLTContactChildConfirmView.h"

#include <algorithm>
#include <cstdio>

#include "platform/views/Button.h"
#include "platform/views/TableView.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"

using foundation::Json;
using views::Rect;

namespace {
constexpr char kDefaultTitle[] = "以下有没有你输入的孩子？";
constexpr char kNoneOfTheChildren[] = "以上孩子都不是";
constexpr char kConfirm[] = "确定";

std::string childCountSubtitle(std::size_t n) {
  char buffer[96];
  // In UTF-8 the fixed text takes 31 bytes and a 64-bit count at most 20 digits, so with the
  // terminator 52 bytes are enough and the text is never cut inside a character.
  std::snprintf(buffer, sizeof buffer, "请从%zu位孩子中选择一位:", n);
  return buffer;
}
}  // namespace

// The table's rows: one KLTConfirmItem per record.
class KLTContactChildConfirmView::Rows : public views::TableViewDataSource, public views::TableViewDelegate {
 public:
  // Whoever replaces these must reload the table afterwards, as updateUI does: with an old row
  // count the table could ask for a row that is gone, and at() would throw.
  std::vector<std::shared_ptr<KLTConfirmItem>> items;

  std::int64_t numberOfRows(views::TableView&, std::int64_t) override {
    return static_cast<std::int64_t>(items.size());
  }
  std::shared_ptr<views::TableViewCell> cellForRow(views::TableView& table, const views::IndexPath& path) override {
    // The unchecked cast relies on initUI registering KLTConfirmItemCell under this same
    // identifier.
    auto cell = std::static_pointer_cast<KLTConfirmItemCell>(
        table.dequeueReusableCell(KLTConfirmItemCell::kReuseIdentifier, path));
    cell->setItem(items.at(static_cast<std::size_t>(path.row)));
    cell->setSelectionStyle(views::TableViewCellSelectionStyle::None);
    cell->cellWillAppear();
    return cell;
  }
  double heightForRow(views::TableView&, const views::IndexPath& path) override {
    // The height is worked out from the item alone, so no cell is needed to measure a row.
    return KLTConfirmItemCell::heightWithItem(*items.at(static_cast<std::size_t>(path.row)));
  }
  void didSelectRow(views::TableView&, const views::IndexPath& path) override {
    auto& item = *items.at(static_cast<std::size_t>(path.row));
    if (item.selectionHandler) item.selectionHandler(item);
  }
};

KLTContactChildConfirmView::KLTContactChildConfirmView() : KLTContactChildConfirmView(Rect{}) {}

KLTContactChildConfirmView::KLTContactChildConfirmView(const Rect& frame) : View(frame) {
  // The defaults are the members' initial values; the choice is followed by setSelectedItem.
  initUI();
}

KLTContactChildConfirmView::~KLTContactChildConfirmView() {
  // The subscribed callbacks hold a raw this, so they must end with the panel.
  for (const auto& d : heightSubscriptions_) d.dispose();
}

std::shared_ptr<KLTContactChildConfirmView> KLTContactChildConfirmView::initWithCustomBottomcancelTitle(
    const std::string& cancelTitle, const std::string& confirmTitle) {
  auto panel = std::make_shared<KLTContactChildConfirmView>();
  // Must be set before updateBottomTitle, which does nothing without it. It also keeps updateUI
  // from writing the default texts into the title area.
  panel->isCustomNoticeTitle_ = true;
  panel->cancelTitle_ = cancelTitle;
  panel->confirmTitle_ = confirmTitle;
  panel->updateBottomTitle(cancelTitle);
  panel->bindChangeSignal();
  return panel;
}

void KLTContactChildConfirmView::initUI() {
  setBackgroundColor(views::Color::white());
  layer().setCornerRadius(4);
  setClipsToBounds(true);

  topTitleView_ = std::make_shared<KLTContactChildConfirmTitleView>();
  topSepLine_ = std::make_shared<views::View>();
  topSepLine_->setBackgroundColor(KLTColor::grayColor04());
  addSubview(topTitleView_);
  addSubview(topSepLine_);

  submitButton_ = std::make_shared<views::Button>(views::Button::Type::Custom);
  submitButton_->setBackgroundColor(KLTColor::blueColor01());
  submitButton_->setTitleColor(views::Color::white());
  submitButton_->setTitleFont(views::Font(14));
  submitButton_->setTitle(std::string(kNoneOfTheChildren));
  // Captures a raw this because the panel owns the button: a shared pointer here would form a
  // cycle and keep both alive.
  submitButton_->addTarget([this] { submitSender(); }, views::ControlEvent::TouchUpInside);
  addSubview(submitButton_);

  table_ = std::make_shared<views::TableView>(views::TableViewStyle::Plain);
  table_->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  table_->registerCell<KLTConfirmItemCell>(KLTConfirmItemCell::kReuseIdentifier);
  rows_ = std::make_shared<Rows>();
  table_->setDataSource(rows_);
  table_->setDelegate(rows_);
  addSubview(table_);
}

// One device pixel in points: 0.5 at scale 2, about 0.33 at scale 3.
double KLTContactChildConfirmView::sepHeight() const { return 1 / views::Screen::main().scale(); }

// Call it once per panel: a second call adds a second pair of subscriptions, and each height
// change would then be laid out twice.
void KLTContactChildConfirmView::bindChangeSignal() {
  heightSubscriptions_.push_back(customTopHeightChangeSignal().subscribe([this](const double& h) {
    laidTopHeight_ = h;
    setNeedsLayout();
    layoutIfNeeded();
  }));
  heightSubscriptions_.push_back(bottomHeightChangeSignal().subscribe([this](const double& h) {
    laidBottomHeight_ = h;
    setNeedsLayout();
    layoutIfNeeded();
  }));
}

// Needed on panels without subscriptions, where setTopHeight and setBottomHeight only store the
// value.
void KLTContactChildConfirmView::reloadHeight() {
  laidTopHeight_ = topHeight();
  laidBottomHeight_ = bottomHeight();
  setNeedsLayout();
  layoutIfNeeded();
}

void KLTContactChildConfirmView::layoutSubviews() {
  const Rect b = bounds();
  topTitleView_->setFrame({0, 0, b.width(), laidTopHeight_});
  topSepLine_->setFrame({0, laidTopHeight_, b.width(), sepHeight()});
  submitButton_->setFrame({0, b.height() - laidBottomHeight_, b.width(), laidBottomHeight_});
  // The table gets what is left between line and button. In a card 300 high with heights 72 and 44
  // at scale 2 it starts at 72.5 and is 183.5 high; in one 100 high the rest would be -16.5, so it
  // becomes 0.
  const double tableTop = laidTopHeight_ + sepHeight();
  table_->setFrame({0, tableTop, b.width(), std::max(0.0, b.height() - laidBottomHeight_ - tableTop)});
}

std::string KLTContactChildConfirmView::phoneFormatString(const Json& record) const {
  // A record that is not an object is formatted like one without a phone.
  return KLTConfirmItemCell::phoneFormatString(record.is_object() ? record.value("phone", Json()) : Json());
}

// Makes a prepared row from a server record, in the form updateWithFormatItems takes.
std::shared_ptr<KLTConfirmItemFormatData> KLTContactChildConfirmView::changeDataToModel(const Json& record) const {
  auto data = std::make_shared<KLTConfirmItemFormatData>();
  data->iconName = "contact_small_user";
  data->title = identifyName(record);
  data->subTitle = phoneFormatString(record);
  return data;
}

void KLTContactChildConfirmView::updateChildren(const std::optional<std::vector<Json>>& children) {
  std::vector<KLTConfirmRecord> records;
  // A missing list acts like an empty one: the old rows and the choice are still cleared.
  if (children)
    for (const auto& c : *children) records.emplace_back(c);
  fill(0, std::move(records));
}

void KLTContactChildConfirmView::updateWithFormatItems(
    const std::optional<std::vector<std::shared_ptr<KLTConfirmItemFormatData>>>& items) {
  std::vector<KLTConfirmRecord> records;
  if (items)
    for (const auto& i : *items) records.emplace_back(i);
  fill(1, std::move(records));
}

void KLTContactChildConfirmView::fill(std::uint64_t dataType, std::vector<KLTConfirmRecord> records) {
  // Stored before updateUI runs, because each row item copies the kind while it is built.
  dataType_ = dataType;
  items_ = std::move(records);
  updateUI();
}

// Row items copy the cell height and the subtitle flag here, so after setCellHeight or
// setItemShowSubTitle this must run again for the rows to follow. It also drops the current
// choice.
void KLTContactChildConfirmView::updateUI() {
  if (!isCustomNoticeTitle_) topTitleView_->updateTitle(kDefaultTitle, childCountSubtitle(items_.size()));
  // Clearing puts the "none" text back on the button but does not call the selected-item handler.
  setSelectedItem(std::nullopt);
  rows_->items.clear();
  for (const auto& record : items_) {
    auto item = std::make_shared<KLTConfirmItem>();
    item->customHeight = cellHeight_;
    item->dataType = dataType_;
    item->isShowSubTitle = itemShowSubTitle_;
    item->datasource = record;
    item->selectionHandler = [this](KLTConfirmItem& chosen) { setSelectedItem(chosen.datasource); };
    rows_->items.push_back(std::move(item));
  }
  table_->reloadData();
}

// The text lasts until the next change of choice, when updateSubmitButton writes the stored cancel
// or confirm text again.
void KLTContactChildConfirmView::updateBottomTitle(const std::string& title) {
  if (isCustomNoticeTitle_) submitButton_->setTitle(title);
}

void KLTContactChildConfirmView::updateSubmitButton() {
  const bool chosen = selectedItem_.has_value();
  if (isCustomNoticeTitle_)
    submitButton_->setTitle(chosen ? confirmTitle_ : cancelTitle_);
  else
    submitButton_->setTitle(std::string(chosen ? kConfirm : kNoneOfTheChildren));
}

// The choice and the button are updated before the handler runs, so the handler already sees the
// new state through selectedItem(). The old and new choice are not compared: tapping the same row
// twice reports it twice.
void KLTContactChildConfirmView::setSelectedItem(std::optional<KLTConfirmRecord> item) {
  selectedItem_ = std::move(item);
  updateSubmitButton();
  if (selectedItem_ && selectedItemHandler_) selectedItemHandler_(*selectedItem_);
}

// The first argument is true exactly when the second is empty. The choice is kept and the card
// stays up; closing it is left to the handler.
void KLTContactChildConfirmView::submitSender() {
  if (choiceHandler_) choiceHandler_(!selectedItem_.has_value(), selectedItem_);
}
