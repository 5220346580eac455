#pragma once
// A multi-line editable text area. The text is laid out in a text container: the bounds' width less the text
// container insets (8 points top and bottom by default) and the line fragment padding (5 points) on each side.
// When the laid-out text grows past the height, the content scrolls: contentSize covers the text and the insets,
// and the content offset follows the caret (the mouse wheel scrolls it too). Editing is as in TextField (caret,
// selection, composition, keys); return inserts a line break (asked like any change).
//
// Notifications with the text view as sender (observers filter by object): TextViewTextDidBeginEditingNotification,
// TextViewTextDidChangeNotification (every user change), TextViewTextDidEndEditingNotification.
#include <memory>
#include <optional>
#include <string>

#include "platform/views/Text.h"
#include "platform/views/TextInput.h"
#include "platform/views/View.h"

namespace views {

inline constexpr char TextViewTextDidBeginEditingNotification[] = "TextViewTextDidBeginEditingNotification";
inline constexpr char TextViewTextDidChangeNotification[] = "TextViewTextDidChangeNotification";
inline constexpr char TextViewTextDidEndEditingNotification[] = "TextViewTextDidEndEditingNotification";

class TextView;

class TextViewDelegate {
 public:
  virtual ~TextViewDelegate() = default;
  virtual bool textViewShouldBeginEditing(TextView&) { return true; }
  virtual void textViewDidBeginEditing(TextView&) {}
  virtual bool textViewShouldEndEditing(TextView&) { return true; }
  virtual void textViewDidEndEditing(TextView&) {}
  // `range` counts UTF-16 units; `replacement` is UTF-8 ("\n" for return, empty for a deletion).
  virtual bool textViewShouldChangeText(TextView&, TextRange /*range*/, const std::string& /*replacement*/) {
    return true;
  }
  virtual void textViewDidChange(TextView&) {}
  virtual void textViewDidChangeSelection(TextView&) {}
  // Asked for every delete key before anything is deleted, also in an empty view; false ignores the key.
  virtual bool textViewShouldDeleteBackward(TextView&) { return true; }
};

class TextView : public View, public TextInput {
 public:
  TextView();
  explicit TextView(const Rect& frame);
  ~TextView() override;
  std::string className() const override { return "TextView"; }
  View& textInputView() override { return *this; }

  // Programmatic text: no delegate question, no change notification.
  void setText(const std::string& text);
  using TextInput::text;
  const Font& font() const { return font_; }
  void setFont(const Font& f);
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& c);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);
  bool isEditable() const { return editable_; }
  void setEditable(bool e);
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool s) { selectable_ = s; }

  EdgeInsets textContainerInset() const { return inset_; }
  void setTextContainerInset(const EdgeInsets& i);
  double lineFragmentPadding() const { return padding_; }
  void setLineFragmentPadding(double p);
  // The width text wraps at: bounds width − horizontal insets − 2 × padding.
  double textContainerWidth() const;
  // The rectangle the laid-out text uses, in text-container coordinates (origin at the container's top left;
  // height at least one line).
  Rect usedRect() const;
  // Content: the bounds' width by the used height plus the vertical insets.
  Size contentSize() const;
  Point contentOffset() const { return offset_; }
  // Clamped to the content.
  void setContentOffset(Point p);
  // Scrolls as little as possible so that the range (or the caret at its start) is in view.
  void scrollRangeToVisible(TextRange range);

  std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<TextViewDelegate>& d) { delegate_ = d; }

  Rect caretRectInView() const override;
  // The caret position nearest a point in bounds coordinates.
  std::int64_t indexAt(Point p) const;

  bool canBecomeFirstResponder() const override;
  bool canResignFirstResponder() const override;
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;
  void willMoveToWindow(Window* newWindow) override;
  bool keyPressed(Key key) override;
  void insertText(const std::string& text) override;
  void deleteBackward() override;
  void touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event) override;
  void touchesMoved(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event) override;
  void touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event) override;
  // The mouse wheel scrolls the content.
  bool wheelScrolled(Point location, Point delta, bool zoomModifier) override;

  void drawRect(Painter& painter, const Rect& rect) override;
  // The width given (or the current one) by the content height.
  Size sizeThatFits(Size size) const override;
  std::optional<std::string> accessibilityText() const override;

 protected:
  bool textInputShouldChange(TextRange range, const std::string& replacement) override;
  void textInputDidChange() override;
  void textInputSelectionDidChange() override;
  bool acceptsLineBreaks() const override { return true; }
  void boundsSizeDidChange() override;

 private:
  std::shared_ptr<const TextLayout> layout() const;
  std::shared_ptr<const TextLayout> layoutForWidth(double width) const;
  // Where the text container's top left sits in bounds coordinates (scrolling included).
  Point textOrigin() const;
  // The caret in text-container coordinates.
  Rect caretInContainer(std::int64_t index) const;
  void post(const char* name);
  void changed();

  Font font_{12};
  Color textColor_ = Color::black();
  TextAlignment alignment_ = TextAlignment::Natural;
  EdgeInsets inset_{8, 0, 8, 0};
  double padding_ = 5;
  bool editable_ = true;
  bool selectable_ = true;
  Point offset_;
  Point touchStart_;
  bool dragged_ = false;
  std::weak_ptr<TextViewDelegate> delegate_;
};

}  // namespace views
