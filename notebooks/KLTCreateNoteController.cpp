/*
 * Runs the screen that creates or renames a review notebook. The controller gives one shared
 * entity to two view models: the form writes the name and child into it, and the bar listens to
 * its change signal to enable the save button and sends the request on a tap. The edit type
 * decides the titles, the number of rows, the validity rule and the request. A successful reply
 * posts a notebook update and leaves the screen; a failed one shows the error and stays. Entity
 * and type have to be set before the view models load.
 */
#include "notebooks/KLTCreateNoteController.h"

#include "api/ErrorMessages.h"
#include "api/KLTReviewService.h"
#include "api/KLTStudentService.h"
#include "notebooks/KLTReviewNotebook.h"
#include "notebooks/NotebookViewHelpers.h"
#include "platform/di/Container.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/JsonUtil.h"
#include "store/KLTMe.h"
#include "ui/KLTColor.h"
#include "ui/KLTContactEditorCell.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPTextField.h"

using foundation::Json;

namespace {

// These numbers serve both as table rows and as the editorType tag of each row's text field. The
// child row exists on the create form alone.
enum NoteRow : std::int64_t { kNotebookNameRow = 0, kNotebookChildRow = 1 };

bool notBlank(const std::optional<std::string>& text) { return text && !foundation::str::isBlank(*text); }

}  // namespace

// ---- the entity ----

rx::Signal<std::shared_ptr<KLTNotebookEditorEntity>> KLTNotebookEditorEntity::entityValueChangedSignal() {
  // The merged signal is built once and stored in the entity, so its mapping holds the entity
  // weakly; a strong reference would make the entity keep itself alive. For the same reason the
  // emitted pointer can be null.
  if (!changed_) {
    using Entity = std::shared_ptr<KLTNotebookEditorEntity>;
    std::weak_ptr<KLTNotebookEditorEntity> weak = weak_from_this();
    auto self = [weak](auto) -> Entity { return weak.lock(); };
    changed_ = rx::Signal<Entity>::merge({notebookNameChangedSignal().map(self), childNameChangedSignal().map(self)});
  }
  return *changed_;
}

bool KLTNotebookEditorEntity::isValidateData() const { return notBlank(childName()) && notBlank(notebookName()); }

// The comparison is exact. With the old name "Maths", both "Maths" and a blank text are refused,
// while "Maths 2" passes, and so does "Maths " with a trailing space. Without an old name, any
// text that is not blank passes.
bool KLTNotebookEditorEntity::isValidateBookName(const std::optional<std::string>& oldName) const {
  return notBlank(notebookName()) && notebookName() != oldName;
}

// ---- the bar ----

std::string KLTCreateNoteViewNavModel::backTitle() const {
  return type == KLTEditNoteTypeCreate ? "新建复习本" : type == KLTEditNoteTypeRename ? "重命名复习本" : "";
}

std::string KLTCreateNoteViewNavModel::SaveButtonTitle() const {
  return type == KLTEditNoteTypeCreate ? "创建" : type == KLTEditNoteTypeRename ? "保存" : "";
}

// An edit type other than create or rename is never valid, so a tap on the button then sends
// nothing.
bool KLTCreateNoteViewNavModel::isValidateData() const {
  if (type == KLTEditNoteTypeCreate) return entity->isValidateData();
  if (type == KLTEditNoteTypeRename) return entity->isValidateBookName(oldName);
  return false;
}

void KLTCreateNoteViewNavModel::showValidity(bool valid) {
  saveButton->setTitleColor(valid ? views::Color::rgb(47, 171, 247) : views::Color::gray());
}

