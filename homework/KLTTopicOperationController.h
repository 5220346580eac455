/*
 * Declares one screen that holds a top bar with two buttons above a pager and is itself the
 * pager's data source and delegate. Swipes and button taps therefore meet in the same object, with
 * viewControllers as the shared list of pages. The private helpers turn a page into its place in
 * that list.
 */
#pragma once
// The analysis and statistics pager of one homework topic: the analysis page (KLTTopicAnalysisController) and, for
// a teacher only, the statistics page (KLTTopicProcessController). Nothing in the app opens the pager yet; its
// opener sets the properties and pushes it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/KLTUserType.h"
#include "platform/foundation/Json.h"
#include "platform/views/Button.h"
#include "platform/views/PageViewController.h"
#include "ui/KLTBaseViewController.h"

class KLTTopicAnalysisController;
class KLTTopicProcessController;

class KLTTopicOperationController : public KLTBaseViewController,
                                    public views::PageViewControllerDataSource,
                                    public views::PageViewControllerDelegate {
 public:
  static constexpr double kTopBarHeight = 44;
  std::string className() const override { return "KLTTopicOperationController"; }
  // Each stays unset until assigned, so an id that was not given can be told from an empty one.
  std::optional<std::string> topicId, classId, homeworkId, studentName, studentId;
  bool canDo = false;
  KLTUserType userType = KLTUserTypeNone;
  // Signed, while positionOf and shownPosition give std::size_t: a negative value converted to
  // that type becomes a huge position, so check it before using it as a subscript.
  std::int32_t index = 0;

  std::shared_ptr<views::View> vTop;
  std::shared_ptr<views::Button> btnAnalysis, btnProcess;
  std::shared_ptr<views::PageViewController> pageController;
  std::vector<std::shared_ptr<views::ViewController>> viewControllers;

  void viewDidLoad() override;
  void initViews();
  void generatePageController();
  void showAnalysis();
  void showProcess();
  void onAnalysisClick();
  void onProcessClick();
  double topBarHeight() const { return topBarHeight_; }

  std::shared_ptr<views::ViewController> viewControllerBefore(views::PageViewController&,
                                                              views::ViewController& page) override;
  std::shared_ptr<views::ViewController> viewControllerAfter(views::PageViewController&,
                                                             views::ViewController& page) override;
  void didFinishAnimating(views::PageViewController&, bool finished,
                          const std::vector<std::shared_ptr<views::ViewController>>& previous,
                          bool completed) override;

 private:
  // No position is std::nullopt and not 0, because 0 is the first page's position: test whether
  // there is a value before reading it.
  std::optional<std::size_t> positionOf(const views::ViewController& page) const;
  std::optional<std::size_t> shownPosition() const;
  double topBarHeight_ = kTopBarHeight;
};
