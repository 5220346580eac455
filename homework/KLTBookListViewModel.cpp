/*
 * Keeps one table section filled with books fetched page by page, with the load-more control and
 * the failure view kept in step. A change of text or filter sets currentPage_ to 0 and goes
 * through searchMoreBooks or loadMoreBooks, which raise the page and call loadBooks; the reply
 * then either appends rows or ends in loadFailed. The table manager and the filter or search view
 * model have to be in place before viewDidLoad, because that is where subscriptions are made and,
 * in filter mode, the first page is requested.
 */
#include "homework/KLTBookListViewModel.h"

#include "api/ErrorMessages.h"
#include "api/KLTBooksService.h"
#include "frame/KLTLocationManager.h"
#include "frame/ScreenRoutes.h"
#include "homework/KLTBookFilter.h"
#include "homework/KLTExerciseBookRows.h"
#include "homework/KLTHomeworkContentController.h"
#include "homework/KLTHomeworkViewerRows.h"
#include "platform/di/Container.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "platform/views/NavigationController.h"
#include "store/KLTLocalEntity.h"
#include "store/KLTSignedInUser.h"
#include "ui/KLTLoadFailedView.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPRefresh.h"

using foundation::Json;
namespace json = foundation::json;
using KLTHomeworkText::localized;

namespace {

// Yields 0 for "no choice": a missing entry, one that is no object, one without "key" or one whose
// key cannot be read. An entry {"key": 12} gives 12.
std::int64_t keyOf(const std::optional<Json>& entry) {
  if (!entry || !entry->is_object() || !entry->contains("key")) return 0;
  return json::int64Value((*entry)["key"]).value_or(0);
}

// Turns the 0 of keyOf back into an absent id, so the service gets no id instead of the text "0";
// 12 becomes "12".
std::optional<std::string> idText(std::int64_t value) {
  return value == 0 ? std::nullopt : std::optional<std::string>(std::to_string(value));
}


// Erases every occurrence of the mark, so "广东省" becomes "广东" and a name without it comes back
// unchanged. The mark takes several bytes in UTF-8, hence mark.size() and not 1.
std::string withoutProvinceMark(std::string province) {
  const std::string mark = "省";
  for (std::size_t at = province.find(mark); at != std::string::npos; at = province.find(mark))
    province.erase(at, mark.size());
  return province;
}

}  // namespace

KLTClassEntityPtr KLTBookListViewModel::clazz() const { return classOfData(data()); }

// Null until createBookListManager has run; afterwards it is the section that method added.
std::shared_ptr<views::TableFormSection> KLTBookListViewModel::section() const {
  return manager_ && !manager_->sections().empty() ? manager_->sections().front() : nullptr;
}

std::shared_ptr<views::TableView> KLTBookListViewModel::table() const {
  return manager_ ? manager_->tableView() : nullptr;
}

void KLTBookListViewModel::createBookListManager(const std::shared_ptr<views::TableView>& table) {
  // A second table gets a manager of its own over the same rows.
  auto rows = section();
  // The old section has to be read before this assignment, since section() looks in manager_ and
  // the new manager has no sections yet.
  manager_ = views::TableFormManager::make(table);
  manager_->mapItemClass("KLTExerciseBookSectionItem", "KLTExerciseBookSectionCell");
  manager_->mapItemClass("KLTExerciseBookCellItem", "KLTExerciseBookCell");
  manager_->mapItemClass("KLTExerciseFootItem", "KLTExerciseFeedbackCell");
  manager_->addSection(rows ? rows : views::TableFormSection::make());
}

// A service set beforehand is kept. addObserver comes before the first load because it also copies
// the address, from which loadBooks takes the province. Search mode asks for nothing here and
// waits for the first text.
void KLTBookListViewModel::viewDidLoad() {
  if (!booksService) booksService = di::getBeanFromDIContainer<KLTBooksService>();
  currentPage_ = 0;
  searchKey_.clear();
  addObserver();
  if (!isSearch) loadMoreBooks(std::nullopt);
}

void KLTBookListViewModel::viewDealloc() { destoryObserver(); }

// Ends the text, filter and address subscriptions only; requests under way are held by lifetime_
// and go on.
void KLTBookListViewModel::destoryObserver() { observers_.end(); }

