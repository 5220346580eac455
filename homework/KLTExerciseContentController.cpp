/*
 * Shows a book's chapter tree as a flat table, lets the user pick topics and turns the picks into
 * a homework attachment. The loaded tree stays in nodes, while displayDatasources holds the rows
 * now visible; expanding and shrinking insert and erase entries there in step with the table.
 * Selection lives in the tree's nodes: a tap on a topic changes its node and posts a notification,
 * on which the screen reloads and recounts. Sending asks for a time first, then builds the
 * attachment, records the topic ids locally and calls selectedHomeworkAttachements. On the next
 * load of the book those ids grey out what was already published.
 */
#include "homework/KLTExerciseContentController.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "api/ErrorMessages.h"
#include "api/KLTBooksService.h"
#include "frame/CollectionHelpers.h"
#include "homework/KLTBookCharpterRows.h"
#include "homework/KLTBookEntity.h"
#include "homework/KLTHomeworkPublishing.h"
#include "homework/KLTHomeworkViewerRows.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Storyboard.h"
#include "store/KLTLocalEntity.h"
#include "store/KLTMessage.h"
#include "store/KLTSignedInUser.h"
#include "ui/KLTAlertView.h"
#include "ui/KLTColor.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPSeperatorView.h"

using foundation::Json;
namespace json = foundation::json;
using KLTBookRecord::splitIds;
using KLTHomeworkText::localized;
using views::Rect;

namespace {

const views::Color kDark = views::Color::rgb(68, 68, 68);
const views::Color kGrey = views::Color::rgb(191, 188, 179);

// A chapter without a topic list counts as zero topics.
std::size_t topicCount(const KLTBookCharpterModel& node) { return node.topics ? node.topics->size() : 0; }

// A chapter whose topics sit in its sub-chapters also has hasTopic: it opens into its sub-chapters, never into an
// empty grid.
bool showsGrid(const KLTBookCharpterModel& node) { return node.hasTopic && !node.hasSub; }

}  // namespace

// ---- chapter cell ----

KLTCharpterCell::KLTCharpterCell(views::TableViewCellStyle style, std::string reuseIdentifier)
    : KPBaseTableViewCell(style, std::move(reuseIdentifier)) {
  ivArrow = std::make_shared<views::ImageView>(views::Image::named("homework_charpter_expand"));
  vExercise = std::make_shared<views::View>();
  vSp = std::make_shared<KPSeperatorView>();
  labName = std::make_shared<views::Label>();
  labName->setFont(views::Font::system(15));
  labPage = std::make_shared<views::Label>();
  labPage->setFont(views::Font::system(11));
  labPage->setTextAlignment(views::TextAlignment::Right);
  btnSelection = std::make_shared<views::Button>();
  for (const auto& v : std::initializer_list<std::shared_ptr<views::View>>{ivArrow, vExercise, vSp, labName, labPage,
                                                                           btnSelection})
    contentView().addSubview(v);
  // Called by hand, and last, because it works on btnSelection and ivArrow, which must exist by
  // then.
  awakeFromNib();
}

void KLTCharpterCell::awakeFromNib() {
  setBackgroundColor(views::Color::white());
  KPBaseTableViewCell::awakeFromNib();
  KPButton::setFitImageSize(*btnSelection);
  // The untouched transform is the base for both arrow positions, so repeated turns never add up.
  initTransform = ivArrow->transform();
  setSelectionBackgroundColor(views::Color::rgb(249, 248, 247));
}

// Each level indents by 14 points: at level 2 layoutIndent is 28, and layoutSubviews puts the
// arrow at 42 and the name at 66.
void KLTCharpterCell::setLevel(std::uint64_t value) {
  level = value;
  layoutIndent = static_cast<double>(value) * 14;
  setNeedsLayout();
}

