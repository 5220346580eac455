#pragma once
// Joining a class in up to four screens, each a new KLTClassJoinController on the same navigation stack whose
// `step` (set before the view loads) chooses the step's view model:
//   1 the user's own name (a teacher without one), 2 a class number or a teacher's phone number and the search,
//   3 the classes found, 4 (parents) the children who join.
// A teacher sends the request from the class info card that step 3 presents; a parent from step 4, which then
// pops back to the home container (the first controller whose class name is "KLTMainController"). The back item
// of step 2 pops to the root, so that a step 1 beneath goes too; the back-swipe still returns one step.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/ViewModels.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"
#include "platform/views/TipBubble.h"
#include "platform/views/View.h"
#include "store/KLTClass.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KPTextField.h"

class KLTClassJoinStep1ViewModel;
class KLTClassJoinStep2ViewModel;
class KLTClassJoinStep3ViewModel;
class KLTClassJoinStep4ViewModel;

class KLTClassJoinController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTClassJoinController"; }

  std::int64_t step = 0;
  // Class dictionaries found by step 2 and the trimmed key it searched, for step 3.
  foundation::Json searchResut = foundation::Json::array();
  std::string searchKey;
  // The class picked in step 3, for step 4.
  KLTClassEntityPtr classObj;

  std::shared_ptr<KLTClassJoinStep1ViewModel> step1ViewModel;
  std::shared_ptr<KLTClassJoinStep2ViewModel> step2ViewModel;
  std::shared_ptr<KLTClassJoinStep3ViewModel> step3ViewModel;
  std::shared_ptr<KLTClassJoinStep4ViewModel> step4ViewModel;
  std::unique_ptr<KLTViewModelManager> modelManager;

  // The number field's text of step 2 (also given to a step-2 model already there).
  const std::string& phone() const { return phone_; }
  void setPhone(const std::string& phone);

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  ~KLTClassJoinController() override;
  // The right items of the first step model present (none for a step outside 1–4).
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems() override;
  // Step 2: back to the root; other steps: one level.
  void pop() override;

  // A new controller of the step, pushed on the same stack.
  static std::shared_ptr<KLTClassJoinController> withStep(std::int64_t step);

 private:
  void registerViewModel();

  std::string phone_;
};

// The right item every step builds: a 14 pt title, blue while enabled and grey while disabled.
namespace KLTJoinStepItems {
std::vector<std::shared_ptr<views::BarButtonItem>> make(std::shared_ptr<views::Button>& button, const std::string& key,
                                                        double width, double space, std::function<void()> action);
}

// The pieces of the step views of the join and create flows: the green hint, hairlines, a row's icon and field.
namespace KLTStepViews {
inline constexpr double kStepRowHeight = 44;
std::shared_ptr<views::Label> hintLabel(const std::string& key, double width);
// A hairline at the top edge or the bottom edge (direction) of a 1-point strip at y.
std::shared_ptr<views::View> line(double y, double width, unsigned direction);
std::shared_ptr<KPTextField> inputField(const views::Rect& frame, const std::string& placeholderKey);
// A 24-point icon 14 points from the left of a 44-point row.
std::shared_ptr<views::View> rowIcon(const std::string& image);
}  // namespace KLTStepViews

// Step 1 (and the create flow's name and school steps): the hint, a row with its icon and the field, 98 high.
class KLTClassJoinStep1 : public views::View {
 public:
  explicit KLTClassJoinStep1(const std::string& hintKey = "TEXT_COMPLETE_NAME",
                             const std::string& icon = "contact_v301_16",
                             const std::string& placeholderKey = "TEXT_NAME_PLACEHOLDER");
  std::string className() const override { return "KLTClassJoinStep1"; }
  std::shared_ptr<KPTextField> tfName;
};

// The name step: the join flow's step 1 and, through a subclass, the create flow's.
class KLTClassJoinStep1ViewModel : public KLTViewModel, public std::enable_shared_from_this<KLTClassJoinStep1ViewModel> {
 public:
  std::shared_ptr<views::Button> btnNext;
  std::shared_ptr<KLTClassJoinStep1> stepView;

  // The hint above the field.
  virtual std::string hintKey() const { return "TEXT_COMPLETE_NAME"; }
  // The screen pushed once the name is saved.
  virtual std::shared_ptr<views::ViewController> nextController() const;

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems();
  // Toasts and answers false for a name that is blank once trimmed.
  bool checkValidate();
  void completeName();
  void gotoNextStep();

