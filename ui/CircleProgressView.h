#pragma once
// A progress ring: a full track ring and over it an arc that runs clockwise from the top as far as the fraction
// current / maximum (0 for a maximum of 0, at most 1), animated on the dispatch clock from the fraction before each
// change of the current number. Until the first current number the arc shows the whole ring. Setting the maximum
// alone changes nothing on screen: the next current number animates from the old number's fraction under it.
#include <cstdint>
#include <memory>

#include "platform/views/Color.h"
#include "platform/views/Control.h"
#include "platform/views/Layer.h"

class CircleShapeLayer : public views::ShapeLayer {
 public:
  // The duration an animation of 0 seconds gets.
  static constexpr double kDefaultAnimationSeconds = 0.25;

  CircleShapeLayer();
  static std::shared_ptr<CircleShapeLayer> make();

  std::uint64_t currentNumber() const { return currentNumber_; }
  void setCurrentNumber(std::uint64_t n);
  std::uint64_t maxNumber() const { return maxNumber_; }
  void setMaxNumber(std::uint64_t n) { maxNumber_ = n; }
  double percent();
  static double calculatePercent(std::uint64_t a, std::uint64_t b);
  views::Color progressColor() const { return progressColor_; }
  void setProgressColor(const views::Color& c);
  double animationDuring = 0;
  void setRingLineWidth(double w);

  // The ring path for the present frame: centre of the frame, radius half its height, from the top clockwise.
  views::Path drawPathWithArcCenter() const;
  // Makes the ring path of the track and of the arc again for the present frame.
  void layoutSublayers();
  void startAnimation();

  const std::shared_ptr<views::ShapeLayer>& progressLayer() const { return progressLayer_; }
  double initialProgress() const { return initialProgress_; }

 private:
  void setupLayer();

  std::uint64_t currentNumber_ = 0, maxNumber_ = 100;
  double percent_ = 0, initialProgress_ = 0;
  views::Color progressColor_ = views::Color::white();
  std::shared_ptr<views::ShapeLayer> progressLayer_;
};

class CircleProgressView : public views::Control {
 public:
  CircleProgressView();
  explicit CircleProgressView(const views::Rect& frame);
  std::string className() const override { return "CircleProgressView"; }
  void layoutSubviews() override;

  std::uint64_t currentNumber() const { return currentNumber_; }
  void setCurrentNumber(std::uint64_t n);
  std::uint64_t maxNumber() const { return progressLayer_->maxNumber(); }
  void setMaxNumber(std::uint64_t n) { progressLayer_->setMaxNumber(n); }
  double percent() const { return progressLayer_->percent(); }
  views::Color progressColor() const { return progressLayer_->progressColor(); }
  void setProgressColor(const views::Color& c) { progressLayer_->setProgressColor(c); }
  views::Color trackBackgroundColor() const { return progressLayer_->strokeColor(); }
  void setTrackBackgroundColor(const views::Color& c) { progressLayer_->setStrokeColor(c); }
  double lineWidth() const { return progressLayer_->lineWidth(); }
  void setLineWidth(double w) { progressLayer_->setRingLineWidth(w); }
  double animationDuring() const { return progressLayer_->animationDuring; }
  void setAnimationDuring(double seconds) { progressLayer_->animationDuring = seconds; }

  const std::shared_ptr<CircleShapeLayer>& progressLayer() const { return progressLayer_; }

 private:
  void setupViews();
  std::uint64_t currentNumber_ = 0;
  std::shared_ptr<CircleShapeLayer> progressLayer_;
};
