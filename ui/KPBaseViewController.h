#pragma once
// The in-house base of the app's screens. Each time a screen is about to appear it applies, in this order, the
// status bar style, the bar background, the title text attributes, the left item and the right items; a subclass
// only answers the hooks. It also offers a storyboard factory and an empty-state cover page.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/views/Gesture.h"
#include "platform/views/NavigationController.h"
#include "platform/views/ViewController.h"

enum KPLeftItem : unsigned { KPLeftItemNone = 0, KPLeftItemPop = 1, KPLeftItemDismiss = 2, KPLeftItemCustom = 3 };

inline constexpr std::int64_t kCoverPageTag = 65536;
inline constexpr std::int64_t kCoverPageLabelTag = 65537;
inline constexpr std::int64_t kCoverPageCustomViewTag = 65538;

class KPBaseViewController : public views::ViewController, public views::GestureRecognizerDelegate {
 public:
  KPBaseViewController();
  std::string className() const override { return "KPBaseViewController"; }

  // The controller that the named storyboard makes for the identifier (std::logic_error when unknown).
  static std::shared_ptr<views::ViewController> initFromStoryboard(const std::string& storyboard,
                                                                   const std::string& identifier);

  // Which left item appearing builds: KPLeftItem values; any other value leaves the left items alone.
  unsigned useLeftItem() const { return useLeftItem_; }
  void setUseLeftItem(unsigned use) { useLeftItem_ = use; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

  // --- hooks ---
  virtual views::StatusBarStyle statusBarStyle() const { return views::StatusBarStyle::LightContent; }
  virtual views::TextAttributes navigationTitleStyle() const;
  virtual std::optional<views::Color> navigationBackgroundColor() const { return std::nullopt; }
  // A null image: none.
  virtual views::Image navigationBackgroundImage() const { return {}; }
  // For screens that change their items late: called from viewDidAppear.
  virtual void changeNavigationItem() {}
  virtual std::shared_ptr<views::BarButtonItem> navigationLeftPopItem();
  virtual std::shared_ptr<views::BarButtonItem> navigationLeftDismissItem();
  virtual std::shared_ptr<views::BarButtonItem> navigationLeftCustomerItem() { return nullptr; }
  virtual std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems() { return {}; }

  void setNavigationBackground();
  void setNavigationItem();

  // Leaving the screen.
  virtual void pop();
  virtual void dismiss();

  // --- cover page: an empty-state panel over the screen below the bar ---
  std::shared_ptr<views::View> createCoverPage();
  void showCoverPageWithTitle(const std::string& title);
  void showCoverPageWithCustomerView(const std::shared_ptr<views::View>& view);
  void hideCoverPage();
  virtual void onTapedCoverPage() {}

 private:
  unsigned useLeftItem_ = KPLeftItemNone;
};
