#pragma once
// The time row of a day group: its datasource is the group's day text ("今天", "昨天", "MM月dd日" …) and
// `marginTop` is the space above the day label. Shown by KLTMessageTimeHeader.
#include <string>

#include "platform/views/TableFormManager.h"

class KLTMessageTimeItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTMessageTimeItem"; }

  double marginTop() const { return marginTop_; }
  void setMarginTop(double marginTop) { marginTop_ = marginTop; }

 private:
  double marginTop_ = 0;
};
