#pragma once
// A spinning activity indicator: twelve spokes fading around a circle, stepping every 1/12 s on the dispatch clock
// while animating. Styles: large white (37 points), white and gray (20 points). Hidden while stopped unless
// hidesWhenStopped is turned off.
#include <memory>

#include "platform/views/View.h"

namespace dispatch {
class Timer;
}

namespace views {

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

class ActivityIndicator : public View {
 public:
  explicit ActivityIndicator(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
  ~ActivityIndicator() override;
  std::string className() const override { return "ActivityIndicator"; }

  ActivityIndicatorStyle style() const { return style_; }
  // Sets the colour and the size of the style (the centre stays).
  void setStyle(ActivityIndicatorStyle s);
  const Color& color() const { return color_; }
  void setColor(const Color& c);
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool h);

  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  // The spoke drawn brightest (0…11); advances while animating.
  int step() const { return step_; }

  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override { return sizeThatFits({}); }
  void drawRect(Painter& painter, const Rect& rect) override;

 private:
  ActivityIndicatorStyle style_;
  Color color_;
  bool hidesWhenStopped_ = true;
  bool animating_ = false;
  int step_ = 0;
  std::shared_ptr<dispatch::Timer> timer_;
};

}  // namespace views
