#pragma once
// One review notebook of one child: its entries in month sections, 15 at a time with a load-more footer, filtered
// by one of the notebook's tags (the picker opens from the bar above the list), an empty text when nothing is
// there. A row opens the topic's detail pages, a book tile the whole homework. A parent's bar offers the notebook
// menu (manage the topics, rename, delete) and, in manage mode, select all and the count; the manage bar below the
// list deletes the selected entries or moves them into another notebook of the child.
//
// Made with a plain constructor and setData with the child's notebook record whose selectedIndex is the notebook
// to show. Every process-wide notification the screen's models post carries its model as sender, and each screen
// observes only its own models, so two open content screens never act on each other's menu or long press.
// Replies of a page load that was overtaken (another filter, or another cursor by the time it arrives) are
// dropped. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/ViewModels.h"
#include "notebooks/KLTNotebookContent.h"
#include "notebooks/KLTNotebookModelsController.h"
#include "notebooks/KLTReviewNotebook.h"
#include "notebooks/KLTSelectedNotebookItemCell.h"
#include "notebooks/KLTTagViews.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Subject.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"

struct KLTConfirmItemFormatData;
class KLTContactChildConfirmView;
class KLTLoadFailedView;
class KLTReviewService;

inline constexpr char kKLTReviewNotebookHasNoDataNotification[] = "kKLTReviewNotebookHasNoDataNotification";
inline constexpr char kKLTReviewNotebookLongPressItemNotification[] = "kKLTReviewNotebookLongPressItemNotification";
inline constexpr char KLTReViewNoteItemManagerWithManageNotification[] =
    "KLTReViewNoteItemManagerWithManageNotification";
inline constexpr char KLTReViewNoteItemManagerWithSelectAllNotification[] =
    "KLTReViewNoteItemManagerWithSelectAllNotification";

enum KLTNoteBarType : std::uint64_t { KLTNoteBarTypeNormal = 0, KLTNoteBarTypeManage = 1 };

class KLTSelectedNoteController;

// The navigation bar of the content screen.
class KLTSeletedNoteViewNavModel : public KLTViewModel, public std::enable_shared_from_this<KLTSeletedNoteViewNavModel> {
 public:
  std::shared_ptr<KLTNotebookModel> notebookModel;
  std::shared_ptr<views::View> actionPanel;

  std::uint64_t barType() const { return barType_; }
  // Every assignment, also of an unchanged value, is sent on barStyleChangeSignal.
  void setBarType(std::uint64_t type);

  std::shared_ptr<KLTChildNotebookModel> childNotebook() const;
  std::shared_ptr<KLTReview_book> current_review_book() const;
  std::shared_ptr<KLTSelectedNoteController> selectedNoteController() const;

  void viewDidLoad() override;
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems();
  std::shared_ptr<views::BarButtonItem> navigationLeftCustomerItem();
  void reLoadNavBar();
  void showActionPanel();
  // Posts the manage notification with the action (0 manage, 1 rename, 2 delete), this model as sender.
  void editActionWithType(std::int64_t type);
  // Posts the select-all notification, this model as sender.
  void choiceAll();

  // The menu action of this model's menu.
  rx::Signal<std::int64_t> managerTypeChangeSignal() const { return managerType_.signal(); }
  // YES: select all; NO: deselect all (the negation of isSelectedAll when the tap arrives).
  rx::Signal<bool> managerWithSelectedAllChangeSignal() const { return selectAll_.signal(); }
  rx::Signal<std::uint64_t> barStyleChangeSignal() const { return barStyle_.signal(); }

  const std::shared_ptr<views::Button>& actionButton() const { return actionButton_; }
  const std::shared_ptr<views::Button>& selectAllButton() const { return selectAllButton_; }
  const std::shared_ptr<views::Label>& countLabel() const { return countLabel_; }

 private:
  std::vector<std::shared_ptr<views::BarButtonItem>> normalRightBar();
  std::vector<std::shared_ptr<views::BarButtonItem>> editActionRightBar();
  std::shared_ptr<views::BarButtonItem> editActionLeftBar();

