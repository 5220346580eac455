#pragma once
// A full-screen, dimmed container that shows one content view in the middle of the screen, animates it in and
// out, and can close itself on a tap outside the content. Shown → hiding (hide(), or a tap outside when
// touchCancel is set) → gone: removed from its superview, content forgotten, delegate told. It is not shown again.
#include <memory>
#include <string>

#include "platform/views/Animation.h"
#include "platform/views/Gesture.h"
#include "platform/views/View.h"

class KPPopView;

class KPPopViewDelegate {
 public:
  virtual ~KPPopViewDelegate() = default;
  virtual void didShowPopView(KPPopView&) {}
  virtual void didHidePopView(KPPopView&) {}
};

enum KPPopViewStyle : unsigned { KPPopViewStyleFade = 0, KPPopViewStyleBounce = 1, KPPopViewStyleBlowup = 2 };

inline constexpr char kBlowupAnimationKey[] = "blowupAnimationKey";
inline constexpr char kBounceAnimationKey[] = "bounceAnimationKey";
inline constexpr char kShrinkAnimationKey[] = "shrinkAnimationKey";

class KPPopView : public views::View, public views::AnimationDelegate, public views::GestureRecognizerDelegate {
 public:
  KPPopView();
  std::string className() const override { return "KPPopView"; }
  // A new pop-up with that content and style 0.
  static std::shared_ptr<KPPopView> popViewWithCustomerView(const std::shared_ptr<views::View>& view);

  std::shared_ptr<KPPopViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<KPPopViewDelegate>& d) { delegate_ = d; }
  unsigned style() const { return style_; }
  void setStyle(unsigned style) { style_ = style; }
  const std::shared_ptr<views::View>& contentView() const { return content_; }
  // Replaces the content: rounded corners of radius 5, clipped, added as subview; its bounds are remembered.
  void setContentView(const std::shared_ptr<views::View>& view);
  bool isShow() const { return isShow_; }
  void setIsShow(bool s) { isShow_ = s; }
  bool touchCancel() const { return touchCancel_; }
  void setTouchCancel(bool t) { touchCancel_ = t; }

  // Covers the screen, animates the content by style, darkens the background to 70 % black over 0.3 s, adds the
  // background tap and adds itself to `view`.
  void showInView(const std::shared_ptr<views::View>& view);
  // The content shrinks to nothing in 0.2 s while the background fades out; then the pop-up removes itself.
  void hide();

  void adjustWindow();
  void setAnimation();
  void setAnimationBounce();
  void setAnimationBlowup();
  void setAnimationShrink();
  void setBackgroundAnimationFadeIn();
  void setBackgroundAnimationFadeOut();

  void animationDidStop(const views::Animation& animation, bool finished) override;
  // Only its own background tap, only with touchCancel, and only outside the content.
  bool gestureRecognizerShouldBegin(views::GestureRecognizer& recognizer) override;

 private:
  void setBackgroundTouch();
  void didTouchBackground();
  void addContentAnimation(const std::shared_ptr<views::Animation>& animation, const std::string& key);

  std::weak_ptr<KPPopViewDelegate> delegate_;
  unsigned style_ = KPPopViewStyleFade;
  std::shared_ptr<views::View> content_;
  views::Rect contentBounds_;
  std::shared_ptr<views::TapGestureRecognizer> gesture_;
  bool isShow_ = false;
  bool touchCancel_ = false;
};

// Scale keyframes of a transform animation.
std::shared_ptr<views::KeyframeAnimation> scaleKeyframes(std::initializer_list<double> scales, double duration);
