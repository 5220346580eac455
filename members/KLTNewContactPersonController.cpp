/*
 * A form for one new contact: the entity holds the values, the editor config links it to the
 * table, and the entity's change signal decides whether saving is possible. Saving sends the
 * entity to one of two server calls. Success announces the new member, clears the form and offers
 * another round; a same-name failure lets the user pick an existing child or insist on a new one,
 * then sends again. A second small table in the form's footer offers relations for a parent. The
 * views, the entity and the config must exist before the save button and keyboard handlers run.
 */
#include "members/KLTNewContactPersonController.h"

#include "api/ErrorMessages.h"
#include "api/HttpServerSource.h"
#include "frame/KLTUserType.h"
#include "frame/StringHelpers.h"
#include "members/KLTMemberEntity.h"
#include "members/KLTNewContactPersonEntity.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Button.h"
#include "platform/views/Keyboard.h"
#include "platform/views/Label.h"
#include "platform/views/NavigationController.h"
#include "platform/views/TableView.h"
#include "platform/views/TableViewCell.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"
#include "ui/KLTContactChildConfirmView.h"
#include "ui/KLTContactEditorCell.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPTextField.h"
#include "ui/ViewControllerAdditional.h"

using foundation::Json;
using views::Rect;

namespace {

const views::Color kNewContactSaveBlue = views::Color::rgb(47, 171, 247);
// Marks the separator in a relation cell, so that cellForRow() can tell whether a recycled cell
// already has one.
constexpr std::int64_t kRelationLineTag = 2201;

// The "users" list of a failed reply's body, when it is a list of child records.
std::optional<std::vector<Json>> sameNameChildren(const foundation::Error& error) {
  const auto& info = error.userInfo;
  if (!info.is_object()) return std::nullopt;
  std::optional<Json> body;
  // A body already parsed is preferred; the raw text is parsed when that key is absent.
  if (info.contains(HttpServerSource::kResponseObjectKey)) {
    body = info[HttpServerSource::kResponseObjectKey];
  } else if (info.contains(HttpServerSource::kResponseBodyKey) && info[HttpServerSource::kResponseBodyKey].is_string()) {
    // Parsing with exceptions off turns malformed text into a discarded value, which leaves the
    // body empty and so gives no children.
    auto parsed = Json::parse(info[HttpServerSource::kResponseBodyKey].get<std::string>(), nullptr, false);
    if (!parsed.is_discarded()) body = std::move(parsed);
  }
  if (!body) return std::nullopt;
  std::vector<Json> children;
  for (const auto& child : foundation::json::listAt(*body, "users").value())
    if (child.is_object()) children.push_back(child);
  // Entries that are not objects were dropped above, so a list such as [5, "a"] ends up here as
  // empty and counts as no list.
  if (children.empty()) return std::nullopt;
  return children;
}

}  // namespace

void KLTNewContactPersonController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  setUseLeftItem(KPLeftItemPop);
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  // Minus one cannot match the relation row, index 2, so the form starts without the relation
  // footer.
  editorItemIndex.set(-1);
  // The relations on offer, one row each; the row number is used directly as the index into this
  // list.
  datasource = {"妈妈", "爸爸"};
  auto weak = foundation::weak_this(this);
  lifetime_ += editorItemIndex.changes().subscribe([weak](std::int64_t index) {
    // The index changes while the form's table reloads (a field that ends editing as its row goes); the footer is
    // changed once that reload has returned.
    dispatch::mainQueue()->async([weak, index] {
      auto self = weak.lock();
      if (!self) return;
      // The role is read when the queued block runs, not when the index changed. Index 2 for a
      // parent shows the choice; another index or another role takes it away.
      if (self->entity && self->entity->roleType() == KLTUserTypeParent && index == 2) {
        self->showDefaultRelationshipChoice();
      } else {
        self->hideDefaultRelationshipChoice();
      }
    });
  });
  // The order matters: initViewModel() hands the table the data source and delegate made here and
  // asks the entity whether it is valid, updateUI() reloads that table, and the keyboard handlers
  // resize it.
  initDataModel();
  initViewModel();
  updateUI();
  registerKeyboardObserver();
}

void KLTNewContactPersonController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  KPAdditional::setNavigationRightItems(
      *this, {views::BarButtonItem::fixedSpace(0), views::BarButtonItem::withView(saveButton)});
}

void KLTNewContactPersonController::viewDidAppear(bool animated) {
  KLTBaseViewController::viewDidAppear(animated);
  // Limited to the first appearance, so that coming back to this screen does not move the editing
  // position to the first field again.
  if (appeared_) return;
  appeared_ = true;
  // The field can take the keyboard only once the screen is in the window.
  if (config) config->setIndexPathToEdit(views::IndexPath{0, 0});
}

