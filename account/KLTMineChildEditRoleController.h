#pragma once
// The editor of a parent's identity toward a child (at most 4 characters, with the presets "妈妈" and "爸爸" in a
// list that closes when the text is a preset), opened from the child info screen. Scene
// "KLTMineChildEditRoleController" of the storyboard "Mine".
#include <memory>
#include <optional>
#include <string>

#include "account/KLTMineChildEditBase.h"
#include "platform/views/TableView.h"
#include "ui/KLTCellDataSource.h"

class KLTMineChildEditRoleController : public KLTMineChildEditBase, public KLTCellProtocol {
 public:
  static constexpr std::int32_t kIdentityLength = 4;
  static constexpr double kListHeight = 90;

  std::string className() const override { return "KLTMineChildEditRoleController"; }
  void loadView() override;
  void viewDidLoad() override;
  // Empty → "TOAST_EDIT_IDENTITY_EMPTY" (blanks are accepted); else the identity as typed.
  void onSaveClick() override;
  const std::shared_ptr<KPTextField>& tfRole() const { return field; }

  // Opens (90 high, arrow at 0) or closes (0 high, arrow turned 180°) the preset list over 0.3 s.
  void showPresets(bool open);
  bool presetsOpen() const { return presetsOpen_; }

  std::shared_ptr<views::Button> btnExpand;
  std::shared_ptr<views::TableView> presetTable;
  const std::vector<std::string> presets{"妈妈", "爸爸"};

  // The preset list's configuration.
  std::string cellTableClass(views::TableView&, const views::IndexPath&, const views::DataRecord&) override {
    return "TableViewCell";
  }
  std::optional<std::string> cellTableIdentify(views::TableView&, const views::IndexPath&,
                                               const views::DataRecord&) override {
    return std::string("roleCell");
  }
  void cellTableCell(views::TableView& table, views::TableViewCell& cell, const views::IndexPath& indexPath,
                     const views::DataRecord& data) override;
  std::optional<double> cellTableHeightiOS7(views::TableView&, const views::IndexPath&,
                                            const views::DataRecord&) override {
    return kListHeight / 2;
  }
  void cellTableDidSelectedCell(views::TableView& table, views::TableViewCell*, const views::IndexPath& p) override;
  std::optional<foundation::Json> cellDataArray() const override;

 protected:
  std::string backTitleKey() const override { return "TITLE_CONTROLLER_CHILDROLE"; }
  std::string placeholder() const override { return "你是孩子的"; }

 private:
  void textDidChange();

  std::shared_ptr<KLTCellDataSource> dataSource_;
  std::shared_ptr<KLTCellDelegate> delegate_;
  bool presetsOpen_ = true;
};
