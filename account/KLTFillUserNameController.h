#pragma once
// The overlay that asks a user without a name for one before a class can be created or searched: a dimmed cover
// over the whole window with a card (KLTAddUserNameView) holding a title, the name field and a next button. The
// button renames the account on the server, stores the saved name in the signed-in user's record and fades the
// overlay out; there is no other way to close it. The card keeps to the space above the keyboard.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/TextField.h"
#include "platform/views/ViewController.h"
#include "ui/KPTextField.h"

class KLTMe;

// The card, made from the nib "KLTAddUserNameView". The next button is enabled exactly while the name has
// something besides spaces.
class KLTAddUserNameView : public views::View {
 public:
  KLTAddUserNameView();
  explicit KLTAddUserNameView(const views::Rect& frame);
  std::string className() const override { return "KLTAddUserNameView"; }

  std::shared_ptr<views::View> maskBoundView;
  std::shared_ptr<views::Label> titleLabel;
  std::shared_ptr<views::Button> nextButton;
  std::shared_ptr<KPTextField> userNameTextField;

  // Builds the card's parts and the button rule; runs once when the view is made.
  void setUp();
  void initViewModel() {}
  // The button rule for the field's text as it is now.
  void updateNextButton();
  void layoutSubviews() override;
};

class KLTFillUserNameController : public views::ViewController {
 public:
  static constexpr double kFadeDuration = 1.0;

  std::string className() const override { return "KLTFillUserNameController"; }

  std::shared_ptr<KLTAddUserNameView> fillUserNameView;
  // Kept for the caller.
  std::int64_t index = 0;
  std::shared_ptr<views::ViewController> navManagerController;
  // The current user; the container's unless set before the view loads.
  std::shared_ptr<KLTMe> me;

  void loadView() override;
  void viewDidLoad() override;

  // Puts the overlay into the key window.
  void show();
  // Fades the overlay out, then removes it.
  void hidden();
  void showFillUserNameView();
  void updateUserName(const std::shared_ptr<KLTAddUserNameView>& view);
  // The card takes the space above a keyboard with this end frame, or the whole screen again.
  void updateKeyboard(const views::Rect& keyboardEndFrame);
  void hiddenKeyboard(const views::Rect& keyboardEndFrame);
  void addKeyBoardObserver();

 private:
  std::vector<foundation::ObserverToken> keyboardObservers_;
};
