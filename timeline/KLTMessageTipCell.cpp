#include "timeline/KLTMessageTipCell.h"

#include <cmath>

#include "api/KLTMessageService.h"
#include "api/KLTMsgCommentService.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/di/Container.h"
#include "platform/foundation/Clock.h"
#include "platform/views/Text.h"
#include "store/KLTMessageEntity.h"
#include "timeline/KLTMessageCardLayout.h"
#include "ui/Border.h"

using views::Rect;

namespace {

constexpr double kThrottleSeconds = 120;
const views::Font& tipFont() {
  static const views::Font font = views::Font::system(12);
  return font;
}
views::Size measureTip(const std::string& text) {
  const double width = KLTMessageCardLayout::screenWidth() - 40;
  return views::measureText(text, tipFont(), width);
}

}  // namespace

// ---- older row item

void KLTMessageItem::requestMessageExtraInfo() {
  if (!datasource().object<KLTMessageEntity>()) return;
  const double now = foundation::Clock::nowSeconds();
  if (latestDate_ && *latestDate_ + kThrottleSeconds > now) return;
  latestDate_ = now;
  requestMessageComments();
  requestMessageViews();
}

void KLTMessageItem::requestMessageComments() {
  auto message = datasource().object<KLTMessageEntity>();
  auto service = di::getBeanFromDIContainer<KLTMsgCommentService>();
  if (!message || !service) return;
  const auto oid = message->oid();
  service->get_comments(
      oid ? foundation::Json::array({*oid}) : foundation::Json(), std::nullopt,
      [message](const foundation::Json& reply) {
        // Only a reply that lists the message changes its comments: another shape would lose them.
        auto comments = KLTMessageManager::repliedComments(reply);
        if (!comments) return;
        message->updateAsync([message, comments] { message->setComments(comments); });
      },
      [](const foundation::Error&) {});
}

void KLTMessageItem::requestMessageViews() {
  auto message = datasource().object<KLTMessageEntity>();
  auto service = di::getBeanFromDIContainer<KLTMessageService>();
  if (!message || !service) return;
  service->get_clazz_message_view(
      message->oid(),
      [message](const foundation::Json& reply) {
        // Only a usable count is stored (a first entry that is no object threw here before).
        auto value = KLTMessageManager::repliedCount(reply, "look_student_count");
        if (!value) return;
        message->updateAsync([message, count = *value] { message->setLook_student_count(count); });
      },
      [](const foundation::Error&) {});
}

// ---- tip cell

void KLTMessageTipCell::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  layoutTips();
}

void KLTMessageTipCell::layoutTips() {
  if (labTips) return;
  setSelectionStyle(views::TableViewCellSelectionStyle::None);
  vBackground = std::make_shared<views::View>();
  vBackground->setBackgroundColor(views::Color::rgb(210, 199, 181));
  Border::setBorderWidth(*vBackground, 0, std::nullopt, 2);
  contentView().addSubview(vBackground);
  labTips = std::make_shared<views::Label>();
  labTips->setFont(tipFont());
  labTips->setTextAlignment(views::TextAlignment::Center);
  labTips->setTextColor(views::Color::rgb(255, 245, 224));
  labTips->setBackgroundColor(views::Color::clear());
  labTips->setNumberOfLines(0);
  contentView().addSubview(labTips);
}

void KLTMessageTipCell::cellWillAppear() {
  KPBaseTableViewCell::cellWillAppear();
  const auto* text = item() ? item()->datasource().json() : nullptr;
  setDatasource(text && text->is_string() ? text->get<std::string>() : std::string());
}

void KLTMessageTipCell::setDatasource(const std::string& text) {
  layoutTips();
  KPBaseTableViewCell::setDatasource(text);
  labelWidth_ = std::ceil(measureTip(text).width) + 1;
  labTips->setText(text);
  setNeedsLayout();
}

void KLTMessageTipCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  const auto bounds = contentView().bounds();
  const auto* text = datasource().json();
  const double height = std::ceil(measureTip(text && text->is_string() ? text->get<std::string>() : "").height);
  const Rect label((bounds.width() - labelWidth_) / 2, bounds.height() - 14 - height, labelWidth_, height);
  labTips->setFrame(label);
  vBackground->setFrame(Rect(label.x() - 8, label.y() - 8, label.width() + 16, label.height() + 16));
}

double KLTMessageTipCell::cellHeight(const std::string& text) {
  const double t = measureTip(text).height + 1;
  return t < 16 ? 44 : t + 28;
}

double KLTMessageTipCell::heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                                         const views::TableFormManager&) {
  const auto* text = item ? item->datasource().json() : nullptr;
  auto tip = std::dynamic_pointer_cast<KLTMessageItem>(item);
  return cellHeight(text && text->is_string() ? text->get<std::string>() : std::string()) +
         (tip ? tip->marginTop() : 0);
}
