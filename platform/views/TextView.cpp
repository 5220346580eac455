/*
 * Lays out, draws and edits wrapped text that scrolls vertically. Geometry is worked out per call
 * from layout(), in container coordinates, and textOrigin() shifts it to bounds coordinates with
 * the insets, padding and offset_ applied; indexAt() goes the opposite way. Keys and touches turn
 * into TextInput edits or selection changes, and the textInput... hooks then restart the blink,
 * scroll the caret into view and tell the delegate. editing_ gates the keys, the caret and the
 * blink timer, and is switched only in the two responder callbacks.
 */
#include "platform/views/TextView.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Gesture.h"
#include "platform/views/Internal.h"
#include "platform/views/Keyboard.h"
#include "platform/views/Painter.h"
#include "platform/views/Window.h"

namespace views {

TextView::TextView() : TextView(Rect{}) {}

TextView::TextView(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::white());
  // drawRect paints the whole text at a shifted origin, so clipping keeps scrolled-off lines from
  // showing outside the view.
  setClipsToBounds(true);
}

TextView::~TextView() {
  stopBlink();
  // Destroyed while editing: the keyboard goes down as if editing had ended.
  if (editing_) Keyboard::shared().inputDidEnd(*this);
}

// ---- properties --------------------------------------------------------------------------------------------------

void TextView::setText(const std::string& text) {
  std::u16string s = foundation::str::toUtf16(text);
  // "a\r\nb" becomes "a\nb"; a carriage return on its own vanishes and does not turn into a line
  // break.
  std::erase(s, u'\r');
  resetText(s);
  // Shorter text may end above the old offset, so the offset is clamped again.
  setContentOffset(offset_);
  setNeedsDisplay();
}

void TextView::setFont(const Font& f) {
  font_ = f;
  changed();
}

void TextView::setTextColor(const Color& c) {
  textColor_ = c;
  setNeedsDisplay();
}

void TextView::setTextAlignment(TextAlignment a) {
  alignment_ = a;
  setNeedsDisplay();
}

void TextView::setEditable(bool e) {
  editable_ = e;
  if (!e && editing_) resignFirstResponder();
}

void TextView::setTextContainerInset(const EdgeInsets& i) {
  inset_ = i;
  changed();
}

void TextView::setLineFragmentPadding(double p) {
  padding_ = std::max(0.0, p);
  changed();
}

// For changes that alter the content height. The redraw is requested separately because
// setContentOffset returns early when the clamped offset stays the same.
void TextView::changed() {
  setContentOffset(offset_);
  setNeedsDisplay();
}

void TextView::boundsSizeDidChange() { changed(); }

void TextView::post(const char* name) {
  // The any holds exactly a TextView*, so an any_cast has to name that type, while the last
  // argument is the View base pointer.
  foundation::NotificationCenter::defaultCenter().post(name, std::any(static_cast<TextView*>(this)), nullptr,
                                                       static_cast<const View*>(this));
}

// ---- layout and geometry -----------------------------------------------------------------------------------------

double TextView::textContainerWidth() const {
  // With the default insets and padding a 200-point wide view gives 200 - 0 - 0 - 2 * 5 = 190.
  return std::max(0.0, bounds().width() - inset_.left - inset_.right - 2 * padding_);
}

std::shared_ptr<const TextLayout> TextView::layoutForWidth(double width) const {
  AttributedString s(foundation::str::toUtf8(displayText()));
  if (auto m = markedTextRange()) {
    // Text still being composed is underlined; its range is part of displayText().
    TextAttributes a;
    a.underline = true;
    s.addAttributes(*m, a);
  }
  TextLayout::Options o;
  // The container width is 0 when the insets and padding use up the view, so the layout is given
  // at least one point.
  o.container.width = std::max(width, 1.0);
  o.font = font_;
  o.color = textColor_;
  o.alignment = alignment_;
  o.lineBreakMode = LineBreakMode::WordWrap;
  return TextLayout::make(s, o);
}

std::shared_ptr<const TextLayout> TextView::layout() const { return layoutForWidth(textContainerWidth()); }

