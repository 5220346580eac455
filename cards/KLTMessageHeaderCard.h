#pragma once
// The header line of every message card: the sender's name (a tap is the name event), the time of the message,
// and on the right the send state: a spinner while the message is queued or sending (−1, 0), nothing once sent
// (1), a red "重试" marker when sending failed (2), whose tap hands the message to the sender pool again. The card
// is 42 high for every message. While the card is on screen the part reloads the row whenever the message's send
// state changes. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cards/KLTBaseMessageSubItem.h"
#include "platform/rx/Disposable.h"
#include "platform/rx/Hook.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "ui/GPLoadingView.h"

// The send-state area: state 1 hidden, 2 the retry marker, anything else (0, and −1 as a large unsigned value) the
// spinning arc. A tap anywhere on it in the failed state calls onLoadingHandler.
class KLTMessageLoadingView : public views::View {
 public:
  explicit KLTMessageLoadingView(const views::Rect& frame);
  std::string className() const override { return "KLTMessageLoadingView"; }

  std::uint64_t state() const { return state_; }
  void setState(std::uint64_t state);
  std::function<void()> onLoadingHandler;

  const std::shared_ptr<views::Button>& btnReload() const { return btnReload_; }
  const std::shared_ptr<views::ImageView>& ivReload() const { return ivReload_; }
  const std::shared_ptr<views::Label>& labTitle() const { return labTitle_; }
  const std::shared_ptr<GPLoadingView>& vLoading() const { return vLoading_; }

 private:
  void initViews();
  void successState();
  void loadingState();
  void failState();
  void onReLoadClick();

  std::uint64_t state_ = 0;
  std::shared_ptr<views::Button> btnReload_;
  std::shared_ptr<views::ImageView> ivReload_;
  std::shared_ptr<views::Label> labTitle_;
  std::shared_ptr<GPLoadingView> vLoading_;
};

class KLTMessageHeaderItem : public KLTBaseMessageSubItem {
 public:
  ~KLTMessageHeaderItem() override;
  const std::string& sender() const { return sender_; }
  const std::string& time() const { return time_; }

  void pretreatData() override;
  // Watches the send state (reloads the row on each change) and the retry taps (resends).
  void addObserver() override;
  void removeObserver() override;
  // The message, each time the sender name is tapped ("Tcard-clickname" / "Pcard-clickname" first).
  rx::Signal<views::DataRecord> didSenderNameClick() const;
  // The message, each time the retry marker is tapped.
  rx::Signal<views::DataRecord> didResendClick() const;
  // Back into the sender pool.
  void resendMessage(const views::DataRecord& message);
  // Called by the card on a tap of the sender's name / of the retry marker.
  void onNameClick() { nameHook_(); }
  void onResendClick() { resendHook_(); }

 private:
  std::string sender_, time_;
  rx::Disposable stateDispose_, resendDispose_;
  rx::Hook<> nameHook_, resendHook_;
};

class KLTMessageHeaderCard : public KLTBaseMessageSubCard {
 public:
  std::string className() const override { return "KLTMessageHeaderCard"; }
  static double heightWithSubItem(const KLTBaseMessageSubItem& item);

  void cardDidLoad() override;
  void cardWillAppear() override;

  void showName();
  void showState(const views::DataRecord& message);
  // Taps, passed on to the part.
  void onNameClick();
  void onResendClick();

  const std::shared_ptr<views::Button>& btnName() const { return btnName_; }
  const std::shared_ptr<views::Label>& labTime() const { return labTime_; }
  const std::shared_ptr<KLTMessageLoadingView>& vState() const { return vState_; }

 private:
  void initViews();

  std::shared_ptr<views::Button> btnName_;
  std::shared_ptr<views::Label> labTime_;
  std::shared_ptr<KLTMessageLoadingView> vState_;
};
