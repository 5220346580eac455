#pragma once
// A parent's choice of the children who join a class on the older join road; "完成" sends the request and returns to
// the home container. Nothing in the app opens it: tests make it from the storyboard "ClassEdit".
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"
#include "store/KLTClass.h"
#include "ui/KLTBaseViewController.h"

class KLTChildSelectController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTChildSelectController"; }

  std::shared_ptr<views::Label> labClass;
  std::shared_ptr<views::TableView> table;
  std::vector<KLTStudentEntityPtr> selectedDatasource;
  std::map<std::string, std::int64_t> studentMapping;
  std::shared_ptr<views::TableFormManager> manager;
  KLTClassEntityPtr classObj;
  std::shared_ptr<views::Button> btnDone;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  std::optional<std::vector<std::string>> reloadStudents();
  void loadJoinState(const std::optional<std::vector<std::string>>& ids);
  void gotoCreateStudent();
  void joinClass();

 private:
  rx::Lifetime lifetime_;
};
