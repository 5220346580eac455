#pragma once
// Creating a review notebook for one of the parent's children, or giving a notebook a new name. The form is one
// table of KLTContactEditorCell rows over one KLTNotebookEditorEntity: the name, and in create mode the child
// (filled in at once when the parent has exactly one, else chosen from a list). The bar's save button ("创建" or
// "保存") is blue and active exactly while the form is valid: a name that is not blank (sent as typed) and, to
// create, a child; to rename, a name other than the old one. Saving posts KLTReviewNotebookUpdatedNotification
// (kind 0, or kind 1 with {"name", "oid"}) and leaves; a failure shows its text and keeps the form.
#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/ViewModels.h"
#include "notebooks/KLTNotebookModelsController.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Property.h"
#include "platform/views/Button.h"
#include "platform/views/TableView.h"
#include "ui/KLTCellDataSource.h"

class KLTContactEditorCell;
class KLTReviewService;
class KLTStudentService;
class KPTextField;

enum KLTEditNoteType : std::uint64_t { KLTEditNoteTypeCreate = 0, KLTEditNoteTypeRename = 1 };

// The form's values.
class KLTNotebookEditorEntity : public std::enable_shared_from_this<KLTNotebookEditorEntity> {
 public:
  std::optional<std::string> notebookId;
  std::optional<std::string> notebookName() const { return notebookName_.get(); }
  void setNotebookName(std::optional<std::string> v) { notebookName_.set(std::move(v)); }
  std::optional<std::string> childName() const { return childName_.get(); }
  void setChildName(std::optional<std::string> v) { childName_.set(std::move(v)); }
  std::optional<std::string> childId;

  // Each new value at every assignment (nothing at subscription).
  rx::Signal<std::optional<std::string>> notebookNameChangedSignal() const { return notebookName_.changes(); }
  rx::Signal<std::optional<std::string>> childNameChangedSignal() const { return childName_.changes(); }
  // The entity at each change of the name or the child.
  rx::Signal<std::shared_ptr<KLTNotebookEditorEntity>> entityValueChangedSignal();

  // A name and a child that are not blank.
  bool isValidateData() const;
  // A name that is not blank and differs, as typed, from `oldName`.
  bool isValidateBookName(const std::optional<std::string>& oldName) const;

 private:
  rx::Property<std::optional<std::string>> notebookName_, childName_;
  std::optional<rx::Signal<std::shared_ptr<KLTNotebookEditorEntity>>> changed_;
};

// The bar: back title, save button, validation and the two requests.
class KLTCreateNoteViewNavModel : public KLTViewModel, public std::enable_shared_from_this<KLTCreateNoteViewNavModel> {
 public:
  std::uint64_t type = KLTEditNoteTypeCreate;
  std::shared_ptr<KLTNotebookEditorEntity> entity;
  std::shared_ptr<views::Button> saveButton;
  std::optional<std::string> oldName;
  // The container's unless set before viewDidLoad.
  std::shared_ptr<KLTReviewService> reviewService;

  void viewDidLoad() override;
  std::string backTitle() const;
  std::string SaveButtonTitle() const;
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems();
  bool isValidateData() const;
  void saveData();
  void createNotebook();
  void updateNoteBookName();
  void pop() override;

 private:
  void showValidity(bool valid);
  rx::Lifetime lifetime_;
};

class KLTCreateNoteViewModel;

// The rows of the form, filled from the entity; every typed change is copied into it.
class KLTCreateNotebookConfig : public KLTCellProtocol, public std::enable_shared_from_this<KLTCreateNotebookConfig> {
 public:
  static constexpr double kRowHeight = 62;
  std::int64_t cellCount = 2;
  std::shared_ptr<KLTNotebookEditorEntity> entity;
  std::weak_ptr<KLTCreateNoteViewModel> viewModel;
  // The parent's children, {"oid", "name", …} from "getStudentNum".
  std::vector<foundation::Json> childs;
  std::shared_ptr<KLTContactEditorCell> currCell;
  bool isBeginEditing = false;
  // The container's unless set before loadConfig.
  std::shared_ptr<KLTStudentService> studentService;

  std::string cellTableClass(views::TableView&, const views::IndexPath&, const views::DataRecord&) override {
    return "KLTContactEditorCell";
  }
  std::optional<std::int64_t> cellTableNumberInSection(views::TableView&, std::int64_t) override { return cellCount; }
  std::optional<double> cellTableHeightiOS7(views::TableView&, const views::IndexPath&,
                                            const views::DataRecord&) override {
    return kRowHeight;
  }
  void cellTableCell(views::TableView& table, views::TableViewCell& cell, const views::IndexPath& indexPath,
                     const views::DataRecord& configData) override;
  void cellTableDidSelectedCell(views::TableView& table, views::TableViewCell* cell,
                                const views::IndexPath& indexPath) override;

  void loadConfig();
  void loadChild(bool showChooser, bool autoSelect);
  void showChoiceChild();
  void showChoicePanelWithNames(const std::vector<std::string>& names);
  std::vector<std::string> childNamesWithChilds() const;
  void updateSelectedChildWithIndex(std::size_t index);
  void processEditorText(KPTextField* field, bool isEnd);
  void setIndexPathToEdit(const views::IndexPath& indexPath);
  bool indexCellIsVisable(std::int64_t row) const;
  std::shared_ptr<KLTContactEditorCell> cellForIndex(std::int64_t row) const;
  void endEditing();

 private:
  std::shared_ptr<views::TableView> table() const;
  void bindRACWithTextField(KPTextField& field);
  rx::Lifetime lifetime_;
};

// The form table.
class KLTCreateNoteViewModel : public KLTViewModel, public std::enable_shared_from_this<KLTCreateNoteViewModel> {
 public:
  std::uint64_t type = KLTEditNoteTypeCreate;
  std::shared_ptr<KLTNotebookEditorEntity> entity;
  std::shared_ptr<views::TableView> table();
  std::shared_ptr<KLTCreateNotebookConfig> config();

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

 private:
  std::shared_ptr<views::TableView> table_;
  std::shared_ptr<KLTCellDataSource> tableDataSource_;
  std::shared_ptr<KLTCellDelegate> tableDelegate_;
  std::shared_ptr<KLTCreateNotebookConfig> config_;
};

class KLTCreateNoteController : public KLTNotebookModelsController {
 public:
  KLTCreateNoteController();
  std::string className() const override { return "KLTCreateNoteController"; }

  // Set by the rename caller; kept, not read.
  std::any data;
  std::uint64_t editNoteType() const { return editNoteType_; }
  void setEditNoteType(std::uint64_t type);
  // Filled by the caller for a rename.
  const std::shared_ptr<KLTNotebookEditorEntity>& entity() const { return entity_; }

  void viewDidLoad() override;
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems() override;

  std::shared_ptr<KLTCreateNoteViewModel> createNoteViewModel;
  std::shared_ptr<KLTCreateNoteViewNavModel> createNoteViewNavModel;

 private:
  void initViewModel();
  std::uint64_t editNoteType_ = KLTEditNoteTypeCreate;
  std::shared_ptr<KLTNotebookEditorEntity> entity_;
};
