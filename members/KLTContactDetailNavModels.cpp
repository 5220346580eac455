/*
 * Runs the edit button of a contact detail screen and what follows from it: tip, panel, editor and
 * removal. userData holds the shown member; its changes and those of isViewWillAppear make the
 * model check the user's rights again and build the button. A change notification that concerns
 * the shown member is turned into updateData, which the screen's controller listens to; userData
 * itself is not written here. A successful removal is announced and then closes the screen. The
 * base model carries this flow, and the general, parent and student models supply the removal
 * texts and ids.
 */
#include "members/KLTContactDetailNavModels.h"

#include "api/ErrorMessages.h"
#include "frame/AppData.h"
#include "members/KLTContactDetailEditorController.h"
#include "members/KLTMemberEntity.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/rx/Notifications.h"
#include "platform/views/Button.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Window.h"
#include "store/KLTClass.h"
#include "store/KLTMe.h"
#include "store/KLTSignedInUser.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KLTColor.h"
#include "ui/KLTListItemPanel.h"
#include "ui/KLTPopoverView.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPPromptUtil.h"
#include "ui/ViewControllerAdditional.h"
#include "ui/ViewPop.h"

using foundation::Json;
using views::Rect;

namespace {

std::optional<std::string> textAt(const foundation::KeyValueCoding& object, const char* path) {
  auto value = foundation::valueForKeyPath(object, path);
  return value ? foundation::json::stringValue(*value) : std::nullopt;
}

std::string format(const std::string& pattern, const std::vector<std::string>& values) {
  // Fills %@ and %ld in order.
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // compare() clips at the end of the pattern, so a "%" standing last matches neither form and
    // is copied as plain text.
    if (pattern.compare(i, 2, "%@") == 0 || pattern.compare(i, 3, "%ld") == 0) {
      // A placeholder without a value left becomes empty text, and surplus values are ignored.
      // Inserted values are not scanned again, so a name containing "%@" stays as it is.
      out += next < values.size() ? values[next++] : std::string();
      // The loop's own ++i adds one more: "%@" moves on by 1 + 1 = 2 characters and "%ld" by 2 + 1
      // = 3.
      i += pattern[i + 1] == '@' ? 1 : 2;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string parentRemovalText(const std::string& child, std::int64_t parentCount) {
  std::string text = format("你确定要将%@的家长从本班移除?", {child});
  // Only the last parent takes the child along: a count of 1 adds this sentence, while 0 or 2
  // leaves it out.
  if (parentCount == 1) text += format("\n%@同学也将一起被移除。", {child});
  return text;
}

std::string studentRemovalText(const std::string& child, std::int64_t parentCount) {
  // The values follow the order of the placeholders, so the child's name is given twice before the
  // count; a count of 2 fills the last one with "2".
  return format("你确定要%@同学从本班移除？\n%@的%ld位家长也将一起被移除。",
                {child, child, std::to_string(parentCount)});
}

}  // namespace

std::shared_ptr<KLTClassEntity> KLTContactDetailNavBaseModel::classEntity() const {
  // The pointer form of any_cast gives null instead of throwing when data() holds another type, so
  // callers get a null entity and have to check for it.
  const auto* entity = std::any_cast<std::shared_ptr<KLTClassEntity>>(&data());
  return entity ? *entity : nullptr;
}

rx::Signal<Json> KLTContactDetailNavBaseModel::dataUpdateSignal() const {
  // The filter has to come before the map, which dereferences the optional without a check.
  return updateData.changes()
      .filter([](const std::optional<Json>& v) { return v.has_value(); })
      .map([](const std::optional<Json>& v) { return *v; });
}

void KLTContactDetailNavBaseModel::viewDidLoad() {
  std::weak_ptr<KLTContactDetailNavBaseModel> weak = weak_from_this();
  // Rights watch: every new member and every appearance asks again.
  auto trigger = rx::Signal<bool>::merge(
      {userData.changes().map([](const std::optional<Json>&) { return true; }), isViewWillAppear.changes()});
  lifetime_ += trigger.subscribe([weak](bool) {
    auto self = weak.lock();
    // The signals only start the check and the current values decide. The order therefore doesn't
    // matter: a member that arrives before the screen appears gets its button on appearance, a
    // later one as soon as it is set. The change made on disappearing is stopped here.
    if (self && self->canEdit() && self->isViewWillAppear.get()) self->updateNavData();
  });
  lifetime_ += userData.changes().subscribe([weak](const std::optional<Json>& member) {
    if (auto self = weak.lock()) self->updateNavView(member);
  });
  lifetime_ +=
      rx::notifications(MemberUpdateNotification, lifetime_).subscribe([weak](const foundation::Notification& n) {
        auto self = weak.lock();
        if (!self || !n.userInfo.is_object()) return;
        // A notification without a type reads as -1, which is not the change type, and is ignored.
        const auto type = foundation::json::int64Value(n.userInfo, kMemberEntityUpdateType).value_or(-1);
        const Json member = n.userInfo.value(kMemberEntityUpdateData, Json());
        if (type == KLTMemberUpdateTypeChange && member.is_object() && self->userData.get())
          self->updateUserData(member);
      });
  // The subscription above reports changes only. attachModels may already have delivered a member
  // before this method runs, so the title is set once by hand.
  updateNavView(userData.get());
}

void KLTContactDetailNavBaseModel::viewWillAppear(bool) { isViewWillAppear.set(true); }

void KLTContactDetailNavBaseModel::viewWillDisappear(bool) { isViewWillAppear.set(false); }

void KLTContactDetailNavBaseModel::pop() {
  if (auto screen = std::dynamic_pointer_cast<KPBaseViewController>(controller())) screen->pop();
}

// Editing is open only to a signed-in teacher who created the class, and not for the teacher's own
// entry. A missing class, member or id on any side means no.
bool KLTContactDetailNavBaseModel::canEdit() const {
  auto entity = classEntity();
  auto member = userData.get();
  if (!entity || !member) return false;
  auto memberId = foundation::json::identityValue(*member, "oid");
  // A record without "oid" is identified by its "student_id" instead; if that is missing or empty
  // too, the member can't be edited.
  if (!memberId) memberId = foundation::json::identityValue(*member, "student_id");
  if (!memberId || memberId->empty()) return false;
  const auto myId = KLTSignedInUser::userId();
  const auto creator = textAt(*entity, "user.oid");
  return myId && creator && *myId == *creator && *memberId != *myId &&
         KLTSignedInUser::userType() == KLTUserTypeTeacher;
}

void KLTContactDetailNavBaseModel::updateNavData() {
  auto screen = controller();
  if (!screen) return;
  // Each call makes a new button, which has no target yet, so bindEditButton must follow every
  // time. The tip's animation and the panel refer to the button that is current when they start.
  editButton = std::make_shared<views::Button>(views::Button::Type::Custom);
  editButton->setFrame(Rect(0, 0, 30, 30));
  editButton->setImage(views::Image::named("contact_v301_10"));
  editButton->setImage(views::Image::named("contact_v301_21"), views::ControlState::Selected);
  KPAdditional::setNavigationRightItems(
      *screen, {views::BarButtonItem::fixedSpace(-5), views::BarButtonItem::withView(editButton)});
  const auto member = userData.get();
  // The stored flag is set by a tap on the edit button, not by showing the tip. Until then a tip
  // that was closed by touching it can come back on the next call; the popoverView test keeps a
  // second one from being laid over an open one.
  if (member && showsTip(*member) && !KLTAppData::appData().isShownTipsMemberDetailEditor() && !popoverView) {
    showTips();
  }
  bindEditButton();
}

void KLTContactDetailNavBaseModel::showTips() {
  auto screen = controller();
  if (!screen || !editButton) return;
  auto& root = *screen->view();
  const double width = root.bounds().size.width / 2;
  popoverView = std::make_shared<KLTPopoverView>(Rect(0, 0, width, 40), KLTPopoverDirectionBottom);
  popoverView->setArcPaddingInDirection(16);
  popoverView->setDirection(KLTPopoverDirectionTop);
  popoverView->setArcPaddingMirrorDirection(true);
  popoverView->setTextEdgeInsets({16, 16, 16, 16});
  popoverView->setPopMessage(foundation::Bundle::main().localizedString("CONTACT_EDIT_MEMBER"));
  // The height of 1e6 leaves the text room to wrap within half the screen's width; afterwards each
  // side is raised to at least 32.
  auto size = popoverView->sizeThatFits({width, 1e6});
  size.width = std::max(size.width, 32.0);
  size.height = std::max(size.height, 32.0);
  // Keeps 8 points free at the right edge: in a view 375 wide, a tip 180 wide starts at 375 - 8 -
  // 180 = 187.
  popoverView->setFrame(Rect(root.bounds().size.width - 8 - size.width, 0, size.width, size.height));
  // The model owns the popover and the popover owns this handler, so a strong capture would form a
  // cycle.
  std::weak_ptr<KLTContactDetailNavBaseModel> weak = weak_from_this();
  popoverView->tapHandler = [weak] {
    if (auto self = weak.lock()) self->dismissTip();
  };
  root.addSubview(popoverView);
  ScaleAnimation::startCircleAnimation(*editButton, KLTColor::grayColor05());
}

void KLTContactDetailNavBaseModel::dismissTip() {
  if (editButton) ScaleAnimation::stopCircleAnimation(*editButton);
  if (popoverView) popoverView->removeFromSuperview();
  // The empty pointer tells updateNavData and the button's handler that no tip is open.
  popoverView.reset();
}

void KLTContactDetailNavBaseModel::bindEditButton() {
  std::weak_ptr<KLTContactDetailNavBaseModel> weak = weak_from_this();
  editButton->addTarget(
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        auto& settings = KLTAppData::appData();
        settings.setIsShownTipsMemberDetailEditor(true);
        settings.saveSetting();
        // While the tip is open the first tap only closes it; the next tap opens the panel.
        if (self->popoverView) {
          self->dismissTip();
          return;
        }
        self->showEditorAction();
      },
      views::ControlEvent::TouchUpInside);
}

void KLTContactDetailNavBaseModel::showEditorAction() {
  // A second tap closes an open panel. editPanel stays set after the panel was hidden by this path
  // or by a touch outside, so the superview and not the pointer tells whether it is showing.
  if (editPanel && editPanel->superview()) {
    Pop::hidden(*editPanel);
    return;
  }
  if (!userData.get() || !view()) return;
  editButton->setSelected(true);
  auto list = std::make_shared<KLTListItemPanel>();
  list->setBackgroundColor(KLTColor::blueColor01());
  list->setItemHeight(44);
  list->setPaddingWithContent(8);
  list->setIsShowSperateLine(false);
  list->setContentEdigeInsets({16, 28, 16, 14});
  // The order of the two items fixes the index selectedEditIndex receives: 0 edits, 1 removes.
  list->addItemWithTitle("编辑联系人", views::Image::named("contact_v301_11"), views::Image());
  list->addItemWithTitle("从本班移除", views::Image::named("contact_v301_12"), views::Image());
  std::weak_ptr<KLTContactDetailNavBaseModel> weak = weak_from_this();
  list->setSelectedListHandler([weak](KLTPanelListItem&, std::int64_t index) {
    KPPromptUtil::prompt()->hidePopView();
    if (auto self = weak.lock()) self->selectedEditIndex(index);
  });
  auto overlay = std::make_shared<views::View>(views::Screen::main().bounds());
  editPanel = overlay;
  std::weak_ptr<views::Button> button = editButton;
  // Clears the selected look however the panel is closed, by a choice, a second tap or a touch
  // outside. The weak pointer allows for a button that updateNavData has replaced meanwhile.
  Pop::setHiddenRunBlock(*overlay, [button] {
    if (auto b = button.lock()) b->setSelected(false);
  });
  Pop::setCanTouchCancel(*overlay, true);
  overlay->addSubview(list);
  view()->addSubview(overlay);
  const auto bounds = overlay->bounds();
  Pop::setAnimationPosition(*overlay, {bounds.size.width - 30, 0}, bounds.center());
  Pop::show(*overlay);
  const double width = view()->bounds().size.width / 2;
  const auto insets = list->contentEdigeInsets();
  // With top and bottom insets of 16 and two items of 44 the height is 16 + 16 + 2 * 44 = 120, so
  // another item makes the list grow by itself.
  const double height = insets.top + insets.bottom + list->itemHeight() * static_cast<double>(list->items().size());
  list->setFrame(Rect(bounds.size.width - 8 - width, 0, width, height));
  list->setCornerRadius(1);
  list->updateUI();
}

void KLTContactDetailNavBaseModel::selectedEditIndex(std::int64_t tag) {
  // The panel is let go only once it has finished hiding, but the chosen action below doesn't wait
  // for that.
  if (editPanel) {
    std::weak_ptr<KLTContactDetailNavBaseModel> weak = weak_from_this();
    Pop::hiddenCompletion(*editPanel, [weak] {
      if (auto self = weak.lock()) self->editPanel.reset();
    });
  }
  // Every index other than 0 leads to the removal dialog, so a third item in the list would need a
  // branch of its own.
  if (tag == 0) {
    editMemberData();
  } else {
    deleteUserAlert();
  }
}

void KLTContactDetailNavBaseModel::editMemberData() {
  auto screen = controller();
  if (!screen || !screen->navigationController()) return;
  // The editor gets a copy of the member and no way back to this model. Its result returns as a
  // MemberUpdateNotification, which the subscription made in viewDidLoad picks up.
  auto editor = std::make_shared<KLTContactDetailEditorController>();
  editor->classEntity = classEntity();
  editor->userDictionary = userData.get().value_or(Json::object());
  editor->extParams = editorExtParams();
  screen->navigationController()->pushViewController(editor, true);
}

void KLTContactDetailNavBaseModel::deleteUserAlert() {
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeDialog);
  alert->setContent(deleteUserAlertString());
  alert->buttonTitleFont = views::Font::system(14);
  alert->setButtonTitles({"取消", "移除"});
  alert->buttonTitleColors = {views::Color::rgb(47, 171, 247), views::Color::rgb(228, 84, 66)};
  std::weak_ptr<KLTContactDetailNavBaseModel> weak = weak_from_this();
  alert->onSelectHandler = [weak](std::int64_t index) {
    // Index 1 is the second title, "移除"; any other index leaves the member in place.
    if (index != 1) return;
    if (auto self = weak.lock()) self->deleteMember();
  };
  alert->show();
}

