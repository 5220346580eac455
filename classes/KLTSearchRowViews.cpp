/*
 * Builds and lays out the table cells and input rows of the class search screens in code. A cell
 * creates its subviews once in cellDidLoad, takes over its item's values in cellWillAppear and
 * places everything in layoutSubviews, so a change of content that affects the layout asks for a
 * new pass. The input rows create their subviews in the constructor and share the tip handling of
 * KLTTipInputView, whose button and bubble appear and go together through showTip and hideTip.
 * registerClasses makes the rows and cells available by name and must run before one of them is
 * loaded by that name.
 */
#include "classes/KLTSearchRowViews.h"

#include <algorithm>

#include "platform/foundation/WeakThis.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/views/Storyboard.h"
#include "ui/KLTColor.h"
#include "ui/KLTTipStyle.h"

using views::Rect;

namespace {

// None becomes JSON null, so the key stays in the dictionary.
foundation::Json optionalText(const std::optional<std::string>& text) {
  return text ? foundation::Json(*text) : foundation::Json();
}

}  // namespace

// ---- KLTKeywordCell

foundation::Json KLTKeywordCell::title(const std::optional<std::string>& title, const std::optional<std::string>& key,
                                       const std::optional<std::string>& subTitle, const foundation::Json& data) {
  // The same keys are read back in cellWillAppear. The search models build their row dictionaries
  // by hand, so a renamed key has to change there as well.
  return {{"title", optionalText(title)}, {"keyword", optionalText(key)}, {"subTitle", optionalText(subTitle)},
          {"data", data}};
}

void KLTKeywordCell::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  labTitle = std::make_shared<views::Label>();
  labTitle->setFont(views::Font::system(14));
  labTitle->setTextColor(KLTColor::blackColor01());
  contentView().addSubview(labTitle);
  labSubTitle = std::make_shared<views::Label>();
  labSubTitle->setFont(views::Font::system(12));
  labSubTitle->setTextColor(KLTColor::grayColor03());
  contentView().addSubview(labSubTitle);
  line_ = std::make_shared<KPSeperatorView>();
  line_->setSpDirection(KPSeperatorDirectionBottom);
  line_->setSpColor(KLTColor::grayColor04());
  contentView().addSubview(line_);
  // Called by hand because the cell's views are built in code here; it sets the two background
  // colours.
  awakeFromNib();
}

void KLTKeywordCell::awakeFromNib() {
  setNormalBackgroundColor(KLTColor::grayColor01());
  setSelectionBackgroundColor(KLTColor::grayColor02());
}

void KLTKeywordCell::cellWillAppear() {
  KPBaseTableViewCell::cellWillAppear();
  const auto* row = item() ? item()->datasource().json() : nullptr;
  // A missing item, a datasource without JSON and a missing key all read as "", so a reused cell
  // is overwritten with empty text and does not keep its former row's.
  const auto field = [row](const char* key) {
    return row ? foundation::json::textValue(*row, key).value_or("") : std::string();
  };
  const std::string title = field("title");
  const std::string keyword = field("keyword");
  views::TextAttributes plain;
  plain.font = views::Font::system(14);
  plain.color = views::Color::rgb(68, 68, 68);
  // The empty keyword is sorted out first because find would report it at 0. The match is exact,
  // case included, and just the first one is coloured.
  const auto at = keyword.empty() ? std::string::npos : title.find(keyword);
  if (at == std::string::npos) {
    labTitle->setAttributedText(views::AttributedString(title, plain));
  } else {
    views::TextAttributes marked = plain;
    marked.color = views::Color::rgb(47, 171, 247);
    // For the title "No.1 School" and the keyword "School", at is 5: "No.1 " stays plain, "School"
    // is blue, and the rest from 11 is empty, which substr allows at the very end.
    views::AttributedString text(title.substr(0, at), plain);
    text.append(keyword, marked);
    text.append(title.substr(at + keyword.size()), plain);
    labTitle->setAttributedText(text);
  }
  labSubTitle->setText(field("subTitle"));
  // The title's frame depends on whether there is a second line, so a new text needs a new layout.
  setNeedsLayout();
}

void KLTKeywordCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  const auto b = contentView().bounds();
  const bool twoLines = labSubTitle && !labSubTitle->text().empty();
  if (labTitle) labTitle->setFrame(Rect(14, twoLines ? 8 : 0, b.width() - 28, twoLines ? 20 : b.height()));
  if (labSubTitle) labSubTitle->setFrame(Rect(14, 28, b.width() - 28, 16));
  if (line_) line_->setFrame(Rect(14, b.height() - 1, std::max(0.0, b.width() - 14), 1));
}

// The height is fixed for rows with and without a second line, so the item is not looked at.
double KLTKeywordCell::heightWithItem(const std::shared_ptr<views::TableFormItem>&, const views::TableFormManager&) {
  return kHeight;
}

// ---- the tip rows

KLTTipInputView::KLTTipInputView() {
  // No frames are set here: each subclass places the field and the button in its own
  // layoutSubviews.
  tfInput = std::make_shared<KPTextField>();
  tfInput->setTextColor(KLTColor::blackColor01());
  tfInput->setFont(views::Font::system(14));
  addSubview(tfInput);
  btnTip = std::make_shared<views::Button>();
  btnTip->setImage(views::Image::named("class_num_help"));
  btnTip->setImageContentMode(views::ContentMode::ScaleAspectFit);
  btnTip->setHidden(true);
  // Captures the bare pointer because no shared_ptr owns the row yet while its constructor runs,
  // so a weak one cannot be taken. The block is valid only as long as the row lives.
  btnTip->addTarget([this] { onTipClick(); }, views::ControlEvent::TouchUpInside);
  addSubview(btnTip);
}

void KLTTipInputView::showTip(const std::string& text) {
  // One bubble at a time: a second failed check replaces the first bubble instead of laying
  // another over it.
  if (tip_) tip_->dismiss(true);
  tip_ = KLTTipStyle::bubble(text);
  auto weak = foundation::weak_this(this);
  // When the user closes the bubble, the row just forgets it and the button stays visible until
  // hideTip. The weak pointer avoids a cycle, since the row owns the bubble.
  tip_->onDismissedByUser = [weak](views::TipBubble&) {
    if (auto self = weak.lock()) self->tip_ = nullptr;
  };
  // The button is shown before the bubble is presented, as the bubble points at it. The call below
  // also needs the row to be owned by a shared_ptr.
  btnTip->setHidden(false);
  // The bubble belongs to the row: it hangs under the row's tip button, so that each row's tip stays by its own
  // row, and bringing the row to the front (as the checks do) brings its tip along.
  tip_->presentPointingAt(btnTip, shared_from_this(), true);
}

// May be called with no bubble up, which happens at each keystroke through the models'
// textChanged.
void KLTTipInputView::hideTip() {
  if (tip_) tip_->dismiss(true);
  tip_ = nullptr;
  btnTip->setHidden(true);
}

void KLTTipInputView::onTipClick() {
  // A tap does not bring the bubble back by itself; what happens is up to the handler, which may
  // be unset.
  if (onTipHandler) onTipHandler(*btnTip);
}

KLTInputView::KLTInputView() : KLTTipInputView() {
  setFrame(Rect(0, 0, 320, 45));
  setBackgroundColor(views::Color::white());
  ivIcon = std::make_shared<views::ImageView>();
  addSubview(ivIcon);
}

void KLTInputView::layoutSubviews() {
  views::View::layoutSubviews();
  const auto b = bounds();
  ivIcon->setFrame(Rect(14, (b.height() - 24) / 2, 24, 24));
  btnTip->setFrame(Rect(b.width() - 40, 0, 40, b.height()));
  // At the initial width of 320 the field runs from 46 to 280, a width of 234. The 40 on the right
  // stay reserved while the tip button is hidden, so the text does not shift when it appears.
  // Narrow rows get width 0, not a negative one.
  tfInput->setFrame(Rect(46, 0, std::max(0.0, b.width() - 46 - 40), b.height()));
}

KLTClassEditInputView::KLTClassEditInputView() : KLTTipInputView() {
  setFrame(Rect(0, 0, 320, 55));
  setBackgroundColor(views::Color::white());
  labInfo = std::make_shared<views::Label>();
  labInfo->setFont(views::Font::system(14));
  labInfo->setTextColor(KLTColor::grayColor03());
  addSubview(labInfo);
  line_ = std::make_shared<KPSeperatorView>();
  line_->setSpDirection(KPSeperatorDirectionBottom);
  line_->setSpColor(KLTColor::grayColor04());
  addSubview(line_);
}

