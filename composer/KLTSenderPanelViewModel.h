#pragma once
// The teacher's write button on the class message screen: a round 44 × 44 button the screen places at its bottom
// right. Its send-type panel comes with the message writer. Main thread only.
#include <cstdint>
#include <memory>

#include "app/KLTClassScope.h"
#include "app/ViewModels.h"
#include "platform/views/Button.h"
#include "store/KLTClass.h"

class KLTSenderPanelViewModel : public KLTViewModel, public KLTClassScope {
 public:
  static constexpr double kButtonSize = 44;

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  const std::shared_ptr<views::Button>& button() const { return button_; }

 private:
  std::shared_ptr<views::Button> button_;
};
