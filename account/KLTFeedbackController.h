#pragma once
// The feedback chat with the operator's customer service. The opener sets `from` (where it was opened, sent as
// "from_type" with every message) and, as it needs, `classId`, `defaultContent` (the greeting's text) and
// `backgroundContent` (sent once, silently, at every opening), then pushes the screen (made plainly).
//
// Every opening stores a local greeting; the stored conversation is shown grouped by day, a pull-down loads
// earlier messages, and the input sends messages of at most 70 characters. Operator messages shown for the first
// time carry a short red dot and are marked read, after which the unread count is recounted. A failed send puts
// the typed text back when the input is still empty. The input bar follows the keyboard.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cards/KLTMessageGroup.h"
#include "frame/ScreenRoutes.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/Layout.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KPPlaceholderTextView.h"

class KLTFeedbackManager;
class KLTFeedbacksService;
class KLTFeedbackEntity;
class KLTLayoutView;

class KLTFeedbackController : public KLTBaseViewController {
 public:
  static constexpr std::uint64_t kMaxLength = 70;
  static constexpr double kBarHeight = 48;

  std::string className() const override { return "KLTFeedbackController"; }
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  // Set by the opener before the push.
  std::int64_t from = 0;
  // `from` of a chat opened from a homework topic (its detail or its statistics).
  static constexpr std::int64_t kFromHomeworkTopic = routes::FeedbackChat::kFromHomeworkTopic;
  std::optional<std::string> classId;
  std::optional<std::string> defaultContent;
  std::optional<std::string> backgroundContent;

  void onPublishFeedbackClick();
  void requestSendFeedback();
  void requestDefaultBackground();
  // Rebuilds every row from the day groups.
  void refreshTableItem();
  // The day groups from the store.
  void loadFeedbackInDatabase();
  void loadEarlierMessage();
  void scrollToBottom(bool animated);
  void closeKeyboard();
  void showLeftTextCount();
  void resizeTextView();

  KLTMessageDayGroups datasource;
  std::shared_ptr<views::TableView> table;
  std::shared_ptr<views::TableFormManager> tableManager;
  std::shared_ptr<views::View> tableFooter;
  // The input bar: a bordered box with the text view, the remaining count and the send button.
  std::shared_ptr<KLTLayoutView> vSender;
  std::shared_ptr<views::View> textBox;
  std::shared_ptr<KPPlaceholderTextView> textView;
  std::shared_ptr<views::Label> labLeftCount;
  std::shared_ptr<views::Button> btnSend;
  double lineHeight = 0;
  // The bar's distance above the bottom (the keyboard's height) and its height.
  views::LayoutConstraint* barBottomConstraint = nullptr;
  views::LayoutConstraint* barHeightConstraint = nullptr;

  // The container's unless set before the view loads.
  std::shared_ptr<KLTFeedbacksService> feedbackService;
  std::shared_ptr<KLTFeedbackManager> feedbackManager;

 private:
  void initViews();
  void initData();
  void addObserver();
  void keyboardWillChange(const foundation::Notification& note, bool showing);
  // A row marked its record read: once the store has it, the unread count is recounted.
  void rowMarkedRead();

  bool recountQueued_ = false;
  bool ownRecount_ = false;
  std::vector<foundation::ObserverToken> keyboardObservers_;
  rx::Lifetime lifetime_;
};
