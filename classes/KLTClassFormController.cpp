/*
 * Runs the behaviour around two name rows: which suggestion table is open, when the keyboard
 * closes, and whether save may go ahead. A subclass creates the manager and both tables, attaches
 * its view models, and then calls combine(), which installs handlers on the row models and fills
 * in the save model's check. Editing one row opens its table and closes the other's. The save
 * model follows both names to enable its button, and on a tap asks the check before it calls
 * save().
 */
#include "classes/KLTClassFormController.h"

#include "platform/foundation/WeakThis.h"
#include "platform/views/Window.h"
#include "ui/ViewControllerAdditional.h"

using views::Rect;

void KLTClassFormController::loadView() {
  setView(std::make_shared<views::View>(views::Screen::main().bounds()));
}

KLTClassFormController::~KLTClassFormController() {
  // The height observers exist only after combine() has run, and the manager only once a subclass
  // has made it, hence the tests. The observers come off before the tables are released.
  if (schoolTable && schoolHeight_) schoolTable->removeObserver(schoolHeight_.get());
  if (classTable && classHeight_) classTable->removeObserver(classHeight_.get());
  if (manager) manager->doAllViewModelFunctions([](KLTViewModel& m) { m.viewDealloc(); });
}

void KLTClassFormController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  if (manager) manager->doAllViewModelFunctions([&](KLTViewModel& m) { m.viewWillAppear(animated); });
}

void KLTClassFormController::closeKeyboard() {
  if (auto window = views::Window::keyWindow()) window->endEditing();
}

std::shared_ptr<views::TableView> KLTClassFormController::makeTable() {
  auto table = std::make_shared<views::TableView>(Rect(0, 0, view()->bounds().width(), 0),
                                                  views::TableViewStyle::Plain);
  table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  table->registerCell<KLTKeywordCell>("KLTKeywordCell");
  table->registerCell<KLTTableLoadingCell>("KLTTableLoadingCell");
  view()->addSubview(table);
  return table;
}

// The manager must exist before the first call. The model joins the controller first, so it has
// its controller by the time the manager passes any screen event to it.
void KLTClassFormController::attach(const std::shared_ptr<KLTViewModel>& model) {
  model->addToViewController(foundation::shared_this(this));
  manager->registerViewModel(model);
}

namespace {
// The table 1 point under the row, full width, no height until its content is measured.
void placeUnder(views::TableView& table, const views::View& row) {
  // A row whose frame ends at y 110 puts the table at y 111. The row's frame is used as it stands,
  // so it has to be in the same coordinates as the table's superview.
  table.setFrame(Rect(0, row.frame().maxY() + 1, table.superview() ? table.superview()->bounds().width() : 0, 0));
}
}  // namespace

