#pragma once
// A single-line editable text field: a caret and selection, keys from the window, input-method composition shown
// underlined, a placeholder while empty, secure entry (bullets), a clear button, keyboard and return-key types for
// the soft keyboard, and a delegate asked at every step. Text that does not fit scrolls sideways to keep the caret
// in view. Tapping the field starts editing (the soft keyboard shows); a tap while editing moves the caret.
//
// Events: EditingDidBegin, EditingChanged (every user change, also while composing), EditingDidEnd and
// EditingDidEndOnExit (return, when the delegate allows it; a field with a target for it then ends editing). The
// notifications below are posted with the field as sender, so observers can filter by object.
#include <memory>
#include <optional>
#include <string>

#include "platform/views/Control.h"
#include "platform/views/Text.h"
#include "platform/views/TextInput.h"

namespace views {

inline constexpr char TextFieldTextDidBeginEditingNotification[] = "TextFieldTextDidBeginEditingNotification";
inline constexpr char TextFieldTextDidChangeNotification[] = "TextFieldTextDidChangeNotification";
inline constexpr char TextFieldTextDidEndEditingNotification[] = "TextFieldTextDidEndEditingNotification";

class TextField;
class Button;

class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
  virtual void textFieldDidBeginEditing(TextField&) {}
  virtual bool textFieldShouldEndEditing(TextField&) { return true; }
  virtual void textFieldDidEndEditing(TextField&) {}
  // `range` counts UTF-16 units of the current text; `replacement` is UTF-8 (empty for a deletion).
  virtual bool textFieldShouldChangeCharacters(TextField&, TextRange /*range*/, const std::string& /*replacement*/) {
    return true;
  }
  virtual bool textFieldShouldClear(TextField&) { return true; }
  virtual bool textFieldShouldReturn(TextField&) { return true; }
  // Asked for every delete key before anything is deleted, also in an empty field; false ignores the key.
  virtual bool textFieldShouldDeleteBackward(TextField&) { return true; }
};

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };

class TextField : public Control, public TextInput {
 public:
  TextField();
  explicit TextField(const Rect& frame);
  ~TextField() override;
  std::string className() const override { return "TextField"; }
  View& textInputView() override { return *this; }

  // Programmatic text: no delegate question and no EditingChanged (like a person did not type it).
  void setText(const std::string& text);
  using TextInput::text;
  std::optional<std::string> placeholder() const { return placeholder_; }
  void setPlaceholder(const std::optional<std::string>& p);
  const std::optional<AttributedString>& attributedPlaceholder() const { return attributedPlaceholder_; }
  void setAttributedPlaceholder(const std::optional<AttributedString>& p);
  const Font& font() const { return font_; }
  void setFont(const Font& f);
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& c);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);
  TextBorderStyle borderStyle() const { return border_; }
  void setBorderStyle(TextBorderStyle s);
  TextFieldViewMode clearButtonMode() const { return clearMode_; }
  void setClearButtonMode(TextFieldViewMode m);
  bool clearsOnBeginEditing() const { return clearsOnBegin_; }
  void setClearsOnBeginEditing(bool c) { clearsOnBegin_ = c; }
  void setSecureTextEntry(bool s) override;

  std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<TextFieldDelegate>& d) { delegate_ = d; }

  // Clears the text as the clear button does (asks textFieldShouldClear; sends EditingChanged).
  bool clear();
  const std::shared_ptr<Button>& clearButton() const { return clearButton_; }

  // Where the text is drawn when not editing and while editing (override to inset it).
  virtual Rect textRectForBounds(const Rect& bounds) const;
  virtual Rect editingRectForBounds(const Rect& bounds) const;
  virtual Rect placeholderRectForBounds(const Rect& bounds) const { return textRectForBounds(bounds); }
  virtual Rect clearButtonRectForBounds(const Rect& bounds) const;
  // The caret rectangle in bounds coordinates (while editing).
  Rect caretRectInView() const override;
  // How far the text is scrolled sideways to keep the caret in view.
  double horizontalScrollOffset() const { return scrollX_; }

  // --- responder and input ---
  bool canBecomeFirstResponder() const override;
  bool canResignFirstResponder() const override;
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;
  bool keyPressed(Key key) override;
  // A field taken out of its window stops editing.
  void willMoveToWindow(Window* newWindow) override;
  void insertText(const std::string& text) override;
  void deleteBackward() override;

  void drawRect(Painter& painter, const Rect& rect) override;
  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;
  std::optional<std::string> accessibilityText() const override;

 protected:
  bool textInputShouldChange(TextRange range, const std::string& replacement) override;
  void textInputDidChange() override;
  void textInputSelectionDidChange() override;
  bool beginTracking(const Touch& touch) override;
  bool continueTracking(const Touch& touch) override;
  void endTracking(const Touch& touch) override;
  void stateDidChange() override;

 private:
  std::shared_ptr<const TextLayout> layout() const;
  Rect currentTextRect() const;
  // The caret index nearest a point in bounds coordinates.
  std::int64_t indexAt(Point p) const;
  double alignmentOffset(double textWidth, double rectWidth) const;
  void scrollCaretIntoView();
  bool clearButtonShown() const;
  void post(const char* name);

  std::optional<std::string> placeholder_;
  std::optional<AttributedString> attributedPlaceholder_;
  Font font_{17};
  Color textColor_ = Color::black();
  TextAlignment alignment_ = TextAlignment::Natural;
  TextBorderStyle border_ = TextBorderStyle::None;
  TextFieldViewMode clearMode_ = TextFieldViewMode::Never;
  bool clearsOnBegin_ = false;
  std::weak_ptr<TextFieldDelegate> delegate_;
  std::shared_ptr<Button> clearButton_;
  double scrollX_ = 0;
};

}  // namespace views