void KLTCreateNoteViewNavModel::viewDidLoad() {
  KLTViewModel::viewDidLoad();
  if (!reviewService) reviewService = di::getBeanFromDIContainer<KLTReviewService>();
  // Taken before the user can type, as the name a rename is compared with. The entity must
  // therefore hold the current name before this runs.
  oldName = entity->notebookName();
  saveButton = std::make_shared<views::Button>(views::Button::Type::Custom);
  saveButton->setTitle(SaveButtonTitle());
  saveButton->setTitleFont(views::Font::system(14));
  saveButton->sizeToFit();
  saveButton->setFrame(views::Rect(0, 0, saveButton->frame().width(), 44));
  // Sets the colour alone. The button's interaction is first adjusted when the entity changes,
  // which is why the tap handler below checks validity again before saving.
  showValidity(isValidateData());
  std::weak_ptr<KLTCreateNoteViewNavModel> weak = weak_from_this();
  saveButton->addTarget(
      [weak] {
        auto self = weak.lock();
        if (self && self->isValidateData()) self->saveData();
      },
      views::ControlEvent::TouchUpInside);
  // Both fields of the form arrive here through the one merged signal. The subscription is kept in
  // lifetime_, and the weak pointer keeps it from holding this model alive.
  lifetime_ += entity->entityValueChangedSignal().subscribe([weak](const std::shared_ptr<KLTNotebookEditorEntity>&) {
    auto self = weak.lock();
    if (!self) return;
    const bool valid = self->isValidateData();
    self->saveButton->setUserInteractionEnabled(valid);
    self->showValidity(valid);
  });
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTCreateNoteViewNavModel::navigationRightCustomerItems() {
  // The button is made in viewDidLoad, so the bar has no items before that.
  if (!saveButton) return {};
  return {views::BarButtonItem::fixedSpace(0), views::BarButtonItem::withView(saveButton)};
}

void KLTCreateNoteViewNavModel::saveData() {
  if (type == KLTEditNoteTypeCreate) createNotebook();
  if (type == KLTEditNoteTypeRename) updateNoteBookName();
}

void KLTCreateNoteViewNavModel::pop() {
  if (auto c = std::dynamic_pointer_cast<KLTBaseViewController>(controller())) c->pop();
}

// The callbacks own the prompt but hold the model weakly: the toast and the update go out even if
// the screen has been closed, and just the pop is skipped. After an error the screen stays open
// with its input, so the user can try again.
void KLTCreateNoteViewNavModel::createNotebook() {
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  std::weak_ptr<KLTCreateNoteViewNavModel> weak = weak_from_this();
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  reviewService->add_review_books(entity->notebookName(), entity->childId)
      .take(1)
      .subscribe(
          [weak, prompt](const Json&) {
            prompt->stopProgress();
            prompt->showToast("复习本创建成功");
            KLTReviewNotebookUpdate::post(KLTReviewUpdateDataTypeCreate);
            if (auto self = weak.lock()) self->pop();
          },
          [prompt](const foundation::Error& error) {
            prompt->stopProgress();
            prompt->showToast(KPAddition::errorMessage(error).value_or(""));
          });
}

void KLTCreateNoteViewNavModel::updateNoteBookName() {
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  std::weak_ptr<KLTCreateNoteViewNavModel> weak = weak_from_this();
  // Name and id are copied when the request is sent, so the update posted later describes what was
  // sent, even if the field has been edited in the meantime.
  const auto name = entity->notebookName();
  const auto oid = entity->notebookId;
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  reviewService->modify_review_books_name(oid, entity->childId, name)
      .take(1)
      .subscribe(
          [weak, prompt, name, oid](const Json& reply) {
            prompt->stopProgress();
            if (const auto message = foundation::json::textValue(reply, "message")) prompt->showToast(*message);
            // A missing name or id becomes JSON null, so both keys are present in the posted data.
            Json data{{"name", name ? Json(*name) : Json()}, {"oid", oid ? Json(*oid) : Json()}};
            KLTReviewNotebookUpdate::post(KLTReviewUpdateDataTypeRename, data);
            if (auto self = weak.lock()) self->pop();
          },
          [prompt](const foundation::Error& error) {
            prompt->stopProgress();
            prompt->showToast(KPAddition::errorMessage(error).value_or(""));
          });
}

// ---- the form's rows ----

std::shared_ptr<views::TableView> KLTCreateNotebookConfig::table() const {
  // The view model owns this config, so the link back to it is weak, and the result is null once
  // the model has gone.
  auto model = viewModel.lock();
  return model ? model->table() : nullptr;
}

// Both branches below set the same properties, so a cell that served the other row carries nothing
// over from it.
void KLTCreateNotebookConfig::cellTableCell(views::TableView&, views::TableViewCell& cell,
                                           const views::IndexPath& indexPath, const views::DataRecord&) {
  auto* row = dynamic_cast<KLTContactEditorCell*>(&cell);
  if (!row) return;
  row->setSelectionStyle(views::TableViewCellSelectionStyle::None);
  auto& field = *row->textField();
  field.setPlaceholder(std::string());
  // The tag lets the editing callbacks tell which row a field belongs to without an index path.
  field.setEditorType(indexPath.row);
  field.setKeyboardType(views::KeyboardType::Default);
  field.setClearButtonMode(views::TextFieldViewMode::WhileEditing);
  field.setMaxLength(0);
  if (indexPath.row == kNotebookNameRow) {
    row->topTitleLabel()->setText("复习本名称");
    field.setText(entity->notebookName().value_or(""));
    row->setCanEditable(true);
    row->setIsRequire(false);
  } else {
    row->topTitleLabel()->setText("所属孩子");
    field.setText(entity->childName().value_or(""));
    row->setCanEditable(false);
    row->setIsRequire(true);
  }
  bindRACWithTextField(field);
}

// When editing begins, the cell is looked up by its tag and remembered in currCell; changes are
// then read from that cell. The end handler reads the field it is given instead, so the final text
// reaches the entity even if no cell was remembered.
void KLTCreateNotebookConfig::bindRACWithTextField(KPTextField& field) {
  std::weak_ptr<KLTCreateNotebookConfig> weak = weak_from_this();
  field.setDidBeginBlock([weak](views::TextField& f) {
    auto self = weak.lock();
    auto* typed = dynamic_cast<KPTextField*>(&f);
    if (!self || !typed) return;
    self->isBeginEditing = true;
    if (auto cell = self->cellForIndex(typed->editorType())) self->currCell = cell;
  });
  // Every change reaches the entity, the first one after editing began included: a one-keystroke name or a
  // single paste is the only change there is, and save must follow it at once.
  field.setDidChangeBlock([weak](views::TextField&) {
    auto self = weak.lock();
    if (!self) return;
    self->isBeginEditing = false;
    if (self->currCell) self->processEditorText(self->currCell->textField().get(), false);
  });
  field.setShoudEndBlock([weak](views::TextField& f) {
    auto self = weak.lock();
    if (!self) return;
    // Can be dropped before the text is stored, because the next call reads the field passed in
    // and not currCell.
    self->currCell.reset();
    self->processEditorText(dynamic_cast<KPTextField*>(&f), true);
  });
}

void KLTCreateNotebookConfig::processEditorText(KPTextField* field, bool) {
  // Text of the child row is ignored here: that value comes from the chooser, which sets the name
  // and the id together.
  if (field && field->editorType() == kNotebookNameRow) entity->setNotebookName(field->text());
}

void KLTCreateNotebookConfig::cellTableDidSelectedCell(views::TableView&, views::TableViewCell* cell,
                                                      const views::IndexPath& indexPath) {
  if (indexPath.row == kNotebookChildRow) {
    showChoiceChild();
    return;
  }
  auto* row = dynamic_cast<KLTContactEditorCell*>(cell);
  if (row && row->canEditable()) row->textField()->becomeFirstResponder();
}

void KLTCreateNotebookConfig::loadConfig() {
  if (!studentService) studentService = di::getBeanFromDIContainer<KLTStudentService>();
  // Two rows mean the create form: the children are fetched quietly and the row follows the chosen
  // name. With one row there is no child to choose, so the table is reloaded and editing starts at
  // once.
  if (cellCount > 1) {
    loadChild(false, true);
    std::weak_ptr<KLTCreateNotebookConfig> weak = weak_from_this();
    lifetime_ += entity->childNameChangedSignal().subscribe([weak](const std::optional<std::string>& name) {
      auto self = weak.lock();
      if (!self) return;
      // If the row is not visible nothing is lost, since cellTableCell reads the name from the
      // entity when it fills the cell.
      if (auto cell = self->cellForIndex(kNotebookChildRow)) cell->textField()->setText(name.value_or(""));
    });
    return;
  }
  if (auto t = table()) t->reloadData();
  setIndexPathToEdit({0, kNotebookNameRow});
}

// Called as (false, true) on loading, it works without an indicator and picks the child if there
// is exactly one; with two, the choice is left to the user. Called as (true, false) from a tap, it
// shows progress and then the list, even for a single child. A failed request leaves the list as
// it was, so if that is empty the next tap asks again.
void KLTCreateNotebookConfig::loadChild(bool showChooser, bool autoSelect) {
  auto prompt = KPPromptUtil::prompt();
  if (showChooser) prompt->startProgress(std::string());
  std::weak_ptr<KLTCreateNotebookConfig> weak = weak_from_this();
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  studentService->getStudentNum(KLTSignedInUser::userType())
      .take(1)
      .subscribe(
          [weak, prompt, showChooser, autoSelect](const Json& reply) {
            auto self = weak.lock();
            if (!self) {
              if (showChooser) prompt->stopProgress();
              return;
            }
            for (const auto& s : foundation::json::listAt(reply, "students").value()) self->childs.push_back(s);
            if (showChooser) {
              prompt->stopProgress();
              self->showChoicePanelWithNames(self->childNamesWithChilds());
            }
            if (autoSelect && self->childs.size() == 1) self->updateSelectedChildWithIndex(0);
          },
          [prompt, showChooser](const foundation::Error&) {
            if (showChooser) prompt->stopProgress();
          });
}

// Editing is ended before the chooser opens. Children that are already loaded are shown without
// another request.
void KLTCreateNotebookConfig::showChoiceChild() {
  if (auto t = table()) t->endEditing();
  endEditing();
  if (childs.empty())
    loadChild(true, false);
  else
    showChoicePanelWithNames(childNamesWithChilds());
}

std::vector<std::string> KLTCreateNotebookConfig::childNamesWithChilds() const {
  std::vector<std::string> names;
  for (const auto& child : childs) {
    // A child without a name adds an empty entry instead of being skipped, because the chooser's
    // index is used directly on childs. With the names "A", none and "C", index 2 still means the
    // third child.
    names.push_back(foundation::json::textValue(child, "name").value_or(""));
  }
  return names;
}

void KLTCreateNotebookConfig::showChoicePanelWithNames(const std::vector<std::string>& names) {
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeList);
  alert->setButtonTitles(names);
  alert->buttonSelectColor.reset();
  std::weak_ptr<KLTCreateNotebookConfig> weak = weak_from_this();
  alert->onSelectHandler = [weak](std::int64_t index) {
    // A negative index is dropped before the cast, which would turn -1 into the largest size_t.
    if (auto self = weak.lock(); self && index >= 0) self->updateSelectedChildWithIndex(static_cast<std::size_t>(index));
  };
  alert->show();
}

