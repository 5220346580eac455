/*
 * Fetches one homework as a JSON tree and shows it as a flat table of book header, chapter and
 * topic rows. The reply is walked depth first into `nodes`, which `buildRows` then turns into
 * table items, so the walk has to finish before the rows are made. Each topic is one shared
 * record, held by its node and by its row and handed on to the detail page, and it is recognised
 * there by pointer. Taps come back through the items' handlers, which open other pages or fire the
 * selection signals. A failed load covers the view with an error page instead.
 */
#include "homework/KLTHomeworkViewerViewModel.h"

#include <cmath>

#include "api/ErrorMessages.h"
#include "api/KLTHomeworkService.h"
#include "homework/KLTHomeworkTopicDetailController.h"
#include "homework/KLTHomeworkViewerRows.h"
#include "homework/KLTTopicNotUserController.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/views/NavigationController.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "store/KLTTopic.h"
#include "store/KLTUserEntity.h"
#include "ui/KPPromptUtil.h"

using foundation::Json;
namespace json = foundation::json;
using KLTHomeworkText::localized;

namespace {

// Height of the strip kept free at the bottom of the table. The blank footer and `scrollToIndex`
// must use the same value: the footer adds the extra content that lets even the last row be
// scrolled up above the strip.
constexpr double kPanelHeight = 172;

// Anything but an object with at least one key counts as empty, so text, numbers and arrays are
// skipped too. The walk relies on this, because it writes keys into every node that passes.
bool isEmptyNode(const Json& node) { return node.is_null() || (node.is_object() && node.empty()) || !node.is_object(); }

}  // namespace

// The order matters: the observer and the rows need the table manager from `initView`, and
// `initData` must clear the old state before the request goes out. A service that was set
// beforehand is kept; otherwise it comes from the container.
void KLTHomeworkViewerViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  if (!homeworkService) homeworkService = di::getBeanFromDIContainer<KLTHomeworkService>();
  initView();
  initData();
  addObserver();
  loadHomeworkContent();
}

void KLTHomeworkViewerViewModel::initView() {
  auto c = controller();
  table = std::make_shared<views::TableView>(c->view()->bounds());
  table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  auto footer = std::make_shared<views::View>(views::Rect(0, 0, KLTHomeworkText::screenWidth(), kPanelHeight));
  table->setTableFooterView(footer);
  c->view()->addSubview(table);
  KLTHomeworkLayout::fill(*c->view(), table);
  setView(table);
  tableManager = views::TableFormManager::make(table);
  // Each pair ties the `className()` text of an item to that of its cell, so renaming a class on
  // one side means changing the text here as well.
  tableManager->mapItemClass("KLTHomeworkCharpterLevel0Item", "KLTHomeworkCharpterLevel0");
  tableManager->mapItemClass("KLTHomeworkCharpterLevel1Item", "KLTHomeworkCharpterLevel1");
  tableManager->mapItemClass("KLTHomeworkCharpterLevel2Item", "KLTHomeworkCharpterLevel2");
  tableManager->mapItemClass("KLTHomeworkCharpterLevel3Item", "KLTHomeworkCharpterLevel3");
  tableManager->mapItemClass("KLTHomeworkTopicItem", "KLTHomeworkTopic");
  tableManager->mapItemClass("KLTTableEmptyItem", "KLTTableEmptyCell");
  tableManager->addSection(views::TableFormSection::make());
}

void KLTHomeworkViewerViewModel::initData() {
  nodes.clear();
  topicsInReviewBook = Json::object();
}

// Valid only after `initView`, which adds the one section that holds all rows.
std::shared_ptr<views::TableFormSection> KLTHomeworkViewerViewModel::section() const {
  return tableManager->sections().front();
}

// Fires when the user starts dragging the table or taps a row that is not a topic, the two actions
// that end a topic selection.
rx::Signal<rx::Unit> KLTHomeworkViewerViewModel::onTopicCancelSignal() const {
  auto drags = tableManager->scrollViewWillBeginDraggingSignal().map([](views::ScrollView*) { return rx::unit; });
  auto others = otherSelect_.signal().map([](const std::shared_ptr<views::TableFormItem>&) { return rx::unit; });
  return rx::Signal<rx::Unit>::merge({drags, others});
}

