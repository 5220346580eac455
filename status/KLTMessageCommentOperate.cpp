// The comment menu of a message card's comment part: copy a comment's text, or delete one's own comment.
#include <chrono>

#include "api/ErrorMessages.h"
#include "api/KLTMsgCommentService.h"
#include "ui/KPShareManager.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/WeakThis.h"
#include "store/KLTSignedInUser.h"
#include "timeline/KLTMessageCommentItem.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPPromptUtil.h"

namespace {
constexpr int kShareTypeCopy = 21;
constexpr auto kCopyDelay = std::chrono::milliseconds(500);
}  // namespace

void KLTMessageCommentItem::commentOnRevoke(CommentBlock onDelete, CommentBlock onCopy,
                                            const KLTCommentEntityPtr& comment) {
  if (!comment) return;
  const auto& bundle = foundation::Bundle::main();
  const std::string copyTitle = bundle.localizedString("ALERT_BUTTON_COPY");
  const std::string deleteTitle = bundle.localizedString("ALERT_BUTTON_DELETE");
  const auto text = comment->content();
  const auto userId = KLTSignedInUser::userId();
  std::vector<std::string> titles;
  if (text && !text->empty()) titles.push_back(copyTitle);
  if (userId && comment->from_user_id() == userId) titles.push_back(deleteTitle);
  if (titles.empty()) return;

  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeList);
  alert->buttonTitleMode = views::ContentHorizontalAlignment::Left;
  alert->buttonTitleInsets = {0, 14, 0, 0};
  alert->buttonTitleColor = views::Color::rgb(68, 68, 68);
  alert->setButtonTitles(titles);
  auto weak = foundation::weak_this(this);
  alert->onSelectHandler = [weak, titles, copyTitle, deleteTitle, comment, onDelete, onCopy](std::int64_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= titles.size()) return;
    const auto& chosen = titles[static_cast<std::size_t>(index)];
    if (chosen == copyTitle) {
      dispatch::mainQueue()->after(kCopyDelay, [weak, comment] {
        if (auto self = weak.lock()) self->copyComment(comment);
      });
      if (onCopy) onCopy(comment);
    } else if (chosen == deleteTitle) {
      if (auto self = weak.lock()) self->removeComment(comment, onDelete);
    }
  };
  alert->show();
}

void KLTMessageCommentItem::copyComment(const KLTCommentEntityPtr& comment) {
  const auto text = comment ? comment->content() : std::nullopt;
  if (!text || text->empty()) {
    KPPromptUtil::prompt()->showToast(foundation::Bundle::main().localizedString("TOAST_NOCONTENT_COPY"));
    return;
  }
  KPShareManager::defaultManager()->shareContent(*text, std::nullopt, std::nullopt, views::Image(), kShareTypeCopy);
}

void KLTMessageCommentItem::removeComment(const KLTCommentEntityPtr& comment, CommentBlock revokeBlock) {
  if (!comment) return;
  auto messageRecord = message();
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  di::getBeanFromDIContainer<KLTMsgCommentService>()->delete_user_comments(
      comment->oid(),
      [prompt, comment, revokeBlock, messageRecord](const foundation::Json&) {
        prompt->stopProgress();
        if (messageRecord) messageRecord->updateSync([&] { messageRecord->removeCommentSetObject(comment); });
        if (revokeBlock) revokeBlock(comment);
      },
      [prompt](const foundation::Error& error) {
        prompt->showToast(KPAddition::errorMessage(error).value_or(""));
      });
}