void KLTCreateNotebookConfig::updateSelectedChildWithIndex(std::size_t index) {
  // An index out of range or an entry that is not an object leaves the earlier choice in place.
  if (index >= childs.size() || !childs[index].is_object()) return;
  const Json& child = childs[index];
  // The id is stored before the name, so whoever reacts to the name change finds the id that
  // belongs to it.
  entity->childId = foundation::json::textValue(child, "oid");
  entity->setChildName(foundation::json::stringValue(child, "name"));
}

bool KLTCreateNotebookConfig::indexCellIsVisable(std::int64_t row) const { return cellForIndex(row) != nullptr; }

// A row has a cell here just while it is visible, so callers have to check for null.
std::shared_ptr<KLTContactEditorCell> KLTCreateNotebookConfig::cellForIndex(std::int64_t row) const {
  return KLTContactEditorCell::visibleAt(table(), row);
}

void KLTCreateNotebookConfig::setIndexPathToEdit(const views::IndexPath& indexPath) {
  KLTContactEditorCell::beginEditingAt(table(), indexPath.row);
}

void KLTCreateNotebookConfig::endEditing() {
  // Acts on the remembered cell if its field still has the focus; otherwise it does nothing.
  if (currCell && currCell->textField()->isFirstResponder()) currCell->textField()->resignFirstResponder();
}

