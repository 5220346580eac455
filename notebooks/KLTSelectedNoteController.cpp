/*
 * Shows the entries of one notebook page by page and lets a parent select, move and delete them or
 * rename and delete the notebook. The controller and its two models share one KLTNotebookModel
 * with the groups, page cursor, tag filter and selection. Menu and select-all taps leave the
 * navigation model as notifications with itself as sender, return as its signals, and the
 * controller acts on them or passes them to the content model; long presses and the empty state
 * travel the other way. barType_ decides between normal and manage mode, and the bars, the table
 * and the paging follow it.
 */
#include "notebooks/KLTSelectedNoteController.h"

#include <algorithm>

#include "api/ErrorMessages.h"
#include "api/KLTReviewService.h"
#include "frame/ScreenRoutes.h"
#include "notebooks/KLTCreateNoteController.h"
#include "notebooks/KLTReviewNoteAddController.h"
#include "notebooks/NotebookViewHelpers.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "store/KLTUserEntity.h"
#include "ui/KLTColor.h"
#include "ui/KLTConfirmItemCell.h"
#include "ui/KLTContactChildConfirmView.h"
#include "ui/KLTListItemPanel.h"
#include "ui/KLTLoadFailedView.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPRefresh.h"
#include "ui/ViewControllerAdditional.h"
#include "ui/ViewPop.h"

using foundation::Json;
using views::Rect;

namespace {

// Shared by the tag bar, the manage bar and the distance the table's lower edge rises in manage
// mode; the three have to stay equal for the manage bar to fit exactly.
constexpr double kBarHeight = 44;

std::shared_ptr<KLTReview_book> bookOf(const std::shared_ptr<KLTChildNotebookModel>& child) {
  // selectedIndex comes from the tapped row unchecked, so no child, no list, a negative index and
  // one past the end all end as null here. The sign is tested before the cast to an unsigned type.
  if (!child || !child->review_books || child->selectedIndex < 0) return nullptr;
  const auto index = static_cast<std::size_t>(child->selectedIndex);
  return index < child->review_books->size() ? (*child->review_books)[index] : nullptr;
}

std::shared_ptr<KLTChildNotebookModel> childOf(const std::any& data) {
  // The any has to hold exactly this shared_ptr type, as initViewModel passes it; for another type
  // any_cast gives null and the model works without a child.
  const auto* child = std::any_cast<std::shared_ptr<KLTChildNotebookModel>>(&data);
  return child ? *child : nullptr;
}

void showError(const foundation::Error& error) {
  KPPromptUtil::prompt()->showToast(KPAddition::errorMessage(error).value_or(""));
}

bool isParent() { return KLTSignedInUser::userType() == KLTUserTypeParent; }

std::string joinIds(const std::vector<std::string>& ids) {
  std::string out;
  // Commas go between the ids: {"a", "b"} gives "a,b", one id stands alone and an empty list gives
  // an empty text.
  for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + ids[i];
  return out;
}

}  // namespace

// ==== the navigation model ====

std::shared_ptr<KLTChildNotebookModel> KLTSeletedNoteViewNavModel::childNotebook() const { return childOf(data()); }
std::shared_ptr<KLTReview_book> KLTSeletedNoteViewNavModel::current_review_book() const {
  // Looked up at each call and not kept, so it follows the selectedIndex and the list of the
  // shared child record.
  return bookOf(childNotebook());
}
std::shared_ptr<KLTSelectedNoteController> KLTSeletedNoteViewNavModel::selectedNoteController() const {
  return std::dynamic_pointer_cast<KLTSelectedNoteController>(controller());
}

void KLTSeletedNoteViewNavModel::setBarType(std::uint64_t type) {
  // Stored before it is sent, because reLoadNavBar reads barType_ while the signal is being
  // delivered. An unchanged type is sent too, so callers that must not repeat the switch compare
  // first.
  barType_ = type;
  barStyle_.sendNext(type);
}

void KLTSeletedNoteViewNavModel::viewDidLoad() {
  KLTViewModel::viewDidLoad();
  std::weak_ptr<KLTSeletedNoteViewNavModel> weak = weak_from_this();
  // The bar follows the type, the selection and the notebook's name (not in manage mode).
  lifetime_ += barStyleChangeSignal().subscribe([weak](std::uint64_t) {
    if (auto self = weak.lock()) self->reLoadNavBar();
  });
  // The controller sets notebookModel before this runs; without one the bar just does not follow
  // the selection.
  if (notebookModel)
    lifetime_ += notebookModel->selectedItemCountChangedSignal().subscribe([weak](std::uint64_t) {
      if (auto self = weak.lock()) self->reLoadNavBar();
    });
  if (auto book = current_review_book())
    lifetime_ += book->nameChangedSignal().subscribe([weak](const std::optional<std::string>&) {
      auto self = weak.lock();
      if (self && self->barType_ == KLTNoteBarTypeNormal) self->reLoadNavBar();
    });
  // Only this model's own posts: another content screen's menu is none of this screen's business.
  auto& center = foundation::NotificationCenter::defaultCenter();
  manageToken_ = center.addObserver(KLTReViewNoteItemManagerWithManageNotification, this,
                                    [weak](const foundation::Notification& n) {
                                      auto self = weak.lock();
                                      // any_cast does not convert: the poster has to box an
                                      // int64_t, as editActionWithType does, or the post is passed
                                      // over.
                                      const auto* type = std::any_cast<std::int64_t>(&n.object);
                                      if (self && type) self->managerType_.sendNext(*type);
                                    });
  selectAllToken_ = center.addObserver(KLTReViewNoteItemManagerWithSelectAllNotification, this,
                                       [weak](const foundation::Notification&) {
                                         auto self = weak.lock();
                                         if (!self) return;
                                         // A toggle: with everything selected it sends false,
                                         // which makes the controller clear the selection,
                                         // otherwise true.
                                         const bool all = self->notebookModel && self->notebookModel->isSelectedAll();
                                         self->selectAll_.sendNext(!all);
                                       });
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTSeletedNoteViewNavModel::navigationRightCustomerItems() {
  // Parents only in both modes, which leaves other users without the menu and so without renaming
  // and deleting.
  if (!isParent()) return {};
  if (barType_ == KLTNoteBarTypeNormal) return normalRightBar();
  if (barType_ == KLTNoteBarTypeManage) return editActionRightBar();
  return {};
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTSeletedNoteViewNavModel::normalRightBar() {
  // A new button for each rebuild of the bar, so its selected state, which stands for an open
  // menu, starts as off.
  actionButton_ = std::make_shared<views::Button>(Rect(0, 0, 30, 30));
  actionButton_->setImage(views::Image::named("contact_v301_10"), views::ControlState::Normal);
  actionButton_->setImage(views::Image::named("contact_v301_21"), views::ControlState::Selected);
  std::weak_ptr<KLTSeletedNoteViewNavModel> weak = weak_from_this();
  actionButton_->addTarget(
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        auto c = self->selectedNoteController();
        // With the tag panel open the tap just closes it, so that the menu does not open over it;
        // the menu takes a second tap.
        if (c && c->hasShowTagPanel()) {
          c->setHiddenTagListPanel();
          return;
        }
        self->showActionPanel();
      },
      views::ControlEvent::TouchUpInside);
  return {views::BarButtonItem::fixedSpace(-5), views::BarButtonItem::withView(actionButton_)};
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTSeletedNoteViewNavModel::editActionRightBar() {
  auto cancel = std::make_shared<views::Button>(views::Button::Type::Custom);
  cancel->setTitle(KLTReviewAdd::localized("ALERT_BUTTON_CANCEL"));
  cancel->setTitleColor(KLTColor::blueColor01());
  cancel->setTitleFont(views::Font::system(14));
  cancel->sizeToFit();
  cancel->setFrame(Rect(0, 0, cancel->frame().width(), 44));
  std::weak_ptr<KLTSeletedNoteViewNavModel> weak = weak_from_this();
  cancel->addTarget(
      [weak] {
        // Going back to normal makes the controller call showManageBar(false), which drops the
        // selection.
        if (auto self = weak.lock()) self->setBarType(KLTNoteBarTypeNormal);
      },
      views::ControlEvent::TouchUpInside);
  return {views::BarButtonItem::fixedSpace(0), views::BarButtonItem::withView(cancel)};
}

std::shared_ptr<views::BarButtonItem> KLTSeletedNoteViewNavModel::navigationLeftCustomerItem() {
  if (barType_ == KLTNoteBarTypeNormal) {
    auto c = selectedNoteController();
    // Normal mode keeps the controller's own back item; manage mode puts select-all and the count
    // in its place.
    return c ? c->navigationLeftPopItem() : nullptr;
  }
  if (barType_ == KLTNoteBarTypeManage) return editActionLeftBar();
  return nullptr;
}

std::shared_ptr<views::BarButtonItem> KLTSeletedNoteViewNavModel::editActionLeftBar() {
  // Leaves 80 points of the bar to the right side: on a screen 375 wide the container gets 295.
  const double width = views::Screen::main().size().width - 80;
  auto container = std::make_shared<views::View>(Rect(0, 0, width, 44));
  // The title names what the next tap will do, and so has to use the same test as the select-all
  // observer in viewDidLoad.
  const bool all = notebookModel && notebookModel->isSelectedAll();
  selectAllButton_ = std::make_shared<views::Button>(views::Button::Type::Custom);
  selectAllButton_->setTitleColor(KLTColor::blueColor01());
  selectAllButton_->setTitleFont(views::Font::system(14));
  selectAllButton_->setTitle(std::string(all ? "取消全选" : "全选"));
  std::weak_ptr<KLTSeletedNoteViewNavModel> weak = weak_from_this();
  selectAllButton_->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->choiceAll();
      },
      views::ControlEvent::TouchUpInside);
  selectAllButton_->sizeToFit();
  selectAllButton_->setFrame(Rect(14, 0, selectAllButton_->frame().width(), 44));
  container->addSubview(selectAllButton_);
  // A button 28 wide ends at 42, so the count starts at 56 and, in a container of 295, gets 239.
  const double x = selectAllButton_->frame().maxX() + 14;
  countLabel_ = std::make_shared<views::Label>();
  countLabel_->setFrame(Rect(x, 0, std::ceil(width) - x, 44));
  countLabel_->setFont(views::Font::system(14));
  countLabel_->setTextAlignment(views::TextAlignment::Left);
  countLabel_->setBackgroundColor(views::Color::clear());
  countLabel_->setTextColor(views::Color::rgb(191, 188, 179));
  const std::uint64_t count = notebookModel ? notebookModel->selectedHomeworkItems().size() : 0;
  countLabel_->setText(count ? foundation::str::format("已选择%lu条", {static_cast<std::int64_t>(count)})
                             : std::string("请选择习题"));
  container->addSubview(countLabel_);
  return views::BarButtonItem::withView(container);
}

