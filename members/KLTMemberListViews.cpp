/*
 * Builds three views for a member screen: a notice strip, a search field and a column of letters.
 * Each makes its subviews in its constructor, except the letter column, which makes its buttons
 * during layout because their slots depend on the current height. Input leaves through a signal,
 * handler blocks or a weak delegate, and a handler that is not set is skipped. In the letter
 * column, taps and drags meet in one selection step that shares the last reported index, which is
 * what suppresses repeats.
 */
#include "members/KLTMemberListViews.h"

#include "platform/foundation/Strings.h"
#include "platform/views/Button.h"
#include "platform/views/Gesture.h"
#include "platform/views/Label.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"
#include "ui/KPSeperatorView.h"
#include "ui/KPTextField.h"

using views::Rect;

// ---- KLTMemberListHead ---------------------------------------------------------------------------------------------

KLTMemberListHead::KLTMemberListHead() { build(); }
KLTMemberListHead::KLTMemberListHead(const Rect& frame) : views::View(frame) { build(); }

void KLTMemberListHead::build() {
  setBackgroundColor(KLTColor::redColor01());
  noticeLabel = std::make_shared<views::Label>();
  noticeLabel->setFont(views::Font::system(12));
  noticeLabel->setTextColor(views::Color::white());
  noticeLabel->setTextAlignment(views::TextAlignment::Left);
  addSubview(noticeLabel);
  helperButton = std::make_shared<views::Button>(views::Button::Type::Custom);
  helperButton->setImage(views::Image::named("contact_v301_8"));
  helperButton->setImageContentMode(views::ContentMode::ScaleAspectFit);
  addSubview(helperButton);
}

void KLTMemberListHead::updateTheSameNameUserCount(std::int32_t count) {
  noticeLabel->setText("通讯录中有" + std::to_string(count) + "位同名联系人，你可以修改其昵称。");
}

// The hook is made and wired to the button on the first call only, so later calls add no second
// target and a tap gives one value. The button's block holds the hook weakly: the strip alone
// keeps it, and a tap after the strip is gone does nothing.
rx::Signal<rx::Unit> KLTMemberListHead::helperSignal() {
  if (!helper_) {
    helper_ = std::make_shared<rx::Hook<>>();
    std::weak_ptr<rx::Hook<>> hook = helper_;
    helperButton->addTarget(
        [hook] {
          if (auto h = hook.lock()) (*h)();
        },
        views::ControlEvent::TouchUpInside);
  }
  return helper_->signal();
}

void KLTMemberListHead::layoutSubviews() {
  const auto b = bounds();
  helperButton->setFrame(Rect(b.size.width - 10 - 26, 0, 26, b.size.height));
  // The label ends where the button begins: at width 320 it spans 14 to 284, and the button starts
  // at 320 - 36 = 284. Below width 50 the subtraction would go negative, hence the floor of 0.
  noticeLabel->setFrame(Rect(14, (b.size.height - 16) / 2, std::max(0.0, b.size.width - 36 - 14), 16));
}

// ---- KLTSearchBar --------------------------------------------------------------------------------------------------

KLTSearchBar::KLTSearchBar() {
  const double width = views::Screen::main().size().width;
  setBackgroundColor(views::Color::clear());
  setClipsToBounds(true);
  // The frames come from the screen width at construction, not from the bar's bounds: on a
  // 320-point screen the field is 175 wide and the line below it 207.
  field_ = std::make_shared<KPTextField>(Rect(0, 0, width - 80 - 65, 44));
  field_->setFont(views::Font::system(14));
  field_->setReturnKeyType(views::ReturnKeyType::Done);
  line_ = std::make_shared<KPSeperatorView>(Rect(0, 38, width - 48 - 65, 1));
  line_->setSpColor(KLTColor::blueColor01());
  line_->setSpDirection(KPSeperatorDirectionBottom);
  addSubview(field_);
  addSubview(line_);
  auto* self = this;
  // The blocks belong to the field, which the bar owns: the bar outlives every call of them.
  field_->setDidBeginBlock([self](views::TextField&) {
    if (self->onSearchBeginHandler) self->onSearchBeginHandler();
  });
  field_->setShoudEndBlock([self](views::TextField&) {
    if (self->onSearchEndHandler) self->onSearchEndHandler();
  });
  field_->setDidChangeBlock([self](views::TextField& f) {
    if (self->onSearchHandler) self->onSearchHandler(f.text());
  });
}

