#include "classes/KLTClassSearchController.h"

#include <algorithm>

#include "account/KLTFillUserNameController.h"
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
using KLTJoinShared::localized;

namespace {

// A bar button of the older screens: the title in blue 14 pt.
std::shared_ptr<views::Button> barButton(const std::string& title, double width, std::function<void()> action) {
  auto button = std::make_shared<views::Button>(Rect(0, 0, width, 44));
  button->setTitle(title);
  button->setTitleColor(views::Color::rgb(47, 171, 247));
  button->setTitleFont(views::Font::system(14));
  button->addTarget(std::move(action), views::ControlEvent::TouchUpInside);
  return button;
}

template <class T>
std::shared_ptr<T> locked(const std::weak_ptr<views::ViewController>& weak) {
  return std::static_pointer_cast<T>(weak.lock());
}

}  // namespace

// ---- search

void KLTClassSearchController::loadView() {
  const auto screen = views::Screen::main().bounds();
  auto root = std::make_shared<views::View>(screen);
  root->setBackgroundColor(KLTColor::grayColor01());
  setView(root);
  const double width = screen.width();
  auto row = std::make_shared<views::View>(Rect(0, 15, width, 50));
  row->setBackgroundColor(views::Color::white());
  tfNumber = std::make_shared<KPTextField>(Rect(14, 0, width - 14 - 50, 50));
  tfNumber->setFont(views::Font::system(15));
  tfNumber->setTextColor(KLTColor::blackColor01());
  tfNumber->setKeyboardType(views::KeyboardType::NumberPad);
  row->addSubview(tfNumber);
  btnTips = std::make_shared<views::Button>(Rect(width - 44, 8, 34, 34));
  btnTips->setImage(views::Image::named("class_num_help"));
  row->addSubview(btnTips);
  root->addSubview(row);
  vSearchResult = std::make_shared<views::View>(Rect(0, 80, width, 40));
  labError = std::make_shared<views::Label>(Rect(14, 0, width - 28, 40));
  labError->setFont(views::Font::system(14));
  labError->setTextColor(KLTColor::redColor01());
  labError->setTextAlignment(views::TextAlignment::Center);
  labError->setNumberOfLines(0);
  vSearchResult->addSubview(labError);
  root->addSubview(vSearchResult);
}

void KLTClassSearchController::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  setBackTitle(localized("TITLE_CONTROLLER_CLASSSEARCH"));
  KLTBaseViewController::viewDidLoad();
  initData();
  initViews();
  if (fillUserName()) loadFillUserName();
}

void KLTClassSearchController::initViews() {
  views::TextAttributes style;
  style.color = KLTColor::grayColor02();
  tfNumber->setAttributedPlaceholder(views::AttributedString(localized("TEXT_CLASSSEARCH_PLACEHOLDER"), style));
  tfNumber->setMaxLength(11);
  vSearchResult->setHidden(true);
  KPButton::setFitImageSize(*btnTips);
  auto weak = foundation::weak_this(this);
  const auto dismiss = [weak](views::TextField&) {
    if (auto self = locked<KLTClassSearchController>(weak)) self->dismissTips();
  };
  tfNumber->setDidBeginBlock(dismiss);
  tfNumber->setShoudEndBlock(dismiss);
  btnTips->addTarget([weak] {
    if (auto self = locked<KLTClassSearchController>(weak)) self->onTipClick(self->btnTips);
  }, views::ControlEvent::TouchUpInside);
}

void KLTClassSearchController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  auto weak = foundation::weak_this(this);
  btnNext = barButton(localized("TEXT_NEXTSTEP"), 68, [weak] {
    if (auto self = locked<KLTClassSearchController>(weak)) self->onNextClick();
  });
  KPAdditional::setNavigationRightItem(*this, views::BarButtonItem::withView(btnNext), 0);
}

void KLTClassSearchController::viewDidAppear(bool animated) {
  KLTBaseViewController::viewDidAppear(animated);
  onTipClick(btnTips);
}

bool KLTClassSearchController::fillUserName() const {
  if (KLTMe::signedInUserType() != KLTUserTypeTeacher) return false;
  const auto name = foundation::valueForKeyPath(*di::getBeanFromDIContainer<KLTMe>(), "userInfo.name");
  return !name || !name->is_string() || name->get<std::string>().empty();
}

void KLTClassSearchController::loadFillUserName() {
  fillUser = std::make_shared<KLTFillUserNameController>();
  fillUser->show();
}

