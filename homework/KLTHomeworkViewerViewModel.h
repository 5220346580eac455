#pragma once
// The homework viewer's list: it loads one homework ("get_homeworks" for a child, or "get_homeworks_preview" for an
// attachment still being composed), walks its chapter tree in pre-order (each chapter, its sub-chapters with their
// own topics, then the chapter's own topics) and shows one row per node: the book header, chapter rows by depth and
// topic rows, with a 56-point spacer before every unbroken run of topics. Every topic dictionary of the reply becomes
// one shared KLTTopicRecord, handed by reference to its row, the operation panel, the topic pager and the filing flow.
//
// A teacher's topic tap opens the topic pager at that row; a parent's selects the topic for the operation panel
// (onTopicSelectSignal) and scrolls it above the panel; a drag or a tap on another row cancels the selection
// (onTopicCancelSignal). Any row's cannot-do count opens the list of the students who marked the topic.
// A reply without chapters is a homework without any: only the header row. A load that fails (an error, or chapters
// that are no list) covers the screen with the error page and the server's text (kDefaultErrorText without one);
// leaving and opening the homework again loads it again. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/KLTUserType.h"
#include "frame/ViewModels.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Hook.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/IndexPath.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"

class KLTHomeworkService;
class KLTTopicRecord;
class KLTHomeworkTopicItem;
class KLTLoadFailedView;

class KLTHomeworkViewerViewModel : public KLTViewModel,
                                   public std::enable_shared_from_this<KLTHomeworkViewerViewModel> {
 public:
  static constexpr double kSpacerHeight = 56;
  static constexpr double kMarginAfterHeaderOrTopic = 56;
  static constexpr double kMarginAfterChapter = 14;
  static constexpr char kDefaultErrorText[] = "出错啦哈哈哈";

  // Inputs, set before the model is attached.
  KLTUserType userType = KLTUserTypeNone;
  std::optional<std::string> clazz_id, student_id, student_name, homework_id, book_name, message_id;
  bool isPreview = false;
  std::optional<foundation::Json> homeworkattachment;
  // The container's unless set before the model is attached.
  std::shared_ptr<KLTHomeworkService> homeworkService;

  // From the reply.
  std::optional<std::string> subject_label;
  std::uint64_t topic_count = 0;
  // The nodes in display order: chapters as JSON dictionaries, topics as their shared records.
  std::vector<views::DataRecord> nodes;
  // Topic id → its in-notebook entry.
  foundation::Json topicsInReviewBook = foundation::Json::object();

  std::shared_ptr<views::TableView> table;
  std::shared_ptr<views::TableFormManager> tableManager;

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void loadHomeworkContent();
  // Builds nodes and rows from a reply (the model keeps its own copy).
  void initContent(const foundation::Json& reply);

  // Row events.
  void onTopicItemSelect(const std::shared_ptr<KLTHomeworkTopicItem>& item);
  void onOtherItemSelect(const std::shared_ptr<views::TableFormItem>& item);
  // The topic item of each topic tap, for every user type; nothing at subscription; completes with the model.
  rx::Signal<std::shared_ptr<KLTHomeworkTopicItem>> onTopicSelectSignal() const { return topicSelect_.signal(); }
  // Each start of a drag of the list and each tap on a row that is not a topic; completes with the model.
  rx::Signal<rx::Unit> onTopicCancelSignal() const;

  // The topic records of the topic rows, in row order.
  std::vector<std::shared_ptr<KLTTopicRecord>> topicRecords() const;
  std::vector<std::shared_ptr<KLTHomeworkTopicItem>> topicItems() const;
  // Opens the topic pager at the position of this very record among the topic rows.
  void gotoTopicDetail(const std::shared_ptr<KLTTopicRecord>& topic);
  void gotoTopicNotController(const std::shared_ptr<KLTTopicRecord>& topic);
  void scrollToIndex(const views::IndexPath& indexPath);
  void showCoverView(const std::optional<std::string>& text);

  std::shared_ptr<views::TableFormSection> section() const;
  // The list, its footer and its table manager in the controller's view (run by addToViewController).
  void initView();
  void initData();

 private:
  void addObserver();
  void viewCharpter(foundation::Json& node, std::int64_t level);
  void viewTopic(foundation::Json& topic);
  void buildRows();
  void handleReply(const foundation::Json& reply);
  void handleError(const foundation::Error& error);

  rx::Hook<std::shared_ptr<KLTHomeworkTopicItem>> topicSelect_;
  rx::Hook<std::shared_ptr<views::TableFormItem>> otherSelect_;
  rx::Lifetime lifetime_;
};
