#pragma once
// The list of the classes a search of the older join road found (KLTClassSearchController); a teacher asks to join
// from there, a parent goes on to the choice of children (KLTChildSelectController). Nothing in the app opens it:
// tests make it from the storyboard "ClassEdit".
#include <cstdint>
#include <memory>
#include <vector>

#include "frame/KLTUserType.h"
#include "platform/foundation/Json.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"
#include "store/KLTClass.h"
#include "ui/KLTBaseViewController.h"

class KLTClassListViewController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTClassListViewController"; }

  std::shared_ptr<views::TableFormManager> tableManager;
  std::shared_ptr<views::TableView> table;
  std::vector<KLTClassEntityPtr> datasources;
  std::int64_t roles = 0;
  foundation::Json classList = foundation::Json::array();
  // The class last acted on: by its add button or a tap on its row.
  KLTClassEntityPtr selectedModel;

  void loadView() override;
  void viewDidLoad() override;
  void loadClassList(const std::vector<KLTClassEntityPtr>& list);
  void showNext(const KLTClassEntityPtr& clazz);
  void showSelectChild(const KLTClassEntityPtr& clazz);
  void requestTeacherJoin(const KLTClassEntityPtr& clazz, KLTUserType userType);
};
