#pragma once
// The three view models of a message's sign progress, shared by the notice read-review screen and the exercise
// progress screen: the ring that counts up to the share of children signed for (KLTProcessViewModel), the name
// grids of the children signed for and not yet (KLTSignMemberModel) and the light-blue page shown once everyone has
// signed (KLT100PercentViewModel). Each is made with the class message as its data (the stored message, or a record
// holding it; a plain dictionary has nothing to follow) and follows later changes of its stored confirm list; the
// list is written on the store queue and every view change runs on the main queue. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "frame/ViewModels.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "store/KLTMessageEntity.h"

class CircleProgressView;
class KLTProcessView;

namespace KLTSignProgress {
// The stored message of a model's data, or null.
KLTMessageEntityPtr messageOf(const KLTViewModel& model);
// ⌊share × 100⌋ of the confirmed share (a float quotient of two counts, messageConfirmPercent), taken as the exact
// quotient it stands for: 7 of 10 gives 70, not 69. 0 for a share that is not a number (every record expired) or
// below 0.
std::int64_t percentOf(float share);
// ⌊part × 100 / whole⌋ of two counts with the part at most the whole; 0 for a whole of 0.
std::int64_t wholePercent(std::uint64_t part, std::uint64_t whole);
inline constexpr char kTimerKey[] = "ProcessCircleTimerKey";
}  // namespace KLTSignProgress

// The ring of the interface file "KLTProcessCircleView": the ring control, the percentage, its unit and a line of
// information. A new target counts up in 20 steps of 0.02 s on the shared timer (one count-up in the whole app);
// for a complete target the labels turn from dark grey to white as the ring fills.
class KLTProcessCircleView : public views::View {
 public:
  static constexpr int kSteps = 20;
  KLTProcessCircleView();
  std::string className() const override { return "KLTProcessCircleView"; }
  void awakeFromNib();
  void resetView();
  void currentCount(int c, int m, bool anim);
  void startAnimation(std::function<void(int step)> step);
  void stopAnimation();
  void updateLabel(float fraction);
  std::function<void(float)> onPercentHandler;

  std::shared_ptr<CircleProgressView> vProgress;
  std::shared_ptr<views::Label> labPercent, labUnit, labInfo;
  int currentCount() const { return currentCount_; }
  int maxCount() const { return maxCount_; }
  bool changeColor() const { return changeColor_; }
  int timerCounts() const { return timerCounts_; }

 private:
  void runStep(int step);
  int currentCount_ = 0, maxCount_ = 0, timerCounts_ = 0;
  bool changeColor_ = false, isDeal_ = false;
};

class KLTProcessViewModel : public KLTViewModel, public std::enable_shared_from_this<KLTProcessViewModel> {
 public:
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void viewDidAppear(bool animated) override;
  void viewDealloc() override;
  void setOnPercentHandler(std::function<void(float)> handler);
  std::shared_ptr<KLTProcessCircleView> circleView() const;
  // A percentage has been shown: appearances ask nothing more.
  bool showed() const { return showed_; }
  void startAnimation();
  void requestSigStat();
  void loadSigStat(const KLTMessageEntityPtr& message, bool anim);

 private:
  std::function<void(float)> onPercentHandler_;
  bool showed_ = false;
  rx::Lifetime lifetime_;
};

// Completion data keys (their values are their names).
inline constexpr char KLTMemberIncompleteKey[] = "KLTMemberIncompleteKey";
inline constexpr char KLTMemberCompleteKey[] = "KLTMemberCompleteKey";
inline constexpr char KLTMemberCountKey[] = "KLTMemberCountKey";

// Two titled groups of name pills (signed blue, not signed grey) of the interface file "KLTMemberCompletionView". A
// group taller than two lines folds to two with an arrow strip that unfolds it. Titles and margins take 116.
class KLTMemberCompletionView : public views::View {
 public:
  static constexpr double kFixedHeight = 116;
  static constexpr double kFoldedHeight = 58;
  static constexpr double kStripHeight = 32;
  KLTMemberCompletionView();
  std::string className() const override { return "KLTMemberCompletionView"; }
  void awakeFromNib();
  void layoutSubviews() override;

  // A null or empty dictionary changes nothing.
  void setCompletionData(const foundation::Json& data);
  void setOnHeightChange(std::function<void(double)> handler) { onHeightChange_ = std::move(handler); }
  void setCompleteTitle(std::string title) { completeTitle_ = std::move(title); }
  void setIncompleteTitle(std::string title) { incompleteTitle_ = std::move(title); }
  void onCompleteExpandClick();
  void onincompleteExpandClick();

  std::shared_ptr<views::Label> labComplete, labInComplete;
  std::shared_ptr<views::View> vComplete, vCompeteExpand, vInComplete, vInCompleteExpand;
  std::shared_ptr<views::Button> btnComplete, btnInComplete;
  double completeHeight() const { return completeHeight_; }
  double incompleteHeight() const { return incompleteHeight_; }
  double curHeight() const { return curHeight_; }
  // The grids' shown heights.
  double completeShown() const { return completeGrid_; }
  double incompleteShown() const { return incompleteGrid_; }
  bool completeExpanded() const { return completeExpanded_; }
  bool incompleteExpanded() const { return incompleteExpanded_; }

 private:
  double fillGrid(views::View& grid, const foundation::Json& entries, bool signedGroup);
  void fold(double full, double& grid, double& strip, bool& expanded);
  void toggle(double full, double& grid, bool& expanded, views::Button& arrow);
  void changeHeight();

  std::function<void(double)> onHeightChange_;
  std::string completeTitle_, incompleteTitle_;
  double completeHeight_ = 0, incompleteHeight_ = 0, curHeight_ = kFixedHeight;
  double completeGrid_ = 0, incompleteGrid_ = 0, completeStrip_ = 0, incompleteStrip_ = 0;
  bool completeExpanded_ = false, incompleteExpanded_ = false;
};

class KLTSignMemberModel : public KLTViewModel, public std::enable_shared_from_this<KLTSignMemberModel> {
 public:
  std::string completeTitle, incompleteTitle;
  void setCompleteTitle(std::string t) { completeTitle = std::move(t); }
  void setIncompleteTitle(std::string t) { incompleteTitle = std::move(t); }
  // Called with the member view's new height whenever it changes.
  void setOnViewHeightHandler(std::function<void(double)> handler) { onViewHeightHandler_ = std::move(handler); }
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void viewDealloc() override;
  void showDetail(const KLTMessageEntityPtr& message);
  // The member view took a new height.
  void setViewHeight(double height);
  double viewHeight() const { return viewHeight_; }
  std::shared_ptr<KLTMemberCompletionView> memberView() const;

 private:
  std::function<void(double)> onViewHeightHandler_;
  double viewHeight_ = 0;
  bool covered_ = false;
  rx::Lifetime lifetime_;
};

class KLT100PercentViewModel : public KLTViewModel, public std::enable_shared_from_this<KLT100PercentViewModel> {
 public:
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void viewDealloc() override;
  void showPercent();
  std::shared_ptr<KLTProcessView> processView() const;

 private:
  rx::Lifetime lifetime_;
};