void KLTSearchBar::setPlaceholder(const std::string& placeholder) { field_->setPlaceholder(placeholder); }

void KLTSearchBar::didMoveToWindow() {
  // This also runs when the bar leaves its window; the check keeps the field from asking for the
  // keyboard then.
  if (window()) field_->becomeFirstResponder();
}

// ---- KPIndexView ---------------------------------------------------------------------------------------------------

KPIndexView::KPIndexView() { build(); }
KPIndexView::KPIndexView(const Rect& frame) : views::View(frame) { build(); }

void KPIndexView::build() {
  pan_ = std::make_shared<views::PanGestureRecognizer>([this](views::GestureRecognizer& r) {
    onPan(static_cast<views::PanGestureRecognizer&>(r));
  });
  addGestureRecognizer(pan_);
}

void KPIndexView::layoutSubviews() {
  const std::string letters = indexString.value_or(kDefaultLetters);
  const double top = topEdge < 0 ? 20 : topEdge;
  const double bottom = bottomEdge < 0 ? 20 : bottomEdge;
  const auto size = bounds().size;
  // Rebuilt only when what the letters depend on changed: adding buttons asks for another layout pass.
  std::string shape = letters + "|" + std::to_string(top) + "|" + std::to_string(bottom) + "|" +
                      std::to_string(size.width) + "|" + std::to_string(size.height);
  if (shape == builtShape_) return;
  // Stored before any button is added, so a layout pass caused by the rebuild finds the shape
  // unchanged and returns above.
  builtShape_ = std::move(shape);
  for (const auto& b : buttons_) b->removeFromSuperview();
  buttons_.clear();
  const auto units = foundation::str::toUtf16(letters);
  // An empty letter string leaves the view without buttons and avoids dividing by zero below.
  if (units.empty()) return;
  // The height between the edges is shared equally: 580 high with edges of 20 and 27 letters gives
  // slots of 20, so "C" (index 2) starts at 60.
  const double slot = (size.height - top - bottom) / static_cast<double>(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    auto button = std::make_shared<views::Button>(views::Button::Type::Custom);
    button->setTitle(foundation::str::toUtf8(std::u16string(1, units[i])));
    button->setTitleColor(indexColor.value_or(views::Color::rgb(0, 122, 255)));
    button->setTitleFont(font.value_or(views::Font::system(14)));
    button->setFrame(Rect(0, top + static_cast<double>(i) * slot, size.width, slot));
    // The tag carries the letter's index, which indexAtPoint reads back.
    button->setTag(static_cast<std::int64_t>(i));
    button->addTarget(
        [this, i] {
          select(i);
          // A tap is over: the next touch reports its letter again.
          touched_ = kNone;
        },
        views::ControlEvent::TouchUpInside);
    addSubview(button);
    buttons_.push_back(button);
  }
}

std::optional<std::size_t> KPIndexView::indexAtPoint(views::Point p) const {
  for (const auto& b : buttons_) {
    const auto f = b->frame();
    // Right and bottom edges are excluded, so neighbouring slots never both claim a point: with
    // slots of 20 starting at 20, y = 40 belongs to the second letter.
    if (p.x >= f.origin.x && p.x < f.origin.x + f.size.width && p.y >= f.origin.y && p.y < f.origin.y + f.size.height)
      return static_cast<std::size_t>(b->tag());
  }
  return std::nullopt;
}

void KPIndexView::onPan(views::PanGestureRecognizer& pan) {
  using S = views::GestureState;
  const auto state = pan.state();
  if (state == S::Began || state == S::Changed || state == S::Ended) {
    if (auto index = indexAtPoint(pan.locationInView(this))) select(*index);
  }
  // Reset only after the final position was handled above; resetting first would report the last
  // letter twice. Cancelled and failed drags reset without reporting.
  if (state == S::Ended || state == S::Cancelled || state == S::Failed) touched_ = kNone;
}

void KPIndexView::select(std::size_t index) {
  // Drag events over "A", "A", "B" report "A" and "B" once each. Leaving the letters in mid-drag
  // keeps the index, so coming back to the same letter stays silent.
  if (index == touched_ || index >= buttons_.size()) return;
  touched_ = index;
  const auto letter = buttons_[index]->titleForState(views::ControlState::Normal).value_or("");
  if (auto d = delegate.lock()) d->indexViewSelectedIndexText(*this, letter);
  if (onSelectHandler) onSelectHandler(letter);
}
