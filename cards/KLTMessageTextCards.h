#pragma once
// The title card (the title tag as a centred line in 16 pt, 14 of space below it) and the content card (the text
// in 14 pt), both in the text column. Heights are measured once, when the row item is built.
#include <memory>
#include <string>

#include "cards/KLTBaseMessageSubItem.h"
#include "platform/views/Label.h"

class KLTMessageTitleItem : public KLTBaseMessageSubItem {
 public:
  void pretreatData() override;
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }

 private:
  std::string title_;
};

class KLTMessageTitleCard : public KLTBaseMessageSubCard {
 public:
  std::string className() const override { return "KLTMessageTitleCard"; }
  // 0 without a title; else the title's height in 16 pt within W − 95, cut to a whole number, + 15.
  static double heightWithSubItem(const KLTBaseMessageSubItem& item);
  void cardDidLoad() override;
  void cardWillAppear() override;
  void showTitle();
  const std::shared_ptr<views::Label>& labTitle() const { return labTitle_; }

 private:
  std::shared_ptr<views::Label> labTitle_;
};

class KLTMessageContentItem : public KLTBaseMessageSubItem {
 public:
  void pretreatData() override;
  const std::string& content() const { return content_; }
  void setContent(std::string content) { content_ = std::move(content); }

 private:
  std::string content_;
};

class KLTMessageContentCard : public KLTBaseMessageSubCard {
 public:
  std::string className() const override { return "KLTMessageContentCard"; }
  // 0 without text; else the text's height in 14 pt within W − 95, cut to a whole number, + 1.
  static double heightWithSubItem(const KLTBaseMessageSubItem& item);
  void cardDidLoad() override;
  void cardWillAppear() override;
  void showContent();
  const std::shared_ptr<views::Label>& labContent() const { return labContent_; }

 private:
  std::shared_ptr<views::Label> labContent_;
};
