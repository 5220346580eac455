#pragma once
// The teacher home: the role home shown while the signed-in user is a teacher (75). It loads the teacher's classes
// into the class cache and shows the welcome page (no class yet: the user's name, "create" and "join") or one row
// per class: its name, the latest message (or "TEXT_NOMESSAGE") with its time, and the unread badge. A tap clears
// the row's unread messages and opens the class's message screen. Rows follow their class record and their read
// state, so counts and texts change without a reload.
//
// Also here: the class row (KLTHomeClassItem, KLTHomeClassCell), which the parent home shows too, and the number
// badge KLTBadgeView of the side menus. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ViewModels.h"
#include "home/KLTHomeNotifications.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/rx/Disposable.h"
#include "platform/rx/Hook.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"
#include "store/KLTClass.h"
#include "store/KLTReadEntity.h"
#include "ui/KPBadgeView.h"
#include "ui/KPBaseTableViewCell.h"
#include "ui/KPSeperatorView.h"


// The number badge of a row: hidden at 0 or below, "1" to "9", then "N".
class KLTBadgeView : public views::View {
 public:
  KLTBadgeView();
  explicit KLTBadgeView(const views::Rect& frame);
  std::string className() const override { return "KLTBadgeView"; }

  std::int32_t badgeNum() const { return badgeNum_; }
  void setBadgeNum(std::int32_t num);
  void adjustLayout(const views::Rect& rect);
  void layoutSubviews() override;

  std::shared_ptr<views::Label> labNum;

 private:
  void initViews();
  std::int32_t badgeNum_ = 0;
};

// A class row: its datasource is the class record (KLTClassEntity).
class KLTHomeClassItem : public views::TableFormItem {
 public:
  ~KLTHomeClassItem() override;
  std::string className() const override { return "KLTHomeClassItem"; }

  // Sets the class, then follows it and the read state (set the read state first).
  void setClass(const KLTClassEntityPtr& clazz);
  KLTClassEntityPtr clazz() const { return datasource().object<KLTClassEntity>(); }
  void addObserver();
  void destoryObserver();

  bool isFullSp = false;
  KLTStudentEntityPtr belongToStudent;
  KLTReadEntityPtr readEntity;

 private:
  std::vector<rx::Disposable> observing_;
};

class KLTHomeClassCell : public KPBaseTableViewCell {
 public:
  static constexpr double kHeight = 56;
  using KPBaseTableViewCell::KPBaseTableViewCell;
  std::string className() const override { return "KLTHomeClassCell"; }
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                               const views::TableFormManager& manager);

  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;

  void showName(const KLTHomeClassItem& item);
  void showTime(const KLTHomeClassItem& item);
  void showContent(const KLTHomeClassItem& item);
  void showBadge(const KLTHomeClassItem& item);
  // The badge sits just after the end of the class name (a dot a little lower than a number); the name gives up
  // the badge's width, so a long name is cut before the badge instead of running under it.
  void placeBadge();

  std::shared_ptr<views::Label> labName, labTime, labContent;
  std::shared_ptr<KPBadgeView> labBadge;
  std::shared_ptr<KPSeperatorView> vSp;

 private:
  double spLeading_ = 14;
};

// The welcome page of a teacher without classes.
class KLTTeacherHomeEmptyView : public views::View {
 public:
  KLTTeacherHomeEmptyView();
  std::string className() const override { return "KLTTeacherHomeEmptyView"; }
  void awakeFromNib();
  void initViews();
  const std::optional<std::string>& name() const { return name_; }
  // The welcome line "TEXT_TEACHER_HOME_WELCOME" with the name ("" for nothing).
  void setName(const std::optional<std::string>& name);
  void onCreateClick();
  void onJoinClick();
  void layoutSubviews() override;

  std::function<void()> onCreateHandler, onJoinHandler;
  std::shared_ptr<views::ImageView> ivPicture;
  std::shared_ptr<views::Label> labName;
  std::shared_ptr<views::Button> btnCreate, btnJoin;

 private:
  std::optional<std::string> name_;
};

// The class list of the teacher home.
class KLTTeacherClassView : public views::View {
 public:
  KLTTeacherClassView();
  std::string className() const override { return "KLTTeacherClassView"; }
  // A non-empty list replaces the rows; the table reloads in every case.
  void reloadDatasource(const KLTClass::ClassList& classes);
  void initTableData(const std::vector<KLTClassEntityPtr>& classes);
  void layoutSubviews() override;

  std::function<void(const KLTClassEntityPtr&)> onSelectHandler;
  std::shared_ptr<views::TableView> table;
  std::vector<KLTClassEntityPtr> datasource;
  std::shared_ptr<views::TableFormManager> manager;
};

class KLTTeacherHomeViewModel : public KLTViewModel, public std::enable_shared_from_this<KLTTeacherHomeViewModel> {
 public:
  void initEmptyView();
  void initEmptyData();
  void initListView();
  void initListData(const KLTClass::ClassList& classes);
  void showCreateClass();
  void createClass();
  void showJoinClass();
  void joinClass();
  // Follows the class cache and the reload notification until destoryObserver, and the user's name.
  void addObserver();
  // Ends the two bounded subscriptions.
  void destoryObserver() { destroyHook_(); }
  void show();
  void hide();
  // The class list when the cache holds classes, else the welcome page; every call is announced.
  void showListOrEmpty();
  rx::Signal<rx::Unit> showListOrEmptySignal() const { return showListOrEmptyHook_.signal(); }
  void showEmpty();
  void showList(const KLTClass::ClassList& classes);
  void gotoMessage(const KLTClassEntityPtr& clazz);
  void viewDealloc() override { destoryObserver(); }
  void loadClasses();
  // Fetches the class's messages since its newest stored one and stores them (a failure is ignored).
  void loadMessage(const KLTClassEntityPtr& clazz);

  const std::shared_ptr<KLTTeacherHomeEmptyView>& emptyView() const { return emptyView_; }
  const std::shared_ptr<KLTTeacherClassView>& listView() const { return listView_; }

 private:
  std::shared_ptr<KLTTeacherHomeEmptyView> emptyView_;
  std::shared_ptr<KLTTeacherClassView> listView_;
  rx::Hook<> showListOrEmptyHook_;
  rx::Hook<> destroyHook_;
  foundation::ObserverToken reloadToken_;
  rx::Lifetime lifetime_;
};

namespace KLTHome {
// The message service's fetch of class messages since the newest stored one of `clazzIds`, stored on success.
void loadClassMessages(const std::string& clazzIds, const std::optional<std::string>& studentId);
// The read state's unread message count set to 0 (synchronous store update).
void clearUnread(const KLTReadEntityPtr& read);
// The welcome text for a name ("" for nothing).
std::string welcomeText(const std::optional<std::string>& name);
}  // namespace KLTHome
