#pragma once
// Activities: items the server lists for the signed-in user's role, each with a web page, a picture, a title and
// a text.
//
// KLTActivityManager, an eager singleton of the container (declared dependencies: the current user and the
// activity service), asks for the list at every role change while someone is signed in (signed out, nothing is
// asked and the list stays) and keeps the list and its length, whose changes drive the side bar's and the side
// menu's dots. A reply without the list says there is none: the list becomes nothing and the count 0. A failed
// fetch (an error, or a list that is no list of activity dictionaries) keeps both and is remembered with its reason
// until a fetch answers; only the reply of the latest fetch counts (an older role's late reply is dropped).
//
// KLTActivityViewModel fills the activities screen (KLTAcitivityController) with the first activity's page with the
// session attached, or "TEXT_ACTIVITY_NOACTIVITY"; while the latest fetch has failed and no activity is held it
// shows the failed state with the reason and a button that fetches again. KLTActivityView is a card of one activity
// that no screen places. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/KLTActivityService.h"
#include "frame/BaseClasses.h"
#include "frame/ViewModels.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Property.h"
#include "platform/views/ActivityIndicator.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/ScrollView.h"
#include "platform/views/WebView.h"
#include "store/KLTMe.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KPLabel.h"
#include "ui/KPSeperatorView.h"

class KLTLoadFailedView;

class KLTActivityManager : public BaseManager, public std::enable_shared_from_this<KLTActivityManager> {
 public:
  void injectDependencies(di::Container& c) override;
  // Runs the base's hook, then follows the current user's role changes.
  void awakeFromContainer() override;

  // GET "get_activities" with the role of the moment; the reply then completes, or the error.
  rx::Signal<foundation::Json> getActvities();
  // Fetches the activities of the role of the moment, as a role change does; `done` (main thread) gets nothing when
  // the reply was read, else the reason of the failure. Only the latest fetch's answer counts and is told.
  void reload(std::function<void(const std::optional<std::string>& failure)> done = nullptr);
  // The reason the latest fetch failed; nothing once one was read (or before any ended).
  const std::optional<std::string>& lastFailure() const { return lastFailure_; }
  // The list of the last successful fetch (the reply's "activities"; null before one, or when it had none).
  foundation::Json activities() const { return activities_.get(); }
  std::int32_t unread_activity_count() const { return unreadCount_.get(); }
  // Each new value, every time it is set; nothing at subscription.
  rx::Signal<foundation::Json> didReceiveActivities() const { return activities_.changes(); }
  rx::Signal<std::int64_t> didChangeUnreadActivityCount() const {
    return unreadCount_.changes().map([](std::int32_t n) { return static_cast<std::int64_t>(n); });
  }

  std::shared_ptr<KLTMe> me;
  std::shared_ptr<KLTActivityService> activityService;

 protected:
  // Called on the main thread with each new role value: fetches the role's activities.
  virtual void roleDidChange(const foundation::Json& userType);

 private:
  // Installs the reply's list (none when it has none); false, changing nothing, for a list of another type.
  bool receive(const foundation::Json& reply);

  std::optional<std::string> lastFailure_;

  rx::Property<foundation::Json> activities_{foundation::Json()};
  rx::Property<std::int32_t> unreadCount_{0};
  std::uint64_t latestFetch_ = 0;
  rx::Lifetime lifetime_;
};

class KLTActivityViewModel : public KLTViewModel,
                             public views::WebViewDelegate,
                             public std::enable_shared_from_this<KLTActivityViewModel> {
 public:
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  // The first activity's page, or the empty-page text.
  void viewDidLoad() override;
  void loadUrl(const std::string& url);
  void requestCurrentURL(const std::string& url);
  // The address with the session: "?sessionId=" or, when it has a query already, "&sessionId=", the id encoded.
  static std::string pageAddress(const std::string& url, const std::optional<std::string>& sessionId);

  void didFinishLoad(views::WebView&) override;
  void didFailLoad(views::WebView&, const foundation::Error&) override;

  const std::shared_ptr<views::WebView>& webView() const { return webView_; }
  const std::shared_ptr<views::ActivityIndicator>& indicator() const { return indicator_; }
  bool showsFailed() const;
  const std::shared_ptr<KLTLoadFailedView>& failedView() const { return failedView_; }

 private:
  void showEmpty();
  void showActivities();
  void showFailed(const std::string& reason);
  std::shared_ptr<KLTLoadFailedView> failedView_;
  std::shared_ptr<views::WebView> webView_;
  std::shared_ptr<views::ActivityIndicator> indicator_;
};

// The card of one activity: picture, title, text, "close" and "join".
class KLTActivityView : public views::View {
 public:
  KLTActivityView();
  std::string className() const override { return "KLTActivityView"; }
  void awakeFromNib();
  void setActivityData(const foundation::Json& activity);
  const foundation::Json& activityData() const { return activityData_; }
  // Sizes the card to its texts: at most the screen's height less 28.
  void resizeSelf();
  void onCloseClick();
  void onJoinClick();
  void layoutSubviews() override;

  std::shared_ptr<views::ImageView> ivActivity;
  std::shared_ptr<views::Label> labTitle;
  std::shared_ptr<KPLabel> labContent;
  std::shared_ptr<KPSeperatorView> spVer;
  std::shared_ptr<views::View> vContent;
  std::shared_ptr<views::ScrollView> scroll;
  std::shared_ptr<views::Button> btnClose, btnJoin;
  // The layout values resizeSelf sets.
  double layoutTitleHeight = 16, layoutContentHeight = 13, layoutWidth = 0, layoutHeight = 0;
  std::function<void(const foundation::Json&)> onCloseClickHandler, onJoinClickHandler;

 private:
  foundation::Json activityData_;
};
