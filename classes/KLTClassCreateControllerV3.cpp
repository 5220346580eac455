/*
 * Creates a class through a chain of screens of one controller class, where step decides which
 * view model fills the screen. Step 2 takes a school and passes schoolId and schoolName to step 3,
 * which takes a year and a class name and sends the request. In both, edits go to a
 * KLTTypeAheadList, whose request callback calls a service and whose onPage callback turns the
 * reply into rows. The list's search key also tells an edit from a chosen row, so a chosen id is
 * dropped once the fields change. The new class enters the store through KLTClassCreateShared,
 * which KLTClassCreateControllerV2 uses too.
 */
#include "classes/KLTClassCreateControllerV3.h"

#include <algorithm>

#include "api/ErrorMessages.h"
#include "api/KLTClassService.h"
#include "api/KLTSchoolService.h"
#include "frame/KLTLocationManager.h"
#include "frame/StringHelpers.h"
#include "ui/KLTLayoutView.h"
#include "classes/KLTClassCreateInfoController.h"
#include "classes/KLTClassJoinShared.h"
#include "classes/KLTClassValues.h"
#include "classes/KLTSearchRowViews.h"
#include "classes/KLTTypeAheadList.h"
#include "frame/KLTLocationManager.h"
#include "frame/StringHelpers.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Window.h"
#include "store/KLTClass.h"
#include "store/KLTMe.h"
#include "store/KLTMessage.h"
#include "ui/KLTColor.h"
#include "ui/KLTLayoutView.h"
#include "ui/KLTLocationModel.h"
#include "ui/KLTPopoverView.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPSeperatorView.h"

using views::LayoutAttribute;
using views::Rect;
using KLTJoinShared::localized;
using namespace KLTStepViews;

namespace {

// The list under a step's field area, down to the bottom of the screen.
void placeUnder(views::ViewController& controller, const std::shared_ptr<views::View>& table,
                const std::shared_ptr<views::View>& above) {
  // Works only on a KLTLayoutView root, as loadView makes it; on another root nothing is added.
  // The table joins the root before its constraints are made, since they refer to the superview,
  // and `above` has to be in the same root already.
  auto root = std::dynamic_pointer_cast<KLTLayoutView>(controller.view());
  if (!root) return;
  root->addSubview(table);
  root->layout.make(table, LayoutAttribute::Top).equalTo(above, LayoutAttribute::Bottom);
  root->layout.make(table, LayoutAttribute::Left).equalToSuperview();
  root->layout.make(table, LayoutAttribute::Right).equalToSuperview();
  root->layout.make(table, LayoutAttribute::Bottom).equalToSuperview();
}

// A step's field area at the top of the screen, `height` high.
void placeOnTop(views::ViewController& controller, const std::shared_ptr<views::View>& area, double height) {
  auto root = std::dynamic_pointer_cast<KLTLayoutView>(controller.view());
  if (!root) return;
  root->addSubview(area);
  root->layout.make(area, LayoutAttribute::Top).equalToSuperview();
  root->layout.make(area, LayoutAttribute::Left).equalToSuperview();
  root->layout.make(area, LayoutAttribute::Right).equalToSuperview();
  // The height is fixed and no bottom edge is set, so that other views can be hung below the area.
  root->layout.make(area, LayoutAttribute::Height).equalTo(height);
}

// A step's result list on its table (its request and onPage set): every new text asks for its first page at once,
// and the load-more footer shows after a full page only. Returns the list's manager.
std::shared_ptr<views::TableFormManager> bindResultList(KLTTypeAheadList& list,
                                                        const std::shared_ptr<views::TableView>& table) {
  list.startsAtOnce = true;
  list.fullPage = kKLTClassCreatePageSize;
  list.bind(table);
  return list.manager();
}

// The entries of a reply's list; none when it is no list.
const foundation::Json& entriesOf(const foundation::Json& list) {
  // The fallback is static because a reference to it is returned. In the other case the result
  // refers to the argument itself, so the caller's list has to outlive the loop over it.
  static const foundation::Json kNone = foundation::Json::array();
  return list.is_array() ? list : kNone;
}

// The class search's key: a new year is a new search as much as a new name.
std::string classSearchKey(const std::string& name, std::int32_t year) { return std::to_string(year) + "|" + name; }
// Cuts at the first '|', which is the one after the year, so a name may contain that sign:
// "2023|a|b" gives "a|b". A key without the sign comes back whole, because npos + 1 is 0.
std::string classSearchName(const std::string& key) { return key.substr(key.find('|') + 1); }

// Deletes every occurrence of `part`, searching on from the place of the last deletion: "北京市"
// without "市" is "北京". `part` must not be empty, since an empty string is found at every position
// and the loop would not end.
std::string removeAll(std::string text, const std::string& part) {
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
  return text;
}

}  // namespace

