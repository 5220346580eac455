/*
 * Supplies the student's side of the contact detail screen: it creates the content and navigation
 * models for the class and passes member data on to the content model. registerViewModel() must
 * run before updateData(), which uses the content model without checking it.
 */
#include "members/KLTStudentContactDetailController.h"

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

void KLTStudentContactDetailController::registerViewModel() {
  contactViewModel = KLTViewModel::viewModel<KLTStudentContactDetailViewModel>(classEntity);
  contactNavModel = KLTViewModel::viewModel<KLTStudentContactDetailNavModel>(classEntity);
  // The name is read here once, so it has to be set on the controller before the models are
  // registered.
  contactNavModel->studentName = studentName;
  // The callback reads oid when it runs, not when it is handed over.
  attachModels(contactViewModel, contactNavModel, [this] { contactViewModel->studentId = oid; });
}

void KLTStudentContactDetailController::updateData(const Json& member) {
  contactViewModel->contactDetailData.set(member);
}
