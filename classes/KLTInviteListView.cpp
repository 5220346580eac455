#include "classes/KLTInviteListView.h"

#include <cmath>

#include "classes/KLTClassJoinShared.h"
#include "platform/device/Analytics.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "ui/KLTColor.h"
#include "ui/KPButton.h"
#include "ui/KPSeperatorView.h"

using views::LayoutAttribute;
using views::Rect;
using KLTJoinShared::localized;

namespace {

constexpr double kInviteHeaderHeight = 72;
constexpr double kRowHeight = 48;

struct Channel {
  const char* titleKey;
  const char* image;
  const char* event;
};

// By tag.
constexpr Channel kChannels[] = {
    {"TEXT_INVITE_OTHERCLASS", "invite_otherclass", "Invite_otherclass"},
    {"TEXT_INVITE_WECHAT", "invite_wechat", "Invite_weixin"},
    {"TEXT_INVITE_QQ", "invite_qq", "Invite_qq"},
    {"TEXT_INVITE_SMS", "invite_sms", "Invite_msg"},
    {"TEXT_INVITE_COPY", "invite_copy", "Invite_copy"},
};

}  // namespace

KLTInviteListView::KLTInviteListView() : views::View(Rect(0, 0, 292, kHeight)) {
  setBackgroundColor(views::Color::white());
  labClass = std::make_shared<views::Label>(Rect(14, 16, 264, 22));
  labClass->setFont(views::Font::system(16));
  labClass->setTextColor(KLTColor::blackColor01());
  labClass->setTextAlignment(views::TextAlignment::Center);
  addSubview(labClass);
  labNum = std::make_shared<views::Label>(Rect(14, 42, 264, 18));
  labNum->setFont(views::Font::system(13));
  labNum->setTextColor(KLTColor::grayColor03());
  labNum->setTextAlignment(views::TextAlignment::Center);
  addSubview(labNum);

  std::shared_ptr<views::View> above;
  for (std::size_t tag = 0; tag < std::size(kChannels); ++tag) {
    auto button = std::make_shared<views::Button>(Rect(0, 0, 292, kRowHeight));
    button->setTag(static_cast<std::int64_t>(tag));
    button->setTitle(localized(kChannels[tag].titleKey));
    button->setTitleFont(views::Font::system(15));
    button->setTitleColor(KLTColor::blackColor01());
    button->setImage(views::Image::named(kChannels[tag].image));
    button->setContentHorizontalAlignment(views::ContentHorizontalAlignment::Left);
    button->setContentEdgeInsets({0, 24, 0, 14});
    button->setTitleEdgeInsets({0, 12, 0, 0});
    button->setClipsToBounds(true);
    std::weak_ptr<views::Button> weak = button;
    button->addTarget([this, weak] {
      if (auto b = weak.lock()) onButtonClick(*b);
    }, views::ControlEvent::TouchUpInside);
    addSubview(button);
    btnBackgrounds.push_back(button);
    auto line = std::make_shared<KPSeperatorView>(Rect(14, 0, 278, 1));
    line->setSpDirection(KPSeperatorDirectionTop);
    line->setSpColor(KLTColor::grayColor04());
    addSubview(line);

    if (above) layout_.make(button, LayoutAttribute::Top).equalTo(above, LayoutAttribute::Bottom);
    else layout_.make(button, LayoutAttribute::Top).equalToSuperview().offset(kInviteHeaderHeight);
    layout_.make(button, LayoutAttribute::Left).equalToSuperview();
    layout_.make(button, LayoutAttribute::Right).equalToSuperview();
    auto& height = layout_.make(button, LayoutAttribute::Height).equalTo(tag == 0 ? kOtherHeight : kRowHeight);
    if (tag == 0) layoutOtherHeight = &height;
    // The line above each row goes with it, also when the row of tag 0 collapses.
    layout_.make(line, LayoutAttribute::Top).equalTo(button, LayoutAttribute::Top);
    layout_.make(line, LayoutAttribute::Left).equalToSuperview().offset(14);
    layout_.make(line, LayoutAttribute::Right).equalToSuperview();
    layout_.make(line, LayoutAttribute::Height).equalTo(1);
    above = button;
  }
  awakeFromNib();
}

void KLTInviteListView::awakeFromNib() {
  for (const auto& button : btnBackgrounds) {
    KPButton::setFitImageSize(*button);
    KPButton::setBackgroundColor(*button, views::Color::white(), views::ControlState::Normal);
    KPButton::setBackgroundColor(*button, views::Color::rgb(249, 248, 247), views::ControlState::Highlighted);
  }
}

void KLTInviteListView::layoutSubviews() {
  views::View::layoutSubviews();
  const double width = bounds().width();
  labClass->setFrame(Rect(14, 16, std::max(0.0, width - 28), 22));
  labNum->setFrame(Rect(14, 42, std::max(0.0, width - 28), 18));
  layout_.apply();
}

void KLTInviteListView::setClassObj(const KLTClassEntityPtr& classObj) {
  classObj_ = classObj;
  const std::string school = classObj ? classObj->school_name().value_or("") : "";
  const std::string name = classObj ? classObj->clazz_name().value_or("") : "";
  labClass->setText(school + name);
  const auto number = foundation::json::int64Value(classObj ? classObj->clazz_number() : std::nullopt).value_or(0);
  labNum->setText(foundation::str::format(localized("TEXT_CLASSNUM"), {std::to_string(number)}));
  if (layoutOtherHeight) layoutOtherHeight->setConstant(0);
  // The panel ends with its last row: the collapsed row leaves no empty band at the bottom.
  const double rows = static_cast<double>(std::size(kChannels) - 1) * kRowHeight;
  setFrame(Rect(0, 0, std::ceil(frame().width()), kInviteHeaderHeight + rows));
  layoutIfNeeded();
}

void KLTInviteListView::onButtonClick(views::Button& button) {
  const std::int64_t index = button.tag();
  if (index >= 0 && index < static_cast<std::int64_t>(std::size(kChannels)))
    device::Analytics::shared().event(kChannels[index].event);
  if (auto listener = delegate.lock()) listener->inviteViewOnButtonClickedIndex(*this, index);
  if (onInviteClickHandler) onInviteClickHandler(index);
}
