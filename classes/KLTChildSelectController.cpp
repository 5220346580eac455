/*
 * Shows a parent's children as rows of a form table, lets some be ticked and asks the class
 * service to join them to classObj. viewDidLoad sets up the form manager and the first rows, then
 * requests the children's join statuses; the reply fills studentMapping and the rows are built
 * again. reloadStudents is the one place that builds rows, from the children in KLTClass,
 * studentMapping and selectedDatasource, so a redraw keeps the ticks. joinClass reads
 * selectedDatasource, not the rows. classObj has to be set before the view loads, since the title
 * and the status request read it there.
 */
#include "classes/KLTChildSelectController.h"

#include <algorithm>

#include "api/ErrorMessages.h"
#include "api/KLTClassService.h"
#include "classes/KLTClassJoinShared.h"
#include "classes/KLTClassListCell.h"
#include "classes/KLTJoinStudentCell.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "ui/KLTColor.h"
#include "ui/KLTTipStyle.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPSeperatorView.h"
#include "ui/ViewControllerAdditional.h"

using views::Rect;
using KLTJoinShared::barButton;
using KLTJoinShared::localized;

void KLTChildSelectController::loadView() {
  const auto screen = views::Screen::main().bounds();
  auto root = std::make_shared<views::View>(screen);
  root->setBackgroundColor(KLTColor::grayColor01());
  setView(root);
  labClass = std::make_shared<views::Label>(Rect(14, 0, screen.width() - 28, 52));
  labClass->setFont(views::Font::system(16));
  labClass->setTextColor(KLTColor::greenColor01());
  labClass->setTextAlignment(views::TextAlignment::Center);
  root->addSubview(labClass);
  // The table starts at 52, where the label ends, and takes the height that is left: 516 on a
  // screen 568 high.
  table = std::make_shared<views::TableView>(Rect(0, 52, screen.width(), screen.height() - 52),
                                             views::TableViewStyle::Plain);
  table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  root->addSubview(table);
}

void KLTChildSelectController::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  setBackTitle(localized("TITLE_CONTROLLER_CLASSJOIN"));
  KLTBaseViewController::viewDidLoad();
  labClass->setText(classObj ? classObj->clazz_name().value_or("") : "");
  KLTJoinStudentCells::registerOn(*table);
  manager = views::TableFormManager::make(table);
  manager->mapItemClass("KLTJoinStudentItem", "KLTJoinStudentCell");
  manager->mapItemClass("KLTStudentAddItem", "KLTStudentAddCell");
  // The section has to exist before the first reloadStudents, which takes the manager's front
  // section.
  manager->addSection(views::TableFormSection::make());
  // reloadStudents runs first, as the argument: the rows stand at once with the default status,
  // and the ids it returns feed the status request. Later store changes rebuild the rows but send
  // no new status request.
  loadJoinState(reloadStudents());
  auto weak = foundation::weak_this(this);
  lifetime_ += di::getBeanFromDIContainer<KLTClass>()->didChangeParentClasses().subscribe(
      [weak](const KLTClass::StudentList&) {
        if (auto self = weak.lock()) self->reloadStudents();
      });
}

void KLTChildSelectController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  auto weak = foundation::weak_this(this);
  // The button is made anew at each appearance. Its action holds the controller weakly, because
  // the controller itself keeps the button in btnDone.
  btnDone = barButton("完成", 56, [weak] {
    if (auto self = weak.lock()) self->joinClass();
  });
  KPAdditional::setNavigationRightItem(*this, views::BarButtonItem::withView(btnDone), 0);
}