void KLTBookListViewModel::addObserver() {
  std::weak_ptr<KLTBookListViewModel> weak = weak_from_this();
  if (isSearch) {
    if (auto search = searchViewModel.lock()) {
      observers_ += search->didChangeText().subscribe([weak](const std::string& text) {
        auto self = weak.lock();
        if (!self) return;
        // The next call raises 0 to 1, and page 1 is what makes loadBooks empty the list and start
        // over. Without this reset the new text's books would be appended to the old ones.
        self->currentPage_ = 0;
        self->searchMoreBooks(text);
      });
    }
  } else if (auto filter = filterViewModel.lock()) {
    observers_ += filter->filterChanges().subscribe([weak](const rx::Unit&) {
      auto self = weak.lock();
      if (!self) return;
      self->currentPage_ = 0;
      self->loadMoreBooks(std::nullopt);
    });
  }
  auto location = di::getBeanFromDIContainer<KLTLocationManager>();
  // The current address is copied first, so that the first request can already carry a province.
  address = location->address();
  // A new address is only stored and starts no request: the rows stay as they are, and the next
  // page or first page asked for uses it.
  observers_ += location->addressChanges().subscribe([weak](const std::optional<Json>& value) {
    if (auto self = weak.lock()) self->address = value;
  });
}

// Reads the filter at the moment of the call, so a later page uses the choices as they stand then.
// Without a filter view model the three keys are 0, which makes this the same request as
// searchMoreBooks; the load-more block relies on that in search mode.
void KLTBookListViewModel::loadMoreBooks(const std::optional<std::string>& text) {
  auto filter = filterViewModel.lock();
  const std::int64_t publish = filter ? keyOf(filter->selectedPublish()) : 0;
  const std::int64_t subject = filter ? keyOf(filter->selectedSubject()) : 0;
  const std::int64_t grade = filter ? keyOf(filter->selectedGrade()) : 0;
  // Raised before the reply is known; loadFailed takes the step back.
  currentPage_ += 1;
  loadBooks(text, publish, subject, grade, currentPage_);
}

void KLTBookListViewModel::searchMoreBooks(const std::string& text) {
  currentPage_ += 1;
  loadBooks(text, 0, 0, 0, currentPage_);
}

// Drops the rows without telling the table, so callers must reload it afterwards.
void KLTBookListViewModel::clearList() {
  if (auto s = section()) s->removeAllItems();
}

// Both callers pass the freshly raised currentPage_ as page. Page 1 starts the list over, while
// later pages leave the rows alone and append to them.
void KLTBookListViewModel::loadBooks(const std::optional<std::string>& text, std::int64_t publish,
                                     std::int64_t subject, std::int64_t grade, std::int64_t page) {
  const std::string t = text.value_or("");
  if (isSearch && t.empty()) {
    // A cleared field: nothing is asked, and replies still on their way belong to an older text.
    ++generation_;
    searchKey_.clear();
    currentPage_ = 0;
    receiveBooksCount_ = 0;
    // The installed load-more block still holds the earlier text and could ask for its next page,
    // so it goes together with the rows.
    removeLoadMore();
    clearList();
    if (auto tv = table()) {
      KLTLoadFailed::hide(*tv, failedView_);
      tv->reloadData();
    }
    return;
  }
  if (page == 1) {
    ++generation_;
    receiveBooksCount_ = 0;
    clearList();
    removeLoadMore();
    // Recent books appear only while no filter is chosen. They are added after the clearing and
    // before the request, so they stand above the fetched books and show while the reply is
    // awaited.
    if (!isSearch && publish == 0 && subject == 0 && grade == 0) addRecentBookItem();
    if (auto tv = table()) tv->reloadData();
  }
  // Kept for the comparison in the reply handler and for the retry button, which sends this text
  // again.
  searchKey_ = t;
  std::optional<std::string> province;
  // A missing or empty address sends no province at all, whereas an address without a "province"
  // entry sends an empty text.
  if (address && address->is_object() && !address->empty()) {
    province = withoutProvinceMark(json::textValue(*address, "province").value_or(""));
  }
  // No text is no "search_text" at all, on every page alike (the load-more block hands the text on as "").
  const std::optional<std::string> sentText = t.empty() ? std::nullopt : std::optional<std::string>(t);
  // Copied by value so the handlers know which list they belong to: a request made under
  // generation 3 finds 4 after a filter change, and its reply adds nothing.
  const std::uint64_t generation = generation_;
  std::weak_ptr<KLTBookListViewModel> weak = weak_from_this();
  // getBooks takes the subject before the publisher, the reverse of this method's own parameters.
  // All three ids have the same type, so the compiler would not notice a swap. take(1) lets a
  // single reply through, so one request cannot add its rows twice.
  lifetime_ += booksService
                   ->getBooks(sentText, idText(subject), idText(publish), idText(grade), currentPage_, province)
                   .take(1)
                   .subscribe(
                       [weak, generation, t, page](const Json& reply) {
                         auto self = weak.lock();
                         if (!self) return;
                         // Placed before the generation check, so the refresh also ends for a
                         // reply that is then dropped.
                         if (auto tv = self->table()) KPRefresh::endRefresh(*tv);
                         if (generation != self->generation_) return;
                         if (self->isSearch && t != self->searchKey_) return;
                         // A reply without books has none, and without a count a total of 0: a header and no
                         // rows.
                         const auto books = json::objectsAt(reply, "books");
                         const auto count = json::nonNullValue(reply, "book_count");
                         if (books.wrong() || (count && !count->is_number()))
                           return self->loadFailed(KPAddition::badReplyError().description, page);
                         if (auto tv = self->table()) KLTLoadFailed::hide(*tv, self->failedView_);
                         self->receiveBooksCount_ += static_cast<std::int32_t>(books.value().size());
                         const std::int64_t total = count ? json::int64Value(*count).value_or(0) : 0;
                         self->addLoadMore(t);
                         self->addOtherBookItem(books.value(), total, t);
                         // The sum over all pages is held against the total: with a total of 45
                         // and pages of 20, 20 and 5 it goes 20, 40, 45, and the third reply
                         // replaces the load-more control with the feedback row. A total of 0 ends
                         // the list at the first reply. Recent books are not counted.
                         if (self->receiveBooksCount_ >= total) {
                           self->removeLoadMore();
                           self->addFeedbackItem();
                         }
                       },
                       [weak, generation, page](const foundation::Error& error) {
                         auto self = weak.lock();
                         if (!self) return;
                         if (auto tv = self->table()) KPRefresh::endRefresh(*tv);
                         if (generation != self->generation_) return;
                         self->loadFailed(KPAddition::errorMessage(error).value_or(""), page);
                       });
}