void KLTSeletedNoteViewNavModel::reLoadNavBar() {
  auto c = selectedNoteController();
  if (!c) return;
  // Both sides are built anew from barType_ and the current selection, so callers need not say
  // what changed.
  KPAdditional::setNavigationRightItems(*c, navigationRightCustomerItems());
  KPAdditional::setNavigationLeftItem(*c, navigationLeftCustomerItem());
}

void KLTSeletedNoteViewNavModel::editActionWithType(std::int64_t type) {
  // The type is 0 for managing entries, 1 for renaming and 2 for deleting the notebook, as
  // managerNoteBookWithType reads it. Passing this as sender keeps another open content screen
  // from answering.
  foundation::NotificationCenter::defaultCenter().post(KLTReViewNoteItemManagerWithManageNotification, type, nullptr,
                                                       this);
}

void KLTSeletedNoteViewNavModel::choiceAll() {
  // Sent without a value: the observer works out from the selection whether to select or to clear.
  foundation::NotificationCenter::defaultCenter().post(KLTReViewNoteItemManagerWithSelectAllNotification, {}, nullptr,
                                                       this);
}

void KLTSeletedNoteViewNavModel::showActionPanel() {
  // Open is what the button shows: a panel still shrinking away (or left behind when the screen was covered
  // mid-animation) is not an open menu.
  if (actionPanel && actionPanel->superview() && actionButton_ && actionButton_->isSelected()) {
    // Hiding runs the block set below, which turns the button off again.
    Pop::hidden(*actionPanel);
    return;
  }
  if (actionPanel && actionPanel->superview()) actionPanel->removeFromSuperview();
  auto c = controller();
  if (!c) return;
  // Comes after the check for a controller: a button left selected without a panel would show an
  // open menu that is not there.
  if (actionButton_) actionButton_->setSelected(true);
  auto list = std::make_shared<KLTListItemPanel>();
  list->setBackgroundColor(KLTColor::blueColor01());
  list->setItemHeight(44);
  list->setPaddingWithContent(8);
  list->setIsShowSperateLine(false);
  list->setContentEdigeInsets({16, 28, 16, 14});
  // Without loaded entries there is nothing to manage and the first row is left out, which shifts
  // the others up by one.
  const bool hasItems = notebookModel && !notebookModel->allItems().empty();
  if (hasItems) list->addItemWithTitle(std::string("管理习题"), views::Image::named("notebook_03"), {});
  list->addItemWithTitle(std::string("重命名复习本"), views::Image::named("notebook_04"), {});
  list->addItemWithTitle(std::string("删除复习本"), views::Image::named("notebook_05"), {});
  std::weak_ptr<KLTSeletedNoteViewNavModel> weak = weak_from_this();
  list->setSelectedListHandler([weak](KLTPanelListItem&, std::int64_t index) {
    auto self = weak.lock();
    if (!self) return;
    if (self->actionPanel) Pop::hidden(*self->actionPanel);
    const bool empty = !self->notebookModel || self->notebookModel->allItems().empty();
    // Undoes that shift: in an empty notebook the rows are rename and delete, so a tap on row 1
    // gives 1 + 1 = 2, delete; with entries row 1 stays 1, rename.
    self->editActionWithType(index + (empty ? 1 : 0));
  });

  // As large as the screen, so that a touch beside the list lands on the panel and can close it.
  actionPanel = std::make_shared<views::View>(views::Screen::main().bounds());
  const double w = actionPanel->bounds().width(), h = actionPanel->bounds().height();
  Pop::setHiddenRunBlock(*actionPanel, [weak] {
    auto self = weak.lock();
    if (self && self->actionButton_) self->actionButton_->setSelected(false);
  });
  // The panel moves between the upper right, where the button is, and the centre: on a 375 × 667
  // screen from (345, 0) to (187.5, 333.5).
  Pop::setAnimationPosition(*actionPanel, {w - 30, 0}, {w * 0.5, h * 0.5});
  Pop::setCanTouchCancel(*actionPanel, true);
  actionPanel->addSubview(list);
  list->setCornerRadius(1);
  // The rows are laid out first: the panel is as high as the rows it holds (16 + 44 × rows + 16).
  list->setFrame(Rect(w - 8 - 173, 0, 173, 0));
  list->updateUI();
  // Has to follow updateUI: three rows give 16 + 132 + 16 = 164, the two of an empty notebook 120.
  list->setFrame(Rect(w - 8 - 173, 0, 173, list->sizeThatFits({173, 0}).height));
  list->layoutIfNeeded();
  c->view()->addSubview(actionPanel);
  Pop::show(*actionPanel);
}

