#pragma once
// The chapter screen of a book: its top chapters (a chapter with sub-chapters expands into level-2 rows, one with
// topics opens its topic list), whole-chapter selection, and the publish button that asks for the working time and
// hands the homework attachment to selectedHomeworkAttachements. Chapters holding topics already published to the
// class from this book open at load. One tree per load, shared with every topic list opened from here.
// A reply without chapters is a book without any: an empty list and the publish button off. A load that fails (an
// error, or chapters that are no list of chapter dictionaries) shows its toast and, while no tree shows, the failed
// state over the chapters, whose button asks again.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/ViewModels.h"
#include "homework/KLTHomeworkPublishing.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/TableFormManager.h"
#include "store/KLTBookCharpterModel.h"
#include "store/KLTClass.h"
#include "ui/KLTBaseViewController.h"

class KLTBooksService;
class KLTBookCharpterItem;
class KLTLoadFailedView;

class KLTHomeworkContentViewModel : public KLTViewModel,
                                    public std::enable_shared_from_this<KLTHomeworkContentViewModel> {
 public:
  KLTClassEntityPtr classObj;
  foundation::Json bookModel;
  std::function<void(const foundation::Json& attachment)> selectedHomeworkAttachements;
  std::shared_ptr<KLTBooksService> booksService;  // from the container unless a test set it

  std::shared_ptr<views::TableView> table;
  std::shared_ptr<views::TableFormManager> tableManager;
  std::shared_ptr<views::Button> btnPublish;
  KLTBookCharpterModelPtr charpterModel;
  std::vector<std::string> selectTopics;

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void viewWillAppear(bool animated) override;
  void loadBookContent();
  void initCharpterData();
  void loadSelectTopics();
  void onCharpterLevel1Click(const std::shared_ptr<KLTBookCharpterItem>& item);
  void expandCharpterLevel2(const std::shared_ptr<KLTBookCharpterItem>& item);
  void shrinkCharpterLevel2(const std::shared_ptr<KLTBookCharpterItem>& item);
  void onCharpterLevel2Click(const std::shared_ptr<KLTBookCharpterItem>& item);
  void gotoTopicContent(const KLTBookCharpterModelPtr& charpter);
  // The pop-up, turned to its fifth entry (30 minutes).
  std::shared_ptr<KLTTimeChoiceView> showTimeChoice();
  std::optional<foundation::Json> requestPublish(std::int64_t minutes);
  bool showsFailed() const;
  const std::shared_ptr<KLTLoadFailedView>& failedView() const { return failedView_; }

 private:
  void initViews();
  std::shared_ptr<KLTBookCharpterItem> makeItem(const KLTBookCharpterModelPtr& node, bool level1);
  void reloadAll();
  void loadFailed(const std::string& reason);
  std::shared_ptr<KLTHomeworkPublisher> publisher();

  std::shared_ptr<KLTLoadFailedView> failedView_;

  std::shared_ptr<KLTHomeworkPublisher> publisher_;
  rx::Lifetime lifetime_;
};

class KLTHomeworkContentController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTHomeworkContentController"; }
  ~KLTHomeworkContentController() override;

  KLTClassEntityPtr classObj() const { return classObj_; }
  void setClassObj(const KLTClassEntityPtr& clazz) { classObj_ = clazz; }
  foundation::Json bookModel;
  std::function<void(const foundation::Json& attachment)> selectedHomeworkAttachements;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  const std::shared_ptr<KLTHomeworkContentViewModel>& contentViewModel() const { return contentViewModel_; }

 private:
  KLTClassEntityPtr classObj_;
  std::shared_ptr<KLTViewModelManager> manager_;
  std::shared_ptr<KLTHomeworkContentViewModel> contentViewModel_;
};
