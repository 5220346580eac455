#pragma once
// The teacher home: the role home shown while the signed-in user is a teacher. It loads the teacher's classes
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
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/KLTUserType.h"
#include "frame/ViewModels.h"
#include "home/KLTRoleHome.h"
#include "store/KLTHomeNotifications.h"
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
#include "ui/KLTLoadFailedView.h"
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
//
// A list of many classes makes its rows without touching the store: a row gets its read state when it comes near
// the screen (the list looks the states up in batches, off the main thread) and follows its records from the
// first time it shows, so rows never seen cost neither store calls nor subscriptions.
class KLTHomeClassItem : public views::TableFormItem {
 public:
  ~KLTHomeClassItem() override;
  std::string className() const override { return "KLTHomeClassItem"; }

  // Sets the class, then follows it and the read state (set the read state first).
  void setClass(const KLTClassEntityPtr& clazz);
  KLTClassEntityPtr clazz() const { return datasource().object<KLTClassEntity>(); }
  std::optional<std::string> clazzId() const;
  void addObserver();
  void destoryObserver();
  // Follows the records unless the row already does (the cell calls it each time the row shows).
  void observeIfNeeded();
  // The read state was looked up (it may still be missing: no user id); sets it and marks the row as read.
  void setReadEntity(KLTReadEntityPtr read);

  bool isFullSp = false;
  KLTStudentEntityPtr belongToStudent;
  KLTReadEntityPtr readEntity;
  // Whether the read state was looked up, and whether a lookup is under way.
  bool readLoaded = false;
  bool readPending = false;
  // Called each time the row's cell shows it: the list loads what the row needs.
  std::function<void(const std::shared_ptr<KLTHomeClassItem>&)> onShow;
  // The list view that shows the row. Its handlers find it here, so that they can be plain functions: a long
  // list then allocates no closures for its rows.
  std::weak_ptr<views::View> list;

 private:
  std::vector<rx::Disposable> observing_;
};

namespace KLTHome {
// Looks up (and makes when missing) the read states of the rows that have none yet and no lookup under way, in one
// store block off the main thread; on the main queue each row gets its state and `then` runs with the rows looked
// up (nothing runs when every row already had one).
void loadReadStates(const std::vector<std::shared_ptr<KLTHomeClassItem>>& rows,
                    std::function<void(const std::vector<std::shared_ptr<KLTHomeClassItem>>&)> then);
// Reloads the rows among `rows` that are on the table's screen.
void reloadShownRows(views::TableView& table, const std::vector<std::shared_ptr<KLTHomeClassItem>>& rows);
}  // namespace KLTHome

// The new messages of the classes whose rows came into view, asked at the server once per class while the list
// stays loaded (requests follow the screen, not the length of the list). Asks made in one turn of the main queue
// go out together, on the message poll's own queue, each class from its last received message on.
class KLTHomeMessageAsks : public std::enable_shared_from_this<KLTHomeMessageAsks> {
 public:
  explicit KLTHomeMessageAsks(KLTUserType role) : role_(role) {}
  void ask(const std::optional<std::string>& clazzId);
  // A new load of the list: every class may be asked once more.
  void reset() { asked_.clear(); }
  std::size_t askedCount() const { return asked_.size(); }

 private:
  void flush();
  KLTUserType role_;
  std::set<std::string> asked_;
  std::vector<std::string> waiting_;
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

// The welcome page of a teacher without classes: "create" above "join".
class KLTTeacherHomeEmptyView : public KLTHomeEmptyView {
 public:
  KLTTeacherHomeEmptyView() : KLTHomeEmptyView(true) {}
  std::string className() const override { return "KLTTeacherHomeEmptyView"; }
};

// The class list of the teacher home. Pulled down, it asks for the classes again (onRefresh).
class KLTTeacherClassView : public KLTRoleClassView {
 public:
  KLTTeacherClassView();
  std::string className() const override { return "KLTTeacherClassView"; }
  // A non-empty list replaces the rows; the table reloads in every case.
  void reloadDatasource(const KLTClass::ClassList& classes);
  void initTableData(const std::vector<KLTClassEntityPtr>& classes);
  // Rows for `classes` after the rows there are.
  void appendRows(const std::vector<KLTClassEntityPtr>& classes);
  // Rows of a list still arriving (KLTClassListArrival): `classes` after the `from` rows of it shown before (0: its
  // rows replace any). Later rows go below the rows there are, which stay as they are drawn; rows of the list that
  // no longer show (another list showed meanwhile) get none added. reloadDatasource ends it, and the rows of the same
  // records then stay as they are.
  void showArriving(const std::vector<KLTClassEntityPtr>& classes, std::size_t from);
  // Rows of a list still arriving show.
  bool showsArriving() const { return arriving_; }
  // The arriving list is no reply's: the rows of `stored` again (none when it is empty).
  void dropArriving(const KLTClass::ClassList& stored);

