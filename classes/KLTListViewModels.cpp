/*
 * Keeps a school or class-name text row in step with observable name and id properties and with a
 * list of search suggestions. The addToViewController of a concrete row loads the view, prepares
 * it and hands it to setUpRow, which connects the field and the KLTTypeAheadList to the model.
 * From then on typing runs through textChanged to the list, the list asks for a page through
 * request and passes the reply to onPage, and showSearchResult turns it into rows whose selection
 * writes the properties and the field. A class row reads its school from the school model at each
 * request. Checks, tips and setText use the row, so setUpRow must have run before them.
 */
#include "classes/KLTListViewModels.h"

#include "api/KLTClassService.h"
#include "api/KLTSchoolService.h"
#include "frame/KLTLocationManager.h"
#include "frame/StringHelpers.h"
#include "classes/KLTClassJoinShared.h"
#include "classes/KLTClassValues.h"
#include "frame/KLTLocationManager.h"
#include "frame/StringHelpers.h"
#include "platform/di/Container.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/views/Storyboard.h"
#include "platform/views/ViewController.h"
#include "store/KLTClass.h"

using KLTJoinShared::localized;

namespace {

// Searches again from the place of the last cut, because the text behind it has moved there. The
// part must not be empty: an empty string is found everywhere and erasing it removes nothing, so
// the loop would not end. "广东省" without "省" gives "广东".
std::string withoutEvery(std::string text, const std::string& part) {
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
  return text;
}

// Strings are handled first because dump() would put quotes round them. JSON null becomes none,
// and another value becomes its JSON text, so a numeric id 12 turns into "12".
std::optional<std::string> optionalText(const foundation::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return std::nullopt;
  return value.dump();
}

// A row without a superview is left as it is. The row must be owned by a shared_ptr, which
// shared_from_this relies on.
void bringToFront(views::View& row) {
  if (auto parent = row.superview()) parent->bringSubviewToFront(row.shared_from_this());
}

}  // namespace

