#include "ui/KLTWhiteAlert.h"

#include <cmath>

#include "frame/StringHelpers.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"
#include "ui/KLTScreenMetrics.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPSeperatorView.h"

using namespace views;

namespace {

constexpr double kInset = 14;
constexpr double kGap = 24;

using KLTScreen::pixel;

// Entry i of the list when the list is not empty, else the single colour.
std::optional<Color> colorFor(const std::vector<Color>& list, const std::optional<Color>& single, std::size_t i) {
  if (!list.empty()) return i < list.size() ? std::optional<Color>(list[i]) : single;
  return single;
}

std::shared_ptr<KPSeperatorView> seperator(const Rect& frame, const Color& color, unsigned direction) {
  auto line = std::make_shared<KPSeperatorView>(frame);
  line->setSpColor(color);
  line->setSpDirection(direction);
  return line;
}

std::shared_ptr<Label> makeLabel(const std::string& text, int lines) {
  auto label = std::make_shared<Label>();
  label->setTextAlignment(TextAlignment::Center);
  label->setNumberOfLines(lines);
  label->setText(text);
  return label;
}

}  // namespace

KLTWhiteAlert::KLTWhiteAlert() { initViews(); }

std::shared_ptr<KLTWhiteAlert> KLTWhiteAlert::alertWithType(unsigned type) {
  auto alert = std::make_shared<KLTWhiteAlert>();
  alert->setType(type);
  return alert;
}

void KLTWhiteAlert::initViews() {
  const Size screen = Screen::main().size();
  setFrame(Rect(kInset, (screen.height - 64) / 2, screen.width - 2 * kInset, 44));
  setBackgroundColor(Color::white());
  setClipsToBounds(true);
}

std::string KLTWhiteAlert::title() const { return titleLabel_ ? titleLabel_->text() : ""; }

void KLTWhiteAlert::replaceLabel(std::shared_ptr<Label>& label, const std::string& text, int lines) {
  if (text.empty()) return;
  if (label) label->removeFromSuperview();
  label = makeLabel(text, lines);
  addSubview(label);
}

void KLTWhiteAlert::setTitle(const std::string& title) { replaceLabel(titleLabel_, title, 1); }

std::string KLTWhiteAlert::content() const { return contentLabel_ ? contentLabel_->text() : ""; }

void KLTWhiteAlert::setContent(const std::string& content) { replaceLabel(contentLabel_, content, 0); }

void KLTWhiteAlert::setButtonTitles(std::vector<std::string> titles) {
  for (const auto& b : buttons_) b->removeFromSuperview();
  buttonTitles_ = std::move(titles);
  buttons_.clear();
  for (std::size_t i = 0; i < buttonTitles_.size(); ++i) {
    auto button = createSelectDialogButton(buttonTitles_[i]);
    button->setTag(static_cast<std::int64_t>(i));
    buttons_.push_back(button);
  }
}

void KLTWhiteAlert::setVCustomer(std::shared_ptr<View> view) {
  if (vCustomer_) vCustomer_->removeFromSuperview();
  vCustomer_ = std::move(view);
  if (vCustomer_) addSubview(vCustomer_);
}

std::shared_ptr<Button> KLTWhiteAlert::createSelectDialogButton(const std::string& title) {
  auto button = std::make_shared<Button>(Button::Type::Custom);
  KPButton::setBackgroundColor(*button, Color::white(), ControlState::Normal);
  KPButton::setBackgroundColor(*button, KLTColor::grayColor01(), ControlState::Highlighted);
  button->setTitle(title);
  auto weak = foundation::weak_this(this);
  button->addTarget(
      [weak](Control& sender, ControlEvent) {
        if (auto self = weak.lock())
          self->onButtonSelected(static_cast<Button&>(sender));
      },
      ControlEvent::TouchUpInside);
  return button;
}