// ==== the content ====

std::shared_ptr<KLTChildNotebookModel> KLTSeletedNoteViewModel::childNotebook() const { return childOf(data()); }
std::shared_ptr<KLTReview_book> KLTSeletedNoteViewModel::current_review_book() const { return bookOf(childNotebook()); }

std::optional<std::string> KLTSeletedNoteViewModel::filterTag(const std::shared_ptr<KLTTagModel>& tag) {
  // None for no tag and also for the "all" tag, whose key is none; both ask the service for an
  // unfiltered page.
  return tag ? tag->key : std::nullopt;
}

void KLTSeletedNoteViewModel::viewDidLoad() {
  KLTViewModel::viewDidLoad();
  if (!reviewService) reviewService = di::getBeanFromDIContainer<KLTReviewService>();
  notebooks.clear();
  filterTagsArray.clear();
  setUpViews();
  // The long press and the empty notebook of this model only.
  std::weak_ptr<KLTSeletedNoteViewModel> weak = weak_from_this();
  auto& center = foundation::NotificationCenter::defaultCenter();
  longPressToken_ = center.addObserver(kKLTReviewNotebookLongPressItemNotification, this,
                                       [weak](const foundation::Notification& n) {
                                         auto self = weak.lock();
                                         const auto* item = std::any_cast<std::shared_ptr<KLTSelectedNotebookItem>>(&n.object);
                                         if (self && item) self->longPress_.sendNext(*item);
                                       });
  noDataToken_ = center.addObserver(kKLTReviewNotebookHasNoDataNotification, this,
                                    [weak](const foundation::Notification&) {
                                      if (auto self = weak.lock()) self->hasNoData_.sendNext(true);
                                    });
  // Comes after the observers, since an empty page announces itself with the no-data notification.
  loadMoreNotebookItems(true);
  // Fetched ahead without showing them, so that the tag panel can open at once on the first tap.
  loadTagList(false);
  bindNotebookHomeworkChangeSignal();
}

void KLTSeletedNoteViewModel::setUpViews() {
  // The order follows the layout: the table hangs from the top bar's lower edge and the bottom bar
  // from the table's.
  topManagerBar();
  table();
  bottomManagerBar();
  // The model hands itself over as well, for didSelectRow and didDeselectRow to be called on it.
  manager_ = views::TableFormManager::make(table(), foundation::shared_this(this));
  manager_->mapItemClass("KLTSelectedNotebookItem", "KLTSelectedNotebookItemCell");
}

std::shared_ptr<KLTSelectedNoteViewTopBar> KLTSeletedNoteViewModel::topManagerBar() {
  // Made at the first call; returning early keeps later calls from adding the view and its
  // constraints again.
  if (topBar_) return topBar_;
  topBar_ = KLTSelectedNoteViewTopBar::make();
  std::weak_ptr<KLTSeletedNoteViewModel> weak = weak_from_this();
  topBar_->tapBarHandle = [weak](KLTSelectedNoteViewTopBar& bar) {
    if (auto self = weak.lock()) self->tapTopBarAction(bar);
  };
  if (view()) {
    view()->addSubview(topBar_);
    // The frame stands by itself when layoutOf gives no layout for this view.
    topBar_->setFrame(Rect(0, 0, view()->bounds().width(), kBarHeight));
    if (auto* layout = KLTNotebookRootView::layoutOf(view())) {
      layout->make(topBar_, views::LayoutAttribute::Top).equalTo(view(), views::LayoutAttribute::Top);
      layout->make(topBar_, views::LayoutAttribute::Left).equalTo(view(), views::LayoutAttribute::Left);
      layout->make(topBar_, views::LayoutAttribute::Right).equalTo(view(), views::LayoutAttribute::Right);
      layout->make(topBar_, views::LayoutAttribute::Height).equalTo(kBarHeight);
    }
  }
  return topBar_;
}

std::shared_ptr<views::TableView> KLTSeletedNoteViewModel::table() {
  if (table_) return table_;
  table_ = std::make_shared<views::TableView>();
  table_->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  table_->registerCell<KLTSelectedNotebookItemCell>("KLTSelectedNotebookItemCell");
  table_->setBackgroundColor(views::Color::white());
  if (view()) {
    // topManagerBar() makes the bar if it is not there yet, so topBar_ is set by the time the
    // constraints below name it.
    view()->insertSubviewBelow(table_, topManagerBar());
    table_->setFrame(Rect(0, kBarHeight, view()->bounds().width(), view()->bounds().height() - kBarHeight));
    if (auto* layout = KLTNotebookRootView::layoutOf(view())) {
      layout->make(table_, views::LayoutAttribute::Top).equalTo(topBar_, views::LayoutAttribute::Bottom);
      layout->make(table_, views::LayoutAttribute::Left).equalTo(view(), views::LayoutAttribute::Left);
      layout->make(table_, views::LayoutAttribute::Right).equalTo(view(), views::LayoutAttribute::Right);
      // Remembered because showManageBar moves the table's lower edge through it. It stays null
      // without a layout, and it belongs to the layout, not to this model.
      tableBottom_ = &layout->make(table_, views::LayoutAttribute::Bottom).equalTo(view(), views::LayoutAttribute::Bottom);
    }
  }
  return table_;
}

std::shared_ptr<KLTSelectedNoteViewBottomBar> KLTSeletedNoteViewModel::bottomManagerBar() {
  if (bottomBar_) return bottomBar_;
  bottomBar_ = std::make_shared<KLTSelectedNoteViewBottomBar>();
  bottomBar_->setBackgroundColor(views::Color::white());
  // The number is the button's tag, which bottomManagerEditType reads: 0 moves the entries,
  // another value deletes them.
  bottomBar_->addButtonWithTitle("删除", 1, KLTColor::grayColor02(), KLTColor::redColor01());
  bottomBar_->addButtonWithTitle("转移", 0, KLTColor::grayColor02(), KLTColor::blueColor01());
  std::weak_ptr<KLTSeletedNoteViewModel> weak = weak_from_this();
  bottomBar_->barSelectedHandle = [weak](std::int64_t tag) {
    if (auto self = weak.lock()) self->bottomManagerEditType(tag);
  };
  bottomBar_->setHidden(true);
  if (view()) {
    view()->addSubview(bottomBar_);
    bottomBar_->setFrame(Rect(0, view()->bounds().height(), view()->bounds().width(), kBarHeight));
    if (auto* layout = KLTNotebookRootView::layoutOf(view())) {
      // Tied to the table's lower edge and not to the view's: in normal mode the bar lies just
      // below the screen, and it slides in when the table is shortened.
      layout->make(bottomBar_, views::LayoutAttribute::Top).equalTo(table(), views::LayoutAttribute::Bottom);
      layout->make(bottomBar_, views::LayoutAttribute::Left).equalTo(view(), views::LayoutAttribute::Left);
      layout->make(bottomBar_, views::LayoutAttribute::Right).equalTo(view(), views::LayoutAttribute::Right);
      layout->make(bottomBar_, views::LayoutAttribute::Height).equalTo(kBarHeight);
    }
  }
  return bottomBar_;
}

