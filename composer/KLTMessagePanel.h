#pragma once
// The quick message panel: four quick actions (quick homework, picture, exercise, notice) that slide up from the
// bottom edge of a host view, with an optional tip bubble "试试发作业。" pointing at its homework bar while a view of
// it pulses. Before it slides up (and before it slides down) it posts its frame and the animation's 0.3 s, so that
// the input bar can ride on top of it. No screen opens it yet. Main thread only.
#include <functional>
#include <memory>

#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Property.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/View.h"

inline constexpr char KLTMessagePanelWillShowNotification[] = "KLTMessagePanelWillShowNotification";
inline constexpr char KLTMessagePanelWillHideNotification[] = "KLTMessagePanelWillHideNotification";
inline constexpr char KLTMessagePanelDidShowNotification[] = "KLTMessagePanelDidShowNotification";
inline constexpr char KLTMessagePanelDidHideNotification[] = "KLTMessagePanelDidHideNotification";
// userInfo: the panel's frame when posted ({"x","y","width","height"}) and the duration (0.3).
inline constexpr char KLTMessagePanelFrameEndUserInfoKey[] = "KLTMessagePanelFrameEndUserInfoKey";
inline constexpr char KLTMessagePanelAnimationDurationUserInfoKey[] = "KLTMessagePanelAnimationDurationUserInfoKey";

class KLTMessagePanel;

// Told of the tapped quick action first; every operation is optional.
class KLTMessagePanelDelegate {
 public:
  virtual ~KLTMessagePanelDelegate() = default;
  virtual void panelDidSelectedQuickHomework(KLTMessagePanel&, views::Button&) {}
  virtual void panelDidSelectedImage(KLTMessagePanel&, views::Button&) {}
  virtual void panelDidSelectedHomework(KLTMessagePanel&, views::Button&) {}
  virtual void panelDidSelectedNotice(KLTMessagePanel&, views::Button&) {}
};

class KLTMessagePanel : public views::View {
 public:
  static constexpr double kAnimationDuration = 0.3;
  static constexpr std::int64_t kPopoverTag = 1000;
  static constexpr double kDefaultHeight = 216;

  KLTMessagePanel();
  std::string className() const override { return "KLTMessagePanel"; }

  // From the interface file "KLTMessagePanel": builds the buttons, the homework bar and the information area.
  void awakeFromNib();

  // Places the panel just below `view`'s bottom edge, as wide as it, adds it, shows or removes the tip, posts
  // will-show and moves it up by its height (over 0.3 s when animated); then isShow is true.
  void showInView(const std::shared_ptr<views::View>& view, bool popOver, bool animated);
  // Posts will-hide and moves the panel down by its height (over 0.3 s when animated); then isShow is false. It
  // stays in its host.
  void hide(bool animated);
  // Out of the host; the delegate is dropped.
  void remove();

  void loadPopover();
  void removePopover();
  bool hasPopover() const;

  // Posts did-show / did-hide on every later change of isShow. The observation ends with the panel.
  void addObserver();
  foundation::Json userInfo() const;

  bool isShow() const { return isShow_.get(); }
  rx::Signal<bool> isShowChanges() const { return isShow_.changes(); }
  std::shared_ptr<KLTMessagePanelDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<KLTMessagePanelDelegate>& d) { delegate_ = d; }

  void onQuickHomeworkClick(views::Button& sender);
  void onImageClick(views::Button& sender);
  void onExerciseClick(views::Button& sender);
  void onNoticeClick(views::Button& sender);
  // A touch on the panel's background removes the tip; it goes no further.
  void touchesEnded(const std::vector<std::shared_ptr<views::Touch>>& touches, const views::TouchEvent& event) override;
  void layoutSubviews() override;

  std::shared_ptr<views::Button> btnQuickHomework, btnImage, btnHomework, btnNotice;
  std::shared_ptr<views::View> homeworkBar, popAnimationView, vInfo;
  std::shared_ptr<views::Label> labInfo;
  // Handed to the quick-homework handler; nothing in the panel sets it.
  foundation::Json homeworkHistoryObj;

  std::function<void(KLTMessagePanel&)> onImageClickHandler;
  std::function<void(KLTMessagePanel&)> onExerciseClickHandler;
  std::function<void(KLTMessagePanel&)> onNoteClickHandler;
  std::function<void(KLTMessagePanel&, const foundation::Json&)> onQuickExerciseClickHandler;

 private:
  void moveBy(double dy);

  rx::Property<bool> isShow_{false};
  std::weak_ptr<KLTMessagePanelDelegate> delegate_;
  rx::Lifetime lifetime_;
};
