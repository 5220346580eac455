#pragma once
// The editing core shared by text fields and text views: the text (UTF-16, like every index the app uses), the
// selection, the marked text of an input-method composition, and the user's editing operations. A view that edits
// text derives from View (or Control) and from TextInput; the window routes key and input-method events, the test
// driver and the soft keyboard reach the first responder through this interface.
//
// Composition: setMarkedText puts the pre-edit text into the text (text() includes it, marked underlined) without
// asking the owner; committing (insertText while composing, or unmarkText) asks textInputShouldChange once with
// the marked range and the committed text, and a refused commit drops the composition. Cancelling drops it too.
// A selection that a composition replaced comes back when the commit is refused or the composition cancelled.
#include <memory>
#include <optional>
#include <string>

#include "platform/views/Geometry.h"
#include "platform/views/Text.h"
#include "platform/views/View.h"

namespace dispatch {
class Timer;
}

namespace views {

class Painter;

enum class KeyboardType {
  Default,
  ASCIICapable,
  NumbersAndPunctuation,
  URL,
  NumberPad,
  PhonePad,
  NamePhonePad,
  EmailAddress,
  DecimalPad,
  WebSearch
};
enum class ReturnKeyType { Default, Go, Join, Next, Route, Search, Send, Done, Continue };
enum class AutocapitalizationType { None, Words, Sentences, AllCharacters };
// Standard editing commands, from keyboard shortcuts.
enum class EditingCommand { SelectAll, Copy, Cut, Paste, MoveToStart, MoveToEnd, SelectLeft, SelectRight };

class TextInput {
 public:
  TextInput();
  virtual ~TextInput();
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;

  // The view that edits (the first responder).
  virtual View& textInputView() = 0;

  // --- content ---
  std::string text() const;
  const std::u16string& utf16Text() const { return text_; }
  std::int64_t length() const { return static_cast<std::int64_t>(text_.size()); }
  // The selection; a caret is a selection of length 0.
  TextRange selectedRange() const { return selection_; }
  // Clamped to the text, never splitting a surrogate pair.
  void setSelectedRange(TextRange range);
  void selectAll();
  bool hasMarkedText() const { return marked_.has_value(); }
  std::optional<TextRange> markedTextRange() const { return marked_; }
  std::string markedText() const;

  // --- the user's editing (keyboard, input method, test driver, soft keyboard) ---
  // Types `text` in place of the selection (or commits a composition as `text`), asking textInputShouldChange.
  virtual void insertText(const std::string& text);
  // Deletes the selection or the character (grapheme) before the caret. Every delete key comes here, also in an
  // empty input, so an override sees them all; the default asks textInputShouldChange for a real deletion only.
  virtual void deleteBackward();
  // Starts or updates a composition; `selected` is within the marked text (default: caret at its end). An empty
  // text cancels the composition.
  void setMarkedText(const std::string& text, std::optional<TextRange> selected = std::nullopt);
  // Commits the composition as it stands.
  void unmarkText();
  // Drops the composition.
  void cancelMarkedText();
  // Caret movement by grapheme (left/right), collapsing a selection; `extend` moves the selection's end instead.
  void moveCaret(int direction, bool extend = false);
  // Runs an editing command; copy and paste use the system clipboard. Cut and paste are user changes (asked like
  // typing). Copy and cut do nothing in secure entry, so a password cannot be taken out. False when the command did
  // not apply (nothing selected, an empty clipboard).
  virtual bool performEditingCommand(EditingCommand command);

