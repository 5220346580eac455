#pragma once
// The overlay on which a signed-in user switches between the teacher and the parent role. The current
// role's label says so and the other role's button carries a badge with that role's unread class messages, kept up
// to date while the overlay is open. Choosing the other role stores it through the current user (the rest of the app
// follows the role-change signal); choosing the current role or tapping beside the buttons just closes the overlay.
// Made from the storyboard "Home" with the identifier "KLTRoleChangeController"; the presenter sets `userType`.
#include <cstdint>
#include <functional>
#include <memory>

#include "frame/KLTUserType.h"
#include "platform/rx/Disposable.h"
#include "platform/views/Button.h"
#include "platform/views/Gesture.h"
#include "platform/views/Label.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KPBadgeView.h"

class KLTMe;
class KLTMessageManager;
class KLTRoleSelectController;

// Optional listener; the overlay reports its outcome through its blocks, not through this.
class KLTRoleSelectControllerDelegate {
 public:
  virtual ~KLTRoleSelectControllerDelegate() = default;
  virtual void controllerDidSelectRoleType(KLTRoleSelectController&, KLTUserType) {}
  virtual void didControllerCancelRoleSelect(KLTRoleSelectController&) {}
};

class KLTRoleSelectController : public KLTBaseViewController {
 public:
  ~KLTRoleSelectController() override;
  std::string className() const override { return "KLTRoleSelectController"; }

  // The role the user has now, set by the presenter.
  KLTUserType userType = KLTUserTypeNone;
  std::weak_ptr<KLTRoleSelectControllerDelegate> delegate;
  // After a successful switch, with the chosen type, before closing.
  std::function<void(KLTUserType)> onSelectHandler;
  // When the overlay closes without a switch.
  std::function<void()> onCancelHandler;

  // Outlets, made when the view loads.
  std::shared_ptr<views::Button> btnTeacher, btnParent;
  std::shared_ptr<views::View> vBadgeTeacher, vBadgeParent;
  std::shared_ptr<views::Label> labTeacher, labParent;
  std::shared_ptr<KPBadgeView> badgeTeacher, badgeParent;

  // Services; taken from the default container when the view loads unless set before.
  std::shared_ptr<KLTMe> me;
  std::shared_ptr<KLTMessageManager> messageManager;

  void loadView() override;
  void viewDidLoad() override;

  void onTeacherClick();
  void onParent();
  void chooseUserType(KLTUserType type);
  void didChooseUserType(KLTUserType type);
  void didChooseCancel();
  // The background tap: closes the overlay unless the tap lies on one of the buttons.
  void dismissRoleChange(views::GestureRecognizer& tap);
  void showOrHideOtherBadge();
  // A new text badge of 16 × 16 in the badge colours.
  std::shared_ptr<KPBadgeView> badgeView() const;

 private:
  void showBadge(const std::shared_ptr<KPBadgeView>& badge, const std::shared_ptr<views::View>& holder,
                 std::int64_t count);

  rx::Disposable countChanges_;
};