Rect TextView::usedRect() const {
  const double lineH = font_.lineHeight();
  if (length() == 0) return {0, 0, 0, lineH};
  const auto l = layout();
  Rect r = l->usedRect();
  // (A closing line break has its own, empty last line in the layout.)
  const double h = r.height();
  // The layout starts inside the padding, so its x is moved right by padding_. caretInContainer
  // leaves the padding out, because textOrigin adds it.
  return {r.x() + padding_, r.y(), r.width(), std::max(h, lineH)};
}

Size TextView::contentSize() const {
  // Rounded up to whole points: 28.8 of text with insets of 8 and 8 gives 44.8, hence 45.
  return {bounds().width(), std::ceil(usedRect().height() + inset_.top + inset_.bottom)};
}

Size TextView::sizeThatFits(Size size) const {
  // A width of zero or less means the current width; the height passed in is ignored.
  const double width = size.width > 0 ? size.width : bounds().width();
  const double lineH = font_.lineHeight();
  double h = lineH;
  if (length() > 0) {
    const double containerW = std::max(0.0, width - inset_.left - inset_.right - 2 * padding_);
    h = layoutForWidth(containerW)->usedSize().height;
    h = std::max(h, lineH);
  }
  return {width, std::ceil(h + inset_.top + inset_.bottom)};
}

// Text wraps to the width, so x stays 0. With content 300 high in a 200-point view y runs from 0
// to 100; content that fits pins it to 0.
void TextView::setContentOffset(Point p) {
  const Size c = contentSize();
  const double maxY = std::max(0.0, c.height - bounds().height());
  p.x = 0;
  p.y = std::clamp(p.y, 0.0, maxY);
  if (p == offset_) return;
  offset_ = p;
  setNeedsDisplay();
}

// With top inset 8, padding 5 and an offset of 20 the origin is (5, -12): scrolling down moves the
// text up.
Point TextView::textOrigin() const { return {inset_.left + padding_, inset_.top - offset_.y}; }

Rect TextView::caretInContainer(std::int64_t index) const {
  const double lineH = font_.lineHeight();
  const auto l = layout();
  const auto& t = utf16Text();
  if (t.empty()) {
    const double w = textContainerWidth();
    // Empty text has no line to align the caret with, so it is placed by the alignment alone;
    // values other than Center and Right put it at the left.
    const double x = alignment_ == TextAlignment::Center ? w / 2 : alignment_ == TextAlignment::Right ? w : 0;
    return {x, 0, 2, lineH};
  }
  Rect r = l->caretRect(index);
  return {r.x(), r.y(), 2, r.height()};
}

Rect TextView::caretRectInView() const {
  const Point o = textOrigin();
  return caretInContainer(selectedRange().location).offsetBy(o.x, o.y);
}

std::int64_t TextView::indexAt(Point p) const {
  if (length() == 0) return 0;
  const Point o = textOrigin();
  const Point local{p.x - o.x, p.y - o.y};
  const auto l = layout();
  return l->caretIndexAt(local);
}

// Insets count as part of the target, so reaching the last line also shows the bottom inset. In a
// 100-point view at offset 0 with insets of 8, a caret from 120 to 134 has its bottom at 142, and
// the offset becomes 142 + 8 - 100 = 50.
void TextView::scrollRangeToVisible(TextRange range) {
  const double visibleH = bounds().height();
  Rect target = caretInContainer(range.location);
  if (range.length > 0) target = target.united(caretInContainer(range.end()));
  // In content coordinates: the container starts below the top inset.
  const double top = target.minY() + inset_.top;
  const double bottom = target.maxY() + inset_.top;
  Point o = offset_;
  if (bottom + inset_.bottom > o.y + visibleH) o.y = bottom + inset_.bottom - visibleH;
  // Tested after the bottom, so a range taller than the view ends up showing its start.
  if (top - inset_.top < o.y) o.y = std::max(0.0, top - inset_.top);
  setContentOffset(o);
}

bool TextView::wheelScrolled(Point, Point delta, bool) {
  const double maxY = std::max(0.0, contentSize().height - bounds().height());
  // False reports the wheel as unused when the content fits. At either end of scrollable content
  // the result is still true.
  if (maxY <= 0) return false;
  setContentOffset({0, offset_.y + delta.y});
  return true;
}

