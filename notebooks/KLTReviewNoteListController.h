#pragma once
// The review notebooks of a parent's children: one section per child headed by the child's name, one row per
// notebook (name, number of topics, time line). A row opens the notebook's content screen; a parent also gets
// "新建", which opens the create screen. Made with a plain constructor; the opener gives the child's id ("oid")
// and name ("student_name") before pushing it, and with both the list is that child's notebooks only, else all
// the signed-in parent's children. After any notebook change (KLTReviewNotebookUpdatedNotification) the list
// loads again the next time it appears, never while it stays visible.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/ViewModels.h"
#include "notebooks/KLTReviewNotebook.h"
#include "notebooks/KLTReviewNoteAddController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"
#include "notebooks/KLTNotebookModelsController.h"
#include "ui/KPBaseTableViewCell.h"

class KLTLoadFailedView;
class KLTReviewService;

// A notebook row; its datasource is the KLTReview_book.
class KLTReviewNotebookItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTReviewNotebookItem"; }
};

// A notebook row: icon, name (12 characters and "***" at most), "共%ld题" (hidden below 1), time line; 56 pt.
class KLTReviewNotebookCell : public KPBaseTableViewCell {
 public:
  using KPBaseTableViewCell::KPBaseTableViewCell;
  std::string className() const override { return "KLTReviewNotebookCell"; }
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>&, const views::TableFormManager&) {
    return 56;
  }
  // The name as the row shows it.
  static std::string titleText(const std::optional<std::string>& name);

  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;

  std::shared_ptr<views::ImageView> icon;
  std::shared_ptr<views::Label> titleLabel, subTitleLabel, subjectCountLabel;
  std::shared_ptr<views::View> sepLine;
};

// The "新建" button of a parent.
class KLTReviewNoteListNavModel : public KLTViewModel, public std::enable_shared_from_this<KLTReviewNoteListNavModel> {
 public:
  void viewDidLoad() override;
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems();
  std::shared_ptr<views::Button> createButton;
};

// Loads the notebooks ("get_review_books", with "student_ids" for one child), builds the table and opens a
// notebook.
class KLTReviewNoteListModel : public KLTViewModel, public std::enable_shared_from_this<KLTReviewNoteListModel> {
 public:
  static constexpr double kHeaderHeight = 56;

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;

  std::shared_ptr<views::TableView> table();
  const std::shared_ptr<views::TableFormManager>& tableManager() const { return manager_; }
  const std::vector<std::shared_ptr<KLTChildNotebookModel>>& childNoteBooks() const { return childNoteBooks_; }
  bool dataIsUpdated() const { return dataIsUpdated_; }

  // Asks for the notebooks. A failure (or a reply without its "student_review_books" list, which changes nothing)
  // before any list has shown says so over the table with a button that asks again; a later one is a toast.
  void loadReviewNotebookData();
  // Whether the failed state of a first load shows.
  bool showsLoadFailed() const;
  void reloadTableData();
  void enterNoteWithReviewNote(const views::IndexPath& path);

  // The container's unless set before viewDidLoad.
  std::shared_ptr<KLTReviewService> reviewService;

 private:
  std::optional<std::string> filterOid() const;
  std::shared_ptr<views::TableFormSection> sectionWithModel(const KLTChildNotebookModel& child);
  void bindNotebookUpdateSignal();
  void loadFailed(const std::string& reason);

  std::shared_ptr<views::TableView> table_;
  std::shared_ptr<KLTLoadFailedView> failedView_;
  bool shown_ = false;
  std::shared_ptr<views::TableFormManager> manager_;
  std::vector<std::shared_ptr<KLTChildNotebookModel>> childNoteBooks_;
  bool dataIsUpdated_ = false;
  foundation::ObserverToken updated_;
  rx::Lifetime lifetime_;
};

class KLTReviewNoteListController : public KLTNotebookModelsController {
 public:
  std::string className() const override { return "KLTReviewNoteListController"; }

  const std::optional<std::string>& studentId() const { return studentId_; }
  void setStudentId(std::optional<std::string> id) { studentId_ = std::move(id); }
  const std::optional<std::string>& studentName() const { return studentName_; }
  void setStudentName(std::optional<std::string> name) { studentName_ = std::move(name); }
  // Both the child's id and name were given.
  bool isSingleChild() const { return studentId_ && !studentId_->empty() && studentName_ && !studentName_->empty(); }
  // {"oid", "name"} of the one child, or none for all children.
  std::optional<foundation::Json> currUserInfo() const;

  void viewDidLoad() override;
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems() override;

  std::shared_ptr<KLTReviewNoteListNavModel> reviceNoteListNavModel;
  std::shared_ptr<KLTReviewNoteListModel> reviceNoteListModel;

 private:
  void initViewModel();

  std::optional<std::string> studentId_, studentName_;
};