void KLTNewContactPersonController::initDataModel() {
  entity = std::make_shared<KLTNewContactPersonEntity>();
  config = KLTContactEditorConfig::make(
      entity, foundation::shared_this(this));
  // The data source and the delegate share one config, which is also where this controller sets
  // the field to edit and finds the current cell.
  tableDataSource = std::make_shared<KLTCellDataSource>(config);
  tableDelegate = std::make_shared<KLTCellDelegate>(config);
}

void KLTNewContactPersonController::initViewModel() {
  tableView = std::make_shared<views::TableView>(view()->bounds(), views::TableViewStyle::Plain);
  tableView->setBackgroundColor(views::Color::white());
  tableView->setEstimatedRowHeight(64);
  tableView->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  // Both identifiers have to be known to the table before its first reload asks for cells.
  tableView->registerCell<KLTContactEditorCell>("KLTContactEditorCell");
  tableView->registerCell<KLTContactEditorPhoneRoleCell>("KLTContactEditorPhoneRoleCell");
  tableView->setDataSource(tableDataSource);
  tableView->setDelegate(tableDelegate);
  view()->addSubview(tableView);

  saveButton = std::make_shared<views::Button>(views::Button::Type::Custom);
  saveButton->setTitle("保存");
  saveButton->setTitleFont(views::Font::system(14));
  // Measured after the title and font are set, since both decide the width; the frame below then
  // keeps that width and makes the button 44 high for easier tapping.
  saveButton->sizeToFit();
  saveButton->setFrame(Rect(0, 0, saveButton->frame().size.width, 44));
  setSaveEnabled(entity->isValidateData());
  bindSaveButton();
}

void KLTNewContactPersonController::setSaveEnabled(bool enabled) {
  // Touches are switched off directly and the colour is changed along with them, so the button's
  // look and its behaviour have to be set together through this method.
  saveButton->setUserInteractionEnabled(enabled);
  saveButton->setTitleColor(enabled ? kNewContactSaveBlue : views::Color::gray());
}

void KLTNewContactPersonController::bindSaveButton() {
  auto weak = foundation::weak_this(this);
  lifetime_ += entity->entityValueChangedSignal().subscribe([weak](const std::shared_ptr<KLTNewContactPersonEntity>&) {
    auto self = weak.lock();
    if (!self) return;
    // An earlier same-name choice no longer applies to the edited values.
    self->entity->is_must_join = false;
    self->entity->student_id = std::nullopt;
    self->setSaveEnabled(self->entity->isValidateData());
  });
  saveButton->addTarget(
      [weak] {
        auto self = weak.lock();
        // Checked again at the tap, so that sending does not rest on the button's state alone.
        if (!self || !self->entity->isValidateData()) return;
        // Editing ends before the request is built, because submitDataToServer() reads the entity
        // at once.
        self->config->endEditing();
        self->submitDataToServer();
      },
      views::ControlEvent::TouchUpInside);
}

void KLTNewContactPersonController::updateUI() {
  // Also run after a successful save, when the entity has been reset: the reload shows the cleared
  // values and the first field is ready for the next contact.
  tableView->reloadData();
  config->setIndexPathToEdit({0, 0});
}

rx::Signal<Json> KLTNewContactPersonController::saveContactPersonSignal(const KLTNewContactPersonEntity& model) const {
  auto facade = di::getBeanFromDIContainer<KLTMember>();
  const auto classId = classEntity ? classEntity->oid() : std::nullopt;
  const bool teacher = model.roleType() == KLTUserTypeTeacher;
  // A relation typed before the role became teacher is not the teacher's.
  const std::string relation = teacher ? std::string() : Additional::trimString(model.relationShip());
  // Binding to an existing child goes by the student's id with a single phone and the relation; no
  // name, role or list of phones is sent.
  if (model.isBindChild()) {
    return facade->import_phone_book(classId, std::nullopt, model.student_id, model.phone(), relation);
  }
  // Stays an empty array when validatePhones() yields nothing, so the call gets a list in either
  // case.
  Json phones = Json::array();
  if (auto valid = model.validatePhones())
    for (const auto& p : *valid) phones.push_back(p);
  // A role other than teacher is sent as "student": a parent is added through the child. The last
  // argument carries the user's answer from the same-name choice.
  return facade->addUserToClass(classId, std::string(teacher ? "teacher" : "student"), Additional::trimString(model.name()),
                                phones, relation, model.is_must_join);
}

