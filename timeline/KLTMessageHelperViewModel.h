#pragma once
// The teacher's first-use hints on the class message screen: while the class has at most one member, a pulsing
// circle over the tool bar's member icon with a bubble below it ("add contacts"); from two members on, a circle
// over the write button with a bubble above it ("send a message"). A tap on a hint removes it for good (user
// defaults, and for the send hint also the class's local record); leaving the screen removes it for now. The
// contact hint follows the tool bar: gone when the bar slides away, back 0.5 s after it returns (a slide away
// within those 0.5 s cancels the return). Main thread only.
#include <cstdint>
#include <memory>

#include "frame/ViewModels.h"
#include "platform/rx/Lifetime.h"
#include "store/KLTClass.h"

class KLTPopoverView;
class KPGestureView;
class KLTTeacherMsgToolViewModel;
class KLTSenderPanelViewModel;

class KLTMessageHelperViewModel : public KLTViewModel {
 public:
  ~KLTMessageHelperViewModel() override;

  void setToolViewModel(const std::shared_ptr<KLTTeacherMsgToolViewModel>& model) { toolViewModel_ = model; }
  void setSendViewModel(const std::shared_ptr<KLTSenderPanelViewModel>& model) { sendViewModel_ = model; }
  void setClassEntity(const KLTClassEntityPtr& clazz) { classEntity_ = clazz; }

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void showToolHelp();
  void removeToolHelp();
  bool hasToolHelp() const;
  void showSendHelp();
  void removeSendHelp();
  bool hasSendHelp() const;

  const std::shared_ptr<KLTPopoverView>& vContactHelp() const { return vContactHelp_; }
  const std::shared_ptr<KPGestureView>& vContactBubble() const { return vContactBubble_; }
  const std::shared_ptr<KLTPopoverView>& vSendHelp() const { return vSendHelp_; }
  const std::shared_ptr<KPGestureView>& vSendBubble() const { return vSendBubble_; }

 private:
  void addObserver();
  std::int64_t memberCount() const;
  std::shared_ptr<KPGestureView> makeCircle(double x, double y, const std::shared_ptr<views::View>& root);

  std::weak_ptr<KLTTeacherMsgToolViewModel> toolViewModel_;
  std::weak_ptr<KLTSenderPanelViewModel> sendViewModel_;
  KLTClassEntityPtr classEntity_;
  std::shared_ptr<KLTPopoverView> vContactHelp_, vSendHelp_;
  std::shared_ptr<KPGestureView> vContactBubble_, vSendBubble_;
  // Raised by every tool bar change, so a show still waiting belongs to the latest change only.
  std::shared_ptr<std::uint64_t> toolGeneration_ = std::make_shared<std::uint64_t>(0);
  rx::Lifetime lifetime_;
};
