#include "platform/views/ViewController.h"

#include "platform/foundation/WeakThis.h"
#include "platform/views/ImageCache.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <typeinfo>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/ImageCache.h"
#include "platform/views/Label.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Painter.h"
#include "platform/views/TabBarController.h"
#include "platform/views/TableView.h"
#include "platform/views/Text.h"
#include "platform/views/Window.h"

namespace views {

// ---- bar items --------------------------------------------------------------------------------------------------

namespace {

// The view of a titled bar item: its title in the bar's tint, tappable.
class BarTitleView : public Label {
 public:
  explicit BarTitleView(BarButtonItem* item) : item_(item) {
    setUserInteractionEnabled(true);
    setFont(Font(16));
    setTextAlignment(TextAlignment::Center);
    addGestureRecognizer(std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& g) {
      if (g.state() == kGestureRecognized && item_) item_->trigger();
    }));
  }
  std::string className() const override { return "BarButton"; }
  void forget() { item_ = nullptr; }

 private:
  BarButtonItem* item_;
};

Color itemColor(const BarButtonItem& item) {
  const Color c = item.tintColor().value_or(Color::rgb(0, 122, 255));
  return item.isEnabled() ? c : c.withAlpha(0.35);
}

}  // namespace

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, std::function<void()> action) {
  auto item = std::make_shared<BarButtonItem>();
  item->kind_ = Kind::Title;
  item->title_ = std::move(title);
  item->action = std::move(action);
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withView(std::shared_ptr<View> view) {
  auto item = std::make_shared<BarButtonItem>();
  item->kind_ = Kind::Custom;
  item->customView_ = std::move(view);
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::fixedSpace(double width) {
  auto item = std::make_shared<BarButtonItem>();
  item->kind_ = Kind::FixedSpace;
  item->width_ = width;
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::flexibleSpace() {
  auto item = std::make_shared<BarButtonItem>();
  item->kind_ = Kind::FlexibleSpace;
  return item;
}

BarButtonItem::~BarButtonItem() {
  // The title view may outlive the item in someone's view tree; a tap on it then does nothing.
  if (auto* v = dynamic_cast<BarTitleView*>(titleView_.get())) v->forget();
}

void BarButtonItem::setTitle(std::string title) {
  title_ = std::move(title);
  if (auto l = std::dynamic_pointer_cast<Label>(titleView_)) {
    l->setText(title_);
    l->sizeToFit();
  }
}

std::shared_ptr<View> BarButtonItem::view() {
  if (kind_ == Kind::Custom) return customView_;
  if (kind_ != Kind::Title) return nullptr;
  if (!titleView_) {
    auto v = std::make_shared<BarTitleView>(this);
    v->setText(title_);
    v->setTextColor(itemColor(*this));
    const Size s = v->sizeThatFits({1e6, 44});
    v->setFrame({0, 0, std::max(44.0, s.width + 8), 44});
    titleView_ = v;
  }
  return titleView_;
}

void BarButtonItem::setEnabled(bool e) {
  enabled_ = e;
  if (auto l = std::dynamic_pointer_cast<Label>(titleView_)) l->setTextColor(itemColor(*this));
}

void BarButtonItem::setTintColor(std::optional<Color> c) {
  tint_ = c;
  if (auto l = std::dynamic_pointer_cast<Label>(titleView_)) l->setTextColor(itemColor(*this));
}

void BarButtonItem::trigger() {
  if (!enabled_ || !action) return;
  auto a = action;  // the action may replace itself
  a();
}

// ---- navigation item --------------------------------------------------------------------------------------------

void NavigationItem::setTitle(std::optional<std::string> title) {
  title_ = std::move(title);
  changed();
}
void NavigationItem::setTitleView(std::shared_ptr<View> view) {
  titleView_ = std::move(view);
  changed();
}
void NavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
  std::erase(items, nullptr);
  left_ = std::move(items);
  changed();
}
void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item) {
  setLeftBarButtonItems(item ? std::vector{item} : std::vector<std::shared_ptr<BarButtonItem>>{});
}
void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
  std::erase(items, nullptr);
  right_ = std::move(items);
  changed();
}
void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
  setRightBarButtonItems(item ? std::vector{item} : std::vector<std::shared_ptr<BarButtonItem>>{});
}
void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) {
  back_ = std::move(item);
  changed();
}
void NavigationItem::setHidesBackButton(bool h) {
  hidesBack_ = h;
  changed();
}

// ---- status bar -------------------------------------------------------------------------------------------------

namespace {
StatusBarStyle gStatusStyle = StatusBarStyle::Default;
bool gStatusHidden = false;
}  // namespace

