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

// The welcome page of a parent whose children are in no class: "join" alone.
class KLTParentHomeEmptyView : public KLTHomeEmptyView {
 public:
  KLTParentHomeEmptyView() : KLTHomeEmptyView(false) {}
  std::string className() const override { return "KLTParentHomeEmptyView"; }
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
class KLTParentClassView : public KLTRoleClassView {
 public:
  KLTParentClassView();
  std::string className() const override { return "KLTParentClassView"; }
  void reloadDatasource(const KLTClass::StudentList& children);
  void initTableData(const std::vector<KLTStudentEntityPtr>& children);
  std::shared_ptr<KLTHomeStudentItem> createStudentItem(const KLTStudentEntityPtr& child);
  std::shared_ptr<KLTHomeClassItem> createClassItem(const KLTClassEntityPtr& clazz);

  // (the class, or nothing for a child row; the child)
  std::function<void(const KLTClassEntityPtr&, const KLTStudentEntityPtr&)> onSelectHandler;
  std::vector<KLTStudentEntityPtr> datasource;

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
  std::unordered_map<const KLTStudentEntity*, std::weak_ptr<KLTHomeStudentItem>> childRows_;
};

class KLTParentHomeViewModel : public KLTRoleHomeViewModel<KLTParentHomeViewModel, KLTParentHomeEmptyView,
                                                            KLTParentClassView, KLTClass::StudentList> {
 public:
  static rx::Signal<KLTClass::StudentList> listChanges(const KLTClass& classes) {
    return classes.didChangeParentClasses();
  }
  static KLTClass::StudentList storedList(const KLTClass& classes) { return classes.parentClasses(); }
  // Some child is in a class.
  static bool hasRows(const KLTClass::StudentList& children);
  void connectEmptyView();
  void connectListView();
  void showJoinClass();
  void gotoMessage(const KLTClassEntityPtr& clazz, const KLTStudentEntityPtr& student);
  // As the teacher home's: a failure before anything showed shows the failed state.
  void loadClasses();
  // Fetches the child's class messages since the newest stored one; nothing for a child without classes.
  void loadMessage(const KLTStudentEntityPtr& student);
};
