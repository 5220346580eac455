#pragma once
// A full-screen view that slides a white sheet up from the bottom: a tool bar with a cancel and a confirm button
// above a date wheel. The rest of the screen is dimmed and cancels on a tap. The choice or the cancellation goes to
// the delegate as soon as the sheet starts to close.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/views/View.h"

namespace views {
class Button;
class DatePicker;
}  // namespace views

class KPDatePicker;

class KPDatePickerDelegate {
 public:
  virtual ~KPDatePickerDelegate() = default;
  // `date` in milliseconds since 1970.
  virtual void datePickerDidSelectDate(KPDatePicker& /*picker*/, std::int64_t /*date*/) {}
  virtual void datePickerDidCancel(KPDatePicker& /*picker*/) {}
};

class KPDatePicker : public views::View {
 public:
  static constexpr double kSheetHeight = 260;
  static constexpr double kBarHeight = 44;

  // The wheel starts at `date` (its own default without one) and shows date and time until `setMode`.
  KPDatePicker(std::optional<std::int64_t> date, std::shared_ptr<KPDatePickerDelegate> delegate);
  std::string className() const override { return "KPDatePicker"; }

  // The wheel's mode: 0 time, 1 date, 2 date and time (3, a countdown, shows hours and minutes).
  std::int64_t mode() const { return mode_; }
  void setMode(std::int64_t mode);
  // Adds the picker to the key window and slides the sheet up over 0.3 s while the screen dims.
  void show();
  // Slides the sheet down over 0.3 s; the picker leaves its window when that ends.
  void dismiss();
  void onCancelClick();
  void onSubmitClick();

  const std::shared_ptr<KPDatePickerDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<KPDatePickerDelegate> d) { delegate_ = std::move(d); }
  const std::shared_ptr<views::DatePicker>& datePicker() const { return datePicker_; }
  const std::shared_ptr<views::View>& containerView() const { return containerView_; }
  const std::shared_ptr<views::Button>& cancelButton() const { return cancelButton_; }
  const std::shared_ptr<views::Button>& submitButton() const { return submitButton_; }

 private:
  void initPicker(std::optional<std::int64_t> date);

  std::shared_ptr<KPDatePickerDelegate> delegate_;
  std::int64_t mode_ = 2;
  std::shared_ptr<views::DatePicker> datePicker_;
  std::shared_ptr<views::View> containerView_;
  std::shared_ptr<views::Button> cancelButton_, submitButton_;
};