StatusBarStyle StatusBar::style() { return gStatusStyle; }
void StatusBar::setStyle(StatusBarStyle style) { gStatusStyle = style; }
bool StatusBar::isHidden() { return gStatusHidden; }
double StatusBar::height() { return gStatusHidden ? 0 : 20; }

void StatusBar::setHidden(bool hidden) {
  if (hidden == gStatusHidden) return;
  gStatusHidden = hidden;
  if (Window* w = Window::keyWindow()) w->visit([](View& v) {
      v.setNeedsLayout();
      return true;
    });
}

// ---- transitions ------------------------------------------------------------------------------------------------

void detail::runTransition(bool animated, double duration, const std::function<void()>& changes,
                           std::function<void()> done) {
  if (!animated || duration <= 0 || !View::areAnimationsEnabled()) {
    View::performWithoutAnimation(changes);
    if (done) done();
    return;
  }
  View::animate(duration, changes, [done = std::move(done)](bool) {
    if (done) done();
  });
}

// ---- view controller --------------------------------------------------------------------------------------------

ViewController::ViewController() = default;

ViewController::~ViewController() {
  for (auto& c : children_) c->parent_ = nullptr;
  deallocHook_();
}

std::string ViewController::className() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  if (auto lt = name.find('<'); lt != std::string::npos) name.erase(lt);
  if (auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

std::shared_ptr<View> ViewController::view() {
  if (view_ || loading_) return view_;
  loading_ = true;
  try {
    loadView();
  } catch (...) {
    loading_ = false;
    throw;
  }
  loading_ = false;
  if (!view_) ViewController::loadView();
  viewDidLoad();
  didLoadHook_();
  return view_;
}

void ViewController::setView(std::shared_ptr<View> view) { view_ = std::move(view); }

void ViewController::loadView() {
  auto v = std::make_shared<View>(Screen::main().bounds());
  v->setBackgroundColor(Color::white());
  setView(v);
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
  if (appearing == isVisible()) return;
  if (appearing) loadViewIfNeeded();
  appearance_ = appearing ? Appearance::Appearing : Appearance::Disappearing;
  appearanceAnimated_ = animated;
  auto self = shared_from_this();  // an observer may drop the last other reference
  if (appearing) {
    viewWillAppear(animated);
    willAppearHook_(animated);
  } else {
    viewWillDisappear(animated);
    willDisappearHook_(animated);
  }
  for (const auto& c : appearanceChildren()) c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
  if (appearance_ != Appearance::Appearing && appearance_ != Appearance::Disappearing) return;
  const bool appearing = appearance_ == Appearance::Appearing;
  const bool animated = appearanceAnimated_;
  auto self = shared_from_this();
  appearance_ = appearing ? Appearance::Appeared : Appearance::Disappeared;
  if (appearing) {
    viewDidAppear(animated);
    didAppearHook_(animated);
  } else {
    viewDidDisappear(animated);
    didDisappearHook_(animated);
  }
  for (const auto& c : appearanceChildren()) c->endAppearanceTransition();
}

std::vector<std::shared_ptr<ViewController>> ViewController::appearanceChildren() const {
  std::vector<std::shared_ptr<ViewController>> out;
  if (!view_) return out;
  for (const auto& c : children_)
    if (c->view_ && c->view_->isDescendantOf(view_.get())) out.push_back(c);
  return out;
}

void ViewController::setTitle(std::optional<std::string> title) {
  title_ = title;
  navigationItem().setTitle(std::move(title));
}

NavigationItem& ViewController::navigationItem() {
  if (!navItem_) {
    navItem_ = std::make_unique<NavigationItem>();
    navItem_->setTitle(title_);
  }
  return *navItem_;
}

void ViewController::setNeedsStatusBarAppearanceUpdate() {
  StatusBar::setStyle(preferredStatusBarStyle());
  StatusBar::setHidden(prefersStatusBarHidden());
}

void ViewController::setEdgesForExtendedLayout(unsigned edges) {
  extendedEdges_ = edges;
  if (auto p = parentViewController(); p && p->view_) p->view_->setNeedsLayout();
}

void ViewController::setExtendedLayoutIncludesOpaqueBars(bool e) {
  extendUnderOpaque_ = e;
  if (auto p = parentViewController(); p && p->view_) p->view_->setNeedsLayout();
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
  if (!child || child.get() == this) return;
  if (child->parent_ == this) return;
  if (child->parent_) child->removeFromParentViewController();
  child->willMoveToParentViewController(this);
  children_.push_back(child);
  child->parent_ = this;
  child->didMoveToParentViewController(this);
}

void ViewController::removeFromParentViewController() {
  ViewController* p = parent_;
  if (!p) return;
  auto self = weak_from_this().lock();  // kept alive while it leaves
  willMoveToParentViewController(nullptr);
  std::erase_if(p->children_, [this](const std::shared_ptr<ViewController>& c) { return c.get() == this; });
  parent_ = nullptr;
  didMoveToParentViewController(nullptr);
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
  for (ViewController* c = parent_; c; c = c->parent_)
    if (auto* n = dynamic_cast<NavigationController*>(c))
      return foundation::weak_this(n).lock();
  return nullptr;
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
  for (ViewController* c = parent_; c; c = c->parent_)
    if (auto* t = dynamic_cast<TabBarController*>(c))
      return foundation::weak_this(t).lock();
  return nullptr;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
  // A child of a presented controller counts as presented by the same controller.
  for (const ViewController* c = this; c; c = c->parent_)
    if (auto p = c->presenting_.lock()) return p;
  return nullptr;
}

std::shared_ptr<ViewController> ViewController::visibleViewController() {
  std::shared_ptr<ViewController> c = shared_from_this();
  for (;;) {
    if (c->presented_) {
      c = c->presented_;
      continue;
    }
    auto shown = c->shownChildViewController();
    if (!shown) return c;
    c = shown;
  }
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           std::function<void()> completion) {
  if (!controller) {
    if (completion) completion();
    return;
  }
  if (controller.get() == this || controller->presenting_.lock() || controller->parent_)
    throw std::logic_error("presentViewController: " + controller->className() +
                           " is already presented or is a child controller");
  // The controller whose view the presentation covers: the root of this controller's ancestors, or for a
  // presentation over the current context the nearest ancestor that defines one. Something already presented
  // there is covered in turn.
  std::shared_ptr<ViewController> presenter = shared_from_this();
  for (ViewController* p = presenter->parent_; p; p = p->parent_) {
    if (controller->presentationStyle_ == ModalPresentationStyle::OverCurrentContext && presenter->definesContext_)
      break;
    presenter = p->shared_from_this();
  }
  while (presenter->presented_) presenter = presenter->presented_;

  presenter->presented_ = controller;
  controller->presenting_ = presenter;
  controller->context_ = presenter;
  const bool hides = controller->presentationStyle_ == ModalPresentationStyle::FullScreen;
  controller->hidContext_ = hides;

  auto presenterView = presenter->view();
  Window* window = presenterView ? presenterView->window() : nullptr;
  auto v = controller->view();
  if (!window) {
    // Not on screen: the links are made, nothing is shown.
    if (completion) completion();
    return;
  }
  const Rect target = hides ? window->bounds() : presenterView->convertRect(presenterView->bounds(), nullptr);
  controller->beingPresented_ = true;
  View::performWithoutAnimation([&] {
    v->setFrame(target);
    v->setAlpha(1);
    window->addSubview(v);
    if (animated) {
      if (controller->transitionStyle_ == ModalTransitionStyle::CrossDissolve)
        v->setAlpha(0);
      else
        v->setFrame({target.x(), window->bounds().height(), target.width(), target.height()});
    }
  });
  controller->beginAppearanceTransition(true, animated);
  if (hides) presenter->beginAppearanceTransition(false, animated);
  std::weak_ptr<ViewController> weakPresenter = presenter;
  detail::runTransition(
      animated, kPresentDuration,
      [v, target] {
        v->setFrame(target);
        v->setAlpha(1);
      },
      [controller, weakPresenter, hides, completion = std::move(completion)] {
        controller->beingPresented_ = false;
        // A dismissal begun meanwhile showed the presenter again and ends its appearance itself: hidden now, it
        // would stay hidden (a black window that takes no touch) once the dismissal is done.
        if (auto p = weakPresenter.lock(); p && hides && p->presented_ == controller && !controller->beingDismissed_) {
          // The covered view is hidden so that it neither paints nor counts as visible beneath.
          if (p->view_) p->view_->setHidden(true);
          p->endAppearanceTransition();
        }
        controller->endAppearanceTransition();
        if (completion) completion();
      });
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
  std::shared_ptr<ViewController> presenter;
  if (presented_)
    presenter = shared_from_this();
  else
    presenter = presentingViewController();
  if (!presenter || !presenter->presented_) {
    if (completion) completion();
    return;
  }
  auto victim = presenter->presented_;
  if (victim->beingDismissed_) {
    if (completion) completion();
    return;
  }
  // Everything the victim presented in turn goes with it; only the topmost is seen leaving.
  std::vector<std::shared_ptr<ViewController>> chain;
  for (auto c = victim; c; c = c->presented_) chain.push_back(c);
  for (auto& c : chain) c->beingDismissed_ = true;
  auto top = chain.back();
  const bool hid = victim->hidContext_;
  if (hid && presenter->view_) presenter->view_->setHidden(false);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->beginAppearanceTransition(false, animated);
  if (hid) presenter->beginAppearanceTransition(true, animated);
  // Those below the top are covered by it; they leave at once.
  for (auto& c : chain)
    if (c != top && c->view_) c->view_->setHidden(true);

  auto v = top->view_;
  Window* window = v ? v->window() : nullptr;
  const double height = window ? window->bounds().height() : (v ? v->frame().maxY() : 0);
  const auto style = top->transitionStyle_;
  detail::runTransition(
      animated && v && window, kPresentDuration,
      [v, style, height] {
        if (!v) return;
        if (style == ModalTransitionStyle::CrossDissolve)
          v->setAlpha(0);
        else
          v->setFrame({v->frame().x(), height, v->frame().width(), v->frame().height()});
      },
      [presenter, chain, hid, completion = std::move(completion)] {
        for (auto& c : chain) {
          if (c->view_) {
            c->view_->removeFromSuperview();
            c->view_->setHidden(false);
            c->view_->setAlpha(1);
          }
          c->presented_.reset();
          c->presenting_.reset();
          c->context_.reset();
          c->beingDismissed_ = false;
        }
        if (presenter->presented_ == chain.front()) presenter->presented_.reset();
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->endAppearanceTransition();
        if (hid) presenter->endAppearanceTransition();
        if (completion) completion();
        releaseMemoryOfClosedScreens();
      });
}

// ---- a closed screen's memory -----------------------------------------------------------------------------------

namespace {

std::function<void()>& closedScreenRelease() {
  static std::function<void()> release;
  return release;
}

// The number of the latest release asked for: of several asked for before the first runs, only the last one runs.
std::uint64_t& closedScreenReleaseAsked() {
  static std::uint64_t asked = 0;
  return asked;
}

}  // namespace

// The kept text layouts' bytes from which a closed screen counts as one that drew much text (a long list scrolled
// through fills the layout cache's 8 MiB; a form or an alert keeps some kilobytes).
constexpr std::size_t kMuchTextBytes = 2u << 20;

void ViewController::releaseMemoryOfClosedScreens() {
  const std::uint64_t mine = ++closedScreenReleaseAsked();
  // Two turns of the main queue: what the closed screen's teardown queued in the first turn runs before the release.
  dispatch::mainQueue()->async([mine] {
    if (mine != closedScreenReleaseAsked()) return;
    dispatch::mainQueue()->async([mine] {
      if (mine != closedScreenReleaseAsked()) return;
      // The text layouts kept for reuse are mostly the closed screen's; the screens left lay theirs out again as
      // they draw (a few dozen texts). So are the decoded pictures in memory: a picture still shown is held by its
      // view, and one shown again comes back from the disk cache.
      const bool laidOutMuchText = TextLayout::cacheBytes() >= kMuchTextBytes;
      TextLayout::clearCache();
      // So are most of the glyphs the text engine keeps and the font files it maps for them (a CJK font is
      // megabytes), when the closed screens drew much text: the screens left load theirs again as they next draw
      // text, a frame of some 20 ms, which a small screen's close (an alert, a form) is not worth.
      if (laidOutMuchText) TextLayout::releaseGlyphCaches();
      ImageCache::shared().clearMemory();
      // So are the spare bitmaps of kept pictures, given back by its rows as they left the window (megabytes each),
      // the kept picture of its patterned background and the spare row arrays of its long list; the screens below
      // make theirs again if they need them.
      Layer::releaseSpareRasterBitmaps();
      Painter::releaseKeptFills();
      TableView::releaseSpareRowArrays();
      if (auto& release = closedScreenRelease())
        release();
      else
        dispatch::giveBackFreeHeap();  // the freed heap, of every thread, goes back to the system
    });
  });
}

void ViewController::setClosedScreenMemoryRelease(std::function<void()> release) {
  closedScreenRelease() = std::move(release);
}

// ---- window -----------------------------------------------------------------------------------------------------

void Window::setRootViewController(const std::shared_ptr<ViewController>& controller) {
  if (controller == rootViewController_) return;
  auto old = rootViewController_;
  if (controller) controller->loadViewIfNeeded();
  if (old) old->beginAppearanceTransition(false, false);
  if (controller) controller->beginAppearanceTransition(true, false);
  rootViewController_ = controller;
  setRootView(controller ? controller->view() : nullptr);
  if (old) old->endAppearanceTransition();
  if (controller) controller->endAppearanceTransition();
}

}  // namespace views
