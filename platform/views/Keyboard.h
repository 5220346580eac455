#pragma once
// The simulated soft keyboard. When a text input starts editing it slides up from the bottom of the input's window
// (216 points of keys, configurable, plus the input's accessory view above them) over 0.25 s on the dispatch clock;
// when editing ends (and no other input took over within the same main-queue turn) it slides down. It posts, on
// foundation::NotificationCenter::defaultCenter():
//   show: KeyboardWillChangeFrameNotification, KeyboardWillShowNotification, then after the animation
//         KeyboardDidChangeFrameNotification, KeyboardDidShowNotification;
//   hide: KeyboardWillChangeFrameNotification, KeyboardWillHideNotification, then after the animation
//         KeyboardDidChangeFrameNotification, KeyboardDidHideNotification.
// Another input starting while it is up posts the show sequence again (with its frames). userInfo holds the begin
// and end frames in window coordinates ({"x","y","width","height"}), the duration in seconds and the curve.
// The keys can be tapped: letters and space type into the first responder, ⌫ deletes, return presses return.
#include <memory>
#include <string>

#include "platform/foundation/JsonFwd.h"
#include "platform/views/Geometry.h"

namespace views {

class TextInput;
class View;

inline constexpr char KeyboardWillShowNotification[] = "KeyboardWillShowNotification";
inline constexpr char KeyboardDidShowNotification[] = "KeyboardDidShowNotification";
inline constexpr char KeyboardWillHideNotification[] = "KeyboardWillHideNotification";
inline constexpr char KeyboardDidHideNotification[] = "KeyboardDidHideNotification";
inline constexpr char KeyboardWillChangeFrameNotification[] = "KeyboardWillChangeFrameNotification";
inline constexpr char KeyboardDidChangeFrameNotification[] = "KeyboardDidChangeFrameNotification";

inline constexpr char KeyboardFrameBeginUserInfoKey[] = "KeyboardFrameBeginUserInfoKey";
inline constexpr char KeyboardFrameEndUserInfoKey[] = "KeyboardFrameEndUserInfoKey";
inline constexpr char KeyboardAnimationDurationUserInfoKey[] = "KeyboardAnimationDurationUserInfoKey";
// The curve as a number: 0 ease in-out, 1 ease in, 2 ease out, 3 linear (the AnimationCurve order).
inline constexpr char KeyboardAnimationCurveUserInfoKey[] = "KeyboardAnimationCurveUserInfoKey";

class Keyboard {
 public:
  static Keyboard& shared();

  // Up, or on its way up.
  bool isVisible() const { return visible_; }
  // Where it is (or is going to), in window coordinates; off the bottom edge when hidden.
  Rect frame() const { return frame_; }
  // Height of the keys (without the accessory view); 216 by default.
  double height() const { return height_; }
  void setHeight(double h) { height_ = h; }
  static constexpr double kAnimationDuration = 0.25;

  // Ends editing of whatever edits (which hides the keyboard); a dragged table calls it to dismiss.
  void dismiss();
  // The input that edits now, or null.
  TextInput* activeInput() const;
  // The view of the keys and accessory while shown (null before the first show).
  std::shared_ptr<View> keyboardView() const;

  // Reads a frame out of a notification's userInfo.
  static Rect frameFromUserInfo(const foundation::Json& userInfo, const std::string& key);
  static foundation::Json frameToJson(const Rect& r);

  // Called by text inputs when they start and stop editing.
  void inputDidBegin(TextInput& input);
  void inputDidEnd(TextInput& input);

  // Forgets everything (tests): hides at once without notifications.
  void reset();

  struct State;

 private:
  Keyboard();
  void show(TextInput& input);
  void hide();
  void post(const char* name, const Rect& begin, const Rect& end);

  bool visible_ = false;
  Rect frame_;
  double height_ = 216;
  std::shared_ptr<State> state_;
};

}  // namespace views
