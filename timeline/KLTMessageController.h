#pragma once
// The class message screen. It chooses a mode from what it was opened with and the signed-in user's role, creates
// that mode's view models, registers them, lays their views out, wires their handlers to one another and forwards
// its life cycle to them:
//   single message (messageEntity set): the list and the input bar;
//   teacher (a class or child set, teacher role): bar buttons, list, latest comments, teacher tool bar, input bar,
//     write button, first-use hints;
//   parent (parent role): bar buttons, list, latest comments, parent tool bar (class filter), input bar (the write
//     button and its send-type panel are the teacher's: a parent has none);
//   another role, or nothing set: no view model.
// The inputs are kept weakly (the opener keeps the records) and read once, when the view loads. Registered as
// storyboard "ClassInfo" scene "KLTMessageController". Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "frame/KLTUserType.h"
#include "frame/ViewModels.h"
#include "store/KLTClass.h"
#include "store/KLTMessageEntity.h"
#include "ui/KLTBaseViewController.h"

class KLTMessageViewModel;
class KLTNavigationViewModel;
class KLTLatestCommentViewModel;
class KLTTeacherMsgToolViewModel;
class KLTParentMsgToolViewModel;
class KLTSenderToolViewModel;
class KLTSenderPanelViewModel;
class KLTMessageHelperViewModel;

class KLTMessageController : public KLTBaseViewController {
 public:
  ~KLTMessageController() override;
  std::string className() const override { return "KLTMessageController"; }

  KLTMessageEntityPtr messageEntity() const { return messageEntity_.lock(); }
  void setMessageEntity(const KLTMessageEntityPtr& message) { messageEntity_ = message; }
  KLTClassEntityPtr classEntity() const { return classEntity_.lock(); }
  void setClassEntity(const KLTClassEntityPtr& clazz) { classEntity_ = clazz; }
  KLTStudentEntityPtr studentEntity() const { return studentEntity_.lock(); }
  void setStudentEntity(const KLTStudentEntityPtr& student) { studentEntity_ = student; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // An empty shadow image: this screen's bar has no shadow line.
  void shadowImage() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  // The back item: every model's pop, then the base's.
  void pop() override;

  const KLTViewModelManager* viewModelManager() const { return viewModelManager_.get(); }
  std::shared_ptr<KLTMessageViewModel> messageViewModel;
  std::shared_ptr<KLTNavigationViewModel> navigationViewModel;
  std::shared_ptr<KLTLatestCommentViewModel> lastestViewModel;
  std::shared_ptr<KLTTeacherMsgToolViewModel> teacherToolViewModel;
  std::shared_ptr<KLTParentMsgToolViewModel> parentToolViewModel;
  std::shared_ptr<KLTSenderToolViewModel> senderToolViewModel;
  std::shared_ptr<KLTSenderPanelViewModel> senderPanelViewModel;
  std::shared_ptr<KLTMessageHelperViewModel> helpViewModel;

 private:
  void initViews();
  void registerViewModels();
  void addSingleMessageViewModels(KLTUserType userType);
  void addClassMessageViewModels(KLTUserType userType);
  void addTeacherMessageViewModels(KLTUserType userType);
  void addParentMessageViewModels(KLTUserType userType);
  void add(const std::shared_ptr<KLTViewModel>& model);
  // The input bar and its rule; the list's rules (its top by `top`), and the handlers every mode has.
  void layoutInputBar(bool classMode);
  void wireList(bool classMode);
  template <class Block>
  void forEachModel(Block block);

  std::weak_ptr<KLTMessageEntity> messageEntity_;
  std::weak_ptr<KLTClassEntity> classEntity_;
  std::weak_ptr<KLTStudentEntity> studentEntity_;
  std::unique_ptr<KLTViewModelManager> viewModelManager_;
};
