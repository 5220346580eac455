#pragma once
// The titled alert for longer texts: a green title, a content text that wraps and grows with its length and scrolls once it
// would be taller than the screen allows (screen height − 244), and a row of blue buttons whose widths follow given
// proportions. Callers set the button titles and onButtonTouchUpInside of the base, the title and content,
// optionally restyle the two labels and set buttonWithScale, then show(); the alert stays up until close().
#include <memory>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/views/Label.h"
#include "platform/views/ScrollView.h"
#include "ui/CustomAlertView.h"

class KLTAlertView : public CustomAlertView {
 public:
  KLTAlertView();
  std::string className() const override { return "KLTAlertView"; }

  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  const std::string& content() const { return content_; }
  void setContent(const std::string& content);

  const std::shared_ptr<views::Label>& titleLabel() const { return titleLabel_; }
  void setTitleLabel(std::shared_ptr<views::Label> label) { titleLabel_ = std::move(label); }
  const std::shared_ptr<views::Label>& contentLabel() const { return contentLabel_; }
  void setContentLabel(std::shared_ptr<views::Label> label) { contentLabel_ = std::move(label); }
  // The scroll area that holds the content label.
  const std::shared_ptr<views::ScrollView>& contentScrollView() const { return scroll_; }

  // Relative button widths, one entry per button in button order: numbers or numeric texts ("1", "0.5").
  const foundation::Json& buttonWithScale() const { return buttonWithScale_; }
  void setButtonWithScale(foundation::Json scales) { buttonWithScale_ = std::move(scales); }

  // Sizes the content area to the content text, then shows the alert.
  void show() override;

 protected:
  // The base's buttons, then (with scales whose sum is positive) proportional widths, blue backgrounds, white
  // titles and a dark blue line between two buttons.
  void addButtonsToView(const std::shared_ptr<views::View>& box) override;

 private:
  void setKLTContent();

  std::string title_;
  std::string content_;
  std::shared_ptr<views::Label> titleLabel_;
  std::shared_ptr<views::Label> contentLabel_;
  std::shared_ptr<views::ScrollView> scroll_;
  foundation::Json buttonWithScale_;
};
