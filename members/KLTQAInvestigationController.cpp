/*
 * Shows a tickable list of wishes about a class member and, on submit, logs an analytics event for
 * each ticked row before pushing the result page. The wish table is the source of the rows:
 * initData() copies it into datasource, and initViews() builds one form item per entry. The row
 * index ties the three together, so their order must stay the same. A tap flips the tick in
 * datasource, and the row and the submit button are then refreshed from there.
 */
#include "members/KLTQAInvestigationController.h"

#include "members/KLTMemberEntity.h"
#include "members/KLTQAInvestResultController.h"
#include "platform/device/Analytics.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TableView.h"
#include "ui/KLTColor.h"

using foundation::Json;
using views::Rect;

namespace {

struct Wish {
  const char* text;
  const char* key;
  const char* event;
};
// Row order matters, because eventForRow() looks the event up by position: row 2 gives
// "feedback_classin". A wish added here also reaches the list and the layout height, which both
// follow the number of entries.
constexpr Wish kWishes[] = {
    {"打电话", "CELL_INVESTIGATION_KEY_PHONE", "feedback_phone"},
    {"发消息", "CELL_INVESTIGATION_KEY_SMS", "feedback_msg"},
    {"看看TA在哪些班级里", "CELL_INVESTIGATION_KEY_CLASSIN", "feedback_classin"},
    {"看看TA孩子的成长趣事", "CELL_MINE_CHOICE_KEY_COLLECTION", "feedback_growup"},
};

bool ticked(const Json& wish) { return wish.value("isSelected", false); }

}  // namespace

// A row past the end, such as 4 with four wishes, gives an empty string instead of reading beyond
// the table.
const char* KLTQAInvestigationController::eventForRow(std::size_t row) {
  return row < std::size(kWishes) ? kWishes[row].event : "";
}

void KLTQAInvestigationController::setMemberObj(const Json& member) {
  memberObj_ = member;
  // The back title doubles as the store of the name: the heading and the result page both read it
  // from there. The heading is composed once on load, so the member has to be set before that.
  setBackTitle(foundation::json::stringValue(member, "name").value_or(""));
}

void KLTQAInvestigationController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  setUseLeftItem(KPLeftItemPop);
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  // initViews() makes one item per datasource entry and sizes the table by their number, so the
  // data has to be there first.
  initData();
  initViews();
}

void KLTQAInvestigationController::initData() {
  // Clearing first keeps a repeated call from doubling the rows; it also drops the ticks made so
  // far.
  datasource.clear();
  for (const auto& wish : kWishes)
    datasource.push_back(
        {{"icon", "homework_charpter_noselection"}, {"text", wish.text}, {"key", wish.key}, {"isSelected", false}});
}

void KLTQAInvestigationController::initViews() {
  const auto bounds = view()->bounds();
  labTitle = std::make_shared<views::Label>();
  labTitle->setFont(views::Font::system(14));
  labTitle->setTextColor(KLTColor::blackColor01());
  labTitle->setNumberOfLines(0);
  // A questionnaire about nobody names nobody: the title's name stays empty.
  std::string title = foundation::Bundle::main().localizedString("TEXT_QA_INVESTIGATION_TITLE");
  if (auto at = title.find("%@"); at != std::string::npos) title.replace(at, 2, backTitle().value_or(""));
  labTitle->setText(title);
  view()->addSubview(labTitle);

  table = std::make_shared<views::TableView>(bounds, views::TableViewStyle::Plain);
  table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  table->setBackgroundColor(views::Color::white());
  view()->addSubview(table);
  tableManager = views::TableFormManager::make(table);
  tableManager->mapItemClass("TableFormItem", "KLTInvestigationCell");
  auto section = views::TableFormSection::make();
  for (std::size_t row = 0; row < datasource.size(); ++row) {
    auto item = std::make_shared<views::TableFormItem>();
    item->setDatasource(datasource[row]);
    // The controller owns the table manager, which holds the items and their handlers, so a strong
    // capture would close an ownership cycle.
    auto weak = foundation::weak_this(this);
    item->selectionHandler = [weak, row](const std::shared_ptr<views::TableFormItem>&) {
      if (auto self = weak.lock()) self->didSelectRow(row);
    };
    section->addItem(item);
  }
  tableManager->addSection(section);

  btnSubmit = std::make_shared<views::Button>(views::Button::Type::Custom);
  btnSubmit->setTitle("提交");
  btnSubmit->setTitleFont(views::Font::system(16));
  btnSubmit->setTitleColor(views::Color::white());
  btnSubmit->setBackgroundColor(KLTColor::blueColor01());
  btnSubmit->setBackgroundImage(views::Image::solid(views::Color::rgb(200, 200, 200), {1, 1}), views::ControlState::Highlighted);
  btnSubmit->setTitleColor(views::Color::rgb(191, 188, 179), views::ControlState::Disabled);
  // No row is ticked at the start; didSelectRow() decides the state again after each tap.
  btnSubmit->setEnabled(false);
  auto weak = foundation::weak_this(this);
  btnSubmit->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->onSubmitClick();
      },
      views::ControlEvent::TouchUpInside);
  view()->addSubview(btnSubmit);
  layoutViews();
  table->reloadData();
}

void KLTQAInvestigationController::layoutViews() {
  const auto size = view()->bounds().size;
  labTitle->setFrame(Rect(14, 14, size.width - 28, 40));
  table->setFrame(Rect(0, 60, size.width, 44.0 * static_cast<double>(datasource.size())));
  // With four rows the table is 176 high and ends at 236, so after the gap of 24 the button starts
  // at 260.
  btnSubmit->setFrame(Rect(14, 60 + 44.0 * static_cast<double>(datasource.size()) + 24, size.width - 28, 44));
}

void KLTQAInvestigationController::didSelectRow(std::size_t row) {
  if (row >= datasource.size()) return;
  table->deselectRow({0, static_cast<std::int64_t>(row)}, true);
  // The flip comes first, since the item and isEnableFeedback() below both work from this entry.
  datasource[row]["isSelected"] = !ticked(datasource[row]);
  auto item = tableManager->sections().front()->items()[row];
  item->setDatasource(datasource[row]);
  item->reloadRow();
  btnSubmit->setEnabled(isEnableFeedback());
}

// None of the wishes listed above carries the "other" key, so with them a single tick is enough.
bool KLTQAInvestigationController::isEnableFeedback() const {
  for (const auto& wish : datasource)
    if (ticked(wish) && wish.value("key", "") != kOtherKey) return true;
  return false;
}

void KLTQAInvestigationController::onSubmitClick() {
  // The events are recorded before the navigation controller is looked up, so they are logged even
  // when there is none to push onto.
  for (std::size_t row = 0; row < datasource.size(); ++row)
    if (ticked(datasource[row])) device::Analytics::shared().event(eventForRow(row));
  auto nav = navigationController();
  if (!nav) return;
  // The result page is the storyboard's scene, pushed with the member's name.
  auto result =
      views::Storyboard::named("Contacts").instantiate<KLTQAInvestResultController>("KLTQAInvestResultController");
  // Set before the push, because the result page reads the name when its view loads.
  result->memberName = backTitle().value_or("");
  nav->pushViewController(result, true);
}