void KLTClassSearchController::onTipClick(const std::shared_ptr<views::View>& at) {
  dismissTips();
  tipsView = KLTTipStyle::bubble(localized("Text_ClassNum_Tips_Info"), views::TextAlignment::Left);
  auto weak = foundation::weak_this(this);
  tipsView->onDismissedByUser = [weak](views::TipBubble&) {
    if (auto self = locked<KLTClassSearchController>(weak)) self->tipsView = nullptr;
  };
  tipsView->presentPointingAt(at, view(), true);
}

void KLTClassSearchController::dismissTips() {
  if (tipsView) tipsView->dismiss(true);
  tipsView = nullptr;
}

void KLTClassSearchController::closeKeyboard() {
  tfNumber->resignFirstResponder();
  dismissTips();
}

void KLTClassSearchController::onNextClick() {
  vSearchResult->setHidden(true);
  closeKeyboard();
  dismissTips();
  requestSearch();
}

bool KLTClassSearchController::checkNum() {
  if (!tfNumber->text().empty()) return true;
  alertManager()->showToast(localized("TOAST_CLASSNUM_NONE"));
  return false;
}

void KLTClassSearchController::requestSearch() {
  const std::string text = tfNumber->text();
  if (text.empty()) return;
  const bool isClassNo = foundation::str::utf16Length(text) <= 10;
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  auto weak = foundation::weak_this(this);
  di::getBeanFromDIContainer<KLTClassService>()->findClass(
      text,
      [weak, prompt, isClassNo](const foundation::Json& reply) {
        prompt->stopProgress();
        if (auto self = locked<KLTClassSearchController>(weak)) self->showNext(reply, isClassNo);
      },
      [weak, prompt](const foundation::Error& error) {
        prompt->stopProgress();
        if (auto self = locked<KLTClassSearchController>(weak))
          self->showMessage(KPAddition::errorMessage(error).value_or(""));
      });
}

void KLTClassSearchController::showMessage(const std::string& text) {
  labError->setText(text);
  vSearchResult->setHidden(false);
}

void KLTClassSearchController::showNext(const foundation::Json& reply, bool isClassNo) {
  const auto list = foundation::valueForKeyPath(reply, "clazzs");
  if (!list || !list->is_array() || list->empty()) {
    showMessage("未找到任何班级");
    return;
  }
  if (!isClassNo || KLTMe::signedInUserType() == KLTUserTypeParent) {
    gotoChooseClass(*list);
    return;
  }
  switch (KLTJoin::status(foundation::valueForKeyPath(list->front(), "join_status")).value_or(0)) {
    case KLTJoinStatusNotJoined: gotoChooseClass(*list); break;
    case KLTJoinStatusWaitingVerify: showMessage("你已申请加入该班级，请等待验证。"); break;
    case KLTJoinStatusJoined: showMessage("你已加入该班级。"); break;
    default: break;
  }
}

void KLTClassSearchController::gotoChooseClass(const foundation::Json& list) {
  auto next = std::make_shared<KLTClassListViewController>();
  next->classList = list;
  if (auto nav = navigationController()) nav->pushViewController(next, true);
}

// ---- class list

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
  if (classList.is_array())
    for (const auto& clazz : classList) datasources.push_back(KLTClassEntity::entityWithDictionary(clazz));
  tableManager->addSection(views::TableFormSection::make());
  tableManager->mapItemClass("KLTClassListTitleItem", "KLTClassListTitleCell");
  tableManager->mapItemClass("KLTClassListItem", "KLTClassListCell");
  loadClassList(datasources);
}

void KLTClassListViewController::loadClassList(const std::vector<KLTClassEntityPtr>& list) {
  if (!list.empty()) {
    auto section = tableManager->sections().front();
    auto title = std::make_shared<KLTClassListTitleItem>();
    title->setSelectionStyle(views::TableViewCellSelectionStyle::None);
    section->addItem(title);
    auto weak = foundation::weak_this(this);
    for (const auto& clazz : list) {
      auto row = std::make_shared<KLTClassListItem>();
      row->setDatasource(clazz);
      row->setSelectionStyle(views::TableViewCellSelectionStyle::None);
      row->classListCellTapAddHandle = [weak](const std::shared_ptr<KLTClassListItem>& item) {
        auto self = locked<KLTClassListViewController>(weak);
        if (!self) return;
        self->selectedModel = item->datasource().object<KLTClassEntity>();
        self->showNext(self->selectedModel);
      };
      // A row tap acts on the tapped class as its add button does, so a teacher never joins (or marks) another.
      row->selectionHandler = [weak](const std::shared_ptr<views::TableFormItem>& item) {
        item->deselectRow(true);
        auto self = locked<KLTClassListViewController>(weak);
        if (!self) return;
        self->selectedModel = item->datasource().object<KLTClassEntity>();
        self->showNext(self->selectedModel);
      };
      section->addItem(row);
    }
  }
  table->reloadData();
}

