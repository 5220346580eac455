/*
 * Runs a small form table in which a contact's phone, role, name and relation are edited. Cells
 * are filled from the entity, and bindTextField sends typed text back to it through
 * processEditorText. The row number doubles as the field's editor type, which ties together the
 * row, its visible cell and the entity setter. A role change alters the number of rows and redraws
 * the table. Error notices go out as notifications addressed to the visible cell of a row.
 */
#include "members/KLTContactEditorConfig.h"

#include "frame/KLTUserType.h"
#include "members/KLTNewContactPersonEntity.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/KLTContactEditorCell.h"
#include "ui/KLTWhiteAlert.h"

namespace {

// These values are also stored as editor types and index the rows from the top. The relation row
// has to stay last, because a teacher's form drops it by lowering cellCount from 3 to 2.
enum Row : std::int64_t { kPhoneRow = 0, kNameRow = 1, kRelationRow = 2 };

}  // namespace

// The entity must not be null, as it is read at once. The host is held weakly, so the config does
// not keep its controller alive.
std::shared_ptr<KLTContactEditorConfig> KLTContactEditorConfig::make(std::shared_ptr<KLTNewContactPersonEntity> entity,
                                                                     std::weak_ptr<KLTContactEditorHost> controller) {
  auto config = std::make_shared<KLTContactEditorConfig>();
  config->entity = std::move(entity);
  config->controller = std::move(controller);
  config->cellCount = config->entity->roleType() == KLTUserTypeTeacher ? 2 : 3;
  std::weak_ptr<KLTContactEditorConfig> weak = config;
  // The config owns this subscription through lifetime_, so the handler holds it weakly to avoid a
  // cycle. The row count is updated at once, while the redraw waits for the next turn of the main
  // queue.
  config->lifetime_ += config->entity->roleTypeChangedSignal().subscribe([weak](KLTUserType role) {
    auto self = weak.lock();
    if (!self) return;
    self->cellCount = role == KLTUserTypeTeacher ? 2 : 3;
    self->scheduleReload();
  });
  return config;
}

std::shared_ptr<views::TableView> KLTContactEditorConfig::tableView() const {
  auto host = controller.lock();
  return host ? host->table() : nullptr;
}

void KLTContactEditorConfig::scheduleReload() {
  // A reset assigns several fields one after the other; the table is redrawn once they all hold.
  if (reloadPending_) return;
  // Further calls return early until the queued block has run, so three changes in one go cause
  // one reload.
  reloadPending_ = true;
  std::weak_ptr<KLTContactEditorConfig> weak = weak_from_this();
  dispatch::mainQueue()->async([weak] {
    auto self = weak.lock();
    if (!self) return;
    // Cleared before the reload, so a request made while the table is reloading queues a new one
    // instead of being lost.
    self->reloadPending_ = false;
    if (auto table = self->tableView()) table->reloadData();
  });
}

std::string KLTContactEditorConfig::cellTableClass(views::TableView&, const views::IndexPath& indexPath,
                                                   const views::DataRecord&) {
  return indexPath.row == kPhoneRow ? "KLTContactEditorPhoneRoleCell" : "KLTContactEditorCell";
}

// The name and relation rows share one cell class, so a cell may have served the other row before.
// That is why each case sets title, text, keyboard, length and clear button again.
void KLTContactEditorConfig::cellTableCell(views::TableView&, views::TableViewCell& cell,
                                           const views::IndexPath& indexPath, const views::DataRecord&) {
  auto* row = dynamic_cast<KLTContactEditorCell*>(&cell);
  if (!row) return;
  cell.setSelectionStyle(views::TableViewCellSelectionStyle::None);
  auto& field = *row->textField();
  field.setPlaceholder(std::string());
  field.setEditorType(indexPath.row);
  row->setCanEditable(true);
  row->setIsRequire(indexPath.row == kPhoneRow);
  std::weak_ptr<KLTContactEditorConfig> weak = weak_from_this();
  switch (indexPath.row) {
    case kPhoneRow: {
      row->topTitleLabel()->setText("联系人手机号");
      field.setText(entity->phone());
      field.setKeyboardType(views::KeyboardType::PhonePad);
      field.setMaxLength(kPhoneLength);
      field.setClearButtonMode(views::TextFieldViewMode::Never);
      if (auto* phoneRole = dynamic_cast<KLTContactEditorPhoneRoleCell*>(row)) {
        phoneRole->rightLabel()->setText("联系人角色");
        phoneRole->rightTextField()->setText(entity->roleName());
        phoneRole->choiceActionHandle = [weak](KLTContactEditorPhoneRoleCell&) {
          auto self = weak.lock();
          if (!self) return;
          // Ending the edit first writes the typed text to the entity. Choosing another role then
          // reloads the cells from the entity, and the text is still there.
          self->endEditing();
          self->showRolesAlert(self->tableView());
        };
        phoneRole->editActionHandle = [weak](KLTContactEditorPhoneRoleCell& tapped) {
          auto self = weak.lock();
          if (!self) return;
          auto table = self->tableView();
          if (!table) return;
          // The path is looked up from the tapped cell at the time of the tap, so no index path
          // from this call is kept.
          if (auto path = table->indexPathForCell(tapped)) self->setIndexPathToEdit(*path);
        };
      }
      break;
    }
    case kNameRow:
      row->topTitleLabel()->setText(entity->roleType() == KLTUserTypeParent ? "孩子姓名" : "老师姓名");
      field.setText(entity->name());
      field.setKeyboardType(views::KeyboardType::Default);
      field.setMaxLength(0);
      field.setClearButtonMode(views::TextFieldViewMode::WhileEditing);
      break;
    default:
      row->topTitleLabel()->setText("关系");
      field.setText(entity->relationShip());
      field.setKeyboardType(views::KeyboardType::Default);
      field.setMaxLength(0);
      field.setClearButtonMode(views::TextFieldViewMode::WhileEditing);
      break;
  }
  bindTextField(field);
}