void KLTWhiteAlert::onButtonSelected(const Button& button) {
  auto self = shared_from_this();  // the handler may drop the last other reference
  if (onSelectHandler) onSelectHandler(button.tag());
  hide();
}

void KLTWhiteAlert::setTitleStyle(Label* label) {
  if (!label) return;
  label->setTextColor(titleColor);
  label->setFont(titleFont);
}

void KLTWhiteAlert::setContentStyle(Label* label) {
  if (!label) return;
  label->setTextColor(contentColor);
  label->setFont(contentFont);
}

void KLTWhiteAlert::styleButton(Button& button, std::size_t i) {
  button.setContentHorizontalAlignment(buttonTitleMode);
  button.setTitleEdgeInsets(buttonTitleInsets);
  button.setTitleFont(buttonTitleFont);
  if (auto c = colorFor(buttonTitleColors, buttonTitleColor, i)) button.setTitleColor(*c, ControlState::Normal);
  if (auto c = colorFor(buttonNormalColors, buttonNormalColor, i))
    KPButton::setBackgroundColor(button, *c, ControlState::Normal);
  if (auto c = colorFor(buttonHighlightColors, buttonHighlightColor, i))
    KPButton::setBackgroundColor(button, *c, ControlState::Highlighted);
  if (auto c = colorFor(buttonDisableColors, buttonDisableColor, i))
    KPButton::setBackgroundColor(button, *c, ControlState::Disabled);
}

double KLTWhiteAlert::width() const { return std::ceil(frame().width()); }

double KLTWhiteAlert::textHeight(const Label& label, double height) const {
  return Additional::sizeWithFont(label.text(), label.font(), {width() - 2 * kInset, height}).height;
}

void KLTWhiteAlert::resizeSubViews() {
  switch (type_) {
    case KLTWhiteAlertTypeToast: resizeUseToastStyle(); break;
    case KLTWhiteAlertTypeList: resizeUseListStyle(); break;
    case KLTWhiteAlertTypeDialog: resizeUseDialogStyle(); break;
    default: break;
  }
}

void KLTWhiteAlert::resizeUseToastStyle() {
  const double W = width();
  if (titleLabel_) titleLabel_->removeFromSuperview();
  for (const auto& b : buttons_) b->removeFromSuperview();
  double H = 2 * kInset;
  if (contentLabel_) {
    setContentStyle(contentLabel_.get());
    H += textHeight(*contentLabel_, Screen::main().size().height - 156);
    contentLabel_->setFrame(Rect(kInset, 0, W - 2 * kInset, H));
  }
  setFrame(Rect(frame().origin, {W, H}));
}

void KLTWhiteAlert::resizeUseListStyle() {
  const double W = width();
  const double tall = Screen::main().size().height - 156;
  double y = kGap;
  if (titleLabel_) {
    // The title is centred in a band 54 pt high.
    setTitleStyle(titleLabel_.get());
    const double h = textHeight(*titleLabel_, tall);
    const double e = (54 - h) / 2;
    titleLabel_->setFrame(Rect(kInset, e, W - 2 * kInset, h));
    y = 2 * e + std::ceil(h);
  }
  if (contentLabel_) {
    setContentStyle(contentLabel_.get());
    const double h = textHeight(*contentLabel_, tall);
    contentLabel_->setFrame(Rect(kInset, y, W - 2 * kInset, h));
    y += std::ceil(h) + kGap;
    auto line = viewWithTag(kContentSeperatorTag);
    if (!line || line.get() == this) {
      auto made = seperator({}, KLTColor::grayColor04(), KPSeperatorDirectionBottom);
      made->setTag(kContentSeperatorTag);
      addSubview(made);
      line = made;
    }
    line->setFrame(Rect(0, y, W, 1));
    y += 1;
  }
  if (y == kGap) y = 0;

  if (scroll_) scroll_->removeFromSuperview();
  scroll_.reset();
  if (!buttons_.empty()) {
    scroll_ = std::make_shared<ScrollView>(Rect(0, y, W, 0));
    scroll_->setShowsHorizontalScrollIndicator(false);
    scroll_->setShowsVerticalScrollIndicator(true);
    addSubview(scroll_);
    const double px = pixel();
    double F = 0;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
      const auto& button = buttons_[i];
      scroll_->addSubview(seperator(Rect(0, F, W, px), spColor.value_or(KLTColor::grayColor02()),
                                    KPSeperatorDirectionTop));
      styleButton(*button, i);
      button->setFrame(Rect(0, F + px, W, kRowHeight));
      scroll_->addSubview(button);
      if (buttonSelectColor && static_cast<std::int64_t>(i) == selectIndex)
        button->setTitleColor(*buttonSelectColor, ControlState::Normal);
      F += px + kRowHeight;
    }
    scroll_->setContentSize({std::ceil(scroll_->frame().width()), F});
    const double height = std::min(F, kVisibleRows * (kRowHeight + px));
    scroll_->setFrame(Rect(0, y, W, height));
    y += height;
  }
  setFrame(Rect(frame().origin, {W, y}));
}