void KLTBookListViewModel::loadFailed(const std::string& reason, std::int64_t page) {
  // Undoes the step made before the request, so the same page is asked for next: when page 3 fails
  // the counter returns to 2, and the next load raises it to 3 again.
  currentPage_ -= 1;
  auto tv = table();
  if (!tv) return KPPromptUtil::prompt()->showToast(reason);
  std::weak_ptr<KLTBookListViewModel> weak = weak_from_this();
  KLTLoadFailed::tell(*tv, failedView_, page != 1, reason, [weak] {
    auto self = weak.lock();
    if (!self) return;
    // The retry starts at page 1, with the last text sent in search mode or with the filter as it
    // stands at the tap.
    self->currentPage_ = 0;
    if (self->isSearch) self->searchMoreBooks(self->searchKey_);
    else self->loadMoreBooks(std::nullopt);
  });
}

bool KLTBookListViewModel::showsFailed() const {
  auto tv = table();
  return tv && KLTLoadFailed::shows(*tv, failedView_);
}

// Reads the homeworks stored locally for the signed-in user and this class. Without any, not even
// the header is added. The section must already exist, so the manager has to be created first.
void KLTBookListViewModel::addRecentBookItem() {
  auto c = clazz();
  auto local = KLTLocalEntity::findByUserId(KLTSignedInUser::userId(), c ? c->oid() : std::nullopt);
  const auto history = local ? local->homeworks() : std::nullopt;
  if (!history || !history->is_array() || history->empty()) return;
  auto s = section();
  auto header = std::make_shared<KLTExerciseBookSectionItem>();
  header->setDatasource(Json(localized("TEXT_BOOK_FILTER_RECENTSECTION")));
  header->setSelectionStyle(views::TableViewCellSelectionStyle::None);
  s->addItem(header);
  // The rows belong to the section, which this view model holds through manager_; a strong pointer
  // in their handlers would close a cycle and keep everything alive.
  std::weak_ptr<KLTBookListViewModel> weak = weak_from_this();
  // Takes entries from the front in stored order: eight entries give five rows, three give three.
  // Each entry goes unchanged to the row and from there to gotoBookDetail, just like a fetched
  // book.
  for (std::size_t i = 0; i < history->size() && i < 5; ++i) {
    auto row = std::make_shared<KLTExerciseBookCellItem>();
    row->setDatasource((*history)[i]);
    row->selectionHandler = [weak](const std::shared_ptr<views::TableFormItem>& item) {
      item->deselectRow(true);
      if (auto self = weak.lock()) self->gotoBookDetail(item->datasource().jsonOrNull());
    };
    s->addItem(row);
  }
}

