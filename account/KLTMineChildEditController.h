#pragma once
// The editor of a parent's child's name (at most 20 characters), opened from the child info screen. Scene
// "KLTMineChildEditController" of the storyboard "Mine".
#include <memory>
#include <string>

#include "account/KLTMineChildEditBase.h"
#include "ui/KPTextField.h"

class KLTMineChildEditController : public KLTMineChildEditBase {
 public:
  std::string className() const override { return "KLTMineChildEditController"; }
  void viewDidLoad() override;
  // Empty → "TOAST_EDIT_NAME_EMPTY"; white space only → "TOAST_EDIT_CHILDNAME_EMPTY"; else the name as typed.
  void onSaveClick() override;
  const std::shared_ptr<KPTextField>& tfName() const { return field; }

 protected:
  std::string backTitleKey() const override { return "TITLE_CONTROLLER_CHILDEDIT"; }
  std::string placeholder() const override { return "孩子的姓名"; }
};
