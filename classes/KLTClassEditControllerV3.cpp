/*
 * Builds the edit screen's two name rows, location line and save button, and sends a changed class
 * name to the server. Each part is a view model attached to the controller, and combine() ties the
 * rows, their suggestion tables and the save check together. A tap on save runs that check and
 * then editClass(), which updates the class record and pops the screen on success. A failure shows
 * a toast and leaves the screen open.
 */
#include "classes/KLTClassEditControllerV3.h"

#include "api/ErrorMessages.h"
#include "api/KLTClassService.h"
#include "classes/KLTClassJoinShared.h"
#include "classes/KLTClassListCell.h"
#include "platform/di/Container.h"
#include "store/KLTMe.h"
#include "ui/KLTLocationModel.h"
#include "ui/KPPromptUtil.h"

using views::Rect;

KLTClassEditViewModel::KLTClassEditViewModel() : KLTClassFormSaveModel(views::Color::rgb(191, 188, 179)) {}

void KLTClassEditViewModel::editClass() {
  // The pointer form of any_cast gives null rather than throwing when the model holds no class
  // record; the request then goes out without an oid.
  const auto* record = std::any_cast<KLTClassEntityPtr>(&data());
  KLTClassEntityPtr clazz = record ? *record : nullptr;
  auto names = classModel.lock();
  const auto name = names ? names->className.get() : std::nullopt;
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  std::weak_ptr<KLTClassFormSaveModel> weak = weak_from_this();
  di::getBeanFromDIContainer<KLTClassService>()->editClassInfo(
      clazz ? clazz->oid() : std::nullopt, name, KLTSignedInUser::userType(),
      [weak, clazz, name, prompt](const foundation::Json&) {
        prompt->stopProgress();
        // The record is captured strongly, so the new name reaches it, and whoever observes
        // "clazz_name", even if this screen has gone by then.
        if (clazz) clazz->setValueForKey("clazz_name", name ? foundation::Json(*name) : foundation::Json());
        auto self = weak.lock();
        if (auto screen = std::dynamic_pointer_cast<KLTBaseViewController>(self ? self->controller() : nullptr))
          screen->pop();
      },
      [prompt](const foundation::Error& error) { prompt->showToast(KPAddition::errorMessage(error).value_or("")); });
}

void KLTClassEditControllerV3::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  // The screen changes a class that exists, so it says so rather than sharing the creation flow's title.
  setBackTitle(KLTJoinShared::localized("TITLE_CONTROLLER_CLASSEDIT"));
  KLTBaseViewController::viewDidLoad();
  registerViewModel();
  combine(schoolModel, classModel, editModel->onEditHandler);
  // Both setters must run before the models' viewDidLoad below, where the save model subscribes to
  // the names of the models it already holds.
  editModel->setSchoolModel(schoolModel);
  editModel->setClassModel(classModel);
  manager->doAllViewModelFunctions([](KLTViewModel& m) { m.viewDidLoad(); });
}

void KLTClassEditControllerV3::registerViewModel() {
  view()->setBackgroundColor(views::Color::white());
  manager = std::make_unique<KLTViewModelManager>();
  schoolTable = makeTable();
  classTable = makeTable();
  const double width = view()->bounds().width();
  classModel = KLTViewModel::viewModel<KLTClassListEditViewModel>(classObj);
  attach(classModel);
  classModel->view()->setFrame(Rect(0, 0, width, 55));
  schoolModel = KLTViewModel::viewModel<KLTSchoolListEditViewModel>(classObj);
  attach(schoolModel);
  schoolModel->view()->setFrame(Rect(0, 55, width, 55));
  locationModel = KLTViewModel::viewModel<KLTLocationModel>({});
  attach(locationModel);
  view()->addSubview(locationModel->view());
  locationModel->view()->setFrame(Rect(0, 110, width, 44));
  editModel = KLTViewModel::viewModel<KLTClassEditViewModel>(classObj);
  attach(editModel);
  // Later calls end up on top, so both suggestion tables lie over the rows they cover when open.
  view()->bringSubviewToFront(classModel->view());
  view()->bringSubviewToFront(schoolTable);
  view()->bringSubviewToFront(classTable);
}
