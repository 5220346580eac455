#pragma once
// Filing a homework topic into one of a child's review notebooks, with tags. One controller class shown once per
// step, each instance with the view model of its step:
//   step 0 (KLTReviewAddStepChooseNotebook): choose a notebook, pushed by the opener (KLTReviewNoteAddStep1ViewModel);
//   step 1 (KLTReviewAddStepChooseTags): choose tags and save, pushed by step 0 (KLTReviewNoteAddStep2ViewModel);
//   step 2 (KLTReviewAddStepCreateNotebook): create a notebook, presented by step 0 alone in a new navigation
//   controller with a close item (KLTReviewNoteCreateViewModel).
// After a successful save the opener's topic record carries the in-notebook mark and the stack returns to the
// opener. The flow posts no notebook-updated notification.
//
// Opening it: make it, set the entry values (all are read when the view loads), `topicData` to the topic record
// itself, `step` 0 and `fromController` to the opener, then push it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/ViewModels.h"
#include "platform/foundation/Bundle.h"
#include "platform/rx/Subject.h"
#include "platform/views/Button.h"
#include "ui/KLTBaseViewController.h"

class KLTReview_book;
class KLTTopicRecord;
class KLTReviewNoteAddStep1ViewModel;
class KLTReviewNoteAddStep2ViewModel;
class KLTReviewNoteCreateViewModel;

enum KLTReviewAddStep : std::uint64_t {
  KLTReviewAddStepChooseNotebook = 0,
  KLTReviewAddStepChooseTags = 1,
  KLTReviewAddStepCreateNotebook = 2,
};

using KLTReviewBookList = std::vector<std::shared_ptr<KLTReview_book>>;

class KLTReviewNoteAddController : public KLTBaseViewController {
 public:
  // The longest notebook name shown whole in the title of step 1, in characters.
  static constexpr std::size_t kTitleNameLimit = 5;

  std::string className() const override { return "KLTReviewNoteAddController"; }

  std::uint64_t step = KLTReviewAddStepChooseNotebook;
  std::optional<std::string> student_id, student_name, topic_id, book_name, subject_label, homework_id, topic_title,
      review_book_id, review_book_name, message_id, clazz_id;
  // The opener's own topic record; marked after a successful save.
  std::shared_ptr<KLTTopicRecord> topicData;
  // The controller the flow returns to after a successful save (held weakly: the flow never keeps it).
  std::weak_ptr<views::ViewController> fromController;

  // Step 2 only: the notebook list of step 0. The create step adds a created notebook as an insertion at the end:
  // the property then holds a new list (the old entries, then the notebook), and reviewBooksInsertions() sends a
  // list holding only the new notebook. The list step 0 handed over is not changed.
  const KLTReviewBookList& reviewBooks() const { return reviewBooks_; }
  void setReviewBooks(KLTReviewBookList books) { reviewBooks_ = std::move(books); }
  void insertReviewBook(const std::shared_ptr<KLTReview_book>& book);
  // The inserted notebooks, one list per insertion; nothing at subscription; completes with the controller.
  rx::Signal<KLTReviewBookList> reviewBooksInsertions() const { return insertions_.signal(); }

  const std::shared_ptr<KLTViewModelManager>& modelManager() const { return modelManager_; }
  std::shared_ptr<KLTReviewNoteAddStep1ViewModel> addStep1ViewModel;
  std::shared_ptr<KLTReviewNoteAddStep2ViewModel> addStep2ViewModel;
  std::shared_ptr<KLTReviewNoteCreateViewModel> createViewModel;

  ~KLTReviewNoteAddController() override;
  // A root view that keeps every step view pinned to its four edges.
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems() override;
  void showTitle();
  void registerViewModel();

 private:
  KLTReviewBookList reviewBooks_;
  rx::Subject<KLTReviewBookList> insertions_;
  std::shared_ptr<KLTViewModelManager> modelManager_;
};

// Shared by the steps.
namespace KLTReviewAdd {
// The main bundle's text for a key.
using foundation::localized;
// The first `limit` characters of `text` followed by `ellipsis` when it is longer (never half a character).
std::string cut(const std::string& text, std::size_t limit, const std::string& ellipsis);
// A new bar button of the step's right item: 56 × 44 pt, blue title (grey while disabled), 14 pt.
std::shared_ptr<views::Button> makeBarButton(const std::string& title, std::function<void()> action);
// The items for a right bar button: a −14 pt fixed space and the button.
std::vector<std::shared_ptr<views::BarButtonItem>> barItems(const std::shared_ptr<views::Button>& button);
// The step's view goes into its controller's view (which keeps it on all four edges) and becomes the model's view.
void attachStepView(KLTViewModel& model, const std::shared_ptr<views::View>& view);
}  // namespace KLTReviewAdd