// Runs on each cell setup and gives the field fresh handlers. They hold the config weakly and find
// the row through the field's editor type, which must therefore be set beforehand.
void KLTContactEditorConfig::bindTextField(KPTextField& field) {
  std::weak_ptr<KLTContactEditorConfig> weak = weak_from_this();
  field.setDidBeginBlock([weak](views::TextField& f) {
    auto self = weak.lock();
    auto* typed = dynamic_cast<KPTextField*>(&f);
    if (!self || !typed) return;
    self->isBeginEditing = true;
    // currCell is set just when the row is visible. It marks the cell whose changes the next
    // handler copies to the entity.
    if (auto cell = self->visibleCell(typed->editorType())) {
      self->currCell = cell;
      if (auto host = self->controller.lock()) host->setEditorItemIndex(cell->textField()->editorType());
    }
  });
  // Every change reaches the model, the first one after editing began included: a paste or one input-method
  // commit is often the only change there is.
  field.setDidChangeBlock([weak](views::TextField&) {
    auto self = weak.lock();
    if (!self) return;
    self->isBeginEditing = false;
    if (self->currCell) self->processEditorText(self->currCell->textField().get(), false);
  });
  field.setShoudEndBlock([weak](views::TextField& f) {
    auto self = weak.lock();
    if (!self) return;
    // The current cell and the host's index are cleared first; the text is still saved, because it
    // is taken from the field passed in and not from currCell.
    self->currCell.reset();
    if (auto host = self->controller.lock()) host->setEditorItemIndex(-1);
    self->processEditorText(dynamic_cast<KPTextField*>(&f), true);
  });
}

void KLTContactEditorConfig::cellTableDidSelectedCell(views::TableView&, views::TableViewCell* cell,
                                                      const views::IndexPath& indexPath) {
  // The phone row is skipped because its cell has separate handlers for choosing the role and for
  // editing.
  if (indexPath.row == kPhoneRow) return;
  auto* row = dynamic_cast<KLTContactEditorCell*>(cell);
  if (row && row->canEditable()) row->textField()->becomeFirstResponder();
}

void KLTContactEditorConfig::showRolesAlert(const std::shared_ptr<views::TableView>&) {
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeList);
  // The order of the titles must match setRoleWithIndex, which reads index 1 as teacher and any
  // other index as parent.
  alert->setButtonTitles({"家长", "老师"});
  alert->buttonSelectColor.reset();
  std::weak_ptr<KLTContactEditorConfig> weak = weak_from_this();
  alert->onSelectHandler = [weak](std::int64_t index) {
    if (auto self = weak.lock()) self->setRoleWithIndex(index);
  };
  alert->show();
}

void KLTContactEditorConfig::setRoleWithIndex(std::int64_t index) {
  const KLTUserType role = index == 1 ? KLTUserTypeTeacher : KLTUserTypeParent;
  // Picking the current role again changes nothing: the table is not reloaded and a shown notice
  // keeps its index.
  if (entity->roleType() == role) return;
  // The row count is set before the entity, whose role change may notify subscribers, so a redraw
  // finds it right. The role name follows the type, and the reload comes last, when all of them
  // agree.
  cellCount = role == KLTUserTypeTeacher ? 2 : 3;
  noticeIndex = -1;
  entity->setRoleType(role);
  entity->setRoleName(role == KLTUserTypeParent ? "家长" : "老师");
  if (auto table = tableView()) table->reloadData();
}

void KLTContactEditorConfig::endEditing() {
  if (currCell && currCell->textField()->isFirstResponder()) currCell->textField()->resignFirstResponder();
}

bool KLTContactEditorConfig::indexCellIsVisable(std::int64_t row) const { return visibleCell(row) != nullptr; }

std::shared_ptr<KLTContactEditorCell> KLTContactEditorConfig::visibleCell(std::int64_t row) const {
  return KLTContactEditorCell::visibleAt(tableView(), row);
}

void KLTContactEditorConfig::setIndexPathToEdit(const views::IndexPath& indexPath) {
  KLTContactEditorCell::beginEditingAt(tableView(), indexPath.row);
}

// An unknown editor type or a null field, as left by a failed cast, is ignored, so the entity
// changes only for the three known rows.
void KLTContactEditorConfig::processEditorText(KPTextField* field, bool) {
  if (!field) return;
  switch (field->editorType()) {
    case kPhoneRow:
      entity->setPhone(field->text());
      break;
    case kNameRow:
      entity->setName(field->text());
      break;
    case kRelationRow:
      entity->setRelationShip(field->text());
      break;
    default:
      break;
  }
}

// The row is remembered even if it is scrolled out of view, but the notification is posted just
// for a visible cell.
void KLTContactEditorConfig::editorTextNotice(const std::string& message, std::int64_t row) {
  noticeIndex = row;
  if (auto cell = visibleCell(row)) {
    foundation::NotificationCenter::defaultCenter().post(TextFieldValueErrorNotification,
                                                         static_cast<const views::View*>(cell.get()),
                                                         {{"msg", message}, {"isShowAction", true}});
  }
}

void KLTContactEditorConfig::disMissNotice() {
  auto cell = visibleCell(noticeIndex);
  // Returns before noticeIndex is cleared, so a notice whose row is out of view can still be
  // dismissed by a later call.
  if (!cell) return;
  noticeIndex = -1;
  foundation::NotificationCenter::defaultCenter().post(
      TextFieldValueErrorNotification, static_cast<const views::View*>(cell.get()), {{"isShowAction", false}});
}