void KLTCharpterCell::setDatasource(const KLTBookCharpterModelPtr& node) {
  KPBaseTableViewCell::setDatasource(node);
  // Must run before node_ changes: removeExercise looks at the old node to decide whether there is
  // a grid to clear. With the new node already in place, a cell reused from a grid chapter for a
  // plain one would keep its old buttons.
  removeExercise();
  node_ = node;
  if (!node) return;
  labName->setText(node->title.value_or(""));
  const views::Color colour = node->isPublished ? kGrey : kDark;
  labName->setTextColor(colour);
  labPage->setTextColor(colour);
  // A node with neither topics nor sub-chapters has nothing to open, so it shows no arrow.
  ivArrow->setHidden(!node->hasTopic && !node->hasSub);
  if (showsGrid(*node)) addExercise();
  btnSelection->setImage(views::Image::named(KLTBookCharpterRow::selectionImageName(node->selectionStatus())));
  const auto page = node->page;
  // Only a page that reads as a positive number is shown: "12" becomes "p12", while "0", an empty
  // or a missing page leaves the label blank.
  labPage->setText(page && !page->empty() && json::int64Value(Json(*page)).value_or(0) > 0 ? "p" + *page : "");
  setNeedsLayout();
}

// Only the arrow turns here. Row heights and inserted rows follow from the node's isExpanded,
// which the screen changes itself.
void KLTCharpterCell::setIsExpand(bool expand, bool animated) {
  auto turn = [this, expand] {
    if (expand) {
      setArrowUp();
    } else {
      setArrowDown();
    }
  };
  if (animated) {
    views::View::animate(0.3, turn);
  } else {
    turn();
  }
}

void KLTCharpterCell::setArrowDown() {
  ivArrow->setTransform(initTransform);
  setNeedsLayout();
}

void KLTCharpterCell::setArrowUp() {
  ivArrow->setTransform(initTransform.rotated(std::numbers::pi));
  setNeedsLayout();
}

// Builds one button per topic, five to a line, whether or not the chapter is expanded; cellHeight
// decides if the row has room for them.
void KLTCharpterCell::addExercise() {
  if (!node_ || !showsGrid(*node_) || !node_->topics || node_->topics->empty()) return;
  for (std::size_t i = 0; i < node_->topics->size(); ++i) {
    const auto& topic = (*node_->topics)[i];
    auto button = std::make_shared<views::Button>(
        Rect(static_cast<double>(i % 5) * 44, static_cast<double>(i / 5) * 44 + 1, 36, 36));
    button->layer().setCornerRadius(4);
    button->setTitle(std::to_string(i + 1));
    button->titleLabel()->setFont(views::Font::system(14));
    button->setTitleColor(kDark);
    button->setBackgroundColor(views::Color::rgb(240, 237, 230));
    // The button carries its topic, which is how exerciseSelected finds the node to change without
    // going through indexes.
    KPButton::setUserinfoRecord(*button, topic);
    button->setTag(kTopicTag + static_cast<std::int64_t>(i));
    auto mark = std::make_shared<views::ImageView>(views::Image::named("homework_exercise_selection"));
    mark->setContentMode(views::ContentMode::ScaleAspectFit);
    mark->setFrame(Rect(24, 24, 14, 14));
    mark->setTag(kMarkTag);
    mark->setHidden(!topic->isSelected());
    button->addSubview(mark);
    button->setSelected(topic->isSelected());
    // The cell's view tree holds the button and the button holds this handler, so a strong
    // reference back to the cell would keep them all alive.
    auto weak = foundation::weak_this(this);
    button->addTarget(
        [weak](views::Control& sender, views::ControlEvent) {
          if (auto self = weak.lock())
            self->exerciseSelected(static_cast<views::Button&>(sender));
        },
        views::ControlEvent::TouchUpInside);
    vExercise->addSubview(button);
  }
}

