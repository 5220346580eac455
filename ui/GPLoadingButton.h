#pragma once
// A round button that, once tapped, shows a busy state: a comet of small fading dots circles its edge without end
// and the button ignores touches until its owner calls stopActivity. The owner adds its own action for the tap.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/views/Button.h"

class GPLoadingButton : public views::Button {
 public:
  static constexpr int kDotCount = 899;
  static constexpr double kDotSize = 8;
  static constexpr double kTurnDuration = 30;
  static constexpr char kAnimationKey[] = "myCircleAnimation";

  explicit GPLoadingButton(const views::Rect& frame);
  std::string className() const override { return "GPLoadingButton"; }

  void onTouchUpInside();
  void onTouchDown();
  void startActivity();
  // Removes the dots and takes touches again.
  void stopActivity();
  static double degreesToRadians(double degrees);

  const std::vector<std::shared_ptr<views::View>>& activityViewArray() const { return activityViewArray_; }
  const views::Color& rotatorColor() const { return rotatorColor_; }
  void setRotatorColor(const views::Color& c) { rotatorColor_ = c; }
  // Kept for the owner; the dots' size, speed and spacing are fixed.
  std::optional<double> rotatorSize, rotatorSpeed, rotatorPadding;
  std::string defaultTitle, activityTitle;

 private:
  void setView();

  std::vector<std::shared_ptr<views::View>> activityViewArray_;
  views::Color rotatorColor_ = views::Color::darkGray();
};
