#pragma once
// The row of one class found by a search: the class name, the creating teacher with the month of creation, and at
// the right end what the signed-in user can do with the class. A teacher sees "joined", "waiting for
// verification" or an add button while they may still join; a parent always sees a button that leads on. The row
// follows the class record's join status while it is shown, so a request sent from another screen shows at once.
// The title row "查找班级" heads the older class list.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/rx/Disposable.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "store/KLTClass.h"
#include "ui/KPBaseTableViewCell.h"

// The server's "join_status" of the signed-in user (or "student_status" of a child) in a class.
enum KLTJoinStatus : std::int64_t {
  KLTJoinStatusNotJoined = 2,
  KLTJoinStatusJoined = 4,
  KLTJoinStatusWaitingVerify = 6,
};

namespace KLTJoin {
// The integer status of a record's value; nothing when it is missing or not a number.
std::optional<std::int64_t> status(const std::optional<foundation::Json>& value);
}  // namespace KLTJoin

// Its datasource is the class record (KLTClassEntity).
class KLTClassListItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTClassListItem"; }
  // Declared for the row's owner; no screen sets or reads it.
  std::int64_t roleType = 0;
  // Run by the row's add button with the item.
  std::function<void(const std::shared_ptr<KLTClassListItem>&)> classListCellTapAddHandle;
};

class KLTClassListTitleItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTClassListTitleItem"; }
};

class KLTClassListCell : public KPBaseTableViewCell {
 public:
  enum class Look { NotJoined, Joined, Waiting };
  static constexpr double kHeight = 56;

  using KPBaseTableViewCell::KPBaseTableViewCell;
  ~KLTClassListCell() override;
  std::string className() const override { return "KLTClassListCell"; }

  std::shared_ptr<views::Label> labName, labCreate, labStatus;
  std::shared_ptr<views::Button> btnAdd;

  void cellDidLoad() override;
  // Chooses the add button's image by the role, then updateView; follows the record's join status from now on.
  void cellWillAppear() override;
  void updateView();
  // The add button: runs the item's handler when it has one.
  void addClass();
  Look look() const { return look_; }
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                               const views::TableFormManager& manager);
  void layoutSubviews() override;

 private:
  KLTClassEntityPtr record() const;
  void setLook(Look look);
  void registerObserver();
  void unRegisterObserver();

  Look look_ = Look::NotJoined;
  std::weak_ptr<KLTClassEntity> observed_;
  rx::Disposable statusObserver_;
};

class KLTClassListTitleCell : public KPBaseTableViewCell {
 public:
  static constexpr double kHeight = 52;
  using KPBaseTableViewCell::KPBaseTableViewCell;
  std::string className() const override { return "KLTClassListTitleCell"; }

  std::shared_ptr<views::Label> labTitle;

  void cellDidLoad() override;
  void cellWillAppear() override;
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                               const views::TableFormManager& manager);
  void layoutSubviews() override;
};
