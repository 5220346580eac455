/*
 * Shows one of several child controllers with a row of tab buttons at the bottom, and swaps them
 * on a tap or a call. A tap runs from its button through the callback made in refreshTabs to
 * tapped, which asks the delegate and then uses the same setSelectedIndex as code does.
 * controllers_ and selected_ decide what is shown, while the bar keeps its own copy of the index
 * for colouring, so both must change together. Calls made before loadView change this state but
 * put no view on screen; loadView catches up.
 */
#include "platform/views/TabBarController.h"

#include <algorithm>

#include "platform/foundation/WeakThis.h"
#include "platform/views/Label.h"
#include "platform/views/Painter.h"
#include "platform/views/Window.h"

namespace views {

namespace {

class TabButton : public Label {
 public:
  TabButton(std::size_t index, std::function<void(std::size_t)> onTap) : index_(index), onTap_(std::move(onTap)) {
    setUserInteractionEnabled(true);
    setTextAlignment(TextAlignment::Center);
    setFont(Font(12));
    addGestureRecognizer(std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& g) {
      if (g.state() == kGestureRecognized && onTap_) onTap_(index_);
    }));
  }
  std::string className() const override { return "TabButton"; }

 private:
  std::size_t index_;
  std::function<void(std::size_t)> onTap_;
};

}  // namespace

// ---- bar ----------------------------------------------------------------------------------------------------------

void TabBar::setTintColor(const Color& c) {
  tint_ = c;
  setSelected(selected_);
}

void TabBar::setBarTintColor(std::optional<Color> c) {
  barTint_ = c;
  setNeedsDisplay();
}

void TabBar::setTabs(const std::vector<std::string>& titles, std::size_t selected,
                     std::function<void(std::size_t)> onTap) {
  for (auto& t : tabs_) t->removeFromSuperview();
  tabs_.clear();
  for (std::size_t i = 0; i < titles.size(); ++i) {
    auto t = std::make_shared<TabButton>(i, onTap);
    t->setText(titles[i]);
    tabs_.push_back(t);
    addSubview(t);
  }
  setSelected(selected);
  setNeedsLayout();
}

void TabBar::setSelected(std::size_t index) {
  selected_ = index;
  // tabs_ is filled only in setTabs, with TabButtons, which makes the cast to Label valid. An
  // index past the end leaves the tabs gray.
  for (std::size_t i = 0; i < tabs_.size(); ++i)
    static_cast<Label*>(tabs_[i].get())->setTextColor(i == index ? tint_ : Color::gray());
}

void TabBar::layoutSubviews() {
  // Without tabs the division below would be by zero. A width of 320 with 4 tabs gives frames 80
  // wide at x 0, 80, 160 and 240.
  if (tabs_.empty()) return;
  const double w = bounds().width() / static_cast<double>(tabs_.size());
  for (std::size_t i = 0; i < tabs_.size(); ++i) tabs_[i]->setFrame({w * static_cast<double>(i), 0, w, kHeight});
}

void TabBar::drawRect(Painter& p, const Rect&) {
  p.setFillColor(barTint_.value_or(Color::white(0.97)));
  p.fillRect(bounds());
  p.setFillColor(Color::black().withAlpha(0.3));
  p.fillRect({0, 0, bounds().width(), 0.5});
}

// ---- controller ---------------------------------------------------------------------------------------------------

class TabBarController::ContainerView : public View {
 public:
  explicit ContainerView(std::weak_ptr<TabBarController> owner) : owner_(std::move(owner)) {}
  std::string className() const override { return "TabBarView"; }
  void layoutSubviews() override {
    if (auto o = owner_.lock()) o->layoutContainer();
  }

 private:
  std::weak_ptr<TabBarController> owner_;
};

TabBarController::TabBarController() : bar_(std::make_shared<TabBar>()) {}

void TabBarController::loadView() {
  auto v = std::make_shared<ContainerView>(foundation::shared_this(this));
  v->setFrame(Screen::main().bounds());
  v->setBackgroundColor(Color::white());
  setView(v);
  // The bar goes in first because insertSubviewBelow needs it as the reference view. refreshTabs
  // makes up for the calls setViewControllers skipped while no view was loaded.
  v->addSubview(bar_);
  refreshTabs();
  if (auto sel = selectedViewController()) v->insertSubviewBelow(sel->view(), bar_);
  v->setNeedsLayout();
}

std::vector<std::shared_ptr<ViewController>> TabBarController::appearanceChildren() const {
  if (auto s = selectedViewController()) return {s};
  return {};
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
  return selected_ < controllers_.size() ? controllers_[selected_] : nullptr;
}

