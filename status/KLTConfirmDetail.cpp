/*
 * Builds a table of names and confirmation cards from a message's stored lists, then asks the
 * message manager for newer ones. The view model turns records into items, the table manager maps
 * items to cells, and each cell lays itself out from its item's datasource when it appears. Row
 * heights are computed by static functions apart from the cells, so both sides must use the same
 * measures. A tap travels from a pill to its item, through the item's signal to the view model,
 * and on to the navigation controller. The free functions in the namespace hold the steps that
 * don't depend on this view model.
 */
#include "status/KLTConfirmDetail.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <tuple>

#include "ui/KLTLayoutView.h"
#include "api/ErrorMessages.h"
#include "frame/DateHelpers.h"
#include "frame/ScreenRoutes.h"
#include "frame/StringHelpers.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/NavigationController.h"
#include "platform/views/PinyinIndex.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "store/KLTUserEntity.h"
#include "ui/KLTColor.h"
#include "ui/KLTLayoutView.h"
#include "ui/KLTLoadFailedView.h"
#include "ui/KLTScreenMetrics.h"
#include "ui/KPLabel.h"
#include "ui/KPPromptUtil.h"

using foundation::Json;
namespace json = foundation::json;
using views::Rect;

namespace {
// Upper limit of the scroll distance that adjustSectionScroll turns into a negative top inset.
constexpr double kMaxHeadersInset = 44;

using foundation::localized;
using KLTScreen::screenWidth;
// Used as the height limit when measuring text, so that only the width makes it wrap.
double unbounded() { return std::numeric_limits<double>::max(); }

// A missing time becomes 0, which places the record last in a newest-first order and makes the
// card leave out its date.
std::int64_t createdAt(const Json& record) {
  return foundation::json::int64Value(record, "confirm_created_at").value_or(0);
}

// Lays the records' pills into `container` (removing what it held) and wires their taps to the item.
void fillGrid(views::View& container, const Json& records, double extra, double minimum,
              const std::shared_ptr<KLTConfirmDetailNameItem>& item) {
  // Iterates over a copy of the list, because removing a view changes the container's own list.
  // The clearing comes before the array check, so records of another shape leave an empty
  // container instead of old names.
  const auto shown = container.subviews();
  for (const auto& view : shown) view->removeFromSuperview();
  if (!records.is_array()) return;
  std::vector<double> widths;
  for (const auto& record : records) widths.push_back(KLTNamePills::width(KLTConfirmDetail::nameOf(record), extra, minimum));
  // Frames are matched to records by index, so widths must be collected in record order without
  // skipping one, not even a record with an empty name.
  const auto frames = KLTNamePills::layout(widths);
  // The tap closures hold the item weakly, so a pill that is still on screen doesn't keep the item
  // of an earlier build alive.
  std::weak_ptr<KLTConfirmDetailNameItem> weak = item;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    auto button = KLTNamePills::make(KLTConfirmDetail::nameOf(records[i]), KLTColor::blueColor04(), KLTColor::blueColor02());
    button->setFrame(frames[i]);
    // Each closure gets its own copy of the record, since the `records` reference may be gone by
    // the time of the tap.
    const Json record = records[i];
    button->addTarget(
        [weak, record] {
          if (auto row = weak.lock()) row->gotoUserInfo(record);
        },
        views::ControlEvent::TouchUpInside);
    container.addSubview(button);
  }
}
}  // namespace

// ---- shared helpers -----------------------------------------------------------------------------------------------

namespace KLTConfirmDetail {

std::string nameOf(const Json& record) { return json::textValue(record, "student_name").value_or(""); }

// Gives each record a one-letter key where the index finds an initial and the untrimmed name
// otherwise, then sorts by key alone. With initials b, a, b the keys are B, A, B and the result is
// second, first, third record. Anything but an array gives an empty array.
Json sortedByNameInitial(const Json& records) {
  if (!records.is_array()) return Json::array();
  std::vector<std::pair<std::string, Json>> keyed;
  for (const auto& record : records) {
    const std::string name = nameOf(record);
    std::string key = name;
    if (!Additional::trimString(name).empty()) {
      const char initial = views::PinyinIndex::initial(Additional::trimString(name));
      // The cast to unsigned char is needed because toupper is undefined for negative values other
      // than EOF.
      key = initial == '\0' ? name : std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(initial))));
    }
    keyed.emplace_back(key, record);
  }
  // The stable sort keeps records with the same initial in their incoming order. Keys compare byte
  // by byte, so a name kept whole that begins with a non-ASCII character comes after Z.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json sorted = Json::array();
  for (auto& [key, record] : keyed) sorted.push_back(std::move(record));
  return sorted;
}

