#pragma once
// What became of one class message: a horizontal pager of the confirm report page and (for a message that asks for
// confirmation) the confirm detail page, under a bar of two tabs; a message without a confirm request has only the
// report page and no tab bar. For the teacher who sent a confirm request the bar carries, while the detail page is
// shown, a help icon and "提醒" (enabled while fewer than two reminders were sent and some child has not confirmed),
// which opens the confirm reminder. A one-time help bubble and popover (tags 40961 and 40960 in the navigation
// controller's view) point at the help icon until dismissed or until the remind button was used; it shows only
// while the remind button can be used and goes when it no longer can. Back (the item or a
// swipe) returns to the class message screen, past a confirm screen beneath. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "frame/KLTUserType.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/PageViewController.h"
#include "store/KLTClass.h"
#include "store/KLTMessageEntity.h"
#include "ui/KLTBaseViewController.h"

class KLTConfirmReportController;
class KLTConfirmDetailController;

class KLTConfirmInfoController : public KLTBaseViewController,
                                 public views::PageViewControllerDataSource,
                                 public views::PageViewControllerDelegate {
 public:
  static constexpr std::int64_t kHelpTag = 40960;
  static constexpr std::int64_t kBubbleTag = 40961;

  std::string className() const override { return "KLTConfirmInfoController"; }
  KLTMessageEntityPtr messageObj;
  std::weak_ptr<KLTStudentEntity> studentObj;
  KLTUserType userType = KLTUserTypeNone;
  // 1: start on the detail page; any other value: the report.
  std::int64_t index = 0;

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems() override;
  void pop() override;
  // A swipe back leads where the back item does.
  std::shared_ptr<views::ViewController> backSwipeDestination() const override;

  std::shared_ptr<views::ViewController> viewControllerBefore(views::PageViewController&, views::ViewController& page) override;
  std::shared_ptr<views::ViewController> viewControllerAfter(views::PageViewController&, views::ViewController& page) override;
  void didFinishAnimating(views::PageViewController&, bool finished,
                          const std::vector<std::shared_ptr<views::ViewController>>& previous, bool completed) override;

  void onReportClick();
  void onDetailClick();
  void onAlertClick();
  void onHelpClick();
  void showReport();
  void showDetail();
  void showAlertItem();
  void removeAlertItem();

  // Remind help.
  std::shared_ptr<views::View> vHelp() const;
  std::shared_ptr<views::View> vBubble() const;
  void showHelpAtView(const std::shared_ptr<views::View>& anchor);
  void removeHelp();
  void donotShowHelp();

  const std::shared_ptr<views::View>& vTop() const { return vTop_; }
  const std::shared_ptr<views::Button>& btnReport() const { return btnReport_; }
  const std::shared_ptr<views::Button>& btnDetail() const { return btnDetail_; }
  const std::shared_ptr<views::Button>& btnAlert() const { return btnAlert_; }
  const std::shared_ptr<views::Button>& btnHelp() const { return btnHelp_; }
  const std::shared_ptr<views::PageViewController>& pageController() const { return pageController_; }
  const std::vector<std::shared_ptr<views::ViewController>>& viewControllers() const { return viewControllers_; }
  std::shared_ptr<KLTConfirmReportController> reportPage() const;
  std::shared_ptr<KLTConfirmDetailController> detailPage() const;
  // The position of the page shown (0 report, 1 detail).
  std::size_t currentIndex() const;

 private:
  void initViews();
  void addObserver();
  void generatePageController(std::int64_t needConfirm);
  void applyRemindRule();
  std::shared_ptr<views::Button> makeTab(const std::string& titleKey, const std::string& image);

  std::shared_ptr<views::View> vTop_;
  std::shared_ptr<views::Button> btnReport_, btnDetail_, btnAlert_, btnHelp_;
  std::vector<std::shared_ptr<views::ViewController>> viewControllers_;
  std::shared_ptr<views::PageViewController> pageController_;
  rx::Lifetime lifetime_;
};