void KLTContactDetailNavBaseModel::deleteMember() {
  auto entity = classEntity();
  auto member = di::getBeanFromDIContainer<KLTMember>();
  // removing_ holds off a second request while one is running. The callback clears it on success
  // and on failure, so a failed removal can be repeated.
  if (!member || removing_) return;
  removing_ = true;
  const auto ids = removalIds();
  std::weak_ptr<KLTContactDetailNavBaseModel> weak = weak_from_this();
  member->removeUserShowingProgress(
      entity ? entity->oid() : std::nullopt, ids.teacherId, ids.studentId, ids.parentId, [weak](bool removed) {
        auto self = weak.lock();
        if (!self) return;
        self->removing_ = false;
        if (!removed) return;
        // The announcement goes out before pop(), while this model and its member are still there
        // to be read. A model whose announcesExt() is true sends extParams along with the member.
        if (self->announcesExt()) {
          KLTMemberEntity::postMemberUpdateNotification(self->userData.get(), KLTMemberUpdateTypeRemove,
                                                        self->extParams);
        } else {
          KLTMemberEntity::postMemberUpdateNotification(self->userData.get(), KLTMemberUpdateTypeRemove);
        }
        self->pop();
      });
}

void KLTContactDetailNavBaseModel::updateNavView(const std::optional<Json>& member) {
  auto screen = std::dynamic_pointer_cast<KLTBaseViewController>(controller());
  if (!screen) return;
  // Only a "user_status" of 41 picks the title with "<未注册>"; no member or no status gives the
  // plain one.
  const bool unregistered = member && foundation::json::int64Value(*member, "user_status") == 41;
  screen->setBackTitle(std::string(unregistered ? "联系人<未注册>" : "联系人"));
}

