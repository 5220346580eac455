#pragma once
// A view that carries a payload and reports a tap or a long press to its handlers, with itself as the argument.
// A handler alone does nothing: the matching add operation attaches the recogniser (once).
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/views/Gesture.h"
#include "platform/views/View.h"

class KPGestureView : public views::View {
 public:
  using View::View;
  std::string className() const override { return "KPGestureView"; }

  // The owner's payload; the view does not use it.
  const foundation::Json& data() const { return data_; }
  void setData(foundation::Json data) { data_ = std::move(data); }

  std::function<void(KPGestureView&)> onClickHandler;
  std::function<void(KPGestureView&)> onLongPressHandler;

  void addOnClickAction();
  void addOnLongPressAction();
  void removeClickaction();
  void removeLongPressAction();

  void onTaped();
  // Acts only when the press has just been recognised, not while the finger moves or when it lifts.
  void onLongPressed(views::GestureRecognizer& recognizer);

 private:
  foundation::Json data_;
  std::shared_ptr<views::TapGestureRecognizer> tap_;
  std::shared_ptr<views::LongPressGestureRecognizer> longPress_;
};
