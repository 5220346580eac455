/*
 * Dresses a screen's navigation bar from virtual hooks and lays an empty-state panel over its
 * content. Each appearance asks the hooks again and rebuilds the left and right items from
 * useLeftItem_, so a new value shows at the next appearance or after a direct call of
 * setNavigationItem. The panel has no member of its own: it is found by its tag among the root
 * view's direct subviews, so both show methods fill the same panel until hideCoverPage removes it.
 */
#include "ui/KPBaseViewController.h"

#include <cmath>

#include "platform/foundation/WeakThis.h"
#include "platform/views/Label.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Window.h"
#include "frame/SystemVersion.h"
#include "ui/ViewControllerAdditional.h"

using namespace views;

KPBaseViewController::KPBaseViewController() = default;

std::shared_ptr<ViewController> KPBaseViewController::initFromStoryboard(const std::string& storyboard,
                                                                         const std::string& identifier) {
  return Storyboard::named(storyboard).instantiate(identifier);
}

void KPBaseViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  KPAdditional::adjustIOS7(*this);
}

void KPBaseViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  auto nav = navigationController();
  // The gesture's delegate is set only for a screen inside a navigation controller that uses the
  // pop item; with any other left item this step leaves the delegate untouched.
  if (systemVersionAtLeast("7.0") && useLeftItem_ == KPLeftItemPop && nav) {
    // Answering none of the questions lets the swipe back always begin beside the custom back item.
    nav->interactivePopGestureRecognizer()->setDelegate(foundation::shared_this(this));
  }
  KPAdditional::setStatusBarStyle(*this, statusBarStyle());
  setNavigationBackground();
  KPAdditional::setNavigationTitleAttribute(*this, navigationTitleStyle());
  setNavigationItem();
}

void KPBaseViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  // Runs after viewWillAppear has built the items, so what a subclass sets here stands until the
  // next appearance builds them afresh.
  changeNavigationItem();
}

TextAttributes KPBaseViewController::navigationTitleStyle() const {
  TextAttributes attributes;
  attributes.font = Font::system(18);
  attributes.color = Color::black();
  return attributes;
}

std::shared_ptr<BarButtonItem> KPBaseViewController::navigationLeftPopItem() {
  // The action holds the controller weakly, because the controller's own bar keeps the item and a
  // strong capture would close an ownership cycle. A tap goes through the virtual pop(), so a
  // subclass's override is reached.
  auto weak = foundation::weak_this(this);
  return BarButtonItem::withTitle("返回", [weak] {
    if (auto self = weak.lock()) self->pop();
  });
}

std::shared_ptr<BarButtonItem> KPBaseViewController::navigationLeftDismissItem() {
  auto weak = foundation::weak_this(this);
  return BarButtonItem::withTitle("关闭", [weak] {
    if (auto self = weak.lock()) self->dismiss();
  });
}

void KPBaseViewController::setNavigationBackground() {
  KPAdditional::setNavigationBackgroundColor(*this, navigationBackgroundColor());
  KPAdditional::setNavigationBackgroundImage(*this, navigationBackgroundImage());
}

void KPBaseViewController::setNavigationItem() {
  // Stays null for KPLeftItemNone, for an unknown value, and for KPLeftItemCustom while the custom
  // hook keeps its default; the helper is called with that null all the same.
  std::shared_ptr<BarButtonItem> left;
  switch (useLeftItem_) {
    case KPLeftItemCustom: left = navigationLeftCustomerItem(); break;
    case KPLeftItemDismiss: left = navigationLeftDismissItem(); break;
    case KPLeftItemPop: left = navigationLeftPopItem(); break;
    default: break;
  }
  KPAdditional::setNavigationLeftItem(*this, left);
  KPAdditional::setNavigationRightItems(*this, navigationRightCustomerItems());
}

void KPBaseViewController::pop() { KPAdditional::pop(*this); }

void KPBaseViewController::dismiss() { KPAdditional::dismiss(*this); }

std::shared_ptr<View> KPBaseViewController::createCoverPage() {
  auto root = view();
  // An existing panel is returned as it is, with its content, so callers must update or clear what
  // it already holds.
  for (const auto& v : root->subviews())
    if (v->tag() == kCoverPageTag) return v;
  const Size screen = Screen::main().size();
  // Sized from the screen, not from the root view: a 320 by 568 screen gives a panel at y 64 that
  // is 504 high.
  auto cover = std::make_shared<View>(Rect(0, 64, screen.width, screen.height - 64));
  cover->setBackgroundColor(Color::white());
  cover->setTag(kCoverPageTag);
  auto weak = foundation::weak_this(this);
  cover->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
    if (auto self = weak.lock()) self->onTapedCoverPage();
  }));
  root->addSubview(cover);
  return cover;
}

void KPBaseViewController::showCoverPageWithTitle(const std::string& title) {
  auto cover = createCoverPage();
  auto label = std::dynamic_pointer_cast<Label>(cover->viewWithTag(kCoverPageLabelTag));
  // The label is built once per panel; later calls find it by its tag and change only its text.
  if (!label) {
    const double width = Screen::main().size().width;
    label = std::make_shared<Label>(Rect(0, 0, width, 40));
    label->setTag(kCoverPageLabelTag);
    label->setFont(Font::system(18));
    label->setTextColor(Color::black());
    label->setNumberOfLines(0);
    label->setTextAlignment(TextAlignment::Center);
    // The centre is in the panel's own coordinates: a height of 504 gives 504 / 2 - 64 = 188.
    label->setCenter({width / 2, std::ceil(cover->frame().height()) / 2 - 64});
    cover->addSubview(label);
  }
  label->setText(title);
  // A reused panel may lie under subviews added since it was created, so it is raised each time.
  view()->bringSubviewToFront(cover);
}

void KPBaseViewController::showCoverPageWithCustomerView(const std::shared_ptr<View>& custom) {
  auto cover = createCoverPage();
  // Clears both kinds of earlier content, so a title and a custom view do not overlap. A null
  // custom view then leaves the panel blank.
  for (auto tag : {kCoverPageLabelTag, kCoverPageCustomViewTag})
    if (auto old = cover->viewWithTag(tag); old && old != cover) old->removeFromSuperview();
  if (custom) {
    // Replaces any tag the caller had put on the view; the next call needs this one to find and
    // remove it.
    custom->setTag(kCoverPageCustomViewTag);
    const Rect frame = cover->frame();
    custom->setCenter({std::ceil(frame.width()) / 2, std::ceil(frame.height()) / 2 - 64});
    cover->addSubview(custom);
  }
  view()->bringSubviewToFront(cover);
}

void KPBaseViewController::hideCoverPage() {
  auto root = view();
  for (const auto& v : root->subviews()) {
    if (v->tag() == kCoverPageTag) {
      v->removeFromSuperview();
      return;
    }
  }
}
