#pragma once
// The base of every sign-in screen: a see-through navigation bar over the screen's own dark background, a white
// 14 pt title, an arrow back item of its own, and leaving stops the shared progress indicator.
//
// Also what the sign-in screens share: their look (background, blue buttons, input boxes, tip buttons),
// the error tips at their fields, and the daily limit of login codes per phone number.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/rx/Disposable.h"
#include "platform/views/Button.h"
#include "platform/views/TipBubble.h"
#include "ui/KPBaseViewController.h"

class KPTextField;

class KLTBaseLoginController : public KPBaseViewController {
 public:
  std::string className() const override { return "KLTBaseLoginController"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  bool prefersStatusBarHidden() const override { return false; }
  views::TextAttributes navigationTitleStyle() const override;
  // A 44 × 44 button with "common_back" / "common_back_h" whose tap calls pop().
  std::shared_ptr<views::BarButtonItem> navigationLeftPopItem() override;
  void pop() override;

  // A request's subscription, made just after the progress indicator was started for it, to be tied to the screen's
  // lifetime: when it is cut while that indicator still shows (the screen went away by another way than pop()), the
  // indicator goes too, instead of staying in the shared prompt service as if it were still shown.
  static rx::Disposable stoppingProgressWhenCut(rx::Disposable request);
};

namespace KLTLoginLook {
// The blue action button: corner radius 4, RGB 47,171,247 normal, 44,160,231 pressed (and, with `disabled`,
// 217,217,217 disabled), a white title with a white shadow.
void styleBlueButton(views::Button& button, bool disabled = false);
std::shared_ptr<views::Button> blueButton(const views::Rect& frame, const std::string& title);
// A white rounded input row of the form with the field inside.
std::shared_ptr<KPTextField> textField(const views::Rect& frame, const std::string& placeholder,
                                       std::int32_t maxLength);
// The tip button at the right end of a field: hidden until it carries an error.
std::shared_ptr<views::Button> tipButton(const views::Rect& fieldFrame);
}  // namespace KLTLoginLook

// The error tips of a sign-in form: each tip button carries its error text as user info and is hidden without
// one; one bubble at a time points at a tip button.
class KLTLoginTips {
 public:
  // An empty text hides the button and clears its user info; another shows it and stores the text.
  static void bindErrorText(views::Button& tip, const std::string& text);
  // Binds `emptyTip` to an empty number, `wrongTip` to one of no mobile pattern, no tip to a valid one; answers
  // whether the number is valid.
  static bool checkPhone(const std::string& text, views::Button& tip, const std::string& emptyTip,
                         const std::string& wrongTip);
  // On a button that carries a text: the bubble points at it (a new bubble unless it points there already);
  // answers true. Otherwise the bubble goes, the button hides, and the answer is false.
  bool showOrHideTipsWithinView(const std::shared_ptr<views::Button>& tip, const std::shared_ptr<views::View>& in);
  void dismiss();

  const std::shared_ptr<views::TipBubble>& tipsView() const { return tipsView_; }
  const std::shared_ptr<views::View>& tipsTargetView() const { return tipsTargetView_; }

 private:
  std::shared_ptr<views::TipBubble> tipsView_;
  std::shared_ptr<views::View> tipsTargetView_;
};

// The day's limit of login-code requests per phone number, kept in the app settings for the run.
namespace KLTLoginLimit {
inline constexpr std::int64_t kMaxCodesPerDay = 5;
// True, after showing the limit dialog, when the number has used up the day's codes.
bool refuseWhenSpent(const std::string& phone);
// Counts one more successful request for the number.
void countRequest(const std::string& phone);
}  // namespace KLTLoginLimit
