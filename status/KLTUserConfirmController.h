#pragma once
// The screen on which a parent confirms a class message for one child, with a short text for the teacher (its
// initial content is our own default text, sent unchanged unless the parent edits it). "发送" in the bar sends it
// through the message manager; on success the child's state 1 is stored in the message and the confirm pager opens
// on its detail page above this screen. On the first two visits a pulsing circle with a popover explains the screen.
// A child without an id cannot confirm: sending then only says so. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "frame/KLTUserType.h"
#include "frame/ViewModels.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "store/KLTClass.h"
#include "store/KLTMessageEntity.h"
#include "ui/KLTBaseViewController.h"

class KLTPopoverView;
class KPGestureView;
class KPPlaceholderTextView;
class KPSeperatorView;

class KLTConfirmViewModel : public KLTViewModel, public std::enable_shared_from_this<KLTConfirmViewModel> {
 public:
  ~KLTConfirmViewModel() override;
  KLTUserType userType = KLTUserTypeNone;
  KLTMessageEntityPtr messageObj;
  std::weak_ptr<KLTStudentEntity> studentObj;

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  // A fixed space of −14 and "发送" (a new enabled button each time).
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightItem();
  void onConfirmClick();
  void confirm();
  void gotoConfirmInfo();
  bool hasPopover() const;
  void removePopover();

  const std::shared_ptr<views::Button>& btnSend() const { return btnSend_; }
  const std::shared_ptr<KPPlaceholderTextView>& tvContent() const { return tvContent_; }
  const std::shared_ptr<KPGestureView>& vBubble() const { return vBubble_; }
  const std::shared_ptr<KLTPopoverView>& vPop() const { return vPop_; }
  const std::shared_ptr<KPSeperatorView>& separator() const { return separator_; }

 private:
  void initViews();
  void initTextView();
  void initBubble();
  void loadPopover();
  // The field's text changed (also once at the start).
  void textChanged();

  std::shared_ptr<views::Button> btnSend_;
  std::shared_ptr<KPPlaceholderTextView> tvContent_;
  std::shared_ptr<KPGestureView> vBubble_;
  std::shared_ptr<KLTPopoverView> vPop_;
  std::shared_ptr<KPSeperatorView> separator_;
  rx::Lifetime lifetime_;
};

class KLTUserConfirmController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTUserConfirmController"; }
  ~KLTUserConfirmController() override;
  KLTMessageEntityPtr messageObj;
  std::weak_ptr<KLTStudentEntity> studentEntity;
  KLTUserType userType = KLTUserTypeNone;
  std::shared_ptr<KLTConfirmViewModel> confirmViewModel;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems() override;

 private:
  void registerViewModels();
  std::shared_ptr<KLTViewModelManager> modelManager_;
};
