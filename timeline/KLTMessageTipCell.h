#pragma once
// Short centred tips between the cards of the timeline: the welcome text, the history help text and a revoked
// message's display text. A tip row is a KLTMessageTipItem whose datasource is the text, shown by a
// KLTMessageTipCell: the text in 12-pt white-ish letters on a rounded sand-coloured box, 14 above the row's bottom.
//
// KLTMessageItem is the older row item of message cards the tip item derives from. It carried the card's actions
// and loaded a message's comments and view count itself, at most once in 120 s; only the tip subclass is still
// made, and nothing in the app sets its actions or asks it for extra information. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/views/Label.h"
#include "ui/KPBaseTableViewCell.h"

class KLTMessageItem : public views::TableFormItem {
 public:
  using Action = std::function<void()>;
  static constexpr double kExtraInfoSeconds = 120;

  std::string className() const override { return "KLTMessageItem"; }

  // Actions of the older card, kept for whoever sets them; nothing in the app calls them.
  Action onCommentClickHandler;
  Action onCommentAtClickHandler;
  Action onCommentNameClickHandler;
  Action onCommentLongPressHandler;
  Action onMessageResendHandler;
  Action onMessageLongPressHandler;
  Action onHeaderClickHandler;
  Action onResendClickHandler;
  Action onMessageTypeChangeHandler;

  // Space above the row's content, added to the tip row's height.
  double marginTop() const { return marginTop_; }
  void setMarginTop(double marginTop) { marginTop_ = marginTop; }
  // Kept only.
  std::int32_t messageType() const { return messageType_; }
  void setMessageType(std::int32_t messageType) { messageType_ = messageType; }
  bool isCommentExpand() const { return isCommentExpand_; }
  void setIsCommentExpand(bool isCommentExpand) { isCommentExpand_ = isCommentExpand; }
  // The time of the last extra-information request, seconds since 1970; none before the first.
  std::optional<double> latestDate() const { return latestDate_; }
  void setLatestDate(std::optional<double> latestDate) { latestDate_ = latestDate; }

  // For a stored message and no request in the last 120 s (none yet, or the last one 120 s ago or longer):
  // remembers now, then asks for the message's comments and its view count. Otherwise nothing.
  void requestMessageExtraInfo();
  // Asks for the message's comments. A reply that lists the message with its comment list stores that list as the
  // message's comments (an empty list clears them); a reply of any other shape, and a failure, change nothing.
  void requestMessageComments();
  // Asks for the message's view count; a reply that lists the message with its count stores it, nothing else does.
  void requestMessageViews();
  // Nothing to observe.
  void addObserver() {}
  // Lets go of the datasource and every action.
  void clearMemory();

 private:
  double marginTop_ = 0;
  std::int32_t messageType_ = 0;
  bool isCommentExpand_ = false;
  std::optional<double> latestDate_;
};

class KLTMessageTipItem : public KLTMessageItem {
 public:
  std::string className() const override { return "KLTMessageTipItem"; }
};

class KLTMessageTipCell : public KPBaseTableViewCell {
 public:
  using KPBaseTableViewCell::KPBaseTableViewCell;
  std::string className() const override { return "KLTMessageTipCell"; }

  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;
  // Shows the text; the label is as wide as the measured text + 1.
  void setDatasource(const std::string& text);

  // The row height of the item's text plus its margin.
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item, const views::TableFormManager&);
  // t = the text's height within screen width − 40 in the 12-pt system font + 1: 44 when t < 16, else t + 28.
  static double cellHeight(const std::string& text);

  std::shared_ptr<views::Label> labTips;
  std::shared_ptr<views::View> vBackground;

 private:
  void layoutTips();
  double labelWidth_ = 12;
};
