#pragma once
// A view that shows an image placed by its content mode (scale to fill by default). Parts outside the bounds show
// unless the view clips to its bounds. Not interactive by default.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/views/Image.h"
#include "platform/views/View.h"

namespace views {

class ImageView : public View {
 public:
  ImageView();
  explicit ImageView(const Rect& frame);
  explicit ImageView(const Image& image);
  std::string className() const override { return "ImageView"; }

  const Image& image() const { return image_; }
  void setImage(const Image& image);
  // Shown instead of the image while highlighted.
  const Image& highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(const Image& image);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h);

  // Frame animation: the frames replace the image while animating, each for duration / frame count (or for its own
  // delay when set from ImageFrames), `repeatCount` times (0: for ever), on the dispatch clock.
  void setAnimationImages(std::vector<Image> frames);
  void setAnimationFrames(const ImageFrames& frames);
  const std::vector<Image>& animationImages() const { return frames_; }
  double animationDuration() const { return duration_; }
  void setAnimationDuration(double seconds);
  int animationRepeatCount() const { return repeat_; }
  void setAnimationRepeatCount(int count) { repeat_ = std::max(count, 0); }
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  // The frame shown now (-1: the still image).
  int currentFrame() const { return animating_ ? frame_ : -1; }

  // Where an image of `imageSize` lands in `bounds` under `mode`.
  static Rect imageRect(ContentMode mode, Size imageSize, const Rect& bounds);

  void drawRect(Painter& painter, const Rect& rect) override;
  Rect drawingExtent() const override;
  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override;

 private:
  const Image& shownImage() const;
  void tick(std::uint64_t generation);

  std::vector<Image> frames_;
  std::vector<double> delays_;  // empty: equal shares of duration_
  double duration_ = 0;
  int repeat_ = 0;
  bool animating_ = false;
  int frame_ = 0;
  double startedAt_ = 0;
  std::uint64_t generation_ = 0;
  Image image_;
  Image highlightedImage_;
  bool highlighted_ = false;
};

}  // namespace views
