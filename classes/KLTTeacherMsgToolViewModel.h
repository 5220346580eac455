#pragma once
// The teacher's tool bar of the class message screen (created with the class record as its data): the
// "KLTTeacherMsgTool" view with the class's member count, kept current from the record's "clazz_user_count" (and
// its name as the screen's back title) and from the member-count notice; a reload of the record from the server
// when the screen loads; the members button opens the member list; the invite button shows the invite panel and
// shares the server's invitation text by WeChat, QQ, SMS or the pasteboard. The bar slides out of view (its top to
// −56, only its lowest points left) and back over 0.3 s, announced on teacherMsgToolSignal (YES: the bar is in view).
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "frame/ViewModels.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Subject.h"
#include "platform/views/Layout.h"
#include "store/KLTClass.h"

class KLTTeacherMsgTool;
class KLTInviteListView;

// Posted when a class's member count changed; the object is a dictionary with "count" (and, for the class info
// screen, "className" and "schoolName").
inline constexpr char KLTDidChangeMemberCountNoticeNotification[] = "KLTDidChangeMemberCountNoticeNotification";

class KLTTeacherMsgToolViewModel : public KLTViewModel, public std::enable_shared_from_this<KLTTeacherMsgToolViewModel> {
 public:
  static constexpr double kSlide = 56;

  ~KLTTeacherMsgToolViewModel() override;
  KLTClassEntityPtr classEntity() const;
  // The screen's rule for the bar's top edge, which the slides move.
  void setTopConstraint(views::LayoutConstraint* constraint) { top_ = constraint; }

  // Builds the bar (initView).
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  // Starts following the record and the notice, then reloads the record once.
  void viewDidLoad() override;
  void viewDealloc() override;

  void showTeacherMsgTool();
  void hideTeacherMsgTool();
  rx::Signal<bool> teacherMsgToolSignal() const { return toolSubject_.signal(); }
  const std::shared_ptr<KLTTeacherMsgTool>& tool() const { return tool_; }

  // The invite panel shown now (null before the first invite tap).
  std::shared_ptr<KLTInviteListView> inviteView() const { return inviteView_.lock(); }
  void initInviteData();
  // The invitation from another class: only the push handler.
  void showInvite();
  // Type 0 WeChat, 1 QQ, 2 SMS, 3 link.
  void loadInviteContent(std::int32_t type);
  void shareMessage(const std::optional<foundation::Json>& message, std::uint32_t type);

  void setClassMember(std::int64_t count);
  void setClassName(const std::optional<std::string>& name);
  void addObserver();
  void destoryObserver();
  void loadClassInfo();

 private:
  void initView();
  void addMemberClick();
  void addInviteClick();
  void slideTo(double top);

  std::shared_ptr<KLTTeacherMsgTool> tool_;
  std::weak_ptr<KLTInviteListView> inviteView_;
  views::LayoutConstraint* top_ = nullptr;
  rx::Subject<bool> toolSubject_;
  foundation::ObserverToken countToken_;
  rx::Lifetime kvoClass_;
  rx::Lifetime lifetime_;
};
