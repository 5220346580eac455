#pragma once
// A parent's children: one row per child of KLTClass's parentClasses, newest first, following every change of that
// list, and following each child's "name" and "identity_name", so an editor's save shows at once. A row opens the
// child's info. Scene "KLTMineChildController" of the storyboard "Mine".
#include <memory>
#include <optional>
#include <string>

#include "platform/rx/Lifetime.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"
#include "store/KLTClass.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KPBaseTableViewCell.h"

// A child's row; its datasource is the child. It reloads its row whenever the child's name or identity changes.
class KLTMineStudentItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTMineStudentItem"; }
  static std::shared_ptr<KLTMineStudentItem> itemWithChild(const KLTStudentEntityPtr& child);

 private:
  rx::Lifetime lifetime_;
};

// A child's row, 56 high: the name, and the parent's identity toward the child on the right. The interface file
// "KLTMineStudentCell".
class KLTMineStudentCell : public KPBaseTableViewCell {
 public:
  std::string className() const override { return "KLTMineStudentCell"; }
  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>&, const views::TableFormManager&) {
    return 56;
  }

  std::shared_ptr<views::Label> labName, labRole;
};

class KLTMineChildController : public KLTBaseViewController {
 public:
  // The tag of the "no children" text.
  static constexpr std::int64_t kEmptyTag = 35209;

  std::string className() const override { return "KLTMineChildController"; }
  void loadView() override;
  void viewDidLoad() override;

  // Pushes the child's info screen.
  void gotoInfo(const KLTStudentEntityPtr& child);
  // Rows from the current list, or the "no children" text.
  void reloadStudents();

  std::shared_ptr<views::TableView> table;
  std::shared_ptr<views::TableFormManager> tableManager;

 private:
  void initData();
  void initViews();
  void addObserver();

  std::shared_ptr<KLTClass> classes_;
  rx::Lifetime lifetime_;
};
