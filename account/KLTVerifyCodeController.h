#pragma once
// The code screen of the sign-in: four one-digit fields take the code from the text message, and the fourth digit
// sends it at once. A successful sign-in activates a new account first, then leads a user without a role to the
// role choice and anyone else to the home screen. The resend button waits for a 60-second countdown and shares
// the day's limit of codes per number with the phone screen.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "account/KLTBaseLoginController.h"
#include "frame/KLTUserType.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/TextField.h"

class KLTVerifyCodeController;

class KLTVerifyCodeControllerDelegate {
 public:
  virtual ~KLTVerifyCodeControllerDelegate() = default;
  // The user goes back; `counter` is how long resending must still wait (0: it may be offered at once), and the
  // controller's `value` and `encryption` are the pair of the newest code (a resend replaces them).
  virtual void verifyCodeControllerBackWithDownCounter(KLTVerifyCodeController& controller, std::int64_t counter) = 0;
};

// A one-digit code field that reports every delete key after the field has handled it.
class KLTCodeTextField : public views::TextField {
 public:
  using views::TextField::TextField;
  std::string className() const override { return "KLTCodeTextField"; }
  void deleteBackward() override;
  std::function<void(KLTCodeTextField&)> onDeleteBackward;
};

class KLTVerifyCodeController : public KLTBaseLoginController, public views::TextFieldDelegate {
 public:
  static constexpr std::int64_t kCodeLength = 4;
  static constexpr std::int64_t kCountdown = 60;

  std::string className() const override { return "KLTVerifyCodeController"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void pop() override;

  // Set by the opener before the push.
  std::weak_ptr<KLTVerifyCodeControllerDelegate> delegate;
  std::string phone;
  std::string value, encryption;
  std::int64_t timeCounter = kCountdown;

  std::shared_ptr<views::Button> btnLogin;
  std::vector<std::shared_ptr<KLTCodeTextField>> codeTextFields;
  bool currentTextFieldEdit = false;

  std::shared_ptr<KLTCodeTextField> textFieldWithTag(std::uint64_t tag) const;
  std::shared_ptr<KLTCodeTextField> getFirstResponderTextField() const;
  void resetFirstResponderToFirst();
  void submitVerifyData();
  void login_end_user_status(std::int64_t status);
  void activationAccount();
  void enterMainPage();
  void showRoleChoice();
  void showMain(KLTUserType userType);
  void reTrySendVerifyCode();
  void scheduDelayTimer();
  void invalidateTimer();
  void timeUpdateAction();
  void loginBtnEnable();
  void loginBtnDisEnable(std::int64_t seconds);
  std::int64_t fixPopTimeCounterNumber(std::int64_t counter) const;
  void closeKeyboard();

  // Text field delegate: a field keeps at most one character.
  bool textFieldShouldChangeCharacters(views::TextField& field, views::TextRange range,
                                       const std::string& replacement) override;
  void textFieldDidBeginEditing(views::TextField& field) override;

 private:
  void bindRetryEvent();
  void bindTextFieldSignal();
  void addSignalWithTextTag(std::int64_t tag);
  void textDidChange(views::TextField& field);
  void didDeleteBackward();

  rx::Lifetime lifetime_;
};