void KLTCharpterCell::removeExercise() {
  if (!node_ || !showsGrid(*node_)) return;
  // Iterates over a copy, because each removeFromSuperview changes the list of subviews.
  for (const auto& v : std::vector<std::shared_ptr<views::View>>(vExercise->subviews())) v->removeFromSuperview();
}

void KLTCharpterCell::exerciseSelected(views::Button& button) {
  const auto topic = KPButton::userinfoRecord(button).object<KLTBookCharpterModel>();
  if (!topic) return;
  topic->setIsSelected(!topic->isSelected());
  button.setSelected(topic->isSelected());
  if (auto mark = button.viewWithTag(kMarkTag)) mark->setHidden(!topic->isSelected());
  // Posted last, once node, button and mark agree. The screen answers by reloading the table,
  // which may rebuild this grid, so the button should not be used after this call.
  foundation::NotificationCenter::defaultCenter().post(KLTNotificationTableViewReloadData);
}

// An expanded grid needs its lines, 7 points of spacing and the 44-point head. Twelve topics make
// ceil(12 / 5) = 3 lines, so 3 * 44 + 7 + 44 = 183. Collapsed rows and chapters that open into
// sub-chapters stay at 44.
double KLTCharpterCell::cellHeight(const KLTBookCharpterModel& node) {
  if (!node.isExpanded || !showsGrid(node)) return 44;
  const double lines = std::ceil(static_cast<double>(topicCount(node)) / 5);
  return lines * 44 + 7 + 44;
}

// The name gives way to the fixed columns on the right. In a 320-point row at level 0 it runs from
// 38 to 210, the page starts at 216 and the selection button at 266. A collapsed row, 44 high,
// leaves the grid area no height.
void KLTCharpterCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  const double w = contentView().bounds().width(), h = contentView().bounds().height();
  const double x = 14 + layoutIndent;
  ivArrow->setFrame(Rect(x, 14, 16, 16));
  labName->setFrame(Rect(x + 24, 0, w - x - 24 - 110, 44));
  labPage->setFrame(Rect(w - 104, 0, 40, 44));
  btnSelection->setFrame(Rect(w - 54, 0, 44, 44));
  vExercise->setFrame(Rect(x + 24, 44, w - x - 24, std::max(0.0, h - 44)));
  vSp->setFrame(Rect(0, h - 1, w, 1));
}

// ---- screen ----

KLTExerciseContentController::~KLTExerciseContentController() = default;

void KLTExerciseContentController::loadView() { setView(KLTHomeworkLayout::makeRootView()); }

void KLTExerciseContentController::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  setBackTitle(json::textValue(bookModel, "name"));
  KLTBaseViewController::viewDidLoad();
  // A service set before loading is kept; the container is asked only when there is none.
  if (!booksService) booksService = di::getBeanFromDIContainer<KLTBooksService>();
  initViews();
  displayDatasources.clear();
  requestBookContent();
}

void KLTExerciseContentController::initViews() {
  view()->setBackgroundColor(views::Color::white());
  table = std::make_shared<views::TableView>();
  table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  table->registerCell("KLTCharpterCell", [] { return views::Nib::load<KLTCharpterCell>("KLTCharpterCell"); });
  auto self = foundation::shared_this(this);
  table->setDataSource(std::static_pointer_cast<views::TableViewDataSource>(self));
  table->setDelegate(std::static_pointer_cast<views::TableViewDelegate>(self));
  labExerciseCount = std::make_shared<views::Label>();
  btnSend = std::make_shared<views::Button>();
  btnSend->layer().setCornerRadius(4);
  btnSend->layer().setBorderWidth(0);
  KPButton::setFitImageSize(*btnSend);
  btnSend->setTitle(localized("TEXT_EXERCISE_TIME_SEND"));
  btnSend->setTitleColor(views::Color::white());
  btnSend->setEnabled(false);
  btnSend->setBackgroundColor(views::Color::rgb(44, 160, 231));
  std::weak_ptr<KLTExerciseContentController> weak = self;
  btnSend->addTarget(
      [weak](views::Control&, views::ControlEvent) {
        if (auto screen = weak.lock()) screen->onSendClick();
      },
      views::ControlEvent::TouchUpInside);
  view()->addSubview(table);
  view()->addSubview(labExerciseCount);
  view()->addSubview(btnSend);
  std::weak_ptr<views::View> t = table, count = labExerciseCount, send = btnSend;
  KLTHomeworkLayout::onLayout(*view(), [t, count, send](const Rect& b) {
    if (auto v = t.lock()) v->setFrame(Rect(b.x(), b.y(), b.width(), b.height() - 56));
    if (auto v = count.lock()) v->setFrame(Rect(14, b.maxY() - 56, 160, 56));
    if (auto v = send.lock()) v->setFrame(Rect(b.maxX() - 14 - 100, b.maxY() - 48, 100, 40));
  });
  // Gives the label its first text and the button its disabled look, so both must have been
  // created above.
  selectedExerciseNum(0);
}