void TabBarController::refreshTabs() {
  std::vector<std::string> titles;
  for (auto& c : controllers_) titles.push_back(c->tabBarTitle());
  // The bar's buttons hold this callback and the controller holds the bar, so a strong capture
  // would be a cycle that keeps the controller alive.
  std::weak_ptr<TabBarController> weak = foundation::weak_this(this).lock();
  bar_->setTabs(titles, selected_, [weak](std::size_t i) {
    if (auto self = weak.lock()) self->tapped(i);
  });
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers) {
  std::vector<std::shared_ptr<ViewController>> list;
  for (auto& c : controllers)
    if (c && c.get() != this && std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
  auto old = selectedViewController();
  const bool visible = isVisible();
  // Walks a copy, so that a change to controllers_ while children are being detached cannot upset
  // the loop.
  for (auto& c : std::vector(controllers_))
    if (std::find(list.begin(), list.end(), c) == list.end()) {
      if (c == old && visible) {
        c->beginAppearanceTransition(false, false);
        c->endAppearanceTransition();
      }
      if (c->isViewLoaded()) c->view()->removeFromSuperview();
      c->removeFromParentViewController();
    }
  for (auto& c : list) addChildViewController(c);
  controllers_ = std::move(list);
  if (selected_ >= controllers_.size()) selected_ = 0;
  if (isViewLoaded()) refreshTabs();
  auto now = selectedViewController();
  // The same index can mean another controller: with B selected at 1 in [A, B], setting [B, A]
  // makes A the selection, so B's view is taken out and show(1) puts A's in.
  if (old != now || (now && isViewLoaded() && now->view()->superview() != view())) {
    if (old && std::find(controllers_.begin(), controllers_.end(), old) != controllers_.end()) {
      // The old selection stays a child but goes out of sight.
      if (visible) old->beginAppearanceTransition(false, false);
      if (old->isViewLoaded()) old->view()->removeFromSuperview();
      if (visible) old->endAppearanceTransition();
    }
    show(selected_);
  }
}

void TabBarController::show(std::size_t index) {
  auto c = index < controllers_.size() ? controllers_[index] : nullptr;
  if (!c || !isViewLoaded()) return;
  const bool visible = isVisible();
  // Begin comes before the view is inserted and end after it is laid out, so the two calls bracket
  // the change.
  if (visible) c->beginAppearanceTransition(true, false);
  view()->insertSubviewBelow(c->view(), bar_);
  layoutContainer();
  if (visible) c->endAppearanceTransition();
}

void TabBarController::setSelectedIndex(std::size_t index) {
  if (index >= controllers_.size() || index == selected_) return;
  auto old = selectedViewController();
  const bool visible = isVisible();
  // The old controller's transition ends before show starts the new one, so the two do not
  // overlap.
  if (old && visible) old->beginAppearanceTransition(false, false);
  selected_ = index;
  if (old && old->isViewLoaded()) old->view()->removeFromSuperview();
  if (old && visible) old->endAppearanceTransition();
  bar_->setSelected(index);
  show(index);
}

void TabBarController::setSelectedViewController(const std::shared_ptr<ViewController>& controller) {
  auto it = std::find(controllers_.begin(), controllers_.end(), controller);
  if (it != controllers_.end()) setSelectedIndex(static_cast<std::size_t>(it - controllers_.begin()));
}

void TabBarController::tapped(std::size_t index) {
  if (index >= controllers_.size()) return;
  auto c = controllers_[index];
  // The delegate is held for both calls, and c keeps the controller alive if the delegate replaces
  // the list in between. Tapping the current tab changes nothing in setSelectedIndex but still
  // reports didSelectViewController.
  auto d = delegate();
  if (d && !d->shouldSelectViewController(*this, *c)) return;
  setSelectedIndex(index);
  if (d) d->didSelectViewController(*this, *c);
}

void TabBarController::setTabBarHidden(bool hidden) {
  barHidden_ = hidden;
  if (isViewLoaded()) layoutContainer();
}

void TabBarController::layoutContainer() {
  if (!isViewLoaded()) return;
  const Rect b = view()->bounds();
  bar_->setHidden(barHidden_);
  bar_->setFrame({0, b.height() - TabBar::kHeight, b.width(), TabBar::kHeight});
  // In a container 667 high the bar starts at 618. The content is 618 high when the bar is shown
  // and the controller does not extend under the bottom edge, else 667. The isViewLoaded test
  // keeps a layout pass from loading a child's view.
  if (auto sel = selectedViewController(); sel && sel->isViewLoaded()) {
    const bool under = !barHidden_ && !(sel->edgesForExtendedLayout() & EdgeBottom);
    sel->view()->setFrame({0, 0, b.width(), under ? b.height() - TabBar::kHeight : b.height()});
  }
}

}  // namespace views
