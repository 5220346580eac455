#pragma once
// The working-time choice of a homework ("KLTTimeChoiceView"): a wheel of minute values (5 … 120, nine values
// repeated 100 times: 900 rows of 36 points) and a send button that tells the delegate the minutes of the selected
// row. The default row is drawn blue; once the teacher turns the wheel, only the row stopped on turns blue.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/views/Button.h"
#include "platform/views/PickerView.h"
#include "platform/views/View.h"

class KLTTimeChoiceView;

class KLTTimeChoiceViewDelegate {
 public:
  virtual ~KLTTimeChoiceViewDelegate() = default;
  virtual void timeChoiceDidSendWithTime(KLTTimeChoiceView& view, std::int64_t minutes) {
    (void)view;
    (void)minutes;
  }
};

class KLTTimeChoiceView : public views::View {
 public:
  static constexpr std::uint64_t kNoRow = std::numeric_limits<std::uint64_t>::max();
  static constexpr double kRowHeight = 36;

  KLTTimeChoiceView();
  std::string className() const override { return "KLTTimeChoiceView"; }
  void awakeFromNib();
  void layoutSubviews() override;

  std::uint64_t defaultRow() const { return defaultRow_; }
  // Stores the row and turns the wheel to it, animated.
  void setDefaultRow(std::uint64_t row);
  void onSendCick();

  std::vector<std::string> timeArrary;
  std::shared_ptr<views::PickerView> picker;
  std::shared_ptr<views::Button> btnSend;
  std::weak_ptr<KLTTimeChoiceViewDelegate> delegate;

 private:
  std::shared_ptr<views::View> rowView(int row);
  std::uint64_t defaultRow_ = 0;
};