namespace KLTClassCreateShared {

// Reads province and city from the last known address; without an address both are left unset.
// With `strip`, as the school search asks for them, "省" and "市" are taken out of the names.
// Without it, as createClass in step 3 asks, the names stay as they are and a missing or null one
// is nullopt.
Place currentPlace(bool strip) {
  const auto address = di::getBeanFromDIContainer<KLTLocationManager>()->address();
  if (!address || !address->is_object() || address->empty()) return {};
  auto part = [&](const char* key, const char* suffix) -> std::optional<std::string> {
    const auto value = KLTClassValues::get(*address, key);
    if (!strip) {
      if (!value || value->is_null()) return std::nullopt;
      return foundation::json::textValue(*value);
    }
    return removeAll(KLTClassValues::text(value), suffix);
  };
  return {part("province", "省"), part("city", "市")};
}

void addCreatedClass(const foundation::Json& reply) {
  foundation::Json copy = reply;
  // The mark is set on a copy, since the reply is const; the store gets the class with is_create
  // true.
  copy["is_create"] = true;
  di::getBeanFromDIContainer<KLTClass>()->addClass(copy, nullptr);
  const auto oid = KLTClassValues::get(reply, "oid");
  std::optional<std::string> classId;
  // Only an oid that is a JSON string is passed on; with any other kind the welcome message is
  // made with nullopt as its class id.
  if (oid && oid->is_string()) classId = oid->get<std::string>();
  addWelcomeSystemMessage(classId);
}

void addWelcomeSystemMessage(const std::optional<std::string>& classId) {
  const auto name = foundation::valueForKeyPath(*di::getBeanFromDIContainer<KLTMe>(), "userInfo.name");
  const std::string content =
      foundation::str::format(localized("TEXT_MESSAGE_CREATE_CLASS"), {KLTClassValues::text(name)});
  // When systemMessage returns no message, nothing is handed to the message manager.
  if (auto message = KLTMessage::systemMessage(classId, content))
    di::getBeanFromDIContainer<KLTMessageManager>()->handleMessages({message});
}

std::shared_ptr<views::TableView> makeResultTable() {
  // The frame can stay empty because placeUnder sets the edges later. The table starts hidden and
  // is shown by the first page that has rows.
  auto table = std::make_shared<views::TableView>(Rect(), views::TableViewStyle::Plain);
  table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  table->setHidden(true);
  table->registerCell<KLTKeywordCell>("KLTKeywordCell");
  return table;
}

}  // namespace KLTClassCreateShared

// ---- controller

std::shared_ptr<KLTClassCreateControllerV3> KLTClassCreateControllerV3::withStep(std::uint64_t step) {
  auto controller = std::make_shared<KLTClassCreateControllerV3>();
  // The step has to be set before the view loads, because viewDidLoad picks the view model by it.
  // The same goes for schoolId and schoolName in step 3, which are copied to the model at that
  // point.
  controller->step = step;
  return controller;
}

