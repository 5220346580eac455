#pragma once
// Step 0 of the filing flow: choose one of the child's notebooks. It loads the child's notebooks
// ("get_review_books" with the child), lists them with a create-new row at the end and chooses one by default:
// the notebook chosen before (by identity), else the last one whose name contains the subject label, else the last
// one whose name contains "默认". The next button is on exactly while a notebook is chosen and opens step 1 with it.
// The create-new row presents step 2; a notebook created there is appended to the list and chosen.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/ViewModels.h"
#include "notebooks/KLTReviewNoteAddController.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Property.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"
#include "ui/KPBaseTableViewCell.h"

class KLTLoadFailedView;
class KLTReviewService;
class KLTReview_book;
class KLTTopicRecord;
class KPSeperatorView;

// A notebook row's item (its datasource is the KLTReview_book) and the create-new row's item (its datasource is
// {"title": …, optionally "icon": …}).
class KLTReviewNoteSelectionCellItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTReviewNoteSelectionCellItem"; }
};
class KLTTableAddCellItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTTableAddCellItem"; }
};

// A notebook row: icon, name, and a selection mark ("notebook_09" while chosen, "notebook_08" otherwise); a chosen
// row is light blue; a touch gives no highlight.
class KLTReviewNoteSelectionCell : public KLTTableViewCell {
 public:
  using KLTTableViewCell::KLTTableViewCell;
  std::string className() const override { return "KLTReviewNoteSelectionCell"; }
  std::shared_ptr<views::ImageView> ivIcon, ivSelection;
  std::shared_ptr<views::Label> labTitle;

  void cellDidLoad() override;
  void cellWillAppear() override;
  void setSelected(bool selected, bool animated = false) override;
  void setHighlighted(bool highlighted, bool animated = false) override;
  void layoutSubviews() override;
  void showSelection(bool selected);

 private:
  std::shared_ptr<KPSeperatorView> line_;
};

// The create-new row: a plus icon and a blue title.
class KLTTableAddCell : public KLTTableViewCell {
 public:
  using KLTTableViewCell::KLTTableViewCell;
  std::string className() const override { return "KLTTableAddCell"; }
  std::shared_ptr<views::ImageView> ivAdd;
  std::shared_ptr<views::Label> labTitle;

  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;
};

class KLTReviewNoteAddStep1 : public views::View {
 public:
  KLTReviewNoteAddStep1();
  std::string className() const override { return "KLTReviewNoteAddStep1"; }
  std::shared_ptr<views::Label> labTitle, labInfo;
  std::shared_ptr<views::TableView> table;
  void layoutSubviews() override;

 private:
  std::shared_ptr<KPSeperatorView> line_;
};

class KLTReviewNoteAddStep1ViewModel : public KLTViewModel,
                                       public std::enable_shared_from_this<KLTReviewNoteAddStep1ViewModel> {
 public:
  std::optional<std::string> student_id, student_name, topic_id, book_name, subject_label, homework_id, topic_title,
      message_id, clazz_id;
  std::weak_ptr<views::ViewController> fromController;
  std::shared_ptr<KLTTopicRecord> topicData;
  std::shared_ptr<views::Button> btnNext;
  std::shared_ptr<KLTReviewNoteAddStep1> step1;
  std::shared_ptr<views::TableFormManager> tableManager;
  KLTReviewBookList reviewBooks;
  // The chosen notebook, or none.
  rx::Property<std::shared_ptr<KLTReview_book>> selectReivewBook;
  // The container's unless set before the model is attached.
  std::shared_ptr<KLTReviewService> reviewService;

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void viewWillAppear(bool animated) override;
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems();
  // Asks for the child's notebooks. A failure (or a reply without its "student_review_books" list) before any list
  // has shown says so over the table with a button that asks again; a later one is a toast.
  void loadReviewNotes();
  // Whether the failed state of a first load shows.
  bool showsLoadFailed() const;
  // Lists the first child's notebooks of a "student_review_books" list.
  void initReivewData(const foundation::Json& children);
  void reloadReviewData();
  void onReviewBookSelected(const std::shared_ptr<views::TableFormItem>& item);
  void onCreateSelected(const std::shared_ptr<views::TableFormItem>& item);
  void gotoNextStep();
  void gotoCreate();

 private:
  void initView();
  void initData();
  void initReviewAdd();
  void addObserver();
  void addReviewBooksObserver(const std::shared_ptr<KLTReviewNoteAddController>& create);
  std::shared_ptr<views::TableFormSection> section() const;
  void loadFailed(const std::string& reason);

  std::shared_ptr<KLTLoadFailedView> failedView_;
  bool shown_ = false;
  rx::Lifetime lifetime_;
};
