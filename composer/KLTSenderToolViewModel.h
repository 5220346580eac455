#pragma once
// The input bar at the bottom of the class message screen. It rests just below the screen's bottom edge (by the
// bottom inset the screen gives, −48) and rides on the soft keyboard (or the quick panel) while the user types, in
// one of three modes:
//   1 note: a short class message (200 characters) stored and handed to the sender pool; refused when blank or
//     when the screen has no class;
//   2 comment on a message ("回复:", 70 characters), sent as typed through "add_comments";
//   3 reply to a comment ("回复%@:" with its author, 70), sent with the author as to_user_id / to_user_name.
// Every send and every dismissal returns the bar to the note mode and lowers it. A comment the server refuses is
// not lost: after the error toast the bar comes back in the same mode for the same target with the text as typed.
// The bar keeps no text between visits. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cards/KLTMessagePanelNotifications.h"
#include "frame/ViewModels.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/DataRecord.h"
#include "platform/views/Geometry.h"
#include "platform/views/Layout.h"
#include "store/KLTClass.h"
#include "store/KLTClassScope.h"
#include "store/KLTMessageEntity.h"

class KPPlaceholderTextView;
class KLTSenderTool;
class KLTMessagePanel;


class KLTSenderToolViewModel : public KLTViewModel,
                               public KLTClassScope,
                               public std::enable_shared_from_this<KLTSenderToolViewModel> {
 public:
  enum class Mode { Note = 1, Comment = 2, Reply = 3 };
  static constexpr double kBarHeight = 48;
  static constexpr std::uint64_t kNoteLength = 200;
  static constexpr std::uint64_t kCommentLength = 70;

  ~KLTSenderToolViewModel() override;

  // Only the bottom inset is read: where the bar rests (its bottom edge −bottom below the host's).
  void setEdgeInsets(const views::EdgeInsets& insets) { edgeInsets_ = insets; }
  const views::EdgeInsets& edgeInsets() const { return edgeInsets_; }
  // The screen's rule for the bar's bottom edge; the bar moves it. Without one the bar moves its own frame.
  void setBottomConstraint(views::LayoutConstraint* constraint) { bottom_ = constraint; }

  // The base, then the bar (added to the controller's view), then the panel hook.
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void viewDealloc() override;
  // Closes the bar, then the base.
  void pop() override;

  // Lowers the bar and returns to the note mode; a comment or reply being written is dropped, a note stays.
  void endEditing(bool animated);
  // Empties the text.
  void clearEdit();
  // Comment mode for the message (a stored message); the keyboard comes up. Typed text stays.
  void showCommentAtMessage(const views::DataRecord& message);
  // Reply mode for a comment of the message.
  void showCommentAtMessage(const views::DataRecord& message, const KLTCommentEntityPtr& comment);
  // Sends in the current mode (the send button's action).
  void onSendClick();
  // Shows the quick panel in the window, or hides it when it is up. Nothing makes the panel yet.
  void showOrHidePanel(bool popOver);
  // Moves the bar: its bottom edge to the host's bottom less `size.height`, or by the bottom inset for a zero size.
  void moveSendTool(views::Size size, double duration);

  Mode mode() const { return mode_; }
  // 0 resting, 1 on the keyboard, 2 on the panel.
  unsigned keyboardAndPanelStatus() const { return status_; }
  const views::DataRecord& commentMessage() const { return message_; }
  const KLTCommentEntityPtr& replyComment() const { return comment_; }
  const std::shared_ptr<KLTSenderTool>& sendTool() const { return sendTool_; }
  const std::shared_ptr<KPPlaceholderTextView>& textView() const;
  const std::shared_ptr<KLTMessagePanel>& panel() const { return panel_; }

 private:
  void initView();
  void initPanel() {}
  void setMode(Mode mode);
  void sendNoteMessage();
  bool checkPublishNoteValidate(const std::string& text) const;
  void sendComment();
  bool checkReplyValidate(const std::string& text) const;
  void requestComment(Mode mode, const KLTMessageEntityPtr& message, const KLTCommentEntityPtr& comment,
                      const std::string& text);
  void keyboardWillShow(const foundation::Notification& note);
  void keyboardWillHide(const foundation::Notification& note);
  void messagePanelWillShow(const foundation::Notification& note);
  void messagePanelWillHide(const foundation::Notification& note);

  views::EdgeInsets edgeInsets_;
  views::LayoutConstraint* bottom_ = nullptr;
  Mode mode_ = Mode::Note;
  unsigned status_ = 0;
  views::DataRecord message_;
  KLTCommentEntityPtr comment_;
  std::shared_ptr<KLTSenderTool> sendTool_;
  std::shared_ptr<KLTMessagePanel> panel_;
  foundation::ObserverToken closeToken_;
  std::vector<foundation::ObserverToken> appearTokens_;
};
