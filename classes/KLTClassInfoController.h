#pragma once
// The class information screen (storyboard "ClassInfo", scene "KLTClassInfoController"), pushed from a class's
// message screen: the class's name, school, number (as an integer), creator, age and member count, kept in step
// with the class record (which the screen reloads from the server once; a failed reload is a toast over what shows
// and changes nothing) and the member-count notice. The member row opens the member list. The class's creator may
// open the class edit screen and dismiss the class; everybody else leaves it (a parent for the child the screen was
// opened for). After a dismissal or a departure the class leaves the cached class lists and the stack returns to its
// root. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/ViewModels.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/ScrollView.h"
#include "store/KLTClass.h"
#include "ui/KLTBaseViewController.h"

// A view model of the class info family with a join and a create handler; it only attaches to its controller, and
// no screen makes one yet.
class KLTClassInfoViewModel : public KLTViewModel {
 public:
  std::function<void()> onClassJoinHandler;
  std::function<void()> onClassCreateHandler;
};

class KLTClassInfoController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTClassInfoController"; }

  KLTClassEntityPtr classEntity;
  // The child the class is shown for (parents); none for a teacher.
  KLTStudentEntityPtr studentEntity;

  std::shared_ptr<views::Label> labClassName, labSchoolName, labClassNo, labCreator, labCreateTime, labMemberNum;
  std::shared_ptr<views::Button> btnExitOrDel;
  std::shared_ptr<views::Button> classMemberBtn;
  // The tappable rows: the edit row (the class name) and the member row.
  std::vector<std::shared_ptr<views::Button>> btnActions;
  std::shared_ptr<views::ImageView> ivIndicator;
  double layoutContentWidth = 0;
  double layoutContentHeight = 0;
  bool isCreator = false;

  void loadView() override;
  void viewDidLoad() override;
  ~KLTClassInfoController() override;

  // Fills every field from the record.
  void initViews();
  // The age of a class created at `createTimeMs`: years, months and days that are 1 or more ("1年3天", "2个月"),
  // or "不到一天".
  static std::string ageText(std::int64_t createTimeMs, std::int64_t nowMs);
  void onEditClick();
  void onExitOrDelClick();
  void dismissClass();
  void exitClass();
  void dismissOrExitClass();

 private:
  void addObserver();
  void loadClassInfo();
  std::shared_ptr<views::Button> addRow(double y, const std::string& titleKey, std::shared_ptr<views::Label>& value);

  std::shared_ptr<views::ScrollView> content_;
  foundation::ObserverToken countToken_;
  rx::Lifetime lifetime_;
};
