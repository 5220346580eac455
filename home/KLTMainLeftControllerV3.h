#pragma once
// The side menu that slides in from the left over the home screen. The header shows who is signed in (name, or
// phone without one), the current role and the role-switch button with a red dot while the other role has unread
// messages. The rows come from the bundle's "ChoiceConfig" ("mainChoice"): "review" and the separators only for a
// parent with children; "advice" and "activity" carry a dot while something unread waits there. A tap opens
// nothing itself: the menu publishes the row's action name ("change" for the role switch), every time, and the
// side bar acts on it. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "frame/KLTUserType.h"
#include "frame/ViewModels.h"
#include "home/KLTTeacherHome.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Subject.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KPBaseTableViewCell.h"

class KLTMainLeftHeader : public views::View {
 public:
  static constexpr double kHeight = 190;
  KLTMainLeftHeader();
  std::string className() const override { return "KLTMainLeftHeader"; }
  void awakeFromNib();
  void showName(const std::string& name);
  void showUnread(std::int64_t count);
  void showUserType(KLTUserType role);
  void layoutSubviews() override;

  std::shared_ptr<views::Button> header, btnChange;
  std::shared_ptr<views::Label> labName, labAddress, labRole;
  std::shared_ptr<views::View> vBadgeOther;
};

class KLTMainLeftItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTMainLeftItem"; }
};
class KLTMainLeftSpItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTMainLeftSpItem"; }
};

// A menu row; its item's datasource is the row dictionary of "mainChoice".
class KLTMainLeftCell : public KPBaseTableViewCell {
 public:
  using KPBaseTableViewCell::KPBaseTableViewCell;
  std::string className() const override { return "KLTMainLeftCell"; }
  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;
  void showData(const foundation::Json& row);
  void showFeedbackBadge(const foundation::Json& row);
  void showActivityBadge(const foundation::Json& row);
  void showVersionBadge(const foundation::Json& row);
  void showOtherBadge(const foundation::Json& row);

  std::shared_ptr<views::ImageView> ivIcon;
  std::shared_ptr<views::Label> labTitle;
  std::shared_ptr<KLTBadgeView> vBadge;

 private:
  void makeDot();
};

class KLTMainLeftSp : public KPBaseTableViewCell {
 public:
  static constexpr double kHeight = 31;
  using KPBaseTableViewCell::KPBaseTableViewCell;
  std::string className() const override { return "KLTMainLeftSp"; }
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                               const views::TableFormManager& manager);
  void cellDidLoad() override;
  void layoutSubviews() override;
  std::shared_ptr<views::View> line;
};

// A settings footer the menu does not place.
class KLTMainLeftFooter : public views::View {
 public:
  KLTMainLeftFooter();
  std::string className() const override { return "KLTMainLeftFooter"; }
  void layoutSubviews() override;
  std::shared_ptr<views::Button> btnConfig;
};

class KLTMainLeftViewModel : public KLTViewModel, public std::enable_shared_from_this<KLTMainLeftViewModel> {
 public:
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void viewWillAppear(bool animated) override;
  void showHeaderData();
  void showBodyData();
  // Publishes the action name on the controller.
  void action(const std::optional<std::string>& name);
  static foundation::Json loadMainChoice();

  const std::shared_ptr<KLTMainLeftHeader>& vHeader() const { return vHeader_; }
  const std::shared_ptr<views::TableView>& table() const { return table_; }
  const std::shared_ptr<views::TableFormManager>& tableManager() const { return tableManager_; }

 private:
  std::shared_ptr<KLTMainLeftHeader> vHeader_;
  std::shared_ptr<views::TableView> table_;
  std::shared_ptr<views::TableFormManager> tableManager_;
  rx::Lifetime lifetime_;
};

class KLTMainLeftControllerV3 : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTMainLeftControllerV3"; }
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void layoutViews();

  // Set to 0 by the side bar at every opening; nothing reads it.
  std::uint64_t actionType = 0;
  const std::optional<std::string>& action() const { return action_; }
  // Every setting is announced, also the same name again.
  void setAction(const std::optional<std::string>& action) {
    action_ = action;
    actionSubject_.sendNext(action);
  }
  rx::Signal<std::optional<std::string>> actionChanges() const { return actionSubject_.signal(); }
  const std::shared_ptr<KLTMainLeftViewModel>& leftViewModel() const { return leftViewModel_; }

 private:
  std::optional<std::string> action_;
  rx::Subject<std::optional<std::string>> actionSubject_;
  KLTViewModelManager modelManager_;
  std::shared_ptr<KLTMainLeftViewModel> leftViewModel_;
};

namespace KLTHome {
// Whether the user dismissed the notice of a newer version than the running one.
bool ignoredNewerVersion();
// The text at a key of a row, or "" when the row is no dictionary or the value is no text.
std::string rowText(const foundation::Json& row, const char* key);
// A row's "key", or "" without one.
std::string rowKey(const foundation::Json& row);
}  // namespace KLTHome
