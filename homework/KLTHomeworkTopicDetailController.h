#pragma once
// The topic detail pager: the server's web page of one topic (its worked answer), stepping forward through the
// topics it was handed with the next-topic button. Around the page, in the homework mode, a teacher gets a banner
// with the number of pupils who cannot do the topic (it opens their list) and a feedback button (the feedback chat
// about this topic's page); a parent gets a report button (the child cannot do it) and an add-to-notebook button,
// each shown only while it still applies, refreshed from the record on every appearance of the screen.
//
// Topics are read by key only ("title", "pid", "oid", "not_user"), so homework topic records and chapter-tree topic
// nodes both work; the pager marks the very records it was given.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/KLTUserType.h"
#include "frame/ViewModels.h"
#include "platform/rx/Hook.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/DataRecord.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/WebView.h"
#include "ui/KLTBaseViewController.h"

class KLTLoadFailedView;
class KLTHomeworkService;
class KLTTopicRecord;
class KLTMe;

enum KLTTopicDetailMode : std::int64_t {
  KLTTopicDetailModeSingle = 0,
  KLTTopicDetailModeHomework = 1,
};

// A web view that is its own delegate and announces the load events as signals.
class KPWebView : public views::WebView, public views::WebViewDelegate {
 public:
  static std::shared_ptr<KPWebView> make(const views::Rect& frame = {});
  std::string className() const override { return "KPWebView"; }
  rx::Signal<rx::Unit> didStartLoadSignal() const { return started_.signal(); }
  rx::Signal<rx::Unit> didFinishLoadSignal() const { return finished_.signal(); }
  rx::Signal<foundation::Error> didFailLoadSignal() const { return failed_.signal(); }

  void didStartLoad(views::WebView&) override { started_(); }
  void didFinishLoad(views::WebView&) override { finished_(); }
  void didFailLoad(views::WebView&, const foundation::Error& error) override { failed_(error); }

  using views::WebView::WebView;

 private:
  rx::Hook<> started_, finished_;
  rx::Hook<foundation::Error> failed_;
};

// The white cover shown while a page loads.
class KLTTopicLoadingView : public views::View {
 public:
  KLTTopicLoadingView();
  std::string className() const override { return "KLTTopicLoadingView"; }
  void layoutSubviews() override;
  void show();
  void hide();
  std::shared_ptr<views::ImageView> ivLoading;
  std::shared_ptr<views::Label> labLoading;
};

class KLTHomeworkTopicDetailViewModel : public KLTViewModel,
                                        public std::enable_shared_from_this<KLTHomeworkTopicDetailViewModel> {
 public:
  static constexpr double kBannerHeight = 35;
  // The longest title shown whole in the back title, in characters.
  static constexpr std::size_t kTitleLimit = 10;
  // The back title of a topic: its title, cut after kTitleLimit units (never half a character) with "…".
  static std::string backTitleOf(const std::string& title);

  std::vector<views::DataRecord> topics;
  std::uint64_t index = 0;
  KLTUserType userType = KLTUserTypeNone;
  std::int64_t mode = KLTTopicDetailModeSingle;
  std::optional<std::string> student_id, student_name, homework_id, clazz_id, message_id, book_name, subject_label;
  std::shared_ptr<KLTTopicRecord> topicData;
  // The container's unless set before the model is attached.
  std::shared_ptr<KLTHomeworkService> homeworkService;
  std::shared_ptr<KLTMe> me;

  std::shared_ptr<views::Button> btnNext, btnFeedback, btnReport, btnReview, btnBanner;
  std::shared_ptr<KPWebView> web;
  std::shared_ptr<KLTTopicLoadingView> vLoading;

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void viewWillAppear(bool animated) override;
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems();

  void loadingTopic();
  void loadHtml5(const std::string& url);
  void gotoNext();
  void showBanner();
  void showFeedbackButton();
  void showReportButton();
  void showReviewButton();
  void showReportAlert(const views::DataRecord& topic);
  void reportNot(const views::DataRecord& topic);
  void showReviewAlert(const views::DataRecord& topic);
  void gotoAddReview(const views::DataRecord& topic);
  void gotoFeedback(const views::DataRecord& topic);
  void gotoTopicNotUser(const views::DataRecord& topic);
  void onTopicStartLoading();
  void onTopicSuccessLoading();
  void onTopicFailLoading(const foundation::Error& error);

  // The record on screen, or an empty one past the end.
  views::DataRecord currentTopic() const;
  // The page's address is made from the start-up configuration's web address: while it cannot be, the failed state
  // covers the page with the reason and a button that asks again; the configuration's arrival asks again by itself.
  bool showsFailed() const;
  const std::shared_ptr<KLTLoadFailedView>& failedView() const { return failedView_; }
  double bannerHeight() const { return bannerHeight_; }
  // The right inset of the add-to-notebook button: 14 while shown, −38 (outside the view) while hidden.
  double reviewRightInset() const { return reviewRightInset_; }

 private:
  bool isTeacher() const { return userType == KLTUserTypeTeacher; }
  void initViews();
  void addObserver();
  void layout(const views::Rect& bounds);
  std::optional<std::string> userId() const;
  void requestPage();

  std::shared_ptr<KLTLoadFailedView> failedView_;
  double bannerHeight_ = 0;
  double reviewRightInset_ = 14;
  rx::Lifetime lifetime_;
};

class KLTHomeworkTopicDetailController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTHomeworkTopicDetailController"; }

  std::vector<views::DataRecord> topics;
  std::uint64_t index = 0;
  KLTUserType userType = KLTUserTypeNone;
  std::int64_t mode = KLTTopicDetailModeSingle;
  std::optional<std::string> student_id, student_name, homework_id, clazz_id, book_name, subject_label, message_id;
  std::shared_ptr<KLTTopicRecord> topicData;

  std::shared_ptr<KLTHomeworkTopicDetailViewModel> topicViewModel;
  const std::shared_ptr<KLTViewModelManager>& modelManager() const { return modelManager_; }

  ~KLTHomeworkTopicDetailController() override;
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems() override;
  void registerViewModel();

 private:
  std::shared_ptr<KLTViewModelManager> modelManager_;
};
