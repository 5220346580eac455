#pragma once
// The app's base screen: a blue or a white navigation bar, re-applied with its shadow image on every appearance so
// that a screen coming back from one of the other style gets its own look again; a custom back item (arrow and cut
// back title) whose leaving a handler may veto; and leaving stops the shared progress indicator.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/views/Label.h"
#include "ui/KPBaseViewController.h"

class KPPromptUtil;

enum KLTNavigationStyle : unsigned { KLTNavigationStyleBlue = 0, KLTNavigationStyleWhite = 1 };

class KLTBaseViewController : public KPBaseViewController {
 public:
  // The longest back title shown whole, in UTF-16 units.
  static constexpr std::int64_t kBackTitleLimit = 12;

  KLTBaseViewController();
  std::string className() const override { return "KLTBaseViewController"; }

  // KLTNavigationStyleBlue (0) or white (any other value).
  unsigned navigationStyle() const { return navigationStyle_; }
  void setNavigationStyle(unsigned style) { navigationStyle_ = style; }
  bool isBlue() const { return navigationStyle_ == KLTNavigationStyleBlue; }

  // A title of more than 12 units keeps its first 12 (never half a character) and gets "…"; none clears it. The
  // back label shows the new title at once.
  const std::optional<std::string>& backTitle() const { return backTitle_; }
  void setBackTitle(const std::optional<std::string>& title);

  // The shared prompt service (after viewDidLoad).
  const std::shared_ptr<KPPromptUtil>& alertManager() const { return alertManager_; }

  // Called when the back item is tapped, with a flag that is true on entry; setting it false vetoes leaving.
  std::function<void(bool& leave)> onLeftItemClickHandler;

  // The label beside the back arrow, made with every new back item.
  const std::shared_ptr<views::Label>& titleLabel() const { return titleLabel_; }
  void setTitleLabel(std::shared_ptr<views::Label> label) { titleLabel_ = std::move(label); }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // The category's pop, then the shared progress indicator stops.
  void pop() override;

  views::StatusBarStyle statusBarStyle() const override;
  views::TextAttributes navigationTitleStyle() const override;
  views::Image navigationBackgroundImage() const override;
  std::shared_ptr<views::BarButtonItem> navigationLeftPopItem() override;
  std::shared_ptr<views::BarButtonItem> navigationLeftDismissItem() override;
  // The bar's shadow image: "navigation_shadow" (blue) or "navigation_shadow1" (white). Called at every
  // viewWillAppear; a screen that wants another shadow overrides it.
  virtual void shadowImage();

  // The custom back item: an arrow button and the back title in a view of (screen width − 80) × 44.
  std::shared_ptr<views::BarButtonItem> navigationLeftItemPopOrDismiss(bool pop);
  void onLeftPopHandler();
  void onLeftDismissHandler();

 private:
  unsigned navigationStyle_ = KLTNavigationStyleBlue;
  std::optional<std::string> backTitle_;
  std::shared_ptr<KPPromptUtil> alertManager_;
  std::shared_ptr<views::Label> titleLabel_;
};