void KLTContactDetailNavBaseModel::updateUserData(const Json& changed) {
  const auto shown = userData.get();
  if (!shown) return;
  const auto shownType = MemberKeys::userType(*shown);
  const auto changedType = MemberKeys::userType(changed);
  const auto changedId = foundation::json::identityValue(changed, "oid");
  // Kind and id must both match, so a parent and a student that share an id are not mixed up. Two
  // absent ids compare equal here, but the controller's filter drops an update without an "oid".
  if (shownType == changedType && foundation::json::identityValue(*shown, "oid") == changedId) {
    updateData.set(changed);
    return;
  }
  // For a student whose parents have the ids 5 and 6, a change to parent 6 replaces the second
  // entry and leaves the first. The copy keeps the student's own "oid", so it passes the
  // controller's filter as an update of the shown member.
  if (shownType == KLTUserTypePupil && changedType == KLTUserTypeParent) {
    // A parent of the shown student was edited: the student's copy of that parent is replaced.
    Json copy = *shown;
    const auto list = foundation::json::listAt(copy, "parents");
    Json parents = list.ok() ? list.value() : Json();
    if (list.ok()) {
      for (auto& parent : parents) {
        if (changedId && foundation::json::identityValue(parent, "oid") == changedId) parent = changed;
      }
    }
    copy["parents"] = parents;
    updateData.set(copy);
  }
}

