#pragma once
// The report page of the confirm pager: the server's report web page of one class message, full size. Its links
// of the app's own scheme "klt" ("klt:<command>_<argument>_…", the text after the colon split on "_" unchanged,
// commands compared exactly) never load; while the page shown is on the report address's host they open native
// screens:
//   LookMessage                         the viewer list of the message
//   ConfirmMessage                      the pager's detail page (announced by the controller's showConfirmDetail)
//   Homework_<id>                       the homework viewer of the message's homework with that id (state 1 only;
//                                       nothing when no homework of the message has that id)
//   Topic_<topic>_<homework>_<title>    the cannot-do list of the topic (title percent-decoded, "+" as a space)
// A command with too few parts, or an unknown one, does nothing; so does a link on a page of another host. The
// view carries the user's session, so it loads only the school's own pages: a link to another host (or one whose
// scheme it cannot show) is handed to the system's opener instead.
//
// The report's address is made from the configuration's web address. While it cannot be made (the configuration
// has not loaded) or the page fails before it first showed, the page shows the failed state with the reason and a
// button that asks again (for the configuration too, while it is missing); the configuration's arrival asks again
// by itself. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/KLTUserType.h"
#include "frame/ViewModels.h"
#include "platform/rx/Hook.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/ActivityIndicator.h"
#include "platform/views/WebView.h"
#include "store/KLTClass.h"
#include "store/KLTMessageEntity.h"
#include "ui/KLTBaseViewController.h"

class KLTLoadFailedView;

class KLTConfireReportViewModel : public KLTViewModel,
                                  public views::WebViewDelegate,
                                  public std::enable_shared_from_this<KLTConfireReportViewModel> {
 public:
  std::weak_ptr<KLTStudentEntity> studentObj;
  KLTUserType userType = KLTUserTypeNone;
  std::shared_ptr<views::WebView> webView;
  std::shared_ptr<views::ActivityIndicator> indicator;

  KLTMessageEntityPtr message() const;
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void showHtmlString(const std::string& address);
  // The report address asked for at attachment ("" until it came, or when there is none).
  const std::string& reportAddress() const { return reportAddress_; }
  bool showsFailed() const;
  const std::shared_ptr<KLTLoadFailedView>& failedView() const { return failedView_; }

  bool shouldStartLoad(views::WebView& view, const views::WebRequest& request, views::WebNavigationType type) override;
  void didStartLoad(views::WebView&) override;
  void didFinishLoad(views::WebView&) override;
  void didFailLoad(views::WebView&, const foundation::Error&) override;

  // Splits the link's resource specifier and runs its command.
  void functionByWebURL(const views::WebRequest& request);
  void gotoMessageViewer(const std::vector<std::string>& parts);
  // Announced to the controller.
  void gotoMessageConfirmDetail(const std::vector<std::string>& parts) { confirmDetail_(parts); }
  rx::Signal<std::vector<std::string>> gotoMessageConfirmDetailSignal() const { return confirmDetail_.signal(); }
  void gotoHomeworkDetail(const std::vector<std::string>& parts);
  void gotoTopicProcess(const std::vector<std::string>& parts);

 private:
  void initViews();
  void initData();
  void loadFailed(const std::string& reason);
  void push(const std::shared_ptr<views::ViewController>& screen);
  std::string reportAddress_;
  bool pageShown_ = false;  // the report page finished loading once
  std::shared_ptr<KLTLoadFailedView> failedView_;
  rx::Hook<std::vector<std::string>> confirmDetail_;
  rx::Lifetime lifetime_;
};
