#pragma once
// The side bar of the home container: the left navigation item (menu button and the app's name) with a red dot
// (tag 35224) while the other role's unread messages, the activities or unread feedback replies wait; the side
// menu (KLTMainLeftControllerV3), opened from the left in the side container; and the screens the menu's action
// names open, pushed on the home stack without animation (the role switch is presented over the side container).
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frame/KLTUserType.h"
#include "frame/ViewModels.h"
#include "platform/rx/Lifetime.h"

class KPSideViewController;
class KLTMainLeftControllerV3;

class KLTHomeSideViewModel : public KLTViewModel, public std::enable_shared_from_this<KLTHomeSideViewModel> {
 public:
  static constexpr std::int64_t kBadgeTag = 35224;
  static constexpr double kMenuOffset = 64;

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void viewDidLoad() override;
  void viewDealloc() override;

  void initViews();
  void initData();
  void addLeftItem();
  // Recounts the three counts and shows or removes the dot.
  void showOrHideOtherBadge();
  void showLeftBar();
  // What a row of the menu opens (a screen pushed, the role switch or the sign-out), in the tables of rows by key.
  struct MenuRow;
  // Closes the menu, then opens the row of the action name (nothing for an empty or unknown one).
  void showAction(const std::optional<std::string>& action);
  // Opens the row of the older personal panel's number, then closes the menu.
  void showController(std::int64_t number);
  void changeRole(KLTUserType role) { (void)role; }

  std::function<void()> onSideShow;

  // The side container: the parent of the home navigation controller.
  std::shared_ptr<KPSideViewController> sideController();
  const std::shared_ptr<KLTMainLeftControllerV3>& leftController() const { return leftController_; }
  const std::shared_ptr<views::View>& toolView() const { return toolView_; }

 private:
  void push(const std::shared_ptr<views::ViewController>& screen, bool animated = false);
  void open(const MenuRow& row);
  void presentRoleSwitch();
  void confirmLogout();

  std::weak_ptr<KPSideViewController> sideController_;
  std::shared_ptr<KLTMainLeftControllerV3> leftController_;
  std::shared_ptr<views::View> toolView_;
  rx::Lifetime lifetime_;
};