void KLTExerciseContentController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  auto weak = foundation::weak_this(this);
  // The observer lives only from appearing to disappearing. The notification goes through the
  // shared default center and names no book, so a screen out of view would otherwise react to taps
  // made elsewhere.
  reloadObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTNotificationTableViewReloadData, [weak](const foundation::Notification&) {
        if (auto screen = weak.lock()) screen->didSelectedExercise();
      });
}

void KLTExerciseContentController::viewWillDisappear(bool animated) {
  KLTBaseViewController::viewWillDisappear(animated);
  reloadObserver_.reset();
}

// Leaves at once when nothing is selected. Otherwise an alert asks first: button 0 only closes it,
// button 1 closes it and leaves, giving up the selection.
void KLTExerciseContentController::pop() {
  if (selectedCount <= 0) return KLTBaseViewController::pop();
  auto alert = std::make_shared<KLTAlertView>();
  alert->setTitle(localized("ALERT_TITLE_CANCELPUBLISHHOMEWORK"));
  alert->setContent(localized("ALERT_CONTENT_CANCELPUBLISHHOMEWORK"));
  if (alert->titleLabel()) alert->titleLabel()->setTextColor(views::Color::rgb(228, 84, 66));
  if (alert->contentLabel()) alert->contentLabel()->setTextColor(kGrey);
  alert->setButtonTitles({localized("ALERT_BUTTON_CANCELPUBLISHHOMEWORK_CANCEL"),
                          localized("ALERT_BUTTON_CANCELPUBLISHHOMEWORK_OK")});
  alert->setButtonWithScale(Json::array({"1", "1"}));
  alert->setUseMotionEffects(true);
  auto weak = foundation::weak_this(this);
  alert->onButtonTouchUpInside = [weak](CustomAlertView& shown, int index) {
    shown.close();
    if (index != 1) return;
    // Calls the base version explicitly; this class's own pop would find the same selection and
    // show the alert again.
    if (auto screen = weak.lock()) screen->KLTBaseViewController::pop();
  };
  alert->show();
}

void KLTExerciseContentController::requestBookContent() {
  KPPromptUtil::prompt()->startProgress(std::string());
  auto weak = foundation::weak_this(this);
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  booksService->booksContent(json::textValue(bookModel, "oid"))
      .take(1)
      .subscribe(
          [weak](const Json& reply) {
            auto screen = weak.lock();
            KPPromptUtil::prompt()->stopProgress();
            if (!screen) return;
            auto root = KLTBookEntity::bookCharpter(reply);
            // A book without chapters leaves the list as it was, empty.
            if (!root->contentChilds || root->contentChilds->empty()) return;
            screen->bookId = root->bookId;
            screen->nodes = *root->contentChilds;
            // The rows start as the top-level chapters only. Both lists share the same node
            // objects, so a change to a node shows in either.
            screen->displayDatasources = screen->nodes;
            // Marks are set before the reload, so the rows are drawn in the right colour the first
            // time.
            screen->updatePublishedModel();
            screen->table->reloadData();
          },
          [weak](const foundation::Error& error) {
            auto screen = weak.lock();
            KPPromptUtil::prompt()->stopProgress();
            if (!screen) return;
            KPPromptUtil::prompt()->showToast(KPAddition::errorMessage(error).value_or(""), 1, {}, screen->view(),
                                              views::Point{0, -32});
          });
}