void adjustSectionScroll(views::ScrollView& scroll) {
  const double y = scroll.contentOffset().y;
  // Without this return a pull would produce a positive inset: y = -20 would give +20 and push the
  // content down.
  if (y < 0) return;
  scroll.setContentInset({-std::min(y, kMaxHeadersInset), 0, 0, 0});
}

// The strings must equal what className() returns in the item and cell classes, so a renamed class
// has to be changed here too.
void mapCells(views::TableFormManager& manager) {
  views::TableCellClasses::registerClass<KLTConfirmDetailCompleteCell>("KLTConfirmDetailCompleteCell");
  views::TableCellClasses::registerClass<KLTConfirmDetailInCompleteCell>("KLTConfirmDetailInCompleteCell");
  manager.mapItemClass("KLTConfirmDetailCompleteItem", "KLTConfirmDetailCompleteCell");
  manager.mapItemClass("KLTConfirmDetailInCompleteItem", "KLTConfirmDetailInCompleteCell");
}

std::pair<std::shared_ptr<views::TableView>, std::shared_ptr<views::TableFormManager>> makeTable(
    views::ViewController& controller, rx::Lifetime& lifetime) {
  auto root = controller.view();
  auto table = std::make_shared<views::TableView>(root->bounds());
  table->setBackgroundColor(views::Color::clear());
  table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  root->addSubview(table);
  // Only a KLTLayoutView ties the table to its edges; in another root view the table keeps the
  // frame taken from the bounds above.
  if (auto layoutRoot = std::dynamic_pointer_cast<KLTLayoutView>(root)) layoutRoot->layout.edges(table);
  auto manager = views::TableFormManager::make(table);
  mapCells(*manager);
  // The closure captures nothing and works on the scroll view it is handed, so the subscription
  // holds no reference to the table.
  lifetime += manager->scrollViewDidScrollSignal().subscribe([](views::ScrollView* scroll) {
    if (scroll) adjustSectionScroll(*scroll);
  });
  return {table, manager};
}

KLTMessageEntityPtr messageOf(const KLTViewModel& model) {
  // The pointer form of any_cast returns null for another type instead of throwing, so callers
  // need just one null check.
  auto entity = std::any_cast<KLTMessageEntityPtr>(&model.data());
  return entity ? *entity : nullptr;
}

// Asks the controller itself first and then climbs through its parents, stopping at the first
// navigation controller found; null when the chain ends without one.
std::shared_ptr<views::NavigationController> navigationOf(const std::shared_ptr<views::ViewController>& controller) {
  std::shared_ptr<views::NavigationController> navigation;
  for (auto c = controller; c && !navigation; c = c->parentViewController()) navigation = c->navigationController();
  return navigation;
}

// Without a message, or when the manager returns no signal, `answered` is not called at all, so
// callers must not wait for it to finish something.
void loadLatestConfirmData(const KLTViewModel& model, rx::Lifetime& lifetime, std::function<void()> rebuild,
                           std::function<void(const std::optional<std::string>& failure)> answered) {
  auto entity = messageOf(model);
  if (!entity) return;
  // The subscription is made before the request so that a change stored while the request is being
  // started isn't missed. take(1) limits it to one rebuild.
  if (rebuild) {
    lifetime += entity->didChangeConfirmStudents().take(1).subscribe(
        [rebuild](const std::optional<Json>&) { rebuild(); });
  }
  auto signal = di::getBeanFromDIContainer<KLTMessageManager>()->loadMessageConfirmInfo(entity);
  if (!signal) return;
  lifetime += signal->take(1).subscribe(
      [answered](const Json& reply) {
        using Says = KLTMessageManager::ConfirmStudents::Says;
        // Every outcome except Bad counts as success here, including a reply that changes no
        // stored list.
        if (KLTMessageManager::repliedConfirmStudents(reply).says != Says::Bad) answered(std::nullopt);
        else answered(KPAddition::badReplyError().description);
      },
      [answered](const foundation::Error& error) { answered(KPAddition::errorMessage(error).value_or("")); });
}