void KLTClassListViewController::showNext(const KLTClassEntityPtr& clazz) {
  if (!clazz) return;
  const auto type = KLTMe::signedInUserType();
  if (type == KLTUserTypeParent) {
    device::Analytics::shared().event("class_Join_class2");
    showSelectChild(clazz);
  } else if (type == KLTUserTypeTeacher && selectedModel &&
             KLTJoin::status(selectedModel->join_status()) == KLTJoinStatusNotJoined) {
    requestTeacherJoin(clazz, KLTUserTypeTeacher);
  }
}

void KLTClassListViewController::requestTeacherJoin(const KLTClassEntityPtr& clazz, std::int64_t userType) {
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  auto self = foundation::shared_this(this);
  di::getBeanFromDIContainer<KLTClassService>()->joinClass(
      clazz->oid(), userType, std::nullopt,
      [self, prompt](const foundation::Json&) {
        prompt->stopProgress();
        if (self->selectedModel) self->selectedModel->setJoin_status(6);
      },
      [prompt](const foundation::Error& error) { prompt->showToast(KPAddition::errorMessage(error).value_or("")); });
}

void KLTClassListViewController::showSelectChild(const KLTClassEntityPtr& clazz) {
  auto next = views::Storyboard::named("ClassEdit").instantiate<KLTChildSelectController>("KLTChildSelectController");
  next->classObj = clazz;
  if (auto nav = navigationController()) nav->pushViewController(next, true);
}

// ---- child choice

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
  manager->addSection(views::TableFormSection::make());
  loadJoinState(reloadStudents());
  auto weak = foundation::weak_this(this);
  lifetime_ += di::getBeanFromDIContainer<KLTClass>()->didChangeParentClasses().subscribe(
      [weak](const KLTClass::StudentList&) {
        if (auto self = locked<KLTChildSelectController>(weak)) self->reloadStudents();
      });
}

void KLTChildSelectController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  auto weak = foundation::weak_this(this);
  btnDone = barButton("完成", 56, [weak] {
    if (auto self = locked<KLTChildSelectController>(weak)) self->joinClass();
  });
  KPAdditional::setNavigationRightItem(*this, views::BarButtonItem::withView(btnDone), 0);
}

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
      row->joinStatus = known == studentMapping.end() ? 2 : known->second;
      row->studentSelected = std::find(selectedDatasource.begin(), selectedDatasource.end(), child) !=
                             selectedDatasource.end();
      row->setSelectionStyle(views::TableViewCellSelectionStyle::None);
      row->selectionHandler = [weak, child](const std::shared_ptr<views::TableFormItem>& item) {
        item->deselectRow(true);
        auto row = std::static_pointer_cast<KLTJoinStudentItem>(item);
        row->studentSelected = row->joinStatus == 2 ? !row->studentSelected : false;
        row->reloadRow();
        auto self = locked<KLTChildSelectController>(weak);
        if (!self) return;
        auto& selected = self->selectedDatasource;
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
    if (auto self = locked<KLTChildSelectController>(weak)) self->gotoCreateStudent();
  };
  section->addItem(add);
  table->reloadData();
  return ids;
}

void KLTChildSelectController::loadJoinState(const std::optional<std::vector<std::string>>& ids) {
  if (!ids || ids->empty() || !classObj) return;
  auto weak = foundation::weak_this(this);
  di::getBeanFromDIContainer<KLTClassService>()->get_class_student_status(
      classObj->oid(), KLTJoinShared::joinIds(*ids),
      [weak](const foundation::Json& reply) {
        auto self = locked<KLTChildSelectController>(weak);
        if (!self) return;
        KLTJoinShared::applyStatuses(reply, self->studentMapping);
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
  auto self = foundation::shared_this(this);
  di::getBeanFromDIContainer<KLTClassService>()->joinClass(
      classObj ? classObj->oid() : std::nullopt, KLTMe::signedInUserType(), KLTJoinShared::joinIds(ids),
      [self, prompt](const foundation::Json&) {
        prompt->showToast(localized("TOAST_APPLYJOINCLASS_WAITING"));
        device::Analytics::shared().event("class_Join_class5");
        KLTJoinShared::popToMain(*self);
      },
      [prompt](const foundation::Error& error) { prompt->showToast(KPAddition::errorMessage(error).value_or("")); });
}
