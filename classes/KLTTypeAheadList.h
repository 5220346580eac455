#pragma once
// The paging of a type-ahead suggestion list (the school and class-name rows of the class edit screen and of the
// older creation form): one section of rows on a table given later, a load-more footer without a pull-down header,
// the last page asked for and the text the list belongs to.
//
// Every edit starts a new search (page 0, rows removed, the footer's load-more started, which asks for page 1);
// each pull asks for the next page; a failure takes the counter back by one; a reply for an older text is dropped.
// While a page is loading the footer cannot start again, so a text typed meanwhile would wait for the next pull:
// when a request ends for a text that is no longer the latest, the newest text's first page is asked for at once.
//
// Two options change this for a list that asks for every text as it is typed (the creation steps' lists):
// `startsAtOnce` asks for a new text's first page at once, beside a page still loading for an older text (whose
// reply is then dropped), so nothing waits for the footer; `fullPage` offers the footer only after a page of that
// many rows and takes it away after a shorter one.
//
// Before a table is bound, a new search only records the text and resets the page. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/views/ScrollView.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"

class KLTTypeAheadList : public std::enable_shared_from_this<KLTTypeAheadList> {
 public:
  using Reply = std::function<void(const foundation::Json& reply)>;
  using Failure = std::function<void()>;
  // Sends one page's request for the text; exactly one of the two blocks is called (a request that cannot be sent
  // fails at once).
  std::function<void(const std::string& key, std::int32_t page, Reply reply, Failure failure)> request;
  // A page of the latest text arrived: the reply itself (the owner picks its list and appends rows).
  std::function<void(const foundation::Json& reply)> onPage;
  // Extra cell mappings for the manager made on the first bind (plain items always show KLTKeywordCell).
  std::function<void(views::TableFormManager& manager)> mapCells;
  // A new search asks for its first page itself, at once, instead of starting the footer.
  bool startsAtOnce = false;
  // When above 0, the footer is there only after a page of at least this many rows: not at the bind, and a shorter
  // page (an empty one, a reply without rows) takes it away.
  std::size_t fullPage = 0;

  static std::shared_ptr<KLTTypeAheadList> make() { return std::make_shared<KLTTypeAheadList>(); }

  // Makes the manager on the table at the first call (later calls make the manager that table's data source and
  // delegate again; the rows stay), then gives the table its load-more footer.
  void bind(const std::shared_ptr<views::TableView>& table);
  // A new search for `key`; with `ask` false (a text with nothing to look for) it only records the text and removes
  // the rows.
  void loadNew(const std::string& key, bool ask = true);
  // Takes `key` as the latest text without a search (a chosen row wrote it into the field): rows and page stay, and
  // the replies for the text before are dropped.
  void setSearchKey(const std::string& key);
  // The footer's pull: the next page of the latest text.
  void loadMore();

  const std::string& searchKey() const { return searchKey_; }
  std::int32_t page() const { return page_; }
  const std::shared_ptr<views::TableFormManager>& manager() const { return manager_; }
  std::shared_ptr<views::TableFormSection> section() const;
  void removeAllRows();
  // Adds a page's rows (with `fullPage`, the footer follows their number).
  void appendRows(const std::vector<std::shared_ptr<views::TableFormItem>>& rows);

 private:
  void load(const std::string& key, std::int32_t page);
  void ended(const std::string& key);
  // Gives the table its load-more footer, or takes it away.
  void offerMore(views::TableView& table, bool more);

  std::string searchKey_;
  // Whether the latest text is one to ask for (a text set without a search is not).
  bool searchAsks_ = false;
  std::int32_t page_ = 0;
  std::shared_ptr<views::TableFormManager> manager_;
  std::weak_ptr<views::TableView> table_;
};

// Keeps a suggestion table as tall as its content, capped at the screen height − 204, and hidden below 30 points:
// the older creation form and the class edit screen place their lists under a field with it.
class KLTSuggestionHeight : public views::ScrollViewObserver {
 public:
  static constexpr double kMinimum = 30;
  static double cap();
  // Observes the table from now on (held by the table weakly: keep the returned object).
  static std::shared_ptr<KLTSuggestionHeight> follow(const std::shared_ptr<views::TableView>& table);
  void scrollViewDidChangeGeometry(views::ScrollView& scrollView) override;
  void apply(views::ScrollView& scrollView);
};

// The class-name rule of the class screens: only Latin letters, digits, the CJK ideographs U+4E00–U+9FA5, spaces
// and the brackets "()（）", at least one character.
namespace KLTClassNameRule {
bool matches(const std::string& text);
}
