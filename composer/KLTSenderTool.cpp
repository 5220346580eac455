/*
 * Builds the input bar and keeps its height in step with its text. The constructor creates the
 * subviews; awakeFromNib then styles them, measures one line and hooks up the text changes, so it
 * has to run before any text is sized. Each reported change updates the count and then
 * resizeTextView, which stores the height and textBottom_ that layoutSubviews uses to place
 * everything. Taps are passed on to the two optional handlers.
 */
#include "composer/KLTSenderTool.h"

#include <algorithm>
#include <cfloat>

#include "frame/StringHelpers.h"
#include "platform/foundation/Strings.h"
#include "platform/views/Window.h"
#include "ui/KPButton.h"
#include "ui/KPPlaceholderTextView.h"
#include "ui/KPSeperatorView.h"

using views::Rect;

namespace {

constexpr double kSendWidth = 52;
constexpr double kSenderToolButtonHeight = 34;
// Two margins and a button fill a one-line bar exactly: 7 + 34 + 7 = 48.
constexpr double kMargin = 7;
constexpr double kTextInset = 5;

views::Color lineColor() { return views::Color::rgb(217, 217, 217); }

}  // namespace

KLTSenderTool::KLTSenderTool() : views::View(Rect(0, 0, views::Screen::main().bounds().width(), kBarHeight)) {
  setBackgroundColor(views::Color::rgb(250, 249, 247));
  vSp = std::make_shared<KPSeperatorView>();
  btnTool = std::make_shared<views::Button>();
  btnTool->setTitle("+");
  btnTool->setTitleFont(views::Font::system(22));
  btnTool->setTitleColor(views::Color::rgb(47, 171, 247));
  btnSend = std::make_shared<views::Button>();
  btnSend->setTitle("发送");
  btnSend->setTitleFont(views::Font::system(14));
  btnSend->setTitleColor(views::Color::white());
  vText = std::make_shared<views::View>();
  vText->setBackgroundColor(views::Color::white());
  tvContent = std::make_shared<KPPlaceholderTextView>();
  tvContent->setFont(views::Font::system(15));
  labCount = std::make_shared<views::Label>();
  labCount->setFont(views::Font::system(11));
  labCount->setTextColor(views::Color::rgb(153, 153, 153));
  labCount->setTextAlignment(views::TextAlignment::Right);
  labCount->setHidden(true);
  vText->addSubview(tvContent);
  // The order sets the stacking: labCount comes after vText, so the count is drawn over the text
  // frame.
  for (const auto& v : std::initializer_list<std::shared_ptr<views::View>>{vSp, btnTool, vText, labCount, btnSend})
    addSubview(v);
  btnTool->addTarget([this] { onToolClick(); }, views::ControlEvent::TouchUpInside);
  btnSend->addTarget([this] { onSendClick(); }, views::ControlEvent::TouchUpInside);
}

KLTSenderTool::~KLTSenderTool() = default;

void KLTSenderTool::awakeFromNib() {
  vSp->setSpDirection(KPSeperatorDirectionTop);
  vSp->setSpColor(lineColor());
  // One device pixel: at a scale of 2 the border is 0.5 points wide.
  vText->layer().setBorderWidth(1.0 / views::Screen::main().scale());
  vText->layer().setBorderColor(lineColor());
  vText->layer().setCornerRadius(4);
  KPButton::setBorderWidth(*btnTool, 0, std::nullopt, 4);
  KPButton::setBackgroundColor(*btnTool, views::Color::rgb(227, 239, 247), views::ControlState::Normal);
  KPButton::setFitImageSize(*btnTool);
  KPButton::setBorderWidth(*btnSend, 0, std::nullopt, 4);
  KPButton::setFitImageSize(*btnSend);
  KPButton::setBackgroundColor(*btnSend, views::Color::rgb(47, 171, 247), views::ControlState::Normal);
  KPButton::setBackgroundColor(*btnSend, views::Color::rgb(44, 160, 231), views::ControlState::Disabled);
  tvContent->setTextContainerInset({});
  layoutIfNeeded();
  // One line of the text view's font, measured the way the text is measured when it changes.
  lineHeight = Additional::sizeWithFont("一", tvContent->font(), {DBL_MAX, DBL_MAX}).height;
  // Hooked up after lineHeight is measured, since resizeTextView relies on it. With lineHeight
  // still 0, any text would take the scrolling branch and give a bar of 32.
  tvContent->setDidChangeText([this](KPPlaceholderTextView& view) {
    showLeftTextCount(view);
    resizeTextView(view);
  });
}

// The layout pass is needed because layoutSubviews gives the tool's space to the text: without the
// tool the text frame starts at 7 instead of 7 + 34 + 7 = 48.
void KLTSenderTool::setUseTool(bool use) {
  useTool_ = use;
  btnTool->setHidden(!use);
  setNeedsLayout();
  layoutIfNeeded();
}

