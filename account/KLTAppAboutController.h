#pragma once
// The app's name and version and the texts of the bundle file "AboutInfo", with the white bar and a back item. Made
// from the storyboard "Mine" with the identifier "KLTAppAboutController".
#include <memory>

#include "platform/foundation/Json.h"
#include "platform/views/Label.h"
#include "ui/KLTBaseViewController.h"

class KLTAppAboutController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTAppAboutController"; }

  std::shared_ptr<views::Label> labVersion, labAppDescription, labWechat, labWebsite;
  // The content of "AboutInfo" (an empty object when it is missing or unreadable).
  foundation::Json data = foundation::Json::object();

  void loadView() override;
  void viewDidLoad() override;
  void loadAbount();
  void initViews();
  // The chat account and web site lines take taps that do nothing yet.
  void onWechatTaped() {}
  void onWebsiteTaped() {}
};