void showAnswer(const KLTViewModel& model, views::TableView& table, std::shared_ptr<KLTLoadFailedView>& failedView,
                const std::optional<std::string>& failure, std::function<void()> retry) {
  // Tests whether a failure is present, not its text: an error without a message arrives as an
  // empty string and is still shown as a failure.
  if (!failure) return KLTLoadFailed::hide(table, failedView);
  auto entity = messageOf(model);
  KLTLoadFailed::tell(table, failedView, entity && entity->confirm_students(), *failure, std::move(retry));
}

// The handler runs before the navigation controller is looked up, so it is called even when there
// is none and nothing is pushed. An empty student id is passed on as no id.
void openContactDetail(const KLTViewModel& model, const Json& record) {
  if (model.onPushControllerHandler) model.onPushControllerHandler();
  routes::ContactDetail detail;
  auto entity = messageOf(model);
  detail.classId = entity ? entity->clazz_id() : std::nullopt;
  const std::string id = json::textValue(record, "student_id").value_or("");
  detail.studentId = id.empty() ? std::nullopt : std::optional(id);
  if (auto navigation = navigationOf(model.controller())) navigation->pushViewController(routes::screen(detail), true);
}

std::shared_ptr<views::TableFormSection> section(const std::string& title) {
  auto section = views::TableFormSection::make();
  section->setHeaderView(std::make_shared<KLTConfirmDetailSectionView>(title));
  // Uses the same function that sizes the view in its constructor, so the table reserves exactly
  // the height the header takes.
  section->setHeaderHeight(KLTConfirmDetailSectionView::sectionHeightWithTitle(title));
  return section;
}

}  // namespace KLTConfirmDetail

// ---- section header -----------------------------------------------------------------------------------------------

KLTConfirmDetailSectionView::KLTConfirmDetailSectionView(const std::string& title)
    : View(Rect(0, 0, screenWidth(), sectionHeightWithTitle(title))) {
  setBackgroundColor(views::Color::white());
  // The label has margins of 14 on each side. For a title measured at 14.3 the view is 14 + 29 =
  // 43 high and the label 43 - 28 = 15, enough for the text.
  labTitle_ = std::make_shared<views::Label>(Rect(14, 14, screenWidth() - 28, frame().height() - 28));
  labTitle_->setFont(views::Font::system(12));
  labTitle_->setTextColor(KLTColor::grayColor03());
  labTitle_->setTextAlignment(views::TextAlignment::Left);
  labTitle_->setNumberOfLines(0);
  addSubview(labTitle_);
  setTitle(title);
}

double KLTConfirmDetailSectionView::sectionHeightWithTitle(const std::string& title) {
  const double h = Additional::sizeWithFont(title, views::Font::system(12), {screenWidth() - 28, unbounded()}).height;
  // The 29 is the two margins of 14 plus 1, which makes up for the fraction that floor drops. The
  // width measured above must stay equal to the label's, or the wrapping would differ.
  return std::floor(h) + 29;
}

// Changes the text only; the view and label keep the size computed from the constructor's title,
// and the section's header height is set separately.
void KLTConfirmDetailSectionView::setTitle(const std::string& title) {
  title_ = title;
  labTitle_->setText(title);
}

// ---- items --------------------------------------------------------------------------------------------------------

KLTConfirmDetailNameItem::KLTConfirmDetailNameItem() { setSelectionStyle(views::TableViewCellSelectionStyle::None); }

// ---- confirmed card -----------------------------------------------------------------------------------------------