std::optional<std::string> TextView::accessibilityText() const {
  if (length() == 0) return std::nullopt;
  return foundation::str::toUtf8(displayText());
}

// ---- drawing -----------------------------------------------------------------------------------------------------

void TextView::drawRect(Painter& p, const Rect&) {
  const Point o = textOrigin();
  if (length() > 0) {
    const auto l = layout();
    const TextRange sel = selectedRange();
    // The selection is filled before the text is drawn so the glyphs lie on top of it. It is left
    // out during composition.
    if (editing_ && sel.length > 0 && !hasMarkedText()) {
      p.setFillColor(detail::kSelectionColor);
      for (const Rect& r : l->rectsForRange(sel)) p.fillRect(r.offsetBy(o.x, o.y));
    }
    l->draw(p, o);
  }
  // A caret is drawn only for an empty selection, and only in the visible half of the blink.
  if (editing_ && caretOn_ && selectedRange().length == 0) {
    p.setFillColor(detail::kCaretColor);
    p.fillRect(caretRectInView());
  }
}

void TextView::restartBlink() {
  // Starts in the visible phase, so the caret stays solid right after typing or moving.
  caretOn_ = true;
  stopBlink();
  if (!editing_) return;
  auto weak = foundation::weak_this(this);
  // The timer holds the view weakly, so blinking does not keep it alive. The old timer was
  // cancelled above, which leaves one running at most.
  blink_ = dispatch::Timer::start(dispatch::mainQueue(), std::chrono::milliseconds(500), [weak] {
    if (auto v = weak.lock()) {
      v->caretOn_ = !v->caretOn_;
      v->setNeedsDisplay();
    }
  });
}

void TextView::stopBlink() {
  if (blink_) blink_->cancel();
  blink_.reset();
}

// ---- responder and input -----------------------------------------------------------------------------------------

bool TextView::canBecomeFirstResponder() const {
  // A view that is already editing agrees without asking the delegate again.
  if (editing_) return true;
  if (!editable_ || isHidden()) return false;
  auto d = delegate();
  return !d || d->textViewShouldBeginEditing(const_cast<TextView&>(*this));
}

bool TextView::canResignFirstResponder() const {
  if (!editing_) return true;
  auto d = delegate();
  return !d || d->textViewShouldEndEditing(const_cast<TextView&>(*this));
}

void TextView::didBecomeFirstResponder() {
  // Keeps the view alive to the end of the method, since the delegate or an observer may drop the
  // last other reference. editing_ is set first, so they already see the view as editing.
  std::shared_ptr<View> self = shared_from_this();
  editing_ = true;
  restartBlink();
  setNeedsDisplay();
  if (auto d = delegate()) d->textViewDidBeginEditing(*this);
  post(TextViewTextDidBeginEditingNotification);
  Keyboard::shared().inputDidBegin(*this);
}

void TextView::didResignFirstResponder() {
  std::shared_ptr<View> self = shared_from_this();
  // Composition is settled while editing_ is still true. The blink is stopped afterwards, which
  // also ends a timer restarted by that step.
  if (hasMarkedText()) unmarkText();
  editing_ = false;
  stopBlink();
  setNeedsDisplay();
  if (auto d = delegate()) d->textViewDidEndEditing(*this);
  post(TextViewTextDidEndEditingNotification);
  Keyboard::shared().inputDidEnd(*this);
}

void TextView::willMoveToWindow(Window* newWindow) {
  // Leaving the window (null) or moving to another one ends editing.
  if (editing_ && newWindow != window()) resignFirstResponder();
}

