#pragma once
// The teacher's tool bar of the class message screen (created with the class record as its data): the
// "KLTTeacherMsgTool" view with the class's member count, kept current from "clazz_user_count" and the
// member-count notice; the members and invite buttons record their events after the push handler (the member
// list and the invite panel come with the member screens); and the 0.3-s slides of the bar out of view (its top to
// −56, only its lowest 3 points left) and back, announced on teacherMsgToolSignal (YES: the bar is in view).
// Main thread only.
#include <memory>

#include "app/ViewModels.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Subject.h"
#include "platform/views/Layout.h"
#include "store/KLTClass.h"

class KLTTeacherMsgTool;

// Posted when a class's member count changed.
inline constexpr char KLTDidChangeMemberCountNoticeNotification[] = "KLTDidChangeMemberCountNoticeNotification";

class KLTTeacherMsgToolViewModel : public KLTViewModel {
 public:
  static constexpr double kSlide = 56;

  ~KLTTeacherMsgToolViewModel() override;
  KLTClassEntityPtr classEntity() const;
  // The screen's rule for the bar's top edge, which the slides move.
  void setTopConstraint(views::LayoutConstraint* constraint) { top_ = constraint; }

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void showTeacherMsgTool();
  void hideTeacherMsgTool();
  rx::Signal<bool> teacherMsgToolSignal() const { return toolSubject_.signal(); }
  const std::shared_ptr<KLTTeacherMsgTool>& tool() const { return tool_; }

 private:
  void updateMemberCount();
  void slideTo(double top);

  std::shared_ptr<KLTTeacherMsgTool> tool_;
  views::LayoutConstraint* top_ = nullptr;
  rx::Subject<bool> toolSubject_;
  rx::Lifetime lifetime_;
  foundation::ObserverToken countToken_;
};
