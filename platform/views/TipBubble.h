#pragma once
// A pop-up tip: a rounded bubble of text with an arrow pointing at a view. It is presented inside a container (any
// ancestor view of the target, usually the screen's view), above the target when there is room and below it
// otherwise, kept 10 points inside the container's sides with its arrow on the target's centre. It goes away by
// code (dismiss) or by a tap on it (unless dismissOnTap is off), and only the user's dismissal is reported.
#include <functional>
#include <memory>
#include <string>

#include "platform/views/Color.h"
#include "platform/views/Text.h"
#include "platform/views/View.h"

namespace views {

class TipBubble : public View {
 public:
  // Where the arrow points: Down = the bubble sits above the target; Up = below it.
  enum class Direction { Any, Up, Down };

  explicit TipBubble(std::string message = {});
  std::string className() const override { return "TipBubble"; }

  const std::string& message() const { return message_; }
  void setMessage(const std::string& m);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);
  const Color& bubbleColor() const { return bubbleColor_; }
  void setBubbleColor(const Color& c);
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& c);
  const Font& textFont() const { return font_; }
  void setTextFont(const Font& f);
  // Space between the text and the bubble's left and right sides (10), and its top and bottom (8).
  double sidePadding() const { return sidePadding_; }
  void setSidePadding(double p) { sidePadding_ = std::max(p, 0.0); }
  double topBottomPadding() const { return topBottomPadding_; }
  void setTopBottomPadding(double p) { topBottomPadding_ = std::max(p, 0.0); }
  void setCornerRadius(double r) { cornerRadius_ = std::max(r, 0.0); }
  // The bubble's widest extent; 0 (the default) means the container's width less the two side gaps.
  void setMaxWidth(double w) { maxWidth_ = std::max(w, 0.0); }
  void setPreferredDirection(Direction d) { preferred_ = d; }

  bool dismissOnTap() const { return dismissOnTap_; }
  void setDismissOnTap(bool d) { dismissOnTap_ = d; }
  // Called when a tap dismissed the bubble (not for dismiss()).
  std::function<void(TipBubble&)> onDismissedByUser;

  static constexpr double kEdgeGap = 10;      // from the container's sides
  static constexpr double kArrowHeight = 8;
  static constexpr double kArrowHalfWidth = 8;
  static constexpr double kFadeDuration = 0.15;

  // Adds the bubble to `container` pointing at `target`; nothing when either is missing or the target is not
  // inside the container. A bubble already presented moves to the new target.
  void presentPointingAt(const std::shared_ptr<View>& target, const std::shared_ptr<View>& container,
                         bool animated = true);
  // Fades out (or goes at once) and leaves the container.
  void dismiss(bool animated = true);
  bool isPresented() const { return presented_; }
  std::shared_ptr<View> targetView() const { return target_.lock(); }

  // After presenting: the direction taken, the bubble without its arrow and the arrow's tip (own coordinates).
  Direction direction() const { return direction_; }
  Rect bubbleRect() const { return bubble_; }
  Point arrowTip() const { return tip_; }

  void drawRect(Painter& painter, const Rect& rect) override;
  bool pointInside(Point p) const override;
  std::optional<std::string> accessibilityText() const override { return message_; }

 private:
  void userTapped();
  Path shape() const;

  std::string message_;
  TextAlignment alignment_ = TextAlignment::Center;
  Color bubbleColor_ = Color(0.1, 0.1, 0.1, 0.9);
  Color textColor_ = Color::white();
  Font font_{14};
  double sidePadding_ = 10;
  double topBottomPadding_ = 8;
  double cornerRadius_ = 6;
  double maxWidth_ = 0;
  Direction preferred_ = Direction::Any;
  bool dismissOnTap_ = true;
  bool presented_ = false;
  std::uint64_t generation_ = 0;
  std::weak_ptr<View> target_;
  Direction direction_ = Direction::Any;
  Rect bubble_;
  Point tip_;
};

}  // namespace views
