#pragma once
// The add-contact screen (storyboard "Contacts", "KLTNewContactPersonController"): a teacher adds a colleague
// (phone and name) or a parent (phone, the child's name and the relation) to a class. The form is the contact
// editor table over KLTNewContactPersonEntity; "保存" is live only while the form is valid. While a parent's relation
// is typed, "妈妈" and "爸爸" are offered under the form. A save sends the addition (or, after the same-name child
// choice picked a child, the link of the parent to that child), announces the new member with
// MemberUpdateNotification type 0, resets the form and offers to add the next contact. A 602 reply carrying the
// children of the same name opens the child choice; a 602 without a usable list is an ordinary failure (toast).
// The relation is sent for parents only: a teacher's is always "". Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "members/KLTContactEditorConfig.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Property.h"
#include "platform/rx/Signal.h"
#include "store/KLTClass.h"
#include "ui/KLTBaseViewController.h"

class KLTContactChildConfirmView;
class KLTNewContactPersonEntity;
namespace views {
class Button;
class TableView;
}  // namespace views

class KLTNewContactPersonController : public KLTBaseViewController,
                                      public KLTContactEditorHost,
                                      public views::TableViewDataSource,
                                      public views::TableViewDelegate {
 public:
  static constexpr double kFooterHeight = 88;

  std::string className() const override { return "KLTNewContactPersonController"; }

  KLTClassEntityPtr classEntity;
  std::shared_ptr<views::TableView> tableView;
  std::shared_ptr<KLTNewContactPersonEntity> entity;
  std::shared_ptr<KLTContactEditorConfig> config;
  std::shared_ptr<KLTCellDataSource> tableDataSource;
  std::shared_ptr<KLTCellDelegate> tableDelegate;
  rx::Property<std::int64_t> editorItemIndex{-1};
  std::shared_ptr<views::Button> saveButton;
  std::vector<std::string> datasource;
  std::shared_ptr<KLTContactChildConfirmView> confirmView;

  // --- KLTContactEditorHost ---
  std::shared_ptr<views::TableView> table() const override { return tableView; }
  void setEditorItemIndex(std::int64_t index) override { editorItemIndex.set(index); }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // The first appearance puts the keyboard on the phone field: the form starts with the phone number.
  void viewDidAppear(bool animated) override;
  void initDataModel();
  void initViewModel();
  void updateUI();
  void registerKeyboardObserver();

  void submitDataToServer();
  rx::Signal<foundation::Json> saveContactPersonSignal(const KLTNewContactPersonEntity& model) const;
  void choiceChildren(const std::vector<foundation::Json>& children);
  void saveSuccessAndNextAction(const foundation::Json& member);
  void saveSuccessActionIndex(std::int64_t index);

  // The relation choice under the form, built on first use.
  std::shared_ptr<views::View> footerView();
  void showDefaultRelationshipChoice();
  void hideDefaultRelationshipChoice();

  // --- the relation choice table ---
  std::int64_t numberOfRows(views::TableView&, std::int64_t) override;
  std::shared_ptr<views::TableViewCell> cellForRow(views::TableView& table, const views::IndexPath& indexPath) override;
  void didSelectRow(views::TableView& table, const views::IndexPath& indexPath) override;

 private:
  void setSaveEnabled(bool enabled);
  void bindSaveButton();
  // The table's frame for a keyboard of this height (0: none).
  void placeTable(double keyboardHeight);

  std::shared_ptr<views::View> footer_;
  std::shared_ptr<views::TableView> relationTable_;
  foundation::ObserverToken keyboardShow_, keyboardHide_;
  double keyboardHeight_ = 0;
  bool appeared_ = false;
  rx::Lifetime lifetime_;
};
