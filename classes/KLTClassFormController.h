#pragma once
// What the class edit screen (KLTClassEditControllerV3) and the older creation form (KLTClassCreateControllerV2)
// share: a school row and a class-name row, each with a suggestion table that appears 1 point under its row while
// the row is edited (as tall as its content, capped at the screen height − 204, hidden below 30), the location
// line, and a save button that is enabled while both names are filled and that first runs both rows' checks (both,
// so that both tips show). Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "frame/ViewModels.h"
#include "classes/KLTListViewModels.h"
#include "classes/KLTTypeAheadList.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/TableView.h"
#include "ui/KLTBaseViewController.h"

class KLTClassFormController : public KLTBaseViewController {
 public:
  std::unique_ptr<KLTViewModelManager> manager;
  std::shared_ptr<views::TableView> schoolTable;
  std::shared_ptr<views::TableView> classTable;

  void loadView() override;
  void viewWillAppear(bool animated) override;
  ~KLTClassFormController() override;

  // Ends editing in the key window.
  static void closeKeyboard();

 protected:
  std::shared_ptr<views::TableView> makeTable();
  void attach(const std::shared_ptr<KLTViewModel>& model);
  // The wiring of the two rows, their tables and the save model's check. `onClassChosen` runs after the class
  // table hid for a chosen class.
  void combine(const std::shared_ptr<KLTSchoolSearchModel>& school, const std::shared_ptr<KLTClassSearchModel>& clazz,
               std::function<void(bool& ok)>& saveCheck,
               std::function<void(const foundation::Json& clazz)> onClassChosen = {});

 private:
  std::shared_ptr<KLTSuggestionHeight> schoolHeight_, classHeight_;
};

// The save button of both forms: 56 × 44, "保存", rebuilt as the right item each time the screen is about to show,
// enabled while the school model's and the class model's names are both non-empty.
class KLTClassFormSaveModel : public KLTViewModel, public std::enable_shared_from_this<KLTClassFormSaveModel> {
 public:
  std::shared_ptr<views::Button> nextButton;
  std::weak_ptr<KLTSchoolSearchModel> schoolModel;
  std::weak_ptr<KLTClassSearchModel> classModel;
  // Asked before saving with false; true lets the save go on.
  std::function<void(bool& ok)> onEditHandler;

  void setSchoolModel(const std::shared_ptr<KLTSchoolSearchModel>& model) { schoolModel = model; }
  void setClassModel(const std::shared_ptr<KLTClassSearchModel>& model) { classModel = model; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDealloc() override;
  void setEditEnable();
  void onEditClick();

 protected:
  explicit KLTClassFormSaveModel(views::Color disabledColor) : disabledColor_(disabledColor) {}
  virtual void save() = 0;

 private:
  void initViews();
  views::Color disabledColor_;
  rx::Lifetime observers_;
};
