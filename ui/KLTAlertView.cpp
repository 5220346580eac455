#include "ui/KLTAlertView.h"

#include <cmath>
#include <cstdlib>

#include "frame/StringHelpers.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"
#include "ui/KPButton.h"

using namespace views;

namespace {

constexpr double kTitleBand = 52;   // the scroll area starts below the title
constexpr double kBelowContent = 18;
constexpr double kMinimumLabelHeight = 20;
constexpr double kScreenMargin = 244;  // the screen height less this caps the content area

// A scale entry as a decimal number: a number, or the leading number of a text ("0.5" → 0.5, "x" → 0).
double scaleValue(const foundation::Json& entry) {
  if (entry.is_number()) return entry.get<double>();
  if (entry.is_string()) return std::strtod(entry.get_ref<const std::string&>().c_str(), nullptr);
  return 0;
}

}  // namespace

KLTAlertView::KLTAlertView() { setKLTContent(); }

void KLTAlertView::setKLTContent() {
  const double screenWidth = Screen::main().size().width;
  const double width = std::ceil(screenWidth - 28);
  auto container = std::make_shared<View>(Rect(0, 0, screenWidth - 28, 90));

  titleLabel_ = std::make_shared<Label>(Rect(0, 24, width, 20));
  titleLabel_->setFont(Font::system(16));
  titleLabel_->setTextColor(KLTColor::greenColor01());
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setAdjustsFontSizeToFitWidth(true);

  scroll_ = std::make_shared<ScrollView>(Rect(0, kTitleBand, width, 20));
  scroll_->setContentSize({width, 20});

  contentLabel_ = std::make_shared<Label>(Rect(14, 0, width - 28, 20));
  contentLabel_->setFont(Font::system(14));
  contentLabel_->setTextColor(KLTColor::grayColor03());
  contentLabel_->setTextAlignment(TextAlignment::Center);
  contentLabel_->setAdjustsFontSizeToFitWidth(true);
  // The content is measured over as many lines as it needs (show()), so it is drawn over as many too; one line
  // would cut a longer text to "…" inside the room measured for all of it.
  contentLabel_->setNumberOfLines(0);
  scroll_->addSubview(contentLabel_);

  container->addSubview(titleLabel_);
  container->addSubview(scroll_);
  setContainerView(container);
}

void KLTAlertView::setTitle(const std::string& title) {
  title_ = title;
  titleLabel_->setText(title);
}

void KLTAlertView::setContent(const std::string& content) {
  content_ = content;
  contentLabel_->setText(content);
}

void KLTAlertView::show() {
  const Rect label = contentLabel_->frame();
  const double labelWidth = std::ceil(label.width());
  const double h =
      Additional::sizeWithFont(contentLabel_->text(), contentLabel_->font(), {labelWidth, 1e9}).height;
  // The label's height follows the text alone, so showing the alert again does not grow it further.
  const double labelHeight = h + 1 < kMinimumLabelHeight ? kMinimumLabelHeight : h + 1;
  contentLabel_->setFrame(Rect(label.x(), label.y(), labelWidth, labelHeight));

  const double total = labelHeight + kTitleBand + kBelowContent;
  const double cap = Screen::main().size().height - kScreenMargin;
  const Rect area = scroll_->frame();
  if (total < cap) {
    scroll_->setFrame(Rect(area.x(), area.y(), area.width(), total));
    scroll_->setContentSize({scroll_->contentSize().width, std::ceil(total)});
  } else {
    scroll_->setFrame(Rect(area.x(), area.y(), area.width(), cap));
    scroll_->setContentSize({scroll_->contentSize().width, total});
  }
  const Rect box = containerView()->frame();
  containerView()->setFrame(
      Rect(box.x(), box.y(), std::ceil(box.width()), std::ceil(scroll_->frame().height())));
  CustomAlertView::show();
}

void KLTAlertView::addButtonsToView(const std::shared_ptr<View>& box) {
  CustomAlertView::addButtonsToView(box);
  if (!buttonWithScale_.is_array() || buttonWithScale_.empty()) return;
  // The widths are shares of the sum of the entries taken as decimals; a sum that is not positive gives no
  // proportions, and the base's equal widths stay.
  double sum = 0;
  for (const auto& entry : buttonWithScale_) sum += scaleValue(entry);
  if (!(sum > 0)) return;
  const double unit = std::ceil(box->bounds().width()) / sum;
  const double pixel = 1 / Screen::main().scale();
  double x = 0;
  const auto& buttons = buttonViews();
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const auto& button = buttons[i];
    const double width = i < buttonWithScale_.size() ? unit * scaleValue(buttonWithScale_[i]) : 0;
    const Rect frame = button->frame();
    button->setFrame(Rect(x, frame.y(), width, frame.height()));
    KPButton::setBackgroundColor(*button, KLTColor::blueColor01(), ControlState::Normal);
    KPButton::setBackgroundColor(*button, KLTColor::blueColor02(), ControlState::Highlighted);
    button->setTitleColor(Color::white(), ControlState::Normal);
    button->setTitleColor(Color::white(), ControlState::Highlighted);
    if (i + 1 < buttons.size()) {
      auto line = std::make_shared<View>(
          Rect(x + std::ceil(width), frame.y(), pixel, std::ceil(frame.height())));
      line->setBackgroundColor(KLTColor::blueColor06());
      box->addSubview(line);
    }
    x += width;
  }
}
