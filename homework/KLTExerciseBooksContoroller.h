#pragma once
// The book search screen (storyboard "Exercise", scene "KLTExerciseBooksContoroller"): the search bar, which takes
// the keyboard at once, over the book list in search mode; the table drags the keyboard away and leaving the screen
// hides it first. A homework published from a book found here reaches selectedHomeworkAttachements.
#include <functional>
#include <memory>
#include <string>

#include "frame/ViewModels.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/TableView.h"
#include "store/KLTClass.h"
#include "ui/KLTBaseViewController.h"

class KLTBookSearchViewModel;
class KLTBookListViewModel;

class KLTExerciseBooksContoroller : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTExerciseBooksContoroller"; }
  ~KLTExerciseBooksContoroller() override;

  KLTClassEntityPtr classObj() const { return classObj_; }
  void setClassObj(const KLTClassEntityPtr& clazz) { classObj_ = clazz; }
  std::function<void(const foundation::Json& attachment)> selectedHomeworkAttachements;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void pop() override;

  const std::shared_ptr<KLTBookSearchViewModel>& searchViewModel() const { return searchViewModel_; }
  const std::shared_ptr<KLTBookListViewModel>& listViewModel() const { return listViewModel_; }
  const std::shared_ptr<views::TableView>& table() const { return table_; }

 private:
  KLTClassEntityPtr classObj_;
  std::shared_ptr<KLTViewModelManager> manager_;
  std::shared_ptr<KLTBookSearchViewModel> searchViewModel_;
  std::shared_ptr<KLTBookListViewModel> listViewModel_;
  std::shared_ptr<views::TableView> table_;
  rx::Lifetime lifetime_;
};
