/*
 * Edits one text of the member in userDictionary and sends it to the server. initDataModel,
 * initViewModel and updateUI must run in that order, since each uses objects the one before has
 * made. Typing flows from the text field into theNickName, whose changes decide again whether the
 * save button is enabled; a tap ends editing and submits. userDictionary is left as it was given,
 * so it serves both as the baseline for "changed" and as the source of the copy announced after a
 * successful save.
 */
#include "members/KLTContactDetailEditorController.h"

#include "api/ErrorMessages.h"
#include "frame/StringHelpers.h"
#include "members/KLTMemberEntity.h"
#include "platform/di/Container.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Button.h"
#include "platform/views/TableView.h"
#include "store/KLTClass.h"
#include "ui/KLTColor.h"
#include "ui/KLTContactEditorCell.h"
#include "ui/KPPromptUtil.h"
#include "ui/ViewControllerAdditional.h"

using foundation::Json;
namespace json = foundation::json;

namespace {

const views::Color kSaveBlue = views::Color::rgb(47, 171, 247);

// The same three kinds have a case of their own in updateUserInfo; a new kind needs both places.
bool editableKind(std::int64_t type) {
  return type == KLTUserTypePupil || type == KLTUserTypeParent || type == KLTUserTypeTeacher;
}

}  // namespace

// ---- the row -------------------------------------------------------------------------------------------------------

void KLTContactUpdateConfig::cellTableCell(views::TableView&, views::TableViewCell& cell,
                                           const views::IndexPath& indexPath, const views::DataRecord&) {
  auto* row = dynamic_cast<KLTContactEditorCell*>(&cell);
  if (!row) return;
  cell.setSelectionStyle(views::TableViewCellSelectionStyle::None);
  auto& field = *row->textField();
  // The row is stored as the editor type, which lets the field's blocks find their cell again
  // later.
  field.setEditorType(indexPath.row);
  if (indexPath.row == 0) {
    field.setKeyboardType(views::KeyboardType::Default);
    if (auto editor = controller.lock()) row->topTitleLabel()->setText(editor->editCaption());
    // Taken from the model and not from userDictionary, so reloading the row keeps what has been
    // typed.
    field.setText(updateModel->theNickName.get());
    field.setPlaceholder(std::string());
    row->setCanEditable(true);
    field.setClearButtonMode(views::TextFieldViewMode::Never);
  }
  bindTextField(field);
}

void KLTContactUpdateConfig::bindTextField(KPTextField& field) {
  // The blocks hold the config weakly: editingCell keeps a cell, and with it the field that holds
  // these blocks, so a strong capture would close an ownership ring. weak_from_this works only
  // because initDataModel creates the config with make_shared.
  std::weak_ptr<KLTContactUpdateConfig> weak = weak_from_this();
  field.setDidBeginBlock([weak](views::TextField& f) {
    auto self = weak.lock();
    auto* typed = dynamic_cast<KPTextField*>(&f);
    auto tableView = self ? self->table.lock() : nullptr;
    if (!typed || !tableView) return;
    self->editingCell =
        std::dynamic_pointer_cast<KLTContactEditorCell>(tableView->cellForRow({0, typed->editorType()}));
  });
  field.setShoudEndBlock([weak](views::TextField& f) {
    auto self = weak.lock();
    auto* typed = dynamic_cast<KPTextField*>(&f);
    if (!self || !typed || !self->editingCell) return;
    // Cleared only if the field that ends is the recorded one, so a late end from another row
    // can't wipe the current entry.
    if (self->editingCell->textField()->editorType() == typed->editorType()) self->editingCell.reset();
  });
  field.setDidChangeBlock([weak](views::TextField& f) {
    if (auto self = weak.lock()) self->updateModel->theNickName.set(f.text());
  });
}

bool KLTContactUpdateConfig::indexCellIsVisable(std::int64_t row) const {
  return KLTContactEditorCell::visibleAt(table.lock(), row) != nullptr;
}

void KLTContactUpdateConfig::setIndexPathToEdit(const views::IndexPath& indexPath) {
  KLTContactEditorCell::beginEditingAt(table.lock(), indexPath.row);
}

void KLTContactUpdateConfig::endEditing() {
  // editingCell is null while no field is being edited, and then there is nothing to end.
  if (editingCell && editingCell->textField()->isFirstResponder()) editingCell->textField()->resignFirstResponder();
}

// ---- the screen ----------------------------------------------------------------------------------------------------

void KLTContactDetailEditorController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  setUseLeftItem(KPLeftItemPop);
  KLTBaseViewController::viewDidLoad();
  setBackTitle(std::string("编辑联系人"));
  initDataModel();
  initViewModel();
  updateUI();
}

void KLTContactDetailEditorController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  KPAdditional::setNavigationRightItems(
      *this, {views::BarButtonItem::fixedSpace(0), views::BarButtonItem::withView(saveButton)});
}

std::string KLTContactDetailEditorController::editValueKey() const {
  switch (MemberKeys::userType(userDictionary)) {
    case KLTUserTypePupil:
      return "student_name";
    case KLTUserTypeTeacher:
      return "teacher_nick_name";
    default:
      return "identity_name";
  }
}

std::string KLTContactDetailEditorController::editDefaultName() const {
  // A missing value reads as "", so for such a member the first non-blank text already counts as a
  // change.
  return json::stringValue(userDictionary, editValueKey().c_str()).value_or("");
}

std::string KLTContactDetailEditorController::editCaption() const {
  return MemberKeys::userType(userDictionary) == KLTUserTypeParent ? "与孩子的关系" : "在本班的昵称";
}