std::shared_ptr<views::Label> KLTSeletedNoteViewModel::noDataNoticeLabel() {
  if (noDataNoticeLabel_) return noDataNoticeLabel_;
  noDataNoticeLabel_ = std::make_shared<views::Label>();
  noDataNoticeLabel_->setFont(views::Font::system(14));
  noDataNoticeLabel_->setTextAlignment(views::TextAlignment::Center);
  noDataNoticeLabel_->setTextColor(KLTColor::grayColor03());
  if (view()) {
    // Behind the table, so the text shows only once parserNotebookItemData has hidden the table.
    view()->insertSubviewBelow(noDataNoticeLabel_, table());
    const auto b = view()->bounds();
    noDataNoticeLabel_->setFrame(Rect(0, (b.height() - 17) / 2, b.width(), 17));
    if (auto* layout = KLTNotebookRootView::layoutOf(view())) {
      layout->center(noDataNoticeLabel_);
      layout->make(noDataNoticeLabel_, views::LayoutAttribute::Width).equalTo(view(), views::LayoutAttribute::Width);
      layout->make(noDataNoticeLabel_, views::LayoutAttribute::Height).equalTo(17);
    }
  }
  return noDataNoticeLabel_;
}

void KLTSeletedNoteViewModel::addLoadMore() {
  std::weak_ptr<KLTSeletedNoteViewModel> weak = weak_from_this();
  // Of the two refresh blocks only the one for the footer is given; removeLoadMore passes null for
  // both.
  KPRefresh::addRefreshNewBlock(*table(), nullptr, [weak] {
    if (auto self = weak.lock()) self->loadMoreNotebookItems(true);
  });
}

void KLTSeletedNoteViewModel::removeLoadMore() { KPRefresh::addRefreshNewBlock(*table(), nullptr, nullptr); }

bool KLTSeletedNoteViewModel::hasLoadMore() const { return table_ && views::refreshFooter(*table_) != nullptr; }

void KLTSeletedNoteViewModel::loadMoreNotebookItems(bool showProgress) {
  auto prompt = KPPromptUtil::prompt();
  if (showProgress) prompt->startProgress(std::string());
  // Taken away before the request, so that scrolling cannot ask for the same page twice;
  // parserNotebookItemData and pageFailed put it back when there is more to load.
  removeLoadMore();
  const auto book = current_review_book();
  const auto child = childNotebook();
  // The filter and cursor this page is asked for; a reply that finds others in place was overtaken.
  const auto tag = notebookModel->filterTag;
  const auto cursor = notebookModel->last_created_at;
  std::weak_ptr<KLTSeletedNoteViewModel> weak = weak_from_this();
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  reviewService
      ->get_review_books_content(book ? book->oid : std::nullopt, child ? child->oid : std::nullopt, filterTag(tag),
                                 cursor ? Json(*cursor) : Json())
      .take(1)
      .subscribe(
          [weak, prompt, tag, cursor](const Json& reply) {
            prompt->stopProgress();
            auto self = weak.lock();
            if (!self) return;
            KPRefresh::endRefresh(*self->table());
            // Suppose page two is on its way and the parent picks another tag: filterNoteBookList
            // changes the tag and clears the cursor, so the late reply no longer matches and is
            // dropped before it can mix its entries into the new list. Tags are compared as
            // pointers, cursors by value.
            if (self->notebookModel->filterTag != tag || self->notebookModel->last_created_at != cursor) return;
            // A reply without the list is an empty page.
            const auto infos = foundation::json::objectsAt(reply, "review_book_infos");
            if (infos.wrong()) return self->pageFailed(KPAddition::badReplyError().description);
            // Set even for an empty page: from here on pageFailed treats a failure as a later one
            // and not as a failed first load.
            self->shown_ = true;
            KLTLoadFailed::hide(*self->table(), self->failedView_);
            self->parserNotebookItemData(infos.value());
          },
          [weak, prompt](const foundation::Error& error) {
            prompt->stopProgress();
            if (auto self = weak.lock()) {
              KPRefresh::endRefresh(*self->table());
              self->pageFailed(KPAddition::errorMessage(error).value_or(""));
            } else {
              // No screen is left to carry the failure view, so a toast has to do.
              showError(error);
            }
          });
}

// Restores paging and tells the reason. Before a first page the footer stays away because the
// failure view brings its own button, and in manage mode paging rests until showManageBar(false).
void KLTSeletedNoteViewModel::pageFailed(const std::string& reason) {
  // The footer went when the page was asked for: it comes back so that the page can be asked for again.
  if (shown_ && notebookModel->hasMoreData() && !isManageItems) addLoadMore();
  std::weak_ptr<KLTSeletedNoteViewModel> weak = weak_from_this();
  KLTLoadFailed::tell(
      *table(), failedView_, shown_, reason,
      [weak] {
        if (auto self = weak.lock()) self->loadMoreNotebookItems(true);
      },
      foundation::localized("TEXT_NOTEBOOK_CONTENT_LOAD_FAILED"));
}

bool KLTSeletedNoteViewModel::showsLoadFailed() const { return table_ && KLTLoadFailed::shows(*table_, failedView_); }

void KLTSeletedNoteViewModel::parserNotebookItemData(const Json& items) {
  notebookModel->addAndFormatToGroupsWithItems(items.is_array() ? items : Json::array());
  // In manage mode the footer stays away; showManageBar(false) adds it once the mode ends.
  if (notebookModel->hasMoreData() && !isManageItems) addLoadMore();
  // Judged by what has been loaded in total and not by this page: an empty page after earlier ones
  // leaves the table up.
  const bool hasEntries = !notebookModel->allItems().empty();
  if (hasEntries) {
    table()->setHidden(false);
    // Through the member here and the getter below: the label is made only when there is first
    // something for it to say.
    if (noDataNoticeLabel_) noDataNoticeLabel_->setHidden(true);
    reloadTableData();
  } else {
    table()->setHidden(true);
    noDataNoticeLabel()->setHidden(false);
    // Under a tag the notebook may well have entries: the text speaks of the tag, not of an empty notebook.
    const auto tag = notebookModel->filterTag;
    noDataNoticeLabel()->setText(filterTag(tag) ? foundation::str::format(kEmptyTagText, {tag->value.value_or("")})
                                                : std::string(kEmptyText));
    // Reaches this model's own observer, and through hasNoData_ the controller, which leaves
    // manage mode: after deleting the last entry there is nothing left to select.
    foundation::NotificationCenter::defaultCenter().post(kKLTReviewNotebookHasNoDataNotification,
                                                         shared_from_this(), nullptr, this);
  }
  // The bar is the only way to another filter: it goes only when the notebook itself is empty.
  const bool filtered = filterTag(notebookModel->filterTag).has_value();
  topManagerBar()->setHidden(!hasEntries && !filtered);
}

void KLTSeletedNoteViewModel::loadTagList(bool show) {
  const auto book = current_review_book();
  const auto child = childNotebook();
  std::weak_ptr<KLTSeletedNoteViewModel> weak = weak_from_this();
  // Kept in lifetime_, unlike the page request: no progress indicator waits for this reply, so it
  // may be dropped with the screen.
  lifetime_ += reviewService
                   ->get_review_books_review_book_tags(book ? book->oid : std::nullopt,
                                                       child ? child->oid : std::nullopt)
                   .take(1)
                   .subscribe(
                       [weak, show](const Json& reply) {
                         auto self = weak.lock();
                         if (!self) return;
                         self->filterTagsArray.clear();
                         // Position 0 is the "all" tag without a key and the reply's tags follow,
                         // so the index the panel reports is an index into filterTagsArray.
                         self->filterTagsArray.push_back(KLTTagModel::tagWithKey(std::nullopt, std::string(kAllTagsText)));
                         for (const auto& t : foundation::json::listAt(reply, "review_book_tags").value()) {
                           if (!t.is_object()) continue;
                           self->filterTagsArray.push_back(KLTTagModel::tagWithKey(
                               foundation::json::textValue(t, "oid"), foundation::json::textValue(t, "value")));
                         }
                         // True when a tap came before there were tags; the panel opens as soon as
                         // they are here.
                         if (show) self->showTagsSelectedView(self->filterTagsArray);
                       },
                       [](const foundation::Error&) {});
}