namespace KLTListViewModels {

std::optional<std::string> textOfData(const std::any& data, const std::string& key) {
  // The pointer form of any_cast gives null for another held type instead of throwing, so the two
  // types can be tried in turn. A null record, a third type or a missing key all end as none.
  if (const auto* record = std::any_cast<KLTClassEntityPtr>(&data); record && *record) {
    const auto value = (*record)->valueForKey(key);
    return value ? optionalText(*value) : std::nullopt;
  }
  if (const auto* json = std::any_cast<foundation::Json>(&data)) {
    const auto value = KLTClassValues::get(*json, key);
    return value ? optionalText(*value) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace KLTListViewModels

// ---- schools

void KLTSchoolSearchModel::setUpRow(std::shared_ptr<KLTTipInputView> row) {
  // The base addToViewController must have run before this, as controller() supplies the screen
  // that takes the row. The model must also be owned by a shared_ptr already: otherwise
  // weak_from_this is empty and the blocks below silently do nothing.
  row_ = std::move(row);
  setView(row_);
  if (auto screen = controller()) screen->view()->addSubview(row_);
  // The blocks hold the model weakly because the model owns the row and the list that keep them. A
  // strong pointer here would close a cycle and the model would not be released.
  std::weak_ptr<KLTSchoolSearchModel> weak = weak_from_this();
  row_->tfInput->setDidChangeBlock([weak](views::TextField& field) {
    if (auto self = weak.lock()) self->textChanged(field.text());
  });
  row_->tfInput->setDidBeginBlock([weak](views::TextField&) {
    auto self = weak.lock();
    if (self && self->onSchoolInputHandler) self->onSchoolInputHandler(*self->row_);
  });
  list_->request = [weak](const std::string& key, std::int32_t page, KLTTypeAheadList::Reply reply,
                          KLTTypeAheadList::Failure failure) {
    if (auto self = weak.lock()) self->loadSchoolsByKey(key, page, std::move(reply), std::move(failure));
  };
  list_->onPage = [weak](const foundation::Json& reply) {
    auto self = weak.lock();
    if (!self) return;
    // An empty or non-object reply is passed on as none instead of being dropped, so the screen's
    // list handler still hears that a page came.
    if (reply.is_object() && !reply.empty()) self->showSearchResult(KLTClassValues::get(reply, "schools"));
    else self->showSearchResult(std::nullopt);
  };
}

void KLTSchoolSearchModel::followLocation() {
  std::weak_ptr<KLTSchoolSearchModel> weak = weak_from_this();
  // The subscription lasts as long as kvo_ holds it, until viewDealloc. A none address replaces
  // the stored one too, and the next search then goes out with an empty province and city.
  kvo_ += di::getBeanFromDIContainer<KLTLocationManager>()->addressChanges().subscribe(
      [weak](const std::optional<foundation::Json>& address) {
        if (auto self = weak.lock()) self->location = address;
      });
}

void KLTSchoolSearchModel::viewDealloc() { kvo_.end(); }

void KLTSchoolSearchModel::textChanged(const std::string& text) {
  hideTips();
  // The id is cleared before the name changes, so an observer of schoolName does not see the new
  // text beside the id of the school chosen earlier. The handler then runs with both properties up
  // to date, and the search starts last.
  schoolId.set(std::string());
  schoolName.set(text);
  if (onSchoolChangeHandler) onSchoolChangeHandler(text);
  loadNewSchoolsByKey(text);
}

void KLTSchoolSearchModel::loadNewSchoolsByKey(const std::string& key) { list_->loadNew(key); }

void KLTSchoolSearchModel::createSchoolListManager(const std::shared_ptr<views::TableView>& table) { list_->bind(table); }

void KLTSchoolSearchModel::loadSchoolsByKey(const std::string& key, std::int32_t page, KLTTypeAheadList::Reply reply,
                                            KLTTypeAheadList::Failure failure) {
  std::string province, city;
  // A location with province "广东省" and city "广州市" is sent as "广东" and "广州"; a missing field is
  // sent as "". The location is read anew for each page, so a change of address also affects later
  // pages of a running search.
  if (location && location->is_object() && !location->empty()) {
    province = withoutEvery(foundation::json::textValue(*location, "province").value_or(""), "省");
    city = withoutEvery(foundation::json::textValue(*location, "city").value_or(""), "市");
  }
  di::getBeanFromDIContainer<KLTSchoolService>()->getSchools(
      key, province, city, std::nullopt, std::nullopt, page, [reply](const foundation::Json& r) { reply(r); },
      [failure](const foundation::Error&) { failure(); });
}

void KLTSchoolSearchModel::showSearchResult(const std::optional<foundation::Json>& schools) {
  std::vector<std::shared_ptr<views::TableFormItem>> rows;
  std::weak_ptr<KLTSchoolSearchModel> weak = weak_from_this();
  // Anything but an array gives no rows, yet appendRows and the list handler below still run, the
  // handler with the value as it came.
  if (schools && schools->is_array()) {
    for (const auto& school : *schools) {
      // A school without an "oid" stores null in the first place of "data", which optionalText
      // turns into none for schoolId when the row is chosen.
      const auto oid = KLTClassValues::get(school, "oid");
      const std::string name = foundation::json::textValue(school, "name").value_or("");
      auto row = std::make_shared<views::TableFormItem>();
      row->setDatasource(foundation::Json{{"keyword", list_->searchKey()},
                                          {"title", name},
                                          {"data", foundation::Json::array({oid.value_or(nullptr), name})}});
      // The handler gets its row as an argument. Capturing the shared pointer instead would make
      // the row own itself through its handler.
      row->selectionHandler = [weak](const std::shared_ptr<views::TableFormItem>& item) {
        item->deselectRow(true);
        auto self = weak.lock();
        const auto* data = item->datasource().json();
        if (!self || !data) return;
        const auto& pair = foundation::json::listAt(*data, "data").value();
        if (pair.size() < 2) return;
        self->schoolId.set(optionalText(pair[0]));
        self->schoolName.set(optionalText(pair[1]));
        const std::string title = foundation::json::textValue(*data, "title").value_or("");
        self->schoolName.set(title);
        self->setText(title);
        // Called last, so the handler finds the id, the name and the field already showing the
        // chosen school.
        if (self->onSchoolSelectHandler) self->onSchoolSelectHandler(self->schoolId.get(), self->schoolName.get());
      };
      rows.push_back(row);
    }
  }
  list_->appendRows(rows);
  if (onSchoolListHandler) onSchoolListHandler(schools);
}

// Judges the text in the field, not schoolName. The tip stays until hideTips, which the next edit
// also calls.
bool KLTSchoolSearchModel::checkValidate() {
  if (!Additional::trimString(row_->tfInput->text()).empty()) return true;
  row_->showTip(localized("TEXT_SchoolName_Tips_None"));
  bringToFront(*row_);
  return false;
}

void KLTSchoolSearchModel::hideTips() { row_->hideTip(); }

void KLTSchoolSearchModel::setText(const std::string& text) { row_->tfInput->setText(text); }

void KLTSchoolListEditViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  // Both properties are filled before the row is built, because the field's first text is taken
  // from schoolName.
  schoolId.set(KLTListViewModels::textOfData(data(), "school_id"));
  schoolName.set(KLTListViewModels::textOfData(data(), "school_name"));
  followLocation();
  inputView = views::Nib::load<KLTClassEditInputView>("KLTClassEditInputView");
  // The text goes in before setUpRow installs the change block, so this prefill cannot reach
  // textChanged, which would clear schoolId and start a search.
  inputView->tfInput->setText(schoolName.get().value_or(""));
  inputView->tfInput->setPlaceholder(localized("TEXT_CLASS_CREATE_SCHOOLPLACEHOLDER"));
  inputView->labInfo->setText(localized("TEXT_SCHOOLNAME_TAG"));
  inputView->tfInput->setEnabled(false);
  setUpRow(inputView);
}

void KLTSchoolListViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  inputView = views::Nib::load<KLTInputView>("KLTInputView");
  inputView->ivIcon->setImage(views::Image::named("school_name"));
  inputView->tfInput->setPlaceholder(localized("TEXT_CLASS_CREATE_SCHOOLPLACEHOLDER"));
  setUpRow(inputView);
  followLocation();
  // The subscription covers later changes; this direct read picks up an address that is known
  // already, so that the first search can be narrowed by it.
  location = di::getBeanFromDIContainer<KLTLocationManager>()->address();
}

// ---- class names

void KLTClassSearchModel::setUpRow(std::shared_ptr<KLTTipInputView> row) {
  // Has the same preconditions as the school row's setUpRow: the controller is set and a
  // shared_ptr owns the model. The blocks are weak for the same reason.
  row_ = std::move(row);
  setView(row_);
  if (auto screen = controller()) screen->view()->addSubview(row_);
  std::weak_ptr<KLTClassSearchModel> weak = weak_from_this();
  row_->tfInput->setDidChangeBlock([weak](views::TextField& field) {
    if (auto self = weak.lock()) self->textChanged(field.text());
  });
  row_->tfInput->setDidBeginBlock([weak](views::TextField&) {
    auto self = weak.lock();
    if (self && self->onClassInputHandler) self->onClassInputHandler(*self->row_);
  });
  // The list's key is ignored because loadClassList sends className. A caller of loadNewClassList
  // therefore has to set className first, as textChanged does, or the previous name is searched
  // for.
  list_->request = [weak](const std::string&, std::int32_t page, KLTTypeAheadList::Reply reply,
                          KLTTypeAheadList::Failure failure) {
    if (auto self = weak.lock()) self->loadClassList(page, std::move(reply), std::move(failure));
  };
  list_->onPage = [weak](const foundation::Json& reply) {
    auto self = weak.lock();
    if (!self) return;
    if (reply.is_object() && !reply.empty()) self->showSearchResult(KLTClassValues::get(reply, "clazzs"));
    else self->showSearchResult(std::nullopt);
  };
}

void KLTClassSearchModel::textChanged(const std::string& text) {
  hideTips();
  // The order matters: edited lets a subclass drop the id of the old class before observers see
  // the new name, and className must be set before the search, which reads it. The screen's
  // handler runs after the search has been started, unlike in the school row.
  edited();
  className.set(text);
  loadNewClassList(text);
  if (onClassChangeHandler) onClassChangeHandler(text);
}

void KLTClassSearchModel::loadNewClassList(const std::string& key) { list_->loadNew(key); }

void KLTClassSearchModel::createClassListManager(const std::shared_ptr<views::TableView>& table) { list_->bind(table); }

void KLTClassSearchModel::loadClassList(std::int32_t page, KLTTypeAheadList::Reply reply,
                                        KLTTypeAheadList::Failure failure) {
  // A school model that is gone or was not set gives none for both the school's name and its id,
  // and the search still runs. The values are read at each page request, not kept from the start
  // of the search.
  auto school = schoolModel.lock();
  di::getBeanFromDIContainer<KLTClassService>()->searchClazzs(
      school ? school->schoolName.get() : std::nullopt, school ? school->schoolId.get() : std::nullopt,
      className.get(), page, [reply](const foundation::Json& r) { reply(r); },
      [failure](const foundation::Error&) { failure(); });
}

// With an empty second line KLTKeywordCell gives the title the whole height of the row.
std::string KLTClassSearchModel::subTitle(const foundation::Json&) const { return std::string(); }

// A class without a name sets "", not none. KLTClassListViewModel extends this step with the
// class's id.
void KLTClassSearchModel::chosen(const foundation::Json& clazz) {
  className.set(foundation::json::textValue(clazz, "clazz_name").value_or(""));
}

void KLTClassSearchModel::showSearchResult(const std::optional<foundation::Json>& classes) {
  std::vector<std::shared_ptr<views::TableFormItem>> rows;
  std::weak_ptr<KLTClassSearchModel> weak = weak_from_this();
  if (classes && classes->is_array()) {
    for (const auto& clazz : *classes) {
      auto row = std::make_shared<views::TableFormItem>();
      // The whole class dictionary travels in "data", so that chosen and the select handler can
      // read values the row does not show, such as "oid".
      row->setDatasource(foundation::Json{{"keyword", list_->searchKey()},
                                          {"title", foundation::json::textValue(clazz, "clazz_name").value_or("")},
                                          {"subTitle", subTitle(clazz)},
                                          {"data", clazz}});
      row->selectionHandler = [weak](const std::shared_ptr<views::TableFormItem>& item) {
        item->deselectRow(true);
        auto self = weak.lock();
        const auto* data = item->datasource().json();
        const auto clazz = data ? KLTClassValues::get(*data, "data") : std::nullopt;
        if (!self || !clazz) return;
        // This comes before the select handler, so className, and classId in the subclass that
        // keeps it, already belong to the chosen class when the screen is told.
        self->chosen(*clazz);
        self->setText(foundation::json::textValue(*clazz, "clazz_name").value_or(""));
        if (self->onClassSelectHandler) self->onClassSelectHandler(*clazz);
      };
      rows.push_back(row);
    }
  }
  list_->appendRows(rows);
  if (onClassListHandler) onClassListHandler(classes);
}

bool KLTClassSearchModel::checkValidate() {
  const std::string text = row_->tfInput->text();
  std::optional<std::string> tip;
  // The blank test comes first, so a text of spaces gets the "None" tip and does not reach the
  // name rule.
  if (Additional::trimString(text).empty()) tip = "Text_ClassName_Tips_None";
  else if (!KLTClassNameRule::matches(text)) tip = "Text_ClassName_Tips_Wrong";
  if (!tip) return true;
  row_->showTip(localized(*tip));
  bringToFront(*row_);
  return false;
}

void KLTClassSearchModel::hideTips() { row_->hideTip(); }

void KLTClassSearchModel::setText(const std::string& text) { row_->tfInput->setText(text); }

void KLTClassListEditViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  className.set(KLTListViewModels::textOfData(data(), "clazz_name"));
  listInput = views::Nib::load<KLTClassEditInputView>("KLTClassEditInputView");
  // As in the school row, the prefill precedes setUpRow so that it cannot count as an edit and
  // start a class search.
  listInput->tfInput->setText(className.get().value_or(""));
  listInput->tfInput->setPlaceholder(localized("TEXT_CLASS_CREATE_CLASSPLACEHOLDER"));
  listInput->labInfo->setText(localized("TEXT_CLASSNAME_TAG"));
  setUpRow(listInput);
}

void KLTClassListViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  listInput = views::Nib::load<KLTInputView>("KLTInputView");
  listInput->ivIcon->setImage(views::Image::named("class_name"));
  listInput->tfInput->setPlaceholder(localized("TEXT_CLASS_CREATE_CLASSPLACEHOLDER"));
  setUpRow(listInput);
  // The item that showLoading adds needs this mapping to find its cell. The cell name has to equal
  // the one that KLTSearchRowViews::registerClasses registers.
  list()->mapCells = [](views::TableFormManager& manager) {
    manager.mapItemClass("KLTTableLoadingItem", "KLTTableLoadingCell");
  };
}

// A count of 35 gives "35人". A missing count, or one sent as a string, gives "" and so a row with
// one line.
std::string KLTClassListViewModel::subTitle(const foundation::Json& clazz) const {
  const auto count = KLTClassValues::get(clazz, "people_number");
  if (!count || !count->is_number()) return std::string();
  return foundation::str::format("%d人", {foundation::json::int64Value(*count).value_or(0)});
}

// Typed text no longer stands for the class chosen before, so its id must not outlive the edit.
void KLTClassListViewModel::edited() { classId.set(std::string()); }

void KLTClassListViewModel::chosen(const foundation::Json& clazz) {
  KLTClassSearchModel::chosen(clazz);
  const auto oid = KLTClassValues::get(clazz, "oid");
  // A numeric "oid" is kept as its text, and a missing one leaves none, which differs from the ""
  // left by an edit.
  classId.set(oid ? optionalText(*oid) : std::nullopt);
}

void KLTClassListViewModel::showLoading() {
  auto row = std::make_shared<KLTTableLoadingItem>();
  row->isLoading = true;
  row->spHidden = true;
  // The height of 44 takes precedence over the cell's default of 36 in
  // KLTTableLoadingCell::heightWithItem.
  row->setCellHeight(44);
  row->setDatasource(localized("TEXT_CLASS_CREATE_CLASSLOADING"));
  // The old rows go first, as appendRows would otherwise put the loading row below them. The
  // section is tested because it may be null.
  if (auto section = list()->section()) section->removeAllItems();
  list()->appendRows({row});
}

// Clears the whole list and not just the loading row, so it has to be called before found classes
// are appended, or they go too.
void KLTClassListViewModel::hideLoading() { list()->removeAllRows(); }