void KLTContactDetailEditorController::initDataModel() {
  updateModel = std::make_shared<KLTContactUpdateModel>();
  updateModel->userData = userDictionary;
  updateModel->userType = MemberKeys::userType(userDictionary);
  updateModel->theNickName.set(editDefaultName());
  config = std::make_shared<KLTContactUpdateConfig>();
  config->updateModel = updateModel;
  // The config keeps this pointer weakly. The controller owns the config, so a strong pointer here
  // would keep both alive forever.
  config->controller = foundation::shared_this(this);
  tableDataSource = std::make_shared<KLTCellDataSource>(config);
  tableDelegate = std::make_shared<KLTCellDelegate>(config);
}

void KLTContactDetailEditorController::initViewModel() {
  table = std::make_shared<views::TableView>(view()->bounds(), views::TableViewStyle::Plain);
  table->setBackgroundColor(views::Color::white());
  table->setEstimatedRowHeight(64);
  table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  table->registerCell<KLTContactEditorCell>("KLTContactEditorCell");
  table->setDataSource(tableDataSource);
  table->setDelegate(tableDelegate);
  view()->addSubview(table);
  config->table = table;

  saveButton = std::make_shared<views::Button>(views::Button::Type::Custom);
  saveButton->setTitle("保存");
  saveButton->setTitleFont(views::Font::system(14));
  saveButton->sizeToFit();
  auto frame = saveButton->frame();
  frame.size.height = 44;
  saveButton->setFrame(frame);
  // The text still equals the stored one at this point, so the button starts disabled; the binding
  // below takes over from the first change.
  setSaveEnabled(canUpdateInfo());
  bindSaveState();
}

void KLTContactDetailEditorController::updateUI() { table->reloadData(); }

void KLTContactDetailEditorController::setSaveEnabled(bool enabled) {
  saveButton->setUserInteractionEnabled(enabled);
  saveButton->setTitleColor(enabled ? kSaveBlue : views::Color::gray());
}

void KLTContactDetailEditorController::bindSaveState() {
  auto weak = foundation::weak_this(this);
  lifetime_ += updateModel->updateModelSignal().subscribe([weak](const std::string&) {
    if (auto self = weak.lock()) self->setSaveEnabled(self->canUpdateInfo());
  });
  saveButton->addTarget(
      [weak] {
        auto self = weak.lock();
        // Checked again at the tap, so the text of that moment decides and not the last state of
        // the button.
        if (!self || !self->canUpdateInfo()) return;
        self->config->endEditing();
        self->submitDataToServer();
      },
      views::ControlEvent::TouchUpInside);
}

bool KLTContactDetailEditorController::canUpdateInfo() const {
  if (!editableKind(updateModel->userType)) return false;
  const std::string text = updateModel->theNickName.get();
  // With "Anna" stored, "Anna" and a blank text are refused, while "Anna " is accepted, because
  // trimming serves only the blank test and the comparison uses the text as typed.
  return !text.empty() && !Additional::trimString(text).empty() && text != editDefaultName();
}

rx::Signal<Json> KLTContactDetailEditorController::updateUserInfo() {
  auto member = di::getBeanFromDIContainer<KLTMember>();
  const std::optional<std::string> classId = classEntity ? classEntity->oid() : std::nullopt;
  const std::string text = updateModel->theNickName.get();
  // After the class id, the arguments of updatePhone_book come in pairs of id and text: teacher,
  // student, parent. The edited text goes into the pair of the member's own kind and unused pairs
  // stay empty.
  const auto own = foundation::json::identityValue(userDictionary, "oid");
  switch (updateModel->userType) {
    case KLTUserTypePupil:
      return member->updatePhone_book(classId, std::nullopt, std::nullopt, own, text, std::nullopt, std::nullopt);
    case KLTUserTypeParent: {
      // A parent is changed together with the child, whose id and name come from extParams.
      // Without extParams the child is an empty object and the student pair carries no id and no
      // name.
      const Json child = extParams.value_or(Json::object());
      return member->updatePhone_book(classId, std::nullopt, std::nullopt,
                                      foundation::json::identityValue(child, "oid"),
                                      foundation::json::stringValue(child, "student_name"), own, text);
    }
    case KLTUserTypeTeacher:
      return member->updatePhone_book(classId, own, text, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    // A tap on the save button does not lead here, since canUpdateInfo refuses other kinds; the
    // call would carry the class id alone.
    default:
      return member->updatePhone_book(classId, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt);
  }
}

void KLTContactDetailEditorController::submitDataToServer() {
  // Turned off before the request goes out and on again by both outcomes, so a failed save can be
  // tried again.
  setSaveEnabled(false);
  auto weak = foundation::weak_this(this);
  lifetime_ += updateUserInfo().deliverOnMain().subscribe(
      [weak](const Json&) {
        auto self = weak.lock();
        if (!self) return;
        self->setSaveEnabled(true);
        // The copy keeps the member's other keys. The detail screen's navigation model needs its
        // id and kind to recognise the member when the notification arrives.
        Json changed = self->userDictionary;
        const std::string text = self->updateModel->theNickName.get();
        if (!text.empty()) {
          changed[self->editValueKey()] = text;
          KLTMemberEntity::postMemberUpdateNotification(changed, KLTMemberUpdateTypeChange);
        }
        // The qualified name calls the base version directly, without virtual dispatch.
        self->KLTBaseViewController::pop();
      },
      [weak](const foundation::Error& error) {
        KPPromptUtil::prompt()->showToast(KPAddition::errorMessage(error).value_or(""));
        if (auto self = weak.lock()) self->setSaveEnabled(true);
      });
}
