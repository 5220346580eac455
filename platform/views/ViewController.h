#pragma once
// View controllers: a controller owns one view, made on first access (loadView, then viewDidLoad), and is told when
// that view appears and disappears. Controllers nest (child controllers), carry the navigation item that a
// navigation bar shows while they are on top, and present other controllers modally over themselves.
//
// The life-cycle methods are virtual; a subclass overrides them and calls the base first. Each is also announced
// through an rx::Hook that fires after the whole override ran, so others can observe a controller without
// subclassing it. Everything here runs on the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rx/Hook.h"
#include "platform/views/Color.h"
#include "platform/views/Gesture.h"
#include "platform/views/Image.h"
#include "platform/views/Text.h"
#include "platform/views/View.h"

namespace views {

class NavigationController;
class TabBarController;
class ViewController;

// An item of a navigation bar (or a tool bar): a custom view, a titled item that calls an action when tapped, or
// a fixed or flexible space. A fixed space with a negative width pulls the next item towards the bar's edge.
class BarButtonItem {
 public:
  enum class Kind { Title, Custom, FixedSpace, FlexibleSpace };

  static std::shared_ptr<BarButtonItem> withTitle(std::string title, std::function<void()> action = {});
  static std::shared_ptr<BarButtonItem> withView(std::shared_ptr<View> view);
  static std::shared_ptr<BarButtonItem> fixedSpace(double width);
  static std::shared_ptr<BarButtonItem> flexibleSpace();
  BarButtonItem() = default;
  ~BarButtonItem();
  BarButtonItem(const BarButtonItem&) = delete;
  BarButtonItem& operator=(const BarButtonItem&) = delete;

  Kind kind() const { return kind_; }
  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  // The custom view, or (titled items) the view the bar shows for the title; null for spaces.
  std::shared_ptr<View> view();
  const std::shared_ptr<View>& customView() const { return customView_; }
  // Width of a fixed space (may be negative).
  double width() const { return width_; }
  void setWidth(double w) { width_ = w; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e);
  std::optional<Color> tintColor() const { return tint_; }
  void setTintColor(std::optional<Color> c);
  // Called when a titled item is tapped.
  std::function<void()> action;
  // Runs the action (as a tap does) when the item is enabled.
  void trigger();

 private:
  Kind kind_ = Kind::Title;
  std::string title_;
  std::shared_ptr<View> customView_;
  std::shared_ptr<View> titleView_;  // made on demand for titled items
  double width_ = 0;
  bool enabled_ = true;
  std::optional<Color> tint_;
};

// What a navigation bar shows while its controller is on top: a title or a title view, left and right items (the
// first right item is the rightmost) and the item that the next controller's back button shows.
class NavigationItem {
 public:
  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> title);
  const std::shared_ptr<View>& titleView() const { return titleView_; }
  void setTitleView(std::shared_ptr<View> view);
  const std::vector<std::shared_ptr<BarButtonItem>>& leftBarButtonItems() const { return left_; }
  void setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items);
  void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);  // null removes them
  const std::vector<std::shared_ptr<BarButtonItem>>& rightBarButtonItems() const { return right_; }
  void setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items);
  void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);
  // Shown (its title) by the back button of the controller pushed above this one.
  const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return back_; }
  void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
  bool hidesBackButton() const { return hidesBack_; }
  void setHidesBackButton(bool h);

  // Called after every change (the navigation bar showing the item listens here).
  std::function<void()> onChange;

 private:
  void changed() {
    if (onChange) onChange();
  }
  std::optional<std::string> title_;
  std::shared_ptr<View> titleView_;
  std::vector<std::shared_ptr<BarButtonItem>> left_, right_;
  std::shared_ptr<BarButtonItem> back_;
  bool hidesBack_ = false;
};

enum class StatusBarStyle { Default = 0, LightContent = 1 };

// The application-wide status bar: 20 points at the top of the screen, under which navigation bars start.
class StatusBar {
 public:
  static StatusBarStyle style();
  static void setStyle(StatusBarStyle style);
  static bool isHidden();
  // Lays out the key window again (navigation bars move up or down).
  static void setHidden(bool hidden);
  // 20, or 0 when hidden.
  static double height();
};

