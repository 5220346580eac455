#pragma once
// The small unread mark: a dot of a fixed size, or a pill with a short text whose width grows with the text (at
// least as wide as high, so one digit makes a circle). It is placed with its centre on a point of another view and
// rounds itself; the owner sets colours and font as on any label.
#include <string>

#include "platform/views/Label.h"

enum KPBadgeType : unsigned { KPBadgeTypeDot = 0, KPBadgeTypeText = 1 };

class KPBadgeView : public views::Label {
 public:
  static constexpr double kFadeDuration = 0.3;

  KPBadgeView();
  explicit KPBadgeView(const views::Rect& frame);
  std::string className() const override { return "KPBadgeView"; }

  // KPBadgeTypeDot (0) or a text badge (any other value).
  unsigned type() const { return type_; }
  void setType(unsigned type) { type_ = type; }
  // A dot's size; a text badge's height, smallest width and measuring bound.
  views::Size limitSize() const { return limitSize_; }
  void setLimitSize(views::Size size) { limitSize_ = size; }

  // The badge's bounds for its type and text; also rounds the corners to half the height.
  views::Rect contentBounds();
  // The text, then the bounds (around the current centre).
  void setText(const std::string& text);

  // Centres the badge on `point` of `view` and adds it; with seconds > 0 it fades away after that long.
  void showAtPoint(views::Point point, const std::shared_ptr<views::View>& view, double hideDuring = 0);
  // Animated: fades to alpha 0 over 0.3 s, then leaves its superview (the alpha stays 0). Else leaves at once.
  void hideAnimated(bool animated);

 private:
  unsigned type_ = KPBadgeTypeDot;
  views::Size limitSize_;
};
