/*
 * Gives a view a border in one of two ways: through the layer's own border settings, or as
 * separate filled sublayers, one for each requested side. The addBorder overloads only work out
 * rectangles and leave making the layers to addStrip. No record of the strips is kept here, so
 * calling again adds a further set on top of the earlier one.
 */
#include "ui/Border.h"

#include "platform/views/Layer.h"

namespace Border {
namespace {

void addStrip(views::View& view, const views::Color& color, const views::Rect& frame) {
  auto layer = std::make_shared<views::Layer>();
  layer->setBackgroundColor(color);
  layer->setFrame(frame);
  view.layer().addSublayer(layer);
}

}  // namespace

void setBorderWidth(views::View& view, double width, const std::optional<views::Color>& color, double cornerRadius) {
  auto& layer = view.layer();
  layer.setBorderWidth(width);
  if (color) layer.setBorderColor(*color);
  layer.setCornerRadius(cornerRadius);
  layer.setMasksToBounds(true);
  view.setClipsToBounds(true);
}

void addBorder(views::View& view, bool top, bool left, bool right, bool bottom, const views::Color& color,
               double b, const views::Rect& r) {
  if (top) addStrip(view, color, {r.x(), 0, r.width(), b});
  if (left) addStrip(view, color, {0, r.y(), b, r.height()});
  if (right) addStrip(view, color, {r.width(), r.y(), b, r.height()});
  if (bottom) addStrip(view, color, {r.x(), r.height(), r.width(), b});
}

void addBorder(views::View& view, bool top, bool left, bool right, bool bottom, const views::Color& color,
               double b, const views::EdgeInsets& i) {
  // Bounds are read at the time of the call, and nothing here recomputes the strips after a
  // resize. Bounds of (0, 0, 100, 50) with insets of 10 give a top strip 80 wide.
  const views::Rect r = view.bounds();
  if (top) addStrip(view, color, {r.x() + i.left, r.y() + i.top, r.width() - i.left - i.right, b});
  if (left) addStrip(view, color, {r.x() + i.left, r.y() + i.top, b, r.height() - i.top - i.bottom});
  if (right) addStrip(view, color, {r.x() + r.width() - i.right, r.y() + i.top, b, r.height() - i.top - i.bottom});
  if (bottom) addStrip(view, color, {r.x() + i.left, r.y() + r.height() - i.bottom, r.width() - i.left - i.right, b});
}

}  // namespace Border
