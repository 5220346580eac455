#include "timeline/KLTMessageCommentItem.h"

#include <algorithm>
#include <chrono>

#include "msgservice/KLTMessageManager.h"
#include "platform/di/Container.h"
#include "platform/foundation/WeakThis.h"
#include "timeline/KLTMessageCellUtil.h"

namespace {
constexpr auto kReloadInterval = std::chrono::seconds(120);
}

KLTMessageCommentItem::~KLTMessageCommentItem() {
  changeCommentDispose_.dispose();
  longpressCommentDispose_.dispose();
}

void KLTMessageCommentItem::remeasure() {
  setSubCardHeight(-1);
  reloadCell();
}

KLTMessageCommentItem::Shown KLTMessageCommentItem::commentsToShow(const KLTMessageEntityPtr& message, bool expand) {
  if (!message) return {};
  auto preview = message->commentPreview();
  if (!expand || preview.isWhole()) return {preview.count, std::move(preview.latest)};
  auto all = message->commentList();
  return {all.size(), std::move(all)};
}

KLTMessageCommentItem::CommentsSeen KLTMessageCommentItem::seen(const Shown& shown) {
  CommentsSeen seen{shown.count, {}};
  seen.comments.reserve(shown.comments.size());
  for (const auto& comment : shown.comments)
    if (comment) {
      foundation::Json paragraph = foundation::Json::array();
      for (const char* key : {"created_at", "from_user_id", "from_user_name", "to_user_id", "to_user_name", "content"})
        paragraph.push_back(comment->valueForKey(key).value_or(nullptr));
      seen.comments.emplace_back(comment, std::move(paragraph));
    }
  std::sort(seen.comments.begin(), seen.comments.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return seen;
}

void KLTMessageCommentItem::commentsMeasured(const Shown& shown) const { measuredComments_ = seen(shown); }

void KLTMessageCommentItem::commentsShown(const Shown& shown) { shownComments_ = seen(shown); }

bool KLTMessageCommentItem::rowHolds(const Shown& shown) const {
  if (!measuredComments_ || !shownComments_) return false;
  const auto now = seen(shown);
  return now == *measuredComments_ && now == *shownComments_;
}

void KLTMessageCommentItem::addObserver() {
  longpressCommentDispose_.dispose();
  auto entity = message();
  if (!entity || !KLTMessageCellUtil::isValidate(datasource())) {
    changeCommentDispose_.dispose();
    observedMessage_.reset();
    return;
  }
  auto weak = foundation::weak_this(this);
  auto self = [weak] { return weak.lock(); };
  // The comments are watched for as long as the part shows this message, on screen or not: a load answered after
  // the card left the screen (a list that opens at its top and then moves to its newest message) must not leave
  // the row at the height measured without them. Off screen the row is only marked; it is measured again when its
  // card comes back, once the cell has been laid out.
  if (observedMessage_.lock() != entity) {
    observedMessage_ = entity;
    changeCommentDispose_.dispose();
    changeCommentDispose_ = entity->didChangeComments().subscribe([self](const KLTMessageEntity::CommentPreview& now) {
      auto item = self();
      // Collapsed, the card lists the preview the change sends; expanded, the whole list, read only then.
      if (!item) return;
      if (item->rowHolds(item->isExpand_ && !now.isWhole() ? item->commentsToShow() : Shown{now.count, now.latest}))
        return;
      if (item->onScreen_)
        item->remeasure();
      else
        item->commentsChangedOffScreen_ = true;
    });
  }
  onScreen_ = true;
  if (commentsChangedOffScreen_) {
    commentsChangedOffScreen_ = false;
    dispatch::mainQueue()->async([self] {
      if (auto item = self(); item && item->onScreen_) item->remeasure();
    });
  }
  longpressCommentDispose_ = didCommentLongPress().subscribe([self](const KLTCommentPress& press) {
    auto item = self();
    if (!item) return;
    std::weak_ptr<KLTMessageCommentItem> weakItem = item;
    item->commentOnRevoke(
        [weakItem](const KLTCommentEntityPtr&) {
          if (auto shown = weakItem.lock()) shown->remeasure();
        },
        [](const KLTCommentEntityPtr&) {}, std::get<1>(press));
  });
}

void KLTMessageCommentItem::removeObserver() {
  onScreen_ = false;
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