  // --- traits read by the soft keyboard ---
  KeyboardType keyboardType() const { return keyboardType_; }
  void setKeyboardType(KeyboardType t) { keyboardType_ = t; }
  ReturnKeyType returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(ReturnKeyType t) { returnKeyType_ = t; }
  AutocapitalizationType autocapitalizationType() const { return autocap_; }
  void setAutocapitalizationType(AutocapitalizationType t) { autocap_ = t; }
  bool autocorrection() const { return autocorrection_; }
  void setAutocorrection(bool on) { autocorrection_ = on; }
  bool isSecureTextEntry() const { return secure_; }
  virtual void setSecureTextEntry(bool s) { secure_ = s; }
  // Shown above the soft keyboard while this input edits.
  const std::shared_ptr<View>& inputAccessoryView() const { return accessory_; }
  void setInputAccessoryView(std::shared_ptr<View> v) { accessory_ = std::move(v); }
  // The language of the current input method ("zh-Hans" by default; tests and settings change it).
  static const std::string& inputLanguage();
  static void setInputLanguage(const std::string& language);

  // The caret rectangle in the input view's bounds, for the input method's candidate window.
  virtual Rect caretRectInView() const { return {}; }

  // Whether the input edits now (it is the first responder).
  bool isEditing() const { return editing_; }

 protected:
  // Asked before a user change replaces `range` with `replacement`.
  virtual bool textInputShouldChange(TextRange /*range*/, const std::string& /*replacement*/) { return true; }
  // After the text changed by the user (typing, deleting, composing, committing).
  virtual void textInputDidChange() {}
  virtual void textInputSelectionDidChange() {}
  // Whether the input takes line breaks (a single-line field turns them into spaces).
  virtual bool acceptsLineBreaks() const { return false; }

  // Replaces the whole text without asking or announcing (programmatic set): caret at the end, no composition.
  void resetText(const std::u16string& text);
  // A user change: asks, replaces, moves the caret after the replacement and announces. False when refused.
  bool replaceByUser(TextRange range, const std::u16string& replacement);
  // The text as shown: bullets in place of characters for secure entry (one per UTF-16 unit, the second unit of a
  // pair invisible, so indexes line up).
  std::u16string displayText() const;
  // The grapheme boundary before / after a position.
  std::int64_t previousBoundary(std::int64_t pos) const;
  std::int64_t nextBoundary(std::int64_t pos) const;
  TextRange clampRange(TextRange r) const;

  // --- the editing session, as a field and a text view both run it ---
  // Editing begins: the caret shows and blinks. Editing ends: a composition is committed first, the caret goes.
  void beginEditingSession();
  void endEditingSession();
  // The caret shows again and blinks on from now (after every change and move while editing).
  void restartBlink();
  // Draws the selection's highlight (while editing, not composing) under the text laid out at `origin`.
  void drawEditedText(Painter& painter, const TextLayout& layout, Point origin) const;
  // Draws the caret while editing, in its blink's visible half, when nothing is selected.
  void drawCaret(Painter& painter) const;
  // The keys every input treats alike: delete, left, right, and escape while composing (cancels the composition).
  // False for any other key, and for escape with nothing composed.
  bool editingKeyPressed(Key key);
  // A press at `index` while editing (not composing) puts the caret there and anchors a drag selection; a drag to
  // another index selects between the two; the release lets the anchor go.
  void pressAt(std::int64_t index);
  void dragTo(std::int64_t index);
  void releasePress() { dragAnchor_ = -1; }
  bool isDragSelecting() const { return dragAnchor_ >= 0; }

 private:
  void stopBlink();

  bool editing_ = false;
  bool caretOn_ = true;
  std::int64_t dragAnchor_ = -1;
  std::shared_ptr<dispatch::Timer> blink_;

  std::u16string text_;
  TextRange selection_;
  std::optional<TextRange> marked_;
  // The selected text a composition replaced when it started: back in place if the commit is refused or the
  // composition is cancelled, so no text is lost without the owner's consent.
  std::u16string replacedByComposition_;
  KeyboardType keyboardType_ = KeyboardType::Default;
  ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
  AutocapitalizationType autocap_ = AutocapitalizationType::Sentences;
  bool autocorrection_ = true;
  bool secure_ = false;
  std::shared_ptr<View> accessory_;
};

}  // namespace views