// ---- the general model ---------------------------------------------------------------------------------------------

KLTUserType KLTContactDetailNavModel::userType() const {
  const auto member = userData.get();
  return member ? MemberKeys::userType(*member) : KLTUserTypeNone;
}

bool KLTContactDetailNavModel::showsTip(const Json& member) const {
  return MemberKeys::userType(member) != KLTUserTypeParent;
}

// A teacher's name is read from the shown member, while the child's name and the parent count are
// those the opener gave. Other kinds yield an empty text.
std::string KLTContactDetailNavModel::deleteStringWithUserType(std::int64_t type) const {
  const std::string child = studentName.value_or("");
  switch (type) {
    case KLTUserTypeTeacher: {
      const auto member = userData.get();
      return format("你确定要将%@老师从本班移除?",
                    {member ? foundation::json::stringValue(*member, "name").value_or("") : ""});
    }
    case KLTUserTypeParent:
      return parentRemovalText(child, parentCount);
    case KLTUserTypePupil:
      return studentRemovalText(child, parentCount);
    default:
      return {};
  }
}

// The ids are listed as teacher, student, parent, and those that stay empty are not part of the
// removal. A teacher is named by "oid", a pupil by "student_id".
KLTContactDetailNavBaseModel::RemovalIds KLTContactDetailNavModel::removalIds() const {
  const Json member = userData.get().value_or(Json::object());
  switch (MemberKeys::userType(member)) {
    case KLTUserTypeTeacher:
      return {foundation::json::identityValue(member, "oid"), std::nullopt, std::nullopt};
    case KLTUserTypePupil:
      return {std::nullopt, foundation::json::identityValue(member, "student_id"), std::nullopt};
    // Serves parents: the child's id comes from extParams and the parent's from the member's own
    // "oid". Without extParams only the parent's id is given.
    default:
      return {std::nullopt, extParams ? foundation::json::identityValue(*extParams, "oid") : std::nullopt,
              foundation::json::identityValue(member, "oid")};
  }
}

