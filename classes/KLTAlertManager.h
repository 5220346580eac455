#pragma once
// The class alert manager: an eager singleton of the container (declared dependency: the current user) that guards
// the open class message screen. While a screen and its class (or child) are set and a watch runs, a system notice
// that the class was dismissed (2002) or that the user was removed from it (2001) for the guarded class drops the
// class from the cached class lists and shows the class-denied alert, whose "确定" takes the guarded screen's stack
// back to the home container (KLTMainController). A guarded screen without a class matches no notice. The sender
// pool shows the same alert when the server refuses a message with 602. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/BaseClasses.h"
#include "platform/rx/Hook.h"
#include "platform/rx/Lifetime.h"
#include "store/KLTClass.h"
#include "store/KLTMe.h"
#include "store/KLTSystemNoticeEntity.h"

namespace views {
class ViewController;
}

class KLTAlertManager : public BaseManager {
 public:
  ~KLTAlertManager() override;
  void injectDependencies(di::Container& c) override;
  void awakeFromContainer() override;

  // The class-denied dialog with the text and one "确定"; it returns the guarded screen's stack to the home
  // container, or only closes when nothing is guarded.
  virtual void showClassDenyAlert(const std::string& text);
  // The text of the last class-denied alert.
  const std::string& lastClassDenyText() const { return lastClassDenyText_; }

  // The guarded class message screen and what it shows (all kept weakly).
  void setCurrentClass(const KLTClassEntityPtr& clazz) { currentClass_ = clazz; }
  void setCurrentStudent(const KLTStudentEntityPtr& student) { currentStudent_ = student; }
  void setMessageController(const std::shared_ptr<views::ViewController>& controller) { controller_ = controller; }
  KLTClassEntityPtr currentClass() const { return currentClass_.lock(); }
  KLTStudentEntityPtr currentStudent() const { return currentStudent_.lock(); }
  std::shared_ptr<views::ViewController> messageController() const { return controller_.lock(); }
  // The guarded class's id; nothing without a class.
  std::optional<std::string> currentTeacherClassId() const;
  std::optional<std::string> currentParentClassId() const;

  // Starts a watch of the announced system notices that lasts until the next destoryObserver.
  void addObserver();
  // Ends every watch started before it.
  void destoryObserver();
  bool isObserving() const { return watches_ > 0; }

  // The first notice (in order) of type 2001 or 2002 for the guarded class, for a teacher or a parent.
  void checkSelfClassExit(const std::vector<KLTSystemNoticeEntityPtr>& notices);

  std::shared_ptr<KLTMe> me;

 private:
  std::string lastClassDenyText_;
  std::weak_ptr<KLTClassEntity> currentClass_;
  std::weak_ptr<KLTStudentEntity> currentStudent_;
  std::weak_ptr<views::ViewController> controller_;
  rx::Hook<> destroyHook_;
  int watches_ = 0;
  rx::Lifetime lifetime_;
};
