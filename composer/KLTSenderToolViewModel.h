#pragma once
// The input bar at the bottom of the class message screen: a 48-pt bar with a text area that follows the soft
// keyboard (resting just below the screen's bottom edge, by the bottom inset the screen gives) in one of three
// modes: a short note (200 characters), a comment on a message ("回复:", 70) or a reply to a comment ("回复%@:", 70).
// Sending comes with the message writer. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/KLTClassScope.h"
#include "app/ViewModels.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/DataRecord.h"
#include "platform/views/Geometry.h"
#include "platform/views/Layout.h"
#include "store/KLTClass.h"
#include "store/KLTMessageEntity.h"

class KPPlaceholderTextView;

// Posted by a card before it opens the gallery (object: true); the input bar closes.
inline constexpr char KLTRequireMessagePanelCloseNotification[] = "KLTRequireMessagePanelCloseNotification";

class KLTSenderToolViewModel : public KLTViewModel, public KLTClassScope {
 public:
  enum class Mode { Note, Comment, Reply };
  static constexpr double kBarHeight = 48;

  ~KLTSenderToolViewModel() override;

  void setEdgeInsets(const views::EdgeInsets& insets) { edgeInsets_ = insets; }
  const views::EdgeInsets& edgeInsets() const { return edgeInsets_; }
  // The screen's rule for the bar's bottom edge; the bar moves it with the keyboard.
  void setBottomConstraint(views::LayoutConstraint* constraint) { bottom_ = constraint; }

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void viewDidLoad() override;
  void pop() override;

  // Closes the keyboard and returns to the note mode (a comment or reply being written is dropped).
  void endEditing(bool animated);
  void showCommentAtMessage(const views::DataRecord& message);
  void showCommentAtMessage(const views::DataRecord& message, const KLTCommentEntityPtr& comment);

  Mode mode() const { return mode_; }
  const views::DataRecord& commentMessage() const { return message_; }
  const KLTCommentEntityPtr& replyComment() const { return comment_; }
  const std::shared_ptr<KPPlaceholderTextView>& textView() const { return textView_; }

 private:
  void setMode(Mode mode);
  void keyboardWillChange(const foundation::Notification& note);

  views::EdgeInsets edgeInsets_;
  views::LayoutConstraint* bottom_ = nullptr;
  Mode mode_ = Mode::Note;
  views::DataRecord message_;
  KLTCommentEntityPtr comment_;
  std::shared_ptr<KPPlaceholderTextView> textView_;
  foundation::ObserverToken closeToken_, keyboardToken_;
};
