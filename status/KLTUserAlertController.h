#pragma once
// The reminder screen: the teacher who sent a class message reminds the families that have not viewed it
// (alertType 1) or not confirmed it (alertType 2). It shows the kind's title, how many children are concerned and
// the read-only text the server will send (its template); "发送" asks the server to send it, counts the reminder in
// the message's remind_number and goes back. A message is reminded about at most twice, both kinds together: from
// the first reminder on a dialog says how many are left, and with none left it only leads back. A reply without a
// template (or with an empty one) leaves the text empty. A template that fails to load (an error, or a template that
// is no text) shows its toast and the failed state over the page, whose button asks again; "发送" is off while it
// shows. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "frame/ViewModels.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "store/KLTMessageEntity.h"
#include "ui/KLTBaseViewController.h"

class KPPlaceholderTextView;
class KLTLoadFailedView;

// The content of the interface file "KLTUserAlertView": a banner with the kind's title, the count line and the
// template text (read-only; it grows with its text up to three lines, and scrolls from four lines on).
class KLTUserAlertView : public views::View {
 public:
  KLTUserAlertView();
  std::string className() const override { return "KLTUserAlertView"; }
  void awakeFromNib();
  void layoutSubviews() override;

  std::string content() const;
  void setContent(const std::string& content);
  void resizeTextContent(const std::string& text);
  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  const std::string& name() const { return name_; }
  void setName(const std::string& name);
  // Declared for the owner; the view never calls it.
  std::function<void(const std::string&)> onContentChangeHandler;

  std::shared_ptr<KPPlaceholderTextView> tvContent;
  std::shared_ptr<views::Label> labName, labBanner;
  std::shared_ptr<views::View> vBanner, vTo, vContent;
  // Whether the text view scrolls (four lines or more).
  bool scrollsContent() const { return scrolls_; }

 private:
  std::string title_, name_;
  bool scrolls_ = false;
};

class KLTUserAlertViewModel : public KLTViewModel, public std::enable_shared_from_this<KLTUserAlertViewModel> {
 public:
  std::int64_t alertType = 0;
  std::shared_ptr<views::Button> btnSend;

  KLTMessageEntityPtr message() const;
  std::shared_ptr<KLTUserAlertView> alertView() const;
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void viewDidAppear(bool animated) override;
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightItems();
  void onSendClick() { sendAlert(); }
  void loadAlertContent();
  void sendAlert();
  bool showsFailed() const;
  const std::shared_ptr<KLTLoadFailedView>& failedView() const { return failedView_; }

 private:
  void initViews();
  void initData();
  void showRemindAlert();
  void alertContentFailed(const std::string& reason);
  // Whether the message was reminded about twice already ("发送" stays off then).
  bool remindedTwice() const;
  std::shared_ptr<KLTLoadFailedView> failedView_;
  rx::Lifetime lifetime_;
};

class KLTUserAlertController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTUserAlertController"; }
  KLTMessageEntityPtr messageObj;
  // 1 view reminder, 2 confirm reminder.
  std::int64_t alertType = 0;
  std::shared_ptr<KLTUserAlertViewModel> alertViewModel;

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems() override;

 private:
  void registerViewModel();
  std::shared_ptr<KLTViewModelManager> modelManager_;
};
