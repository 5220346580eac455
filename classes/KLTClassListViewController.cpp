/*
 * Shows classes handed over as JSON and acts on the one the user picks. classList has to be set
 * before the view loads, since viewDidLoad turns it into records just once; loadClassList then
 * makes a title row and a row for each record. The add button and a tap on the row both store the
 * record in selectedModel and call showNext, which leads a parent to the choice of children and
 * sends a teacher's request. When the request succeeds, the new status is written to
 * selectedModel.
 */
#include "classes/KLTClassListViewController.h"

#include <algorithm>

#include "api/ErrorMessages.h"
#include "api/KLTClassService.h"
#include "classes/KLTChildSelectController.h"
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
using KLTJoinShared::localized;

void KLTClassListViewController::loadView() {
  auto root = std::make_shared<views::View>(views::Screen::main().bounds());
  root->setBackgroundColor(views::Color::white());
  setView(root);
  table = std::make_shared<views::TableView>(root->bounds(), views::TableViewStyle::Plain);
  table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  root->addSubview(table);
}

void KLTClassListViewController::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  setBackTitle(std::string("添加班级"));
  KLTBaseViewController::viewDidLoad();
  table->registerCell<KLTClassListCell>("KLTClassListCell");
  table->registerCell<KLTClassListTitleCell>("KLTClassListTitleCell");
  tableManager = views::TableFormManager::make(table);
  // Anything but an array adds no records, and the list then stays empty.
  if (classList.is_array())
    for (const auto& clazz : classList) datasources.push_back(KLTClassEntity::entityWithDictionary(clazz));
  // loadClassList takes the first section of the manager, so one must be added before it is
  // called.
  tableManager->addSection(views::TableFormSection::make());
  // Items and cells are linked by text: the first name has to equal the item's className(), the
  // second a name registered on the table above.
  tableManager->mapItemClass("KLTClassListTitleItem", "KLTClassListTitleCell");
  tableManager->mapItemClass("KLTClassListItem", "KLTClassListCell");
  loadClassList(datasources);
}

// An empty list gets no title row either. Rows are appended, so a second call adds to those
// already there.
void KLTClassListViewController::loadClassList(const std::vector<KLTClassEntityPtr>& list) {
  if (!list.empty()) {
    auto section = tableManager->sections().front();
    auto title = std::make_shared<KLTClassListTitleItem>();
    title->setSelectionStyle(views::TableViewCellSelectionStyle::None);
    section->addItem(title);
    // The controller holds the rows through tableManager and the rows hold these handlers; a
    // strong pointer would close that circle and keep the controller alive.
    auto weak = foundation::weak_this(this);
    for (const auto& clazz : list) {
      auto row = std::make_shared<KLTClassListItem>();
      row->setDatasource(clazz);
      row->setSelectionStyle(views::TableViewCellSelectionStyle::None);
      row->classListCellTapAddHandle = [weak](const std::shared_ptr<KLTClassListItem>& item) {
        auto self = weak.lock();
        if (!self) return;
        self->selectedModel = item->datasource().object<KLTClassEntity>();
        self->showNext(self->selectedModel);
      };
      // A row tap acts on the tapped class as its add button does, so a teacher never joins (or marks) another.
      row->selectionHandler = [weak](const std::shared_ptr<views::TableFormItem>& item) {
        item->deselectRow(true);
        auto self = weak.lock();
        if (!self) return;
        self->selectedModel = item->datasource().object<KLTClassEntity>();
        self->showNext(self->selectedModel);
      };
      section->addItem(row);
    }
  }
  table->reloadData();
}

// The teacher branch tests selectedModel but sends clazz, so callers first set selectedModel to
// the same record, as both row handlers do. A teacher whose status is 4, 6 or missing gets no
// request.
void KLTClassListViewController::showNext(const KLTClassEntityPtr& clazz) {
  if (!clazz) return;
  const auto type = KLTSignedInUser::userType();
  if (type == KLTUserTypeParent) {
    device::Analytics::shared().event("class_Join_class2");
    showSelectChild(clazz);
  } else if (type == KLTUserTypeTeacher && selectedModel &&
             KLTJoin::status(selectedModel->join_status()) == KLTJoinStatusNotJoined) {
    requestTeacherJoin(clazz, KLTUserTypeTeacher);
  }
}

// clazz must not be null here; showNext has checked it.
void KLTClassListViewController::requestTeacherJoin(const KLTClassEntityPtr& clazz, KLTUserType userType) {
  // One prompt serves the whole request: success ends its progress, and a failure shows the error
  // text on it as a toast.
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  // A strong pointer, unlike in the row handlers: the controller stays alive for the reply even if
  // the user has left the screen.
  auto self = foundation::shared_this(this);
  di::getBeanFromDIContainer<KLTClassService>()->joinClass(
      clazz->oid(), userType, std::nullopt,
      [self, prompt](const foundation::Json&) {
        prompt->stopProgress();
        // 6 is KLTJoinStatusWaitingVerify. A row that follows this record swaps its add button for
        // the waiting text without a reload of the table.
        if (self->selectedModel) self->selectedModel->setJoin_status(6);
      },
      [prompt](const foundation::Error& error) { prompt->showToast(KPAddition::errorMessage(error).value_or("")); });
}

void KLTClassListViewController::showSelectChild(const KLTClassEntityPtr& clazz) {
  auto next = views::Storyboard::named("ClassEdit").instantiate<KLTChildSelectController>("KLTChildSelectController");
  // Set before the push, so the next screen knows its class when it comes up.
  next->classObj = clazz;
  if (auto nav = navigationController()) nav->pushViewController(next, true);
}
