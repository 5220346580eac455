#pragma once
// The homework card: one framed block per "homework" attachment, 4 apart: the book logo on the left, the book's
// name (up to two lines), its press and the count line ("TEXT_HOMEWORK_INFO": topics, then minutes). A single tap
// on a block is the homework event with that block's attachment. The block also serves the writer's attachment
// cell in a constraint layout (initWithAutolayout).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cards/KLTBaseMessageSubItem.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Hook.h"
#include "platform/views/Gesture.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/Layout.h"

class KLTMessageHomeworkCardUnit : public views::View {
 public:
  enum LayoutMode : std::uint64_t { LayoutModeConstraints = 0, LayoutModeFrames = 1 };

  // A block in the constraint layout (the writer's attachment cell) / in the frame layout (the message card).
  static std::shared_ptr<KLTMessageHomeworkCardUnit> initWithAutolayout();
  static std::shared_ptr<KLTMessageHomeworkCardUnit> initWithNewFrame(const views::Rect& frame);
  explicit KLTMessageHomeworkCardUnit(const views::Rect& frame = {});
  std::string className() const override { return "KLTMessageHomeworkCardUnit"; }

  // The book name's height in 13 pt within sw − 86 (cut to a whole number, at most two lines) + 1, + 54.
  static double heightWithHomework(const foundation::Json& homework, double superViewWidth);
  static double heightWithContent(const foundation::Json& homework, double superViewWidth);

  const foundation::Json& datasource() const { return datasource_; }
  void setDatasource(const foundation::Json& homework);
  const std::string& bookinfoString() const { return bookinfoString_; }
  const std::string& pressString() const { return pressString_; }
  const std::string& contentString() const { return contentString_; }
  // Shows the three lines and makes the block answer taps (one recogniser, however often it is shown).
  void showData();
  // Stops the block answering taps.
  void removeData();
  void onTap() { tapHook_(); }
  // The block's homework, at each tap; ends with the block.
  rx::Signal<foundation::Json> didHomeworkClick() const;

  std::uint64_t layoutMode() const { return layoutMode_; }
  const std::shared_ptr<views::TapGestureRecognizer>& tapGesture() const { return tapGesture_; }
  const std::shared_ptr<views::ImageView>& ivIcon() const { return ivIcon_; }
  const std::shared_ptr<views::Label>& labBookInfo() const { return labBookInfo_; }
  const std::shared_ptr<views::Label>& labPress() const { return labPress_; }
  const std::shared_ptr<views::Label>& labContent() const { return labContent_; }
  void layoutSubviews() override;

 private:
  void makeViews();
  void initViewsWithFrame();
  void initViewsWithAutolayout();

  foundation::Json datasource_;
  std::string bookinfoString_, pressString_, contentString_;
  std::uint64_t layoutMode_ = LayoutModeFrames;
  std::shared_ptr<views::TapGestureRecognizer> tapGesture_;
  std::shared_ptr<views::ImageView> ivIcon_;
  std::shared_ptr<views::Label> labBookInfo_, labPress_, labContent_;
  views::Layout layout_;
  rx::Hook<> tapHook_;
};

class KLTMessageHomeworkItem : public KLTBaseMessageSubItem {
 public:
  void pretreatData() override;
  const foundation::Json& homeworks() const { return homeworks_; }
  // The tapped homework attachment ("Tcard-clickbook" / "Pcard-clickbook" first), from whichever card the part holds;
  // it ends with the part.
  rx::Signal<foundation::Json> didShowHomeworkDetail() const;
  // Called by the card on a tap of a block.
  void onHomeworkClick(const foundation::Json& homework) { homeworkHook_(homework); }

 private:
  foundation::Json homeworks_ = foundation::Json::array();
  rx::Hook<foundation::Json> homeworkHook_;
};

class KLTMessageHomeworkCard : public KLTBaseMessageSubCard {
 public:
  std::string className() const override { return "KLTMessageHomeworkCard"; }
  // The blocks' heights at the width W − 95, + 4 between blocks; 0 without homework.
  static double heightWithSubItem(const KLTBaseMessageSubItem& item);
  void cardDidLoad() override;
  void cardWillAppear() override;
  void cardDidDisappear() override;
  // The part reads the attachments again and every block shows its homework.
  void showHomeworks();
  void removeHomework() {}
  // A tap on any block: its homework (also passed on to the part).
  rx::Signal<foundation::Json> didHomeworkClick() const;
  const std::vector<std::shared_ptr<KLTMessageHomeworkCardUnit>>& homeworkCells() const { return homeworkCells_; }

 private:
  void initViews();
  std::vector<std::shared_ptr<KLTMessageHomeworkCardUnit>> homeworkCells_;
};
