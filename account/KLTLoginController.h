#pragma once
// The phone screen, where a mobile number asks the server for a login code by text message. A successful request
// opens the code screen; going back from it tells this screen how long the code screen's resend button must still
// wait, and a background countdown keeps that figure up to date while this screen is visible, so that opening the
// code screen again for the same number continues where it stood.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/KLTBaseLoginController.h"
#include "account/KLTVerifyCodeController.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"

class KPTextField;

class KLTLoginController : public KLTBaseLoginController, public KLTVerifyCodeControllerDelegate {
 public:
  enum TipsType : std::int64_t { TipsNone = 0, TipsEmpty = 1, TipsWrong = 2 };

  std::string className() const override { return "KLTLoginController"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void pop() override;

  std::string loadDefaultAccount() const;
  void onLoginClick();
  bool checkAccount();
  void getVerifyCode();
  void verifyCode(const foundation::Json& reply, bool isOldType, std::int64_t timeCounter);
  void verifyCodeControllerBackWithDownCounter(KLTVerifyCodeController& controller, std::int64_t counter) override;
  void userLicenseAction();
  void startTimer();
  void stopTimer();
  void timeUpdateAction();

  static std::string tipsString(std::int64_t type);
  void bindErrorTextInView(views::Button& tip, std::int64_t type);
  bool showOrHideTipsWithinView(const std::shared_ptr<views::Button>& tip);
  void closeKeyboard();
  void resetVerifyCodeCounterInfo();

  std::shared_ptr<KPTextField> tfAccount;
  std::vector<std::shared_ptr<views::Button>> btnTips;
  std::shared_ptr<views::Button> btnLogin;
  const KLTLoginTips& tips() const { return tips_; }

  std::optional<std::string> defaultAccount;
  std::optional<std::string> historyPhone;
  foundation::Json verifyDictionary;
  std::int64_t timeCounter = 60;

 private:
  void initTextField();
  void loadTextAccessoryView();
  void removeTextFieldBlock();
  // Enabled for a valid number; "下一步" when it is the number of the last request, else "发送验证码".
  void updateLoginButton();
  bool isHistoryPhone() const;

  KLTLoginTips tips_;
  rx::Lifetime lifetime_;
};
