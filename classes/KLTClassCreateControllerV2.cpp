/*
 * Builds the one-page class form out of view models and runs its requests. viewDidLoad makes the
 * school, class, location and save models, joins them with combine, hands the school and class
 * models to createModel, and only then has the manager run the models' own viewDidLoad. Saving
 * goes through save() to createClass, which reads names and ids from the two field models at that
 * moment and, on success, adds the class to the store before popping the screen. Choosing an
 * existing class leads to showClassInfo instead, which requests its details if it has members.
 */
#include "classes/KLTClassCreateControllerV2.h"

#include "api/ErrorMessages.h"
#include "api/KLTClassService.h"
#include "classes/KLTClassCreateControllerV3.h"
#include "classes/KLTClassJoinShared.h"
#include "classes/KLTClassListCell.h"
#include "frame/ScreenRoutes.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/WeakThis.h"
#include "platform/foundation/JsonUtil.h"
#include "store/KLTMe.h"
#include "ui/KLTColor.h"
#include "ui/KLTLocationModel.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPSeperatorView.h"

using views::Rect;
using KLTJoinShared::localized;

KLTClassCreateViewModel::KLTClassCreateViewModel() : KLTClassFormSaveModel(KLTColor::grayColor03()) {}

void KLTClassCreateViewModel::createClass() {
  auto school = schoolModel.lock();
  // The class model is cast to the list type because className and classId are read from it. If a
  // model has gone or is of another type, its values are sent as nullopt.
  auto names = std::dynamic_pointer_cast<KLTClassListViewModel>(classModel.lock());
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  // The form is held weakly: if it has gone by the time of the reply, the class is still added to
  // the store and only the pop is left out.
  std::weak_ptr<KLTClassFormSaveModel> weak = weak_from_this();
  di::getBeanFromDIContainer<KLTClassService>()->createClass(
      names ? names->className.get() : std::nullopt, KLTSignedInUser::userType(),
      school ? school->schoolId.get() : std::nullopt, true, names ? names->classId.get() : std::nullopt,
      school ? school->schoolName.get() : std::nullopt,
      [weak, prompt](const foundation::Json& reply) {
        device::Analytics::shared().event("class_create_class_Success");
        prompt->showToast(localized("TOAST_CREATECLASS_SUCCESS"));
        KLTClassCreateShared::addCreatedClass(reply);
        auto self = weak.lock();
        if (auto screen = std::dynamic_pointer_cast<KLTBaseViewController>(self ? self->controller() : nullptr))
          screen->pop();
      },
      [prompt](const foundation::Error& error) { prompt->showToast(KPAddition::errorMessage(error).value_or("")); });
}

void KLTClassCreateViewModel::showClassInfo(const foundation::Json& clazz) {
  if (!clazz.is_object() || clazz.empty()) return;
  // A missing people_number counts as 0. So 0 members ends here, while 3 members with oid "c7"
  // leads to loadClassInfoById("c7").
  if (foundation::json::int64Value(clazz, "people_number").value_or(0) <= 0) return;
  loadClassInfoById(foundation::json::textValue(clazz, "oid"));
}

void KLTClassCreateViewModel::loadClassInfoById(const std::optional<std::string>& classId) {
  // The strong reference keeps this model alive until the service has let go of the callback. A
  // failure is ignored, as the form works without these details.
  auto self = foundation::shared_this(this);
  di::getBeanFromDIContainer<KLTClassService>()->getClassInfo(
      classId, true, [self](const foundation::Json& reply) { self->showClassInfoView(reply); },
      [](const foundation::Error&) {});
}

void KLTClassCreateViewModel::joinClassWithId(const std::optional<std::string>& classId) {
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  auto self = foundation::shared_this(this);
  // The user type is read from the stored user by key path and becomes 0 when it is missing.
  const auto type = foundation::valueForKeyPath(*di::getBeanFromDIContainer<KLTMe>(), "userInfo.user_type");
  di::getBeanFromDIContainer<KLTClassService>()->joinClass(
      classId, static_cast<KLTUserType>(foundation::json::int64Value(type).value_or(0)), std::nullopt,
      [self, prompt](const foundation::Json&) {
        // The pop is handed to showToast as a callback instead of being run right here.
        prompt->showToast(localized("TOAST_APPLYJOINCLASS_WAITING"), 1, [self] {
          if (auto screen = std::dynamic_pointer_cast<KLTBaseViewController>(self->controller())) screen->pop();
        });
      },
      [prompt](const foundation::Error&) { prompt->stopProgress(); });
}

bool KLTClassCreateControllerV2::fillUserName() {
  const auto name = foundation::valueForKeyPath(*di::getBeanFromDIContainer<KLTMe>(), "userInfo.name");
  // A missing name and an empty one both give "" and so count as no name.
  return foundation::json::textValue(name).value_or("").empty();
}

void KLTClassCreateControllerV2::loadFillUserName() {
  fillUser = routes::screen(routes::UserNameOverlay{});
}

void KLTClassCreateControllerV2::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  setBackTitle(localized("TITLE_CONTROLLER_CLASSCREATE"));
  KLTBaseViewController::viewDidLoad();
  registerViewModel();
  // The handler captures createModel weakly, so that it does not keep the save model alive by
  // itself.
  std::weak_ptr<KLTClassCreateViewModel> save = createModel;
  combine(schoolModel, classModel, createModel->onCreateHandler, [save](const foundation::Json& clazz) {
    if (auto model = save.lock()) model->showClassInfo(clazz);
  });
  createModel->setSchoolModel(schoolModel);
  createModel->setClassModel(classModel);
  // This comes after the wiring, so that a model's viewDidLoad already finds the handlers and the
  // linked models in place.
  manager->doAllViewModelFunctions([](KLTViewModel& m) { m.viewDidLoad(); });
  if (fillUserName()) loadFillUserName();
}

// Lays the form out from top to bottom and makes the two lists. Each row begins 1 below its
// separator and ends at the next: the school row runs from 53 to 98, the class row from 99 to 144,
// and the location row starts at 145.
void KLTClassCreateControllerV2::registerViewModel() {
  view()->setBackgroundColor(views::Color::white());
  manager = std::make_unique<KLTViewModelManager>();
  const double width = view()->bounds().width();
  auto line = [&](double y) {
    auto sp = std::make_shared<views::View>(Rect(0, y, width, 1));
    sp->setBackgroundColor(KLTColor::grayColor04());
    view()->addSubview(sp);
  };
  line(52);
  schoolModel = KLTViewModel::viewModel<KLTSchoolListViewModel>({});
  attach(schoolModel);
  schoolModel->view()->setFrame(Rect(0, 53, width, 45));
  line(98);
  classModel = KLTViewModel::viewModel<KLTClassListViewModel>({});
  attach(classModel);
  classModel->view()->setFrame(Rect(0, 99, width, 45));
  line(144);
  locationModel = KLTViewModel::viewModel<KLTLocationModel>({});
  attach(locationModel);
  view()->addSubview(locationModel->view());
  locationModel->view()->setFrame(Rect(0, 145, width, 44));
  createModel = KLTViewModel::viewModel<KLTClassCreateViewModel>({});
  attach(createModel);
  schoolTable = makeTable();
  classTable = makeTable();
  // The order matters, as each call puts its view above the earlier ones: the two lists end up
  // over the class row and can cover the fields beneath them.
  view()->bringSubviewToFront(classModel->view());
  view()->bringSubviewToFront(schoolTable);
  view()->bringSubviewToFront(classTable);
}