// ---- the form ----

std::shared_ptr<views::TableView> KLTCreateNoteViewModel::table() {
  if (table_) return table_;
  table_ = KLTNotebookRootView::fillingTable(view());
  table_->registerCell<KLTContactEditorCell>("KLTContactEditorCell");
  return table_;
}

std::shared_ptr<KLTCreateNotebookConfig> KLTCreateNoteViewModel::config() {
  if (!config_) {
    config_ = std::make_shared<KLTCreateNotebookConfig>();
    // Fixed at the first call, so the type has to be set before anything asks for the config. A
    // later change of type does not alter the number of rows.
    config_->cellCount = type == KLTEditNoteTypeCreate ? 2 : 1;
  }
  return config_;
}

void KLTCreateNoteViewModel::viewDidLoad() {
  KLTViewModel::viewDidLoad();
  auto c = config();
  tableDataSource_ = std::make_shared<KLTCellDataSource>(c);
  tableDelegate_ = std::make_shared<KLTCellDelegate>(c);
  table()->setDataSource(tableDataSource_);
  table()->setDelegate(tableDelegate_);
  // Entity and view model have to be in place before loadConfig, which subscribes to the entity or
  // reaches the table through the model.
  c->entity = entity;
  c->viewModel = weak_from_this();
  c->loadConfig();
}

