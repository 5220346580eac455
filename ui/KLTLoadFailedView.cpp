/*
 * Builds the failed state of a load and decides where it appears. `tell` raises a toast for each
 * failure, then either just ends the pull-down or goes on to `show`. `show` creates the view once
 * in the caller's pointer, gives it the current reason and retry block, and hands it to the cover.
 * `hide` removes the cover only after `shows` has matched it with this view.
 */
#include "ui/KLTLoadFailedView.h"

#include <initializer_list>

#include "platform/foundation/Bundle.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/Refresh.h"
#include "platform/views/ScrollView.h"
#include "ui/KLTColor.h"
#include "ui/KPButton.h"
#include "ui/KPCoverView.h"
#include "ui/KPPromptUtil.h"

KLTLoadFailedView::KLTLoadFailedView(const std::string& title) : views::View(views::Rect{0, 0, 300, 150}) {
  labTitle = std::make_shared<views::Label>();
  labTitle->setFont(views::Font::system(16));
  labTitle->setTextColor(KLTColor::blackColor01());
  labTitle->setTextAlignment(views::TextAlignment::Center);
  labTitle->setText(title.empty() ? foundation::localized("TEXT_LOAD_FAILED") : title);
  labReason = std::make_shared<views::Label>();
  labReason->setFont(views::Font::system(13));
  labReason->setTextColor(KLTColor::grayColor03());
  labReason->setTextAlignment(views::TextAlignment::Center);
  labReason->setNumberOfLines(2);
  btnRetry = std::make_shared<views::Button>();
  btnRetry->setTitle(foundation::localized("TEXT_HOME_LOAD_RETRY"));
  btnRetry->setTitleColor(views::Color::white());
  btnRetry->setTitleFont(views::Font::system(15));
  KPButton::setNormalColor(*btnRetry, KLTColor::blueColor01(), KLTColor::blueColor02(), 2);
  auto* self = this;  // the button lives inside the view
  btnRetry->addTarget(
      [self] {
        // The block is looked up at the tap, so `show` can replace `onRetry` without registering a
        // new target; an empty one makes the tap do nothing.
        if (self->onRetry) self->onRetry();
      },
      views::ControlEvent::TouchUpInside);
  // The element type is spelled out because the three pointers have different types and a plain
  // braced list could not deduce one.
  for (const auto& v : std::initializer_list<std::shared_ptr<views::View>>{labTitle, labReason, btnRetry}) addSubview(v);
}

void KLTLoadFailedView::setReason(const std::string& reason) { labReason->setText(reason); }

// The rows have fixed heights and only the widths follow the view. At the initial width of 300 the
// button spans x 80 to 220 and ends at y 126, within the height of 150.
void KLTLoadFailedView::layoutSubviews() {
  const double w = bounds().size.width;
  labTitle->setFrame({0, 0, w, 24});
  labReason->setFrame({0, 30, w, 40});
  btnRetry->setFrame({(w - 140) / 2, 86, 140, 40});
}

namespace KLTLoadFailed {

namespace {

// Ends a pull-down that is refreshing when `over` is a table.
void endPullDown(views::View& over) {
  if (auto* table = dynamic_cast<views::ScrollView*>(&over)) {
    if (auto header = views::refreshHeader(*table); header && header->isRefreshing()) header->endRefreshing();
  }
}

}  // namespace

void show(views::View& over, std::shared_ptr<KLTLoadFailedView>& view, const std::string& reason,
          std::function<void()> retry, const std::string& title) {
  endPullDown(over);
  // The title counts only at creation; a view that already exists keeps its first title.
  if (!view) view = std::make_shared<KLTLoadFailedView>(title);
  view->onRetry = std::move(retry);
  view->setReason(reason);
  KPCoverView::showCoverViewWithCustomView(over, view);
}

bool shows(const views::View& over, const std::shared_ptr<KLTLoadFailedView>& view) {
  // The superview test comes first so that a detached view, whose superview is null, can never
  // match an absent cover.
  return view && view->superview() && KPCoverView::coverView(over) == view->superview();
}

void hide(views::View& over, const std::shared_ptr<KLTLoadFailedView>& view) {
  if (shows(over, view)) KPCoverView::hideCoverView(over);
}

void tell(views::View& over, std::shared_ptr<KLTLoadFailedView>& view, bool contentShown, const std::string& reason,
          std::function<void()> retry, const std::string& title) {
  KPPromptUtil::prompt()->showToast(reason);
  if (contentShown) {
    // `show` is skipped on this path, so the refreshing header has to be ended here.
    endPullDown(over);
    return;
  }
  show(over, view, reason, std::move(retry), title);
}

}  // namespace KLTLoadFailed
