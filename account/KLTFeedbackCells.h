#pragma once
// The rows of the feedback chat and the small views that go with it:
// - KLTFeedbackFromItem / KLTFeedbackFromCell: a message of the operator's customer service (avatar, name, bubble
//   with a shadow); shown for the first time while unread it is marked read and carries the red dot for 1 s.
// - KLTFeedbackToItem / KLTFeedbackToCell: a message of the user (blue bubble on the right, the user's avatar).
// - KLTFeedbackTimeHeader: a day header view (rounded box with the day text); the chat's day rows use
//   KLTMessageTimeHeader instead.
// Both items carry the feedback record as their datasource. Row heights come from one measurement of the text in
// the 14-point system font at width W − 138 (W the screen's width): the heights are set for one line (operator
// 78, user 59) and each further line adds its height.
#include <functional>
#include <memory>
#include <string>

#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "store/KLTFeedbackEntity.h"
#include "ui/KPBaseTableViewCell.h"

class KLTFeedbackFromItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTFeedbackFromItem"; }
  // Called when the row has marked its record read.
  std::function<void()> onMarkReadHandler;
  // Set once the row has marked its record (the mark is queued, so the record may still read NO for a moment).
  bool markedRead = false;
};

class KLTFeedbackToItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTFeedbackToItem"; }
};

// What both message rows share: the bubble with its text and the avatar, sized from the record's content.
class KLTFeedbackMessageCell : public KPBaseTableViewCell {
 public:
  static constexpr double kTextFontSize = 14;
  // The text's measured size (width within W − 138, height unbounded) and whether it takes one line.
  struct TextSize {
    double width = 0, height = 0;
    bool oneLine = true;
  };
  static TextSize measure(const std::string& content);
  // The bubble's inset on the side away from the avatar.
  static double bubbleInset(const TextSize& size);
  static std::string contentOf(const std::shared_ptr<views::TableFormItem>& item);

  void cellDidLoad() override;

  std::shared_ptr<views::Button> avatarButton;
  std::shared_ptr<views::View> bubble;
  std::shared_ptr<views::Label> contentLabel;

 protected:
  void placeText(const views::Rect& bubbleFrame);
};

class KLTFeedbackFromCell : public KLTFeedbackMessageCell {
 public:
  std::string className() const override { return "KLTFeedbackFromCell"; }
  void cellDidLoad() override;
  // Fills the row; an unread record is marked read (queued on the store queue) and gets the red dot.
  void cellWillAppear() override;
  void layoutSubviews() override;
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item, const views::TableFormManager&);

  std::shared_ptr<views::Label> nameLabel;
  std::shared_ptr<views::View> shadowView;
};

class KLTFeedbackToCell : public KLTFeedbackMessageCell {
 public:
  std::string className() const override { return "KLTFeedbackToCell"; }
  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item, const views::TableFormManager&);
};

class KLTFeedbackTimeHeader : public views::View {
 public:
  explicit KLTFeedbackTimeHeader(const views::Rect& frame);
  std::string className() const override { return "KLTFeedbackTimeHeader"; }
  const std::string& time() const { return time_; }
  void setTime(const std::string& time);
  void layoutSubviews() override;

  std::shared_ptr<views::View> vContainer;
  std::shared_ptr<views::Label> labTime;

 private:
  std::string time_;
};
