#include "account/KLTInvestigationCell.h"

#include "platform/views/Text.h"
#include "ui/KLTColor.h"
#include "platform/foundation/JsonUtil.h"

using views::Rect;

void KLTInvestigationCell::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  setNormalBackgroundColor(views::Color::white());
  setSelectionBackgroundColor(KLTColor::grayColor01());
  iconView = std::make_shared<views::ImageView>(Rect(14, 0, 19, 19));
  contentView().addSubview(iconView);
  labText = std::make_shared<views::Label>();
  labText->setFont(views::Font::system(14));
  contentView().addSubview(labText);
}

KLTInvestigationCell::Look KLTInvestigationCell::lookFor(const views::DataRecord& option) {
  if (foundation::json::textValue(option.valueForKeyPath("key")) == kOtherKey)
    return {"child_add_icon", KLTColor::blueColor01()};
  const auto selected = option.valueForKeyPath("isSelected");
  if (selected && selected->is_boolean() && selected->get<bool>())
    return {"homework_charpter_allselection", KLTColor::greenColor01()};
  return {"homework_charpter_noselection", KLTColor::grayColor03()};
}

void KLTInvestigationCell::cellWillAppear() {
  KPBaseTableViewCell::cellWillAppear();
  const views::DataRecord option = item() ? item()->datasource() : views::DataRecord();
  const auto text = option.valueForKeyPath("text");
  labText->setText(foundation::json::textValue(text).value_or(""));
  const auto look = lookFor(option);
  iconView->setImage(views::Image::named(look.icon));
  labText->setTextColor(look.textColor);
  setNeedsLayout();
}

void KLTInvestigationCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  const auto b = contentView().bounds();
  iconView->setFrame(Rect(14, (b.height() - 19) / 2, 19, 19));
  labText->setFrame(Rect(43, 0, std::max(0.0, b.width() - 57), b.height()));
}