void KLTSeletedNoteViewModel::tapTopBarAction(KLTSelectedNoteViewTopBar& bar) {
  if (bar.isExpand.get()) {
    device::Analytics::shared().event("unfoldalllable");
    setHiddenTagListPanel();
    return;
  }
  showTagListAction();
  // isExpand is false at this point, so this turns it on; it goes off again in the hide block of
  // showTagsSelectedView.
  bar.isExpand.set(!bar.isExpand.get());
}

void KLTSeletedNoteViewModel::showTagListAction() {
  // Also the case after a failed request, which leaves the list empty, so the next tap asks again.
  if (filterTagsArray.empty())
    loadTagList(true);
  else
    showTagsSelectedView(filterTagsArray);
}

void KLTSeletedNoteViewModel::showTagsSelectedView(const std::vector<std::shared_ptr<KLTTagModel>>& tags) {
  if (tags.empty() || !view()) return;
  // Nothing picked yet means all entries, so the first tag, "all", is marked as the choice. No new
  // page is needed, since filterTag() gives no key in either case.
  if (!notebookModel->filterTag) {
    notebookModel->filterTag = tags.front();
    topManagerBar()->tagName.set(tags.front()->value);
  }
  std::vector<ZKTag> items(tags.begin(), tags.end());
  auto picker = KLTSelectedCategoryListView::initWithItems(items, std::vector<ZKTag>{ZKTag(notebookModel->filterTag)});
  // The list may reach down to the view's lower edge but not past it: 600 high leaves 556 below
  // the bar.
  picker->maxHeight = view()->bounds().height() - kBarHeight;
  std::weak_ptr<KLTSeletedNoteViewModel> weak = weak_from_this();
  picker->completionBlockWithSelected = [weak](std::int64_t index) {
    if (auto self = weak.lock()) self->selectedTopBarIndex(index);
  };
  popShowView = std::make_shared<views::View>(views::Screen::main().bounds());
  const double w = popShowView->bounds().width(), h = popShowView->bounds().height();
  // Closing goes through here whether an entry was picked, the panel was touched away or the bar
  // was tapped, so this is where isExpand goes back to false.
  Pop::setHiddenRunBlock(*popShowView, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->topManagerBar()->isExpand.set(false);
    self->popShowView.reset();
  });
  // The same transform at both ends leaves only the movement: the panel slides down from behind
  // the bar without growing.
  Pop::setTransformFromValue(*popShowView, views::AffineTransform());
  Pop::setTransformToValue(*popShowView, views::AffineTransform());
  Pop::setAnimationPosition(*popShowView, {w * 0.5, -21}, {w * 0.5, h * 0.5});
  Pop::setCanTouchCancel(*popShowView, true);
  popShowView->addSubview(picker);
  picker->setFrame(Rect(0, topManagerBar()->frame().maxY(), w, std::max(130.0, picker->frame().height())));
  // Below the bar, which therefore stays visible and can be tapped to close the panel.
  view()->insertSubviewBelow(popShowView, topManagerBar());
  picker->updateUI();
  if (picker->frame().height() < 130) picker->setFrame(Rect(picker->frame().minX(), picker->frame().minY(), w, 130));
  Pop::show(*popShowView);
}

void KLTSeletedNoteViewModel::selectedTopBarIndex(std::int64_t index) {
  // Filtering does nothing for the tag already in place, but the panel closes in either case.
  filterNoteBookList(index);
  if (popShowView) Pop::hidden(*popShowView);
  popShowView.reset();
}

// Looks at topBar_ and not at topManagerBar(), so that asking does not create the bar.
bool KLTSeletedNoteViewModel::hasShowTagPanel() const { return topBar_ && topBar_->isExpand.get(); }

void KLTSeletedNoteViewModel::setHiddenTagListPanel() {
  if (popShowView && popShowView->superview()) Pop::hidden(*popShowView);
  popShowView.reset();
}

void KLTSeletedNoteViewModel::filterNoteBookList(std::int64_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= filterTagsArray.size()) return;
  const auto tag = filterTagsArray[static_cast<std::size_t>(index)];
  if (tag == notebookModel->filterTag) return;
  notebookModel->filterTag = tag;
  topManagerBar()->tagName.set(tag->value);
  // A cleared cursor asks for the first page. It has to happen before the load, which notes filter
  // and cursor to recognise an overtaken reply.
  notebookModel->last_created_at.reset();
  loadMoreNotebookItems(true);
}

void KLTSeletedNoteViewModel::reloadTableData() {
  manager_->removeAllSections();
  for (const auto& group : notebookModel->groups()) manager_->addSection(sectionWithGroup(group));
  table()->reloadData();
}

std::shared_ptr<views::TableFormSection> KLTSeletedNoteViewModel::sectionWithGroup(
    const std::shared_ptr<KLTNotebookGroup>& group) {
  auto section = views::TableFormSection::make();
  // Computed before the header exists, and used for both the header's frame and the section, which
  // have to agree.
  const double height = KLTSelectedNotebookSectionView::sectionHeight(group);
  auto header = std::make_shared<KLTSelectedNotebookSectionView>();
  header->setFrame(Rect(0, 0, views::Screen::main().size().width, height));
  header->setGroup(group);
  section->setHeaderView(header);
  section->setHeaderHeight(height);
  std::weak_ptr<KLTSeletedNoteViewModel> weak = weak_from_this();
  for (const auto& entry : group->items) {
    auto item = std::make_shared<KLTSelectedNotebookItem>();
    item->setSelectionStyle(views::TableViewCellSelectionStyle::None);
    item->setDatasource(entry);
    item->tapHomeworkLogoHandler = [weak](const std::shared_ptr<KLTSelectedNotebookItem>& row) {
      if (auto self = weak.lock()) self->choiceItemAction(row->entry());
    };
    item->longTapHandler = [weak](const std::shared_ptr<KLTSelectedNotebookItem>& row) {
      if (auto self = weak.lock()) self->longPressAction(row);
    };
    item->selectionHandler = [weak](const std::shared_ptr<views::TableFormItem>& row) {
      auto self = weak.lock();
      // In manage mode the row has to stay selected, since didSelectRow is collecting it;
      // deselecting or opening the topic would undo the choice.
      if (!self || self->isManageItems) return;
      row->deselectRow(true);
      if (auto typed = std::dynamic_pointer_cast<KLTSelectedNotebookItem>(row)) self->gotoHomeworkTopicDetail(typed->entry());
    };
    section->addItem(item);
  }
  return section;
}

void KLTSeletedNoteViewModel::gotoHomeworkTopicDetail(const std::shared_ptr<KLTReviewHomeworkItem>& entry) {
  auto c = controller();
  if (!entry || !c || !c->navigationController()) return;
  routes::TopicDetail detail;
  // The detail screen takes a list, so the entry goes in as a list of one at index 0. A missing
  // title or id is passed as null and the key stays.
  detail.topics = {views::DataRecord(Json{{"title", entry->topic_title ? Json(*entry->topic_title) : Json()},
                                          {"pid", entry->topic_id ? Json(*entry->topic_id) : Json()}})};
  detail.index = 0;
  detail.userType = KLTSignedInUser::userType();
  c->navigationController()->pushViewController(routes::screen(detail), true);
}

