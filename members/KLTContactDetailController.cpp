/*
 * Hands the values the opener set on the controller to a content model and a navigation model, and
 * later puts a changed member into the content model's property for its kind. The opener has to
 * set the public fields before the view loads, because registerViewModel copies them once during
 * viewDidLoad.
 */
#include "members/KLTContactDetailController.h"

#include "api/ErrorMessages.h"
#include "api/KLTPhoneBookService.h"
#include "members/KLTContactDetailNavModels.h"
#include "members/KLTContactDetailRows.h"
#include "members/KLTLayoutRootView.h"
#include "members/KLTMemberEntity.h"
#include "platform/device/Analytics.h"
#include "platform/device/URLOpener.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Button.h"
#include "platform/views/NavigationController.h"
#include "platform/views/TableView.h"
#include "platform/views/Window.h"
#include "store/KLTClass.h"
#include "store/KLTMe.h"
#include "ui/KLTColor.h"
#include "ui/KLTLoadFailedView.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPSeperatorView.h"
#include "ui/ViewControllerAdditional.h"

using foundation::Json;

void KLTContactDetailController::registerViewModel() {
  // An opener that gives only a student id gets the same id as user id; with neither given, both
  // stay empty.
  if (!userId) userId = studentId;
  contactViewModel = KLTViewModel::viewModel<KLTContactDetailViewModel>(classEntity);
  contactNavModel = KLTViewModel::viewModel<KLTContactDetailNavModel>(classEntity);
  // These three feed the navigation model's removal text and removal ids, so they are in place
  // before the model is attached.
  contactNavModel->parentCount = parentCount;
  contactNavModel->extParams = extParams;
  contactNavModel->studentName = studentName;
  attachModels(contactViewModel, contactNavModel, [this] {
    contactViewModel->classId = classId;
    contactViewModel->userId = userId;
    contactViewModel->studentId = studentId;
    contactViewModel->studentName = studentName;
    // Only data the opener really gave is set, so absent data causes no change in the content
    // model.
    if (teacherData) contactViewModel->teacherData.set(teacherData);
    if (parentData) contactViewModel->parentData.set(parentData);
    if (studentData) contactViewModel->studentData.set(studentData);
  });
}

// The base class delivers updates without a kind, so it is read from the member itself.
void KLTContactDetailController::updateData(const Json& member) { updateData(member, MemberKeys::userType(member)); }

void KLTContactDetailController::updateData(const Json& member, std::int64_t type) {
  switch (type) {
    case KLTUserTypePupil:
      contactViewModel->studentData.set(member);
      break;
    case KLTUserTypeParent:
      contactViewModel->parentData.set(member);
      break;
    case KLTUserTypeTeacher:
      contactViewModel->teacherData.set(member);
      break;
    default:
      break;
  }
}
