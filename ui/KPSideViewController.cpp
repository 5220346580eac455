#include "ui/KPSideViewController.h"

#include "platform/views/Window.h"
#include "ui/KPCoverView.h"

class KPSideViewController::Callbacks : public views::SideMenuControllerDelegate {
 public:
  explicit Callbacks(KPSideViewController* owner) : owner_(owner) {}
  void willOpen(views::SideMenuController&, views::ViewController&, views::SideDirection) override {
    owner_->showCoverViewOnCenterController();
  }
  void willClose(views::SideMenuController&, views::ViewController&, views::SideDirection) override {
    owner_->hideCoverViewOnCenterController();
  }

 private:
  KPSideViewController* owner_;  // the container owns its callbacks
};

KPSideViewController::KPSideViewController(std::shared_ptr<views::ViewController> center)
    : SideMenuController(std::move(center)), callbacks_(std::make_shared<Callbacks>(this)) {
  setDefaultSideConfig();
}

void KPSideViewController::setDefaultSideConfig() {
  // The menu opens and closes only in code (the home screen's button, a tap on the centre); the container
  // hears its own will-open and will-close callbacks.
  setPanGesturesEnabled(false);
  setClosesOnCenterTap(true);
  setDelegate(callbacks_);
}

void KPSideViewController::showCoverViewOnCenterController() {
  auto center = centerViewController();
  if (!center) return;
  auto cover = std::make_shared<views::View>(views::Screen::main().bounds());
  cover->setOpaque(false);
  cover->setBackgroundColor(views::Color::black().withAlpha(0));
  cover->setTag(kCoverTag);
  auto* self = this;
  coverTap_ = std::make_shared<views::TapGestureRecognizer>([self](views::GestureRecognizer& g) {
    if (g.state() == views::GestureState::Ended) self->onContentTap(g);
  });
  cover->addGestureRecognizer(coverTap_);
  // The cover's holder is the screen less the insets and 64 points: with a bottom inset of −64, the whole screen.
  KPCoverView::showCoverViewWithCustomView(*center->view(), cover, {0, 0, -64, 0});
  views::View::animate(0.3, [cover] { cover->setBackgroundColor(views::Color::black().withAlpha(0.4)); });
}

void KPSideViewController::hideCoverViewOnCenterController() {
  auto center = centerViewController();
  if (!center || !center->isViewLoaded()) return;
  auto centerView = center->view();
  auto holder = KPCoverView::coverView(*centerView);
  auto cover = holder ? holder->viewWithTag(kCoverTag) : nullptr;
  if (!cover) return;
  std::weak_ptr<views::GestureRecognizer> tap = coverTap_;
  views::View::animate(
      0.2, [cover] { cover->setBackgroundColor(views::Color::black().withAlpha(0)); },
      [cover, holder, centerView, tap](bool) {
        if (auto t = tap.lock()) cover->removeGestureRecognizer(t.get());
        // Unless the menu opened again meanwhile with a cover of its own.
        if (KPCoverView::coverView(*centerView) == holder) KPCoverView::hideCoverView(*centerView);
      });
}

void KPSideViewController::onContentTap(views::GestureRecognizer& recognizer) {
  auto* view = recognizer.view();
  if (!view || view->tag() != kCoverTag) return;
  view->removeGestureRecognizer(&recognizer);
  popViewController(true);
}
