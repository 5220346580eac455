#pragma once
// The footer line of every message that is not a system message: on the left how many children viewed it (a tap is
// the viewer event), on the right the reply button (a tap is the comment event). While a sent message's footer is
// on screen it shows each new viewed count at once. Placing it in a cell loads the viewed count and sends the
// child's viewed mark, at most once in 120 s per footer and only for a sent message (a message still sending has
// only a provisional id). The footer is 38 high.
#include <memory>
#include <optional>
#include <string>

#include "cards/KLTBaseMessageSubItem.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/rx/Disposable.h"
#include "platform/rx/Hook.h"
#include "platform/views/Button.h"
#include "platform/views/Text.h"

class KLTMessageFooterItem : public KLTBaseMessageSubItem {
 public:
  ~KLTMessageFooterItem() override;
  void pretreatData() override;
  void addObserver() override;
  void removeObserver() override;
  // The message at each reply tap ("Tcard-clickcomment" / "Pcard-clickcomment" first).
  rx::Signal<views::DataRecord> didCommentClick() const;
  // The message at each viewed-count tap ("Tcard-clickhavelook" / "Pcard-clickhavelook" first).
  rx::Signal<views::DataRecord> didViewCountClick() const;
  void loadExtraInfo() override;
  void loadLookStudentCount();
  void sendLook();
  // Called by the card on a tap of the reply button / of the viewed count.
  void onCommentClick() { commentHook_(); }
  void onViewsClick() { viewsHook_(); }

  const views::AttributedString& viewer() const { return viewer_; }
  // When this footer last loaded (the dispatch clock); none before the first load.
  const std::optional<dispatch::TimePoint>& latestDate() const { return latestDate_; }
  void setLatestDate(std::optional<dispatch::TimePoint> date) { latestDate_ = date; }

 private:
  views::AttributedString viewer_;
  std::optional<dispatch::TimePoint> latestDate_;
  rx::Disposable changeLooksUserDispose_;
  rx::Hook<> commentHook_, viewsHook_;
};

class KLTMessageFooterCard : public KLTBaseMessageSubCard {
 public:
  std::string className() const override { return "KLTMessageFooterCard"; }
  static double heightWithSubItem(const KLTBaseMessageSubItem& item);
  void cardDidLoad() override;
  void cardWillAppear() override;
  void showViews();
  // Taps, passed on to the part.
  void onCommentClick();
  void onViewsClick();
  const std::shared_ptr<views::Button>& btnView() const { return btnView_; }
  const std::shared_ptr<views::Button>& btnComment() const { return btnComment_; }

 private:
  void initViews();
  std::shared_ptr<views::Button> btnView_, btnComment_;
};