// ---- the parent model ----------------------------------------------------------------------------------------------

std::string KLTParentsContactDetailNavModel::deleteUserAlertString() const {
  // Here the child's name is taken from the parent's own record, unlike the general model, which
  // uses studentName.
  const auto member = userData.get();
  return parentRemovalText(member ? foundation::json::stringValue(*member, "student_primitive_name").value_or("") : "",
                           parentCount);
}

KLTContactDetailNavBaseModel::RemovalIds KLTParentsContactDetailNavModel::removalIds() const {
  const Json member = userData.get().value_or(Json::object());
  // Both ids go along, since the parent is removed as the parent of this child; the teacher's
  // place stays empty.
  return {std::nullopt, extParams ? foundation::json::identityValue(*extParams, "oid") : std::nullopt,
          foundation::json::identityValue(member, "oid")};
}

// ---- the student model ---------------------------------------------------------------------------------------------

std::string KLTStudentContactDetailNavModel::deleteUserAlertString() const {
  const Json member = userData.get().value_or(Json::object());
  const std::string child = foundation::json::stringValue(member, "student_primitive_name").value_or("");
  // The count comes from the shown student's own list and not from a number the opener passed, so
  // three entries make the dialog speak of 3 parents.
  const auto count = foundation::json::listAt(member, "parents").value().size();
  return studentRemovalText(child, static_cast<std::int64_t>(count));
}

KLTContactDetailNavBaseModel::RemovalIds KLTStudentContactDetailNavModel::removalIds() const {
  const Json member = userData.get().value_or(Json::object());
  // Uses "student_id" and not "oid", as the general model does for a pupil. No parent ids are
  // sent, although the dialog tells the user that the parents go too.
  return {std::nullopt, foundation::json::identityValue(member, "student_id"), std::nullopt};
}
