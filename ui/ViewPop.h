#pragma once
// Show and hide animations for any view that positions itself (a panel, an action sheet): it blows up when shown
// and shrinks away when hidden, optionally with a move or another key-path animation, can close on a tap outside
// its subviews, and runs blocks when it goes. The caller adds the view to its superview before show().
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/views/Animation.h"
#include "platform/views/Gesture.h"
#include "platform/views/View.h"

namespace Pop {

void setAnimationKeyPath(views::View& view, std::optional<std::string> keyPath);
std::optional<std::string> animationKeyPath(views::View& view);
void setKeyPathFromValue(views::View& view, std::optional<views::AnimationValue> value);
std::optional<views::AnimationValue> keyPathFromValue(views::View& view);
void setKeyPathToValue(views::View& view, std::optional<views::AnimationValue> value);
std::optional<views::AnimationValue> keyPathToValue(views::View& view);
void setTransformFromValue(views::View& view, std::optional<views::AffineTransform> value);
std::optional<views::AffineTransform> transformFromValue(views::View& view);
void setTransformToValue(views::View& view, std::optional<views::AffineTransform> value);
std::optional<views::AffineTransform> transformToValue(views::View& view);
void setKeyPath(views::View& view, const std::string& keyPath, views::AnimationValue from, views::AnimationValue to);
// A move from the first point to the second during the blow-up (and back during the shrink).
void setAnimationPosition(views::View& view, views::Point from, views::Point to);

// When set, show() adds a tap that hides the view when it lands outside all of its subviews.
void setCanTouchCancel(views::View& view, bool cancel);
bool canTouchCancel(views::View& view);
std::shared_ptr<views::TapGestureRecognizer> cancelTapGesture(views::View& view);
// Runs once the view has left its superview at the end of a hide.
void setAnimationCompletion(views::View& view, std::function<void()> block);
// Runs as soon as a hide starts.
void setHiddenRunBlock(views::View& view, std::function<void()> block);

void show(views::View& view);
// Shrinks the view away (the run block at once), then removes it and runs the completion.
void hidden(views::View& view);
void hiddenCompletion(views::View& view, std::function<void()> block);

// 0.15 s from scale 0.1 (or the transform from-value) to full size, with the key-path animation when set.
void setAnimationBlowup(views::View& view);
void setAnimationBlowupFromPoint(views::View& view, views::Point point);
void setAnimationBounce(views::View& view);
// The reverse of the blow-up over 0.2 s; the view stays at scale 0 afterwards.
void setAnimationShrink(views::View& view);

}  // namespace Pop

// A pulsing circular layer over a view, to draw attention to it. It starts after a delay of 1 s.
namespace ScaleAnimation {

inline constexpr char kPulseKey[] = "pulse";

void startCircleAnimation(views::View& view);
void startCircleAnimation(views::View& view, const views::Color& color);
// Removes the pulse now, and cancels a start still waiting for its delay.
void stopCircleAnimation(views::View& view);
// The pulse layer: the existing one, else a new one (20 % black circle over the view).
std::shared_ptr<views::Layer> aniLayer(views::View& view);
std::shared_ptr<views::Layer> oldAniLayer(views::View& view);
// Shrinks from full size to half in 1 s and grows back in 1 s, for ever.
std::shared_ptr<views::AnimationGroup> animationGroup();

}  // namespace ScaleAnimation