Rect KLTConfirmDetailCompleteCell::boundWithStudentName(const Json& record) {
  // The padding 17 and the minimum kHeight must match what the grid cell passes to fillGrid, since
  // row heights are computed from these widths. The minimum keeps a short name's pill at least as
  // wide as it is high.
  return {0, 0, KLTNamePills::width(KLTConfirmDetail::nameOf(record), 17, KLTNamePills::kHeight), KLTNamePills::kHeight};
}

double KLTConfirmDetailCompleteCell::heightWithContent(const Json& record) {
  // The 56 is 14 on each side of the container plus 14 on each side of the text inside it, so the
  // measured width equals the label's width in cellWillAppear.
  const double h = Additional::sizeWithFont(json::textValue(record, "confirm_message").value_or(""),
                                            views::Font::system(13), {screenWidth() - 56, unbounded()})
                       .height;
  return std::floor(h);
}

double KLTConfirmDetailCompleteCell::heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                                                    const views::TableFormManager&) {
  const Json* record = item ? item->datasource().json() : nullptr;
  // Must stay the same sum as rowHeight in cellWillAppear. A text measured at 40.6 counts as 40
  // and gives 28 + 69 + 32 = 129. A missing record is measured as an empty text.
  return 28 + (heightWithContent(record ? *record : Json()) + 29) + 32;
}

// Creates the views that last as long as the cell. Whatever depends on the record, the name pill
// included, is set in cellWillAppear, which runs again when the cell serves another item.
void KLTConfirmDetailCompleteCell::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  vContainer = std::make_shared<views::View>();
  vContainer->setBackgroundColor(KLTColor::grayColor01());
  vContainer->layer().setCornerRadius(4);
  contentView().addSubview(vContainer);
  labTitle = std::make_shared<views::Label>();
  labTitle->setFont(views::Font::system(12));
  labTitle->setTextColor(KLTColor::grayColor03());
  labTitle->setTextAlignment(views::TextAlignment::Left);
  labTitle->setNumberOfLines(2);
  vContainer->addSubview(labTitle);
  labContent = std::make_shared<KPLabel>();
  labContent->setFont(views::Font::system(13));
  labContent->setTextColor(KLTColor::blackColor01());
  labContent->setTextAlignment(views::TextAlignment::Center);
  labContent->setVerticalAlignment(0);
  labContent->setNumberOfLines(0);
  vContainer->addSubview(labContent);
}

void KLTConfirmDetailCompleteCell::cellWillAppear() {
  KPBaseTableViewCell::cellWillAppear();
  auto row = itemAs<KLTConfirmDetailNameItem>();
  const Json* found = row ? row->datasource().json() : nullptr;
  const Json record = found ? *found : Json();
  const double width = screenWidth();
  const double h = heightWithContent(record);
  const double rowHeight = 28 + (h + 29) + 32;
  // The container is 8 shorter than the row, which leaves the gap between two cards.
  vContainer->setFrame(Rect(14, 0, width - 28, rowHeight - 8));
  // The pill is made anew each time because its width, text and tap closure belong to one record;
  // without the removal, pills would pile up in a reused cell.
  if (btnName) btnName->removeFromSuperview();
  btnName = KLTNamePills::make(KLTConfirmDetail::nameOf(record), KLTColor::blueColor04(), KLTColor::blueColor02());
  const auto bounds = boundWithStudentName(record);
  // Rounding up keeps a fractional width from cutting the name: 60.2 becomes 61.
  btnName->setFrame(Rect(8, 8, std::ceil(bounds.width()), KLTNamePills::kHeight));
  std::weak_ptr<KLTConfirmDetailNameItem> weak = row;
  btnName->addTarget(
      [weak, record] {
        if (auto item = weak.lock()) item->gotoUserInfo(record);
      },
      views::ControlEvent::TouchUpInside);
  vContainer->addSubview(btnName);
  // The title takes what is left beside the pill. At a screen width of 375 the container is 347
  // wide; a pill of 61 ends at 69, so the title starts at 77 and is 347 - 8 - 77 = 262 wide.
  const double titleX = btnName->frame().maxX() + 8;
  labTitle->setFrame(Rect(titleX, 8, vContainer->frame().width() - 8 - titleX, KLTNamePills::kHeight));
  // Milliseconds; the integer division below drops the part of a second before the value is
  // formatted.
  const std::int64_t ms = createdAt(record);
  const std::string identity = json::textValue(record, "confirm_user_identity_name").value_or("");
  // A confirmation without its time shows no date rather than the first day of 1970.
  const std::string when = ms > 0 ? KLTTimeDisplay::displayTimeOrDate(static_cast<double>(ms / 1000)) : std::string();
  // Either part may be empty, and trimming removes blanks the format would then leave at the ends.
  // The identity gets its angle brackets only when there is one, so no empty pair appears.
  labTitle->setText(Additional::trimString(foundation::str::format(
      localized("TEXT_CONFIRM_USER_TITLE"),
      {when, identity.empty() ? std::string() : foundation::str::format("<%@>", {identity})})));
  // The text ends at kHeight + h + 45 inside a container h + 81 high, so a kHeight above 36 would
  // need a taller row in both height sums.
  labContent->setFrame(Rect(14, btnName->frame().maxY() + 8, vContainer->frame().width() - 28, h + 29));
  labContent->setText(json::textValue(record, "confirm_message").value_or(""));
}