std::shared_ptr<KLTClassCreateControllerV3> KLTClassCreateControllerV3::forCurrentUser() {
  const auto name = foundation::valueForKeyPath(*di::getBeanFromDIContainer<KLTMe>(), "userInfo.name");
  // Anything but a non-empty string counts as no name and starts at step 1, so both a missing name
  // and "" do. A name starts at step 2.
  const bool named = name && name->is_string() && !name->get<std::string>().empty();
  return withStep(named ? 2 : 1);
}

KLTClassCreateControllerV3::~KLTClassCreateControllerV3() {
  // The manager is made in viewDidLoad, so a controller whose view was never loaded has none.
  if (modelManager) modelManager->doAllViewModelFunctions([](KLTViewModel& m) { m.viewDealloc(); });
}

void KLTClassCreateControllerV3::loadView() {
  // The root has to be a KLTLayoutView: placeOnTop and placeUnder add nothing to another kind, and
  // registerStep2ViewModel casts to it without a test.
  setView(std::make_shared<KLTLayoutView>(views::Screen::main().bounds()));
}

void KLTClassCreateControllerV3::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  setBackTitle(std::string("创建班级"));
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  registerViewModel();
  // The models get viewDidLoad only after all of a step's models are registered and placed.
  modelManager->doAllViewModelFunctions([](KLTViewModel& m) { m.viewDidLoad(); });
}

void KLTClassCreateControllerV3::registerViewModel() {
  modelManager = std::make_unique<KLTViewModelManager>();
  switch (step) {
    case 1: registerStep1ViewModel(); break;
    case 2: registerStep2ViewModel(); break;
    case 3: registerStep3ViewModel(); break;
    // Another step number gives a screen without fields. The manager exists all the same, so
    // viewDidLoad can go through it.
    default: break;
  }
}

void KLTClassCreateControllerV3::registerStep1ViewModel() {
  auto self = foundation::shared_this(this);
  step1ViewModel = KLTViewModel::viewModel<KLTClassCreateStep1ViewModel>({});
  step1ViewModel->addToViewController(self);
  modelManager->registerViewModel(step1ViewModel);
}

void KLTClassCreateControllerV3::registerStep2ViewModel() {
  auto self = foundation::shared_this(this);
  step2ViewModel = KLTViewModel::viewModel<KLTClassCreateStep2ViewModel>({});
  step2ViewModel->addToViewController(self);
  modelManager->registerViewModel(step2ViewModel);
  locationViewModel = KLTViewModel::viewModel<KLTLocationModel>({});
  locationViewModel->addToViewController(self);
  modelManager->registerViewModel(locationViewModel);
  auto line = locationViewModel->view();
  auto root = std::static_pointer_cast<KLTLayoutView>(view());
  root->addSubview(line);
  // The location line hangs on the bottom of the field area, so step2ViewModel has to be added to
  // the screen before it.
  root->layout.make(line, LayoutAttribute::Top).equalTo(step2ViewModel->view(), LayoutAttribute::Bottom);
  root->layout.make(line, LayoutAttribute::Left).equalToSuperview();
  root->layout.make(line, LayoutAttribute::Right).equalToSuperview();
  root->layout.make(line, LayoutAttribute::Height).equalTo(KLTLocationModel::kHeight);
  // The result table comes last because it also starts at the bottom of the field area. Being
  // added later, it lies over the location line once it is shown, and while it is hidden the line
  // can be seen.
  step2ViewModel->addSearchResultView();
}

void KLTClassCreateControllerV3::registerStep3ViewModel() {
  auto self = foundation::shared_this(this);
  step3ViewModel = KLTViewModel::viewModel<KLTClassCreateStep3ViewModel>({});
  // The school is set before the model is added, so it is in place for the first class search.
  step3ViewModel->schoolId = schoolId;
  step3ViewModel->schoolName = schoolName;
  step3ViewModel->addToViewController(self);
  modelManager->registerViewModel(step3ViewModel);
  step3ViewModel->addSearchResultView();
}