void KLTCreateNoteViewModel::viewDidAppear(bool animated) {
  KLTViewModel::viewDidAppear(animated);
  // On the create form this is what starts editing the name, since loadConfig returns there before
  // doing so.
  config()->setIndexPathToEdit({0, kNotebookNameRow});
}

void KLTCreateNoteViewModel::viewWillDisappear(bool animated) {
  // Giving up the focus runs the field's end handler, which stores the last text in the entity.
  config()->endEditing();
  KLTViewModel::viewWillDisappear(animated);
}

// ---- the screen ----

KLTCreateNoteController::KLTCreateNoteController() : entity_(std::make_shared<KLTNotebookEditorEntity>()) {}

// Works before and after the models exist. Once the screen has loaded, a new type changes the
// validity rule and the request, but not the titles or rows already set up.
void KLTCreateNoteController::setEditNoteType(std::uint64_t type) {
  editNoteType_ = type;
  if (createNoteViewModel) createNoteViewModel->type = type;
  if (createNoteViewNavModel) createNoteViewNavModel->type = type;
}

void KLTCreateNoteController::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  // Has to come before the next two lines: the title is read from the bar's model, and the loop
  // loads the models attached here.
  initViewModel();
  setBackTitle(createNoteViewNavModel->backTitle());
  forEach([](KLTViewModel& m) { m.viewDidLoad(); });
}

// Both models receive the same entity, which is how typing in the form reaches the save button.
// Type and entity are assigned before any model's viewDidLoad reads them.
void KLTCreateNoteController::initViewModel() {
  newRegistry();
  createNoteViewNavModel = KLTViewModel::viewModel<KLTCreateNoteViewNavModel>({});
  createNoteViewNavModel->entity = entity_;
  createNoteViewNavModel->type = editNoteType_;
  attach(createNoteViewNavModel);
  createNoteViewModel = KLTViewModel::viewModel<KLTCreateNoteViewModel>({});
  createNoteViewModel->entity = entity_;
  createNoteViewModel->type = editNoteType_;
  attach(createNoteViewModel);
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTCreateNoteController::navigationRightCustomerItems() {
  // The bar may ask for its items before initViewModel has run; it then gets an empty list.
  return createNoteViewNavModel ? createNoteViewNavModel->navigationRightCustomerItems()
                                : std::vector<std::shared_ptr<views::BarButtonItem>>{};
}
