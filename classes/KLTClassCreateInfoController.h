#pragma once
// The class info card laid over the current screen when a teacher has picked a class they may join (join step 3,
// or an existing class while creating one): it loads the class's info, shows the name, the creator and the month
// of creation and the numbers of teachers, parents and students, and sends the teacher's join request. The
// request waits for the creator's approval; in the join flow the class row then shows it as waiting, in the
// create flow the opener's stack returns to its root after the dialog. A failed load closes the card with a
// toast; a failed join leaves it open with a dialog.
#include <memory>
#include <optional>
#include <string>

#include "frame/ViewModels.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "store/KLTClass.h"
#include "ui/KLTBaseViewController.h"

// Shown while the info loads: the loading image and text on a white rounded card.
class KLTClassCreateInfoLoadingView : public views::View {
 public:
  KLTClassCreateInfoLoadingView();
  std::string className() const override { return "KLTClassCreateInfoLoadingView"; }
  bool loading = true;
  void startLoading();
  void stopLoading();
};

// The card: the nib "KLTClassInfoView", built in code with its outlets.
class KLTClassInfoView : public views::View {
 public:
  KLTClassInfoView();
  std::string className() const override { return "KLTClassInfoView"; }

  std::shared_ptr<views::Label> labClassName, labCreator, labTeacherCount, labParentCount, labStudentCount;
  std::shared_ptr<views::View> vSp, vContainer;
  std::shared_ptr<views::Button> btnJoin, btnCreate;

  std::function<void(KLTClassInfoView&)> onJoinHandler;
  std::function<void()> onCancelHandler;

  const foundation::Json& classInfo() const { return classInfo_; }
  // Stores the dictionary and fills the labels.
  void setClassInfo(const foundation::Json& info);
  // Fills, unhides and slides the card in over 0.3 s.
  void show(const foundation::Json& info);
  void layoutSubviews() override;

 private:
  foundation::Json classInfo_ = foundation::Json::object();
};

class KLTClassCreateInfoViewModel : public KLTViewModel,
                                    public std::enable_shared_from_this<KLTClassCreateInfoViewModel> {
 public:
  std::optional<std::string> classId;
  KLTClassEntityPtr classObj;
  std::weak_ptr<views::ViewController> baseController;
  std::shared_ptr<KLTClassCreateInfoLoadingView> vLoading;
  std::shared_ptr<KLTClassInfoView> vClassInfo;

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void useLoading();
  void useInfo();
  void loadClassInfo(const std::optional<std::string>& clazzId);
  void joinClassWithClassId(const std::optional<std::string>& clazzId);
  void showJoinSuccess();
  void showJoinFail(const std::string& text);

 private:
  rx::Lifetime lifetime_;
};

class KLTClassCreateInfoController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTClassCreateInfoController"; }

  std::optional<std::string> classId;
  KLTClassEntityPtr classObj;
  std::weak_ptr<views::ViewController> baseController;
  std::shared_ptr<KLTClassCreateInfoViewModel> infoViewModel;
  std::unique_ptr<KLTViewModelManager> modelManager;

  // Presents a card for the class record (join flow) or the id (create flow) over `opener`: over the current
  // context, cross-dissolving, the view black at 0.4; the opener's navigation controller presents it.
  static std::shared_ptr<KLTClassCreateInfoController> present(const std::shared_ptr<views::ViewController>& opener,
                                                               const KLTClassEntityPtr& classObj,
                                                               const std::optional<std::string>& classId);

  ~KLTClassCreateInfoController() override;
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  views::StatusBarStyle statusBarStyle() const override { return views::StatusBarStyle::Default; }
};
