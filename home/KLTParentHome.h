#pragma once
// The parent home: the role home shown while the signed-in user is a parent. It loads the children with
// their classes into the class cache and shows the welcome page (no child in any class: the user's name and
// "join") or, per child in a class, the child's row followed by its class rows (the last one's line runs the full
// width). The child row carries the unread badge of all its classes; class rows carry none. A child tap clears
// the unread messages of all its classes and opens the child's messages over all of them; a class tap opens the
// class for the child. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "home/KLTTeacherHome.h"
#include "platform/views/ImageView.h"

class KLTParentHomeEmptyView : public views::View {
 public:
  KLTParentHomeEmptyView();
  std::string className() const override { return "KLTParentHomeEmptyView"; }
  void awakeFromNib();
  void initViews();
  const std::optional<std::string>& name() const { return name_; }
  void setName(const std::optional<std::string>& name);
  void onJoinClick();
  void layoutSubviews() override;

  std::function<void()> onJoinHandler;
  std::shared_ptr<views::ImageView> ivPicture;
  std::shared_ptr<views::Label> labName;
  std::shared_ptr<views::Button> btnJoin;

 private:
  std::optional<std::string> name_;
};

// A child row: its datasource is the child record (KLTStudentEntity).
class KLTHomeStudentItem : public views::TableFormItem {
 public:
  ~KLTHomeStudentItem() override;
  std::string className() const override { return "KLTHomeStudentItem"; }
  KLTStudentEntityPtr student() const { return datasource().object<KLTStudentEntity>(); }
  // Follows the unread counts of the read states and the child's name.
  void addObserver();
  void destoryObserver();

  std::vector<KLTReadEntityPtr> readEntities;
  // The child's class rows; once all have their read states the row sums their unread counts.
  std::vector<std::shared_ptr<KLTHomeClassItem>> classRows;
  bool readsLoaded = false;
  // Called each time the row's cell shows it.
  std::function<void(const std::shared_ptr<KLTHomeStudentItem>&)> onShow;

 private:
  std::vector<rx::Disposable> kvos_;
};

class KLTHomeStudentCell : public KPBaseTableViewCell {
 public:
  using KPBaseTableViewCell::KPBaseTableViewCell;
  std::string className() const override { return "KLTHomeStudentCell"; }
  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;
  // "TEXT_CHILDCLASS_NAME" with the child's name ("" for a child without one).
  void showName(const KLTStudentEntityPtr& child);
  void setBadgeView(const KLTHomeStudentItem& item);

  std::shared_ptr<views::ImageView> ivIcon, ivSelected;
  std::shared_ptr<views::Label> labName;
  std::shared_ptr<views::Button> button;
  std::shared_ptr<KPBadgeView> labBadge;
};

// The children and their classes. Rows get their read states as they come near the screen (a child row those of
// all its classes, for its badge); pulled down, the list asks for the children again (onRefresh).
class KLTParentClassView : public views::View {
 public:
  KLTParentClassView();
  std::string className() const override { return "KLTParentClassView"; }
  void reloadDatasource(const KLTClass::StudentList& children);
  void initTableData(const std::vector<KLTStudentEntityPtr>& children);
  std::shared_ptr<KLTHomeStudentItem> createStudentItem(const KLTStudentEntityPtr& child);
  std::shared_ptr<KLTHomeClassItem> createClassItem(const KLTClassEntityPtr& clazz);
  void layoutSubviews() override;
  void showFailed(const std::string& reason);
  void hideFailed();
  bool showsFailed() const;
  void endRefresh();

  // (the class, or nothing for a child row; the child)
  std::function<void(const KLTClassEntityPtr&, const KLTStudentEntityPtr&)> onSelectHandler;
  std::function<void()> onRefresh;
  std::shared_ptr<views::TableView> table;
  std::vector<KLTStudentEntityPtr> datasource;
  std::shared_ptr<views::TableFormManager> manager;
  std::shared_ptr<KLTHomeMessageAsks> messageAsks = std::make_shared<KLTHomeMessageAsks>(KLTUserTypeParent);

 private:
  void rowShows(const std::shared_ptr<KLTHomeClassItem>& item);
  // The class rows' handlers, through the row's list.
  static void showRow(const std::shared_ptr<KLTHomeClassItem>& row);
  static void tapRow(const std::shared_ptr<views::TableFormItem>& tapped);
  void childShows(const std::shared_ptr<KLTHomeStudentItem>& child);
  // Read states arrived for `rows`: children whose class rows all have theirs now follow them.
  void readsArrived(const std::vector<std::shared_ptr<KLTHomeClassItem>>& rows);
  // A child whose class rows all have their read states sums and follows them; true when it just became so.
  bool completeChild(KLTHomeStudentItem& child);
  std::unordered_map<std::string, KLTReadEntityPtr> knownReads_;
  std::unordered_map<const KLTStudentEntity*, std::weak_ptr<KLTHomeStudentItem>> childRows_;
  std::shared_ptr<KLTLoadFailedView> failedView_;
};

class KLTParentHomeViewModel : public KLTViewModel, public std::enable_shared_from_this<KLTParentHomeViewModel> {
 public:
  void initEmptyView();
  void initEmptyData();
  void initListView();
  void initListData(const KLTClass::StudentList& children);
  void showJoinClass();
  void addObserver();
  void destoryObserver() { destroyHook_(); }
  void show();
  void hide();
  void showListOrEmpty();
  rx::Signal<rx::Unit> showListOrEmptySignal() const { return showListOrEmptyHook_.signal(); }
  void showEmpty();
  void showList(const KLTClass::StudentList& children);
  void gotoMessage(const KLTClassEntityPtr& clazz, const KLTStudentEntityPtr& student);
  void viewDealloc() override { destoryObserver(); }
  // As the teacher home's: a failure before anything showed shows the failed state.
  void loadClasses();
  void loadFailed(const std::string& reason);
  // Fetches the child's class messages since the newest stored one; nothing for a child without classes.
  void loadMessage(const KLTStudentEntityPtr& student);

  const std::shared_ptr<KLTParentHomeEmptyView>& emptyView() const { return emptyView_; }
  const std::shared_ptr<KLTParentClassView>& listView() const { return listView_; }

 private:
  std::shared_ptr<KLTParentHomeEmptyView> emptyView_;
  std::shared_ptr<KLTParentClassView> listView_;
  bool shown_ = false;
  rx::Hook<> showListOrEmptyHook_;
  rx::Hook<> destroyHook_;
  foundation::ObserverToken reloadToken_;
  rx::Lifetime lifetime_;
};