// Reads back the topic ids that requestPublish stored for this user, class and book. Without an
// entry or ids no node is touched.
void KLTExerciseContentController::updatePublishedModel() {
  auto row = KLTLocalEntity::findByUserId(KLTSignedInUser::userId(), classObj ? classObj->oid() : std::nullopt);
  const auto entry = row ? row->homeworkByBookId(json::textValue(bookModel, "oid")) : std::nullopt;
  const auto ids = entry ? json::textValue(*entry, "topic_ids") : std::nullopt;
  if (!ids || ids->empty()) return;
  const auto list = splitIds(*ids);
  for (const auto& node : nodes) checkIsPublished(node, list);
}

// Marks a whole subtree and returns the mark of its root. A topic is published when its id is in
// the list, a chapter only when everything below it is: with topics a, b and c and the list a, b,
// the first two turn grey while c and the chapter do not.
bool KLTExerciseContentController::checkIsPublished(const KLTBookCharpterModelPtr& node,
                                                    const std::vector<std::string>& topicIds) {
  if (!node) return false;
  bool published = true;
  if (node->isTopic) {
    published = node->charpterId &&
                std::find(topicIds.begin(), topicIds.end(), *node->charpterId) != topicIds.end();
  } else if (node->hasSub && node->contentChilds) {
    // Every sub-chapter gets its own mark, also after one was found unpublished.
    for (const auto& child : *node->contentChilds) published = checkIsPublished(child, topicIds) && published;
  } else if (node->topics) {
    for (const auto& topic : *node->topics) published = checkIsPublished(topic, topicIds) && published;
  }
  node->isPublished = published;
  return published;
}

std::int64_t KLTExerciseContentController::numberOfRows(views::TableView&, std::int64_t) {
  return static_cast<std::int64_t>(displayDatasources.size());
}

double KLTExerciseContentController::heightForRow(views::TableView&, const views::IndexPath& indexPath) {
  const auto row = static_cast<std::size_t>(indexPath.row);
  // Collapsed and out-of-range rows are both 44 points high.
  return row < displayDatasources.size() ? KLTCharpterCell::cellHeight(*displayDatasources[row]) : 44;
}

std::shared_ptr<views::TableViewCell> KLTExerciseContentController::cellForRow(views::TableView& tableView,
                                                                               const views::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<KLTCharpterCell>(tableView.dequeueReusableCell("KLTCharpterCell", indexPath));
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (cell && row < displayDatasources.size()) updateCellWithModel(*cell, displayDatasources[row]);
  return cell;
}

void KLTExerciseContentController::updateCellWithModel(KLTCharpterCell& cell, const KLTBookCharpterModelPtr& node) {
  cell.setLevel(node->level);
  cell.setIsExpand(node->isExpanded, false);
  cell.setDatasource(node);
  KPButton::setUserinfoRecord(*cell.btnSelection, node);
  // Cells are reused, so the handler from the previous use has to go first. Left in place, one tap
  // would run onExpandHeadClick twice, and the second run could undo the first.
  cell.btnSelection->removeTargets(views::ControlEvent::TouchUpInside);
  auto weak = foundation::weak_this(this);
  cell.btnSelection->addTarget(
      [weak](views::Control& sender, views::ControlEvent) {
        auto screen = weak.lock();
        auto n = KPButton::userinfoRecord(static_cast<views::Button&>(sender)).object<KLTBookCharpterModel>();
        if (screen && n) screen->onExpandHeadClick(n);
      },
      views::ControlEvent::TouchUpInside);
}

