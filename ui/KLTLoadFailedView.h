#pragma once
// The failed state of a screen whose first load from the server failed: what failed, why, and a button that asks
// again. It is shown through the kit's cover (KPCoverView) over the screen's list or content view, so it goes with
// the next successful load (hide) or the next failure (shown again with the new reason). A screen whose list has a
// pull-down keeps it as a second way to ask again. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/views/View.h"

namespace views {
class Button;
class Label;
}  // namespace views

class KLTLoadFailedView : public views::View {
 public:
  // `title` says what failed ("TEXT_LOAD_FAILED", 加载失败, when empty).
  explicit KLTLoadFailedView(const std::string& title = "");
  std::string className() const override { return "KLTLoadFailedView"; }
  // The reason below the title ("" for none).
  void setReason(const std::string& reason);
  void layoutSubviews() override;

  std::function<void()> onRetry;
  std::shared_ptr<views::Label> labTitle, labReason;
  std::shared_ptr<views::Button> btnRetry;
};

namespace KLTLoadFailed {
// Covers `over` with the failed state (made in `view` at first need, titled `title`), telling `reason`; its button
// calls `retry`. Ends a pull-down that is refreshing when `over` is a table.
void show(views::View& over, std::shared_ptr<KLTLoadFailedView>& view, const std::string& reason,
          std::function<void()> retry, const std::string& title = "");
// Whether `view` is the cover `over` shows now.
bool shows(const views::View& over, const std::shared_ptr<KLTLoadFailedView>& view);
// Takes the failed state away, if it shows (any other cover stays).
void hide(views::View& over, const std::shared_ptr<KLTLoadFailedView>& view);
// A load that failed for `reason`: a toast of it and, while the screen shows nothing that an earlier load brought
// (`contentShown` false), the failed state over `over` as `show` puts it (a later failure leaves what shows alone).
void tell(views::View& over, std::shared_ptr<KLTLoadFailedView>& view, bool contentShown, const std::string& reason,
          std::function<void()> retry, const std::string& title = "");
}  // namespace KLTLoadFailed
