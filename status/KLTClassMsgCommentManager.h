#pragma once
// The comment watcher of a set of class messages, kept as an interface: it remembers the watched message ids,
// removes its loop "checkMsgComment" when told to stop, and announces a comment update when a count matches the
// number of ids of a list. Its check asks nothing yet, and nothing creates or registers it. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "frame/BaseClasses.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Property.h"

class KLTMsgCommentService;
class KLTLoopingService;

class KLTClassMsgCommentManager : public BaseManager {
 public:
  static constexpr const char* kLoopName = "checkMsgComment";

  // A non-empty list becomes the watched ids; an empty one changes nothing. No loop is started.
  void watchNewCommentsOfClassMsgs(const std::vector<std::string>& messageIds);
  // Forgets the ids and removes the loop from the looping service.
  void stopWatchNewCommentsOfClassMsgs();
  // Walks the ids; asks nothing yet.
  void checkNewCommentOfClassMsgs(const std::vector<std::string>& messageIds);
  // When `count` equals the list's size, msgCommentUpdated becomes `comments`.
  void triggerKVOIfNeeded(std::size_t count, const std::vector<std::string>& msgIdList,
                          const foundation::Json& comments);

  const std::optional<std::set<std::string>>& currMonitorMsgIds() const { return currMonitorMsgIds_; }
  rx::Property<foundation::Json>& msgCommentUpdated() { return msgCommentUpdated_; }

  std::shared_ptr<KLTMsgCommentService> commentService;
  std::shared_ptr<KLTLoopingService> loopingService;

 private:
  std::optional<std::set<std::string>> currMonitorMsgIds_;
  rx::Property<foundation::Json> msgCommentUpdated_{foundation::Json::object()};
};
