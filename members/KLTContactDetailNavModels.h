#pragma once
// The navigation models of the contact detail screens: the right side of the bar. Only the teacher who created the
// class gets an edit button, never on their own contact nor on a screen without a class. The button (with a one-time
// tip on the general and student screens, until it is first tapped) toggles a two-row panel: "编辑联系人" opens the
// contact editor, "从本班移除" asks and removes the member through the member facade, announces the removal with
// MemberUpdateNotification and closes the screen. The back title follows the member's registration state, and
// changes announced by the editor (type 2) reach the screen through dataUpdateSignal. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "frame/KLTUserType.h"
#include "frame/ViewModels.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Property.h"
#include "platform/rx/Signal.h"

class KLTClassEntity;
class KLTPopoverView;
namespace views {
class Button;
}

class KLTContactDetailNavBaseModel : public KLTViewModel,
                                     public std::enable_shared_from_this<KLTContactDetailNavBaseModel> {
 public:
  using Json = foundation::Json;

  std::shared_ptr<KLTClassEntity> classEntity() const;

  // The member shown; set by the screen.
  rx::Property<std::optional<Json>> userData;
  // The last accepted change of the member shown.
  rx::Property<std::optional<Json>> updateData;
  rx::Property<bool> isViewWillAppear{false};
  std::optional<Json> extParams;
  std::optional<std::string> studentName;
  std::int64_t parentCount = 0;

  std::shared_ptr<views::Button> editButton;
  std::shared_ptr<views::View> editPanel;
  std::shared_ptr<KLTPopoverView> popoverView;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  // Closes the screen through its controller.
  void pop() override;

  // Every accepted change of the member shown (none on subscription).
  rx::Signal<Json> dataUpdateSignal() const;
  // The signed-in creator of the class, on another member's contact.
  bool canEdit() const;
  void updateNavData();
  void showTips();
  void bindEditButton();
  void showEditorAction();
  void selectedEditIndex(std::int64_t tag);
  void editMemberData();
  void deleteUserAlert();
  virtual std::string deleteUserAlertString() const = 0;
  // Removes the member at the server with the progress indicator up (it takes every touch); a removal asked for
  // while one runs does nothing.
  void deleteMember();
  void updateNavView(const std::optional<Json>& member);
  void updateUserData(const Json& changed);

 protected:
  // The points where the three screens differ.
  virtual bool showsTip(const Json& member) const = 0;
  virtual std::optional<Json> editorExtParams() const { return extParams; }
  struct RemovalIds {
    std::optional<std::string> teacherId, studentId, parentId;
  };
  virtual RemovalIds removalIds() const = 0;
  // False: the removal is announced without the third key.
  virtual bool announcesExt() const { return true; }

 private:
  void dismissTip();

  bool removing_ = false;
  rx::Lifetime lifetime_;
};

class KLTContactDetailNavModel : public KLTContactDetailNavBaseModel {
 public:
  std::string deleteUserAlertString() const override { return deleteStringWithUserType(userType()); }
  std::string deleteStringWithUserType(std::int64_t type) const;

 protected:
  KLTUserType userType() const;
  bool showsTip(const Json& member) const override;
  RemovalIds removalIds() const override;
};

class KLTParentsContactDetailNavModel : public KLTContactDetailNavBaseModel {
 public:
  std::string deleteUserAlertString() const override;

 protected:
  bool showsTip(const Json&) const override { return false; }
  RemovalIds removalIds() const override;
};

class KLTStudentContactDetailNavModel : public KLTContactDetailNavBaseModel {
 public:
  std::string deleteUserAlertString() const override;

 protected:
  bool showsTip(const Json&) const override { return true; }
  std::optional<Json> editorExtParams() const override { return userData.get(); }
  RemovalIds removalIds() const override;
  bool announcesExt() const override { return false; }
};
