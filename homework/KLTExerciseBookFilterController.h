#pragma once
// The exercise-book chooser (storyboard "Exercise", scene "KLTExerciseBookFilterController"): the teacher picks a
// book and its topics for a class and publishes the selection, which reaches the opener once as a finished homework
// attachment {"type": "homework", "data": {...}} through selectedHomeworkAttachements, with the chooser itself.
// Closing it without publishing calls nothing. The opener presents it in a navigation controller and dismisses it.
//
// The screen: the filter bar (publisher edition, subject, grade) over the book list in filter mode, a search button
// that pushes the search screen, and the location request whose address gives the list its province. Books chosen
// here or on the search screen end at the same callback.
#include <functional>
#include <memory>
#include <string>

#include "frame/ViewModels.h"
#include "platform/foundation/Json.h"
#include "platform/views/TableView.h"
#include "store/KLTClass.h"
#include "ui/KLTBaseViewController.h"

class KLTBookFilterViewModel;
class KLTBookFilterNavViewModel;
class KLTBookListViewModel;
class KLTLocationModel;

class KLTExerciseBookFilterController : public KLTBaseViewController {
 public:
  using Selected = std::function<void(const std::shared_ptr<KLTExerciseBookFilterController>& chooser,
                                      const foundation::Json& homeworkAttachment)>;

  std::string className() const override { return "KLTExerciseBookFilterController"; }
  ~KLTExerciseBookFilterController() override;

  KLTClassEntityPtr classObj() const { return classObj_; }
  void setClassObj(const KLTClassEntityPtr& clazz) { classObj_ = clazz; }
  Selected selectedHomeworkAttachements;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  // Hands a finished selection to the opener (once per publication).
  void publish(const foundation::Json& homeworkAttachment);

  const std::shared_ptr<KLTBookFilterViewModel>& filterViewModel() const { return filterViewModel_; }
  const std::shared_ptr<KLTBookFilterNavViewModel>& navViewModel() const { return navViewModel_; }
  const std::shared_ptr<KLTBookListViewModel>& listViewModel() const { return listViewModel_; }
  const std::shared_ptr<views::TableView>& table() const { return table_; }

 private:
  void registerViewModel();

  KLTClassEntityPtr classObj_;
  std::shared_ptr<KLTViewModelManager> manager_;
  std::shared_ptr<KLTBookFilterNavViewModel> navViewModel_;
  std::shared_ptr<KLTBookFilterViewModel> filterViewModel_;
  std::shared_ptr<KLTBookListViewModel> listViewModel_;
  std::shared_ptr<KLTLocationModel> locationModel_;
  std::shared_ptr<views::TableView> table_;
};