bool TextView::keyPressed(Key key) {
  if (!editing_) return false;
  std::shared_ptr<View> self = shared_from_this();
  switch (key) {
    case Key::Return:
      // During composition, return only ends the composition and adds no line break.
      if (hasMarkedText()) unmarkText();
      else insertText("\n");
      return true;
    case Key::Delete: deleteBackward(); return true;
    case Key::Left: moveCaret(-1); return true;
    case Key::Right: moveCaret(1); return true;
    case Key::Up:
    case Key::Down: {
      if (hasMarkedText()) return true;
      const Rect c = caretRectInView();
      // Aims about half a line into the neighbouring line. For a caret 14 high, up goes 8 above
      // its top and down 22 below it, which is 8 into the next line. The x is the current caret's,
      // so no column is remembered across shorter lines.
      const double dy = key == Key::Up ? -c.height() / 2 - 1 : c.height() * 1.5 + 1;
      const Point target{c.x(), c.y() + dy};
      // On the first line there is nothing above to hit, so up goes to the start of the text.
      if (key == Key::Up && caretInContainer(selectedRange().location).y() < 1) setSelectedRange({0, 0});
      else setSelectedRange({indexAt(target), 0});
      return true;
    }
    case Key::Escape:
      // Without a composition to cancel, escape is reported as unhandled.
      if (!hasMarkedText()) return false;
      cancelMarkedText();
      return true;
    default: return false;
  }
}

void TextView::insertText(const std::string& text) {
  if (!editing_) return;
  // Holds the view while the edit runs its callbacks, which may release it.
  std::shared_ptr<View> self = shared_from_this();
  TextInput::insertText(text);
}

void TextView::deleteBackward() {
  if (!editing_) return;
  std::shared_ptr<View> self = shared_from_this();
  if (auto d = delegate(); d && !d->textViewShouldDeleteBackward(*this)) return;
  TextInput::deleteBackward();
}

bool TextView::textInputShouldChange(TextRange range, const std::string& replacement) {
  auto d = delegate();
  return !d || d->textViewShouldChangeText(*this, range, replacement);
}

void TextView::textInputDidChange() {
  restartBlink();
  // A deletion can shrink the content, so the offset is clamped before the caret is scrolled into
  // view. The delegate and observers come last and see the settled state.
  setContentOffset(offset_);
  scrollRangeToVisible(selectedRange());
  setNeedsDisplay();
  if (auto d = delegate()) d->textViewDidChange(*this);
  post(TextViewTextDidChangeNotification);
}

void TextView::textInputSelectionDidChange() {
  restartBlink();
  scrollRangeToVisible(selectedRange());
  setNeedsDisplay();
  // Selection changes reach the delegate only; no notification is posted for them.
  if (auto d = delegate()) d->textViewDidChangeSelection(*this);
}

// ---- touches -----------------------------------------------------------------------------------------------------

void TextView::touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent&) {
  if (touches.empty()) return;
  touchStart_ = touches.front()->locationInView(this);
  dragged_ = false;
  // -1 means no selection drag is under way, so touchesMoved scrolls instead. A touch while
  // editing sets the anchor, except during composition.
  dragAnchor_ = -1;
  if (editing_ && !hasMarkedText()) {
    dragAnchor_ = indexAt(touchStart_);
    setSelectedRange({dragAnchor_, 0});
  }
}

void TextView::touchesMoved(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent&) {
  if (touches.empty()) return;
  const Touch& t = *touches.front();
  const Point p = t.locationInView(this);
  // A move of (3, 4) is 5 points and still a tap; (5, 5) is about 7.07 and a drag. The flag stays
  // set even if the finger comes back.
  if (std::hypot(p.x - touchStart_.x, p.y - touchStart_.y) > 6) dragged_ = true;
  if (dragAnchor_ >= 0) {
    const std::int64_t i = indexAt(p);
    // The drag may run backwards: anchor 10 and index 4 select {4, 6}.
    setSelectedRange({std::min(i, dragAnchor_), std::abs(i - dragAnchor_)});
  } else if (dragged_) {
    const Point prev = t.previousLocationInView(this);
    // The content follows the finger: moving up 12 points raises the offset by 12.
    setContentOffset({0, offset_.y - (p.y - prev.y)});
  }
}

void TextView::touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent&) {
  if (touches.empty()) return;
  const Point p = touches.front()->locationInView(this);
  dragAnchor_ = -1;
  if (!dragged_ && !editing_ && editable_ && bounds().contains(p)) {
    // The caret is placed only if focus was granted, as the delegate can refuse editing.
    if (becomeFirstResponder()) setSelectedRange({indexAt(p), 0});
  }
}

}  // namespace views
