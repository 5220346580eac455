#pragma once
// The cannot-do list of one topic: the names of the class's students who reported the topic as one they cannot do,
// as a cloud of tags under a line that counts them ("get_topic_statistic" with the homework, topic and class). The
// topic's text is the back title. Tapping a name only marks the tag; it opens nothing. A reply without names counts
// 0 and shows no tag. A load that fails (an error, or names that are no list of texts) shows its toast and the
// failed state over the list, whose button asks again.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "frame/KLTUserType.h"
#include "frame/ViewModels.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Hook.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Label.h"
#include "platform/views/ScrollView.h"
#include "ui/KLTBaseViewController.h"

class KLTLoadFailedView;

class ZKTagListView;
class KLTHomeworkService;
class KLTTagModel;

// The list's view: a scroll view whose white container holds the count line and the tag cloud, and grows with it.
class KLTTopicNotUserView : public views::ScrollView {
 public:
  static constexpr double kLabelHeight = 44;
  KLTTopicNotUserView();
  std::string className() const override { return "KLTTopicNotUserView"; }
  void layoutSubviews() override;
  // The cloud's content height changed to `height`: the cloud and the container follow it.
  void updateTagHeight(double height);
  double tagHeight() const { return tagHeight_; }

  std::shared_ptr<views::Label> labTitle;
  std::shared_ptr<ZKTagListView> vTags;
  std::shared_ptr<views::View> contentView;

 private:
  void initView();
  // Follows the cloud's content size (read after every layout of the cloud).
  void addObserver();
  double tagHeight_ = 0;
};

class KLTTopicNotUserViewModel : public KLTViewModel, public std::enable_shared_from_this<KLTTopicNotUserViewModel> {
 public:
  std::optional<std::string> topicId, homeworkId, classId;
  KLTUserType userType = KLTUserTypeNone;
  std::shared_ptr<KLTTopicNotUserView> notView;
  // The container's unless set before the model is attached.
  std::shared_ptr<KLTHomeworkService> homeworkService;

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void loadNotUser();
  void prepareNotData(const foundation::Json& reply);
  void onUserClick(const std::shared_ptr<KLTTagModel>& tag) { userClick_(tag); }
  void gotoUserDetail(const std::shared_ptr<KLTTagModel>&) {}
  bool showsFailed() const;
  const std::shared_ptr<KLTLoadFailedView>& failedView() const { return failedView_; }

 private:
  void loadFailed(const std::string& reason);
  std::shared_ptr<KLTLoadFailedView> failedView_;
  rx::Hook<std::shared_ptr<KLTTagModel>> userClick_;
  rx::Lifetime lifetime_;
};

class KLTTopicNotUserController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTTopicNotUserController"; }
  std::optional<std::string> topicId, topicTitle, classId, homeworkId;
  KLTUserType userType = KLTUserTypeNone;
  std::shared_ptr<KLTTopicNotUserViewModel> notViewModel;
  const std::shared_ptr<KLTViewModelManager>& modelManager() const { return modelManager_; }

  ~KLTTopicNotUserController() override;
  void loadView() override;
  void viewDidLoad() override;
  void registerViewModel();

 private:
  std::shared_ptr<KLTViewModelManager> modelManager_;
};