// For parents a tapped topic row is also scrolled clear of the bottom strip; for other users
// nothing is subscribed. The subscription lives in `lifetime_`, so it holds the view model weakly.
void KLTHomeworkViewerViewModel::addObserver() {
  if (userType != KLTUserTypeParent) return;
  std::weak_ptr<KLTHomeworkViewerViewModel> weak = weak_from_this();
  lifetime_ += tableManager->didSelectRowSignal().subscribe([weak](const views::IndexPath& indexPath) {
    if (auto self = weak.lock()) self->scrollToIndex(indexPath);
  });
}

void KLTHomeworkViewerViewModel::loadHomeworkContent() {
  nodes.clear();
  std::weak_ptr<KLTHomeworkViewerViewModel> weak = weak_from_this();
  rx::Signal<Json> request;
  if (isPreview && homeworkattachment) {
    std::string attachment;
    try {
      // Written out before the progress indicator starts, so the early return on failure leaves no
      // indicator running.
      attachment = homeworkattachment->dump(2);
    } catch (const std::exception&) {
      KPPromptUtil::prompt()->showToast(localized("TEXT_UNKNOW_ERROR"));
      return;
    }
    KPPromptUtil::prompt()->startProgress(std::string());
    request = homeworkService->get_homeworks_preview(attachment);
  } else {
    KPPromptUtil::prompt()->startProgress(std::string());
    request = homeworkService->get_homeworks(homework_id, student_id);
  }
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  request.take(1).subscribe(
      [weak](const Json& reply) {
        if (auto self = weak.lock())
          self->handleReply(reply);
        else
          KPPromptUtil::prompt()->stopProgress();
      },
      [weak](const foundation::Error& error) {
        if (auto self = weak.lock())
          self->handleError(error);
        else
          KPPromptUtil::prompt()->stopProgress();
      });
}

void KLTHomeworkViewerViewModel::handleReply(const Json& reply) {
  KPPromptUtil::prompt()->stopProgress();
  // A reply without chapters is a homework without any; chapters of another kind make a bad reply.
  if (json::listAt(reply, "content_children").wrong())
    return showCoverView(KPAddition::badReplyError().description);
  initContent(reply);
}

void KLTHomeworkViewerViewModel::handleError(const foundation::Error& error) {
  KPPromptUtil::prompt()->stopProgress();
  showCoverView(KPAddition::errorMessage(error));
}

// A missing or empty message falls back to the default text, so the error page is not left blank.
// Does nothing once the controller has gone.
void KLTHomeworkViewerViewModel::showCoverView(const std::optional<std::string>& message) {
  auto c = controller();
  if (!c) return;
  const std::string shown = message && !message->empty() ? *message : std::string(kDefaultErrorText);
  KLTErrorPage::showErrorImage(*c->view(), std::nullopt, shown);
}

// Works on a copy because the walk writes its own keys into the tree. A reply that is not an
// object becomes an empty one, which gives no nodes and so an empty table without even a header.
void KLTHomeworkViewerViewModel::initContent(const Json& replyIn) {
  Json reply = replyIn.is_object() ? replyIn : Json::object();
  subject_label = json::textValue(reply, "subject_label");
  book_name = json::textValue(reply, "book_name");
  nodes.clear();
  // Indexed by topic id before the walk, since `viewTopic` looks its topic up here. If an id comes
  // twice, the later entry wins.
  for (const auto& entry : json::listAt(reply, "in_review_book_topic_ids").value()) {
    if (!entry.is_object()) continue;
    const std::string id = json::textValue(entry, "topic_id").value_or("");
    if (!id.empty()) topicsInReviewBook[id] = entry;
  }
  if (!reply.empty()) viewCharpter(reply, 0);
  buildRows();
  table->reloadData();
}

// Adds the node, then the subtrees of its child chapters, then its own topics. A book with chapter
// A, where A holds a subchapter A1 with topic t1 and a topic t2 of its own, gives book (0), A (1),
// A1 (2), t1, t2. The level comes from the depth of the walk and replaces any `level` in the
// reply.
void KLTHomeworkViewerViewModel::viewCharpter(Json& node, std::int64_t level) {
  if (isEmptyNode(node)) return;
  node["level"] = level;
  node["isTopic"] = false;
  node["pid"] = json::nonNullValue(node, "oid").value_or(Json());
  // The chapter's own row, without its children (they get rows of their own).
  Json row = node;
  row.erase("content_children");
  row.erase("topics");
  nodes.emplace_back(row);
  if (json::listAt(node, "content_children").ok())
    for (auto& child : node["content_children"]) viewCharpter(child, level + 1);
  if (json::listAt(node, "topics").ok())
    for (auto& topic : node["topics"]) viewTopic(topic);
}

