#pragma once
// Controllers side by side behind a tab bar: one is shown at a time, chosen by code or by a tap on its tab. The tab
// bar (49 points at the bottom) may be hidden; the shown controller's view then fills the whole container.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/views/ViewController.h"

namespace views {

class TabBarController;

class TabBarControllerDelegate {
 public:
  virtual ~TabBarControllerDelegate() = default;
  // Asked before a tap selects a tab; false keeps the current one.
  virtual bool shouldSelectViewController(TabBarController&, ViewController&) { return true; }
  virtual void didSelectViewController(TabBarController&, ViewController&) {}
};

// The bar of tabs: one titled tab per controller, the selected one in the tint colour.
class TabBar : public View {
 public:
  static constexpr double kHeight = 49;
  std::string className() const override { return "TabBar"; }
  const Color& tintColor() const { return tint_; }
  void setTintColor(const Color& c);
  std::optional<Color> barTintColor() const { return barTint_; }
  void setBarTintColor(std::optional<Color> c);
  // The tab views, in order.
  const std::vector<std::shared_ptr<View>>& tabViews() const { return tabs_; }

  void drawRect(Painter& painter, const Rect& rect) override;
  void layoutSubviews() override;

 private:
  friend class TabBarController;
  void setTabs(const std::vector<std::string>& titles, std::size_t selected, std::function<void(std::size_t)> onTap);
  void setSelected(std::size_t index);
  Color tint_ = Color::rgb(0, 122, 255);
  std::optional<Color> barTint_;
  std::vector<std::shared_ptr<View>> tabs_;
  std::size_t selected_ = 0;
};

class TabBarController : public ViewController {
 public:
  TabBarController();

  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return controllers_; }
  // Replaces the controllers; the selection stays on the same index when it still exists, else the first.
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers);
  std::size_t selectedIndex() const { return selected_; }
  // Out-of-range indexes are ignored.
  void setSelectedIndex(std::size_t index);
  std::shared_ptr<ViewController> selectedViewController() const;
  void setSelectedViewController(const std::shared_ptr<ViewController>& controller);

  TabBar& tabBar() { return *bar_; }
  bool isTabBarHidden() const { return barHidden_; }
  void setTabBarHidden(bool hidden);

  std::shared_ptr<TabBarControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<TabBarControllerDelegate>& d) { delegate_ = d; }

  void loadView() override;
  std::shared_ptr<ViewController> shownChildViewController() const override { return selectedViewController(); }

 protected:
  std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;

 private:
  class ContainerView;
  void layoutContainer();
  void show(std::size_t index);
  void refreshTabs();
  void tapped(std::size_t index);

  std::vector<std::shared_ptr<ViewController>> controllers_;
  std::size_t selected_ = 0;
  std::shared_ptr<TabBar> bar_;
  bool barHidden_ = false;
  std::weak_ptr<TabBarControllerDelegate> delegate_;
};

}  // namespace views
