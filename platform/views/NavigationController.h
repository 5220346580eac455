#pragma once
// A stack of controllers under a navigation bar. Pushing slides the new controller in from the right, popping slides
// it out again (on the dispatch clock); the bar shows the top controller's navigation item, with a back button to
// the controller below when the item has no left items of its own. A pan from the left edge of the window pops
// interactively; the recogniser's delegate may refuse it. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/views/Image.h"
#include "platform/views/Label.h"
#include "platform/views/Text.h"
#include "platform/views/ViewController.h"

namespace views {

class NavigationController;

// The bar at the top of a navigation controller: a background (bar tint colour, or a background image) over the
// status bar area and the 44-point bar, a shadow line under it, and the items of the top controller.
class NavigationBar : public View {
 public:
  static constexpr double kHeight = 44;
  NavigationBar();
  std::string className() const override { return "NavigationBar"; }

  // Translucent bars let the content extend beneath them (see ViewController::edgesForExtendedLayout).
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool t);
  // The background colour (nothing: the default light grey).
  const std::optional<Color>& barTintColor() const { return barTint_; }
  void setBarTintColor(std::optional<Color> c);
  // Drawn stretched over the whole bar instead of the bar tint colour; a null image removes it.
  const Image& backgroundImage() const { return background_; }
  void setBackgroundImage(Image image);
  // The line under the bar: nothing set gives a thin grey line, a null image gives no line.
  const std::optional<Image>& shadowImage() const { return shadow_; }
  void setShadowImage(std::optional<Image> image);
  // Font and colour of the title (unset: bold 17 pt, black).
  const TextAttributes& titleTextAttributes() const { return titleAttributes_; }
  void setTitleTextAttributes(TextAttributes a);
  // The colour of titled items and the back button.
  const Color& tintColor() const { return tint_; }
  void setTintColor(const Color& c);

  // What the bar shows now.
  std::shared_ptr<View> titleView() const { return titleView_; }
  std::shared_ptr<View> backButton() const { return backButton_; }
  const std::vector<std::shared_ptr<BarButtonItem>>& leftItems() const { return leftItems_; }
  const std::vector<std::shared_ptr<BarButtonItem>>& rightItems() const { return rightItems_; }
  // The view of the item (titled or custom, left or right) whose title or text is `title`; the back button when
  // its title matches.
  std::shared_ptr<View> itemViewWithTitle(const std::string& title) const;

  // Shows an item; `previous` (the item below it) gives the back button's title, and `onBack` (when set and the
  // item has no left items) makes a back button.
  void showItem(NavigationItem* item, NavigationItem* previous, std::function<void()> onBack);

  void drawRect(Painter& painter, const Rect& rect) override;
  void layoutSubviews() override;

 private:
  void rebuild();
  NavigationItem* item_ = nullptr;
  NavigationItem* previous_ = nullptr;
  std::function<void()> onBack_;
  bool translucent_ = true;
  std::optional<Color> barTint_;
  Image background_;
  std::optional<Image> shadow_;
  TextAttributes titleAttributes_;
  Color tint_ = Color::rgb(0, 122, 255);
  std::shared_ptr<View> shadowView_;
  std::shared_ptr<View> titleView_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<View> backButton_;
  std::vector<std::shared_ptr<BarButtonItem>> leftItems_, rightItems_;
  std::vector<std::shared_ptr<View>> itemViews_;
};

class NavigationControllerDelegate {
 public:
  virtual ~NavigationControllerDelegate() = default;
  // Around every change of the top controller (push, pop, set, a completed back swipe).
  virtual void willShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
  virtual void didShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
};

class NavigationController : public ViewController {
 public:
  static constexpr double kTransitionDuration = 0.35;

  explicit NavigationController(std::shared_ptr<ViewController> root = nullptr);
  ~NavigationController() override;

  // The stack changes at once; the views follow (animated: a slide of kTransitionDuration). A push of a controller
  // already in the stack (or of one that has another parent) is refused.
  void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
  // The popped controller, or null when only the root is left.
  std::shared_ptr<ViewController> popViewController(bool animated);
  // The popped controllers (bottom to top).
  std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
  // Nothing happens (and nothing is returned) when `controller` is not in the stack.
  std::vector<std::shared_ptr<ViewController>> popToViewController(const std::shared_ptr<ViewController>& controller,
                                                                    bool animated);
  // Replaces the stack; animated pushes when the new top is new, pops when it was in the old stack.
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
  std::shared_ptr<ViewController> topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
  bool isTransitioning() const { return static_cast<bool>(pendingDone_); }

  NavigationBar& navigationBar();
  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated = false);

  // The edge pan that pops one level, or down to the top controller's backSwipeDestination. Set a
  // GestureRecognizerDelegate on it to refuse it; it never begins with only the root in the stack or during a
  // transition. It pops directly: no back button or item action runs.
  std::shared_ptr<ScreenEdgePanGestureRecognizer> interactivePopGestureRecognizer();

  std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<NavigationControllerDelegate>& d) { delegate_ = d; }

  // The frame the controller's view gets in this controller's view.
  Rect contentFrameFor(const ViewController& controller);

  void loadView() override;
  std::shared_ptr<ViewController> shownChildViewController() const override { return topViewController(); }

 protected:
  std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;

 private:
  class ContainerView;
  class BackSwipe;
  friend class ContainerView;
  void layoutContainer();
  void updateBar();
  // Moves the views from `from` to the current top; `closing`: controllers left the stack, whose freed memory goes
  // back to the system once the move is done.
  void showTop(std::shared_ptr<ViewController> from, bool push, bool animated, bool closing = false);
  void finishTransition();
  void handleBackSwipe(GestureRecognizer& g);
  bool canBeginBackSwipe() const;

  std::vector<std::shared_ptr<ViewController>> stack_;
  std::shared_ptr<NavigationBar> bar_;
  bool barHidden_ = false;
  std::shared_ptr<ScreenEdgePanGestureRecognizer> backSwipe_;
  std::weak_ptr<NavigationControllerDelegate> delegate_;
  // The end of the transition in flight (runs at most once).
  std::function<void()> pendingDone_;
  std::vector<std::shared_ptr<View>> movingViews_;
  std::uint64_t transitionToken_ = 0;
  // The interactive pop in progress.
  struct Swipe {
    std::shared_ptr<ViewController> from, to;
    bool active = false;
  } swipe_;
};

}  // namespace views
