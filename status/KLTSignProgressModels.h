#pragma once
// The three view models of a homework message's sign progress that the exercise progress screen hosts, in their
// least form: the progress circle (KLTProcessViewModel), the signed and not-signed member groups
// (KLTSignMemberModel) and the full-size percentage (KLT100PercentViewModel). Each is made with the class message
// as its data (a record read by key: "message_confirm_info.confirmed_number" and
// "message_confirm_info.total_number", each 0 when missing) and builds its view when attached.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/ViewModels.h"
#include "platform/views/DataRecord.h"
#include "platform/views/Label.h"

class CircleProgressView;

namespace KLTSignProgress {
// (signed, total) of the message in the model's data.
std::pair<std::uint64_t, std::uint64_t> counts(const KLTViewModel& model);
}  // namespace KLTSignProgress

class KLTProcessViewModel : public KLTViewModel {
 public:
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  std::shared_ptr<CircleProgressView> circle;
};

class KLTSignMemberModel : public KLTViewModel {
 public:
  std::string completeTitle, incompleteTitle;
  void setCompleteTitle(std::string t) { completeTitle = std::move(t); }
  void setIncompleteTitle(std::string t) { incompleteTitle = std::move(t); }
  // Called with the member view's new height whenever it changes.
  void setOnViewHeightHandler(std::function<void(double)> handler) { onViewHeightHandler_ = std::move(handler); }
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  // The member view took a new height.
  void setViewHeight(double height);
  double viewHeight() const { return viewHeight_; }
  std::shared_ptr<views::Label> labComplete, labIncomplete;

 private:
  std::function<void(double)> onViewHeightHandler_;
  double viewHeight_ = 0;
};

class KLT100PercentViewModel : public KLTViewModel {
 public:
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  std::shared_ptr<views::Label> labPercent;
};
