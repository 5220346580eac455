#pragma once
// The rows of the children choice (join step 4 and the older child choice): one row per child with its name, a
// tick and its status in the class ("<已加入>", "<等待验证>" in grey; only a child that may join can be ticked),
// and the add row that leads to child creation. Both cells are the nibs "KLTJoinStudentCell" and
// "KLTStudentAddCell", built in code.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "ui/KPBaseTableViewCell.h"

// Its datasource is the child (KLTStudentEntity).
class KLTJoinStudentItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTJoinStudentItem"; }
  bool studentSelected = false;
  std::int64_t joinStatus = 2;
};

class KLTStudentAddItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTStudentAddItem"; }
};

class KLTJoinStudentCell : public KPBaseTableViewCell {
 public:
  static constexpr double kHeight = 50;
  using KPBaseTableViewCell::KPBaseTableViewCell;
  std::string className() const override { return "KLTJoinStudentCell"; }

  std::shared_ptr<views::Label> labName, labStatus;
  std::shared_ptr<views::ImageView> ivSelected;

  void awakeFromNib() override;
  void cellWillAppear() override;
  bool isChecked() const { return isChecked_; }
  // Only for a child that may join: the tick and the pressed colour follow the flag.
  void setIsChecked(bool checked);
  // "<等待验证>" for 6, "<已加入>" for 4, empty otherwise.
  static std::string showTextWithStatus(std::int64_t status);
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                               const views::TableFormManager& manager);
  void layoutSubviews() override;

 private:
  std::int64_t joinStatus() const;
  bool isChecked_ = false;
};

class KLTStudentAddCell : public KPBaseTableViewCell {
 public:
  static constexpr double kHeight = 50;
  using KPBaseTableViewCell::KPBaseTableViewCell;
  std::string className() const override { return "KLTStudentAddCell"; }

  std::shared_ptr<views::ImageView> ivIcon;
  std::shared_ptr<views::Label> labTitle;

  void awakeFromNib() override;
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                               const views::TableFormManager& manager);
  void layoutSubviews() override;
};

namespace KLTJoinStudentCells {
// Registers both nibs (a white cell, built and woken).
void registerNibs();
// The table registers both nibs under their names.
void registerOn(views::TableView& table);
}  // namespace KLTJoinStudentCells
