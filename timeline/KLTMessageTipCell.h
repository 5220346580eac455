#pragma once
// Short centred tips between the cards of the timeline: the welcome text, the history help text and a revoked
// message's display text. A tip row is a KLTMessageTipItem whose datasource is the text, shown by a
// KLTMessageTipCell: the text in 12-pt white-ish letters on a rounded sand-coloured box, 14 above the row's bottom.
//
// KLTMessageItem is the older row item of message cards the tip item derives from; only its 120-second throttle of
// extra-information requests is still used. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/views/Label.h"
#include "ui/KPBaseTableViewCell.h"

class KLTMessageItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTMessageItem"; }

  // Space above the row's content, added to the tip row's height.
  double marginTop() const { return marginTop_; }
  void setMarginTop(double marginTop) { marginTop_ = marginTop; }

  // For a stored message and no request in the last 120 s: remembers now, then asks for the message's comments
  // (stored as its comment list, or cleared) and its view count. Otherwise nothing.
  void requestMessageExtraInfo();
  void requestMessageComments();
  void requestMessageViews();
  // The time of the last extra-information request, seconds since 1970.
  std::optional<double> latestDate() const { return latestDate_; }

 private:
  double marginTop_ = 0;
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
