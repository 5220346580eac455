#pragma once
// The paged list of exercise books of the chooser (filter mode: the filter bar's three choices) and of the search
// screen (search mode: the typed text). Pages of "getBooks" carry the province of the location manager's address;
// in filter mode without a filter the list starts with up to five books recently used for the class; a complete
// list ends with the feedback row. A tapped book opens its chapter screen, whose attachment comes back through
// selectedHomeworkAttachements. Main thread.
//
// Only replies of the latest first page count: each first-page request starts a new generation and replies (and
// failures) of an older one are dropped, so a late reply of a previous filter or text never fills the new list. In
// search mode a reply whose text is not the current one is dropped too, and clearing the text empties the list,
// removes the footer and resets the counters.
//
// A reply without books has none (a header and no rows), and one without a count a total of 0. A first page that
// fails (an error, or books that are no list of book dictionaries or a count that is no number, which adds nothing)
// shows its toast and the failed state over the list, whose button asks for the first page again; a later page
// that fails only tells with the toast, and the load-more control asks again.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frame/ViewModels.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/TableFormManager.h"
#include "store/KLTClass.h"

class KLTBooksService;
class KLTBookFilterViewModel;
class KLTLoadFailedView;
class KLTBookSearchViewModel;

class KLTBookListViewModel : public KLTViewModel, public std::enable_shared_from_this<KLTBookListViewModel> {
 public:
  std::function<void(const foundation::Json& attachment)> selectedHomeworkAttachements;
  std::optional<foundation::Json> address;
  std::weak_ptr<KLTBookSearchViewModel> searchViewModel;
  std::weak_ptr<KLTBookFilterViewModel> filterViewModel;
  bool isSearch = false;
  std::shared_ptr<KLTBooksService> booksService;  // from the container unless a test set it

  void createBookListManager(const std::shared_ptr<views::TableView>& table);
  void viewDidLoad() override;
  void viewDealloc() override;
  void addObserver();
  void destoryObserver();

  void loadMoreBooks(const std::optional<std::string>& text);
  void searchMoreBooks(const std::string& text);
  void loadBooks(const std::optional<std::string>& text, std::int64_t publish, std::int64_t subject,
                 std::int64_t grade, std::int64_t page);

  void addRecentBookItem();
  void addOtherBookItem(const foundation::Json& books, std::int64_t total, const std::optional<std::string>& key);
  void addLoadMore(const std::optional<std::string>& text);
  void removeLoadMore();
  void addFeedbackItem();
  void removeFeedbackItem();
  void gotoBookDetail(const foundation::Json& book);

  const std::shared_ptr<views::TableFormManager>& manager() const { return manager_; }
  std::int32_t currentPage() const { return currentPage_; }
  const std::string& searchKey() const { return searchKey_; }
  // Whether the failed state of a first page shows over the list.
  bool showsFailed() const;
  const std::shared_ptr<KLTLoadFailedView>& failedView() const { return failedView_; }

 private:
  KLTClassEntityPtr clazz() const;
  std::shared_ptr<views::TableFormSection> section() const;
  std::shared_ptr<views::TableView> table() const;
  void push(const std::shared_ptr<views::ViewController>& screen);
  void clearList();
  void loadFailed(const std::string& reason, std::int64_t page);

  std::shared_ptr<views::TableFormManager> manager_;
  std::int32_t currentPage_ = 0;
  std::int32_t receiveBooksCount_ = 0;
  std::string searchKey_;
  std::uint64_t generation_ = 0;  // of the latest first-page request
  std::shared_ptr<KLTLoadFailedView> failedView_;
  rx::Lifetime observers_;
  rx::Lifetime lifetime_;
};
