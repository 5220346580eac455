/*
 * Keeps a label behind the text in step with what the text view holds. Construction builds the
 * label and subscribes to the view's own begin, end and change notifications. Each of these lands
 * in changedText, which refreshes the label's visibility, applies the length limit and then calls
 * the owner's block.
 */
#include "ui/KPPlaceholderTextView.h"

#include <cmath>
#include <limits>

#include "ui/KPLabel.h"
#include "ui/KPTextField.h"

using views::Rect;

KPPlaceholderTextView::KPPlaceholderTextView() : KPPlaceholderTextView(Rect{}) {}
KPPlaceholderTextView::KPPlaceholderTextView(const Rect& frame) : TextView(frame) { initViews(); }
// The observer callbacks capture a bare this, so the tokens are dropped before the view goes away.
KPPlaceholderTextView::~KPPlaceholderTextView() { removeObserver(); }

void KPPlaceholderTextView::initViews() {
  setBackgroundColor(views::Color::clear());
  placeholderLabel_ = std::make_shared<KPLabel>(Rect{});
  placeholderLabel_->setTextAlignment(views::TextAlignment::Left);
  placeholderLabel_->setNumberOfLines(0);
  placeholderLabel_->setFont(font());
  placeholderLabel_->setTextColor(views::Color::lightGray());
  placeholderLabel_->setText(placeholder_.value_or(""));
  placeholderOffset_ = {0, 0};
  // Index 0 puts the label beneath any other subview.
  insertSubview(placeholderLabel_, 0);
  addObserver();
}

void KPPlaceholderTextView::addObserver() {
  auto& center = foundation::NotificationCenter::defaultCenter();
  const void* sender = static_cast<const views::View*>(this);
  for (const char* name : {views::TextViewTextDidBeginEditingNotification, views::TextViewTextDidEndEditingNotification,
                           views::TextViewTextDidChangeNotification})
    observers_.push_back(center.addObserver(name, sender, [this](const foundation::Notification&) { changedText(); }));
}

void KPPlaceholderTextView::removeObserver() { observers_.clear(); }

void KPPlaceholderTextView::layoutSubviews() {
  TextView::layoutSubviews();
  const Rect b = bounds();
  const views::EdgeInsets inset = textContainerInset();
  const double width = std::ceil(b.width());
  // The label first gets the whole area between the insets, then shrinks to what its text needs at
  // that width. With bounds of 200 × 100 and insets of 8 above and below, the first frame is (4,
  // 8, 200, 84); a text measuring 120 × 17 ends at (4, 8, 120, 17).
  placeholderLabel_->setFrame({b.x() + 4, b.y() + inset.top, width, std::ceil(b.height()) - inset.top - inset.bottom});
  const views::Size fit = placeholderLabel_->sizeThatFits({width, std::numeric_limits<double>::infinity()});
  placeholderLabel_->setFrame({b.x() + 4, b.y() + inset.top, fit.width, fit.height});
}

void KPPlaceholderTextView::setFont(const views::Font& font) {
  TextView::setFont(font);
  placeholderLabel_->setFont(font);
}

void KPPlaceholderTextView::setPlaceholder(const std::optional<std::string>& placeholder) {
  placeholder_ = placeholder;
  placeholderLabel_->setText(placeholder.value_or(""));
  placeholderLabel_->setHidden(!placeholder || placeholder->empty() || !text().empty());
  // The label's fitted frame depends on its text, so a new placeholder needs a new layout pass.
  setNeedsLayout();
}

void KPPlaceholderTextView::showOrHidePlaceholder(views::TextView& view) {
  if (&view != this) return;
  placeholderLabel_->setHidden(!text().empty());
}

void KPPlaceholderTextView::limitTextLength(views::TextView& view) {
  if (maxLength_ == 0) return;
  // Without a result from trimmedText the text is left untouched, so setText runs only for a real
  // cut.
  if (auto cut = KPTextRules::trimmedText(view, static_cast<std::int64_t>(maxLength_))) view.setText(*cut);
}

std::uint64_t KPPlaceholderTextView::numberOfLines() const {
  // The cast drops the fraction, and the small addend keeps rounding from losing a line: a
  // quotient of 2.9999999 counts as 3, while 2.5 stays 2.
  return static_cast<std::uint64_t>(textContainerSize().height / font().lineHeight() + 1e-6);
}

views::Size KPPlaceholderTextView::textContainerSize() const { return usedRect().size; }

void KPPlaceholderTextView::changedText() {
  showOrHidePlaceholder(*this);
  // The limit runs before the owner's block, so the block reads the text after any cut.
  limitTextLength(*this);
  if (didChangeText_) didChangeText_(*this);
}

bool KPPlaceholderTextView::keyboardInputShouldDelete() { return KPTextRules::keyboardInputShouldDelete(*this); }