  std::function<void(const KLTClassEntityPtr&)> onSelectHandler;
  KLTClass::ClassList datasource;

 private:
  // A row shows: the read states of the rows around it are looked up, and its class's messages asked for.
  void rowShows(const std::shared_ptr<KLTHomeClassItem>& item);
  // The rows' handlers, through the row's list.
  static void showRow(const std::shared_ptr<KLTHomeClassItem>& row);
  static void tapRow(const std::shared_ptr<views::TableFormItem>& tapped);
  // The rows are those of a list still arriving.
  bool arriving_ = false;
};

class KLTClassListArrival;

class KLTTeacherHomeViewModel : public KLTRoleHomeViewModel<KLTTeacherHomeViewModel, KLTTeacherHomeEmptyView,
                                                             KLTTeacherClassView, KLTClass::ClassList> {
 public:
  static rx::Signal<KLTClass::ClassList> listChanges(const KLTClass& classes) {
    return classes.didChangeTeacherClasses();
  }
  static KLTClass::ClassList storedList(const KLTClass& classes) { return classes.teacherClasses(); }
  // The teacher has a class.
  static bool hasRows(const KLTClass::ClassList& classes) { return classes && !classes->empty(); }
  void connectEmptyView();
  void connectListView();
  void showCreateClass();
  void createClass();
  void showJoinClass();
  void joinClass();
  void gotoMessage(const KLTClassEntityPtr& clazz);
  // Asks for the classes. A failure (an error, or a reply without its class list, which changes nothing) before
  // the home has shown anything shows the failed state with its reason; later ones a toast over what shows. The list
  // is installed only once the reply is whole and valid. On a first load, while the home shows no list, the rows
  // show as the list arrives (KLTClassListArrival), and a failure takes them back; a later load shows nothing of its
  // reply before that (the rows shown stay until a whole, valid reply replaces them).
  void loadClasses();
  // Fetches the class's messages since its newest stored one and stores them (a failure is ignored).
  void loadMessage(const KLTClassEntityPtr& clazz);

 private:
  // The classes of the list arriving after the `from` shown before, with the read states of its first rows.
  void showArriving(const std::vector<KLTClassEntityPtr>& classes, std::size_t from,
                    std::unordered_map<std::string, KLTReadEntityPtr> reads);
  // The rows of the list arriving are no reply's.
  void dropArriving();
  // The rows a screen shows.
  std::size_t screenful();
  // Read states looked up with the list: its rows show them at once (kept until the list view is made).
  void knowReads(std::unordered_map<std::string, KLTReadEntityPtr> reads);
  std::unordered_map<std::string, KLTReadEntityPtr> firstReads_;
  // The list arriving of the latest first load, until the next load.
  std::shared_ptr<KLTClassListArrival> arriving_;
};

namespace KLTHome {
// The message service's fetch of class messages since the newest stored one of `clazzIds`, stored on success.
void loadClassMessages(const std::string& clazzIds, const std::optional<std::string>& studentId);
// The read state's unread message count set to 0 (synchronous store update).
void clearUnread(const KLTReadEntityPtr& read);
// A tapped class row of a `List` (a view with onSelectHandler): deselected; while its list is there to open it, its
// unread count cleared and `open(list, row)` called.
template <class List, class Open>
void openTappedClassRow(const std::shared_ptr<views::TableFormItem>& tapped, Open open) {
  tapped->deselectRow(true);
  auto row = std::static_pointer_cast<KLTHomeClassItem>(tapped);
  auto list = std::static_pointer_cast<List>(row->list.lock());
  if (!list || !list->onSelectHandler) return;
  clearUnread(row->readEntity);
  open(*list, *row);
}
// Whether a class-list reply can be read as its list: a dictionary with an array at `key`, or with nothing there (the
// reply's "no class": its null values are gone before a reader sees it). A value of another type there, or a reply
// that is no dictionary, is a failed load.
bool listsReply(const foundation::Json& reply, const char* key);
// The two answers of a role home's class-list load, made when it is asked for. Both stop the load's progress. A reply
// that lists its classes (`listsReply`) goes to `install` (by move) while the user who asked is still the one signed
// in (a reply that comes after a sign-out changes nothing); any other reply, or a failure, goes to `failed` with the
// user's text, and to a toast when `failed` says the home is gone (returns false).
struct ClassListAnswers {
  std::function<void(foundation::Json&&)> success;
  std::function<void(const foundation::Error&)> failure;
};
ClassListAnswers classListAnswers(const char* key, std::function<void(foundation::Json&&)> install,
                                  std::function<bool(const std::string&)> failed);
}  // namespace KLTHome