// Completes the topic's dictionary before the record is made from it: the review book entry if its
// id is listed, and the title taken from `stem_txt`, or null without one. The count goes up only
// for topics that get a record.
void KLTHomeworkViewerViewModel::viewTopic(Json& topic) {
  if (isEmptyNode(topic)) return;
  topic["isTopic"] = true;
  const std::string oid = json::textValue(topic, "oid").value_or("");
  if (!oid.empty() && topicsInReviewBook.contains(oid)) topic["review_book"] = topicsInReviewBook[oid];
  topic["pid"] = json::nonNullValue(topic, "oid").value_or(Json());
  topic["title"] = json::nonNullValue(topic, "stem_txt").value_or(Json());
  ++topic_count;
  nodes.emplace_back(KLTTopicRecord::make(topic));
}

// Rebuilds the section from `nodes`. For book, chapter, t1, t2, chapter the rows are header,
// chapter with the large margin, spacer, t1 marked first, t2, chapter with the large margin; a
// chapter directly below another chapter gets the small one.
void KLTHomeworkViewerViewModel::buildRows() {
  auto sec = section();
  sec->removeAllItems();
  std::weak_ptr<KLTHomeworkViewerViewModel> weak = weak_from_this();
  auto otherHandler = [weak](const std::shared_ptr<views::TableFormItem>& item) {
    if (auto self = weak.lock()) self->onOtherItemSelect(item);
  };
  // Looks at the last row added, not the last node. A spacer is never found here, because its
  // topic is added right after it.
  auto lastIsTopicOrHeader = [&] {
    if (sec->items().empty()) return false;
    const auto& last = sec->items().back();
    return std::dynamic_pointer_cast<KLTHomeworkTopicItem>(last) ||
           std::dynamic_pointer_cast<KLTHomeworkCharpterLevel0Item>(last);
  };
  for (const auto& node : nodes) {
    if (auto topic = node.object<KLTTopicRecord>()) {
      // A run of topics starts wherever the row above is not a topic, the header included. Only
      // that first topic gets a spacer above it and `isFirst`.
      const bool afterTopic = !sec->items().empty() &&
                              std::dynamic_pointer_cast<KLTHomeworkTopicItem>(sec->items().back()) != nullptr;
      if (!afterTopic) {
        auto spacer = std::make_shared<KLTTableEmptyItem>();
        spacer->setCellHeight(kSpacerHeight);
        spacer->setSelectionStyle(views::TableViewCellSelectionStyle::None);
        spacer->selectionHandler = otherHandler;
        sec->addItem(spacer);
      }
      auto item = std::make_shared<KLTHomeworkTopicItem>();
      item->setDatasource(topic);
      item->studentId = student_id;
      item->isFirst = !afterTopic;
      item->setSelectionStyle(views::TableViewCellSelectionStyle::None);
      // The handler sits in an item that the view model owns through its table manager, so a
      // strong capture would keep both alive for good. The row arrives as an argument for the same
      // reason.
      item->selectionHandler = [weak](const std::shared_ptr<views::TableFormItem>& row) {
        if (auto self = weak.lock()) self->onTopicItemSelect(std::dynamic_pointer_cast<KLTHomeworkTopicItem>(row));
      };
      item->onProblemHandler = [weak](const std::shared_ptr<KLTHomeworkTopicItem>& row) {
        if (auto self = weak.lock()) self->gotoTopicNotController(row->record());
      };
      sec->addItem(item);
      continue;
    }
    const auto level = json::int64Value(node.valueForKeyPath("level")).value_or(0);
    std::shared_ptr<views::TableFormItem> item;
    if (level == 0) {
      auto header = std::make_shared<KLTHomeworkCharpterLevel0Item>();
      // Already the total for the whole homework, though the header is the first row, because the
      // walk has counted every topic by now.
      header->topic_count = topic_count;
      item = header;
    } else {
      std::shared_ptr<KLTHomeworkCharpterItem> chapter;
      // Levels 3 and deeper share one row kind.
      if (level == 1)
        chapter = std::make_shared<KLTHomeworkCharpterLevel1Item>();
      else if (level == 2)
        chapter = std::make_shared<KLTHomeworkCharpterLevel2Item>();
      else
        chapter = std::make_shared<KLTHomeworkCharpterLevel3Item>();
      chapter->marginTop = lastIsTopicOrHeader() ? kMarginAfterHeaderOrTopic : kMarginAfterChapter;
      item = chapter;
    }
    item->setDatasource(node);
    item->setSelectionStyle(views::TableViewCellSelectionStyle::None);
    item->selectionHandler = otherHandler;
    sec->addItem(item);
  }
}

