#pragma once
// The table configuration of the add-contact form: one section of form rows chosen by the role being added (phone
// and role, then the child's name and the relation for a parent; phone and role, then the teacher's name for a
// teacher), filled from the form model, with every typed change copied back into the model. It also runs the role
// choice. The screen installs it through a KLTCellDataSource and a KLTCellDelegate. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/rx/Lifetime.h"
#include "ui/KLTCellDataSource.h"

class KLTContactEditorCell;
class KLTNewContactPersonEntity;
class KPTextField;

// What the configuration needs of its screen: the form's table and the field number being edited (−1: none).
class KLTContactEditorHost {
 public:
  virtual ~KLTContactEditorHost() = default;
  virtual std::shared_ptr<views::TableView> table() const = 0;
  virtual void setEditorItemIndex(std::int64_t index) = 0;
};

class KLTContactEditorConfig : public KLTCellProtocol, public std::enable_shared_from_this<KLTContactEditorConfig> {
 public:
  static constexpr double kRowHeight = 62;
  static constexpr std::int32_t kPhoneLength = 11;

  // The model's role decides the rows from now on: every new role resets the row count and redraws the table.
  static std::shared_ptr<KLTContactEditorConfig> make(std::shared_ptr<KLTNewContactPersonEntity> entity,
                                                      std::weak_ptr<KLTContactEditorHost> controller);

  std::shared_ptr<KLTNewContactPersonEntity> entity;
  std::weak_ptr<KLTContactEditorHost> controller;
  // 3 for a parent, 2 for a teacher.
  std::int64_t cellCount = 3;
  // The row whose field is being edited.
  std::shared_ptr<KLTContactEditorCell> currCell;
  bool isBeginEditing = false;
  std::int64_t noticeIndex = -1;

  // --- KLTCellProtocol ---
  std::optional<std::int64_t> cellTableNumberInSection(views::TableView&, std::int64_t) override { return cellCount; }
  std::string cellTableClass(views::TableView&, const views::IndexPath& indexPath, const views::DataRecord&) override;
  std::optional<double> cellTableHeightiOS7(views::TableView&, const views::IndexPath&,
                                            const views::DataRecord&) override {
    return kRowHeight;
  }
  void cellTableCell(views::TableView& table, views::TableViewCell& cell, const views::IndexPath& indexPath,
                     const views::DataRecord& configData) override;
  void cellTableDidSelectedCell(views::TableView& table, views::TableViewCell* cell,
                                const views::IndexPath& indexPath) override;

  // The list alert with "家长" and "老师"; a choice sets the role.
  void showRolesAlert(const std::shared_ptr<views::TableView>& table);
  // 1 teacher, anything else parent. The same role again changes nothing (no reload); typed values stay.
  void setRoleWithIndex(std::int64_t index);
  void endEditing();
  void setIndexPathToEdit(const views::IndexPath& indexPath);
  bool indexCellIsVisable(std::int64_t row) const;
  // Copies the field's text into the model by its editorType (0 phone, 1 name, 2 relation).
  void processEditorText(KPTextField* field, bool isEnd);
  void editorTextNotice(const std::string& message, std::int64_t row);
  void disMissNotice();

 private:
  std::shared_ptr<views::TableView> tableView() const;
  std::shared_ptr<KLTContactEditorCell> visibleCell(std::int64_t row) const;
  void bindTextField(KPTextField& field);
  void scheduleReload();

  bool reloadPending_ = false;
  rx::Lifetime lifetime_;
};
