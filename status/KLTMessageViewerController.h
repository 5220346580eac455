#pragma once
// Who viewed one class message: two sections, the children whose families viewed it and those who did not, each a
// grid of names in name-initial order; a tap on a name opens the child's contact details. For the teacher who sent
// the message the bar carries a help button and "提醒" (enabled while fewer than two reminders were sent and some
// child has not viewed it), which opens the view reminder. The lists come from the stored message; on opening the
// screen asks for the latest confirm data and rebuilds once, on the first change of the stored list. A failed ask is
// a toast, and the failed state with a button that asks again while the message has no stored list. Main thread.
#include <memory>
#include <vector>

#include "frame/ViewModels.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"
#include "store/KLTMessageEntity.h"
#include "ui/KLTBaseViewController.h"

class KLTLoadFailedView;

class KLTMessageViewerViewModel : public KLTViewModel, public std::enable_shared_from_this<KLTMessageViewerViewModel> {
 public:
  std::shared_ptr<KLTLoadFailedView> failedView;
  std::shared_ptr<views::TableView> table;
  std::shared_ptr<views::TableFormManager> tableManager;
  std::shared_ptr<views::Button> btnHelp, btnAlert;

  KLTMessageEntityPtr message() const;
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void viewWillAppear(bool animated) override;
  void initData();
  // Null unless the signed-in teacher sent the message.
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightItems();
  void onAlertClick();
  void onHelpClick();
  void gotoUserInfo(const foundation::Json& record);
  void loadLatestConfirmData();
  int builds() const { return builds_; }

 private:
  void initViews();
  void initItem(const foundation::Json& records, const std::string& title);

  void applyRemindRule();
  int builds_ = 0;
  // The rows' taps of the present build; replaced at each build.
  std::unique_ptr<rx::Lifetime> itemsLifetime_ = std::make_unique<rx::Lifetime>();
  rx::Lifetime lifetime_;
};

class KLTMessageViewerController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTMessageViewerController"; }
  KLTMessageEntityPtr messageObj;
  std::shared_ptr<KLTMessageViewerViewModel> viewerModel;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems() override;

 private:
  void registerViewModel();
  std::shared_ptr<KLTViewModelManager> modelManager_;
};
