/*
 * Measures and shows the title and the content text of a message, each as one label in the text
 * column. The static height methods read the datasource directly, while the labels show the text
 * that pretreatData stored in the item, so that must run before the card appears. On load a card
 * makes its label from the item's stored subCardHeight without measuring again, and each
 * appearance sets the text.
 */
#include "cards/KLTMessageTextCards.h"

#include "cards/KLTMessageCardLayout.h"
#include "cards/KLTMessageCellUtil.h"
#include "ui/KLTColor.h"

namespace layout = KLTMessageCardLayout;

namespace {

std::shared_ptr<views::Label> textLabel(const views::Rect& frame, double fontSize, views::TextAlignment alignment) {
  auto label = std::make_shared<views::Label>(frame);
  label->setFont(views::Font::system(fontSize));
  label->setTextColor(KLTColor::blackColor01());
  // 0 means no limit on lines, so the text wraps within the height measured for it.
  label->setNumberOfLines(0);
  label->setTextAlignment(alignment);
  label->setUserInteractionEnabled(false);
  return label;
}

}  // namespace

void KLTMessageTitleItem::pretreatData() { title_ = KLTMessageCellUtil::messageTitleText(datasource()); }

double KLTMessageTitleCard::heightWithSubItem(const KLTBaseMessageSubItem& item) {
  const std::string title = KLTMessageCellUtil::messageTitleText(item.datasource());
  if (title.empty()) return 0;
  // Font size and width must match the label made in cardDidLoad, or the text will not fit its
  // height.
  return layout::textHeight(title, views::Font::system(16), layout::columnWidth()) + 15;
}

void KLTMessageTitleCard::cardDidLoad() {
  KLTBaseMessageSubCard::cardDidLoad();
  auto part = item();
  // Takes the 14 of space below the title off again: a title measured at 20 gives a card of 35 and
  // a label of 21.
  const double height = part ? part->subCardHeight() - 14 : 0;
  labTitle_ = textLabel({14, 0, layout::columnWidth(), height}, 16, views::TextAlignment::Center);
  addSubview(labTitle_);
}

void KLTMessageTitleCard::cardWillAppear() {
  KLTBaseMessageSubCard::cardWillAppear();
  showTitle();
}

void KLTMessageTitleCard::showTitle() {
  if (auto part = itemAs<KLTMessageTitleItem>()) labTitle_->setText(part->title());
}

void KLTMessageContentItem::pretreatData() {
  content_ = KLTMessageCellUtil::messageContentText(datasource()).value_or("");
}

double KLTMessageContentCard::heightWithSubItem(const KLTBaseMessageSubItem& item) {
  const auto text = KLTMessageCellUtil::messageContentText(item.datasource());
  if (!text || text->empty()) return 0;
  // The content has no space below it, so the label takes the whole card height: text of 50 gives
  // 51 for both.
  return layout::textHeight(*text, views::Font::system(14), layout::columnWidth()) + 1;
}

void KLTMessageContentCard::cardDidLoad() {
  KLTBaseMessageSubCard::cardDidLoad();
  auto part = item();
  labContent_ = textLabel({14, 0, layout::columnWidth(), part ? part->subCardHeight() : 0}, 14,
                          views::TextAlignment::Left);
  addSubview(labContent_);
}

void KLTMessageContentCard::cardWillAppear() {
  KLTBaseMessageSubCard::cardWillAppear();
  showContent();
}

void KLTMessageContentCard::showContent() {
  if (auto part = itemAs<KLTMessageContentItem>()) labContent_->setText(part->content());
}