// A tap on the row opens one level only; the selection button is what opens a chapter all the way
// down.
void KLTExerciseContentController::didSelectRow(views::TableView& tableView, const views::IndexPath& indexPath) {
  tableView.deselectRow(indexPath, true);
  expandOrShrink(indexPath, false);
}

// Finds a node by identity, not by content. No value means it is not among the visible rows, as
// under a collapsed parent. Rows shift with every insert and erase, so look the node up again
// rather than keep its number.
std::optional<std::size_t> KLTExerciseContentController::rowOf(const KLTBookCharpterModelPtr& node) const {
  const auto at = std::find(displayDatasources.begin(), displayDatasources.end(), node);
  if (at == displayDatasources.end()) return std::nullopt;
  return static_cast<std::size_t>(at - displayDatasources.begin());
}

// The raw pointer does not keep the cell alive: use it at once and do not store it. It is null for
// a node without a row and when the table returns no chapter cell for that row.
KLTCharpterCell* KLTExerciseContentController::visibleCell(const KLTBookCharpterModelPtr& node) const {
  const auto row = rowOf(node);
  if (!row) return nullptr;
  return dynamic_cast<KLTCharpterCell*>(table->cellForRow({0, static_cast<std::int64_t>(*row)}).get());
}

void KLTExerciseContentController::expandOrShrink(const views::IndexPath& indexPath, bool isAll) {
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (row >= displayDatasources.size()) return;
  auto node = displayDatasources[row];
  if (node->isExpanded) {
    shrinkAtIndexPath(indexPath, node);
  } else {
    expandAtIndexPath(indexPath, node, isAll);
  }
}

// Opens a node and returns the last row its subtree fills, so the caller knows where the next
// sibling belongs. With isAll, a node at row 2 whose child A has two sub-chapters and whose child
// B has none gets A at 3, the sub-chapters at 4 and 5, and B at 6. Without isAll, A and B land at
// 3 and 4.
views::IndexPath KLTExerciseContentController::expandAtIndexPath(const views::IndexPath& indexPath,
                                                                 const KLTBookCharpterModelPtr& node, bool isAll) {
  views::IndexPath last = indexPath;
  if (showsGrid(*node)) {
    // A grid adds no rows, it only makes its own row taller. The flag is set before the reload
    // because cellHeight reads it.
    node->isExpanded = true;
    if (auto cell = visibleCell(node)) cell->setIsExpand(true, true);
    table->reloadRows({indexPath});
    return last;
  }
  if (node->hasSub && node->contentChilds) {
    for (const auto& child : *node->contentChilds) {
      const views::IndexPath target{0, last.row + 1};
      // A child that already has a row is refreshed where it stands instead of being inserted a
      // second time.
      if (const auto at = rowOf(child)) {
        table->reloadRows({views::IndexPath{0, static_cast<std::int64_t>(*at)}});
        last = views::IndexPath{0, static_cast<std::int64_t>(*at)};
      } else {
        // The data changes before the table is told, since numberOfRows and cellForRow answer from
        // displayDatasources.
        displayDatasources.insert(displayDatasources.begin() + target.row, child);
        table->insertRows({target}, views::TableViewRowAnimation::Fade);
        last = target;
      }
      if (isAll) last = expandAtIndexPath(last, child, true);
    }
  }
  node->isExpanded = true;
  if (auto cell = visibleCell(node)) cell->setIsExpand(true, true);
  return last;
}