void KLTWhiteAlert::resizeUseDialogStyle() {
  const double W = width();
  double y = kGap;
  if (titleLabel_) {
    // One line at most: the bound is one line of the title font.
    setTitleStyle(titleLabel_.get());
    const double h = textHeight(*titleLabel_, std::floor(titleLabel_->font().lineHeight()) + 1);
    titleLabel_->setFrame(Rect(kInset, kGap, W - 2 * kInset, h));
    y = kGap + std::ceil(h) + (contentLabel_ ? 8 : kGap);
  }
  if (contentLabel_) {
    setContentStyle(contentLabel_.get());
    const double h = textHeight(*contentLabel_, Screen::main().size().height - 156);
    contentLabel_->setFrame(Rect(kInset, y, W - 2 * kInset, h));
    y += std::ceil(h) + (vCustomer_ ? 0 : kGap);
  }
  if (vCustomer_) {
    const double hv = std::ceil(vCustomer_->frame().height());
    vCustomer_->setCenter({W / 2, y + hv / 2});
    vCustomer_->setUserInteractionEnabled(true);
    y += hv + 10;
  }
  if (y == kGap) y = 0;

  if (!buttons_.empty()) {
    for (const auto& v : rowSeperators_) v->removeFromSuperview();
    rowSeperators_.clear();
    auto addLine = [&](const Rect& frame, const Color& color, unsigned direction) {
      rowSeperators_.push_back(seperator(frame, color, direction));
      addSubview(rowSeperators_.back());
    };
    addLine(Rect(0, y, W, 1), KLTColor::grayColor02(), KPSeperatorDirectionBottom);
    y += 1;
    const double b = W / static_cast<double>(buttons_.size());
    const double px = pixel();
    double x = 0;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
      styleButton(*buttons_[i], i);
      buttons_[i]->setFrame(Rect(x, y, b, kRowHeight));
      addSubview(buttons_[i]);
      x += b;
      if (i + 1 < buttons_.size()) {
        // The row ends up (n − 1) pixels wider than the alert, which clips the excess.
        addLine(Rect(x, y, px, kRowHeight), spColor.value_or(KLTColor::grayColor02()), KPSeperatorDirectionLeft);
        x += px;
      }
    }
    y += kRowHeight;
  }
  setFrame(Rect(frame().origin, {W, y}));
}

void KLTWhiteAlert::show() {
  resizeSubViews();
  KPPromptUtil::prompt()->showPopView(shared_from_this(), type_ != KLTWhiteAlertTypeDialog);
}

void KLTWhiteAlert::hide() {
  KPPromptUtil::prompt()->hidePopViewByCustomerView(this);
  if (vCustomer_) vCustomer_->removeFromSuperview();
  vCustomer_.reset();
}