void KLTSeletedNoteViewModel::choiceItemAction(const std::shared_ptr<KLTReviewHomeworkItem>& entry) {
  auto c = controller();
  const auto child = childNotebook();
  if (!entry || !c || !c->navigationController()) return;
  routes::HomeworkViewer homework;
  // Opens the homework the entry came from, whatever the method's name suggests; no selection
  // changes, and it works in manage mode too.
  homework.clazzId = entry->clazz_id;
  homework.studentId = child ? child->oid : std::nullopt;
  homework.studentName = child ? child->name : std::nullopt;
  homework.userType = KLTSignedInUser::userType();
  homework.homeworkId = entry->homework_id;
  homework.bookName = entry->book_name;
  homework.messageId = entry->message_id;
  c->navigationController()->pushViewController(routes::screen(homework), true);
}

// ---- manage mode ----

void KLTSeletedNoteViewModel::bindNotebookHomeworkChangeSignal() {
  std::weak_ptr<KLTSeletedNoteViewModel> weak = weak_from_this();
  lifetime_ += notebookModel->selectedItemCountChangedSignal().subscribe([weak](std::uint64_t count) {
    if (auto self = weak.lock()) self->homeworkSelectedCountChanged(count);
  });
}

void KLTSeletedNoteViewModel::homeworkSelectedCountChanged(std::uint64_t count) {
  bottomManagerBar()->setHasDataIsSelected(count > 0);
}

void KLTSeletedNoteViewModel::bottomManagerEditType(std::int64_t tag) {
  if (tag != 0)
    deleteSelectedItems();
  else
    showMoveSelectedItemChoicePanel();
}

std::vector<std::string> KLTSeletedNoteViewModel::get_book_topic_idsFromHomeworkIds(
    const KLTReviewHomeworkItemList& items) {
  std::vector<std::string> ids;
  // The entry's own oid is what the delete and move requests take, not its homework_id, whatever
  // the method's name says.
  for (const auto& item : items) ids.push_back(item->oid.value_or(""));
  return ids;
}

void KLTSeletedNoteViewModel::deleteSelectedItems() {
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeDialog);
  alert->setContent(foundation::str::format(
      "删除已选择的%lu项?", {static_cast<std::int64_t>(notebookModel->selectedHomeworkItems().size())}));
  alert->setButtonTitles({KLTReviewAdd::localized("ALERT_BUTTON_CANCEL"), KLTReviewAdd::localized("ALERT_BUTTON_DELETE")});
  alert->buttonTitleColors = {KLTColor::blueColor01(), KLTColor::redColor01()};
  std::weak_ptr<KLTSeletedNoteViewModel> weak = weak_from_this();
  alert->onSelectHandler = [weak](std::int64_t index) {
    auto self = weak.lock();
    // Index 1 is the second title, delete; 0 is cancel and changes nothing.
    if (self && index == 1) self->deleteHomeworkAction();
  };
  alert->show();
}

void KLTSeletedNoteViewModel::reloadFirstPageAfterChange(const Json& reply, KLTReviewUpdateDataType kind) {
  // Cursor and selection are cleared before the load: the cursor so that it asks for page one, the
  // selection because its entries have left this notebook.
  notebookModel->last_created_at.reset();
  notebookModel->clearSelecteHomework();
  loadMoreNotebookItems(false);
  if (const auto message = foundation::json::textValue(reply, "message")) KPPromptUtil::prompt()->showToast(*message);
  // The list screen reloads at its next appearance on this; this screen's own observer acts on
  // renames and passes over the two kinds sent from here.
  KLTReviewNotebookUpdate::post(kind);
}

void KLTSeletedNoteViewModel::deleteHomeworkAction() {
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  const auto book = current_review_book();
  const auto child = childNotebook();
  std::weak_ptr<KLTSeletedNoteViewModel> weak = weak_from_this();
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  reviewService
      ->delete_review_books_content(book ? book->oid : std::nullopt, child ? child->oid : std::nullopt,
                                    joinIds(get_book_topic_idsFromHomeworkIds(notebookModel->selectedHomeworkItems())))
      .take(1)
      .subscribe(
          [weak, prompt](const Json& reply) {
            prompt->stopProgress();
            if (auto self = weak.lock()) self->reloadFirstPageAfterChange(reply, KLTReviewUpdateDataTypeDeleteTopics);
          },
          [prompt](const foundation::Error& error) {
            // The selection and manage mode stay as they were, so the parent can try again.
            prompt->stopProgress();
            showError(error);
          });
}

void KLTSeletedNoteViewModel::showMoveSelectedItemChoicePanel() {
  // The targets are fetched once for this screen and used again for later moves.
  if (!notebooks.empty()) {
    showmoveConfirmView(notebooks);
    return;
  }
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  const auto child = childNotebook();
  std::weak_ptr<KLTSeletedNoteViewModel> weak = weak_from_this();
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  reviewService->get_review_books(child ? child->oid : std::nullopt)
      .take(1)
      .subscribe(
          [weak, prompt](const Json& reply) {
            prompt->stopProgress();
            auto self = weak.lock();
            if (!self) return;
            self->notebooks.clear();
            const auto book = self->current_review_book();
            for (const auto& c : foundation::json::listAt(reply, "student_review_books").value()) {
              for (const auto& b : foundation::json::listAt(c, "review_books").value()) {
                if (!b.is_object()) continue;
                auto target = std::make_shared<KLTConfirmItemFormatData>();
                target->oid = foundation::json::textValue(b, "oid").value_or("");
                target->title = foundation::json::textValue(b, "name").value_or("");
                target->iconName = "notebook_07";
                // The notebook on show is no target for its own entries.
                if (book && book->oid && target->oid == *book->oid) continue;
                self->notebooks.push_back(target);
              }
            }
            // Opens with an empty list too; notebooks is then still empty, so the next try asks
            // again.
            self->showmoveConfirmView(self->notebooks);
          },
          [prompt](const foundation::Error& error) {
            prompt->stopProgress();
            showError(error);
          });
}

void KLTSeletedNoteViewModel::showmoveConfirmView(const std::vector<std::shared_ptr<KLTConfirmItemFormatData>>& targets) {
  confirmView = KLTContactChildConfirmView::initWithCustomBottomcancelTitle("取消", "确定");
  confirmView->setTopHeight(52);
  confirmView->setCellHeight(44);
  confirmView->setItemShowSubTitle(false);
  confirmView->topTitleView()->setIsShowSubtitle(false);
  confirmView->topTitleView()->updateTitle("移动到...", std::string());
  std::weak_ptr<KLTSeletedNoteViewModel> weak = weak_from_this();
  confirmView->setChoiceHandler([weak](bool noneChosen, const std::optional<KLTConfirmRecord>& chosen) {
    // Comes first, so that the panel goes away on cancel as well as on a choice.
    KPPromptUtil::prompt()->hidePopView();
    auto self = weak.lock();
    if (!self || noneChosen || !chosen) return;
    if (const auto* target = std::get_if<std::shared_ptr<KLTConfirmItemFormatData>>(&*chosen))
      self->moveSelectedItemsToNotebook(*target);
  });
  const double width = views::Screen::main().size().width - 28;
  // Room for four rows: 52 + 176 = 228 plus separator and bottom. The 52 and 44 repeat the heights
  // set above and have to change with them.
  const double height = 52 + confirmView->sepHeight() + confirmView->bottomHeight() + 4 * 44;
  const double top = (views::Screen::main().size().height - height) / 2;
  confirmView->setFrame(Rect(14, top, width, height));
  KPPromptUtil::prompt()->showPopView(confirmView, true);
  confirmView->updateWithFormatItems(targets);
}

