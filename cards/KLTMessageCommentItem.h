#pragma once
// The comment part of a message card (its card, "KLTMessageCommentCard", comes with the comment screens). It keeps
// the expand state the card reads and sets, says which comments the card lists (the count and the newest four,
// all of them only while expanded), loads the message's comments at most once in 120 s (only for a sent
// message), re-measures the row when the stored comments change (at once while the card is on screen, else when it
// comes back) and, while a sent message's card is on screen, opens the comment menu on a long press. The card
// reports comment taps and long presses through onCommentClick / onCommentLongPress. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "cards/KLTBaseMessageItem.h"
#include "cards/KLTBaseMessageSubItem.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Disposable.h"
#include "platform/rx/Hook.h"
#include "platform/views/View.h"

class KLTMessageCommentItem : public KLTBaseMessageSubItem {
 public:
  using CommentBlock = std::function<void(const KLTCommentEntityPtr& comment)>;

  ~KLTMessageCommentItem() override;
  void addObserver() override;
  void removeObserver() override;
  void loadExtraInfo() override { loadComments(); }
  void loadComments();

  // Called by the card.
  void onCommentClick(const KLTCommentEntityPtr& comment, const std::shared_ptr<views::View>& sender) {
    clickHook_(comment, sender);
  }
  void onCommentLongPress(const KLTCommentEntityPtr& comment) { pressHook_(comment); }
  // (message, comment, tapped view) / (message, comment), the message read at the event; they end with the part.
  rx::Signal<KLTCommentClick> didCommentAtClick() const;
  rx::Signal<KLTCommentPress> didCommentLongPress() const;

  // The comment menu: "copy" when the comment has text, "delete" when the signed-in user wrote it; no menu when
  // neither applies. Copy calls onCopy at once and copies the text 0.5 s later; delete removes the comment at the
  // server (under the progress indicator), then from the message, then calls onDelete.
  void commentOnRevoke(CommentBlock onDelete, CommentBlock onCopy, const KLTCommentEntityPtr& comment);
  // The comment's text on the pasteboard (the sharing manager shows the result); "TOAST_NOCONTENT_COPY" without text.
  void copyComment(const KLTCommentEntityPtr& comment);
  // Deletes the comment at the server, then drops it from the message and calls the block; a failure keeps it and
  // shows the error's text.
  void removeComment(const KLTCommentEntityPtr& comment, CommentBlock revokeBlock);

  // What the card lists of a message's comments: how many there are and the comments it shows, oldest first: every
  // one while the list is expanded or when there are no more than four, else the newest four. Collapsed, that is
  // the message's kept preview (the other comments stay in the store); expanded, the whole list read then.
  struct Shown {
    std::size_t count = 0;
    std::vector<KLTCommentEntityPtr> comments;
  };
  static Shown commentsToShow(const KLTMessageEntityPtr& message, bool expand);
  Shown commentsToShow() const { return commentsToShow(message(), isExpand_); }

  // The card reports the comments it measured the row with and drew: a change of the stored comments that leaves
  // both as they were (a load answered with the comments already shown) measures and draws nothing again.
  void commentsMeasured(const Shown& shown) const;
  void commentsShown(const Shown& shown);

  bool isExpand() const { return isExpand_; }
  void setIsExpand(bool expand) { isExpand_ = expand; }
  // When the comments were last asked for (the dispatch clock); none before the first load.
  const std::optional<dispatch::TimePoint>& latestDate() const { return latestDate_; }
  void setLatestDate(std::optional<dispatch::TimePoint> date) { latestDate_ = date; }

 private:
  void remeasure();
  // The count, and each comment shown with what its paragraph shows and where it sorts, in the set's order (by
  // address).
  struct CommentsSeen {
    std::size_t count = 0;
    std::vector<std::pair<KLTCommentEntityPtr, foundation::Json>> comments;
    bool operator==(const CommentsSeen&) const = default;
  };
  static CommentsSeen seen(const Shown& shown);
  // The row was measured with and shows exactly these.
  bool rowHolds(const Shown& shown) const;

  bool isExpand_ = false;
  bool onScreen_ = false, commentsChangedOffScreen_ = false;
  mutable std::optional<CommentsSeen> measuredComments_;
  std::optional<CommentsSeen> shownComments_;
  std::weak_ptr<KLTMessageEntity> observedMessage_;  // whose comments changeCommentDispose_ watches
  std::optional<dispatch::TimePoint> latestDate_;
  rx::Disposable changeCommentDispose_, longpressCommentDispose_;
  rx::Hook<KLTCommentEntityPtr, std::shared_ptr<views::View>> clickHook_;
  rx::Hook<KLTCommentEntityPtr> pressHook_;
};
