#pragma once
// A view that shows an image placed by its content mode (scale to fill by default). Parts outside the bounds show
// unless the view clips to its bounds. Not interactive by default.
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

  // Where an image of `imageSize` lands in `bounds` under `mode`.
  static Rect imageRect(ContentMode mode, Size imageSize, const Rect& bounds);

  void drawRect(Painter& painter, const Rect& rect) override;
  Rect drawingExtent() const override;
  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override;

 private:
  Image image_;
  Image highlightedImage_;
  bool highlighted_ = false;
};

}  // namespace views
