#pragma once
// A transparent view that draws one hairline along a chosen edge of its rectangle (or its diagonal). The width is
// in device pixels, so a width of 1 is one device pixel on every screen. Touches pass through it.
#include <optional>
#include <string>
#include <utility>

#include "platform/views/View.h"

enum KPSeperatorDirection : unsigned {
  KPSeperatorDirectionAuto = 0,    // bottom when wider than high, else left; decided at the first drawing
  KPSeperatorDirectionTop = 1,
  KPSeperatorDirectionLeft = 2,
  KPSeperatorDirectionRight = 3,
  KPSeperatorDirectionBottom = 4,
  KPSeperatorDirectionCenter = 5,  // top-left to bottom-right of the inset rectangle
};

class KPSeperatorView : public views::View {
 public:
  KPSeperatorView();
  explicit KPSeperatorView(const views::Rect& frame);
  std::string className() const override { return "KPSeperatorView"; }

  // Line width in device pixels (1 by default).
  double spWidth() const { return spWidth_; }
  void setSpWidth(double w) { spWidth_ = w; }
  // Only red, green and blue count: the line is always opaque. grayColor04 by default.
  const views::Color& spColor() const { return spColor_; }
  void setSpColor(const views::Color& c) { spColor_ = c; }
  unsigned spDirection() const { return spDirection_; }
  void setSpDirection(unsigned d) { spDirection_ = d; }
  const views::EdgeInsets& spEdgetInsets() const { return spEdgetInsets_; }
  void setSpEdgetInsets(const views::EdgeInsets& i) { spEdgetInsets_ = i; }

  // The line's width in points on the main screen.
  double lineWidthInPoints() const;
  // The two end points of the line for `rect` and a concrete direction (1 … 5); nothing for other values.
  std::optional<std::pair<views::Point, views::Point>> linePoints(const views::Rect& rect, unsigned direction) const;

  void drawRect(views::Painter& painter, const views::Rect& rect) override;
  std::shared_ptr<views::View> hitTest(views::Point p) override;

 private:
  void setDefault();

  double spWidth_ = 0;
  views::Color spColor_ = views::Color::clear();
  unsigned spDirection_ = KPSeperatorDirectionAuto;
  views::EdgeInsets spEdgetInsets_;
};