// ---- name grid ----------------------------------------------------------------------------------------------------

Rect KLTConfirmDetailInCompleteCell::boundWithStudentName(const Json& record) {
  return KLTConfirmDetailCompleteCell::boundWithStudentName(record);
}

// Runs the same width and layout steps as fillGrid, so the row is as high as the pills placed in
// it. Anything but an array has height 0.
double KLTConfirmDetailInCompleteCell::heightWithStudents(const Json& records) {
  if (!records.is_array()) return 0;
  std::vector<double> widths;
  for (const auto& record : records) widths.push_back(boundWithStudentName(record).width());
  return KLTNamePills::height(KLTNamePills::layout(widths));
}

double KLTConfirmDetailInCompleteCell::heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                                                      const views::TableFormManager&) {
  const Json* records = item ? item->datasource().json() : nullptr;
  return records ? heightWithStudents(*records) : 0;
}

void KLTConfirmDetailInCompleteCell::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  vContainer = std::make_shared<views::View>();
  vContainer->setBackgroundColor(views::Color::white());
  contentView().addSubview(vContainer);
}

void KLTConfirmDetailInCompleteCell::cellWillAppear() {
  KPBaseTableViewCell::cellWillAppear();
  auto row = itemAs<KLTConfirmDetailNameItem>();
  const Json* found = row ? row->datasource().json() : nullptr;
  // A missing item or datasource becomes an empty list, so fillGrid still clears the names left
  // from the cell's previous use.
  const Json records = found ? *found : Json::array();
  vContainer->setFrame(Rect(14, 0, screenWidth() - 28, heightWithStudents(records)));
  fillGrid(*vContainer, records, 17, KLTNamePills::kHeight, row);
}

// ---- view model ---------------------------------------------------------------------------------------------------

KLTMessageEntityPtr KLTConfirmDetailViewModel::message() const { return KLTConfirmDetail::messageOf(*this); }

// The order matters: initViews uses controller(), so the base class goes first; initData fills the
// table that initViews makes; the request comes last so that stored data is visible before any
// answer.
void KLTConfirmDetailViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  initViews();
  initData();
  loadLatestConfirmData();
}

void KLTConfirmDetailViewModel::initViews() {
  // The scroll subscription is tied to the model's own lifetime, not to a build's, so it survives
  // each rebuild of the sections.
  std::tie(table, tableManager) = KLTConfirmDetail::makeTable(*controller(), lifetime_);
}

// Must be called for each item added, or its taps reach nobody. The subscription belongs to the
// current build, and the weak pointer keeps it from holding the model alive.
void KLTConfirmDetailViewModel::watch(const std::shared_ptr<KLTConfirmDetailNameItem>& item) {
  std::weak_ptr<KLTConfirmDetailViewModel> weak = weak_from_this();
  *itemsLifetime_ += item->showUserInfo().subscribe([weak](const Json& record) {
    if (auto self = weak.lock()) self->gotoUserInfo(record);
  });
}

