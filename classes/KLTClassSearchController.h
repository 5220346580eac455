#pragma once
// The older road to join a class, in three screens that nothing in the app opens (tests make them from the
// storyboard "ClassEdit"): the search by class number or teacher phone (KLTClassSearchController, which first
// asks a teacher without a name for one), the list of the classes found (KLTClassListViewController; a teacher
// asks to join from there), and a parent's choice of the children who join (KLTChildSelectController, "完成"
// sends the request and returns to the home container).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"
#include "platform/views/TipBubble.h"
#include "store/KLTClass.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KPTextField.h"

class KLTFillUserNameController;

// A child as the older screens once described it; no screen uses it.
struct KLTChild {
  std::string childId;
  std::string identity;
  std::string childName;
};

class KLTClassSearchController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTClassSearchController"; }

  std::shared_ptr<views::Button> btnTips;
  std::shared_ptr<KPTextField> tfNumber;
  std::shared_ptr<views::View> vSearchResult;
  std::shared_ptr<views::Label> labError;
  std::shared_ptr<views::TipBubble> tipsView;
  std::shared_ptr<KLTFillUserNameController> fillUser;
  std::shared_ptr<views::Button> btnNext;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void initData() {}
  void initViews();
  // A teacher whose name is missing or empty.
  bool fillUserName() const;
  void loadFillUserName();
  void onNextClick();
  void closeKeyboard();
  // Nothing for an empty field; a text of up to 10 characters is a class number, of 11 a teacher's phone.
  void requestSearch();
  void showNext(const foundation::Json& reply, bool isClassNo);
  void gotoChooseClass(const foundation::Json& list);
  void onTipClick(const std::shared_ptr<views::View>& at);
  void dismissTips();
  // Toasts and answers false for an empty field; the next button does not ask it (an empty field starts nothing).
  bool checkNum();

 private:
  void showMessage(const std::string& text);
};

class KLTClassListViewController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTClassListViewController"; }

  std::shared_ptr<views::TableFormManager> tableManager;
  std::shared_ptr<views::TableView> table;
  std::vector<KLTClassEntityPtr> datasources;
  std::int64_t roles = 0;
  foundation::Json classList = foundation::Json::array();
  // The class last acted on: by its add button or a tap on its row.
  KLTClassEntityPtr selectedModel;

  void loadView() override;
  void viewDidLoad() override;
  void loadClassList(const std::vector<KLTClassEntityPtr>& list);
  void showNext(const KLTClassEntityPtr& clazz);
  void showSelectChild(const KLTClassEntityPtr& clazz);
  void requestTeacherJoin(const KLTClassEntityPtr& clazz, std::int64_t userType);
};

class KLTChildSelectController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTChildSelectController"; }

  std::shared_ptr<views::Label> labClass;
  std::shared_ptr<views::TableView> table;
  std::vector<KLTStudentEntityPtr> selectedDatasource;
  std::map<std::string, std::int64_t> studentMapping;
  std::shared_ptr<views::TableFormManager> manager;
  KLTClassEntityPtr classObj;
  std::shared_ptr<views::Button> btnDone;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  std::optional<std::vector<std::string>> reloadStudents();
  void loadJoinState(const std::optional<std::vector<std::string>>& ids);
  void gotoCreateStudent();
  void joinClass();

 private:
  rx::Lifetime lifetime_;
};
