#pragma once
// What the teacher's and the parent's homes share: the welcome page, the frame of the list view (its table, the
// pull-down, the failed state, the message asks and the read states it knows) and the view model that shows the list
// or the welcome page. Each home keeps its own rows, what a tap opens and its own class-list load. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/KLTUserType.h"
#include "frame/ViewModels.h"
#include "home/KLTHomeShared.h"
#include "platform/di/Container.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/WeakThis.h"
#include "platform/rx/Hook.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"
#include "platform/views/ViewController.h"
#include "store/KLTClass.h"
#include "store/KLTHomeNotifications.h"
#include "store/KLTMe.h"
#include "store/KLTReadEntity.h"
#include "ui/KLTLoadFailedView.h"
#include "ui/KPBadgeView.h"
#include "ui/KPPromptUtil.h"

class KLTHomeClassItem;
class KLTHomeMessageAsks;

// The welcome page of a role home: the picture, the welcome line with the user's name and its buttons ("create",
// on a teacher's page, above "join").
class KLTHomeEmptyView : public views::View {
 public:
  explicit KLTHomeEmptyView(bool withCreate);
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
  // btnCreate is null on a page without it.
  std::shared_ptr<views::Button> btnCreate, btnJoin;

 private:
  std::optional<std::string> name_;
};

// The list of a role home: one plain table of class rows whose pull-down asks again (onRefresh), the failed state
// over it, and the asks for the new messages of the class rows that show.
class KLTRoleClassView : public views::View {
 public:
  explicit KLTRoleClassView(KLTUserType role);
  void layoutSubviews() override;
  // The list starts `top` points below the view's top, its failed state centred in what is left (never less than the
  // failed state's room), and a touch above it is not the view's: it goes to what lies beneath there. The home lays
  // the failed state so over the notice list, below its rows.
  void setTopClearance(double top);
  double topClearance() const { return topClearance_; }
  bool pointInside(views::Point p) const override;
  // The failed state over the list (its retry calls onRefresh), and its end.
  void showFailed(const std::string& reason);
  void hideFailed();
  bool showsFailed() const;
  // Ends the pull-down's refreshing.
  void endRefresh();
  // Read states looked up for rows before they show, by class id: the rows show them at once.
  void knowReads(const std::unordered_map<std::string, KLTReadEntityPtr>& reads) {
    for (const auto& [id, read] : reads)
      if (read) knownReads_[id] = read;
  }

  std::function<void()> onRefresh;
  std::shared_ptr<views::TableView> table;
  std::shared_ptr<views::TableFormManager> manager;
  std::shared_ptr<KLTHomeMessageAsks> messageAsks;

 protected:
  // The class rows of a screen above `item` to two screens below it, for one look-up of their read states; none
  // when `item` is not in the list.
  std::vector<std::shared_ptr<KLTHomeClassItem>> rowsAround(const std::shared_ptr<KLTHomeClassItem>& item) const;
  // Keeps the read states the rows got, by class id: a reload of the list shows them at once.
  void rememberReads(const std::vector<std::shared_ptr<KLTHomeClassItem>>& rows);
  std::unordered_map<std::string, KLTReadEntityPtr> knownReads_;

 private:
  std::shared_ptr<KLTLoadFailedView> failedView_;
  double topClearance_ = 0;
};

namespace KLTHome {
// Whether a failed class-list load is told as a toast over what shows: once the home has shown its list, or when
// nobody is signed in any more (a 401 signed out and the home is leaving); otherwise the home says so on its list.
bool failedLoadIsToast(bool shown);
// Pushes the message screen of `clazz` (for `student`, a parent's child, when given) on the controller's
// navigation stack.
void pushMessages(const std::shared_ptr<views::ViewController>& controller, const KLTClassEntityPtr& clazz,
                  const KLTStudentEntityPtr& student = nullptr);
// The unread badge of a row's cell: dropped without unread messages or comments; else the message count ("1" to
// "9", then "N") at `textAt` or, with unread comments only, a dot at `dotAt`.
void showUnreadBadge(std::shared_ptr<KPBadgeView>& badge, const std::shared_ptr<views::View>& cell,
                     std::int64_t messages, std::int64_t comments, views::Point textAt, views::Point dotAt);
// A store observer for a row: the row reloads on the main queue, later, while it lives.
std::function<void(const std::optional<foundation::Json>&)> reloadRowLater(std::weak_ptr<views::TableFormItem> row);
}  // namespace KLTHome

