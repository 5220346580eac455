#pragma once
// The older one-page class creation form (no screen opens it; the three-step flow replaced it): the school field
// with its school list, the class-name field with the school's existing classes, the location line and "保存".
// Saving sends "createClass" (must_create always, the chosen existing class's id as clazz_id: "" once the name was
// typed after choosing, none before), then the class joins the teacher's classes with its welcome message and the
// form closes. A user without a name gets the name overlay on opening. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "classes/KLTClassFormController.h"

class KLTLocationModel;

class KLTClassCreateViewModel : public KLTClassFormSaveModel {
 public:
  KLTClassCreateViewModel();
  // The same check as onEditHandler, under the form's name.
  std::function<void(bool& ok)>& onCreateHandler = onEditHandler;
  // Declared for the form; never called.
  std::function<void()> onJoinHandler;

  void createClass();
  // A chosen existing class with members: its info is fetched (and shown nowhere).
  void showClassInfo(const foundation::Json& clazz);
  void loadClassInfoById(const std::optional<std::string>& classId);
  void showClassInfoView(const foundation::Json&) {}
  void joinClassWithId(const std::optional<std::string>& classId);

 protected:
  void save() override { createClass(); }
};

class KLTClassCreateControllerV2 : public KLTClassFormController {
 public:
  std::string className() const override { return "KLTClassCreateControllerV2"; }

  std::shared_ptr<KLTClassListViewModel> classModel;
  std::shared_ptr<KLTSchoolListViewModel> schoolModel;
  std::shared_ptr<KLTLocationModel> locationModel;
  std::shared_ptr<KLTClassCreateViewModel> createModel;
  std::shared_ptr<views::ViewController> fillUser;

  void viewDidLoad() override;
  // True when the signed-in user has no name.
  static bool fillUserName();
  void loadFillUserName();

 private:
  void registerViewModel();
};
