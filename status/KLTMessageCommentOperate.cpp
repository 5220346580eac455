// The comment menu of a message card's comment part: copy a comment's text, or delete one's own comment.
#include <chrono>

#include "api/KLTMsgCommentService.h"
#include "app/KPShareManager.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "store/KLTSignedInUser.h"
#include "timeline/KLTMessageCommentItem.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPPromptUtil.h"

namespace {
constexpr int kShareTypeCopy = 21;
}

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
  alert->setButtonTitles(titles);
  auto messageRecord = message();
  alert->onSelectHandler = [titles, copyTitle, comment, onDelete, onCopy, messageRecord](std::int64_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= titles.size()) return;
    if (titles[static_cast<std::size_t>(index)] == copyTitle) {
      if (onCopy) onCopy(comment);
      const std::string copied = comment->content().value_or("");
      dispatch::mainQueue()->after(std::chrono::milliseconds(500), [copied] {
        KPShareManager::defaultManager()->shareContent(copied, std::nullopt, std::nullopt, views::Image(),
                                                       kShareTypeCopy);
      });
      return;
    }
    auto prompt = KPPromptUtil::prompt();
    prompt->startProgress(std::nullopt);
    di::getBeanFromDIContainer<KLTMsgCommentService>()->delete_user_comments(comment->oid()).take(1).subscribe(
        [prompt, comment, onDelete, messageRecord](const foundation::Json&) {
          prompt->stopProgress();
          if (messageRecord) messageRecord->updateSync([&] { messageRecord->removeCommentSetObject(comment); });
          if (onDelete) onDelete(comment);
        },
        [prompt](const foundation::Error&) { prompt->stopProgress(); });
  };
  alert->show();
}