// Closes a node from the bottom up: each child's own rows go first, then the child. In the example
// of rows 3 to 6 above, A's two sub-chapters go first, each from row 4, then A from row 3, and B,
// which has moved up, from row 3 as well.
void KLTExerciseContentController::shrinkAtIndexPath(const views::IndexPath& indexPath,
                                                     const KLTBookCharpterModelPtr& node) {
  if (showsGrid(*node)) {
    node->isExpanded = false;
    if (auto cell = visibleCell(node)) cell->setIsExpand(false, true);
    // No rows change here; the node is already collapsed, so cellHeight answers 44 when its height
    // is asked for.
    table->beginUpdates();
    table->endUpdates();
  }
  if (node->hasSub && node->contentChilds) {
    for (const auto& child : *node->contentChilds) {
      const auto at = rowOf(child);
      if (!at) continue;
      shrinkAtIndexPath({0, static_cast<std::int64_t>(*at)}, child);
      // The recursive call may have erased rows, so the position is taken afresh before erasing.
      const auto again = rowOf(child);
      if (!again) continue;
      displayDatasources.erase(displayDatasources.begin() + static_cast<std::ptrdiff_t>(*again));
      table->deleteRows({views::IndexPath{0, static_cast<std::int64_t>(*again)}});
    }
    node->isExpanded = false;
    if (auto cell = visibleCell(node)) cell->setIsExpand(false, false);
  }
  (void)indexPath;
}

// Toggles a whole chapter. A status of All or Empty becomes None and the chapter closes; any other
// status becomes All and a closed chapter opens down to its last level. One that is already open
// keeps its rows as they are.
void KLTExerciseContentController::onExpandHeadClick(const KLTBookCharpterModelPtr& node) {
  const auto row = rowOf(node);
  if (!row) return;
  const views::IndexPath at{0, static_cast<std::int64_t>(*row)};
  const auto status = node->selectionStatus();
  if (status == KLTCharpterSelectionAll || status == KLTCharpterSelectionEmpty) {
    node->setSelectionStatus(KLTCharpterSelectionNone);
    if (node->isExpanded) shrinkAtIndexPath(at, node);
  } else {
    node->setSelectionStatus(KLTCharpterSelectionAll);
    if (!node->isExpanded) expandAtIndexPath(at, node, true);
  }
  // The rows above show their new states too.
  std::vector<views::IndexPath> rows;
  // Opening and closing change only rows below the node, so its own row still bounds the range:
  // for a node at row 3, rows 0 to 3 are reloaded.
  const auto upTo = rowOf(node).value_or(0);
  for (std::size_t r = 0; r <= upTo && r < displayDatasources.size(); ++r)
    rows.push_back({0, static_cast<std::int64_t>(r)});
  table->reloadRows(rows);
  updateSelectExerciseInfo();
}

// Answers the notification a topic button posts. The reload also refreshes the selection images of
// the chapters.
void KLTExerciseContentController::didSelectedExercise() {
  table->reloadData();
  updateSelectExerciseInfo();
}