void KLTBookListViewModel::addOtherBookItem(const Json& books, std::int64_t total,
                                            const std::optional<std::string>& key) {
  auto s = section();
  if (!s) return;
  // Only the first page brings a header; later pages continue below the rows already there.
  if (currentPage_ <= 1) {
    const bool headerFirst =
        !s->items().empty() && std::dynamic_pointer_cast<KLTExerciseBookSectionItem>(s->items().front());
    // In search mode a header at the top means the list already has its heading. In filter mode
    // the top header may be that of the recent books, so the second heading is still added.
    if (!(isSearch && headerFirst)) {
      auto header = std::make_shared<KLTExerciseBookSectionItem>();
      header->setDatasource(Json(isSearch ? foundation::str::format(localized("TEXT_BOOK_FILTER_COUNT"), {total})
                                          : localized("TEXT_BOOK_FILTER_MORESECTION")));
      header->setSelectionStyle(views::TableViewCellSelectionStyle::None);
      s->addItem(header);
    }
  }
  std::weak_ptr<KLTBookListViewModel> weak = weak_from_this();
  for (const auto& book : books) {
    auto row = std::make_shared<KLTExerciseBookCellItem>();
    row->setDatasource(book);
    // The cell highlights the words of this key in the name. In filter mode the key is empty and
    // the name stays plain.
    row->searchKey = key;
    row->selectionHandler = [weak](const std::shared_ptr<views::TableFormItem>& item) {
      item->deselectRow(true);
      if (auto self = weak.lock()) self->gotoBookDetail(item->datasource().jsonOrNull());
    };
    s->addItem(row);
  }
  if (auto tv = table()) tv->reloadData();
}

// Set anew after each good reply. The text is captured by value, so the next page is asked for
// with the text that brought the current one.
void KLTBookListViewModel::addLoadMore(const std::optional<std::string>& text) {
  auto tv = table();
  if (!tv) return;
  std::weak_ptr<KLTBookListViewModel> weak = weak_from_this();
  KPRefresh::addRefreshNewBlock(*tv, nullptr, [weak, text] {
    if (auto self = weak.lock()) self->loadMoreBooks(text);
  });
}

void KLTBookListViewModel::removeLoadMore() {
  if (auto tv = table()) KPRefresh::addRefreshNewBlock(*tv, nullptr, nullptr);
}

void KLTBookListViewModel::addFeedbackItem() {
  auto s = section();
  if (!s) return;
  // The feedback row stands last, so looking at the last row is enough to keep it from being added
  // twice.
  if (!s->items().empty() && std::dynamic_pointer_cast<KLTExerciseFootItem>(s->items().back())) return;
  auto foot = std::make_shared<KLTExerciseFootItem>();
  foot->setSelectionStyle(views::TableViewCellSelectionStyle::None);
  std::weak_ptr<KLTBookListViewModel> weak = weak_from_this();
  foot->clickHandler = [weak](const std::shared_ptr<KLTExerciseFootItem>&) {
    auto self = weak.lock();
    if (!self) return;
    // The class is looked up at the tap, not when the row is made.
    auto c = self->clazz();
    routes::FeedbackChat chat;
    chat.classId = c ? c->oid() : std::nullopt;
    chat.from = 10;
    self->push(routes::screen(chat));
  };
  s->addItem(foot);
  if (auto tv = table()) tv->reloadData();
}

void KLTBookListViewModel::removeFeedbackItem() {
  auto s = section();
  if (s && !s->items().empty() && std::dynamic_pointer_cast<KLTExerciseFootItem>(s->items().back()))
    s->removeItem(s->items().back());
}

// Does nothing when the view model has no controller or the controller is in no navigation
// controller.
void KLTBookListViewModel::push(const std::shared_ptr<views::ViewController>& screen) {
  auto owner = controller();
  if (auto navigation = owner ? owner->navigationController() : nullptr) navigation->pushViewController(screen, true);
}

void KLTBookListViewModel::gotoBookDetail(const Json& book) {
  auto content = std::make_shared<KLTHomeworkContentController>();
  content->setClassObj(clazz());
  content->bookModel = book;
  std::weak_ptr<KLTBookListViewModel> weak = weak_from_this();
  // Looks up this view model's own callback when an attachment arrives, so a callback set after
  // the push still gets it. The weak pointer lets the chapter screen outlive the list.
  content->selectedHomeworkAttachements = [weak](const Json& attachment) {
    auto self = weak.lock();
    if (self && self->selectedHomeworkAttachements) self->selectedHomeworkAttachements(attachment);
  };
  push(content);
}