void KLTNewContactPersonController::submitDataToServer() {
  device::Analytics::shared().event("addsingleP");
  // Off while the request runs, so that a second tap cannot add the same contact twice; both reply
  // handlers turn it on again.
  setSaveEnabled(false);
  KPPromptUtil::prompt()->startProgress(std::string());
  auto weak = foundation::weak_this(this);
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  saveContactPersonSignal(*entity).deliverOnMain().take(1).subscribe(
      [weak](const Json& reply) {
        // Taken down before the check on self, since the indicator belongs to the shared prompt
        // and not to this screen.
        KPPromptUtil::prompt()->stopProgress();
        auto self = weak.lock();
        if (!self) return;
        self->setSaveEnabled(true);
        // A reply that is not an object is replaced by an empty one, so that "user_type" can be
        // set on it below.
        Json member = reply.is_object() ? reply : Json::object();
        if (self->entity->roleType() == KLTUserTypeTeacher) {
          member["user_type"] = userTypeToJson(KLTUserTypeTeacher);
        } else {
          // A saved parent is announced as a pupil's record, in line with the "student" role sent.
          // The type is set before formatStudentUser() works on the record.
          member["user_type"] = userTypeToJson(KLTUserTypePupil);
          KLTMemberEntity::formatStudentUser(member);
        }
        KLTMemberEntity::postMemberUpdateNotification(member, KLTMemberUpdateTypeAdd);
        // The announcement and the dialog use the separate member record, so the form can be
        // cleared here; if the user goes on, updateUI() finds it already reset.
        self->entity->resetData();
        self->saveSuccessAndNextAction(member);
      },
      [weak](const foundation::Error& error) {
        KPPromptUtil::prompt()->stopProgress();
        auto self = weak.lock();
        if (!self) return;
        self->setSaveEnabled(true);
        // Code 602 is the answer that can carry children of the same name. Without a usable list
        // it falls through to the toast like other errors.
        if (error.code == 602) {
          // Only a usable list of children opens the choice: an empty one would offer nothing but a forced new
          // child of the same name.
          if (auto children = sameNameChildren(error)) {
            self->choiceChildren(*children);
            return;
          }
        }
        KPPromptUtil::prompt()->showToast(KPAddition::errorMessage(error).value_or(""));
      });
}

void KLTNewContactPersonController::choiceChildren(const std::vector<Json>& children) {
  confirmView = std::make_shared<KLTContactChildConfirmView>();
  const auto screen = views::Screen::main().bounds();
  // Centred with 14 points at each side: on a screen of 375 by 667 the panel is 347 wide and
  // starts at (667 - 285) / 2 = 191.
  confirmView->setFrame(Rect(14, (screen.height() - 285) / 2, screen.width() - 28, 285));
  confirmView->updateChildren(children);
  auto weak = foundation::weak_this(this);
  confirmView->setChoiceHandler([weak](bool noneChosen, const std::optional<KLTConfirmRecord>& chosen) {
    KPPromptUtil::prompt()->hidePopView();
    auto self = weak.lock();
    if (!self) return;
    // The chosen record is a variant; get_if gives null when it holds something other than JSON,
    // and the answer is then treated as no child chosen.
    const auto* record = chosen ? std::get_if<Json>(&*chosen) : nullptr;
    if (!noneChosen && record) {
      // The two answers exclude each other: a picked child sets the id and clears the forced join,
      // while the other branch forces the join and holds no child's id.
      self->entity->is_must_join = false;
      self->entity->student_id = foundation::json::identityValue(*record, "student_id");
    } else {
      self->entity->is_must_join = true;
      self->entity->student_id = std::string();
    }
    // Sends the same form again with the answer just stored. It bypasses the save button's
    // handler, and no field may be changed in between, because the change signal clears both
    // answers.
    self->submitDataToServer();
  });
  KPPromptUtil::prompt()->showPopView(confirmView, true);
}

void KLTNewContactPersonController::saveSuccessAndNextAction(const Json&) {
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeDialog);
  alert->setContent("保存成功！继续添加新的联系人？");
  alert->setButtonTitles({"返回", "继续添加"});
  auto weak = foundation::weak_this(this);
  // Index 0 is the first title, which leaves the screen; another index goes on with a new contact.
  alert->onSelectHandler = [weak](std::int64_t index) {
    if (auto self = weak.lock()) self->saveSuccessActionIndex(index);
  };
  alert->show();
}

void KLTNewContactPersonController::saveSuccessActionIndex(std::int64_t index) {
  if (index == 0) {
    pop();
  } else {
    updateUI();
  }
}

// ---- relation choice -----------------------------------------------------------------------------------------------

std::shared_ptr<views::View> KLTNewContactPersonController::footerView() {
  // Built once and kept, so showing the choice again reuses the same table. Its width comes from
  // the form's table at the first call, which therefore has to exist by then.
  if (footer_) return footer_;
  const double width = tableView->bounds().size.width;
  footer_ = std::make_shared<views::View>(Rect(0, 0, width, kFooterHeight));
  footer_->setBackgroundColor(KLTColor::grayColor01());
  relationTable_ = std::make_shared<views::TableView>(Rect(0, 0, width, kFooterHeight), views::TableViewStyle::Plain);
  relationTable_->setBackgroundColor(KLTColor::grayColor01());
  relationTable_->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  auto self = foundation::shared_this(this);
  // The row methods below serve this small table; the form's table has its own source and delegate
  // from initDataModel().
  relationTable_->setDataSource(self);
  relationTable_->setDelegate(self);
  footer_->addSubview(relationTable_);
  return footer_;
}