void KLTSeletedNoteViewModel::moveSelectedItemsToNotebook(const std::shared_ptr<KLTConfirmItemFormatData>& target) {
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  const auto book = current_review_book();
  const auto child = childNotebook();
  std::weak_ptr<KLTSeletedNoteViewModel> weak = weak_from_this();
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  reviewService
      ->move_review_books(book ? book->oid : std::nullopt, child ? child->oid : std::nullopt,
                          joinIds(get_book_topic_idsFromHomeworkIds(notebookModel->selectedHomeworkItems())),
                          target->oid)
      .take(1)
      .subscribe(
          [weak, prompt](const Json& reply) {
            prompt->stopProgress();
            if (auto self = weak.lock()) self->reloadFirstPageAfterChange(reply, KLTReviewUpdateDataTypeMoveTopics);
          },
          [prompt](const foundation::Error& error) {
            prompt->stopProgress();
            showError(error);
          });
}

void KLTSeletedNoteViewModel::showManageBar(bool on) {
  // Set before the rest, because row taps, page replies and the footer look at it.
  isManageItems = on;
  bottomManagerBar()->setHidden(!on);
  // Another tag would replace the entries while some are selected, so the tag bar is locked during
  // manage mode.
  topManagerBar()->setUserInteractionEnabled(!on);
  table()->setAllowsMultipleSelection(on);
  if (tableBottom_) {
    // -44 lifts the table's lower edge and the bottom bar tied to it comes up into the gap; 0 puts
    // both back.
    tableBottom_->offset(on ? -kBarHeight : 0);
    auto root = view();
    // The closure keeps the view itself, not the model, so the animation does not depend on the
    // model living on.
    views::View::animate(0.5, [root] {
      if (root) root->layoutIfNeeded();
    });
  }
  if (on) {
    removeLoadMore();
    return;
  }
  // Both halves of the selection have to go: the flags of the rows here, the entries in
  // notebookModel next.
  clearSelectedStatus();
  notebookModel->clearSelecteHomework();
  table()->reloadData();
  if (notebookModel->hasMoreData()) addLoadMore();
}

void KLTSeletedNoteViewModel::forEachItem(const std::function<void(KLTSelectedNotebookItem&)>& block) const {
  // Nothing to visit before setUpViews has made the manager. Rows of another class are passed
  // over.
  if (!manager_) return;
  for (const auto& section : manager_->sections())
    for (const auto& item : section->items())
      if (auto row = std::dynamic_pointer_cast<KLTSelectedNotebookItem>(item)) block(*row);
}

// Clears the rows' flags only; the entries stay selected in notebookModel until a caller clears
// that as well.
void KLTSeletedNoteViewModel::clearSelectedStatus() {
  forEachItem([](KLTSelectedNotebookItem& item) { item.isSelected = false; });
  table()->reloadData();
}

void KLTSeletedNoteViewModel::disSelectedAll() {
  clearSelectedStatus();
  notebookModel->clearSelecteHomework();
  table()->reloadData();
}

void KLTSeletedNoteViewModel::selectedAll() {
  // Starting from an empty selection keeps an entry picked earlier from being added twice. "All"
  // means the entries loaded so far, as paging rests in manage mode.
  notebookModel->clearSelecteHomework();
  notebookModel->addToSelectedHomeworks(notebookModel->allItems());
  forEachItem([](KLTSelectedNotebookItem& item) { item.isSelected = true; });
  table()->reloadData();
}

std::shared_ptr<KLTSelectedNotebookItem> KLTSeletedNoteViewModel::itemAt(const views::IndexPath& path) const {
  // A negative or too large section or row gives null, and so does a row of another class, so
  // callers check one result.
  if (!manager_ || path.section < 0 || static_cast<std::size_t>(path.section) >= manager_->sections().size())
    return nullptr;
  const auto& items = manager_->sections()[static_cast<std::size_t>(path.section)]->items();
  if (path.row < 0 || static_cast<std::size_t>(path.row) >= items.size()) return nullptr;
  return std::dynamic_pointer_cast<KLTSelectedNotebookItem>(items[static_cast<std::size_t>(path.row)]);
}

void KLTSeletedNoteViewModel::didSelectRow(views::TableView&, const views::IndexPath& indexPath) {
  // Outside manage mode a tap opens the topic through selectionHandler and must leave no trace in
  // the selection.
  if (!isManageItems) return;
  auto item = itemAt(indexPath);
  if (!item) return;
  // The row's flag and the model's selection are changed together: one drives what the row shows,
  // the other what is deleted or moved.
  item->isSelected = true;
  notebookModel->addToSelectedHomework(item->entry());
}

void KLTSeletedNoteViewModel::didDeselectRow(views::TableView&, const views::IndexPath& indexPath) {
  if (!isManageItems) return;
  auto item = itemAt(indexPath);
  if (!item) return;
  item->isSelected = false;
  notebookModel->removeSelectedHomework(item->entry());
}

void KLTSeletedNoteViewModel::longPressAction(const std::shared_ptr<KLTSelectedNotebookItem>& item) {
  // Only parents get the manage bars, so a long press by others must not start the mode.
  if (!item || !isParent()) return;
  item->isSelected = !item->isSelected;
  // The row shows the item's new state: selected, or no longer selected.
  if (item->isSelected)
    item->selectRow(true);
  else
    item->deselectRow(false);
  // Sent after the flag has changed, since the controller reads isSelected to add or remove the
  // entry. It also starts manage mode if needed.
  foundation::NotificationCenter::defaultCenter().post(kKLTReviewNotebookLongPressItemNotification, item, nullptr, this);
}

// ==== the screen ====

KLTSelectedNoteController::KLTSelectedNoteController() : notebookModel(std::make_shared<KLTNotebookModel>()) {}

std::shared_ptr<KLTReview_book> KLTSelectedNoteController::current_review_book() const { return bookOf(data_); }

std::string KLTSelectedNoteController::normalBackTitle() const {
  const auto book = current_review_book();
  // Cut with a one-unit "…" so that the whole title, marks included, keeps within the bar's back title limit and
  // is never cut a second time (which would drop the closing ">").
  const std::string notebook = KLTNotebookTexts::cut(book ? book->name().value_or("") : "", 5, "…");
  const std::string child = KLTNotebookTexts::cut(data_ ? data_->name.value_or("") : "", 3, "…");
  // A notebook "abc" of the child "Li" gives "abc<Li>"; missing names leave their place empty.
  return notebook + "<" + child + ">";
}

void KLTSelectedNoteController::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  setBackTitle(normalBackTitle());
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  if (!reviewService) reviewService = di::getBeanFromDIContainer<KLTReviewService>();
  initViewModel();
  // The models have to be attached by now, and bindViewModelAndNavModelSignal below uses both
  // without a check.
  forEach([](KLTViewModel& m) { m.viewDidLoad(); });
  bindViewModelAndNavModelSignal();
  bindNotebookInfoChangedSignal();
}