// A teacher goes straight to the detail page and the row is deselected; for other users the tap
// only fires the signal. The signal fires for teachers too, after the push. A row that failed the
// cast arrives as null and is ignored.
void KLTHomeworkViewerViewModel::onTopicItemSelect(const std::shared_ptr<KLTHomeworkTopicItem>& item) {
  if (!item) return;
  if (userType == KLTUserTypeTeacher) {
    device::Analytics::shared().event("titlelist-lookanswer");
    gotoTopicDetail(item->record());
    item->deselectRow(true);
  }
  topicSelect_(item);
}

void KLTHomeworkViewerViewModel::onOtherItemSelect(const std::shared_ptr<views::TableFormItem>& item) {
  otherSelect_(item);
}

std::vector<std::shared_ptr<KLTHomeworkTopicItem>> KLTHomeworkViewerViewModel::topicItems() const {
  std::vector<std::shared_ptr<KLTHomeworkTopicItem>> out;
  for (const auto& item : section()->items())
    if (auto topic = std::dynamic_pointer_cast<KLTHomeworkTopicItem>(item)) out.push_back(topic);
  return out;
}

std::vector<std::shared_ptr<KLTTopicRecord>> KLTHomeworkViewerViewModel::topicRecords() const {
  std::vector<std::shared_ptr<KLTTopicRecord>> out;
  for (const auto& item : topicItems()) out.push_back(item->record());
  return out;
}

// Passes on all topics in row order with the position of the tapped one, so tapping the second of
// three gives index 1. Spacers and chapters do not count. A record that is not among the rows
// leaves the index at 0.
void KLTHomeworkViewerViewModel::gotoTopicDetail(const std::shared_ptr<KLTTopicRecord>& topic) {
  auto c = controller();
  if (!topic || !c || !c->navigationController()) return;
  const auto records = topicRecords();
  // The tapped record itself, not the first one equal to it: two topics may hold the same dictionary.
  std::uint64_t index = 0;
  std::vector<views::DataRecord> topics;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i] == topic) index = i;
    topics.emplace_back(records[i]);
  }
  if (userType == KLTUserTypeTeacher) device::Analytics::shared().event("Tclickanswer");
  auto detail = std::make_shared<KLTHomeworkTopicDetailController>();
  detail->topics = std::move(topics);
  detail->mode = KLTTopicDetailModeHomework;
  detail->index = index;
  detail->userType = userType;
  detail->student_id = student_id;
  detail->student_name = student_name;
  detail->homework_id = homework_id;
  detail->clazz_id = clazz_id;
  detail->message_id = message_id;
  detail->book_name = book_name;
  detail->subject_label = subject_label;
  detail->topicData = userType == KLTUserTypeParent ? topic : nullptr;
  c->navigationController()->pushViewController(detail, true);
}

void KLTHomeworkViewerViewModel::gotoTopicNotController(const std::shared_ptr<KLTTopicRecord>& topic) {
  auto c = controller();
  if (!topic || !c || !c->navigationController()) return;
  device::Analytics::shared().event("classundone");
  auto list = std::make_shared<KLTTopicNotUserController>();
  list->userType = userType;
  list->classId = clazz_id;
  list->homeworkId = homework_id;
  list->topicId = json::textValue(KLTTopic::oid(*topic)).value_or("");
  list->topicTitle = json::textValue(KLTTopic::title(*topic)).value_or("");
  c->navigationController()->pushViewController(list, true);
}

// Scrolls so that the tapped topic's bottom edge rests on top of the bottom strip. With a table
// 667 high and a row at 900 that is 60 high, the target is 900 - (667 - 172 - 60) = 465, which
// puts the row's bottom at 960 - 465 = 495, just where the strip begins. A row at 300 gives -135,
// and the table stays where it is.
void KLTHomeworkViewerViewModel::scrollToIndex(const views::IndexPath& indexPath) {
  auto item = tableManager->itemAt(indexPath);
  if (!std::dynamic_pointer_cast<KLTHomeworkTopicItem>(item)) return;
  const auto rect = table->rectForRow(indexPath);
  const double target =
      rect.y() - (std::ceil(table->bounds().height()) - kPanelHeight - std::ceil(rect.height()));
  if (target > 0) table->setContentOffset(views::Point{0, target}, true);
}