void KLTNewContactPersonController::showDefaultRelationshipChoice() {
  // The footer is swapped inside an update pair so that the table lays out its content for the new
  // footer height.
  tableView->beginUpdates();
  tableView->setTableFooterView(footerView());
  tableView->endUpdates();
}

void KLTNewContactPersonController::hideDefaultRelationshipChoice() {
  // Most index changes arrive with no footer on show; returning here spares the form a needless
  // update.
  if (!tableView || !tableView->tableFooterView()) return;
  tableView->beginUpdates();
  tableView->setTableFooterView(nullptr);
  tableView->endUpdates();
}

std::int64_t KLTNewContactPersonController::numberOfRows(views::TableView&, std::int64_t) {
  return static_cast<std::int64_t>(datasource.size());
}

std::shared_ptr<views::TableViewCell> KLTNewContactPersonController::cellForRow(views::TableView& table,
                                                                                const views::IndexPath& indexPath) {
  auto cell = table.dequeueReusableCell("roleCell");
  // No cell class is registered for this identifier, so the first cells are made by hand and later
  // ones come from the reuse queue.
  if (!cell) cell = std::make_shared<views::TableViewCell>(views::TableViewCellStyle::Default, "roleCell");
  cell->textLabel().setTextColor(KLTColor::blackColor01());
  cell->textLabel().setFont(views::Font::system(13));
  cell->textLabel().setText(datasource[static_cast<std::size_t>(indexPath.row)]);
  cell->contentView().setBackgroundColor(views::Color::rgb(249, 248, 247));
  // A recycled cell keeps its line; without this test another would be stacked on it at each
  // reuse.
  if (!cell->viewWithTag(kRelationLineTag)) {
    // Places the line one point above the row's bottom edge: a row 44 high gets it at 43.
    const double height = std::ceil(table.rectForRow(indexPath).size.height) - 1;
    auto line = std::make_shared<views::View>(Rect(0, height, table.bounds().size.width, 0.5));
    line->setBackgroundColor(views::Color::rgb(241, 237, 230));
    line->setTag(kRelationLineTag);
    cell->addSubview(line);
  }
  return cell;
}

void KLTNewContactPersonController::didSelectRow(views::TableView& table, const views::IndexPath& indexPath) {
  table.deselectRow(indexPath, true);
  const auto& relation = datasource[static_cast<std::size_t>(indexPath.row)];
  // The entity is set first, as it is what gets saved. The field on screen is then given the same
  // text by hand, provided that a cell is being edited.
  entity->setRelationShip(relation);
  if (config->currCell) config->currCell->textField()->setText(relation);
  // A selection does not change editorItemIndex, so the footer has to be removed here.
  hideDefaultRelationshipChoice();
}

// ---- keyboard ------------------------------------------------------------------------------------------------------

void KLTNewContactPersonController::placeTable(double keyboardHeight) {
  // Works from the view's full bounds each time, so repeated keyboard messages do not shrink the
  // table further. With a view 667 high and a keyboard of 260 the table is 407 high and gets 30
  // points of space below its content; a keyboard taller than the view gives height 0.
  const auto bounds = view()->bounds();
  tableView->setFrame(Rect(0, 0, bounds.size.width, std::max(0.0, bounds.size.height - keyboardHeight)));
  tableView->setContentInset({0, 0, keyboardHeight > 0 ? 30.0 : 0.0, 0});
}

void KLTNewContactPersonController::registerKeyboardObserver() {
  auto weak = foundation::weak_this(this);
  auto& center = foundation::NotificationCenter::defaultCenter();
  // The end frame is used because this message comes before the keyboard moves, when the begin
  // frame still describes its old place.
  keyboardShow_ = center.addObserver(views::KeyboardWillShowNotification, [weak](const foundation::Notification& n) {
    auto self = weak.lock();
    if (!self) return;
    const auto end = views::Keyboard::frameFromUserInfo(n.userInfo, views::KeyboardFrameEndUserInfoKey);
    self->keyboardHeight_ = end.size.height;
    self->placeTable(self->keyboardHeight_);
  });
  keyboardHide_ = center.addObserver(views::KeyboardWillHideNotification, [weak](const foundation::Notification&) {
    auto self = weak.lock();
    if (!self) return;
    self->keyboardHeight_ = 0;
    // Height 0 gives the table the whole view again and removes the extra space at the bottom.
    self->placeTable(0);
  });
}
