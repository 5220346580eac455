/*
 * Keeps an input's text in UTF-16 together with its selection and any running composition, and
 * turns keys, input-method calls, clipboard commands and drags into changes of that state. Typing,
 * deleting, cutting and pasting end in replaceByUser, which asks the owner, edits the text and
 * then calls the change hooks. A composition instead writes straight into the text through
 * setMarkedText, and the owner is asked when insertText commits it. Caret moves and drags go
 * through setSelectedRange, which clamps them. Between beginEditingSession and endEditingSession a
 * timer toggles the flag that drawCaret reads.
 */
#include "platform/views/TextInput.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Internal.h"
#include "platform/views/Painter.h"

namespace views {

namespace {
// One value shared by every input, built on first use.
std::string& languageSetting() {
  static std::string lang = "zh-Hans";
  return lang;
}
bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
}  // namespace

TextInput::TextInput() = default;
TextInput::~TextInput() { stopBlink(); }

const std::string& TextInput::inputLanguage() { return languageSetting(); }
void TextInput::setInputLanguage(const std::string& language) { languageSetting() = language; }

std::string TextInput::text() const { return foundation::str::toUtf8(text_); }

std::string TextInput::markedText() const {
  if (!marked_) return {};
  return foundation::str::toUtf8(std::u16string_view(text_).substr(marked_->location, marked_->length));
}

// A negative length counts as zero, and a range that cuts a surrogate pair grows to take in the
// whole pair. With a pair at units 1 and 2 of a four-unit text, {2, 1} becomes {1, 2}.
TextRange TextInput::clampRange(TextRange r) const {
  const std::int64_t n = length();
  std::int64_t start = std::clamp<std::int64_t>(r.location, 0, n);
  std::int64_t end = std::clamp<std::int64_t>(r.location + std::max<std::int64_t>(r.length, 0), start, n);
  // Never leave half of a surrogate pair on either side.
  if (start > 0 && start < n && isLow(text_[start]) && isHigh(text_[start - 1])) --start;
  if (end > 0 && end < n && isLow(text_[end]) && isHigh(text_[end - 1])) ++end;
  return {start, end - start};
}

void TextInput::setSelectedRange(TextRange range) {
  const TextRange r = clampRange(range);
  // An unchanged selection returns here, so the hook runs for real moves only.
  if (r == selection_) return;
  selection_ = r;
  textInputSelectionDidChange();
}

void TextInput::selectAll() { setSelectedRange({0, length()}); }

// Positions are UTF-16 units while steps are graphemes, so one step can cross several units. The
// finder answers -1 when it has no boundary to give, which becomes the start of the text.
std::int64_t TextInput::previousBoundary(std::int64_t pos) const {
  if (pos <= 0) return 0;
  const QString s = QString::fromUtf16(text_.data(), static_cast<qsizetype>(text_.size()));
  QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
  f.setPosition(static_cast<qsizetype>(std::min(pos, length())));
  const qsizetype p = f.toPreviousBoundary();
  return p < 0 ? 0 : p;
}

std::int64_t TextInput::nextBoundary(std::int64_t pos) const {
  if (pos >= length()) return length();
  const QString s = QString::fromUtf16(text_.data(), static_cast<qsizetype>(text_.size()));
  QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
  f.setPosition(static_cast<qsizetype>(std::max<std::int64_t>(pos, 0)));
  const qsizetype p = f.toNextBoundary();
  return p < 0 ? length() : p;
}

// Calls no hook, so a caller that needs a redraw or a caret update has to see to it.
void TextInput::resetText(const std::u16string& text) {
  text_ = text;
  marked_.reset();
  replacedByComposition_.clear();
  selection_ = {length(), 0};
}

bool TextInput::replaceByUser(TextRange range, const std::u16string& replacement) {
  range = clampRange(range);
  if (!textInputShouldChange(range, foundation::str::toUtf8(replacement))) return false;
  // The owner may have changed the text while asked; keep the range valid.
  range = clampRange(range);
  text_.replace(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length), replacement);
  // The caret lands after the new text: replacing {1, 2} with three units puts it at 4. Text and
  // selection are both final before either hook runs, so a hook can read them together.
  selection_ = {range.location + static_cast<std::int64_t>(replacement.size()), 0};
  textInputDidChange();
  textInputSelectionDidChange();
  return true;
}

