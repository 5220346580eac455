/*
 * Draws and edits one line of text, with a placeholder, border, clear button, blinking caret and
 * selection. Drawing, caret placement, touch mapping and scrolling share one geometry:
 * currentTextRect() gives the visible area, layout() the unwrapped line, and alignmentOffset() and
 * scrollX_ shift that line inside the area. Edits go through TextInput, whose textInput... hooks
 * are overridden here to ask the delegate, refresh the caret and announce the change. The editing_
 * flag is set and cleared by the first-responder callbacks and governs the caret, scrolling, key
 * edits and the clear button, so it must change before the code that reads it runs.
 */
#include "platform/views/TextField.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Button.h"
#include "platform/views/Gesture.h"
#include "platform/views/Internal.h"
#include "platform/views/Keyboard.h"
#include "platform/views/Painter.h"
#include "platform/views/Window.h"

namespace views {

namespace {
constexpr double kClearSize = 19;
constexpr double kClearMargin = 5;
const Color kPlaceholderColor = Color::white(0.7);

// The image is drawn on the first call and shared by every field afterwards.
Image clearImage() {
  static const Image img = Image::draw({kClearSize, kClearSize}, 2, false, [](Painter& p) {
    p.setFillColor(Color::white(0.75));
    p.fillEllipse({0, 0, kClearSize, kClearSize});
    p.setStrokeColor(Color::white());
    p.setLineWidth(1.6);
    p.setLineCap(LineCap::Round);
    p.drawLine({6, 6}, {13, 13});
    p.drawLine({13, 6}, {6, 13});
  });
  return img;
}
}  // namespace

TextField::TextField() : TextField(Rect{}) {}

TextField::TextField(const Rect& frame) : Control(frame), clearButton_(std::make_shared<Button>()) {
  setContentVerticalAlignment(ContentVerticalAlignment::Center);
  clearButton_->setImage(clearImage());
  clearButton_->setHidden(true);
  clearButton_->addTarget(
      [this](Control&, ControlEvent) {
        // The button can show while the field is not being edited (UnlessEditing, Always), so a
        // tap starts editing first. clear() runs whether or not that succeeded.
        if (!editing_) becomeFirstResponder();
        clear();
      },
      ControlEvent::TouchUpInside);
  addSubview(clearButton_);
}

TextField::~TextField() {
  stopBlink();
  // Destroyed while editing: the keyboard goes down as if editing had ended.
  if (editing_) Keyboard::shared().inputDidEnd(*this);
}

// ---- properties --------------------------------------------------------------------------------------------------

void TextField::setText(const std::string& text) {
  std::u16string s = foundation::str::toUtf16(text);
  // Each break character becomes one space, so the length stays the same and "\r\n" gives two
  // spaces. The layout keeps a single line, so text after a break would not be shown.
  for (auto& c : s)
    if (c == u'\n' || c == u'\r') c = u' ';
  resetText(s);
  scrollCaretIntoView();
  setNeedsLayout();
  setNeedsDisplay();
}

void TextField::setPlaceholder(const std::optional<std::string>& p) {
  placeholder_ = p;
  // drawRect prefers the attributed placeholder when there is one, so an old one would hide the
  // new plain text.
  attributedPlaceholder_.reset();
  setNeedsDisplay();
}

void TextField::setAttributedPlaceholder(const std::optional<AttributedString>& p) {
  attributedPlaceholder_ = p;
  // The plain copy must be kept in step: drawRect tests it to decide whether to draw a placeholder
  // at all, and accessibilityText returns it.
  placeholder_ = p ? std::optional<std::string>(p->text()) : std::nullopt;
  setNeedsDisplay();
}

void TextField::setFont(const Font& f) {
  font_ = f;
  setNeedsDisplay();
}

void TextField::setTextColor(const Color& c) {
  textColor_ = c;
  setNeedsDisplay();
}

void TextField::setTextAlignment(TextAlignment a) {
  alignment_ = a;
  setNeedsDisplay();
}

void TextField::setBorderStyle(TextBorderStyle s) {
  border_ = s;
  setNeedsLayout();
  setNeedsDisplay();
}

void TextField::setClearButtonMode(TextFieldViewMode m) {
  clearMode_ = m;
  setNeedsLayout();
  setNeedsDisplay();
}

void TextField::setSecureTextEntry(bool s) {
  TextInput::setSecureTextEntry(s);
  setNeedsDisplay();
}

void TextField::stateDidChange() {
  if (!isEnabled() && editing_) resignFirstResponder();
  Control::stateDidChange();
}

// The answer depends on the text being empty or not, on the mode and on editing_. A change to any
// of them needs setNeedsLayout(), because layoutSubviews is where the button is shown or hidden.
bool TextField::clearButtonShown() const {
  if (length() == 0) return false;
  switch (clearMode_) {
    case TextFieldViewMode::Never: return false;
    case TextFieldViewMode::WhileEditing: return editing_;
    case TextFieldViewMode::UnlessEditing: return !editing_;
    case TextFieldViewMode::Always: return true;
  }
  return false;
}

// Returns false only when the delegate refuses. The delegate is asked even for an empty field,
// which then returns true without announcing a change.
bool TextField::clear() {
  if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return false;
  if (length() == 0) return true;
  resetText(u"");
  textInputDidChange();
  return true;
}

// The std::any holds exactly a TextField*, so an observer must cast to that type; a cast to View*
// or Control* would fail.
void TextField::post(const char* name) {
  foundation::NotificationCenter::defaultCenter().post(name, std::any(static_cast<TextField*>(this)), nullptr,
                                                       static_cast<const View*>(this));
}

// ---- geometry ----------------------------------------------------------------------------------------------------

Rect TextField::textRectForBounds(const Rect& b) const {
  const double pad = border_ == TextBorderStyle::None ? 0 : 7;
  Rect r = b.inset({0, pad, 0, pad});
  // In a bordered field 200 wide, the text gets 200 - 14 = 186, or 162 while the clear button
  // shows. The clamp below keeps a very narrow field from getting a negative width.
  if (clearButtonShown()) r.size.width -= kClearSize + kClearMargin;
  r.size.width = std::max(0.0, r.size.width);
  return r;
}

Rect TextField::editingRectForBounds(const Rect& b) const { return textRectForBounds(b); }

Rect TextField::clearButtonRectForBounds(const Rect& b) const {
  return {b.maxX() - kClearMargin - kClearSize, b.midY() - kClearSize / 2, kClearSize, kClearSize};
}

Rect TextField::currentTextRect() const {
  return editing_ ? editingRectForBounds(bounds()) : textRectForBounds(bounds());
}

// The container is left unbounded, so the line keeps its natural width and can be scrolled rather
// than cut. Alignment is not passed on, since alignmentOffset() applies it. Callers ask for the
// layout repeatedly, which is cheap while TextLayout::make finds it in its cache.
std::shared_ptr<const TextLayout> TextField::layout() const {
  AttributedString s(foundation::str::toUtf8(displayText()));
  if (auto m = markedTextRange()) {
    TextAttributes a;
    a.underline = true;
    s.addAttributes(*m, a);
  }
  TextLayout::Options o;
  o.maxLines = 1;
  o.lineBreakMode = LineBreakMode::Clip;
  o.font = font_;
  o.color = textColor_;
  return TextLayout::make(s, o);
}

double TextField::alignmentOffset(double textWidth, double rectWidth) const {
  // Text that overflows starts at the left edge whatever the alignment, and scrollX_ alone moves
  // it. Text 100 wide in a 162 area shifts by 31 when centred and by 62 when right-aligned;
  // Natural and Justified act as left.
  if (textWidth >= rectWidth) return 0;
  switch (alignment_) {
    case TextAlignment::Center: return (rectWidth - textWidth) / 2;
    case TextAlignment::Right: return rectWidth - textWidth;
    default: return 0;
  }
}

Rect TextField::caretRectInView() const {
  const Rect tr = currentTextRect();
  const auto l = layout();
  const double lineH = font_.lineHeight();
  const double originX = tr.x() + alignmentOffset(l->usedSize().width, tr.width()) - scrollX_;
  const double y = tr.y() + (tr.height() - lineH) / 2;
  double x = 0;
  // This uses the start of the selection while scrollCaretIntoView uses its end. The two agree
  // whenever the caret is drawn, as drawRect shows it only for an empty selection.
  if (length() > 0) x = l->caretRect(selectedRange().location).x();
  return {originX + x, y, 2, lineH};
}

std::int64_t TextField::indexAt(Point p) const {
  if (length() == 0) return 0;
  const Rect tr = currentTextRect();
  const auto l = layout();
  const double originX = tr.x() + alignmentOffset(l->usedSize().width, tr.width()) - scrollX_;
  // The height passed is always the middle of the line, so only the horizontal position counts and
  // a drag may stray above or below the field.
  return l->caretIndexAt({p.x - originX, l->usedSize().height / 2});
}

void TextField::scrollCaretIntoView() {
  const Rect tr = currentTextRect();
  const auto l = layout();
  const double textW = l->usedSize().width;
  // Outside editing, or when the text fits, the line goes back to its start.
  if (!editing_ || textW <= tr.width()) {
    scrollX_ = 0;
    return;
  }
  const double caretX = length() > 0 ? l->caretRect(selectedRange().end()).x() : 0;
  // The 2 points are the caret's width. With an area of 162 and the caret at 300, the scroll
  // becomes 300 - 162 + 2 = 140, which puts the caret at 160 to 162. Moving it back to 100 then
  // makes the next line set the scroll to 100.
  if (caretX - scrollX_ > tr.width() - 2) scrollX_ = caretX - tr.width() + 2;
  if (caretX - scrollX_ < 0) scrollX_ = caretX;
  // After a deletion the old scroll may be too large. If the text shrinks from 300 to 200 in that
  // area, 140 is lowered to 40, so no gap wider than the caret opens at the right.
  scrollX_ = std::clamp(scrollX_, 0.0, std::max(0.0, textW - tr.width() + 2));
}

void TextField::layoutSubviews() {
  clearButton_->setFrame(clearButtonRectForBounds(bounds()));
  clearButton_->setHidden(!clearButtonShown());
}

Size TextField::sizeThatFits(Size) const {
  const double pad = border_ == TextBorderStyle::None ? 0 : 7;
  // The last 2 points leave room for the caret after the text. A text width of 100.3 with a border
  // gives 101 + 14 + 2 = 117, plus 24 when the clear button shows. The proposed size is ignored.
  double w = std::ceil(layout()->usedSize().width) + 2 * pad + 2;
  if (clearButtonShown()) w += kClearSize + kClearMargin;
  double h = std::ceil(font_.lineHeight()) + (border_ == TextBorderStyle::None ? 0 : 8);
  return {w, h};
}

std::optional<std::string> TextField::accessibilityText() const {
  if (length() > 0) return foundation::str::toUtf8(displayText());
  return placeholder_;
}

// ---- drawing -----------------------------------------------------------------------------------------------------

void TextField::drawRect(Painter& p, const Rect&) {
  const Rect b = bounds();
  switch (border_) {
    case TextBorderStyle::None: break;
    case TextBorderStyle::Line:
      p.setStrokeColor(Color::black());
      p.setLineWidth(1);
      // The inset is half the line width, which keeps the whole stroke inside the bounds.
      p.strokeRect(b.insetBy(0.5, 0.5));
      break;
    case TextBorderStyle::Bezel:
      p.setStrokeColor(Color::gray());
      p.setLineWidth(1);
      p.strokeRect(b.insetBy(0.5, 0.5));
      break;
    case TextBorderStyle::RoundedRect:
      p.setFillColor(Color::white());
      p.fillRoundedRect(b, 5);
      p.setStrokeColor(Color::white(0.8));
      p.setLineWidth(0.5);
      p.strokeRoundedRect(b.insetBy(0.25, 0.25), 5);
      break;
  }

  const Rect tr = currentTextRect();
  const double lineH = font_.lineHeight();
  const double y = tr.y() + (tr.height() - lineH) / 2;
  p.save();
  // Scrolled text extends past the area and would otherwise run over the border and the clear
  // button.
  p.clipToRect(tr);
  if (length() == 0) {
    if (placeholder_ && !placeholder_->empty()) {
      const Rect pr = placeholderRectForBounds(b);
      if (attributedPlaceholder_) {
        // The field's font and placeholder colour go on first and the runs are merged over them,
        // so a run that sets no font or colour still gets these.
        AttributedString s(attributedPlaceholder_->text(), TextAttributes{font_, kPlaceholderColor, {}, {}, false});
        for (const auto& run : attributedPlaceholder_->runs()) s.addAttributes(run.range, run.attributes);
        p.drawText(s, {pr.x(), y, pr.width(), lineH}, 1);
      } else {
        p.drawText(*placeholder_, {pr.x(), y, pr.width(), lineH}, font_, kPlaceholderColor, alignment_, 1,
                   LineBreakMode::TruncateTail);
      }
    }
  } else {
    const auto l = layout();
    const double originX = tr.x() + alignmentOffset(l->usedSize().width, tr.width()) - scrollX_;
    const TextRange sel = selectedRange();
    // The highlight is painted before the text so that the glyphs stay on top. It is left out
    // during composition, when the marked text is underlined instead.
    if (editing_ && sel.length > 0 && !hasMarkedText()) {
      p.setFillColor(detail::kSelectionColor);
      for (const Rect& r : l->rectsForRange(sel)) p.fillRect(r.offsetBy(originX, y));
    }
    l->draw(p, {originX, y});
  }
  // The clip ends here, so the caret drawn next is not cut at the edge of the text area.
  p.restore();
  if (editing_ && caretOn_ && selectedRange().length == 0) {
    p.setFillColor(detail::kCaretColor);
    p.fillRect(caretRectInView());
  }
}

// ---- blinking ----------------------------------------------------------------------------------------------------

void TextField::restartBlink() {
  // The caret is shown at once after every edit or move, and the new timer gives it a full 500 ms
  // before it first goes out.
  caretOn_ = true;
  stopBlink();
  if (!editing_) return;
  // The timer holds only a weak reference, so it does not keep the field alive.
  auto weak = foundation::weak_this(this);
  blink_ = dispatch::Timer::start(dispatch::mainQueue(), std::chrono::milliseconds(500), [weak] {
    if (auto v = weak.lock()) {
      v->caretOn_ = !v->caretOn_;
      v->setNeedsDisplay();
    }
  });
}

void TextField::stopBlink() {
  if (blink_) blink_->cancel();
  blink_.reset();
}

// ---- responder and input -----------------------------------------------------------------------------------------

bool TextField::canBecomeFirstResponder() const {
  // A field already being edited agrees without asking the delegate again.
  if (editing_) return true;
  if (!isEnabled() || isHidden()) return false;
  auto d = delegate();
  return !d || d->textFieldShouldBeginEditing(const_cast<TextField&>(*this));
}

bool TextField::canResignFirstResponder() const {
  if (!editing_) return true;
  auto d = delegate();
  return !d || d->textFieldShouldEndEditing(const_cast<TextField&>(*this));
}

void TextField::didBecomeFirstResponder() {
  // The delegate, the actions or an observer may drop the last outside reference, so this one
  // keeps the field alive until the method ends.
  std::shared_ptr<View> self = shared_from_this();
  // Set first because restartBlink() starts no timer, and scrollCaretIntoView() resets the scroll,
  // while this is false.
  editing_ = true;
  if (clearsOnBegin_ && length() > 0) resetText(u"");
  setSelectedRange({length(), 0});
  restartBlink();
  scrollCaretIntoView();
  setNeedsLayout();
  setNeedsDisplay();
  if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
  sendActions(ControlEvent::EditingDidBegin);
  post(TextFieldTextDidBeginEditingNotification);
  Keyboard::shared().inputDidBegin(*this);
}

void TextField::didResignFirstResponder() {
  std::shared_ptr<View> self = shared_from_this();
  // Composition ends while editing_ is still true; the delegate, actions and observers hear of the
  // end only once it is false.
  if (hasMarkedText()) unmarkText();
  editing_ = false;
  stopBlink();
  scrollX_ = 0;
  setNeedsLayout();
  setNeedsDisplay();
  if (auto d = delegate()) d->textFieldDidEndEditing(*this);
  sendActions(ControlEvent::EditingDidEnd);
  post(TextFieldTextDidEndEditingNotification);
  Keyboard::shared().inputDidEnd(*this);
}

void TextField::willMoveToWindow(Window* newWindow) {
  if (editing_ && newWindow != window()) resignFirstResponder();
}

bool TextField::keyPressed(Key key) {
  switch (key) {
    case Key::Return: {
      std::shared_ptr<View> self = shared_from_this();
      // During composition, Return only accepts the marked text; the delegate is not asked and
      // editing goes on.
      if (hasMarkedText()) {
        unmarkText();
        return true;
      }
      auto d = delegate();
      if (d && !d->textFieldShouldReturn(*this)) return true;
      // Read before the actions are sent, so a handler that removes its own target does not change
      // the outcome. Editing ends here only if something was registered for this event.
      const bool endOnExit = any(allControlEvents() & ControlEvent::EditingDidEndOnExit);
      sendActions(ControlEvent::EditingDidEndOnExit);
      if (endOnExit) resignFirstResponder();
      return true;
    }
    case Key::Delete: deleteBackward(); return true;
    case Key::Left: moveCaret(-1); return true;
    case Key::Right: moveCaret(1); return true;
    case Key::Escape:
      // Without marked text the key is reported as not handled.
      if (!hasMarkedText()) return false;
      cancelMarkedText();
      return true;
    default: return false;
  }
}

void TextField::insertText(const std::string& text) {
  if (!editing_) return;
  std::shared_ptr<View> self = shared_from_this();
  TextInput::insertText(text);
}

void TextField::deleteBackward() {
  if (!editing_) return;
  std::shared_ptr<View> self = shared_from_this();
  if (auto d = delegate(); d && !d->textFieldShouldDeleteBackward(*this)) return;
  TextInput::deleteBackward();
}

bool TextField::textInputShouldChange(TextRange range, const std::string& replacement) {
  auto d = delegate();
  return !d || d->textFieldShouldChangeCharacters(*this, range, replacement);
}

// clear() calls this too, possibly outside editing, in which case no blink timer starts. The
// layout pass is needed because the text may have become empty or stopped being so, which decides
// whether the clear button shows.
void TextField::textInputDidChange() {
  restartBlink();
  scrollCaretIntoView();
  setNeedsLayout();
  setNeedsDisplay();
  sendActions(ControlEvent::EditingChanged);
  post(TextFieldTextDidChangeNotification);
}

// Moving the selection leaves the text as it was, so there is no layout pass, action or
// notification.
void TextField::textInputSelectionDidChange() {
  restartBlink();
  scrollCaretIntoView();
  setNeedsDisplay();
}

// ---- touches -----------------------------------------------------------------------------------------------------

bool TextField::beginTracking(const Touch& touch) {
  // -1 means no selection drag is under way. It stays so when the field is not being edited or has
  // marked text, and continueTracking then leaves the selection alone.
  dragAnchor_ = -1;
  if (editing_ && !hasMarkedText()) {
    dragAnchor_ = indexAt(touch.locationInView(this));
    setSelectedRange({dragAnchor_, 0});
  }
  return true;
}

bool TextField::continueTracking(const Touch& touch) {
  if (dragAnchor_ >= 0) {
    const std::int64_t i = indexAt(touch.locationInView(this));
    // The drag may go either way from the anchor: with the anchor at 5, index 2 selects {2, 3} and
    // index 8 selects {5, 3}.
    setSelectedRange({std::min(i, dragAnchor_), std::abs(i - dragAnchor_)});
  }
  return true;
}

void TextField::endTracking(const Touch& touch) {
  const bool inside = bounds().contains(touch.locationInView(this));
  dragAnchor_ = -1;
  // Editing starts when the touch lifts inside the field, so sliding off before lifting does not
  // start it.
  if (inside && !editing_) becomeFirstResponder();
}

}  // namespace views