enum class ModalTransitionStyle { CoverVertical, CrossDissolve };
// FullScreen covers the window and makes the presenting controller disappear; OverCurrentContext covers the view
// of the nearest ancestor that defines a presentation context (else the root) and leaves it visible beneath.
enum class ModalPresentationStyle { FullScreen, OverCurrentContext };

class ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  ViewController();
  virtual ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // The class name (without namespaces) for the test driver and diagnostics.
  virtual std::string className() const;

  // --- the view ---
  // Loads the view on first access: loadView(), then viewDidLoad().
  std::shared_ptr<View> view();
  bool isViewLoaded() const { return view_ != nullptr; }
  // Sets the view (null unloads it; the next access loads again).
  void setView(std::shared_ptr<View> view);
  // Loads the view now when it is not loaded.
  void loadViewIfNeeded() { (void)view(); }

  // --- life cycle (override and call the base first) ---
  // Makes the view; by default a white view of the screen's size. Overrides call setView().
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual void viewDidDisappear(bool /*animated*/) {}
  // Called when the controller moves to a new parent (null: it leaves its parent).
  virtual void willMoveToParentViewController(ViewController* /*parent*/) {}
  virtual void didMoveToParentViewController(ViewController* /*parent*/) {}

  // The same events as signals, fired after the methods above ran; the argument is `animated`. The destruction
  // signal completes when the controller is destroyed.
  rx::Signal<rx::Unit> viewDidLoadSignal() const { return didLoadHook_.signal(); }
  rx::Signal<bool> viewWillAppearSignal() const { return willAppearHook_.signal(); }
  rx::Signal<bool> viewDidAppearSignal() const { return didAppearHook_.signal(); }
  rx::Signal<bool> viewWillDisappearSignal() const { return willDisappearHook_.signal(); }
  rx::Signal<bool> viewDidDisappearSignal() const { return didDisappearHook_.signal(); }
  rx::Signal<rx::Unit> deallocSignal() const { return deallocHook_.signal(); }

  enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
  Appearance appearance() const { return appearance_; }
  // True between viewWillAppear (or viewDidAppear) and viewWillDisappear.
  bool isVisible() const { return appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared; }
  // Containers call these around showing and hiding a child's view; repeated calls for the same state do nothing.
  // They forward to the children that appearanceChildren() names.
  void beginAppearanceTransition(bool appearing, bool animated);
  void endAppearanceTransition();

  // --- title, items, bars ---
  const std::optional<std::string>& title() const { return title_; }
  // Also the navigation item's title.
  void setTitle(std::optional<std::string> title);
  NavigationItem& navigationItem();
  // The title a tab bar shows for this controller (its title unless set).
  std::string tabBarTitle() const { return tabBarTitle_.value_or(title_.value_or("")); }
  void setTabBarTitle(std::optional<std::string> t) { tabBarTitle_ = std::move(t); }
  virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
  virtual bool prefersStatusBarHidden() const { return false; }
  // Applies this controller's preferred style and visibility to the status bar.
  void setNeedsStatusBarAppearanceUpdate();
  // The edges (RectEdge bits) along which the view may extend under a navigation or tab bar; all by default.
  unsigned edgesForExtendedLayout() const { return extendedEdges_; }
  void setEdgesForExtendedLayout(unsigned edges);
  // Whether the view extends under opaque (not translucent) bars too.
  bool extendedLayoutIncludesOpaqueBars() const { return extendUnderOpaque_; }
  void setExtendedLayoutIncludesOpaqueBars(bool e);

  // --- the controller tree ---
  std::shared_ptr<ViewController> parentViewController() const {
    return parent_ ? parent_->weak_from_this().lock() : nullptr;
  }
  const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
  // Adds a child (taking it from its old parent); the caller adds its view where it wants it.
  void addChildViewController(const std::shared_ptr<ViewController>& child);
  // Leaves the parent; the caller removes the view.
  void removeFromParentViewController();
  // The nearest navigation (tab bar) controller among this controller's ancestors.
  std::shared_ptr<NavigationController> navigationController() const;
  std::shared_ptr<TabBarController> tabBarController() const;
  // Where a back swipe from this controller (the top of a navigation stack) leads: one of the controllers below it,
  // those in between closing with it. Null (the default), or one not below it: the controller right below.
  virtual std::shared_ptr<ViewController> backSwipeDestination() const { return nullptr; }

  // --- presentation ---
  ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
  void setModalTransitionStyle(ModalTransitionStyle s) { transitionStyle_ = s; }
  ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle s) { presentationStyle_ = s; }
  bool definesPresentationContext() const { return definesContext_; }
  void setDefinesPresentationContext(bool d) { definesContext_ = d; }
  // Shows `controller` over this one (when something is already presented, over the last presented controller),
  // in this controller's window. `completion` runs once the transition ended (at once when not animated).
  void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                             std::function<void()> completion = {});
  // Dismisses the controller this one presented (with everything it presented in turn); when it presents nothing,
  // asks its presenter to dismiss it. `completion` always runs once (at once when there is nothing to dismiss).
  void dismissViewController(bool animated, std::function<void()> completion = {});
  // The controller that presented this one (or an ancestor of it), and the one this controller presents.
  std::shared_ptr<ViewController> presentingViewController() const;
  std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }

  // --- a closed screen's memory ---
  // A screen that closes (popped, dismissed) has freed its heap, which the process keeps for reuse (see Window.cpp);
  // this drops what the views keep for reuse (text layouts, decoded pictures, spare bitmaps, the pictures of
  // patterned backgrounds, row arrays: mostly the closed screen's) and gives the freed heap back to the system: once, on the main queue after the work under way (the closing transition's end and the screen's
  // teardown), however many screens close meanwhile. The navigation controller's pops and the
  // dismissal of a presented controller call it.
  static void releaseMemoryOfClosedScreens();
  // Replaces what the release runs, for tests (a recorder); an empty function restores the real one.
  static void setClosedScreenMemoryRelease(std::function<void()> release);

  // The controller a person sees: presented controllers first, then what containers show.
  std::shared_ptr<ViewController> visibleViewController();
  // The child a container shows (null: none; this controller itself counts as shown).
  virtual std::shared_ptr<ViewController> shownChildViewController() const { return nullptr; }

 protected:
  // The children that receive this controller's appearance calls: by default every child whose view is loaded and
  // lies inside this controller's view. Containers name the child they show.
  virtual std::vector<std::shared_ptr<ViewController>> appearanceChildren() const;
  // Seconds of the presentation transitions.
  static constexpr double kPresentDuration = 0.4;

 private:
  std::shared_ptr<View> view_;
  std::optional<std::string> title_;
  std::optional<std::string> tabBarTitle_;
  std::unique_ptr<NavigationItem> navItem_;
  // Cleared by the parent when it goes away, so it never dangles; set already while the parent is constructed.
  ViewController* parent_ = nullptr;
  std::vector<std::shared_ptr<ViewController>> children_;
  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> presenting_;
  // The controller whose view the presentation covers, and whether it was made to disappear.
  std::weak_ptr<ViewController> context_;
  bool hidContext_ = false;
  Appearance appearance_ = Appearance::Disappeared;
  bool appearanceAnimated_ = false;
  bool beingPresented_ = false;
  bool beingDismissed_ = false;
  bool loading_ = false;
  unsigned extendedEdges_ = EdgeTop | EdgeLeft | EdgeBottom | EdgeRight;
  bool extendUnderOpaque_ = false;
  ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::CoverVertical;
  ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::FullScreen;
  bool definesContext_ = false;

  rx::Hook<> didLoadHook_;
  rx::Hook<bool> willAppearHook_, didAppearHook_, willDisappearHook_, didDisappearHook_;
  rx::Hook<> deallocHook_;
};

// Small helpers shared by the containers.
namespace detail {
// Runs `changes` animated over `duration` (or at once when not animated or the duration is 0) and then `done`,
// which is called exactly once: synchronously when not animated, else when the animation ended.
void runTransition(bool animated, double duration, const std::function<void()>& changes, std::function<void()> done);
}  // namespace detail

}  // namespace views