void KLTClassCreateControllerV3::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  if (modelManager) modelManager->doAllViewModelFunctions([&](KLTViewModel& m) { m.viewWillAppear(animated); });
}

void KLTClassCreateControllerV3::viewDidDisappear(bool animated) {
  KLTBaseViewController::viewDidDisappear(animated);
  if (modelManager) modelManager->doAllViewModelFunctions([&](KLTViewModel& m) { m.viewDidDisappear(animated); });
}

// One controller makes the model of one step only, so the first that exists is the right one.
// Before the view has loaded there is none and the list is empty.
std::vector<std::shared_ptr<views::BarButtonItem>> KLTClassCreateControllerV3::navigationRightCustomerItems() {
  if (step1ViewModel) return step1ViewModel->navigationRightCustomerItems();
  if (step2ViewModel) return step2ViewModel->navigationRightCustomerItems();
  if (step3ViewModel) return step3ViewModel->navigationRightCustomerItems();
  return {};
}

void KLTClassCreateControllerV3::pop() {
  // Going back from step 2 leaves the whole process and does not return to step 1. Steps 1 and 3
  // go back in the usual way, step 3 therefore to step 2.
  if (step == 2) closeCreateProcess();
  else KLTBaseViewController::pop();
}

void KLTClassCreateControllerV3::closeCreateProcess() { KLTJoinShared::popToMain(*this); }

// ---- step 1

std::shared_ptr<views::ViewController> KLTClassCreateStep1ViewModel::nextController() const {
  return KLTClassCreateControllerV3::withStep(2);
}

// ---- step 2

KLTClassCreateStep2::KLTClassCreateStep2()
    : KLTClassJoinStep1("TEXT_SCHOOL_INFOMATION", "school_name", "TEXT_SCHOOLNAME_PLACEHOLDER") {
  tfName->setClearButtonMode(views::TextFieldViewMode::WhileEditing);
}

void KLTClassCreateStep2ViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  stepView = std::make_shared<KLTClassCreateStep2>();
  setView(stepView);
  placeOnTop(*controller, stepView, 98);
  table = KLTClassCreateShared::makeResultTable();
  // The callbacks below are stored in objects that this model holds, so they capture it weakly; a
  // strong capture would make a cycle that keeps the model alive.
  auto weak = foundation::weak_this(this);
  list_->request = [weak](const std::string& key, std::int32_t page, KLTTypeAheadList::Reply reply,
                          KLTTypeAheadList::Failure failure) {
    if (auto self = weak.lock()) self->searchSchool(key, page, std::move(reply), std::move(failure));
  };
  list_->onPage = [weak](const foundation::Json& reply) {
    // A reply without "schools" becomes null here, and entriesOf turns that into no entries, so
    // the page simply has no rows.
    if (auto self = weak.lock())
      self->showSearchResult(KLTClassValues::get(reply, "schools").value_or(nullptr), self->list_->searchKey());
  };
  tableManager = bindResultList(*list_, table);
  stepView->tfName->setDidChangeBlock([weak](views::TextField& field) {
    if (auto self = weak.lock()) self->textChanged(field.text());
  });
  stepView->tfName->becomeFirstResponder();
}

