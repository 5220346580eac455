/*
 * Keeps a list of strings with a parallel list of chip views, laid out in lines ahead of one text
 * input. A typed separator, the return key and the end of editing lead to commitEntries, which
 * splits the text, passes the parts through acceptedToken and, if one was added, ends in
 * tokensChanged to rebuild and lay out the chips. selected_ is an index into tokens_, so whatever
 * changes the list clears it before the chips are rebuilt. arrange computes the positions for both
 * sizeThatFits and layoutSubviews, so the measured and the laid-out height agree for a given
 * width.
 */
#include "platform/views/TokenField.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Strings.h"
#include "platform/views/Gesture.h"
#include "platform/views/Label.h"
#include "platform/views/TapLabel.h"

namespace views {

namespace {
constexpr EdgeInsets kInsets{6, 8, 6, 8};
constexpr double kTokenPadding = 8;   // text to chip edge, left and right
constexpr double kTokenSpacing = 6;   // between chips, and between lines
constexpr double kMinInputWidth = 60;
constexpr double kTokenExtraHeight = 6;

// Splits UTF-8 text at any of the separator characters.
std::vector<std::string> splitAt(const std::string& text, const std::string& separators) {
  // Compared in UTF-16: a full-width comma is three bytes in UTF-8 but a single unit here, so one
  // find per unit is enough.
  const std::u16string seps = foundation::str::toUtf16(separators);
  std::vector<std::string> parts;
  std::u16string current;
  for (char16_t c : foundation::str::toUtf16(text)) {
    if (seps.find(c) != std::u16string::npos) {
      parts.push_back(foundation::str::toUtf8(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // The last part is added even when empty, so "a,b," gives "a", "b" and "". commitEntries relies
  // on this when it takes parts.back() as the text still being typed.
  parts.push_back(foundation::str::toUtf8(current));
  return parts;
}
}  // namespace

// One chip: the token's text on a rounded background; a tap selects it.
class TokenField::Token : public detail::TapLabel {
 public:
  // The tap block hands over the chip itself and not an index, so tokenTapped looks up its
  // position at the time of the tap.
  Token(TokenField* owner, const std::string& text)
      : TapLabel(text, [this, owner] { owner->tokenTapped(*this); }) {
    layer().setCornerRadius(4);
  }
  std::string className() const override { return "TokenFieldToken"; }
  void style(const Font& font, const Color& fill, const Color& text) {
    label().setFont(font);
    label().setTextColor(text);
    setBackgroundColor(fill);
  }
};

// The input's delegate: return commits, delete reaches the tokens once the input is empty, typing drops a token
// selection, and the end of editing commits.
class TokenField::InputDelegate : public TextFieldDelegate {
 public:
  explicit InputDelegate(TokenField* owner) : owner_(owner) {}
  bool textFieldShouldReturn(TextField& field) override {
    // An empty input has nothing to commit and lets return through; otherwise the key is used up
    // by the commit.
    if (field.length() == 0) return true;
    owner_->tokenizeText();
    return false;
  }
  // Inverted, because deleteBackwardInInput tells whether it used the key, while the field asks
  // whether it should go on deleting.
  bool textFieldShouldDeleteBackward(TextField&) override { return !owner_->deleteBackwardInInput(); }
  bool textFieldShouldChangeCharacters(TextField&, TextRange, const std::string&) override {
    owner_->selectToken(std::nullopt);
    return true;
  }
  void textFieldDidEndEditing(TextField&) override {
    // Needed besides the commit: tokenizeText leaves early on an empty input and clears the
    // selection only when a token was added.
    owner_->selectToken(std::nullopt);
    owner_->tokenizeText();
  }

 private:
  // A plain pointer, since the field owns this delegate; a shared one back would keep both alive.
  TokenField* owner_;
};

TokenField::TokenField() : TokenField(Rect{}) {}

TokenField::TokenField(const Rect& frame) : View(frame) { setup(); }

TokenField::~TokenField() = default;

void TokenField::setup() {
  input_ = std::make_shared<TextField>();
  input_->setFont(font_);
  inputDelegate_ = std::make_shared<InputDelegate>(this);
  input_->setDelegate(inputDelegate_);
  input_->addTarget([this](Control&, ControlEvent) { inputChanged(); }, ControlEvent::EditingChanged);
  // This runs inside the constructor, before a shared pointer owns the field, so View::attach
  // gives the input its plain parent pointer.
  addSubview(input_);
}

// ---- tokens ----------------------------------------------------------------------------------------------------------

void TokenField::setTokens(std::vector<std::string> tokens) {
  tokens_ = std::move(tokens);
  selected_.reset();
  // Layout still runs in here, so onHeightChangedHandler can be called although
  // onTokensChangedHandler is not.
  tokensChanged(false);
}

std::optional<std::string> TokenField::acceptedToken(const std::string& entry) const {
  std::string token = foundation::str::trimWhitespaceAndNewlines(entry);
  if (token.empty()) return std::nullopt;
  if (shouldAddTokenHandler) {
    auto rewritten = shouldAddTokenHandler(token);
    if (!rewritten) return std::nullopt;
    token = foundation::str::trimWhitespaceAndNewlines(*rewritten);
    if (token.empty()) return std::nullopt;
  }
  // Checked last, on the text that would be stored: if the handler turns "Ann" into "ann" and
  // "ann" is in the list, there is no new token.
  if (isDuplicate(token)) return std::nullopt;
  return token;
}

bool TokenField::addToken(const std::string& text) {
  auto token = acceptedToken(text);
  if (!token) return false;
  tokens_.push_back(*token);
  selected_.reset();
  tokensChanged(true);
  return true;
}

void TokenField::removeTokenAt(std::size_t index) {
  if (index >= tokens_.size()) return;
  tokens_.erase(tokens_.begin() + static_cast<std::ptrdiff_t>(index));
  // Cleared even if another token was selected, because the indexes after the removed one have
  // moved.
  selected_.reset();
  tokensChanged(true);
}

void TokenField::selectToken(std::optional<std::size_t> index) {
  if (index && *index >= tokens_.size()) index.reset();
  if (index == selected_) return;
  selected_ = index;
  // Restyled in place: a tap gets here from the chip's own tap block, and a rebuild would replace
  // that chip while the block still runs.
  for (std::size_t i = 0; i < tokenViews_.size(); ++i) {
    const bool on = selected_ == i;
    static_cast<Token&>(*tokenViews_[i]).style(font_, on ? selectedTokenColor_ : tokenColor_,
                                                on ? Color::white() : tokenTextColor_);
  }
}

void TokenField::tokenizeText() { commitEntries(true); }

void TokenField::commitEntries(bool includeLast) {
  if (input_->hasMarkedText()) return;
  const std::string text = input_->text();
  if (text.empty()) return;
  // With includeLast false, "a,,b,c" gives "a", "", "b" and "c": "c" becomes the rest, "a" and "b"
  // are offered as tokens, and the empty part is dropped.
  std::vector<std::string> parts = splitAt(text, separators_);
  // Text after the last separator is the start of the next entry.
  std::string rest = includeLast ? std::string() : parts.back();
  if (!includeLast) parts.pop_back();
  std::string refused;
  bool added = false;
  for (const auto& part : parts) {
    if (auto token = acceptedToken(part)) {
      // Stored at once, so that a later part of the same text is checked against it: "a,a," adds
      // one token unless duplicates are allowed.
      tokens_.push_back(*token);
      added = true;
      continue;
    }
    // An entry the owner refused stays in the input to be corrected; empty entries and duplicates go.
    const std::string entry = foundation::str::trimWhitespaceAndNewlines(part);
    if (entry.empty() || isDuplicate(entry)) continue;
    // Joined by spaces, which are not among the default separators, so the next edit does not
    // commit them again. Refused "x" and "y" with the rest "z" leave "x y z", which then counts as
    // one entry.
    refused += (refused.empty() ? "" : " ") + entry;
  }
  if (!refused.empty() && !rest.empty()) refused += " ";
  // Set before tokensChanged, so the owner's handler finds the input already without the committed
  // entries.
  input_->setText(refused + rest);
  if (added) {
    selected_.reset();
    tokensChanged(true);
  } else {
    updatePlaceholder();
  }
}

bool TokenField::isDuplicate(const std::string& token) const {
  return !allowsDuplicates_ && std::find(tokens_.begin(), tokens_.end(), token) != tokens_.end();
}

void TokenField::inputChanged() {
  // A separator commits what is before it; text under composition waits for its commit.
  if (input_->hasMarkedText()) return;
  const std::u16string seps = foundation::str::toUtf16(separators_);
  const std::u16string& text = input_->utf16Text();
  const bool hasSeparator = std::any_of(text.begin(), text.end(),
                                        [&](char16_t c) { return seps.find(c) != std::u16string::npos; });
  if (hasSeparator) commitEntries(false);
  updatePlaceholder();
}

bool TokenField::deleteBackwardInInput() {
  // A selected token goes first, even when the input holds text. With tokens "a" and "b" and an
  // empty input, the first press selects index 1 and the second removes "b".
  if (selected_) {
    removeTokenAt(*selected_);
    return true;
  }
  if (input_->length() == 0 && !input_->hasMarkedText() && !tokens_.empty()) {
    selectToken(tokens_.size() - 1);
    return true;
  }
  return false;
}

void TokenField::tokenTapped(const Token& token) {
  // Found by address, because two chips can show the same text when duplicates are allowed.
  for (std::size_t i = 0; i < tokenViews_.size(); ++i)
    if (tokenViews_[i].get() == &token) {
      // Editing starts (or goes on) so that the delete key reaches the selected token.
      if (!input_->isEditing()) input_->becomeFirstResponder();
      selectToken(i);
      return;
    }
}

void TokenField::tokensChanged(bool notify) {
  // The chips come before the layout, which pairs frames with chips by index. Laying out at once
  // lets the height handler run before the token handler, and the latter comes last because it may
  // change the field again.
  rebuildTokenViews();
  updatePlaceholder();
  setNeedsLayout();
  layoutIfNeeded();
  if (notify && onTokensChangedHandler) onTokensChangedHandler(*this);
}

void TokenField::rebuildTokenViews() {
  for (auto& v : tokenViews_) v->removeFromSuperview();
  tokenViews_.clear();
  for (std::size_t i = 0; i < tokens_.size(); ++i) {
    auto token = std::make_shared<Token>(this, tokens_[i]);
    // Matters for the font and colour setters, which rebuild while a token may be selected.
    const bool on = selected_ == i;
    token->style(font_, on ? selectedTokenColor_ : tokenColor_, on ? Color::white() : tokenTextColor_);
    // Inserting right below the input puts a chip above those added before it, so the subviews
    // keep token order with the input on top.
    insertSubviewBelow(token, input_);
    tokenViews_.push_back(token);
  }
}

void TokenField::updatePlaceholder() {
  input_->setPlaceholder(tokens_.empty() ? placeholder_ : std::nullopt);
}

// ---- look --------------------------------------------------------------------------------------------------------------

void TokenField::setPlaceholder(std::optional<std::string> p) {
  placeholder_ = std::move(p);
  updatePlaceholder();
}

void TokenField::setFont(const Font& f) {
  font_ = f;
  input_->setFont(f);
  rebuildTokenViews();
  // Asked for here because without tokens the rebuild attaches nothing, yet the line height has
  // changed.
  setNeedsLayout();
}

void TokenField::setTokenColor(const Color& c) {
  tokenColor_ = c;
  // The new chips get their frames in the next layout pass, which View::attach asks for when it
  // adds them.
  rebuildTokenViews();
}

void TokenField::setTokenTextColor(const Color& c) {
  tokenTextColor_ = c;
  rebuildTokenViews();
}

void TokenField::setSelectedTokenColor(const Color& c) {
  selectedTokenColor_ = c;
  rebuildTokenViews();
}

// ---- layout ------------------------------------------------------------------------------------------------------------

Size TokenField::tokenSize(const std::string& text) const {
  const Size s = measureText(text, font_);
  // Rounded up so that a fraction of a point does not cut the text: a measured width of 30.2 gives
  // 31 + 16 = 47.
  return {std::ceil(s.width) + 2 * kTokenPadding, std::ceil(font_.lineHeight()) + kTokenExtraHeight};
}

double TokenField::arrange(double width, std::vector<Rect>* tokenFrames, Rect* inputFrame) const {
  const double lineH = std::ceil(font_.lineHeight()) + kTokenExtraHeight;
  // right is kept from falling below left, so a very narrow field gives zero widths and not
  // negative ones.
  const double left = kInsets.left, right = std::max(left, width - kInsets.right);
  double x = left, y = kInsets.top;
  // Example with 100 points between left and right and chips 40, 50 and 30 wide: the second starts
  // at 46 and ends at 96, the third would start at 102 and so opens a new line. That leaves 100 -
  // 36 = 64 for the input, enough to stay beside it.
  for (const auto& t : tokens_) {
    Size s = tokenSize(t);
    s.width = std::min(s.width, right - left);  // a long token is cut to one line
    if (x > left && x + s.width > right) {
      x = left;
      y += lineH + kTokenSpacing;
    }
    if (tokenFrames) tokenFrames->push_back({x, y, s.width, lineH});
    x += s.width + kTokenSpacing;
  }
  // At the start of a line the input takes what there is, even less than the minimum, since
  // another line would be no wider.
  if (x > left && right - x < kMinInputWidth) {
    x = left;
    y += lineH + kTokenSpacing;
  }
  if (inputFrame) *inputFrame = {x, y, std::max(0.0, right - x), lineH};
  // y is the top of the input's line, which is the last one, so an empty field is one line high.
  return y + lineH + kInsets.bottom;
}

Size TokenField::sizeThatFits(Size size) const {
  // A zero, negative, infinite or NaN width falls back to the current width.
  const double width = size.width > 0 && std::isfinite(size.width) ? size.width : bounds().width();
  return {width, arrange(width, nullptr, nullptr)};
}

void TokenField::layoutSubviews() {
  std::vector<Rect> frames;
  Rect inputFrame;
  const double height = arrange(bounds().width(), &frames, &inputFrame);
  // The frames follow tokens_ and the chips the last rebuild, so the loop stops at the shorter
  // list.
  for (std::size_t i = 0; i < frames.size() && i < tokenViews_.size(); ++i) tokenViews_[i]->setFrame(frames[i]);
  input_->setFrame(inputFrame);
  if (height != lastHeight_) {
    // Stored before the handler runs: the owner may resize the field in it, and a layout that
    // finds the same height then reports nothing. The starting value of -1 makes the first layout
    // report.
    lastHeight_ = height;
    if (onHeightChangedHandler) onHeightChangedHandler(*this, height);
  }
}

void TokenField::touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event) {
  // A tap beside the tokens starts editing, as a tap in the input would.
  if (!touches.empty() && bounds().contains(touches.front()->locationInView(this))) {
    selectToken(std::nullopt);
    input_->becomeFirstResponder();
    return;
  }
  // Without a touch, or with the first one ended outside the bounds, the event goes on to the
  // superview.
  View::touchesEnded(touches, event);
}

}  // namespace views
