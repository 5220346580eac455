#pragma once
// For the module's own .cpp files: a view showing one centred label that runs an action when a touch ends inside
// it. It takes its touches whole, so nothing beneath it (a row's selection, a text input) sees them.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/views/Label.h"
#include "platform/views/View.h"

namespace views::detail {

class TapLabel : public View {
 public:
  TapLabel(const std::string& text, std::function<void()> action) : action_(std::move(action)) {
    label_ = std::make_shared<Label>();
    label_->setText(text);
    label_->setTextAlignment(TextAlignment::Center);
    label_->setUserInteractionEnabled(false);
    addSubview(label_);
  }
  Label& label() const { return *label_; }
  void layoutSubviews() override { label_->setFrame(bounds()); }

  void touchesBegan(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) override {}
  void touchesMoved(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) override {}
  void touchesCancelled(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) override {}
  void touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent&) override {
    if (touches.empty() || !bounds().contains(touches.front()->locationInView(this))) return;
    // The action often removes this view: keep it (and the action) alive until the action returns.
    auto keep = shared_from_this();
    auto action = action_;
    if (action) action();
  }

 private:
  std::shared_ptr<Label> label_;
  std::function<void()> action_;
};

}  // namespace views::detail