  std::uint64_t barType_ = KLTNoteBarTypeNormal;
  std::shared_ptr<views::Button> actionButton_, selectAllButton_;
  std::shared_ptr<views::Label> countLabel_;
  rx::Subject<std::int64_t> managerType_;
  rx::Subject<bool> selectAll_;
  rx::Subject<std::uint64_t> barStyle_;
  foundation::ObserverToken manageToken_, selectAllToken_;
  rx::Lifetime lifetime_;
};

// The content: top bar, table, manage bar, empty text, paging, tags and manage mode.
class KLTSeletedNoteViewModel : public KLTViewModel,
                                public views::TableViewDelegate,
                                public std::enable_shared_from_this<KLTSeletedNoteViewModel> {
 public:
  static constexpr char kAllTagsText[] = "全部习题";
  static constexpr char kEmptyText[] = "该复习本还没有添加习题。";
  // A tag filter that finds nothing; the tag's name fills it in.
  static constexpr char kEmptyTagText[] = "没有标签为“%@”的习题。";

  std::shared_ptr<KLTNotebookModel> notebookModel;
  std::vector<std::shared_ptr<KLTTagModel>> filterTagsArray;
  std::shared_ptr<views::View> popShowView;
  std::shared_ptr<KLTContactChildConfirmView> confirmView;
  std::vector<std::shared_ptr<KLTConfirmItemFormatData>> notebooks;
  bool isManageItems = false;
  // The container's unless set before viewDidLoad.
  std::shared_ptr<KLTReviewService> reviewService;

  std::shared_ptr<KLTChildNotebookModel> childNotebook() const;
  std::shared_ptr<KLTReview_book> current_review_book() const;

  void viewDidLoad() override;
  // The top bar, the table with its manager and the manage bar (the first part of viewDidLoad, before any load).
  void setUpViews();
  std::shared_ptr<views::TableView> table();
  const std::shared_ptr<views::TableFormManager>& tableManager() const { return manager_; }
  std::shared_ptr<KLTSelectedNoteViewTopBar> topManagerBar();
  std::shared_ptr<KLTSelectedNoteViewBottomBar> bottomManagerBar();
  std::shared_ptr<views::Label> noDataNoticeLabel();
  bool hasNoDataLabel() const { return noDataNoticeLabel_ != nullptr; }

  static std::optional<std::string> filterTag(const std::shared_ptr<KLTTagModel>& tag);
  // Asks for the next page (the first after a filter or cursor reset). A reply without its "review_book_infos" list
  // is an empty page. A failure, or a list of another type (which changes nothing), says so over the table with a
  // button that asks again while no page has shown; later it is a toast, and the footer stays to ask for the page
  // again.
  void loadMoreNotebookItems(bool showProgress);
  // Whether the failed state of a first load shows.
  bool showsLoadFailed() const;
  void loadTagList(bool show);
  void parserNotebookItemData(const foundation::Json& items);
  void tapTopBarAction(KLTSelectedNoteViewTopBar& bar);
  void showTagListAction();
  void showTagsSelectedView(const std::vector<std::shared_ptr<KLTTagModel>>& tags);
  void selectedTopBarIndex(std::int64_t index);
  bool hasShowTagPanel() const;
  void setHiddenTagListPanel();
  void filterNoteBookList(std::int64_t index);
  void reloadTableData();
  void gotoHomeworkTopicDetail(const std::shared_ptr<KLTReviewHomeworkItem>& entry);
  void choiceItemAction(const std::shared_ptr<KLTReviewHomeworkItem>& entry);
  bool hasLoadMore() const;

  // Manage mode.
  void bottomManagerEditType(std::int64_t tag);
  void deleteSelectedItems();
  void deleteHomeworkAction();
  static std::vector<std::string> get_book_topic_idsFromHomeworkIds(const KLTReviewHomeworkItemList& items);
  void showMoveSelectedItemChoicePanel();
  void showmoveConfirmView(const std::vector<std::shared_ptr<KLTConfirmItemFormatData>>& targets);
  void moveSelectedItemsToNotebook(const std::shared_ptr<KLTConfirmItemFormatData>& target);
  void showManageBar(bool on);
  void clearSelectedStatus();
  void disSelectedAll();
  void selectedAll();
  void longPressAction(const std::shared_ptr<KLTSelectedNotebookItem>& item);
  void didSelectRow(views::TableView& table, const views::IndexPath& indexPath) override;
  void didDeselectRow(views::TableView& table, const views::IndexPath& indexPath) override;
  // The long-pressed items of this model.
  rx::Signal<std::shared_ptr<KLTSelectedNotebookItem>> longPressHomeworkItemSignal() const { return longPress_.signal(); }
  // Each load that left this model's notebook without entries.
  rx::Signal<bool> hasNoDataSignal() const { return hasNoData_.signal(); }

  std::shared_ptr<KLTSelectedNotebookItem> itemAt(const views::IndexPath& path) const;

 private:
  void addLoadMore();
  void removeLoadMore();
  void homeworkSelectedCountChanged(std::uint64_t count);
  std::shared_ptr<views::TableFormSection> sectionWithGroup(const std::shared_ptr<KLTNotebookGroup>& group);
  void forEachItem(const std::function<void(KLTSelectedNotebookItem&)>& block) const;
  void reloadFirstPageAfterChange(const foundation::Json& reply, KLTReviewUpdateDataType kind);
  void bindNotebookHomeworkChangeSignal();
  void pageFailed(const std::string& reason);

  std::shared_ptr<views::TableView> table_;
  std::shared_ptr<KLTLoadFailedView> failedView_;
  bool shown_ = false;
  std::shared_ptr<views::TableFormManager> manager_;
  std::shared_ptr<KLTSelectedNoteViewTopBar> topBar_;
  std::shared_ptr<KLTSelectedNoteViewBottomBar> bottomBar_;
  std::shared_ptr<views::Label> noDataNoticeLabel_;
  views::LayoutConstraint* tableBottom_ = nullptr;
  rx::Subject<std::shared_ptr<KLTSelectedNotebookItem>> longPress_;
  rx::Subject<bool> hasNoData_;
  foundation::ObserverToken longPressToken_, noDataToken_;
  rx::Lifetime lifetime_;
};

