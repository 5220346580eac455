#include "timeline/KLTMessageCommentItem.h"

#include <chrono>

#include "msgservice/KLTMessageManager.h"
#include "platform/di/Container.h"
#include "timeline/KLTMessageCellUtil.h"

namespace {
constexpr auto kReloadInterval = std::chrono::seconds(120);
}

KLTMessageCommentItem::~KLTMessageCommentItem() {
  changeCommentDispose_.dispose();
  longpressCommentDispose_.dispose();
}

void KLTMessageCommentItem::addObserver() {
  changeCommentDispose_.dispose();
  longpressCommentDispose_.dispose();
  auto entity = message();
  if (!entity || !KLTMessageCellUtil::isValidate(datasource())) return;
  std::weak_ptr<KLTBaseMessageSubItem> weak = weak_from_this();
  auto remeasure = [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->setSubCardHeight(-1);
    self->reloadCell();
  };
  changeCommentDispose_ = entity->didChangeComments().subscribe(
      [remeasure](const std::vector<KLTCommentEntityPtr>&) { remeasure(); });
  longpressCommentDispose_ = didCommentLongPress().subscribe([weak, remeasure](const KLTCommentPress& press) {
    auto self = std::static_pointer_cast<KLTMessageCommentItem>(weak.lock());
    if (!self) return;
    self->commentOnRevoke([remeasure](const KLTCommentEntityPtr&) { remeasure(); }, [](const KLTCommentEntityPtr&) {},
                          std::get<1>(press));
  });
}

void KLTMessageCommentItem::removeObserver() {
  changeCommentDispose_.dispose();
  longpressCommentDispose_.dispose();
}

void KLTMessageCommentItem::loadComments() {
  // A message that is not sent yet has only a provisional id: nothing to ask, and no wait for the real load.
  if (!KLTMessageCellUtil::isValidate(datasource())) return;
  const auto now = dispatch::now();
  if (latestDate_ && *latestDate_ + kReloadInterval > now) return;
  latestDate_ = now;
  auto manager = di::getBeanFromDIContainer<KLTMessageManager>();
  if (auto signal = manager->loadMessageComments(message()))
    signal->subscribe([](const foundation::Json&) {}, [](const foundation::Error&) {});
}

rx::Signal<KLTCommentClick> KLTMessageCommentItem::didCommentAtClick() const {
  std::weak_ptr<const KLTBaseMessageSubItem> weak = weak_from_this();
  return clickHook_.signal().map([weak](const std::tuple<KLTCommentEntityPtr, std::shared_ptr<views::View>>& call) {
    auto self = weak.lock();
    return KLTCommentClick{self ? self->datasource() : views::DataRecord(), std::get<0>(call), std::get<1>(call)};
  });
}

rx::Signal<KLTCommentPress> KLTMessageCommentItem::didCommentLongPress() const {
  std::weak_ptr<const KLTBaseMessageSubItem> weak = weak_from_this();
  return pressHook_.signal().map([weak](const KLTCommentEntityPtr& comment) {
    auto self = weak.lock();
    return KLTCommentPress{self ? self->datasource() : views::DataRecord(), comment};
  });
}