// The view model of a role home. `Home` (the class deriving from it) gives: `static rx::Signal<List>
// listChanges(const KLTClass&)`, `static List storedList(const KLTClass&)`, `static bool hasRows(const List&)`,
// `connectEmptyView()` and `connectListView()` (the handlers of its own buttons and rows) and `loadClasses()`.
template <class Home, class EmptyView, class ListView, class List>
class KLTRoleHomeViewModel : public KLTViewModel, public std::enable_shared_from_this<Home> {
 public:
  void initEmptyView() {
    auto controller = this->controller();
    if (!controller) return;
    if (listView_) listView_->removeFromSuperview();
    if (!emptyView_) emptyView_ = std::make_shared<EmptyView>();
    auto root = controller->view();
    if (emptyView_->superview() != root) {
      KLTHome::addFilling(*root, emptyView_);
      home().connectEmptyView();
    }
    root->bringSubviewToFront(emptyView_);
  }
  void initEmptyData() {
    if (emptyView_) emptyView_->setName(KLTHome::nameOrPhone());
  }
  void initListView() {
    auto controller = this->controller();
    if (!controller) return;
    if (emptyView_) emptyView_->removeFromSuperview();
    if (!listView_) {
      listView_ = std::make_shared<ListView>();
      home().connectListView();
      listView_->onRefresh = [weak = weak()] {
        if (auto self = weak.lock()) self->loadClasses();
      };
    }
    auto root = controller->view();
    if (listView_->superview() != root) KLTHome::addFilling(*root, listView_);
    root->bringSubviewToFront(listView_);
  }
  void initListData(const List& list) {
    if (listView_) listView_->reloadDatasource(list);
  }
  // Until destoryObserver: follows the stored list and asks for it again at the class-list reload notice. The
  // welcome page follows the user's name.
  void addObserver() {
    auto weak = this->weak();
    if (auto classes = di::getBeanFromDIContainer<KLTClass>()) {
      lifetime_ += Home::listChanges(*classes).takeUntil(destroyHook_.signal()).subscribe([weak](const List&) {
        if (auto self = weak.lock()) self->showListOrEmpty();
      });
    }
    reloadToken_ = foundation::NotificationCenter::defaultCenter().addObserver(
        KLTReloadClassesNotification, [weak](const foundation::Notification&) {
          if (auto self = weak.lock()) self->loadClasses();
        });
    lifetime_ += destroyHook_.signal().take(1).subscribe([weak](rx::Unit) {
      if (auto self = weak.lock()) self->reloadToken_ = {};
    });
    if (auto me = di::getBeanFromDIContainer<KLTMe>()) {
      lifetime_ += me->didChangeName().takeUntil(lifetime_).subscribe([weak](const foundation::Json& name) {
        auto self = weak.lock();
        if (!self || !self->emptyView_) return;
        self->emptyView_->setName(foundation::json::textValue(name));
      });
    }
  }
  // Ends the bounded subscriptions.
  void destoryObserver() { destroyHook_(); }
  void show() {
    addObserver();
    home().loadClasses();
  }
  void hide() {
    destoryObserver();
    if (emptyView_) emptyView_->removeFromSuperview();
    if (listView_) listView_->removeFromSuperview();
  }
  // The list when the stored one has rows to show, else the welcome page; every call is announced.
  void showListOrEmpty() {
    auto classes = di::getBeanFromDIContainer<KLTClass>();
    List list = classes ? Home::storedList(*classes) : nullptr;
    if (Home::hasRows(list)) showList(list);
    else showEmpty();
    shown_ = true;
    showListOrEmptyHook_();
  }
  rx::Signal<rx::Unit> showListOrEmptySignal() const { return showListOrEmptyHook_.signal(); }
  void showEmpty() {
    initEmptyView();
    initEmptyData();
  }
  void showList(const List& list) {
    initListView();
    initListData(list);
  }
  void viewDealloc() override { destoryObserver(); }
  // A failed class-list load before the home has shown anything shows the failed state with its reason; later ones
  // are a toast over what shows. A home made anew (a switch of role and back) over the rows of a list loaded before
  // shows those rows, the failure told over them as over any list that shows.
  void loadFailed(const std::string& reason) {
    if (!shown_ && storedRows()) showListOrEmpty();
    if (KLTHome::failedLoadIsToast(shown_)) {
      if (listView_) listView_->endRefresh();
      KPPromptUtil::prompt()->showToast(reason);
      return;
    }
    initListView();
    if (listView_) listView_->showFailed(reason);
    showListOrEmptyHook_();
  }

  const std::shared_ptr<EmptyView>& emptyView() const { return emptyView_; }
  const std::shared_ptr<ListView>& listView() const { return listView_; }

 protected:
  Home& home() { return static_cast<Home&>(*this); }
  // The list shows other than through showListOrEmpty (the rows of a list still arriving): announced the same way,
  // so that the notice list comes over it.
  void announceListShown() { showListOrEmptyHook_(); }
  // The list or the welcome page has shown.
  bool shown() const { return shown_; }
  // The stored list has rows to show (a list loaded before, which a sign-out clears).
  static bool storedRows() {
    auto classes = di::getBeanFromDIContainer<KLTClass>();
    return classes && Home::hasRows(Home::storedList(*classes));
  }
  std::weak_ptr<Home> weak() { return foundation::weak_this(&home()); }

  std::shared_ptr<EmptyView> emptyView_;
  std::shared_ptr<ListView> listView_;

 private:
  // The list or the welcome page has shown.
  bool shown_ = false;
  rx::Hook<> showListOrEmptyHook_;
  rx::Hook<> destroyHook_;
  foundation::ObserverToken reloadToken_;
  rx::Lifetime lifetime_;
};
