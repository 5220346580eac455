#pragma once
// The topic list of a chapter: the chapter's own topics, or each of its last-level chapters followed by its
// topics, each row with a selection button; a topic row opens the topic pages; the publish button (enabled while a
// topic of this chapter is selected) asks for the working time and publishes the whole book's selection. The tree
// is the chapter screen's own: choices made here show there.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/ViewModels.h"
#include "homework/KLTHomeworkPublishing.h"
#include "platform/foundation/Json.h"
#include "platform/views/Button.h"
#include "platform/views/TableFormManager.h"
#include "store/KLTBookCharpterModel.h"
#include "store/KLTClass.h"
#include "ui/KLTBaseViewController.h"

class KLTBookCharpterItem;

class KLTHomeworkTopicListViewModel : public KLTViewModel,
                                      public std::enable_shared_from_this<KLTHomeworkTopicListViewModel> {
 public:
  KLTClassEntityPtr classObj;
  foundation::Json bookModel;
  KLTBookCharpterModelPtr bookCharpterModel, charpterModel;
  std::function<void(const foundation::Json& attachment)> selectedHomeworkAttachements;

  std::shared_ptr<views::TableView> table;
  std::shared_ptr<views::TableFormManager> tableManager;
  std::shared_ptr<views::Button> btnPublish;
  std::vector<KLTBookCharpterModelPtr> bookCharpters;
  std::vector<std::string> selectTopics;

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void loadSelectTopics();
  std::vector<KLTBookCharpterModelPtr> loadAllTopics();
  void gotoTopicDetail(const KLTBookCharpterModelPtr& topic);
  // "Invite_Homework_time", then the pop-up on its first entry (5 minutes).
  std::shared_ptr<KLTTimeChoiceView> showTimeChoice();
  std::optional<foundation::Json> requestPublish(std::int64_t minutes);

 private:
  void charpterData(const std::vector<KLTBookCharpterModelPtr>& nodes, views::TableFormSection& section);
  std::shared_ptr<KLTBookCharpterItem> charpterItem(const KLTBookCharpterModelPtr& node, bool topic);
  std::shared_ptr<KLTHomeworkPublisher> publisher();

  std::shared_ptr<KLTHomeworkPublisher> publisher_;
};

class KLTHomeworkTopicListController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTHomeworkTopicListController"; }
  ~KLTHomeworkTopicListController() override;

  KLTClassEntityPtr classObj;
  foundation::Json bookModel;
  KLTBookCharpterModelPtr bookCharpterModel, charpterModel;
  std::function<void(const foundation::Json& attachment)> selectedHomeworkAttachements;

  void loadView() override;
  void viewDidLoad() override;
  const std::shared_ptr<KLTHomeworkTopicListViewModel>& contentViewModel() const { return contentViewModel_; }

 private:
  std::shared_ptr<KLTViewModelManager> modelManager_;
  std::shared_ptr<KLTHomeworkTopicListViewModel> contentViewModel_;
};
