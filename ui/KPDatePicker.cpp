/*
 * Builds a date sheet just below the screen's bottom edge and moves it in and out by its own
 * height. The moves are relative to the current frame, so each show() must be matched by one
 * dismiss(). Both need the picker to be owned by a shared_ptr, since they call shared_from_this.
 * The buttons and the tap area above the sheet end in onCancelClick or onSubmitClick, which start
 * the closing slide and then tell the delegate.
 */
#include "ui/KPDatePicker.h"

#include "platform/views/Button.h"
#include "platform/views/DatePicker.h"
#include "platform/views/Gesture.h"
#include "platform/views/Window.h"

using views::Rect;

namespace {
views::DatePickerMode wheelMode(std::int64_t mode) {
  switch (mode) {
    case 1: return views::DatePickerMode::Date;
    case 2: return views::DatePickerMode::DateAndTime;
    default: return views::DatePickerMode::Time;
  }
}

std::shared_ptr<views::Button> barButton(const std::string& title) {
  auto button = std::make_shared<views::Button>(views::Button::Type::System);
  button->setTitle(title);
  button->setTitleFont(views::Font(17, views::FontWeight::Semibold));
  // Gives the button its natural width, which initPicker reads to place it.
  button->sizeToFit();
  return button;
}
}  // namespace

KPDatePicker::KPDatePicker(std::optional<std::int64_t> date, std::shared_ptr<KPDatePickerDelegate> delegate)
    : View(views::Screen::main().bounds()), delegate_(std::move(delegate)) {
  initPicker(date);
  setBackgroundColor(views::Color::clear());
  const Rect screen = views::Screen::main().bounds();
  // Covers only what the raised sheet leaves free: on a 667-point screen it ends at 667 - 260 =
  // 407, where the sheet begins.
  auto catcher = std::make_shared<views::View>(Rect{0, 0, screen.width(), screen.height() - kSheetHeight});
  catcher->setBackgroundColor(views::Color::clear());
  // Captures plain this, as shared_from_this cannot be used inside a constructor.
  catcher->addGestureRecognizer(std::make_shared<views::TapGestureRecognizer>([this](views::GestureRecognizer& g) {
    if (g.state() == views::kGestureRecognized) onCancelClick();
  }));
  addSubview(catcher);
}

void KPDatePicker::initPicker(std::optional<std::int64_t> date) {
  const Rect screen = views::Screen::main().bounds();
  // Starts with its top at the screen's bottom edge, out of sight until show() lifts it.
  containerView_ = std::make_shared<views::View>(Rect{0, screen.height(), screen.width(), kSheetHeight});
  containerView_->setBackgroundColor(views::Color::white());

  auto toolbar = std::make_shared<views::View>(Rect{0, 0, screen.width(), kBarHeight});
  toolbar->setBackgroundColor(views::Color::rgb(247, 247, 247));
  cancelButton_ = barButton("  取消  ");
  cancelButton_->addTarget([this] { onCancelClick(); }, views::ControlEvent::TouchUpInside);
  submitButton_ = barButton("  确定  ");
  submitButton_->addTarget([this] { onSubmitClick(); }, views::ControlEvent::TouchUpInside);
  // The fitted widths are read before setFrame replaces the frames. On a 375-point screen a
  // 60-point confirm button lands at x = 375 - 8 - 60 = 307.
  const double cancelWidth = cancelButton_->frame().width();
  const double submitWidth = submitButton_->frame().width();
  cancelButton_->setFrame({8, 0, cancelWidth, kBarHeight});
  submitButton_->setFrame({screen.width() - 8 - submitWidth, 0, submitWidth, kBarHeight});
  toolbar->addSubview(cancelButton_);
  toolbar->addSubview(submitButton_);
  containerView_->addSubview(toolbar);

  datePicker_ = std::make_shared<views::DatePicker>();
  const views::Size wheel = datePicker_->sizeThatFits({screen.width(), 0});
  datePicker_->setFrame({0, kBarHeight, wheel.width, wheel.height});
  // mode_ already holds its default of 2 here, because member initialisers run before the
  // constructor's body.
  datePicker_->setMode(wheelMode(mode_));
  if (date) datePicker_->setDate(*date);
  containerView_->addSubview(datePicker_);
  addSubview(containerView_);
  setUserInteractionEnabled(true);
}

void KPDatePicker::setMode(std::int64_t mode) {
  mode_ = mode;
  datePicker_->setMode(wheelMode(mode));
}

void KPDatePicker::show() {
  if (auto* window = views::Window::keyWindow()) window->addSubview(shared_from_this());
  View::animate(0.3, [this] {
    Rect f = containerView_->frame();
    // On a 667-point screen the top moves from 667 to 407.
    f.origin.y -= kSheetHeight;
    containerView_->setFrame(f);
    layoutIfNeeded();
    setBackgroundColor(views::Color(0, 0, 0, 0.7));
  });
}

void KPDatePicker::dismiss() {
  std::weak_ptr<View> weak = shared_from_this();
  View::animate(
      0.3,
      [this] {
        Rect f = containerView_->frame();
        f.origin.y += kSheetHeight;
        containerView_->setFrame(f);
        layoutIfNeeded();
        setBackgroundColor(views::Color(0, 0, 0, 0));
      },
      [weak](bool) {
        // The locked pointer keeps the picker alive through its own removal, as the superview may
        // hold the last other reference.
        if (auto self = weak.lock()) self->removeFromSuperview();
      });
}

void KPDatePicker::onCancelClick() {
  // Only starts the slide, so the picker is still whole when the delegate receives it.
  dismiss();
  if (delegate_) delegate_->datePickerDidCancel(*this);
}

void KPDatePicker::onSubmitClick() {
  dismiss();
  // The wheel is read after dismiss() has begun, which works because closing does not change or
  // drop it.
  if (delegate_) delegate_->datePickerDidSelectDate(*this, datePicker_->date());
}