void KLTClassEditInputView::layoutSubviews() {
  views::View::layoutSubviews();
  const auto b = bounds();
  labInfo->setFrame(Rect(14, 0, 72, b.height()));
  btnTip->setFrame(Rect(b.width() - 40, 0, 40, b.height()));
  // The label ends at 86 and the field starts at 90; at a width of 320 the field is 190 wide and
  // the tip button begins at 280.
  tfInput->setFrame(Rect(90, 0, std::max(0.0, b.width() - 90 - 40), b.height()));
  line_->setFrame(Rect(0, b.height() - 1, b.width(), 1));
}

// ---- the loading row

void KLTTableLoadingCell::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  setNormalBackgroundColor(views::Color::clear());
  auto row = item();
  // Chosen once, from the item the cell has while loading: a row that can be selected gets a tint,
  // another shows no change. A handler set on the item later does not alter it.
  setSelectionBackgroundColor(row && row->selectionHandler ? views::Color::rgb(249, 248, 247) : views::Color::clear());
  indicator = std::make_shared<views::ActivityIndicator>(views::ActivityIndicatorStyle::Gray);
  contentView().addSubview(indicator);
  labTitle = std::make_shared<views::Label>();
  labTitle->setFont(views::Font::system(13));
  labTitle->setTextColor(KLTColor::grayColor03());
  contentView().addSubview(labTitle);
  vSp = std::make_shared<KPSeperatorView>();
  vSp->setSpDirection(KPSeperatorDirectionBottom);
  vSp->setSpColor(KLTColor::grayColor04());
  contentView().addSubview(vSp);
}

void KLTTableLoadingCell::cellWillAppear() {
  KPBaseTableViewCell::cellWillAppear();
  showLoadingIndicator();
  showTitle();
}

void KLTTableLoadingCell::showLoadingIndicator() {
  auto row = itemAs<KLTTableLoadingItem>();
  const bool loading = row && row->isLoading;
  // The width is 0 without a spinner, which lets layoutSubviews move the title to the left. An
  // item of another type counts as not loading, and its line stays visible.
  layoutIndicatorWidth = loading ? 20 : 0;
  indicator->setHidden(!loading);
  // The spinner is stopped explicitly because a reused cell may still be turning from its former
  // row.
  if (loading) indicator->startAnimating();
  else indicator->stopAnimating();
  vSp->setHidden(row && row->spHidden);
  setNeedsLayout();
}

void KLTTableLoadingCell::showTitle() {
  auto row = item();
  // The datasource is the text itself, not a dictionary, so it is read without a key.
  const auto* text = row ? row->datasource().json() : nullptr;
  labTitle->setText(text ? foundation::json::textValue(*text).value_or("") : std::string());
}

void KLTTableLoadingCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  const auto b = contentView().bounds();
  if (indicator) indicator->setFrame(Rect(14, (b.height() - 20) / 2, layoutIndicatorWidth, 20));
  if (labTitle) {
    // With the spinner the title starts at 14 + 20 + 8 = 42, without it at 14. The gap of 8 is
    // added just when there is something to keep apart.
    const double x = 14 + layoutIndicatorWidth + (layoutIndicatorWidth > 0 ? 8 : 0);
    labTitle->setFrame(Rect(x, 0, std::max(0.0, b.width() - x - 14), b.height()));
  }
  if (vSp) vSp->setFrame(Rect(0, b.height() - 1, b.width(), 1));
}

double KLTTableLoadingCell::heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                                           const views::TableFormManager&) {
  // A height of 0 counts as not set, and a null item gets the default as well.
  return item && item->cellHeight() > 0 ? item->cellHeight() : kDefaultHeight;
}

namespace KLTSearchRowViews {

// The names are the link to the callers: Nib::load in the row models and the cell mapping of the
// class list use the same strings, so both sides must change together.
void registerClasses() {
  views::Nib::registerFactory("KLTInputView", [] { return std::make_shared<KLTInputView>(); });
  views::Nib::registerFactory("KLTClassEditInputView", [] { return std::make_shared<KLTClassEditInputView>(); });
  views::TableCellClasses::registerClass<KLTKeywordCell>("KLTKeywordCell");
  views::TableCellClasses::registerClass<KLTTableLoadingCell>("KLTTableLoadingCell");
}

}  // namespace KLTSearchRowViews
