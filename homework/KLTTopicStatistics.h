#pragma once
// The analysis and statistics pager of one homework topic (KLTTopicOperationController): the analysis page (the
// server's web page for the topic and the child) and, for a teacher only, the statistics page
// (KLTTopicProcessController): the share of pupils who cannot do the topic in the class, the school, the area and the
// city, as four animated bars (KLTTopicProcessView), the class's count in words, the names, and a feedback button.
// Nothing in the app opens the pager yet; its opener sets the properties and pushes it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/ActivityIndicator.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/PageViewController.h"
#include "platform/views/TipBubble.h"
#include "platform/views/WebView.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KLTLoadFailedView.h"

class KLTHomeworkService;
class KLTTopicProcessView;

namespace KLTTopicStatistic {
// Whether a "get_topic_statistic" reply carries what its pages read: a dictionary with the eight counts as numbers
// (the names are optional). Anything else is a failed load.
bool readable(const foundation::Json& reply);
}  // namespace KLTTopicStatistic

class KLTTopicProcessViewDelegate {
 public:
  virtual ~KLTTopicProcessViewDelegate() = default;
  virtual void processViewDidActive(KLTTopicProcessView&) {}
  virtual void processViewDidShowDetail(KLTTopicProcessView&) {}
};

// One area's bar (the "KLTTopicProcessView" layout): caption, bar, percentage number and unit. Tapping an inactive
// bar makes it active; tapping the active bar's number shows its tip.
class KLTTopicProcessView : public views::View {
 public:
  static constexpr std::int64_t kTag = 2056;
  static constexpr double kStepSeconds = 0.02;
  static constexpr int kSteps = 20;
  static constexpr double kPointsPerPercent = 1.64;
  static constexpr double kMinBarHeight = 8;

  KLTTopicProcessView();
  ~KLTTopicProcessView() override;
  std::string className() const override { return "KLTTopicProcessView"; }
  void layoutSubviews() override;

  std::weak_ptr<KLTTopicProcessViewDelegate> delegate;
  std::int32_t problemCount = 0, maxCount = 0;

  bool isActive() const { return isActive_; }
  void setIsActive(bool active);
  const std::string& areaType() const { return areaType_; }
  void setAreaType(const std::string& key);
  static std::string areaString(const std::string& key);
  // The fraction a / b: 0 for b = 0, at most 1.
  static double percent(std::int64_t a, std::int64_t b);
  // The whole percentage a × 100 / b in integers: 0 for b = 0, at most 100.
  static std::int64_t wholePercent(std::int64_t a, std::int64_t b);
  void showTips();
  void hideTips();
  void startAnimation();
  void startTimer(std::int32_t a, std::int32_t b);
  void stopTimer();
  void timeChanged();
  void handleBackgroundTaped();
  void handlePercentLabelTaped();

  double barHeight() const { return barHeight_; }
  bool isAnimating() const { return timer_ != nullptr; }
  const std::shared_ptr<views::TipBubble>& tip() const { return tip_; }

  std::shared_ptr<views::Label> labArea, labPercent, labUnit;
  std::shared_ptr<views::View> vBar;

 private:
  void textAnimate(std::int64_t shown);
  void histogramAnimate(double fraction);

  bool isActive_ = false;
  std::string areaType_;
  double barHeight_ = kMinBarHeight;
  int step_ = 0;
  std::int32_t timerA_ = 0, timerB_ = 0;
  std::shared_ptr<dispatch::Timer> timer_;
  std::shared_ptr<views::TipBubble> tip_;
};

class KLTTopicProcessController : public KLTBaseViewController,
                                  public KLTTopicProcessViewDelegate {
 public:
  std::string className() const override { return "KLTTopicProcessController"; }
  std::optional<std::string> homeworkId, topicId, classId;
  std::int64_t userType = 0;
  // The container's unless set before the view loads.
  std::shared_ptr<KLTHomeworkService> homeworkService;

  std::vector<std::shared_ptr<views::View>> containers;
  std::shared_ptr<views::Label> labProblemCount, labProblemName;
  std::shared_ptr<views::Button> btnFeedback;
  std::vector<std::shared_ptr<KLTTopicProcessView>> topicProccessArray;

  void viewDidLoad() override;
  void viewDidLayoutSubviewsOf(const views::Rect& bounds);
  void requestTopicProcess();
  void updateProcess(const foundation::Json& reply);
  std::shared_ptr<KLTTopicProcessView> addTopicProcessInView(const std::shared_ptr<views::View>& container);
  void processViewDidActive(KLTTopicProcessView& bar) override;
  void onFeedbackClick();
  // A failed load shows its toast and, until the statistics have shown once, the failed state over the page, whose
  // button asks again.
  bool showsFailed();
  const std::shared_ptr<KLTLoadFailedView>& failedView() const { return failedView_; }

 private:
  void loadFailed(const std::string& reason);
  bool shown_ = false;
  std::shared_ptr<KLTLoadFailedView> failedView_;
  rx::Lifetime lifetime_;
};

class KLTTopicAnalysisController : public KLTBaseViewController, public views::WebViewDelegate {
 public:
  std::string className() const override { return "KLTTopicAnalysisController"; }
  std::optional<std::string> topicId, classId, homeworkId, studentName, studentId;
  bool canDo = false;
  std::int32_t userType = 0;
  std::shared_ptr<KLTHomeworkService> homeworkService;

  std::shared_ptr<views::WebView> webView;
  std::shared_ptr<views::ActivityIndicator> indiator;

  void viewDidLoad() override;
  void requestTopicAnalysis();
  void showHtmlString(const std::string& url);
  void didStartLoad(views::WebView&) override;
  void didFinishLoad(views::WebView&) override;
  void didFailLoad(views::WebView&, const foundation::Error&) override;
  std::size_t analysisRequests() const { return analysisRequests_; }
  // The page's address is made from the start-up configuration's web address: while it cannot be (the configuration
  // has not loaded) the page shows the failed state, whose button asks again; the configuration's arrival asks
  // again by itself.
  bool showsFailed() const { return webView && KLTLoadFailed::shows(*webView, failedView_); }
  const std::shared_ptr<KLTLoadFailedView>& failedView() const { return failedView_; }

 private:
  std::shared_ptr<KLTLoadFailedView> failedView_;
  bool addressed_ = false;  // an address was made and loaded
  std::size_t analysisRequests_ = 0;
  rx::Lifetime lifetime_;
};

class KLTTopicOperationController : public KLTBaseViewController,
                                    public views::PageViewControllerDataSource,
                                    public views::PageViewControllerDelegate {
 public:
  static constexpr double kTopBarHeight = 44;
  std::string className() const override { return "KLTTopicOperationController"; }
  std::optional<std::string> topicId, classId, homeworkId, studentName, studentId;
  bool canDo = false;
  std::int32_t userType = 0;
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
  std::optional<std::size_t> positionOf(const views::ViewController& page) const;
  std::optional<std::size_t> shownPosition() const;
  double topBarHeight_ = kTopBarHeight;
};
