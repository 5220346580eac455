#include "timeline/KLTMessageTipCell.h"

#include <cmath>

#include "api/KLTMessageService.h"
#include "api/KLTMsgCommentService.h"
#include "cards/KLTMessageCardLayout.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/di/Container.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/views/Text.h"
#include "store/KLTComment.h"
#include "store/KLTMessageEntity.h"
#include "ui/Border.h"

using views::Rect;

namespace {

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

namespace {

// The entry of a reply's "messages" that stands for the message: the first one, when it names the message's id (a
// parsed object, or one kept as its text). Any other shape says nothing about the message.
const foundation::Json* listedMessage(const foundation::Json& reply, const std::optional<std::string>& oid) {
  if (!oid) return nullptr;
  const auto& messages = foundation::json::listAt(reply, "messages").value();
  if (messages.empty()) return nullptr;
  const auto& first = messages.front();
  if (KLTCommentList::valueOf(first, "oid") != foundation::Json(*oid)) return nullptr;
  return &first;
}

}  // namespace

void KLTMessageItem::requestMessageExtraInfo() {
  if (!datasource().object<KLTMessageEntity>()) return;
  // Compared in whole milliseconds, so that exactly 120 s later counts as past the limit.
  const std::int64_t now = foundation::Clock::nowMs();
  const auto limitMs = static_cast<std::int64_t>(kExtraInfoSeconds * 1000);
  if (latestDate_ && std::llround(*latestDate_ * 1000) + limitMs > now) return;
  latestDate_ = static_cast<double>(now) / 1000.0;
  requestMessageComments();
  requestMessageViews();
}

void KLTMessageItem::requestMessageComments() {
  auto message = datasource().object<KLTMessageEntity>();
  auto service = di::getBeanFromDIContainer<KLTMsgCommentService>();
  if (!message || !service) return;
  const auto oid = message->oid();
  // The listed message comes as its text: its comment list is read from it one comment at a time, on the store
  // queue, and never held whole as a value.
  service->get_comments(
      KLTMsgCommentService::decodedOffMain, oid ? foundation::Json::array({*oid}) : foundation::Json(), std::nullopt,
      [message, oid](foundation::Json&& reply) {
        auto kept = std::make_shared<const foundation::Json>(std::move(reply));
        // Only a reply that lists the message with its comment list says what its comments are; clearing them on
        // any other shape would lose them.
        const auto* listed = listedMessage(*kept, oid);
        auto comments = listed ? KLTCommentList::of(*listed) : std::nullopt;
        if (!comments) return;
        message->updateAsync([message, kept, comments] {
          if (comments->empty()) {
            message->setComments(std::nullopt);
          } else if (auto text = comments->compactText()) {
            message->setCommentsText(std::move(text));
          }
        });
      },
      [](const foundation::Error&) {});
}

void KLTMessageItem::requestMessageViews() {
  auto message = datasource().object<KLTMessageEntity>();
  auto service = di::getBeanFromDIContainer<KLTMessageService>();
  if (!message || !service) return;
  const auto oid = message->oid();
  service->get_clazz_message_view(
      oid,
      [message, oid](const foundation::Json& reply) {
        // Only a reply that lists this very message, with a usable count (0 or more), changes the stored count.
        if (!listedMessage(reply, oid)) return;
        auto value = KLTMessageManager::repliedCount(reply, "look_student_count");
        if (!value) return;
        message->updateAsync([message, count = *value] { message->setLook_student_count(count); });
      },
      [](const foundation::Error&) {});
}

void KLTMessageItem::clearMemory() {
  setDatasource(views::DataRecord());
  for (Action* action : {&onCommentClickHandler, &onCommentAtClickHandler, &onCommentNameClickHandler,
                         &onCommentLongPressHandler, &onMessageResendHandler, &onMessageLongPressHandler,
                         &onHeaderClickHandler, &onResendClickHandler, &onMessageTypeChangeHandler}) {
    *action = nullptr;
  }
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
  setDatasource(text ? foundation::json::textValue(*text).value_or("") : std::string());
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
  const double height = std::ceil(measureTip(text ? foundation::json::textValue(*text).value_or("") : "").height);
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
  return cellHeight(text ? foundation::json::textValue(*text).value_or("") : std::string()) +
         (tip ? tip->marginTop() : 0);
}
