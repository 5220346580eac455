/*
 * Edits a child's name: the field starts with the current name, and a save sends the new one
 * together with the unchanged identity.
 */
#include "account/KLTMineChildEditController.h"

#include "account/KLTMineChildParts.h"
#include <algorithm>
#include "account/KLTMineLook.h"

#include "api/ErrorMessages.h"
#include "frame/StringHelpers.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Image.h"
#include "platform/views/Text.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"
#include "ui/KPPromptUtil.h"
#include "ui/ViewControllerAdditional.h"

namespace {

using foundation::localized;

}  // namespace

void KLTMineChildEditController::viewDidLoad() {
  KLTMineChildEditBase::viewDidLoad();
  field->setMaxLength(kChangeLimit);
  auto child = childObj();
  field->setText(child ? child->name().value_or("") : "");
}

void KLTMineChildEditController::onSaveClick() {
  field->resignFirstResponder();
  const std::string name = field->text();
  if (name.empty()) {
    alertManager()->showToast(localized("TOAST_EDIT_NAME_EMPTY"));
    return;
  }
  // Trimming serves only this test; the request below carries the text with its outer spaces.
  if (Additional::trimString(name).empty()) {
    alertManager()->showToast(localized("TOAST_EDIT_CHILDNAME_EMPTY"));
    return;
  }
  auto child = childObj();
  // A child that has gone needs no message here, because editStudent returns early in that case.
  editStudent(child ? child->identity_name() : std::nullopt, name,
              [](KLTStudentEntity& c, const foundation::Json& reply) {
                // The child takes the name from the reply, not from the field, so it matches what
                // the server reports.
                c.setName(foundation::json::textValue(reply, "student_name"));
              });
}
