#pragma once
// A progress indicator over another view: a rounded dark box in the middle of its host (moved by an offset) showing
// a spinner or text only, a one-line label and a multi-line detail text. It fills its host and takes the touches
// that land on it while shown (so the host is modal), shows and hides with a fade, can hide after a delay, and can
// stay up while a block runs on a background queue. State changes:
//   Hidden --show--> Shown --hide--> Hiding --(fade done)--> Hidden
// A hide while the show fade runs fades out from where it is; a show while hiding fades back in. When hidden, the
// indicator leaves its host if removeFromSuperviewOnHide is set, then onHidden runs (main queue).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/Color.h"
#include "platform/views/Text.h"
#include "platform/views/View.h"

namespace views {

class Label;

class ProgressIndicator : public View {
 public:
  enum class Mode { Spinner, Text };
  enum class State { Hidden, Shown, Hiding };

  ProgressIndicator();
  // A new indicator filling `host` and added to it on top, not yet shown.
  static std::shared_ptr<ProgressIndicator> make(const std::shared_ptr<View>& host);
  // make() and show().
  static std::shared_ptr<ProgressIndicator> showIn(const std::shared_ptr<View>& host, bool animated = true);
  // The indicators currently in `host` (direct subviews), back to front.
  static std::vector<std::shared_ptr<ProgressIndicator>> allIn(const View& host);
  std::string className() const override { return "ProgressIndicator"; }

  Mode mode() const { return mode_; }
  void setMode(Mode m);
  const std::string& labelText() const;
  void setLabelText(const std::string& text);
  const std::string& detailText() const;
  void setDetailText(const std::string& text);
  // Offset of the box's centre from the host's centre, in points.
  double xOffset() const { return offset_.x; }
  double yOffset() const { return offset_.y; }
  void setOffset(Point offset);

  // Look: box colour (black at 0.8 by default), text colour (white), fonts (bold 16 label, bold 12 detail), the
  // margin inside the box (20) and its corner radius (10).
  void setBoxColor(const Color& c);
  void setTextColor(const Color& c);
  void setLabelFont(const Font& f);
  void setDetailFont(const Font& f);
  void setMargin(double m);
  void setCornerRadius(double r);

  bool removeFromSuperviewOnHide() const { return removeOnHide_; }
  void setRemoveFromSuperviewOnHide(bool r) { removeOnHide_ = r; }
  // Runs on the main queue each time the indicator has finished hiding.
  std::function<void()> onHidden;

  // Fade duration of show and hide (0.3 s).
  static constexpr double kFadeDuration = 0.3;

  State state() const { return state_; }
  bool isShown() const { return state_ == State::Shown; }
  void show(bool animated = true);
  // A later show() or hide() cancels a delayed hide that has not run yet.
  void hide(bool animated = true);
  void hide(bool animated, double afterDelaySeconds);
  // Shows, runs `block` on `queue` (the default global queue when null), then hides on the main queue; `completion`
  // runs on the main queue once hidden (after removal). The indicator is kept alive until then. A block that throws
  // still hides the indicator.
  void showWhileExecuting(std::function<void()> block, std::function<void()> completion = {}, bool animated = true,
                          dispatch::QueuePtr queue = nullptr);

  // The box in the indicator's coordinates (after layout).
  Rect boxFrame() const;

  void layoutSubviews() override;
  void didMoveToSuperview() override;

 private:
  void finishHiding();
  Size boxSize(double maxWidth) const;

  Mode mode_ = Mode::Spinner;
  Point offset_;
  double margin_ = 20;
  bool removeOnHide_ = false;
  State state_ = State::Hidden;
  std::uint64_t generation_ = 0;  // bumped by every show and hide; stale fades and delayed hides compare it
  std::shared_ptr<View> box_;
  std::shared_ptr<View> spinner_;
  std::shared_ptr<Label> label_;
  std::shared_ptr<Label> detail_;
  std::vector<std::function<void()>> pendingCompletions_;  // of showWhileExecuting, run once hidden
};

}  // namespace views