// Empties the section, fills it again and returns the children's ids, or nullopt when there are no
// children. The ids keep the store's order while the rows run backwards, with the add row last:
// children A, B give ids A, B and rows B, A, add.
std::optional<std::vector<std::string>> KLTChildSelectController::reloadStudents() {
  auto section = manager->sections().front();
  section->removeAllItems();
  const auto children = di::getBeanFromDIContainer<KLTClass>()->parentClasses();
  std::optional<std::vector<std::string>> ids;
  auto weak = foundation::weak_this(this);
  if (children && !children->empty()) {
    ids.emplace();
    for (const auto& child : *children) ids->push_back(child->oid().value_or(""));
    for (auto it = children->rbegin(); it != children->rend(); ++it) {
      const auto child = *it;
      const auto known = studentMapping.find(child->oid().value_or(""));
      auto row = std::make_shared<KLTJoinStudentItem>();
      row->setDatasource(child);
      // A child whose status is not known counts as 2, the one status whose row can be ticked.
      row->joinStatus = known == studentMapping.end() ? 2 : known->second;
      row->studentSelected = std::find(selectedDatasource.begin(), selectedDatasource.end(), child) !=
                             selectedDatasource.end();
      row->setSelectionStyle(views::TableViewCellSelectionStyle::None);
      row->selectionHandler = [weak, child](const std::shared_ptr<views::TableFormItem>& item) {
        item->deselectRow(true);
        auto row = std::static_pointer_cast<KLTJoinStudentItem>(item);
        // A tap toggles the tick at status 2 and forces it off at any other status.
        row->studentSelected = row->joinStatus == 2 ? !row->studentSelected : false;
        row->reloadRow();
        auto self = weak.lock();
        if (!self) return;
        auto& selected = self->selectedDatasource;
        // Removing the child before adding it keeps it in the selection at most once, however
        // often the row is tapped.
        selected.erase(std::remove(selected.begin(), selected.end(), child), selected.end());
        if (row->studentSelected) selected.push_back(child);
      };
      section->addItem(row);
    }
  }
  auto add = std::make_shared<KLTStudentAddItem>();
  add->setSelectionStyle(views::TableViewCellSelectionStyle::None);
  add->selectionHandler = [weak](const std::shared_ptr<views::TableFormItem>& item) {
    item->deselectRow(true);
    if (auto self = weak.lock()) self->gotoCreateStudent();
  };
  section->addItem(add);
  table->reloadData();
  return ids;
}

void KLTChildSelectController::loadJoinState(const std::optional<std::vector<std::string>>& ids) {
  // Without children or without a class there is nothing to ask about, and the rows keep the
  // statuses they have. A failed request leaves them alone too.
  if (!ids || ids->empty() || !classObj) return;
  auto weak = foundation::weak_this(this);
  di::getBeanFromDIContainer<KLTClassService>()->get_class_student_status(
      classObj->oid(), KLTJoinShared::joinIds(*ids),
      [weak](const foundation::Json& reply) {
        auto self = weak.lock();
        if (!self) return;
        KLTJoinShared::applyStatuses(reply, self->studentMapping);
        // Only the rows are rebuilt here; going through loadJoinState again would send a request
        // after each reply.
        self->reloadStudents();
      },
      [](const foundation::Error&) {});
}

void KLTChildSelectController::gotoCreateStudent() {
  auto create = views::Storyboard::named("ClassEdit").instantiate("KLTStudentCreateController");
  if (auto nav = navigationController()) nav->pushViewController(create, true);
}

void KLTChildSelectController::joinClass() {
  auto prompt = KPPromptUtil::prompt();
  if (selectedDatasource.empty()) {
    prompt->showToast(localized("TOAST_CHILDSELECT_NONE"));
    return;
  }
  std::vector<std::string> ids;
  for (const auto& child : selectedDatasource) ids.push_back(child->oid().value_or(""));
  prompt->startProgress(std::string());
  // The success callback holds the controller strongly, because popToMain needs it when the reply
  // comes.
  auto self = foundation::shared_this(this);
  di::getBeanFromDIContainer<KLTClassService>()->joinClass(
      classObj ? classObj->oid() : std::nullopt, KLTSignedInUser::userType(), KLTJoinShared::joinIds(ids),
      [self, prompt](const foundation::Json&) {
        prompt->showToast(localized("TOAST_APPLYJOINCLASS_WAITING"));
        device::Analytics::shared().event("class_Join_class5");
        KLTJoinShared::popToMain(*self);
      },
      [prompt](const foundation::Error& error) { prompt->showToast(KPAddition::errorMessage(error).value_or("")); });
}
