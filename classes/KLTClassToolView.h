#pragma once
// The class tool's drop-down: a blue panel that slides down under the home navigation bar with "加入班级" for
// every role and, for a teacher only, "创建班级". A clear layer over the whole screen closes it on a tap
// outside the panel; a row runs its handler and closes it. Hiding clears the row and background handlers, so the
// owner sets them again on every opening. `isShow` is YES from the start of dropping until the start of rising,
// and every change is announced. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/rx/Property.h"
#include "platform/views/Button.h"
#include "platform/views/Gesture.h"
#include "platform/views/ImageView.h"
#include "platform/views/View.h"

class KLTClassToolView : public views::View {
 public:
  static constexpr std::int64_t kJoinTag = 4096;
  static constexpr std::int64_t kCreateTag = 4097;
  static constexpr double kDuration = 0.3;

  // The drop-down for a role: the screen's size, closed (panel above the top edge).
  static std::shared_ptr<KLTClassToolView> initWithRoleType(std::int64_t roleType);
  KLTClassToolView() = default;
  std::string className() const override { return "KLTClassToolView"; }

  std::int64_t roleType() const { return roleType_; }
  bool isShow() const { return isShow_.get(); }
  void setIsShow(bool show) { isShow_.set(show); }
  // Each new value of isShow (nothing at subscription).
  rx::Signal<bool> isShowChanges() const { return isShow_.changes(); }

  // Adds the drop-down to `view` and drops the panel (over 0.3 s when animated).
  void showInView(const std::shared_ptr<views::View>& view, bool animated);
  // Clears the row and background handlers, raises the panel and leaves the superview at the end.
  void hideWithAnimate(bool animated);
  void dropDown();
  void pullUp();
  void joinClick(views::Button& button);
  void createClick(views::Button& button);
  void onTaped(views::GestureRecognizer& recognizer);

  const std::shared_ptr<views::View>& toolView() const { return toolView_; }
  const std::shared_ptr<views::View>& backgroundView() const { return backgroundView_; }
  const std::shared_ptr<views::ImageView>& shadowImage() const { return shadowImage_; }

  std::function<void(views::Button&)> onJoinClick, onCreateClick;
  std::function<void(views::GestureRecognizer&)> onBackgroundTouch;
  std::function<void(KLTClassToolView&)> onToolShow, onToolClose;

 private:
  void initViews();
  std::shared_ptr<views::Button> makeRow(std::int64_t tag, double y, const std::string& image,
                                         const std::string& title);

  std::shared_ptr<views::View> toolView_;
  std::shared_ptr<views::View> backgroundView_;
  std::shared_ptr<views::ImageView> shadowImage_;
  std::shared_ptr<views::TapGestureRecognizer> tap_;
  rx::Property<bool> isShow_{false};
  std::int64_t roleType_ = 0;
};
