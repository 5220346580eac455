#pragma once
// The one place through which screens talk to the user without a dialog of their own: text toasts, the single
// progress indicator and the single modal pop-up. There is at most one progress indicator and one pop-up at a time;
// a toast or a pop-up removes the progress indicator first; a new pop-up hides the one before it. Toasts are not
// tracked and may overlap. Main thread only; a toast's work block runs on a background queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/views/Geometry.h"
#include "platform/views/ProgressIndicator.h"
#include "platform/views/Window.h"
#include "ui/KPPopView.h"

class KPPromptUtil : public KPPopViewDelegate, public std::enable_shared_from_this<KPPromptUtil> {
 public:
  // The shared instance, made on first use and kept for the process.
  static std::shared_ptr<KPPromptUtil> prompt();

  // The window used when no view is given: the application's key window, read once on first use, then kept.
  std::shared_ptr<views::View> window();
  void setWindow(std::shared_ptr<views::View> window) { window_ = std::move(window); }

  // --- toasts: the text alone in a box over the view (null: the window), (0, 0) offset is its centre ---
  using Block = std::function<void()>;
  void showToast(const std::string& text, std::int32_t seconds = 1, Block completion = {},
                 const std::shared_ptr<views::View>& view = nullptr, views::Point offset = {});
  void showToast(const std::string& text, const std::shared_ptr<views::View>& view, views::Point offset = {});
  // Shown while `block` runs on a background queue; `completion` runs on the main queue once the toast is gone.
  void showToastWhileExecuting(const std::string& text, Block block, Block completion = {},
                               const std::shared_ptr<views::View>& view = nullptr, views::Point offset = {});

  // --- the progress indicator ---
  // A spinner with the text (none or empty: no text). While one is shown only its text changes.
  void startProgress(const std::optional<std::string>& text, const std::shared_ptr<views::View>& view = nullptr,
                     views::Point offset = {});
  void setProgressContent(const std::optional<std::string>& text);
  // Removes the indicator at once; nothing when none is shown.
  void stopProgress();
  // The indicator shown now, or null.
  const std::shared_ptr<views::ProgressIndicator>& progress() const { return progress_; }

  // --- the pop-up ---
  bool isShow() const { return static_cast<bool>(pop_); }
  // Shows the view in the window as the modal pop-up (blowing up); with touchCancel a tap outside closes it.
  void showPopView(const std::shared_ptr<views::View>& view, bool touchCanel);
  void hidePopView();
  // Hides the held pop-up only when it shows `view`.
  void hidePopViewByCustomerView(const views::View* view);
  void didHidePopView(KPPopView& popView) override;
  // The pop-up held now, or null.
  const std::shared_ptr<KPPopView>& popView() const { return pop_; }

 private:
  // The toast's indicator on the target view, or null when there is none.
  std::shared_ptr<views::ProgressIndicator> makeToast(const std::string& text, const std::shared_ptr<views::View>& view,
                                                      views::Point offset);

  std::shared_ptr<views::View> window_;
  std::shared_ptr<views::ProgressIndicator> progress_;
  std::shared_ptr<KPPopView> pop_;
};
