#pragma once
// The settings list: one row per entry of the bundle file "ChoiceConfig" (section "settingChoice", read each time
// the list is built) and a sign-out button at the bottom. Each entry's "key" says what its row opens: "account"
// the account screen, "notice" the notice settings, "about" the about page, "help" the general help page, and
// "logout" the sign-out confirmation, like the button; any other key does nothing. Signing out sends nothing to
// the server (KLTMe::logout). Made plainly; the side bar opens it.
#include <memory>
#include <string>

#include "frame/ViewModels.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KPBaseTableViewCell.h"

class KLTAlertView;
class KLTLayoutView;

// A settings row; its datasource is the entry dictionary ("key", "title").
class KLTMainLeftSubItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTMainLeftSubItem"; }
};

// A settings row, 44 high: the entry's title on the left, a disclosure arrow on the right, a hairline under it
// from 14 points in.
class KLTMainLeftSubCell : public KLTTableViewCell {
 public:
  using KLTTableViewCell::KLTTableViewCell;
  std::string className() const override { return "KLTMainLeftSubCell"; }
  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;

  std::shared_ptr<views::Label> titleLabel;
  std::shared_ptr<views::ImageView> indicator;
  std::shared_ptr<views::View> bottomLine;
};

class KLTSettingViewModel : public KLTViewModel, public std::enable_shared_from_this<KLTSettingViewModel> {
 public:
  // Builds the button, separator and table in the controller's view, then the rows, then the button's action.
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;

  // The "settingChoice" rows of the bundle file; an empty list when the file or the section is missing.
  static foundation::Json loadSettingChoice();
  // What a row or the button does, by key (see the file's comment).
  void action(const std::optional<std::string>& key);

  std::shared_ptr<views::TableView> table;
  std::shared_ptr<views::TableFormManager> tableManager;
  std::shared_ptr<views::Button> btnLogout;
  // The sign-out confirmation while it is shown.
  std::shared_ptr<KLTAlertView> logoutAlert;

 private:
  void initView(KLTLayoutView& root);
  void initData();
  void addObserver();
  void push(const std::shared_ptr<views::ViewController>& screen);
  void showLogoutAlert();

  rx::Lifetime lifetime_;
};

class KLTSettingController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTSettingController"; }
  // The root view is a KLTLayoutView, which the view model lays its parts out in.
  void loadView() override;
  void viewDidLoad() override;

  std::shared_ptr<KLTViewModelManager> modelManager;
  std::shared_ptr<KLTSettingViewModel> settingViewModel;

 private:
  void registerViewModels();
};
