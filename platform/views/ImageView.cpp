/*
 * Draws one picture at a time: the current animation frame, the highlighted image or the still
 * image, as shownImage() picks. drawRect() and drawingExtent() both place that picture through
 * imageRect(), so the area reported agrees with the area painted. An animation is a chain of
 * tick() calls on the main queue: each works out the frame from the time since startAnimating()
 * and queues the next call. Starting and stopping change generation_, which ends a chain left over
 * from an earlier run.
 */
#include "platform/views/ImageView.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Painter.h"

namespace views {

ImageView::ImageView() : ImageView(Rect{}) {}

ImageView::ImageView(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

ImageView::ImageView(const Image& image) : ImageView(Rect({0, 0}, image.size())) { image_ = image; }

void ImageView::setImage(const Image& image) {
  if (image.sameAs(image_)) return;
  setNeedsDisplay();  // where the old image was
  image_ = image;
  // Marked a second time because drawingExtent() now answers for the new image, which may reach
  // further than the old one.
  setNeedsDisplay();
}

void ImageView::setHighlightedImage(const Image& image) {
  highlightedImage_ = image;
  if (highlighted_) setNeedsDisplay();
}

void ImageView::setHighlighted(bool h) {
  if (h == highlighted_) return;
  highlighted_ = h;
  setNeedsDisplay();
}

// For a 100 x 50 image in 200 x 200 bounds at the origin, the factors are 2 and 4: fit takes 2 and
// gives 200 x 100 at (0, 50), fill takes 4 and gives 400 x 200 at (-100, 0).
Rect ImageView::imageRect(ContentMode mode, Size s, const Rect& b) {
  // An empty image has no aspect ratio; this also keeps the divisions below from dividing by zero.
  if (s.width <= 0 || s.height <= 0) return b;
  switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw: return b;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
      const double kx = b.width() / s.width, ky = b.height() / s.height;
      const double k = mode == ContentMode::ScaleAspectFit ? std::min(kx, ky) : std::max(kx, ky);
      const Size t{s.width * k, s.height * k};
      return {b.midX() - t.width / 2, b.midY() - t.height / 2, t.width, t.height};
    }
    case ContentMode::Center: return {b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height};
    case ContentMode::Top: return {b.midX() - s.width / 2, b.minY(), s.width, s.height};
    case ContentMode::Bottom: return {b.midX() - s.width / 2, b.maxY() - s.height, s.width, s.height};
    case ContentMode::Left: return {b.minX(), b.midY() - s.height / 2, s.width, s.height};
    case ContentMode::Right: return {b.maxX() - s.width, b.midY() - s.height / 2, s.width, s.height};
    case ContentMode::TopLeft: return {b.minX(), b.minY(), s.width, s.height};
    case ContentMode::TopRight: return {b.maxX() - s.width, b.minY(), s.width, s.height};
    case ContentMode::BottomLeft: return {b.minX(), b.maxY() - s.height, s.width, s.height};
    case ContentMode::BottomRight: return {b.maxX() - s.width, b.maxY() - s.height, s.width, s.height};
  }
  return b;
}

// A running animation wins over the highlight, and a highlighted view without a highlighted image
// falls back to the still one.
const Image& ImageView::shownImage() const {
  if (animating_ && frame_ >= 0 && frame_ < static_cast<int>(frames_.size())) return frames_[frame_];
  return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
}

// Stops first, as tick() indexes the frames. Clearing the delays returns to equal shares; duration
// and repeat count stay as set.
void ImageView::setAnimationImages(std::vector<Image> frames) {
  stopAnimating();
  frames_ = std::move(frames);
  delays_.clear();
}

void ImageView::setAnimationFrames(const ImageFrames& frames) {
  stopAnimating();
  frames_ = frames.frames;
  delays_ = frames.delays;
  // tick() reads delays_[i] for each frame, so the lengths must match: missing delays become 0.1
  // s, surplus ones are dropped.
  delays_.resize(frames_.size(), 0.1);
  duration_ = frames.totalDuration();
  repeat_ = frames.loopCount;
}

// Drops the frames' own delays, so they share the new duration equally. Zero or less selects the
// 1/30 s per frame of tick().
void ImageView::setAnimationDuration(double seconds) {
  duration_ = std::max(seconds, 0.0);
  delays_.clear();
}

namespace {
double seconds() { return std::chrono::duration<double>(dispatch::now().time_since_epoch()).count(); }
}  // namespace

// A second call while running does not restart the animation.
void ImageView::startAnimating() {
  if (frames_.empty() || animating_) return;
  animating_ = true;
  frame_ = 0;
  startedAt_ = seconds();
  setNeedsDisplay();
  tick(++generation_);
}

void ImageView::stopAnimating() {
  if (!animating_) return;
  animating_ = false;
  ++generation_;
  setNeedsDisplay();
}

// With 4 frames over 2 s and 2.7 s elapsed, 0.7 s lies within the cycle: frame 1, 0.2 s into its
// 0.5 s, so the next call comes in 0.3 s. A late call skips frames instead of slowing the
// animation.
void ImageView::tick(std::uint64_t generation) {
  if (!animating_ || generation != generation_) return;
  const std::size_t n = frames_.size();
  // Each frame's share of one cycle (equal shares when no delays are given; 1/30 s per frame without a duration).
  const double cycle = duration_ > 0 ? duration_ : static_cast<double>(n) / 30.0;
  auto delayOf = [&](std::size_t i) { return delays_.empty() ? cycle / static_cast<double>(n) : delays_[i]; };
  const double elapsed = seconds() - startedAt_;
  const double cycles = elapsed / cycle;
  if (repeat_ > 0 && cycles >= repeat_) {
    stopAnimating();
    return;
  }
  double within = std::fmod(elapsed, cycle);
  // The 1e-9 counts a call that lands a rounding error before a boundary as past it. The last
  // frame takes whatever time remains.
  std::size_t i = 0;
  while (i + 1 < n && within >= delayOf(i) - 1e-9) within -= delayOf(i++);
  if (static_cast<int>(i) != frame_) {
    frame_ = static_cast<int>(i);
    setNeedsDisplay();
  }
  // Come back at the next frame boundary.
  const double wait = std::max(delayOf(i) - within, 1e-3);
  auto weak = foundation::weak_this(this);
  dispatch::mainQueue()->after(
      std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(wait)), [weak, generation] {
        if (auto self = weak.lock()) self->tick(generation);
      });
}

void ImageView::drawRect(Painter& painter, const Rect&) {
  const Image& img = shownImage();
  if (img.isNull()) return;
  // A resizable image always fills the bounds with its caps kept.
  const Rect r = img.isResizable() ? bounds() : imageRect(contentMode(), img.size(), bounds());
  painter.drawImage(img, r);
}

// A 100 x 100 image centred in 40 x 40 bounds covers (-30, -30) to (70, 70), so the bounds alone
// would be too small.
Rect ImageView::drawingExtent() const {
  const Image& img = shownImage();
  if (img.isNull() || img.isResizable()) return bounds();
  return bounds().united(imageRect(contentMode(), img.size(), bounds()));
}

// Both sizes follow the still image, not the frame or highlighted image on show.
Size ImageView::sizeThatFits(Size) const { return image_ ? image_.size() : Size{0, 0}; }
Size ImageView::intrinsicContentSize() const { return image_ ? image_.size() : Size{-1, -1}; }

}  // namespace views