void KLTClassCreateStep2ViewModel::addSearchResultView() {
  if (auto owner = controller()) placeUnder(*owner, table, stepView);
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTClassCreateStep2ViewModel::navigationRightCustomerItems() {
  auto weak = foundation::weak_this(this);
  return KLTJoinStepItems::make(btnNext, "TEXT_NEXTSTEP", 56, -14, [weak] {
    if (auto self = weak.lock()) self->gotoNextStep();
  });
}

void KLTClassCreateStep2ViewModel::textChanged(const std::string& text) {
  // btnNext may not exist yet, as it belongs to the bar items. The button tests the raw text, so
  // blanks alone enable it, and checkValidate then stops them.
  if (btnNext) btnNext->setEnabled(!text.empty());
  // An unchanged text leaves the chosen school alone. This is also the case after a row was
  // chosen, because the handler sets the search key before the field. Any other text drops
  // schoolId: with "一小" chosen, typing "一小学" makes it a school known by name only.
  if (text == list_->searchKey()) return;
  schoolId.reset();
  list_->loadNew(text, !text.empty());
  // The rows of the former text are hidden until the new search brings some.
  table->setHidden(true);
}

void KLTClassCreateStep2ViewModel::searchSchool(const std::string& key, std::int32_t page,
                                                KLTTypeAheadList::Reply reply, KLTTypeAheadList::Failure failure) {
  // The search is narrowed to the current place, with "省" and "市" taken out of the names.
  const auto place = KLTClassCreateShared::currentPlace(true);
  lifetime_ += di::getBeanFromDIContainer<KLTSchoolService>()
                   ->getSchools(key, place.province, place.city, std::nullopt, std::nullopt, page)
                   .take(1)
                   .subscribe([reply](const foundation::Json& r) { reply(r); },
                              [failure](const foundation::Error&) { failure(); });
}

// Turns one page of schools into rows and appends them. The second line of a row shows the number
// of classes from 1 upwards: 3 gives the formatted count, while 0 leaves the line empty. Each row
// carries the pair of oid and name, which its handler reads back when the row is chosen.
void KLTClassCreateStep2ViewModel::showSearchResult(const foundation::Json& schools, const std::string& key) {
  std::vector<std::shared_ptr<views::TableFormItem>> rows;
  auto weak = foundation::weak_this(this);
  for (const auto& school : entriesOf(schools)) {
    const auto count = KLTClassValues::integer(KLTClassValues::get(school, "clazz_count"));
    const std::string line =
        count >= 1 ? foundation::str::format(localized("TEXT_CLASS_COUNT"), {count}) : std::string();
    const auto oid = KLTClassValues::get(school, "oid");
    const std::string name = KLTClassValues::text(KLTClassValues::get(school, "name"));
    auto row = std::make_shared<views::TableFormItem>();
    row->setDatasource(KLTKeywordCell::title(name, key, line, foundation::Json::array({oid.value_or(nullptr), name})));
    row->selectionHandler = [weak](const std::shared_ptr<views::TableFormItem>& item) {
      item->deselectRow(true);
      auto self = weak.lock();
      if (!self) return;
      const auto* data = item->datasource().json();
      if (!data) return;
      const auto& pair = foundation::json::listAt(*data, "data").value();
      if (pair.size() < 2) return;
      self->schoolId = foundation::json::identityValue(pair[0]);
      const std::string name = KLTClassValues::text(pair[1]);
      // The key has to be set before the text. If setting the text calls textChanged, it then
      // finds the two equal and returns; the other way round it would reset the schoolId just
      // stored and start a new search.
      self->list_->setSearchKey(name);
      self->stepView->tfName->setText(name);
      self->stepView->endEditing();
      self->table->setHidden(true);
    };
    rows.push_back(row);
  }
  // The table is only ever shown here, not hidden: an empty second page leaves the rows of the
  // first in view.
  if (!rows.empty()) table->setHidden(false);
  list_->appendRows(rows);
}

bool KLTClassCreateStep2ViewModel::checkValidate() {
  if (!Additional::trimString(stepView->tfName->text()).empty()) return true;
  KPPromptUtil::prompt()->showToast(localized("TEXT_SchoolName_Tips_None"));
  return false;
}

void KLTClassCreateStep2ViewModel::gotoNextStep() {
  if (!checkValidate()) return;
  auto next = KLTClassCreateControllerV3::withStep(3);
  // A school that was typed and not chosen has no id, only its name. Step 3 then creates the class
  // by name and looks for no existing classes.
  next->schoolId = schoolId;
  next->schoolName = stepView->tfName->text();
  KLTJoinShared::push(controller(), next);
}

// ---- step 3

KLTClassCreateStep3::KLTClassCreateStep3() : views::View(Rect(0, 0, views::Screen::main().bounds().width(), 142)) {
  const double width = bounds().width();
  addSubview(hintLabel("TITLE_CONTROLLER_CLASSINFO", width));
  addSubview(line(52, width, KPSeperatorDirectionTop));
  auto gradeRow = std::make_shared<views::View>(Rect(0, 53, width, kStepRowHeight));
  gradeRow->addSubview(rowIcon("class_grade"));
  // The button begins at 14 + 24 + 8 = 46 and runs to the right edge. The name field begins at 46
  // as well but ends 14 before the edge: on a width of 320 it is 320 - 14 - 46 = 260 wide.
  btnGrade = std::make_shared<views::Button>(Rect(14 + 24 + 8, 0, width - (14 + 24 + 8), kStepRowHeight));
  btnGrade->setContentHorizontalAlignment(views::ContentHorizontalAlignment::Left);
  btnGrade->setTitleFont(views::Font::system(14));
  btnGrade->setTitleColor(KLTColor::grayColor02());
  btnGrade->setTitle(localized("TEXT_GRADE_PLACEHOLDER"));
  btnGrade->addTarget([this] { selectGrade(); }, views::ControlEvent::TouchUpInside);
  gradeRow->addSubview(btnGrade);
  auto corner = std::make_shared<PolygonView>();
  corner->setFrame(Rect(width - 12, kStepRowHeight - 12, 12, 12));
  // The three points fill the lower right half of a 12 by 12 square, which sits in the bottom
  // right corner of the grade row.
  corner->setPolygonWithPoints({{12, 0}, {12, 12}, {0, 12}}, KLTColor::blueColor01());
  gradeRow->addSubview(corner);
  addSubview(gradeRow);
  addSubview(line(97, width, KPSeperatorDirectionBottom));
  auto nameRow = std::make_shared<views::View>(Rect(0, 97, width, kStepRowHeight));
  nameRow->addSubview(rowIcon("school_name"));
  tfName = inputField(Rect(14 + 24 + 8, 0, width - 14 - (14 + 24 + 8), kStepRowHeight), "TEXT_CLASSNAME_PLACEHOLDER");
  tfName->setClearButtonMode(views::TextFieldViewMode::WhileEditing);
  nameRow->addSubview(tfName);
  addSubview(nameRow);
  addSubview(line(141, width, KPSeperatorDirectionBottom));
}

void KLTClassCreateStep3::selectGrade() {
  tfName->endEditing();
  const int current = foundation::Clock::localFields(foundation::Clock::nowMs()).year;
  const std::string chosen = btnGrade->titleForState(views::ControlState::Normal).value_or("");
  std::vector<std::string> titles;
  std::vector<views::Color> colors;
  // Offers ten years, the current one first: in 2024 the titles run from "2024年" down to "2015年".
  // The year already on the button is drawn in blue; the placeholder matches no title, so at first
  // none is.
  for (int year = current; year > current - 10; --year) {
    titles.push_back(std::to_string(year) + "年");
    colors.push_back(titles.back() == chosen ? KLTColor::blueColor01() : KLTColor::blackColor01());
  }
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeList);
  alert->setButtonTitles(titles);
  alert->buttonTitleColors = colors;
  alert->buttonTitleMode = views::ContentHorizontalAlignment::Left;
  alert->buttonTitleInsets = {0, 14, 0, 0};
  auto weak = foundation::weak_this(this);
  // `current` is captured together with the titles, so index and year stay in step even if the
  // year changes while the list is open: with 2024, index 3 gives "2021年" and 2021. An index
  // outside the titles is ignored.
  alert->onSelectHandler = [weak, titles, current](std::int64_t index) {
    auto self = weak.lock();
    if (!self || index < 0 || index >= static_cast<std::int64_t>(titles.size())) return;
    self->btnGrade->setTitle(titles[static_cast<std::size_t>(index)]);
    self->btnGrade->setTitleColor(KLTColor::blackColor01());
    // Setting the year last means that the button already shows it when fieldsChanged runs through
    // the subscription to year.
    self->year.set(current - static_cast<std::int32_t>(index));
  };
  alert->show();
}

