#include "platform/views/ImageView.h"

#include <algorithm>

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

Rect ImageView::imageRect(ContentMode mode, Size s, const Rect& b) {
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

void ImageView::drawRect(Painter& painter, const Rect&) {
  const Image& img = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
  if (img.isNull()) return;
  // A resizable image always fills the bounds with its caps kept.
  const Rect r = img.isResizable() ? bounds() : imageRect(contentMode(), img.size(), bounds());
  painter.drawImage(img, r);
}

Rect ImageView::drawingExtent() const {
  const Image& img = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
  if (img.isNull() || img.isResizable()) return bounds();
  return bounds().united(imageRect(contentMode(), img.size(), bounds()));
}

Size ImageView::sizeThatFits(Size) const { return image_ ? image_.size() : Size{0, 0}; }
Size ImageView::intrinsicContentSize() const { return image_ ? image_.size() : Size{-1, -1}; }

}  // namespace views
