#pragma once
// Borders on any view: a rounded, bordered layer, and per-side border strips added as extra layers.
#include <optional>

#include "platform/views/View.h"

namespace Border {

// The layer's border width, border colour (none: left as it is) and corner radius; the layer masks its content to
// the rounded bounds and the view clips.
void setBorderWidth(views::View& view, double width, const std::optional<views::Color>& color, double cornerRadius);

// For each flag, in the order top, left, right, bottom, a new layer filled with the colour: top (x, 0, w, b),
// left (0, y, b, h), right (w, y, b, h), bottom (x, h, w, b) for the rectangle (x, y, w, h) and width b.
void addBorder(views::View& view, bool top, bool left, bool right, bool bottom, const views::Color& color,
               double width, const views::Rect& frame);
// The same with the strips placed inside the view's current bounds less the insets.
void addBorder(views::View& view, bool top, bool left, bool right, bool bottom, const views::Color& color,
               double width, const views::EdgeInsets& insets);

}  // namespace Border
