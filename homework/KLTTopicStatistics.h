#pragma once
// The bars of a homework topic's statistics page (KLTTopicProcessController): one area's share of pupils who cannot
// do the topic, animated (KLTTopicProcessView), and the check of the statistics reply its pages read.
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

class KLTTopicProcessView;

// What a "get_topic_statistic" reply says, as its two pages read it: the statistics page its eight counts and the
// names, the cannot-do list only the names. A count or the names the reply leaves out read as 0 and none; a value of
// another kind is a bad reply, a failed load.
namespace KLTTopicStatistic {
// The names under "student_names", in the reply's order (none when it has no list); std::nullopt when they are no
// list of texts.
std::optional<std::vector<std::string>> names(const foundation::Json& reply);
// Whether each of the eight counts is a number or absent, in a dictionary.
bool countsReadable(const foundation::Json& reply);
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
