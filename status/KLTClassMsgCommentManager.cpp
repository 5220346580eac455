/*
 * Keeps a replaceable set of watched message ids and publishes comment data through a property.
 */
#include "status/KLTClassMsgCommentManager.h"

#include "msgservice/KLTLoopingService.h"

void KLTClassMsgCommentManager::watchNewCommentsOfClassMsgs(const std::vector<std::string>& messageIds) {
  if (messageIds.empty()) return;
  // Replaces the earlier set; duplicate ids collapse into one.
  currMonitorMsgIds_ = std::set<std::string>(messageIds.begin(), messageIds.end());
}

void KLTClassMsgCommentManager::stopWatchNewCommentsOfClassMsgs() {
  currMonitorMsgIds_.reset();
  if (loopingService) loopingService->removeLooping(kLoopName);
}

void KLTClassMsgCommentManager::checkNewCommentOfClassMsgs(const std::vector<std::string>& messageIds) {
  for (const auto& id : messageIds) (void)id;
}

void KLTClassMsgCommentManager::triggerKVOIfNeeded(std::size_t count, const std::vector<std::string>& msgIdList,
                                                   const foundation::Json& comments) {
  // The list's size counts duplicates, so three entries need a count of 3 even when two are equal.
  if (count == msgIdList.size()) msgCommentUpdated_.set(comments);
}