class KLTSelectedNoteController : public KLTNotebookModelsController {
 public:
  KLTSelectedNoteController();
  std::string className() const override { return "KLTSelectedNoteController"; }

  const std::shared_ptr<KLTChildNotebookModel>& data() const { return data_; }
  void setData(std::shared_ptr<KLTChildNotebookModel> data) { data_ = std::move(data); }
  std::shared_ptr<KLTChildNotebookModel> childNotebook() const { return data_; }
  std::shared_ptr<KLTReview_book> current_review_book() const;
  // "notebook<child>", the notebook cut to 5 characters and "...", the child to 3 and "...".
  std::string normalBackTitle() const;

  void viewDidLoad() override;
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems() override;

  void managerNoteBookWithType(std::int64_t type);
  void noteBookManager();
  void noteBookRename();
  void deleteNoteBookAlert();
  void noteBookDeleteAction();
  void updateReview_bookName(const foundation::Json& data);
  bool hasShowTagPanel() const;
  void setHiddenTagListPanel();

  std::shared_ptr<KLTNotebookModel> notebookModel;
  std::shared_ptr<KLTSeletedNoteViewModel> seletedNoteViewModel;
  std::shared_ptr<KLTSeletedNoteViewNavModel> seletedNoteViewNavModel;
  // The container's unless set before viewDidLoad.
  std::shared_ptr<KLTReviewService> reviewService;

 private:
  void initViewModel();
  void bindViewModelAndNavModelSignal();
  void bindNotebookInfoChangedSignal();

  std::shared_ptr<KLTChildNotebookModel> data_;
  foundation::ObserverToken renameToken_;
  rx::Lifetime lifetime_;
};