void KLTClassCreateStep3ViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  stepView = std::make_shared<KLTClassCreateStep3>();
  setView(stepView);
  placeOnTop(*controller, stepView, 142);
  table = KLTClassCreateShared::makeResultTable();
  auto weak = foundation::weak_this(this);
  // The key is not needed here, because searchClass reads the name and the year from the fields
  // themselves.
  list_->request = [weak](const std::string&, std::int32_t page, KLTTypeAheadList::Reply reply,
                          KLTTypeAheadList::Failure failure) {
    if (auto self = weak.lock()) self->searchClass(page, std::move(reply), std::move(failure));
  };
  list_->onPage = [weak](const foundation::Json& reply) {
    if (auto self = weak.lock())
      self->showSearchResult(KLTClassValues::get(reply, "clazzs").value_or(nullptr),
                             classSearchName(self->list_->searchKey()));
  };
  tableManager = bindResultList(*list_, table);
  // No name and no year yet: the fields as they start ask for nothing.
  list_->setSearchKey(classSearchKey("", 0));
  stepView->tfName->setDidChangeBlock([weak](views::TextField&) {
    if (auto self = weak.lock()) self->fieldsChanged();
  });
  lifetime_ += stepView->year.changes().subscribe([weak](std::int32_t) {
    if (auto self = weak.lock()) self->fieldsChanged();
  });
  // If this reaches fieldsChanged, the key is "0|", the same as the one set above, so no search
  // starts.
  stepView->year.set(0);
}

