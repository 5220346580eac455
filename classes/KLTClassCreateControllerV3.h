#pragma once
// Creating a class in up to three screens, each a new KLTClassCreateControllerV3 on the same navigation stack
// whose `step` (set before the view loads) chooses the step's view model:
//   1 the teacher's own name (an account without one), 2 the school, found by name near the located province and
//   city (with the location line), 3 the entry year and the class name, with the school's existing classes.
// Every step's back title is "创建班级". The back item of step 2 closes the flow (back to the first controller whose
// class name is "KLTMainController", so a step 1 beneath goes too); the back-swipe returns one step. Step 3 ends
// with the new class at the root of the stack, or presents the class info card of an existing class.
// A step outside 1–3 is a white screen with only the back item. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/ViewModels.h"
#include "classes/KLTClassJoinController.h"
#include "classes/KLTTypeAheadList.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Property.h"
#include "platform/views/Button.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KPTextField.h"

class KLTClassCreateStep1ViewModel;
class KLTClassCreateStep2ViewModel;
class KLTClassCreateStep3ViewModel;
class KLTLocationModel;

class KLTClassCreateControllerV3 : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTClassCreateControllerV3"; }

  std::uint64_t step = 0;
  // For step 3: the school as typed or chosen, and the chosen school's id (none for a typed name).
  std::optional<std::string> schoolName;
  std::optional<std::string> schoolId;

  std::unique_ptr<KLTViewModelManager> modelManager;
  std::shared_ptr<KLTClassCreateStep1ViewModel> step1ViewModel;
  std::shared_ptr<KLTClassCreateStep2ViewModel> step2ViewModel;
  std::shared_ptr<KLTLocationModel> locationViewModel;
  std::shared_ptr<KLTClassCreateStep3ViewModel> step3ViewModel;

  // A new controller of the step.
  static std::shared_ptr<KLTClassCreateControllerV3> withStep(std::uint64_t step);
  // How the openers start the flow: step 2 for a user with a name, else step 1.
  static std::shared_ptr<KLTClassCreateControllerV3> forCurrentUser();

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  ~KLTClassCreateControllerV3() override;
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems() override;
  // Step 2 closes the flow; the others go back one level.
  void pop() override;
  void closeCreateProcess();

 private:
  void registerViewModel();
  void registerStep1ViewModel();
  void registerStep2ViewModel();
  void registerStep3ViewModel();
};

// Step 1: the join flow's name step with the teacher's hint, leading to step 2.
class KLTClassCreateStep1ViewModel : public KLTClassJoinStep1ViewModel {
 public:
  std::string hintKey() const override { return "TEXT_COMPLETE_TEACHER_NAME"; }
  std::shared_ptr<views::ViewController> nextController() const override;
};

// Step 2's field area: the hint, the school icon and the school field.
class KLTClassCreateStep2 : public KLTClassJoinStep1 {
 public:
  KLTClassCreateStep2();
  std::string className() const override { return "KLTClassCreateStep2"; }
};

// Pages of a step's result list: 15 rows or more offer the load-more footer.
inline constexpr std::size_t kKLTClassCreatePageSize = 15;

// Step 2: every edit of the school field searches the schools near the located place (nothing for an empty field),
// page by page; the list shows once a page has rows, and a chosen school fills the field and hides it.
class KLTClassCreateStep2ViewModel : public KLTViewModel,
                                     public std::enable_shared_from_this<KLTClassCreateStep2ViewModel> {
 public:
  std::shared_ptr<KLTClassCreateStep2> stepView;
  std::shared_ptr<views::TableView> table;
  std::shared_ptr<views::Button> btnNext;
  // The list's rows (its pager's manager).
  std::shared_ptr<views::TableFormManager> tableManager;
  std::optional<std::string> schoolId;

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  // The list under the step's view, over the location line.
  void addSearchResultView();
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems();
  void searchSchool(const std::string& key, std::int32_t page, KLTTypeAheadList::Reply reply,
                    KLTTypeAheadList::Failure failure);
  // Adds a page's rows, highlighting `key`.
  void showSearchResult(const foundation::Json& schools, const std::string& key);
  bool checkValidate();
  void gotoNextStep();

 private:
  void textChanged(const std::string& text);
  std::shared_ptr<KLTTypeAheadList> list_ = KLTTypeAheadList::make();
  rx::Lifetime lifetime_;
};

// Step 3's field area: the hint, the entry-year button and the class-name field; `year` 0 until one is chosen.
class KLTClassCreateStep3 : public views::View {
 public:
  KLTClassCreateStep3();
  std::string className() const override { return "KLTClassCreateStep3"; }
  std::shared_ptr<views::Button> btnGrade;
  std::shared_ptr<KPTextField> tfName;
  rx::Property<std::int32_t> year{0};
  // The current year and the nine before it, newest first, in a list alert; a choice sets the button and `year`.
  void selectGrade();
};

// Step 3: every edit of the class name or the year searches the chosen school's classes (nothing for an empty name
// or a typed school), page by page; a listed class opens its card.
class KLTClassCreateStep3ViewModel : public KLTViewModel,
                                     public std::enable_shared_from_this<KLTClassCreateStep3ViewModel> {
 public:
  std::optional<std::string> schoolId;
  std::optional<std::string> schoolName;
  std::shared_ptr<KLTClassCreateStep3> stepView;
  std::shared_ptr<views::Button> btnNext;
  std::shared_ptr<views::TableView> table;
  // The list's rows (its pager's manager).
  std::shared_ptr<views::TableFormManager> tableManager;
  std::optional<std::string> classId;

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void addSearchResultView();
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems();
  // A page of the classes for the name and year in the fields.
  void searchClass(std::int32_t page, KLTTypeAheadList::Reply reply, KLTTypeAheadList::Failure failure);
  // Adds a page's rows, highlighting `key`.
  void showSearchResult(const foundation::Json& classes, const std::string& key);
  // Toasts and answers false for a blank name or one with other characters than the rule allows.
  bool checkValidate();
  void createClass();
  void addWelcomeSystemMessage(const std::optional<std::string>& classId);
  void gotoClassInfo(const std::optional<std::string>& classId);
  void gotoNextStep();

 private:
  void fieldsChanged();
  std::shared_ptr<KLTTypeAheadList> list_ = KLTTypeAheadList::make();
  rx::Lifetime lifetime_;
};

namespace KLTClassCreateShared {
// The province and city of the located address: none without an address; with `strip`, every "省" / "市" removed
// (a missing part is then "").
struct Place {
  std::optional<std::string> province, city;
};
Place currentPlace(bool strip);
// After a class was created: the reply with "is_create" YES joins the teacher's classes and the class gets its
// local welcome message, as a newly received message.
void addCreatedClass(const foundation::Json& reply);
// The local system message "TEXT_MESSAGE_CREATE_CLASS" (with the teacher's name) in the class, handed to the message
// manager as a newly received message.
void addWelcomeSystemMessage(const std::optional<std::string>& classId);
// A result table: plain, no separators, hidden, rows of KLTKeywordCell.
std::shared_ptr<views::TableView> makeResultTable();
}  // namespace KLTClassCreateShared
