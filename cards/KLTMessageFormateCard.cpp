/*
 * Stacks the points of a message's first number list as units of a mark and a text, each as high
 * as its text needs. heightWithSubItem and initViews both measure through heightWithFormate, so
 * the height the card reports matches the units laid out in it. initViews builds the units when
 * the card loads, from the list pretreatData stored, and showFormate writes their texts at each
 * appearance. A list changed after loading therefore does not reach units already built.
 */
#include "cards/KLTMessageFormateCard.h"

#include <algorithm>
#include <cmath>

#include "cards/KLTMessageCardLayout.h"
#include "cards/KLTMessageCellUtil.h"
#include "platform/foundation/JsonUtil.h"
#include "ui/KLTColor.h"

using foundation::Json;
using views::Rect;
namespace layout = KLTMessageCardLayout;

namespace {

// "data.contents" of the first list, or an empty list.
Json pointsOf(const Json& lists) {
  if (!lists.is_array() || lists.empty()) return Json::array();
  auto contents = foundation::valueForKeyPath(lists.front(), "data.contents");
  return contents && contents->is_array() ? *contents : Json::array();
}

std::shared_ptr<KPSeperatorView> hairline(const Rect& frame, unsigned direction) {
  auto line = std::make_shared<KPSeperatorView>(frame);
  line->setSpDirection(direction);
  line->setSpColor(KLTColor::grayColor04());
  return line;
}

}  // namespace

void KLTMessageFormateItem::pretreatData() { numberlist_ = KLTMessageCellUtil::messageFormates(datasource()); }

// ---- unit -------------------------------------------------------------------------------------------------------

KLTMessageFormateCardUnit::KLTMessageFormateCardUnit(const Rect& frame) : View(frame) { initViews(); }

double KLTMessageFormateCardUnit::heightWithFormate(const Json& point) {
  std::string text;
  if (point.is_object() && !point.empty()) text = foundation::json::textValue(point.begin().value()).value_or("");
  return heightWithContent(text);
}

// The 29 covers the 14 above and the 14 below the text label, plus 1 to spare. A text 34 high
// gives a unit of 63, whose label initViews makes 63 − 28 = 35 high; a text of 7 or less ends at
// the minimum of 36.
double KLTMessageFormateCardUnit::heightWithContent(const std::string& text) {
  const double h = layout::textHeight(text, views::Font::system(14), layout::screenWidth() - 129) + 29;
  return std::max(h, 36.0);
}

void KLTMessageFormateCardUnit::initViews() {
  const double w = std::ceil(frame().width()), h = std::ceil(frame().height());
  // Stays hidden in a stack: each unit draws its bottom line, and the card itself adds the one
  // line above the first unit.
  vSpTop_ = hairline({14, 0, w - 28, 1}, KPSeperatorDirectionTop);
  vSpTop_->setHidden(true);
  addSubview(vSpTop_);
  vSpBottom_ = hairline({14, h - 1, w - 28, 1}, KPSeperatorDirectionBottom);
  addSubview(vSpBottom_);

  labTag_ = std::make_shared<KPLabel>(Rect{0, 0, 48, h});
  labTag_->setFont(views::Font::system(28));
  labTag_->setTextColor(KLTColor::blackColor01());
  labTag_->setTextAlignment(views::TextAlignment::Center);
  labTag_->setVerticalAlignment(0);
  labTag_->setNumberOfLines(0);
  addSubview(labTag_);

  labContent_ = std::make_shared<KPLabel>(Rect{48, 14, w - 62, h - 28});
  labContent_->setFont(views::Font::system(14));
  labContent_->setTextColor(KLTColor::blackColor01());
  labContent_->setTextAlignment(views::TextAlignment::Left);
  labContent_->setNumberOfLines(0);
  addSubview(labContent_);
}

void KLTMessageFormateCardUnit::setDatasource(const Json& point) {
  datasource_ = point;
  // Cleared first, so a point that is no dictionary, or an empty one, leaves no text of the point
  // before. The labels do not change until showData.
  tagString_.clear();
  contentString_.clear();
  if (point.is_object() && !point.empty()) {
    tagString_ = point.begin().key();
    contentString_ = foundation::json::textValue(point.begin().value()).value_or("");
  }
}

void KLTMessageFormateCardUnit::showData() {
  labTag_->setText(tagString_);
  labContent_->setText(contentString_);
  const double h = std::ceil(frame().height());
  // Asked after setText, as the line count belongs to the new text. An empty text also takes this
  // branch. From two lines on, the mark's frame starts at 14, the top of the text label, so both
  // first lines are level.
  if (labContent_->lines() < 2) {
    labTag_->setVerticalAlignment(1);
    labTag_->setFrame({0, 0, 48, h});
  } else {
    labTag_->setVerticalAlignment(0);
    labTag_->setFrame({0, 14, 48, h - 14});
  }
}

// ---- card -------------------------------------------------------------------------------------------------------

double KLTMessageFormateCard::heightWithSubItem(const KLTBaseMessageSubItem& item) {
  // Read from the datasource, not from numberlist_, so the height does not depend on pretreatData
  // having run.
  const Json lists = KLTMessageCellUtil::messageFormates(item.datasource());
  if (lists.empty()) return 0;
  double total = 0;
  for (const auto& point : pointsOf(lists)) total += KLTMessageFormateCardUnit::heightWithFormate(point);
  return total;
}

void KLTMessageFormateCard::cardDidLoad() {
  KLTBaseMessageSubCard::cardDidLoad();
  initViews();
}

void KLTMessageFormateCard::cardWillAppear() {
  KLTBaseMessageSubCard::cardWillAppear();
  showFormate();
}

void KLTMessageFormateCard::cardDidDisappear() {
  KLTBaseMessageSubCard::cardDidDisappear();
  // removeFormate is empty, so the units stay in place for the next appearance.
  removeFormate();
}

void KLTMessageFormateCard::initViews() {
  formateCells_.clear();
  auto part = itemAs<KLTMessageFormateItem>();
  if (!part || part->numberlist().empty()) return;
  addSubview(hairline({14, 0, layout::columnWidth(), 1}, KPSeperatorDirectionTop));
  double y = 0;
  bool first = true;
  for (const auto& point : pointsOf(part->numberlist())) {
    // Each unit starts where the one before it ends: heights 46, 63 and 36 give y = 0, 46 and 109.
    if (!first) y += std::ceil(formateCells_.back()->frame().height());
    first = false;
    auto unit = std::make_shared<KLTMessageFormateCardUnit>(
        Rect{0, y, layout::cardWidth(), KLTMessageFormateCardUnit::heightWithFormate(point)});
    unit->setDatasource(point);
    addSubview(unit);
    formateCells_.push_back(unit);
  }
}

void KLTMessageFormateCard::showFormate() {
  for (const auto& unit : formateCells_) unit->showData();
}