 private:
  rx::Lifetime lifetime_;
};

// Step 2: the hint, the number field (at most 11 characters) and the help button with its tip.
class KLTClassJoinStep2 : public views::View {
 public:
  KLTClassJoinStep2();
  std::string className() const override { return "KLTClassJoinStep2"; }
  std::shared_ptr<KPTextField> tfNumber;
  std::shared_ptr<views::Button> btnHelp;
  std::shared_ptr<views::TipBubble> popView;

  void onHelpClick() { showHelp(); }
  // A new tip at the help button, in the superview.
  void showHelp();
  void closeHelp();
};

class KLTClassJoinStep2ViewModel : public KLTViewModel, public std::enable_shared_from_this<KLTClassJoinStep2ViewModel> {
 public:
  std::shared_ptr<views::Button> btnNext;
  std::shared_ptr<KLTClassJoinStep2> stepView;

  const std::string& phone() const { return phone_; }
  // Puts the text into the number field.
  void setPhone(const std::string& phone);

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void viewDidAppear(bool animated) override;
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems();
  void gotoNextStep();
  // Searches the trimmed field; an empty one searches nothing.
  void searchClass();
  // The decision on a search reply: step 3, a dialog, or nothing.
  void checkValidateInSearchResult(const foundation::Json& reply, const std::string& key);
  void gotoNextStepController(const foundation::Json& list, const std::string& key);
  static void showErrorAlert(const std::string& text);

 private:
  // Whether the number field holds more than white space: the right item is enabled exactly then.
  bool hasKey() const;

  std::string phone_;
  rx::Lifetime lifetime_;
};

// Steps 3 and 4: a title label, a line and a table.
class KLTClassJoinListView : public views::View {
 public:
  KLTClassJoinListView();
  std::string className() const override { return "KLTClassJoinListView"; }
  std::shared_ptr<views::Label> labTitle;
  std::shared_ptr<views::TableView> table;
  // The green heading, and under a blank line the grey subtitle when there is one.
  void showTitle(const std::string& heading, const std::string& subtitle);
  void layoutSubviews() override;
};

class KLTClassJoinStep3ViewModel : public KLTViewModel, public std::enable_shared_from_this<KLTClassJoinStep3ViewModel> {
 public:
  foundation::Json searchResut = foundation::Json::array();
  std::string searchKey;
  std::shared_ptr<views::Button> btnNext;
  std::shared_ptr<views::TableFormManager> tableManager;
  std::shared_ptr<KLTClassJoinListView> stepView;

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void viewWillAppear(bool animated) override;
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems();
  void showClassList(const std::vector<KLTClassEntityPtr>& records);
  // Parent: step 4; teacher: the class info card for a class they may join; others nothing.
  void gotoNextStep(const KLTClassEntityPtr& clazz);
  void gotoChooseChild(const KLTClassEntityPtr& clazz);
  void gotoClassInfo(const KLTClassEntityPtr& clazz);
  // The new-search button: step 2 beneath gets an empty field, then one level back.
  void gotoPreviousStep();
};

class KLTClassJoinStep4ViewModel : public KLTViewModel, public std::enable_shared_from_this<KLTClassJoinStep4ViewModel> {
 public:
  KLTClassEntityPtr classObj;
  std::shared_ptr<views::Button> btnNext;
  std::shared_ptr<views::TableFormManager> tableManager;
  // The ticked children's ids in tick order; child creation appends to the same list.
  std::shared_ptr<std::vector<std::string>> selectedDatasource = std::make_shared<std::vector<std::string>>();
  std::map<std::string, std::int64_t> studentMapping;
  bool notFirst = false;
  std::shared_ptr<KLTClassJoinListView> stepView;

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems();
  // Rebuilds the rows; the children's ids, or nothing without children.
  std::optional<std::vector<std::string>> reloadStudents();
  bool checkSelectedStudent(const std::string& id) const;
  void loadJoinState(const std::optional<std::vector<std::string>>& ids);
  void gotoNext();
  void gotoCreateStudent(bool createOnly);

 private:
  void selectionChanged();
  rx::Lifetime lifetime_;
};
