#pragma once
// A text field that turns committed entries into tokens: rounded chips laid out in lines before the text being
// typed, the field growing by a line when they no longer fit. An entry is committed by typing a separator (a comma
// or a semicolon, in the ASCII or the full-width form), by the return key, and when editing ends. Text still being
// composed by the input method is never split. Each entry is trimmed; an empty one, a duplicate, or one the
// owner's shouldAddTokenHandler refuses becomes no token (a refused entry stays in the input to be corrected).
//
// Removing: a delete key in an empty input selects the last token, a second one removes it; a tapped token is
// selected and the delete key removes it. Typing drops the selection.
//
// The input is an ordinary TextField (keyboard type, return key, font, secure entry …); its delegate is the token
// field's own. Main thread only.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/views/Color.h"
#include "platform/views/Text.h"
#include "platform/views/TextField.h"
#include "platform/views/View.h"

namespace views {

class TokenField : public View {
 public:
  TokenField();
  explicit TokenField(const Rect& frame);
  ~TokenField() override;

  // --- tokens ---
  const std::vector<std::string>& tokens() const { return tokens_; }
  // Replaces the tokens as given (no handler is asked or told), clears the selection.
  void setTokens(std::vector<std::string> tokens);
  // Adds a token as a committed entry would (trimmed, checked, handlers told); false when it became none.
  bool addToken(const std::string& text);
  void removeTokenAt(std::size_t index);
  std::optional<std::size_t> selectedTokenIndex() const { return selected_; }
  void selectToken(std::optional<std::size_t> index);
  // Commits what the input holds (split at the separators); the input keeps only what was refused.
  void tokenizeText();

  // --- the input ---
  TextField& textField() const { return *input_; }
  // The text not yet committed.
  std::string text() const { return input_->text(); }
  // Shown in the input while there is neither a token nor text.
  const std::optional<std::string>& placeholder() const { return placeholder_; }
  void setPlaceholder(std::optional<std::string> p);
  const Font& font() const { return font_; }
  void setFont(const Font& f);
  // The characters that commit an entry (UTF-8; each character one separator).
  const std::string& separators() const { return separators_; }
  void setSeparators(std::string s) { separators_ = std::move(s); }
  bool allowsDuplicates() const { return allowsDuplicates_; }
  void setAllowsDuplicates(bool a) { allowsDuplicates_ = a; }

  // --- look ---
  Color tokenColor() const { return tokenColor_; }
  void setTokenColor(const Color& c);
  Color tokenTextColor() const { return tokenTextColor_; }
  void setTokenTextColor(const Color& c);
  Color selectedTokenColor() const { return selectedTokenColor_; }
  void setSelectedTokenColor(const Color& c);

  // --- the owner's blocks ---
  // The token to add for a trimmed entry (possibly rewritten), or none to refuse it.
  std::function<std::optional<std::string>(const std::string& entry)> shouldAddTokenHandler;
  // After tokens were added or removed by the user or by addToken / removeTokenAt.
  std::function<void(TokenField&)> onTokensChangedHandler;
  // The height the tokens and the input need changed (the owner resizes the field).
  std::function<void(TokenField&, double height)> onHeightChangedHandler;

  // The views of the tokens, in order (for tests and styling).
  const std::vector<std::shared_ptr<View>>& tokenViews() const { return tokenViews_; }

  // Editing happens in the input.
  bool canBecomeFirstResponder() const override { return false; }
  Size sizeThatFits(Size size) const override;
  void layoutSubviews() override;
  void touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event) override;

 private:
  class Token;
  class InputDelegate;
  friend class InputDelegate;
  void setup();
  // Token frames and the input's frame for a width; returns the height needed.
  double arrange(double width, std::vector<Rect>* tokenFrames, Rect* inputFrame) const;
  Size tokenSize(const std::string& text) const;
  // The token for an entry, or none (empty, duplicate, refused).
  std::optional<std::string> acceptedToken(const std::string& entry) const;
  bool isDuplicate(const std::string& token) const;
  // Turns the input's entries into tokens; without `includeLast` the text after the last separator stays.
  void commitEntries(bool includeLast);
  bool deleteBackwardInInput();
  void inputChanged();
  void tokenTapped(const Token& token);
  void rebuildTokenViews();
  void tokensChanged(bool notify);
  void updatePlaceholder();

  std::vector<std::string> tokens_;
  std::vector<std::shared_ptr<View>> tokenViews_;
  std::optional<std::size_t> selected_;
  std::shared_ptr<TextField> input_;
  std::shared_ptr<InputDelegate> inputDelegate_;
  std::optional<std::string> placeholder_;
  Font font_{15};
  std::string separators_ = ",;，；";
  bool allowsDuplicates_ = false;
  Color tokenColor_ = Color::rgb(222, 236, 252);
  Color tokenTextColor_ = Color::rgb(0, 122, 255);
  Color selectedTokenColor_ = Color::rgb(0, 122, 255);
  double lastHeight_ = -1;
};

}  // namespace views