void KLTClassFormController::combine(const std::shared_ptr<KLTSchoolSearchModel>& school,
                                     const std::shared_ptr<KLTClassSearchModel>& clazz,
                                     std::function<void(bool& ok)>& saveCheck,
                                     std::function<void(const foundation::Json& clazz)> onClassChosen) {
  // The controller holds the models and the models hold these handlers, so strong captures would
  // form a cycle that keeps the whole screen alive.
  auto weak = foundation::weak_this(this);
  std::weak_ptr<KLTSchoolSearchModel> weakSchool = school;
  std::weak_ptr<KLTClassSearchModel> weakClass = clazz;
  school->onSchoolInputHandler = [weak, weakSchool, weakClass](KLTTipInputView& row) {
    auto self = weak.lock();
    auto schoolModel = weakSchool.lock();
    if (!self || !schoolModel) return;
    if (auto classModel = weakClass.lock()) classModel->hideTips();
    schoolModel->createSchoolListManager(self->schoolTable);
    self->schoolTable->setHidden(false);
    self->classTable->setHidden(true);
    placeUnder(*self->schoolTable, row);
  };
  school->onSchoolSelectHandler = [weak](const std::optional<std::string>&, const std::optional<std::string>&) {
    closeKeyboard();
    if (auto self = weak.lock()) self->schoolTable->setHidden(true);
  };
  clazz->onClassInputHandler = [weak, weakSchool, weakClass](KLTTipInputView& row) {
    auto self = weak.lock();
    auto classModel = weakClass.lock();
    if (!self || !classModel) return;
    if (auto schoolModel = weakSchool.lock()) schoolModel->hideTips();
    classModel->createClassListManager(self->classTable);
    self->classTable->setHidden(false);
    self->schoolTable->setHidden(true);
    placeUnder(*self->classTable, row);
  };
  clazz->onClassSelectHandler = [weak, onClassChosen](const foundation::Json& chosen) {
    closeKeyboard();
    if (auto self = weak.lock()) self->classTable->setHidden(true);
    if (onClassChosen) onClassChosen(chosen);
  };
  clazz->setSchoolModel(school);
  // The height followers are bound to the tables passed here, so both tables must have been made
  // before combine() is called.
  schoolHeight_ = KLTSuggestionHeight::follow(schoolTable);
  classHeight_ = KLTSuggestionHeight::follow(classTable);
  saveCheck = [weak, weakSchool, weakClass](bool& ok) {
    closeKeyboard();
    auto self = weak.lock();
    if (self) {
      self->schoolTable->setHidden(true);
      self->classTable->setHidden(true);
    }
    auto schoolModel = weakSchool.lock();
    auto classModel = weakClass.lock();
    // A row model that no longer exists counts as a failed check, so nothing is saved without
    // both.
    const bool schoolOk = schoolModel && schoolModel->checkValidate();
    const bool classOk = classModel && classModel->checkValidate();
    ok = schoolOk && classOk;
  };
}

// ---- the save button

void KLTClassFormSaveModel::viewDidLoad() {
  std::weak_ptr<KLTClassFormSaveModel> weak = weak_from_this();
  auto follow = [weak](const std::optional<std::string>&) {
    if (auto self = weak.lock()) self->setEditEnable();
  };
  if (auto school = schoolModel.lock()) observers_ += school->schoolName.changes().subscribe(follow);
  if (auto clazz = classModel.lock()) observers_ += clazz->className.changes().subscribe(follow);
}

void KLTClassFormSaveModel::viewWillAppear(bool) { initViews(); }

void KLTClassFormSaveModel::viewDealloc() { observers_.end(); }

// The button is a new one at each call, so its enabled state has to be worked out again at the
// end; the earlier button's state is lost.
void KLTClassFormSaveModel::initViews() {
  nextButton = std::make_shared<views::Button>(Rect(0, 0, 56, 44));
  nextButton->setTitle(std::string("保存"));
  nextButton->setTitleFont(views::Font::system(14));
  nextButton->setTitleColor(views::Color::rgb(47, 171, 247));
  nextButton->setTitleColor(disabledColor_, views::ControlState::Disabled);
  std::weak_ptr<KLTClassFormSaveModel> weak = weak_from_this();
  nextButton->addTarget([weak] {
    if (auto self = weak.lock()) self->onEditClick();
  }, views::ControlEvent::TouchUpInside);
  if (auto screen = controller()) KPAdditional::setNavigationRightItem(*screen, views::BarButtonItem::withView(nextButton), 0);
  setEditEnable();
}

void KLTClassFormSaveModel::setEditEnable() {
  // Name changes can arrive from viewDidLoad on, before the first appearance has made the button.
  if (!nextButton) return;
  auto school = schoolModel.lock();
  auto clazz = classModel.lock();
  const auto schoolName = school ? school->schoolName.get() : std::nullopt;
  const auto className = clazz ? clazz->className.get() : std::nullopt;
  // A missing name and an empty one both disable the button. Blanks are not trimmed here, so a
  // name of spaces enables it and is left to the row's own check.
  nextButton->setEnabled(schoolName && !schoolName->empty() && className && !className->empty());
}

void KLTClassFormSaveModel::onEditClick() {
  if (!onEditHandler) return;
  // Starts as false, so a check that leaves it untouched blocks the save, as does a missing
  // handler.
  bool ok = false;
  onEditHandler(ok);
  if (ok) save();
}
