#pragma once
// The custom alert base: a modal dialog over the key window. The window is dimmed; a rounded white box in its middle
// holds the container view that a subclass (or caller) supplies, and below it a row of buttons of equal width, one
// per button title. A tap on a button calls onButtonTouchUpInside with the alert and the button's index; the alert
// stays up until close().
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/views/Button.h"
#include "platform/views/View.h"

class CustomAlertView : public views::View {
 public:
  static constexpr double kButtonHeight = 44;
  static constexpr double kCornerRadius = 7;

  CustomAlertView();
  std::string className() const override { return "CustomAlertView"; }

  // The view shown above the buttons; its frame's size sets the box's width and the height above the buttons.
  const std::shared_ptr<views::View>& containerView() const { return container_; }
  void setContainerView(std::shared_ptr<views::View> view) { container_ = std::move(view); }

  // One button per title, left to right; the first has index 0.
  const std::vector<std::string>& buttonTitles() const { return titles_; }
  void setButtonTitles(std::vector<std::string> titles) { titles_ = std::move(titles); }
  // The buttons made by the last show(), in title order.
  const std::vector<std::shared_ptr<views::Button>>& buttonViews() const { return buttons_; }

  std::function<void(CustomAlertView& alert, int index)> onButtonTouchUpInside;

  // Tilting with the device: kept for callers; this device has no motion sensor, so nothing tilts.
  bool useMotionEffects() const { return useMotionEffects_; }
  void setUseMotionEffects(bool use) { useMotionEffects_ = use; }

  // Builds the box around the container, adds the alert to the key window (covering it) and fades it in.
  // Nothing happens without a key window.
  virtual void show();
  // Removes the alert from its window.
  void close();

  // The white box (after show()).
  const std::shared_ptr<views::View>& dialogView() const { return dialog_; }

 protected:
  // Creates the buttons in one row inside `box`, along its bottom edge, and keeps them in buttonViews().
  virtual void addButtonsToView(const std::shared_ptr<views::View>& box);

 private:
  std::shared_ptr<views::View> makeDialog();

  std::shared_ptr<views::View> container_;
  std::shared_ptr<views::View> dialog_;
  std::vector<std::string> titles_;
  std::vector<std::shared_ptr<views::Button>> buttons_;
  bool useMotionEffects_ = false;
};