// Rebuilds the whole table from the stored lists, so it can run repeatedly but needs initViews to
// have run. Without a message both lists are empty, and the two headers still appear with a count
// of 0.
void KLTConfirmDetailViewModel::initData() {
  ++builds_;
  // Dropping the old lifetime ends the subscriptions to the previous build's items before those
  // items are removed.
  itemsLifetime_ = std::make_unique<rx::Lifetime>();
  tableManager->removeAllSections();
  auto entity = message();
  const Json waiting = entity ? entity->messageInConfirmStudents() : Json::array();
  const Json confirmed = entity ? entity->messageConfirmedStudents() : Json::array();

  auto notYet = KLTConfirmDetail::section(foundation::str::format(localized("TEXT_INCONFIRM_SECTION_TITLE"),
                                                                  {static_cast<std::int64_t>(waiting.size())}));
  auto grid = std::make_shared<KLTConfirmDetailInCompleteItem>();
  grid->setDatasource(KLTConfirmDetail::sortedByNameInitial(waiting));
  watch(grid);
  notYet->addItem(grid);
  tableManager->addSection(notYet);

  auto done = KLTConfirmDetail::section(foundation::str::format(localized("TEXT_CONFIRMED_SECTION_TITLE"),
                                                                {static_cast<std::int64_t>(confirmed.size())}));
  // The role decides only the rows under the second header. A user who is neither teacher nor
  // parent sees the confirmed count with no rows below it.
  const auto role = KLTSignedInUser::userType();
  auto card = [&](const Json& record) {
    auto item = std::make_shared<KLTConfirmDetailCompleteItem>();
    item->setDatasource(record);
    watch(item);
    done->addItem(item);
  };
  if (role == KLTUserTypeTeacher) {
    // Copied into a vector so that the stored order stays untouched. Times 300, 0 and 500 come out
    // as 500, 300, 0, and equal times keep their stored order.
    std::vector<Json> records(confirmed.begin(), confirmed.end());
    std::stable_sort(records.begin(), records.end(),
                     [](const Json& a, const Json& b) { return createdAt(a) > createdAt(b); });
    for (const auto& record : records) card(record);
  } else if (role == KLTUserTypeParent) {
    // If the student is gone or has no id, no record matches and all confirmed children land in
    // the grid.
    auto child = studentEntity.lock();
    const auto childId = child ? child->oid() : std::nullopt;
    Json others = Json::array();
    bool own = false;
    for (const auto& record : confirmed) {
      const std::string id = json::textValue(record, "student_id").value_or("");
      // Only the first match becomes a card. For child "7" and records 3, 7, 9, 7 the first 7 gets
      // the card, while 3, 9 and the second 7 go to the grid. An empty id never matches.
      if (!own && childId && !id.empty() && id == *childId) {
        card(record);
        own = true;
      } else {
        others.push_back(record);
      }
    }
    // Skipped when nobody else has confirmed, so no empty grid row follows the card.
    if (!others.empty()) {
      auto rest = std::make_shared<KLTConfirmDetailInCompleteItem>();
      rest->setDatasource(KLTConfirmDetail::sortedByNameInitial(others));
      watch(rest);
      done->addItem(rest);
    }
  }
  tableManager->addSection(done);
  // Reloads once, after both sections are in place, so the table doesn't draw a half-built list.
  table->reloadData();
}

void KLTConfirmDetailViewModel::loadLatestConfirmData() {
  // Passing true watches for the first stored change. A retry passes false because that watch is
  // still waiting after a failed answer, and a second one would rebuild twice. shared_from_this
  // requires the model to be owned by a shared_ptr.
  KLTConfirmDetail::askLatestConfirmData(shared_from_this(), lifetime_, true);
}

void KLTConfirmDetailViewModel::gotoUserInfo(const Json& record) {
  // The event is recorded for each tap, even when no navigation controller is found and no page
  // opens.
  device::Analytics::shared().event("feedbackdetail-name");
  // The page lives inside the pager: the pager's navigation controller takes the push.
  KLTConfirmDetail::openContactDetail(*this, record);
}
