#pragma once
// The account screen: the signed-in user's display name, which the user may change. Saving checks the edit,
// renames the account on the server, stores the name locally, confirms and goes back once the confirmation has
// gone. The birthday, city, account and password rows are not used yet: they are made but not shown, and saving
// only takes the keyboard away from them. Made from the storyboard "Mine" with the identifier
// "KLTAccountEditController".
#include <memory>
#include <string>

#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/ScrollView.h"
#include "platform/views/TextField.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KPTextField.h"

class KLTMe;
class KLTUserService;

class KLTAccountEditController : public KLTBaseViewController {
 public:
  // The longest name, in UTF-16 units.
  static constexpr std::size_t kNameLimit = 20;

  std::string className() const override { return "KLTAccountEditController"; }

  // Outlets, made when the view loads. The content is as wide as the screen.
  std::shared_ptr<views::ScrollView> contentView;
  std::shared_ptr<KPTextField> tfName;
  std::shared_ptr<views::View> vName, vBirthday, vCity, vAccount, vPassword;
  std::shared_ptr<views::TextField> tfBirthday, tfCity, tfAccount, tfPassword;
  // The bar's save button, made on each appearance.
  std::shared_ptr<views::Button> saveButton;

  // Services; the container's unless set before the view loads.
  std::shared_ptr<KLTMe> me;
  std::shared_ptr<KLTUserService> userService;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // The name limit and the signed-in user's name.
  void initName();
  // Toasts the reason and answers false for an empty name or one of white space only.
  bool checkNameEditorValidate();
  static bool checkNameEditorLength(const std::string& text);
  void onSaveClick();
  void requestEditInfo();
  void closeKeyboard();
};
