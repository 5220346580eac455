/*
 * Searches page by page for typed text. loadNew clears the list and reaches loadMore, directly or
 * through the footer; loadMore raises the page and sends the request, and the owner's onPage turns
 * the reply into rows for appendRows. Each request carries its own text, and comparing that with
 * the latest text decides whether its answer counts. A separate observer fits the table's height
 * to its content.
 */
#include "classes/KLTTypeAheadList.h"

#include <algorithm>

#include "frame/StringHelpers.h"
#include "platform/views/Window.h"
#include "ui/KPRefresh.h"

void KLTTypeAheadList::bind(const std::shared_ptr<views::TableView>& table) {
  if (!table) return;
  if (!manager_) {
    manager_ = views::TableFormManager::make(table);
    manager_->addSection(views::TableFormSection::make());
    manager_->mapItemClass("TableFormItem", "KLTKeywordCell");
    if (mapCells) mapCells(*manager_);
  } else {
    table->setDataSource(manager_);
    table->setDelegate(manager_);
  }
  table_ = table;
  table->reloadData();
  if (fullPage == 0) offerMore(*table, true);
}

void KLTTypeAheadList::offerMore(views::TableView& table, bool more) {
  if (!more) {
    KPRefresh::addRefreshNewBlock(table, nullptr, nullptr);
    return;
  }
  std::weak_ptr<KLTTypeAheadList> weak = weak_from_this();
  KPRefresh::addRefreshNewBlock(table, nullptr, [weak] {
    if (auto self = weak.lock()) self->loadMore();
  });
}

std::shared_ptr<views::TableFormSection> KLTTypeAheadList::section() const {
  return manager_ && !manager_->sections().empty() ? manager_->sections().front() : nullptr;
}

void KLTTypeAheadList::removeAllRows() {
  if (auto rows = section()) rows->removeAllItems();
  if (auto table = table_.lock()) table->reloadData();
}

void KLTTypeAheadList::appendRows(const std::vector<std::shared_ptr<views::TableFormItem>>& rows) {
  if (auto list = section()) list->addItems(rows);
  auto table = table_.lock();
  if (!table) return;
  table->reloadData();
  // With fullPage 20, a page of 20 rows keeps the footer and one of 19 removes it.
  if (fullPage > 0) offerMore(*table, rows.size() >= fullPage);
}

void KLTTypeAheadList::loadNew(const std::string& key, bool ask) {
  // The counter holds the last page asked for, so 0 makes the next loadMore ask for page 1. Text
  // and counter are set first because that call reads both.
  page_ = 0;
  searchKey_ = key;
  searchAsks_ = ask;
  removeAllRows();
  auto table = table_.lock();
  if (!ask || !table) return;
  if (startsAtOnce) loadMore();
  else KPRefresh::beginRefreshMore(*table);
}

void KLTTypeAheadList::setSearchKey(const std::string& key) {
  searchKey_ = key;
  searchAsks_ = false;
}

void KLTTypeAheadList::loadMore() {
  page_ += 1;
  load(searchKey_, page_);
}

void KLTTypeAheadList::load(const std::string& key, std::int32_t page) {
  if (!request) return;
  std::weak_ptr<KLTTypeAheadList> weak = weak_from_this();
  request(
      key, page,
      [weak, key](const foundation::Json& reply) {
        auto self = weak.lock();
        if (!self) return;
        // An outdated reply also has to end the footer's refresh, or the footer could not start
        // again.
        self->ended(key);
        if (key == self->searchKey_ && self->onPage) self->onPage(reply);
      },
      [weak, key] {
        auto self = weak.lock();
        if (!self) return;
        const bool current = key == self->searchKey_;
        // If page 3 fails, the counter returns to 2 and the next pull asks for 3 again. An
        // outdated failure leaves it alone, since it now counts pages of another text.
        if (current) self->page_ -= 1;
        self->ended(key);
      });
}

void KLTTypeAheadList::ended(const std::string& key) {
  auto table = table_.lock();
  if (!table) return;
  KPRefresh::endRefresh(*table);
  // The text changed while this page was loading: its new search could not start then, so it starts now (a list
  // that starts its searches at once has asked already).
  if (key != searchKey_ && searchAsks_ && !startsAtOnce) KPRefresh::beginRefreshMore(*table);
}

double KLTSuggestionHeight::cap() { return views::Screen::main().bounds().height() - 64 - 52 - 88; }

std::shared_ptr<KLTSuggestionHeight> KLTSuggestionHeight::follow(const std::shared_ptr<views::TableView>& table) {
  auto observer = std::make_shared<KLTSuggestionHeight>();
  if (table) table->addObserver(observer);
  return observer;
}

void KLTSuggestionHeight::scrollViewDidChangeGeometry(views::ScrollView& scrollView) { apply(scrollView); }

void KLTSuggestionHeight::apply(views::ScrollView& scrollView) {
  // On a 667-point screen the cap is 463, so content of 600 gives 463 and content of 20 hides the
  // table, leaving its frame as it was.
  const double height = std::min(scrollView.contentSize().height, cap());
  if (height < kMinimum) {
    scrollView.setHidden(true);
    return;
  }
  scrollView.setHidden(false);
  auto frame = scrollView.frame();
  // Setting the frame changes the geometry this observer listens to; skipping an equal height
  // keeps it from triggering itself endlessly.
  if (frame.height() != height) scrollView.setFrame(views::Rect(frame.x(), frame.y(), frame.width(), height));
}

namespace KLTClassNameRule {
bool matches(const std::string& text) { return Additional::validateCharacterAppending(text, "()（）"); }
}  // namespace KLTClassNameRule
