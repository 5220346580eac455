#pragma once
// The tip bubble: a rounded coloured box with a short white bold message and a small triangular arrow on one side
// that points at what the tip explains. The message defines the bubble; the arrow sits in a 6-pt strip on its
// side, its centre arcPaddingInDirection from one end of that edge. The caller places, adds and removes it.
// PolygonView, a filled polygon through given points, is the kit's companion shape for corner marks.
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/views/Label.h"
#include "platform/views/Layer.h"
#include "platform/views/View.h"

enum KLTPopoverDirection : unsigned {
  KLTPopoverDirectionTop = 0,
  KLTPopoverDirectionBottom = 1,
  KLTPopoverDirectionLeft = 2,
  KLTPopoverDirectionRight = 3,
};

// The arrow: a triangle filling the view, pointing in its direction.
class KLTPopoverViewArc : public views::View {
 public:
  KLTPopoverViewArc();
  std::string className() const override { return "KLTPopoverViewArc"; }
  unsigned direction() const { return direction_; }
  void setDirection(unsigned d);
  const views::Color& fillColor() const { return fillColor_; }
  void setFillColor(const views::Color& c);
  // The triangle's corners for the current size and direction (an unknown direction points up).
  std::vector<views::Point> trianglePoints() const;
  void drawRect(views::Painter& painter, const views::Rect& rect) override;

 private:
  unsigned direction_ = KLTPopoverDirectionTop;
  views::Color fillColor_ = views::Color::rgb(125, 107, 188);
};

class KLTPopoverView : public views::View {
 public:
  static constexpr double kArcStrip = 6;
  static constexpr double kMinimumMessageHeight = 16;

  explicit KLTPopoverView(const views::Rect& frame = {}, unsigned direction = KLTPopoverDirectionTop);
  std::string className() const override { return "KLTPopoverView"; }

  const std::shared_ptr<views::Label>& msgLabel() const { return msgLabel_; }
  const std::shared_ptr<KLTPopoverViewArc>& arcView() const { return arc_; }
  std::function<void()> tapHandler;

  // The bubble's colour, also the arrow's.
  views::Color popBgColor() const { return bubble_->backgroundColor(); }
  void setPopBgColor(const views::Color& c);
  unsigned direction() const { return direction_; }
  void setDirection(unsigned d);
  const std::string& popMessage() const { return popMessage_; }
  void setPopMessage(const std::string& message);
  const views::EdgeInsets& textEdgeInsets() const { return textEdgeInsets_; }
  void setTextEdgeInsets(const views::EdgeInsets& insets);
  // False: the arrow's offset counts from the left (top and bottom arrows) or top end (side arrows); true: from the
  // right or bottom end.
  bool arcPaddingMirrorDirection() const { return mirror_; }
  void setArcPaddingMirrorDirection(bool m);
  double arcPaddingInDirection() const { return arcPadding_; }
  void setArcPaddingInDirection(double p);

  // The bubble layer's frame (after layout).
  views::Rect bubbleFrame() const { return bubble_->frame(); }
  // The message's insets: the text insets plus the arrow's strip on its side.
  views::EdgeInsets messageInsets() const;

  void layoutSubviews() override;
  // The message's size within the width less the insets, plus the insets and the strip.
  views::Size sizeThatFits(views::Size size) const override;
  views::Size intrinsicContentSize() const override;

 private:
  views::Rect arcFrame() const;

  std::shared_ptr<views::Layer> bubble_;
  std::shared_ptr<views::Label> msgLabel_;
  std::shared_ptr<KLTPopoverViewArc> arc_;
  unsigned direction_;
  std::string popMessage_;
  views::EdgeInsets textEdgeInsets_{16, 16, 16, 16};
  bool mirror_ = false;
  double arcPadding_ = 20;
};

class PolygonView : public views::View {
 public:
  PolygonView();
  std::string className() const override { return "PolygonView"; }
  // Draws with the current fill colour, or RGB(125,107,188) when there is none.
  void setPolygonWithPoints(std::vector<views::Point> points);
  void setPolygonWithPoints(std::vector<views::Point> points, const views::Color& fillColor);
  // Draws nothing from now on.
  void clearPolygon();
  const std::optional<views::Color>& fillColor() const { return fillColor_; }
  void setFillColor(std::optional<views::Color> c) { fillColor_ = std::move(c); }
  const std::vector<views::Point>& points() const { return points_; }
  void setPoints(std::vector<views::Point> p) { points_ = std::move(p); }
  void drawRect(views::Painter& painter, const views::Rect& rect) override;

 private:
  std::optional<views::Color> fillColor_;
  std::vector<views::Point> points_;
};