// Refreshes the placeholder and the height directly instead of leaving them to the change
// callback.
void KLTSenderTool::setContentText(const std::string& text) {
  tvContent->setText(text);
  tvContent->showOrHidePlaceholder(*tvContent);
  resizeTextView(*tvContent);
}

void KLTSenderTool::showToolPanel() { onToolClick(); }

void KLTSenderTool::onToolClick() {
  if (onToolClickHandler) onToolClickHandler(*this);
}

void KLTSenderTool::onSendClick() {
  if (onSendClickHandler) onSendClickHandler(*this);
}

void KLTSenderTool::showLeftTextCount(KPPlaceholderTextView& textView) {
  // Both lengths are made signed before subtracting, so text over the limit gives a negative
  // number instead of wrapping round. With a limit of 100, 85 units show 15 and 105 units show 0.
  // Lengths are in UTF-16 units, so a character outside the basic plane counts as two.
  const auto left = static_cast<std::int64_t>(textView.maxLength()) -
                    static_cast<std::int64_t>(foundation::str::utf16Length(textView.text()));
  if (left <= kCountFrom) {
    labCount->setText(std::to_string(std::max<std::int64_t>(left, 0)));
    labCount->setHidden(false);
  } else {
    labCount->setHidden(true);
  }
}

void KLTSenderTool::resizeTextView(KPPlaceholderTextView& textView) {
  // Before the first layout the width can be 0; the minimum of 1 keeps the measurement on a
  // positive width.
  const double width = std::max(1.0, textView.bounds().width());
  const double h = Additional::sizeWithFont(textView.text(), textView.font(), {width, DBL_MAX}).height;
  const double L = lineHeight;
  double height;
  // With L = 18, one line gives 18 + 48 − 18 = 48 and two lines give 36 + 30 = 66, while four
  // lines measure 72 and are held at 3 × 18 + 32 = 86. A height below one line keeps the 48 bar.
  if (h < L) {
    textBottom_ = 9;
    height = kBarHeight;
  } else if (h + 1 <= 3 * L) {
    textBottom_ = 9;
    height = h + kBarHeight - L;
  } else {
    textBottom_ = -7;
    height = 3 * L + 32;
  }
  barHeight_ = height;
  // With a height rule the host does the placing, so its layout has to run at once for the new
  // height to show.
  if (heightConstraint_) {
    heightConstraint_->setPriority(views::LayoutPriority::Required);
    heightConstraint_->setConstant(height);
    if (auto host = superview()) host->layoutIfNeeded();
  } else {
    // Grows upwards: a bar at y 600 and 48 high ends at 648, so at 66 high it moves to y 582.
    Rect f = frame();
    const double bottom = f.maxY();
    f.size.height = height;
    f.origin.y = bottom - height;
    setFrame(f);
  }
  setNeedsLayout();
  layoutIfNeeded();
}

// Buttons are placed from the bottom edge, so they stay level with the last line as the bar grows.
// At a width of 320 with the tool shown, send starts at 261 and the text frame runs from 48 for
// 206; the lower limits of 0 keep a very narrow bar from giving negative sizes.
void KLTSenderTool::layoutSubviews() {
  views::View::layoutSubviews();
  const double w = bounds().width(), h = bounds().height();
  vSp->setFrame(Rect(0, 0, w, 1));
  const double toolLeading = useTool_ ? kToolLeading : 0;
  const double toolWidth = useTool_ ? kToolWidth : 0;
  btnTool->setFrame(Rect(toolLeading, h - kMargin - kSenderToolButtonHeight, toolWidth, kSenderToolButtonHeight));
  btnSend->setFrame(
      Rect(w - kMargin - kSendWidth, h - kMargin - kSenderToolButtonHeight, kSendWidth, kSenderToolButtonHeight));
  const double textLeft = toolLeading + toolWidth + kMargin;
  const Rect textFrame(textLeft, kMargin, std::max(0.0, btnSend->frame().minX() - kMargin - textLeft),
                       std::max(0.0, h - 2 * kMargin));
  vText->setFrame(textFrame);
  // The text view rides on the frame's bottom: while the text fits it reaches past the frame's lower padding, once
  // it scrolls it stops above it.
  const double bottom = textBottom_ > 0 ? textFrame.height() - 2 : textFrame.height() - kTextInset;
  // In a 48 bar the text frame is 34 high, so bottom is 32 and the text view is 29 high. In a
  // scrolling bar of 86 the frame is 72, bottom is 67 and the text view is 64.
  tvContent->setFrame(Rect(kTextInset, 3, std::max(0.0, textFrame.width() - 2 * kTextInset), std::max(0.0, bottom - 3)));
  // Sits in the frame's lower right corner, ending 4 from its right edge and 2 above its bottom.
  labCount->setFrame(Rect(textFrame.maxX() - 40, textFrame.maxY() - 14, 36, 12));
}
