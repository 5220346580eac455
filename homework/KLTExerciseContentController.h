#pragma once
// A second screen for choosing a book's topics, which no screen of the app opens yet: the chapter tree as one
// indented list whose rows open in place (a chapter with topics opens into a grid of numbered topic buttons, five a
// line), topics published before for the class drawn grey, the count "共 n 题" and the send button that publishes
// through the time choice. Whoever presents it sets classObj, bookModel and selectedHomeworkAttachements.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "homework/KLTTimeChoiceView.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/TableView.h"
#include "store/KLTBookCharpterModel.h"
#include "store/KLTClass.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KPBaseTableViewCell.h"

class KPSeperatorView;
class KLTBooksService;

inline constexpr char KLTNotificationTableViewReloadData[] = "KLTNotificationTableViewReloadData";

// A chapter row: indent 14 per level, arrow, title, page, selection button and, for an open chapter with topics,
// its grid of topic buttons (tag 4113 + index, check mark tag 8209).
class KLTCharpterCell : public KPBaseTableViewCell {
 public:
  static constexpr std::int64_t kTopicTag = 4113;
  static constexpr std::int64_t kMarkTag = 8209;
  explicit KLTCharpterCell(views::TableViewCellStyle style = views::TableViewCellStyle::Default,
                           std::string reuseIdentifier = "KLTCharpterCell");
  std::string className() const override { return "KLTCharpterCell"; }
  void awakeFromNib() override;
  void layoutSubviews() override;

  void setLevel(std::uint64_t level);
  void setDatasource(const KLTBookCharpterModelPtr& node);
  void setIsExpand(bool expand, bool animated);
  void setArrowDown();
  void setArrowUp();
  void addExercise();
  void removeExercise();
  void exerciseSelected(views::Button& button);
  // 44, or for an open chapter with topics: lines of five × 44 + 51.
  static double cellHeight(const KLTBookCharpterModel& node);

  std::shared_ptr<views::ImageView> ivArrow;
  double layoutIndent = 0;
  std::shared_ptr<views::View> vExercise;
  std::shared_ptr<KPSeperatorView> vSp;
  std::shared_ptr<views::Label> labName, labPage;
  std::shared_ptr<views::Button> btnSelection;
  views::AffineTransform initTransform;
  std::uint64_t level = 0;
  KLTBookCharpterModelPtr node() const { return node_; }

 private:
  KLTBookCharpterModelPtr node_;
};

class KLTExerciseContentController : public KLTBaseViewController,
                                     public views::TableViewDataSource,
                                     public views::TableViewDelegate,
                                     public KLTTimeChoiceViewDelegate {
 public:
  std::string className() const override { return "KLTExerciseContentController"; }
  ~KLTExerciseContentController() override;

  KLTClassEntityPtr classObj;
  foundation::Json bookModel;
  std::function<void(const foundation::Json& attachment)> selectedHomeworkAttachements;
  std::shared_ptr<KLTBooksService> booksService;  // from the container unless a test set it

  std::shared_ptr<views::TableView> table;
  std::shared_ptr<views::Button> btnSend;
  std::shared_ptr<views::Label> labExerciseCount;
  std::optional<std::string> bookId;
  std::vector<KLTBookCharpterModelPtr> nodes;
  std::vector<KLTBookCharpterModelPtr> displayDatasources;
  std::int64_t selectedCount = 0;
  std::vector<KLTBookCharpterModelPtr> selectedTopics;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void pop() override;

  void requestBookContent();
  void updatePublishedModel();
  static bool checkIsPublished(const KLTBookCharpterModelPtr& node, const std::vector<std::string>& topicIds);

  std::int64_t numberOfRows(views::TableView&, std::int64_t section) override;
  std::shared_ptr<views::TableViewCell> cellForRow(views::TableView&, const views::IndexPath& indexPath) override;
  double heightForRow(views::TableView&, const views::IndexPath& indexPath) override;
  void didSelectRow(views::TableView&, const views::IndexPath& indexPath) override;

  void updateCellWithModel(KLTCharpterCell& cell, const KLTBookCharpterModelPtr& node);
  void expandOrShrink(const views::IndexPath& indexPath, bool isAll);
  views::IndexPath expandAtIndexPath(const views::IndexPath& indexPath, const KLTBookCharpterModelPtr& node,
                                     bool isAll);
  void shrinkAtIndexPath(const views::IndexPath& indexPath, const KLTBookCharpterModelPtr& node);
  void onExpandHeadClick(const KLTBookCharpterModelPtr& node);
  void didSelectedExercise();
  void updateSelectExerciseInfo();
  static std::vector<KLTBookCharpterModelPtr> selectedExercise(const KLTBookCharpterModelPtr& node);
  void selectedExerciseNum(std::int64_t count);
  void onSendClick();
  std::shared_ptr<KLTTimeChoiceView> showTimeChoice();
  void timeChoiceDidSendWithTime(KLTTimeChoiceView& view, std::int64_t minutes) override;
  std::optional<foundation::Json> requestPublish(std::int64_t minutes);

 private:
  void initViews();
  KLTCharpterCell* visibleCell(const KLTBookCharpterModelPtr& node) const;
  std::optional<std::size_t> rowOf(const KLTBookCharpterModelPtr& node) const;

  std::weak_ptr<KLTTimeChoiceView> pendingChoice_;
  std::optional<foundation::ObserverToken> reloadObserver_;
  rx::Lifetime lifetime_;
};