void TextInput::insertText(const std::string& utf8) {
  std::u16string s = foundation::str::toUtf16(utf8);
  if (!acceptsLineBreaks()) {
    // Swapped one for one, so the length stays the same and a CR LF pair gives two spaces.
    for (auto& c : s)
      if (c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029) c = u' ';
  } else {
    // CR LF becomes a plain LF.
    std::erase(s, u'\r');
  }
  if (marked_) {
    // Commit: the composition is replaced by the committed text in one asked change; a refusal drops it.
    const TextRange range = *marked_;
    // Cleared before the owner is asked, so its hooks already see an input without a composition,
    // though the pre-edit text is still in place.
    marked_.reset();
    const std::u16string replaced = std::move(replacedByComposition_);
    replacedByComposition_.clear();
    if (!replaceByUser(range, s)) {
      // Refused: the text is as before the composition, including a selection it had replaced.
      text_.replace(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length), replaced);
      selection_ = {range.location, static_cast<std::int64_t>(replaced.size())};
      // The last announced text still held the composition, so going back is announced as a change
      // too.
      textInputDidChange();
      textInputSelectionDidChange();
    }
    return;
  }
  // Empty text with a selection goes on and deletes it, which Cut relies on.
  if (s.empty() && selection_.length == 0) return;
  replaceByUser(selection_, s);
}

void TextInput::deleteBackward() {
  if (marked_) {
    // Inside a composition the key edits the pre-edit text.
    const std::int64_t end = marked_->end();
    // The step back stops at the start of the marked text, so a grapheme that joins with the text
    // before it cannot pull that text in. With {3, 2} marked, end is 5 and start is normally 4,
    // which leaves one unit composed.
    const std::int64_t start = std::max(marked_->location, previousBoundary(end));
    std::u16string rest = text_.substr(marked_->location, start - marked_->location);
    setMarkedText(foundation::str::toUtf8(rest));
    return;
  }
  TextRange range = selection_;
  if (range.length == 0) {
    if (range.location == 0) return;  // nothing before the caret: nothing to change, nothing to ask
    const std::int64_t start = previousBoundary(range.location);
    range = {start, range.location - start};
  }
  replaceByUser(range, u"");
}

void TextInput::setMarkedText(const std::string& utf8, std::optional<TextRange> selected) {
  std::u16string s = foundation::str::toUtf16(utf8);
  const TextRange range = marked_ ? *marked_ : selection_;
  // Saved when the composition starts and before the text is overwritten; later updates replace
  // pre-edit text, which must not be saved. In "abcd" with {1, 2} selected, composing "xy" saves
  // "bc" and gives "axyd".
  if (!marked_) replacedByComposition_ = text_.substr(selection_.location, selection_.length);
  text_.replace(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length), s);
  const auto n = static_cast<std::int64_t>(s.size());
  if (n == 0) {
    marked_.reset();
    replacedByComposition_.clear();
    selection_ = {range.location, 0};
  } else {
    marked_ = TextRange{range.location, n};
    TextRange within = selected.value_or(TextRange{n, 0});
    // `selected` counts from the start of the marked text: for n = 3, {1, 9} is cut to {1, 2},
    // then shifted by range.location.
    within.location = std::clamp<std::int64_t>(within.location, 0, n);
    within.length = std::clamp<std::int64_t>(within.length, 0, n - within.location);
    selection_ = {range.location + within.location, within.length};
  }
  textInputDidChange();
  textInputSelectionDidChange();
}

void TextInput::unmarkText() {
  if (!marked_) return;
  // Goes through the virtual insertText, so an override sees this commit like typed text.
  insertText(markedText());
}

void TextInput::cancelMarkedText() {
  if (!marked_) return;
  // Abandoned: the composition goes and a selection it had replaced comes back.
  const std::u16string replaced = std::move(replacedByComposition_);
  // Range and saved text are both taken first, because setMarkedText("") resets them.
  const TextRange range = *marked_;
  setMarkedText("");
  if (replaced.empty()) return;
  text_.insert(static_cast<std::size_t>(range.location), replaced);
  selection_ = {range.location, static_cast<std::int64_t>(replaced.size())};
  textInputDidChange();
  textInputSelectionDidChange();
}

void TextInput::moveCaret(int direction, bool extend) {
  if (marked_) return;  // the input method owns the caret while composing
  if (extend) {
    // The anchor is the selection's start; the moving end is its end.
    const std::int64_t anchor = selection_.location;
    std::int64_t head = selection_.end();
    head = direction < 0 ? previousBoundary(head) : nextBoundary(head);
    if (head < anchor) head = anchor;
    // From {2, 3}, a step left over a one-unit character gives {2, 2}. The head stops at the
    // anchor, so the range never turns round.
    setSelectedRange({anchor, head - anchor});
    return;
  }
  if (selection_.length > 0) {
    // Collapsing uses up the key press: {2, 3} goes to 2 or 5 without a further step.
    setSelectedRange({direction < 0 ? selection_.location : selection_.end(), 0});
    return;
  }
  const std::int64_t p = direction < 0 ? previousBoundary(selection_.location) : nextBoundary(selection_.location);
  setSelectedRange({p, 0});
}

