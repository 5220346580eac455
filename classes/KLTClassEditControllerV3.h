#pragma once
// The class edit screen, opened from the class info screen for the class's creator: the class-name row (with the
// names of the classes of the class's school as suggestions), the school row (read-only) and the location line.
// Saving sends only the new class name ("editClassInfo" with oid, user_type and clazz_name) and writes it into the
// shared class record, which the class info screen shows. Main thread only.
#include <memory>
#include <string>

#include "classes/KLTClassFormController.h"
#include "store/KLTClass.h"

class KLTLocationModel;

class KLTClassEditViewModel : public KLTClassFormSaveModel {
 public:
  KLTClassEditViewModel();
  void editClass();

 protected:
  void save() override { editClass(); }
};

class KLTClassEditControllerV3 : public KLTClassFormController {
 public:
  std::string className() const override { return "KLTClassEditControllerV3"; }

  KLTClassEntityPtr classObj;
  std::shared_ptr<KLTClassListEditViewModel> classModel;
  std::shared_ptr<KLTSchoolListEditViewModel> schoolModel;
  std::shared_ptr<KLTLocationModel> locationModel;
  std::shared_ptr<KLTClassEditViewModel> editModel;

  void viewDidLoad() override;

 private:
  void registerViewModel();
};
