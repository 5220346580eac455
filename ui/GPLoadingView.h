#pragma once
// Two small drawn views.
//
// GPLoadingView, the loading arc: an open ring (from 11.25° to 315°, clockwise on screen) drawn lineWidth inside
// the view's half-size. startAnimation runs a start phase (a timer every 0.02 s raises anglePer by 0.03; the arc
// stands still) and, after the 34th tick, spins the view once a second until stopAnimation, which fades the view
// out over 0.3 s and back in with the spin removed. Starting again restarts from the start phase.
//
// KLTProcessView, the percent bar: fills its bounds from the bottom up to `percent` of the height. Setting the
// percent does not redraw; the owner asks for the redraw.
//
// Main thread only; the timer runs on the main queue (and so on the dispatch clock).
#include <memory>
#include <optional>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/Color.h"
#include "platform/views/View.h"

class GPLoadingView : public views::View {
 public:
  static constexpr char kRotationKey[] = "keyFrameAnimation";

  explicit GPLoadingView(const views::Rect& frame = {});
  ~GPLoadingView() override;
  std::string className() const override { return "GPLoadingView"; }

  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double w) { lineWidth_ = w; }
  const views::Color& lineColor() const { return lineColor_; }
  void setLineColor(const views::Color& c) { lineColor_ = c; }
  bool isAnimating() const { return isAnimating_; }
  double anglePer() const { return anglePer_; }
  // Stores and asks for a redraw.
  void setAnglePer(double anglePer);
  // Whether the start phase's timer is running.
  bool hasTimer() const { return timer_ != nullptr; }

  void startAnimation();
  void stopAnimation();
  // One tick of the start phase.
  void drawPathAnimation();
  void startRotateAnimation();
  void stopRotateAnimation();

  static views::Point pointForTrapezoidWithAngle(float angle, float radius, views::Point center);
  // Draws a ring of `subdivisions` segments from `startAngle` to `endAngle`; each maps the fraction 0…1 along the
  // ring to a radius or a colour.
  static void drawGradientInContext(views::Painter& painter, float startAngle, float endAngle,
                                    const std::function<float(float)>& intRadius,
                                    const std::function<float(float)>& outRadius,
                                    const std::function<views::Color(float)>& gradient, int subdivisions,
                                    views::Point center, float scale);
  void drawRect(views::Painter& painter, const views::Rect& rect) override;

 private:
  double lineWidth_ = 1;
  views::Color lineColor_ = views::Color::rgb(255, 0, 0);
  bool isAnimating_ = false;
  double anglePer_ = 0;
  std::shared_ptr<dispatch::Timer> timer_;
};

class KLTProcessView : public views::View {
 public:
  using View::View;
  std::string className() const override { return "KLTProcessView"; }

  float percent() const { return percent_; }
  void setPercent(float percent) { percent_ = percent; }
  const std::optional<views::Color>& processColor() const { return processColor_; }
  void setProcessColor(std::optional<views::Color> color) { processColor_ = std::move(color); }
  // The top of the filled part: H − H × percent, with H the bounds height rounded up (single precision).
  double y() const;
  void drawRect(views::Painter& painter, const views::Rect& rect) override;

 private:
  float percent_ = 0;
  std::optional<views::Color> processColor_;
};
