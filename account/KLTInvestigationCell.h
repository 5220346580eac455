#pragma once
// An option row of the member questionnaire: its datasource is a dictionary with "key", "text" and "isSelected";
// the label shows "text". The "other" option (key "CELL_INVESTIGATION_KEY_OTHER", which opens the feedback chat)
// has a plus icon and blue text; a chosen option a green tick and green text; the others an empty ring and grey
// text. Pressed rows are RGB 249,248,247.
#include <memory>
#include <string>

#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "ui/KPBaseTableViewCell.h"

class KLTInvestigationCell : public KPBaseTableViewCell {
 public:
  static constexpr char kOtherKey[] = "CELL_INVESTIGATION_KEY_OTHER";

  std::string className() const override { return "KLTInvestigationCell"; }
  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;

  // The icon's image name and the text colour for an option.
  struct Look {
    std::string icon;
    views::Color textColor;
  };
  static Look lookFor(const views::DataRecord& option);

  std::shared_ptr<views::ImageView> iconView;
  std::shared_ptr<views::Label> labText;
};