bool TextInput::performEditingCommand(EditingCommand command) {
  // Without a GUI application there is no clipboard, and copy, cut and paste return false.
  QClipboard* clipboard =
      qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
  switch (command) {
    case EditingCommand::SelectAll:
      if (marked_) return false;
      selectAll();
      return true;
    case EditingCommand::Copy:
    case EditingCommand::Cut: {
      if (secure_ || marked_ || selection_.length == 0 || !clipboard) return false;
      const std::u16string part = text_.substr(selection_.location, selection_.length);
      clipboard->setText(QString::fromUtf16(part.data(), static_cast<qsizetype>(part.size())));
      if (command == EditingCommand::Cut) insertText("");
      return true;
    }
    case EditingCommand::Paste: {
      if (!clipboard) return false;
      const std::string s = clipboard->text().toStdString();
      if (s.empty()) return false;
      // While composing, this commits the pasted text in place of the marked text.
      insertText(s);
      return true;
    }
    case EditingCommand::MoveToStart:
      if (marked_) return false;
      setSelectedRange({0, 0});
      return true;
    case EditingCommand::MoveToEnd:
      if (marked_) return false;
      setSelectedRange({length(), 0});
      return true;
    // moveCaret ignores the call while composing, so the result is read from marked_.
    case EditingCommand::SelectLeft: moveCaret(-1, true); return !marked_;
    case EditingCommand::SelectRight: moveCaret(1, true); return !marked_;
  }
  return false;
}

std::u16string TextInput::displayText() const {
  if (!secure_) return text_;
  // One output unit per text unit keeps ranges valid for the layout: a letter and a surrogate pair
  // give bullet, bullet, zero-width space.
  std::u16string out(text_.size(), u'\u2022');
  for (std::size_t i = 1; i < text_.size(); ++i)
    if (isLow(text_[i]) && isHigh(text_[i - 1])) out[i] = u'\u200B';
  return out;
}

// ---- the editing session ------------------------------------------------------------------------------------------

void TextInput::beginEditingSession() {
  // Must be set first, since restartBlink starts no timer while this is false.
  editing_ = true;
  restartBlink();
}

void TextInput::endEditingSession() {
  // The commit runs while editing_ is still true, so its hooks see an active session. stopBlink
  // comes last and also ends a timer that such a hook restarted.
  if (hasMarkedText()) unmarkText();
  editing_ = false;
  stopBlink();
}

void TextInput::restartBlink() {
  caretOn_ = true;
  stopBlink();
  if (!editing_) return;
  // The view and this input are one object: the view held weakly keeps the timer from outliving either.
  auto weak = foundation::weak_this(&textInputView());
  // The old timer is already cancelled, so the caret stays lit for a full 500 ms after each
  // restart.
  blink_ = dispatch::Timer::start(dispatch::mainQueue(), std::chrono::milliseconds(500), [this, weak] {
    if (auto view = weak.lock()) {
      caretOn_ = !caretOn_;
      view->setNeedsDisplay();
    }
  });
}

void TextInput::stopBlink() {
  if (blink_) blink_->cancel();
  blink_.reset();
}

void TextInput::drawEditedText(Painter& p, const TextLayout& layout, Point origin) const {
  const TextRange sel = selectedRange();
  // Filled before the text is drawn, so the glyphs lie on top of the highlight.
  if (editing_ && sel.length > 0 && !hasMarkedText()) {
    p.setFillColor(detail::kSelectionColor);
    for (const Rect& r : layout.rectsForRange(sel)) p.fillRect(r.offsetBy(origin.x, origin.y));
  }
  layout.draw(p, origin);
}

void TextInput::drawCaret(Painter& p) const {
  if (!editing_ || !caretOn_ || selectedRange().length != 0) return;
  p.setFillColor(detail::kCaretColor);
  p.fillRect(caretRectInView());
}

bool TextInput::editingKeyPressed(Key key) {
  switch (key) {
    // Delete, left and right count as handled even when nothing changes, for instance at the start
    // of the text.
    case Key::Delete: deleteBackward(); return true;
    case Key::Left: moveCaret(-1); return true;
    case Key::Right: moveCaret(1); return true;
    case Key::Escape:
      if (!hasMarkedText()) return false;
      cancelMarkedText();
      return true;
    default: return false;
  }
}

void TextInput::pressAt(std::int64_t index) {
  // Dropped before the checks, so a press that is ignored leaves no old anchor for dragTo.
  dragAnchor_ = -1;
  if (!editing_ || hasMarkedText()) return;
  dragAnchor_ = index;
  setSelectedRange({index, 0});
}

void TextInput::dragTo(std::int64_t index) {
  if (dragAnchor_ < 0) return;
  // Works on both sides of the anchor: from 5, a drag to 2 selects {2, 3} and a drag to 8 selects
  // {5, 3}.
  setSelectedRange({std::min(index, dragAnchor_), std::abs(index - dragAnchor_)});
}

}  // namespace views
