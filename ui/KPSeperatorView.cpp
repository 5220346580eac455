/*
 * Draws a single straight line inside a transparent view that takes no touches. Both constructors
 * fill in the default width and colour. On drawing, drawRect settles an automatic direction, asks
 * linePoints for the two ends and strokes between them.
 */
#include "ui/KPSeperatorView.h"

#include <cmath>

#include "platform/views/Painter.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"

using namespace views;

KPSeperatorView::KPSeperatorView() { setDefault(); }

KPSeperatorView::KPSeperatorView(const Rect& frame) : View(frame) { setDefault(); }

void KPSeperatorView::setDefault() {
  setBackgroundColor(Color::clear());
  setOpaque(false);
  setUserInteractionEnabled(false);
  setClipsToBounds(true);
  if (spWidth_ == 0) spWidth_ = 1;
  if (spColor_.isClear()) spColor_ = KLTColor::grayColor04();
}

// On a screen of scale 2, a width of 1 gives 0.5 points.
double KPSeperatorView::lineWidthInPoints() const { return spWidth_ / Screen::main().scale(); }

std::optional<std::pair<Point, Point>> KPSeperatorView::linePoints(const Rect& r, unsigned direction) const {
  // Sizes are rounded up: without insets, the bottom line of a 100.2 by 44 rectangle at the origin
  // runs from (0, 44) to (101, 44).
  const double x = r.x(), y = r.y(), w = std::ceil(r.width()), h = std::ceil(r.height());
  const auto& i = spEdgetInsets_;
  switch (direction) {
    case KPSeperatorDirectionTop: return std::pair{Point{x + i.left, y + i.top}, Point{x + i.left + w - i.right, y + i.top}};
    case KPSeperatorDirectionLeft: return std::pair{Point{x + i.left, y + i.top}, Point{x + i.left, y + i.top + h - i.bottom}};
    case KPSeperatorDirectionBottom:
      return std::pair{Point{x + i.left, y + h - i.bottom}, Point{x + i.left + w - i.right, y + h - i.bottom}};
    case KPSeperatorDirectionRight:
      return std::pair{Point{x + w - i.right, y + i.top}, Point{x + w - i.right, y + i.top + h - i.bottom}};
    case KPSeperatorDirectionCenter:
      // Here the insets come off before rounding: width 100 with 10 left and right runs from 10 to
      // 90.
      return std::pair{Point{x + i.left, y + i.top},
                       Point{x + i.left + std::ceil(r.width() - i.left - i.right),
                             y + i.top + std::ceil(r.height() - i.top - i.bottom)}};
    // Auto (0) ends here too, so callers must settle it first.
    default: return std::nullopt;
  }
}

void KPSeperatorView::drawRect(Painter& painter, const Rect& rect) {
  View::drawRect(painter, rect);
  // The whole view is the line's rectangle, whatever part of it is being repainted.
  const Rect r = bounds();
  // Stored in the field, so a later resize keeps the edge. A square takes left.
  if (spDirection_ == KPSeperatorDirectionAuto)
    spDirection_ = std::ceil(r.width()) > std::ceil(r.height()) ? KPSeperatorDirectionBottom : KPSeperatorDirectionLeft;
  const auto line = linePoints(r, spDirection_);
  if (!line) return;
  painter.save();
  painter.setLineCap(LineCap::Square);
  painter.setLineWidth(lineWidthInPoints());
  painter.setStrokeColor(spColor_.withAlpha(1));
  painter.drawLine(line->first, line->second);
  painter.restore();
}

std::shared_ptr<View> KPSeperatorView::hitTest(Point) { return nullptr; }
