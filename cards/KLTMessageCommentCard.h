#pragma once
// The comments under a message card: each comment a coloured paragraph (author, for a reply the reply word and the
// replied-to name, then "：" and the text), only the latest four behind a "共%d条回复" row when there are five or
// more (the row expands and collapses the list); taps and long presses on a comment are reported to the part. The
// card holds only the comments it lists (the part's commentsToShow).
// Also the "%d条新回复..." footer of the class message list. Main thread only.
#include <functional>
#include <memory>
#include <vector>

#include "cards/KLTBaseMessageSubItem.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/Text.h"
#include "store/KLTMessageEntity.h"

class KPLabel;

class KLTCommentView : public views::View {
 public:
  static constexpr double kExpandRowHeight = 36;
  static constexpr std::size_t kCollapsedCount = KLTMessageEntity::kCommentPreviewCount;

  explicit KLTCommentView(const views::Rect& frame = {});
  std::string className() const override { return "KLTCommentView"; }

  // The comments shown: all below five or when expanded, else the last four.
  static std::vector<KLTCommentEntityPtr> showArray(const std::vector<KLTCommentEntityPtr>& comments, bool expand);
  void showComments(const std::vector<KLTCommentEntityPtr>& comments, bool expand);
  // The same for `count` comments of which `shown` are those listed (showArray's answer), so that a card need not
  // hold the others.
  void showComments(std::size_t count, const std::vector<KLTCommentEntityPtr>& shown, bool expand);
  // 0 without comments; else the expand row (36, with five or more) and the shown paragraphs, truncated, + 1.
  static double commentViewHeight(const std::vector<KLTCommentEntityPtr>& comments, bool expand);
  static double commentViewHeight(std::size_t count, const std::vector<KLTCommentEntityPtr>& shown);
  // Author (blue, when from_user_id is non-empty), "回复" and the replied-to name (when to_user_id is non-empty), then
  // "：" and the text (grey); 12 pt.
  static views::AttributedString showCommentText(const KLTCommentEntityPtr& comment);
  // The paragraph's height at the screen width − 95, + 9.
  static double commentTextHeight(const KLTCommentEntityPtr& comment);
  void updateFrame(const views::Rect& frame);

  // The view asks to change the expand state (with the new state).
  std::function<void(bool)> onExpand;
  std::function<void(const KLTCommentEntityPtr&, const std::shared_ptr<views::View>&)> onCommentAtClickHandler;
  std::function<void(const KLTCommentEntityPtr&)> onCommentLongPressHandler;

  std::shared_ptr<views::View> vMore;
  std::shared_ptr<views::Label> labTitle;
  std::shared_ptr<views::ImageView> ivArrow;
  std::vector<std::shared_ptr<KPLabel>> labels;
  std::shared_ptr<views::Button> btnMore;
  bool isExpand = false;

 private:
  void initExpandView();
  void showOrHideExpandView(std::size_t count);
  void setOnClickSubString(const KLTCommentEntityPtr& comment, KPLabel& label);
  void setOnLongPress(const KLTCommentEntityPtr& comment, KPLabel& label);
};

class KLTMessageCommentCard : public KLTBaseMessageSubCard {
 public:
  std::string className() const override { return "KLTMessageCommentCard"; }
  // 0 without comments, else the comment view's height (whole points) + 23.
  static double heightWithSubItem(const KLTBaseMessageSubItem& item);
  void cardWillAppear() override;

  std::shared_ptr<KLTCommentView> vComment;

 private:
  void initViews();
  void showComment(const KLTMessageEntityPtr& message);
  void onExpandClick(bool expand);
};

class KLTMessageCommentFooter : public views::View {
 public:
  explicit KLTMessageCommentFooter(const views::Rect& frame);
  std::string className() const override { return "KLTMessageCommentFooter"; }

  std::int64_t unreadCount() const { return unreadCount_; }
  // "%d条新回复..."; the pill is hidden at 0 or less.
  void setUnreadCount(std::int64_t count);
  // Called with the count on a tap.
  std::function<void(std::int64_t)> onSelectHandler;
  void layoutSubviews() override;

  std::shared_ptr<views::Label> labCount;
  std::shared_ptr<views::Button> button;

 private:
  std::int64_t unreadCount_ = 0;
};
