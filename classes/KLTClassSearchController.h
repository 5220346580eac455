#pragma once
// The search of the older road to join a class, by class number or teacher phone; it first asks a teacher without a
// name for one, and leads to the list of the classes found (KLTClassListViewController). Nothing in the app opens
// it: tests make it from the storyboard "ClassEdit".
#include <memory>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/TipBubble.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KPTextField.h"


// A child as the older screens once described it; no screen uses it.
struct KLTChild {
  std::string childId;
  std::string identity;
  std::string childName;
};

class KLTClassSearchController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTClassSearchController"; }

  std::shared_ptr<views::Button> btnTips;
  std::shared_ptr<KPTextField> tfNumber;
  std::shared_ptr<views::View> vSearchResult;
  std::shared_ptr<views::Label> labError;
  std::shared_ptr<views::TipBubble> tipsView;
  std::shared_ptr<views::ViewController> fillUser;
  std::shared_ptr<views::Button> btnNext;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void initData() {}
  void initViews();
  // A teacher whose name is missing or empty.
  bool fillUserName() const;
  void loadFillUserName();
  void onNextClick();
  void closeKeyboard();
  // Nothing for an empty field; a text of up to 10 characters is a class number, of 11 a teacher's phone.
  void requestSearch();
  void showNext(const foundation::Json& reply, bool isClassNo);
  void gotoChooseClass(const foundation::Json& list);
  void onTipClick(const std::shared_ptr<views::View>& at);
  void dismissTips();
  // Toasts and answers false for an empty field; the next button does not ask it (an empty field starts nothing).
  bool checkNum();

 private:
  void showMessage(const std::string& text);
};
