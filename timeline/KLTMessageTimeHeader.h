#pragma once
// The cell of a day's time row (KLTMessageTimeItem): the day text in a small rounded box, centred, below the
// item's top margin. Rows are marginTop + 34 high. The interface file "KLTMessageTimeHeader".
#include <memory>
#include <string>

#include "platform/views/Label.h"
#include "ui/KPBaseTableViewCell.h"

class KLTMessageTimeHeader : public KPBaseTableViewCell {
 public:
  static constexpr double kRowHeight = 34;

  std::string className() const override { return "KLTMessageTimeHeader"; }
  // The base's waking, then the box's corner radius 2 without a border.
  void awakeFromNib() override;
  void cellDidLoad() override;
  // The base's filling, then the item's day text.
  void cellWillAppear() override;
  void layoutSubviews() override;
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item, const views::TableFormManager&);

  const std::string& time() const { return time_; }
  void setTime(const std::string& time);

  std::shared_ptr<views::Label> labTime;
  std::shared_ptr<views::View> vContainer;

 private:
  void makeViews();
  std::string time_;
};
