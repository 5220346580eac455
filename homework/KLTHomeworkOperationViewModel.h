#pragma once
// The parent's operation panel of the homework screen: a 172-point bar that slides up from the bottom edge for the
// selected topic row, with three buttons: report the child cannot do the topic (or take the report back), add it to
// one of the child's review notebooks (or remove it from the one that holds it), and open the topic's detail pages.
// It follows the viewer's topic selection only for a parent; for anyone else it never moves. Marks set here go
// to the shared topic record, so the topic row redraws itself.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "frame/KLTUserType.h"
#include "frame/ViewModels.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/View.h"

class KLTHomeworkViewerViewModel;
class KLTHomeworkTopicItem;
class KLTTopicRecord;
class KLTHomeworkService;
class KLTReviewService;
class KPSeperatorView;
class KLTWhiteAlert;

// The panel (the "KLTHomeworkOperationPanel" layout): report and notebook buttons side by side, the topic button
// below them.
class KLTHomeworkOperationPanel : public views::View {
 public:
  static double panelHeight() { return 172; }
  KLTHomeworkOperationPanel();
  std::string className() const override { return "KLTHomeworkOperationPanel"; }
  void awakeFromNib();
  void initViews();
  void layoutSubviews() override;

  bool isReported() const { return isReported_; }
  void setIsReported(bool reported);
  bool isReviewed() const { return isReviewed_; }
  void setIsReviewed(bool reviewed);
  void showReportStyle();
  void showReviewStyle();

  std::shared_ptr<views::Button> btnReport, btnReview, btnTopic;
  std::shared_ptr<KPSeperatorView> vSp1, vSp2, vSp3;
  std::shared_ptr<views::ImageView> ivReport, ivReview;
  std::shared_ptr<views::Label> labReport, labReview, labTopic;

 private:
  bool isReported_ = false, isReviewed_ = false;
};

// The tick box offered in the report dialog ("also add to a notebook").
class KLTSelectionView : public views::View {
 public:
  KLTSelectionView(bool selection, std::string title);
  std::string className() const override { return "KLTSelectionView"; }
  void initViews();
  void onButtonClick();
  bool isSelect() const { return isSelect_; }
  const std::string& title() const { return title_; }
  std::shared_ptr<views::Button> btnSelection;

 private:
  bool isSelect_;
  std::string title_;
};

// The "cannot do" report dialog of the panel and the topic pager: title, content, Cancel and OK on blue, and, when
// `offerNotebook`, the tick box "also add to a notebook" as its custom view (returned, else null).
std::pair<std::shared_ptr<KLTWhiteAlert>, std::shared_ptr<KLTSelectionView>> makeReportDialog(bool offerNotebook);

class KLTHomeworkOperationViewModel : public KLTViewModel,
                                      public std::enable_shared_from_this<KLTHomeworkOperationViewModel> {
 public:
  static constexpr double kSlideSeconds = 0.25;

  std::shared_ptr<KLTHomeworkViewerViewModel> homeworkViewerViewModel;
  KLTUserType userType = KLTUserTypeNone;
  std::shared_ptr<KLTHomeworkOperationPanel> panel;
  std::shared_ptr<KLTHomeworkTopicItem> selectItem;
  // The container's unless set before the model is attached.
  std::shared_ptr<KLTHomeworkService> homeworkService;
  std::shared_ptr<KLTReviewService> reviewService;
  // The dialog shown last (report, revoke or remove), while it may still be up.
  std::weak_ptr<KLTWhiteAlert> lastAlert;

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void viewDidDisappear(bool animated) override;

  void showPanel(const std::shared_ptr<views::TableFormItem>& item);
  void hidePanel();
  bool isPanelShown() const { return shown_; }
  void showReportAlert(const std::shared_ptr<KLTTopicRecord>& topic);
  void showReviewAlert(const std::shared_ptr<KLTTopicRecord>& topic);
  void reportNot(const std::shared_ptr<KLTTopicRecord>& topic, bool reported);
  void reviewNot(const std::shared_ptr<KLTTopicRecord>& topic);
  void gotoTopicDetail(const std::shared_ptr<KLTTopicRecord>& topic);
  void gotoAddReview(const std::shared_ptr<KLTTopicRecord>& topic);

 private:
  void initView();
  void addObserver();
  std::shared_ptr<KLTTopicRecord> selectedRecord() const;

  bool shown_ = false;
  rx::Lifetime lifetime_;
};
