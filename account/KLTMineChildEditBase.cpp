/*
 * Provides the common screen and save request for editing one text of a child. loadView builds the
 * field and its line, viewDidLoad fills in title, placeholder and focus colours from what the
 * subclass supplies, and each appearance puts a new save button in the bar. A tap reaches the
 * subclass's onSaveClick, which validates and calls editStudent; the subclass's callback then
 * writes the reply into the child before the screen closes.
 */
#include "account/KLTMineChildEditBase.h"

#include <algorithm>
#include "account/KLTMineChildParts.h"
#include "account/KLTMineLook.h"

#include "api/ErrorMessages.h"
#include "api/KLTStudentService.h"
#include "frame/StringHelpers.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Image.h"
#include "platform/views/Text.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"
#include "ui/KPPromptUtil.h"
#include "ui/ViewControllerAdditional.h"

using views::Rect;

namespace {

using foundation::localized;
using KLTMineChildParts::kLineIdle;

const views::Color kLineEditing = views::Color::rgb(192, 230, 253);

}  // namespace

void KLTMineChildEditBase::loadView() {
  const auto screen = views::Screen::main().bounds();
  auto root = std::make_shared<views::View>(screen);
  root->setBackgroundColor(KLTColor::grayColor01());
  setView(root);
  field = std::make_shared<KPTextField>(Rect(14, 20, screen.width() - 28, 44));
  field->setFont(views::Font::system(15));
  root->addSubview(field);
  // The line starts at 64, directly below the field, which begins at 20 and is 44 high.
  vSp = std::make_shared<views::View>(Rect(14, 64, screen.width() - 28, 1));
  vSp->setBackgroundColor(kLineIdle);
  root->addSubview(vSp);
}

void KLTMineChildEditBase::viewDidLoad() {
  KLTMineLook::loadWhiteScreen(*this, localized(backTitleKey()));
  // A service set beforehand is kept; the container is asked only when there is none.
  if (!studentService) studentService = di::getBeanFromDIContainer<KLTStudentService>();
  views::TextAttributes placeholderStyle;
  placeholderStyle.color = KLTColor::grayColor02();
  field->setAttributedPlaceholder(views::AttributedString(placeholder(), placeholderStyle));
  field->setChangeLimit(kChangeLimit);
  // The blocks need just the line, so they hold that weakly and do not refer to the screen at all.
  std::weak_ptr<views::View> line = vSp;
  field->setDidBeginBlock([line](views::TextField&) {
    if (auto l = line.lock()) l->setBackgroundColor(kLineEditing);
  });
  field->setShoudEndBlock([line](views::TextField&) {
    if (auto l = line.lock()) l->setBackgroundColor(kLineIdle);
  });
}

void KLTMineChildEditBase::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  saveButton = std::make_shared<views::Button>(Rect(0, 0, 56, 44));
  saveButton->setTitle("保存");
  saveButton->setTitleColor(KLTColor::blueColor01());
  saveButton->setTitleFont(views::Font::system(14));
  auto weak = foundation::weak_this(this);
  saveButton->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->onSaveClick();
      },
      views::ControlEvent::TouchUpInside);
  KPAdditional::setNavigationRightItem(*this, views::BarButtonItem::withView(saveButton), 0);
}

void KLTMineChildEditBase::viewDidAppear(bool animated) {
  KLTBaseViewController::viewDidAppear(animated);
  // The field can take the keyboard only once the screen is in the window.
  field->becomeFirstResponder();
}

void KLTMineChildEditBase::editStudent(const std::optional<std::string>& identityName,
                                       const std::optional<std::string>& studentName,
                                       std::function<void(KLTStudentEntity&, const foundation::Json&)> store) {
  auto child = childObj();
  // The child is held weakly and may be gone by now; then no request is sent and no progress
  // appears.
  if (!child) return;
  // The callbacks hold the prompt themselves, so the progress can give way to a toast even if the
  // screen has been released.
  auto prompt = alertManager();
  prompt->startProgress(std::string());
  auto weak = foundation::weak_this(this);
  std::weak_ptr<KLTStudentEntity> weakChild = child;
  studentService->modifyStudentsIdentify(
      child->oid(), identityName, studentName,
      [weak, weakChild, prompt, store](const foundation::Json& reply) {
        // The child is looked up again when the reply arrives. If it has been released meanwhile,
        // nothing is stored, yet the toast and the pop still follow.
        if (auto c = weakChild.lock()) store(*c, reply);
        prompt->showToast(localized("TOAST_EDIT_NAME_SUCCESS"), 1, [weak] {
          if (auto self = weak.lock()) self->pop();
        });
      },
      [prompt](const foundation::Error& error) {
        // A failure neither changes the child nor leaves the screen, so the typed text is still
        // there for another attempt.
        prompt->showToast(KPAddition::errorMessage(error).value_or(""));
      });
}