void KLTClassCreateStep3ViewModel::addSearchResultView() {
  if (auto owner = controller()) placeUnder(*owner, table, stepView);
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTClassCreateStep3ViewModel::navigationRightCustomerItems() {
  auto weak = foundation::weak_this(this);
  return KLTJoinStepItems::make(btnNext, "TEXT_CREATE", 56, -14, [weak] {
    if (auto self = weak.lock()) self->gotoNextStep();
  });
}

void KLTClassCreateStep3ViewModel::fieldsChanged() {
  const std::string text = stepView->tfName->text();
  const std::int32_t year = stepView->year.get();
  // Creating takes both a name and a chosen year; 0 stands for no year yet.
  if (btnNext) btnNext->setEnabled(!text.empty() && year > 0);
  const std::string key = classSearchKey(text, year);
  if (key == list_->searchKey()) return;
  // A new year drops the chosen class just as a new name does, since both are part of the key.
  classId.reset();
  list_->loadNew(key, !text.empty());
  table->setHidden(true);
}

void KLTClassCreateStep3ViewModel::searchClass(std::int32_t page, KLTTypeAheadList::Reply reply,
                                               KLTTypeAheadList::Failure failure) {
  // A typed school has no classes to look through.
  if (!schoolId || schoolId->empty()) return failure();
  lifetime_ += di::getBeanFromDIContainer<KLTClassService>()
                   ->searchClazzs(schoolId, stepView->year.get(), Additional::trimString(stepView->tfName->text()),
                                  page)
                   .take(1)
                   .subscribe([reply](const foundation::Json& r) { reply(r); },
                              [failure](const foundation::Error&) { failure(); });
}

void KLTClassCreateStep3ViewModel::showSearchResult(const foundation::Json& classes, const std::string& key) {
  std::vector<std::shared_ptr<views::TableFormItem>> rows;
  auto weak = foundation::weak_this(this);
  for (const auto& clazz : entriesOf(classes)) {
    const auto count = KLTClassValues::get(clazz, "clazz_user_count");
    // The number of people is shown whenever it is a number, so 0 gives "0人"; a missing or other
    // value leaves the line empty.
    const std::string line = count && count->is_number()
                                 ? foundation::str::format("%d人", {KLTClassValues::integer(count)})
                                 : std::string();
    auto row = std::make_shared<views::TableFormItem>();
    row->setDatasource(
        KLTKeywordCell::title(KLTClassValues::text(KLTClassValues::get(clazz, "clazz_name")), key, line, clazz));
    row->selectionHandler = [weak](const std::shared_ptr<views::TableFormItem>& item) {
      item->deselectRow(true);
      auto self = weak.lock();
      if (!self) return;
      const auto* data = item->datasource().json();
      const auto clazz = data ? KLTClassValues::get(*data, "data") : std::nullopt;
      if (!clazz) return;
      const auto oid = KLTClassValues::get(*clazz, "oid");
      self->classId = foundation::json::identityValue(oid);
      const std::string name = KLTClassValues::text(KLTClassValues::get(*clazz, "clazz_name"));
      // As in step 2, the key is set before the text so that fieldsChanged keeps classId. It has
      // to hold the current year too, or the keys would differ.
      self->list_->setSearchKey(classSearchKey(name, self->stepView->year.get()));
      self->stepView->tfName->setText(name);
      self->stepView->endEditing();
      self->table->setHidden(true);
      // Choosing a class opens its info screen at once. classId stays set, so createClass sends it
      // if the user returns and saves with the same fields.
      self->gotoClassInfo(self->classId);
    };
    rows.push_back(row);
  }
  if (!rows.empty()) table->setHidden(false);
  list_->appendRows(rows);
}

bool KLTClassCreateStep3ViewModel::checkValidate() {
  const std::string name = Additional::trimString(stepView->tfName->text());
  if (name.empty()) {
    KPPromptUtil::prompt()->showToast(localized("Text_ClassName_Tips_None"));
    return false;
  }
  // The rule is tested on the trimmed name, the same form that createClass sends.
  if (!KLTClassNameRule::matches(name)) {
    KPPromptUtil::prompt()->showToast(localized("Text_ClassName_Tips_Wrong"));
    return false;
  }
  return true;
}

void KLTClassCreateStep3ViewModel::gotoNextStep() {
  if (checkValidate()) createClass();
}

void KLTClassCreateStep3ViewModel::createClass() {
  device::Analytics::shared().event("saveclass");
  // The place goes out with its full names here, unlike in the school search.
  const auto place = KLTClassCreateShared::currentPlace(false);
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  auto weak = foundation::weak_this(this);
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  di::getBeanFromDIContainer<KLTClassService>()
      ->createClass(schoolName, Additional::trimString(stepView->tfName->text()), stepView->year.get(), place.province,
                    place.city, schoolId, classId)
      .take(1)
      .subscribe(
          [weak, prompt](const foundation::Json& reply) {
            device::Analytics::shared().event("class_create_class_Success");
            prompt->showToast(localized("TOAST_CREATECLASS_SUCCESS"));
            // The class is stored and its welcome message sent whether or not the screen is still
            // there; only the way back below needs the screen.
            KLTClassCreateShared::addCreatedClass(reply);
            auto self = weak.lock();
            auto owner = self ? self->controller() : nullptr;
            // Goes to the root, not back by one, because the screen of step 2 lies beneath this
            // one.
            if (auto nav = owner ? owner->navigationController() : nullptr) nav->popToRootViewController(true);
          },
          [prompt](const foundation::Error& error) {
            prompt->showToast(KPAddition::errorMessage(error).value_or(""));
          });
}

void KLTClassCreateStep3ViewModel::addWelcomeSystemMessage(const std::optional<std::string>& id) {
  KLTClassCreateShared::addWelcomeSystemMessage(id);
}

void KLTClassCreateStep3ViewModel::gotoClassInfo(const std::optional<std::string>& id) {
  if (auto owner = controller()) KLTClassCreateInfoController::present(owner, nullptr, id);
}