// Collects the selected topics depth first, in book order. hasSub decides which list is followed,
// as it does for the grid, so a chapter with sub-chapters is searched through those and not
// through its own topics.
std::vector<KLTBookCharpterModelPtr> KLTExerciseContentController::selectedExercise(
    const KLTBookCharpterModelPtr& node) {
  std::vector<KLTBookCharpterModelPtr> out;
  if (!node) return out;
  if (node->isTopic) {
    if (node->isSelected()) out.push_back(node);
    return out;
  }
  const auto& below = node->hasSub ? node->contentChilds : node->topics;
  if (!below) return out;
  for (const auto& child : *below) {
    auto more = selectedExercise(child);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

// Starts from nodes and not from the visible rows, so topics in collapsed chapters count too. The
// list is rebuilt each time; pop relies on the count and requestPublish on the topics.
void KLTExerciseContentController::updateSelectExerciseInfo() {
  selectedTopics.clear();
  for (const auto& node : nodes) {
    auto more = selectedExercise(node);
    selectedTopics.insert(selectedTopics.end(), more.begin(), more.end());
  }
  selectedCount = static_cast<std::int64_t>(selectedTopics.size());
  selectedExerciseNum(selectedCount);
}

// Writes the count large between two small words, and lets the send button work only from one
// topic upwards.
void KLTExerciseContentController::selectedExerciseNum(std::int64_t count) {
  views::TextAttributes small, big;
  small.font = views::Font::system(12);
  small.color = kGrey;
  big.font = views::Font::system(28);
  big.color = views::Color::rgb(47, 171, 247);
  labExerciseCount->setAttributedText(KPAdditional::attributeStringWithParams(
      {AttributeParam(std::string("共"), small), AttributeParam(std::to_string(count), big),
       AttributeParam(std::string("题"), small)}));
  btnSend->setEnabled(count > 0);
  btnSend->setBackgroundColor(count > 0 ? views::Color::rgb(47, 171, 247) : views::Color::rgb(44, 160, 231));
}

void KLTExerciseContentController::onSendClick() { showTimeChoice(); }

std::shared_ptr<KLTTimeChoiceView> KLTExerciseContentController::showTimeChoice() {
  device::Analytics::shared().event("Invite_Homework_time");
  auto choice = views::Nib::load<KLTTimeChoiceView>("KLTTimeChoiceView");
  if (!choice) return nullptr;
  choice->delegate = foundation::shared_this(this);
  // Remembers which choice view may answer, without owning it.
  pendingChoice_ = choice;
  KPPromptUtil::prompt()->showPopView(choice, true);
  return choice;
}

void KLTExerciseContentController::timeChoiceDidSendWithTime(KLTTimeChoiceView& view, std::int64_t minutes) {
  // An answer from any other view is ignored. Clearing the reference before publishing means a
  // second answer from the same view publishes nothing.
  if (pendingChoice_.lock().get() != &view) return;
  pendingChoice_.reset();
  KPPromptUtil::prompt()->hidePopView();
  requestPublish(minutes);
}

// Builds the attachment, stores the history and hands the attachment on, in that order. Returns no
// value, with nothing stored or sent, when the chapters cannot be turned into content.
std::optional<Json> KLTExerciseContentController::requestPublish(std::int64_t minutes) {
  const auto clazzId = classObj ? classObj->oid() : std::nullopt;
  const auto oid = json::textValue(bookModel, "oid");
  const auto name = json::textValue(bookModel, "name");
  const auto press = json::textValue(bookModel, "press");
  const auto children = KLTMessage::content_children(nodes);
  // The expected result is an array whose first element is true and whose second is the content.
  // Size and type are checked before either is read, and [false, ...] ends the publishing here.
  if (!children || !children->is_array() || children->size() < 2 || !(*children)[0].is_boolean() ||
      !(*children)[0].get<bool>())
    return std::nullopt;
  const Json attachment = KLTMessage::homeworkAttachment(oid, name, minutes, press,
                                                         static_cast<std::int64_t>(selectedTopics.size()),
                                                         (*children)[1]);
  if (!selectedTopics.empty()) {
    std::vector<std::string> idList;
    for (const auto& topic : selectedTopics) idList.push_back(topic->charpterId.value_or(""));
    const std::string ids = KLTBookRecord::joinIds(idList);
    // A missing text is stored as JSON null, so the history record has the same five keys for
    // every book.
    auto textOrNull = [](const std::optional<std::string>& t) { return t ? Json(*t) : Json(); };
    const Json history{{"oid", textOrNull(oid)},
                       {"topic_ids", ids},
                       {"name", textOrNull(name)},
                       {"press", textOrNull(press)},
                       {"isbn", textOrNull(json::textValue(bookModel, "isbn"))}};
    // Without a local row the history is skipped, but the attachment below is still delivered.
    if (auto row = KLTLocalEntity::findOrInsertByUserId(KLTSignedInUser::userId(), clazzId))
      row->addHomeworkByBookId(oid, history);
  }
  if (selectedHomeworkAttachements) selectedHomeworkAttachements(attachment);
  return attachment;
}
