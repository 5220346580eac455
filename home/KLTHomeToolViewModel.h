#pragma once
// The class tool of the home navigation bar: a button at the right that drops the class drop-down
// (KLTClassToolView) under the bar or pulls it up, its icon following the drop-down ("common_nav_close" while
// open, "common_nav_create" while closed). The drop-down's rows open the join flow and the create flow. The
// drop-down is rebuilt for the role at every role change; one left on screen stays until it is tapped away.
// Main thread only.
#include <cstdint>
#include <memory>

#include "frame/ViewModels.h"
#include "platform/rx/Disposable.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"

class KLTClassToolView;

class KLTHomeToolViewModel : public KLTViewModel, public std::enable_shared_from_this<KLTHomeToolViewModel> {
 public:
  ~KLTHomeToolViewModel() override;

  // The drop-down for a role, watched for its isShow.
  void initViews(std::int64_t roleType);
  void addObserver();
  void destoryObserver();
  void addRightItem();
  void changeToolIcon(bool shown);
  void operateTool();
  // Raises the current drop-down, open or not.
  void closeTool();
  void showCreateClass();
  void showJoinClass();

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void viewDidLoad() override;
  void viewDealloc() override;

  std::shared_ptr<KLTClassToolView> toolView() const;
  const std::shared_ptr<views::Button>& btnTool() const { return btnTool_; }

 private:
  std::shared_ptr<views::Button> btnTool_;
  rx::Disposable kvoTool_;
  rx::Lifetime lifetime_;
};
