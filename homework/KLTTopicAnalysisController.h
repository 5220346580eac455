#pragma once
// The analysis page of a homework topic's pager (KLTTopicOperationController): the server's web page for the topic
// and the child.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/KLTUserType.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/ActivityIndicator.h"
#include "platform/views/WebView.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KLTLoadFailedView.h"

class KLTHomeworkService;

class KLTTopicAnalysisController : public KLTBaseViewController, public views::WebViewDelegate {
 public:
  std::string className() const override { return "KLTTopicAnalysisController"; }
  std::optional<std::string> topicId, classId, homeworkId, studentName, studentId;
  bool canDo = false;
  KLTUserType userType = KLTUserTypeNone;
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
