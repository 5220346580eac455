#pragma once
// An on/off switch (51 × 31 points whatever frame it is given): a rounded track that fills with the on tint when on
// and a round thumb that slides across. A tap toggles it; dragging the thumb past the middle chooses the side it
// lands on. A change made by the user sends ValueChanged (setOn does not).
#include <memory>

#include "platform/views/Control.h"

namespace views {

class Switch : public Control {
 public:
  Switch();
  explicit Switch(const Rect& frame);
  std::string className() const override { return "Switch"; }

  bool isOn() const { return on_; }
  // Slides the thumb over 0.25 s when animated.
  void setOn(bool on, bool animated = false);
  const Color& onTintColor() const { return onTint_; }
  void setOnTintColor(const Color& c);
  const Color& tintColor() const { return tint_; }
  void setTintColor(const Color& c);
  const Color& thumbTintColor() const { return thumbTint_; }
  void setThumbTintColor(const Color& c);

  const std::shared_ptr<View>& thumbView() const { return thumb_; }

  Size sizeThatFits(Size) const override { return {51, 31}; }
  Size intrinsicContentSize() const override { return {51, 31}; }
  void layoutSubviews() override;
  std::optional<std::string> accessibilityText() const override { return on_ ? "1" : "0"; }

 protected:
  bool beginTracking(const Touch& touch) override;
  bool continueTracking(const Touch& touch) override;
  void endTracking(const Touch& touch) override;
  void cancelTracking() override;

 private:
  void applyAppearance(bool thumbOn);
  Rect thumbFrame(bool on) const;

  std::shared_ptr<View> track_;
  std::shared_ptr<View> thumb_;
  Color onTint_ = Color::rgb(76, 217, 100);
  Color tint_ = Color::white(0.9);
  Color thumbTint_ = Color::white();
  bool on_ = false;
  double startX_ = 0;
  bool dragged_ = false;
};

}  // namespace views
