#pragma once
// The class alert manager: an eager singleton of the container with the current user as its declared dependency.
#include <memory>
#include <string>

#include "app/BaseClasses.h"
#include "platform/rx/Disposable.h"
#include "store/KLTClass.h"
#include "store/KLTMe.h"

namespace views {
class ViewController;
}

class KLTAlertManager : public BaseManager {
 public:
  ~KLTAlertManager() override;
  void injectDependencies(di::Container& c) override;
  void awakeFromContainer() override;

  // The class-denied alert with the server's text as its content (main queue). The dialog belongs to the
  // class screens; until they exist the text is only kept.
  virtual void showClassDenyAlert(const std::string& text);
  const std::string& lastClassDenyText() const { return lastClassDenyText_; }

  // The guarded class message screen and what it shows (all kept weakly).
  void setCurrentClass(const KLTClassEntityPtr& clazz) { currentClass_ = clazz; }
  void setCurrentStudent(const KLTStudentEntityPtr& student) { currentStudent_ = student; }
  void setMessageController(const std::shared_ptr<views::ViewController>& controller) { controller_ = controller; }
  // Watches the notice keeper's announcements: while a screen and a class or child are set, a notice that the
  // class was dismissed (2002) or that the user was removed from it (2001) for the current class (any class when
  // no class record is set) shows the class-denied alert with the notice's text.
  void addObserver();
  void destoryObserver();
  bool isObserving() const { return observing_; }

  std::shared_ptr<KLTMe> me;

 private:
  void handleNotice(std::int64_t type, const std::optional<std::string>& clazzId, const std::string& text);

  std::string lastClassDenyText_;
  std::weak_ptr<KLTClassEntity> currentClass_;
  std::weak_ptr<KLTStudentEntity> currentStudent_;
  std::weak_ptr<views::ViewController> controller_;
  rx::Disposable watch_;
  bool observing_ = false;
};
