/*
 * Coordinates toasts, the spinner and the pop-up. Toasts and the spinner go to the given view or
 * else the window, pop-ups go to the window, and without a host nothing appears. A pop-up stays in
 * pop_ until it reports back through didHidePopView or a newer one takes its place.
 */
#include "ui/KPPromptUtil.h"

#include <chrono>

#include "platform/dispatch/Dispatch.h"

using namespace views;

namespace {

std::string progressText(const std::optional<std::string>& text) { return text.value_or(""); }

}  // namespace

std::shared_ptr<KPPromptUtil> KPPromptUtil::prompt() {
  // The instance has to live in a shared_ptr, since showPopView calls shared_from_this to register
  // it as delegate.
  static const auto shared = std::make_shared<KPPromptUtil>();
  return shared;
}

std::shared_ptr<View> KPPromptUtil::window() {
  // Only a window that was found is kept; after a failed lookup the next call tries again.
  if (!window_) {
    if (Window* key = Window::keyWindow()) window_ = key->shared_from_this();
  }
  return window_;
}

std::shared_ptr<ProgressIndicator> KPPromptUtil::makeToast(const std::string& text, const std::shared_ptr<View>& view,
                                                           Point offset) {
  auto host = view ? view : window();
  if (!host) return nullptr;
  // The host is checked first, so a toast with nowhere to go leaves a running spinner alone.
  stopProgress();
  auto toast = ProgressIndicator::make(host);
  toast->setOffset({static_cast<float>(offset.x), static_cast<float>(offset.y)});
  toast->setDetailText(text);
  toast->setMode(ProgressIndicator::Mode::Text);
  toast->setRemoveFromSuperviewOnHide(true);
  return toast;
}

void KPPromptUtil::showToast(const std::string& text, std::int32_t seconds, Block completion,
                             const std::shared_ptr<View>& view, Point offset) {
  auto toast = makeToast(text, view, offset);
  if (!toast) return;
  if (completion) toast->onHidden = std::move(completion);
  toast->show(true);
  // The toast's work is a wait of whole seconds on a background queue, then it hides on the main queue.
  const auto wait = std::chrono::seconds(std::max<std::int32_t>(seconds, 0));
  // No member tracks the toast, so the copies of the pointer in these callbacks keep it alive
  // until it hides. A negative duration counts as zero.
  dispatch::globalQueue(dispatch::Priority::Default)->after(wait, [toast] {
    dispatch::mainQueue()->async([toast] { toast->hide(true); });
  });
}

void KPPromptUtil::showToast(const std::string& text, const std::shared_ptr<View>& view, Point offset) {
  showToast(text, 1, {}, view, offset);
}

void KPPromptUtil::showToastWhileExecuting(const std::string& text, Block block, Block completion,
                                           const std::shared_ptr<View>& view, Point offset) {
  // Without a host there is no toast, and then neither the block nor the completion runs.
  if (auto toast = makeToast(text, view, offset)) toast->showWhileExecuting(std::move(block), std::move(completion));
}

void KPPromptUtil::startProgress(const std::optional<std::string>& text, const std::shared_ptr<View>& view,
                                 Point offset) {
  auto host = view ? view : window();
  if (!host) return;
  // The view and offset arguments have no effect while a spinner exists; it stays on its first
  // host.
  if (progress_) {
    setProgressContent(text);
    return;
  }
  progress_ = ProgressIndicator::make(host);
  progress_->setDetailText(progressText(text));
  progress_->setOffset({static_cast<float>(offset.x), static_cast<float>(offset.y)});
  progress_->setMode(ProgressIndicator::Mode::Spinner);
  progress_->show(true);
}

void KPPromptUtil::setProgressContent(const std::optional<std::string>& text) {
  if (progress_) progress_->setDetailText(progressText(text));
}

void KPPromptUtil::stopProgress() {
  if (!progress_) return;
  progress_->removeFromSuperview();
  progress_.reset();
}

void KPPromptUtil::showPopView(const std::shared_ptr<View>& view, bool touchCanel) {
  auto host = window();
  if (!view || !host) return;
  stopProgress();
  // The older pop-up finishes its shrink on its own while pop_ already moves on to the new one.
  if (pop_) pop_->hide();
  auto pop = std::make_shared<KPPopView>();
  pop->setContentView(view);
  pop->setStyle(KPPopViewStyleBlowup);
  pop->setTouchCancel(touchCanel);
  pop->setDelegate(shared_from_this());
  pop_ = pop;
  pop->showInView(host);
}

void KPPromptUtil::hidePopView() {
  if (pop_) pop_->hide();
}

void KPPromptUtil::hidePopViewByCustomerView(const View* view) {
  // The pointer is only compared, never dereferenced.
  if (pop_ && view && pop_->contentView().get() == view) hidePopView();
}

void KPPromptUtil::didHidePopView(KPPopView& popView) {
  popView.setDelegate(nullptr);
  // A replaced pop-up reports late: if A is hiding while pop_ holds B, A's report loses only A's
  // delegate and B stays. When the pointers match, this may drop an owner, but animationDidStop
  // holds its own reference until the report returns.
  if (pop_.get() == &popView) pop_.reset();
}
