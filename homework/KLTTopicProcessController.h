#pragma once
// The statistics page of a homework topic's pager (KLTTopicOperationController), for a teacher only: the share of
// pupils who cannot do the topic in the class, the school, the area and the city, as four animated bars
// (KLTTopicProcessView), the class's count in words, the names, and a feedback button.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/KLTUserType.h"
#include "homework/KLTTopicStatistics.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KLTLoadFailedView.h"

class KLTHomeworkService;

class KLTTopicProcessController : public KLTBaseViewController,
                                  public KLTTopicProcessViewDelegate {
 public:
  std::string className() const override { return "KLTTopicProcessController"; }
  std::optional<std::string> homeworkId, topicId, classId;
  KLTUserType userType = KLTUserTypeNone;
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
  // A count the reply leaves out reads 0, and missing names none. A failed load (an error, or a count or names of
  // another kind) shows its toast and, until the statistics have shown once, the failed state over the page, whose
  // button asks again.
  bool showsFailed();
  const std::shared_ptr<KLTLoadFailedView>& failedView() const { return failedView_; }

 private:
  void loadFailed(const std::string& reason);
  bool shown_ = false;
  std::shared_ptr<KLTLoadFailedView> failedView_;
  rx::Lifetime lifetime_;
};
