#pragma once
// The comments on the class messages of one or more classes (storyboard "ClassInfo", scene
// "KLTClassCommentController"), in one of two modes:
//   new comments: the unread comments the opener hands over, under a header row that leads to the history; opening
//     clears the unread comments and count of the listed classes. The comments of each listed message are asked
//     for once more, and a row whose comment the server no longer lists (deleted meanwhile) leaves the list;
//   history: the first page of "get_user_comments" for the listed classes. A page without comments (an empty list,
//     or a reply without one) only takes the page counter back. A first page that fails (an error, or a comment
//     list of another type) shows the failed state with the reason and a button that asks again; a later page that
//     fails is a toast.
// A row shows the author, the text and time of the comment and a preview of its message (text, first picture,
// homework icon, or text with its numbered list); a tap opens the message alone. The user's own comments, plain
// comments and replies to the user are listed; replies between two others are left out. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "frame/KLTUserType.h"
#include "platform/foundation/Json.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "store/KLTClass.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KPBaseTableViewCell.h"

class KPLabel;
class KLTLoadFailedView;

class KLTHistoryCommentHeaderItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTHistoryCommentHeaderItem"; }
};

// Its record: the comment record with "message" replaced by the stored message (or null).
class KLTHistoryCommentItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTHistoryCommentItem"; }
};

// The header row (interface file "KLTHistoryCommentHeader").
class KLTHistoryCommentHeader : public KPBaseTableViewCell {
 public:
  using KPBaseTableViewCell::KPBaseTableViewCell;
  std::string className() const override { return "KLTHistoryCommentHeader"; }
  void awakeFromNib() override;
  void layoutSubviews() override;
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item, const views::TableFormManager& m) {
    return views::TableFormCell::heightWithItem(item, m);
  }
  std::shared_ptr<views::Label> labTitle;
};

// A comment row (interface file "KLTHistoryCommentCell").
class KLTHistoryCommentCell : public KPBaseTableViewCell {
 public:
  using KPBaseTableViewCell::KPBaseTableViewCell;
  std::string className() const override { return "KLTHistoryCommentCell"; }
  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;

  // The preview text of the record's message; shows the text or the picture.
  std::string showContent(const foundation::Json& record);
  std::string showNoteContent(const foundation::Json& message);
  std::string showImageContent(const foundation::Json& message);
  std::string showFomateContent(const foundation::Json& message);
  std::string showHomeworkContent(const foundation::Json& message);
  std::string showTipContent(const foundation::Json& message);
  // 89 for one 13-point line at the screen width − 150; each further line adds its height (whole points).
  static double commentHeight(const std::string& content);
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item, const views::TableFormManager&);

  std::shared_ptr<views::Button> btnHeader;
  std::shared_ptr<views::Label> labUserName, labComment, labTime;
  std::shared_ptr<KPLabel> labContent;
  std::shared_ptr<views::ImageView> ivThumb;
  std::shared_ptr<views::View> vContentContainer;
};

class KLTClassCommentController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTClassCommentController"; }
  void loadView() override;
  void viewDidLoad() override;

  // Set by the opener before the push.
  std::optional<std::string> classIds;
  KLTUserType userType = KLTUserTypeNone;
  std::weak_ptr<KLTStudentEntity> studentEntity;
  foundation::Json unread_comments = foundation::Json::array();
  bool historyMode = false;

  std::int64_t page() const { return page_; }
  const std::shared_ptr<views::TableView>& table() const { return table_; }
  const std::shared_ptr<views::TableFormManager>& tableManager() const { return tableManager_; }

  // Switches to the history: rows cleared, the first page asked for.
  void showHistory();
  bool showsFailed() const;
  const std::shared_ptr<KLTLoadFailedView>& failedView() const { return failedView_; }

 private:
  void initData();
  void initViews();
  void resetUnread();
  void addNewComments();
  // Asks for the comments of each listed message and drops the rows whose comment is gone.
  void dropDeletedComments();
  void addComments(const foundation::Json& comments, const std::shared_ptr<views::TableFormSection>& section);
  void requestLastComments();
  void addLastComments(const foundation::Json& reply);
  void lastCommentsFailed(const std::string& reason);
  void gotoMessageController(const views::DataRecord& record);
  void cover(const std::string& text);

  std::int64_t page_ = 0;
  bool showsNew_ = false;
  std::shared_ptr<views::TableView> table_;
  std::shared_ptr<views::TableFormManager> tableManager_;
  std::shared_ptr<views::TableFormSection> section_;
  std::shared_ptr<KLTLoadFailedView> failedView_;
};