void KLTSelectedNoteController::initViewModel() {
  newRegistry();
  seletedNoteViewNavModel = KLTViewModel::viewModel<KLTSeletedNoteViewNavModel>(data_);
  // Both models get the same KLTNotebookModel, and before their viewDidLoad: there the one
  // subscribes to the selection and the other asks for the first page with it.
  seletedNoteViewNavModel->notebookModel = notebookModel;
  attach(seletedNoteViewNavModel);
  seletedNoteViewModel = KLTViewModel::viewModel<KLTSeletedNoteViewModel>(data_);
  seletedNoteViewModel->notebookModel = notebookModel;
  seletedNoteViewModel->reviewService = reviewService;
  attach(seletedNoteViewModel);
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTSelectedNoteController::navigationRightCustomerItems() {
  return seletedNoteViewNavModel ? seletedNoteViewNavModel->navigationRightCustomerItems()
                                 : std::vector<std::shared_ptr<views::BarButtonItem>>{};
}

void KLTSelectedNoteController::bindViewModelAndNavModelSignal() {
  // The subscriptions live in this controller's own lifetime_; holding it strongly in them would
  // keep it alive for good.
  auto weak = foundation::weak_this(this);
  auto nav = seletedNoteViewNavModel;
  lifetime_ += nav->managerTypeChangeSignal().subscribe([weak](std::int64_t type) {
    if (auto self = weak.lock()) self->managerNoteBookWithType(type);
  });
  lifetime_ += nav->barStyleChangeSignal().subscribe([weak](std::uint64_t type) {
    if (auto self = weak.lock()) self->seletedNoteViewModel->showManageBar(type == KLTNoteBarTypeManage);
  });
  lifetime_ += nav->managerWithSelectedAllChangeSignal().subscribe([weak](bool all) {
    auto self = weak.lock();
    if (!self) return;
    if (all)
      self->seletedNoteViewModel->selectedAll();
    else
      self->seletedNoteViewModel->disSelectedAll();
  });
  lifetime_ += seletedNoteViewModel->longPressHomeworkItemSignal().subscribe(
      [weak](const std::shared_ptr<KLTSelectedNotebookItem>& item) {
        auto self = weak.lock();
        if (!self || !item) return;
        // setBarType sends even an unchanged type, so without this test each further long press
        // would run showManageBar and rebuild the bar again.
        if (self->seletedNoteViewNavModel->barType() != KLTNoteBarTypeManage)
          self->seletedNoteViewNavModel->setBarType(KLTNoteBarTypeManage);
        if (item->isSelected)
          self->notebookModel->addToSelectedHomework(item->entry());
        else
          self->notebookModel->removeSelectedHomework(item->entry());
      });
  lifetime_ += seletedNoteViewModel->hasNoDataSignal().subscribe([weak](bool) {
    auto self = weak.lock();
    if (self && self->seletedNoteViewNavModel->barType() == KLTNoteBarTypeManage)
      self->seletedNoteViewNavModel->setBarType(KLTNoteBarTypeNormal);
  });
}

void KLTSelectedNoteController::bindNotebookInfoChangedSignal() {
  auto weak = foundation::weak_this(this);
  renameToken_ = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTReviewNotebookUpdatedNotification, [weak](const foundation::Notification& n) {
        auto self = weak.lock();
        const auto* object = std::any_cast<Json>(&n.object);
        if (!self || !object || !object->is_object()) return;
        const auto kind = object->find(kKLTReviewUpdateDataTypeKey);
        // The kind is checked before the data is touched: only a rename carries a name, and other
        // kinds end here.
        if (kind == object->end() || !kind->is_number_unsigned() ||
            kind->get<std::uint64_t>() != KLTReviewUpdateDataTypeRename)
          return;
        const auto data = object->find(kKLTReviewUpdateData);
        if (data != object->end()) self->updateReview_bookName(*data);
      });
}

void KLTSelectedNoteController::updateReview_bookName(const Json& data) {
  if (!data.is_object()) return;
  const auto oid = foundation::json::identityValue(data, "oid");
  const auto name = foundation::json::textValue(data, "name");
  auto book = current_review_book();
  // The notification is process-wide, so the id decides whether this notebook is meant. A blank
  // name is not taken over.
  if (!oid || !name || name->empty() || !book || book->oid != oid) return;
  book->setName(name);
  // After setName, because normalBackTitle reads the name from the record.
  setBackTitle(normalBackTitle());
}

void KLTSelectedNoteController::managerNoteBookWithType(std::int64_t type) {
  switch (type) {
    case 0:
      device::Analytics::shared().event("choosemanagetitle");
      noteBookManager();
      break;
    case 1:
      device::Analytics::shared().event("chooserename");
      noteBookRename();
      break;
    case 2:
      device::Analytics::shared().event("choosedelete");
      deleteNoteBookAlert();
      break;
    default:
      break;
  }
}

// Sends the type and leaves the rest to its subscribers: the bar is rebuilt and
// showManageBar(true) is called.
void KLTSelectedNoteController::noteBookManager() { seletedNoteViewNavModel->setBarType(KLTNoteBarTypeManage); }

void KLTSelectedNoteController::noteBookRename() {
  const auto book = current_review_book();
  if (!navigationController()) return;
  auto rename = std::make_shared<KLTCreateNoteController>();
  rename->setEditNoteType(KLTEditNoteTypeRename);
  rename->data = data_;
  // Filled before the push. A new name is taken over here when the rename notification arrives,
  // not when this call ends.
  rename->entity()->notebookId = book ? book->oid : std::nullopt;
  rename->entity()->childId = data_ ? data_->oid : std::nullopt;
  rename->entity()->setChildName(data_ ? data_->name : std::nullopt);
  rename->entity()->setNotebookName(book ? book->name() : std::nullopt);
  navigationController()->pushViewController(rename, true);
}

void KLTSelectedNoteController::deleteNoteBookAlert() {
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeDialog);
  alert->setContent(KLTReviewAdd::localized("TEXT_DELTE_NOTE_BOOK_ALERT_TEXT"));
  alert->setButtonTitles({KLTReviewAdd::localized("ALERT_BUTTON_CANCEL"), KLTReviewAdd::localized("ALERT_BUTTON_DELETE")});
  alert->buttonTitleColors = {KLTColor::blueColor01(), KLTColor::redColor01()};
  auto weak = foundation::weak_this(this);
  alert->onSelectHandler = [weak](std::int64_t index) {
    auto self = weak.lock();
    if (self && index == 1) self->noteBookDeleteAction();
  };
  alert->show();
}

void KLTSelectedNoteController::noteBookDeleteAction() {
  const auto book = current_review_book();
  auto prompt = KPPromptUtil::prompt();
  auto weak = foundation::weak_this(this);
  lifetime_ += reviewService->delete_review_books(book ? book->oid : std::nullopt, data_ ? data_->oid : std::nullopt)
                   .take(1)
                   .subscribe(
                       [weak, prompt](const Json& reply) {
                         prompt->stopProgress();
                         if (const auto message = foundation::json::textValue(reply, "message"))
                           prompt->showToast(*message);
                         // Posted before the pop, so that the list underneath already has its
                         // reload flag set when it appears again.
                         KLTReviewNotebookUpdate::post(KLTReviewUpdateDataTypeDeleteNotebook);
                         if (auto self = weak.lock()) self->pop();
                       },
                       [prompt](const foundation::Error& error) {
                         prompt->stopProgress();
                         showError(error);
                       });
}

bool KLTSelectedNoteController::hasShowTagPanel() const {
  // The navigation model asks through the controller because it does not hold the content model;
  // before viewDidLoad the answer is no.
  return seletedNoteViewModel && seletedNoteViewModel->hasShowTagPanel();
}

void KLTSelectedNoteController::setHiddenTagListPanel() {
  if (seletedNoteViewModel) seletedNoteViewModel->setHiddenTagListPanel();
}
