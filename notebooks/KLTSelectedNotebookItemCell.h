#pragma once
// The rows and section headers of a notebook's content table. One entry (KLTReviewHomeworkItem) is one row: the
// item KLTSelectedNotebookItem carries the entry, its manage-mode selection, whether all its tags show, and the
// callbacks of its book tile and long press; the cell KLTSelectedNotebookItemCell shows who added the topic and
// when, the exercise book as a small tile (KLTTextImageView), the topic's title and its tags (a tap on the tag
// line folds or unfolds them). A month group is one section headed by KLTSelectedNotebookSectionView.
// Row heights are computed from the entry's texts before the cell exists. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "ui/KPBaseTableViewCell.h"

class KLTNotebookGroup;
class KLTReviewHomeworkItem;
class KPSeperatorView;

class KLTSelectedNotebookItem : public views::TableFormItem {
 public:
  using ItemHandler = std::function<void(const std::shared_ptr<KLTSelectedNotebookItem>&)>;
  std::string className() const override { return "KLTSelectedNotebookItem"; }

  // The entry of the row (the datasource's object).
  std::shared_ptr<KLTReviewHomeworkItem> entry() const;

  // YES: the tag line shows every tag; NO: at most two and "...".
  bool isShowAllTags = false;
  // Selected in manage mode; set by the content screen, read by the cell.
  bool isSelected = false;
  ItemHandler tapHomeworkLogoHandler;
  ItemHandler longTapHandler;
};

// A coloured tile with a text of up to four lines on it (the exercise book of an entry).
class KLTTextImageView : public views::View {
 public:
  KLTTextImageView();
  std::string className() const override { return "KLTTextImageView"; }
  std::shared_ptr<views::ImageView> image;
  const std::string& text() const { return text_; }
  // Shown from the next layout pass.
  void setText(std::string text);
  void layoutSubviews() override;
  const std::shared_ptr<views::Label>& titleLabel() const { return title_; }

 private:
  void setUp();
  std::string text_;
  std::shared_ptr<views::Label> title_;
};

class KLTSelectedNotebookItemCell : public KLTTableViewCell {
 public:
  using KLTTableViewCell::KLTTableViewCell;
  std::string className() const override { return "KLTSelectedNotebookItemCell"; }

  // 43 + max(60, title height) + 11 + max(16, tag line height) + 16 pt + one pixel.
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item, const views::TableFormManager& manager);
  // The tag line's height for the item's entry and fold state (at least 16).
  static double tagsHeightWithItem(const std::shared_ptr<KLTSelectedNotebookItem>& item);
  // The title's height (at least 60).
  static double detailDescHeightWithItem(const std::shared_ptr<KLTSelectedNotebookItem>& item);
  // "%@ %@添加": the entry's identity name (empty when missing) and its update time.
  static std::string timeText(const KLTReviewHomeworkItem& entry);
  // The tag texts joined by a blank; without showAll, at most two and "...".
  static std::string tagsText(const KLTReviewHomeworkItem& entry, bool showAll);

  void cellDidLoad() override;
  void cellWillAppear() override;
  void setHighlighted(bool highlighted, bool animated = false) override;
  void layoutSubviews() override;

  std::shared_ptr<KLTSelectedNotebookItem> currentItem() const;

  std::shared_ptr<views::Label> timeLabel, titleLabel, tagLabel;
  std::shared_ptr<KLTTextImageView> bookTile;
  std::shared_ptr<views::ImageView> tagIcon;
  std::shared_ptr<views::Button> statusMark;

 private:
  void initViews();
  void showItem(const std::shared_ptr<KLTSelectedNotebookItem>& item);
  void bindTagTapGesture();
  void tapTagExpand();
  void tapTextImageGesture();
  void longTapGesture(views::GestureRecognizer& recognizer);

  std::shared_ptr<views::View> separator_;
};

// The header of a month section: the month in large type over a thin line.
class KLTSelectedNotebookSectionView : public views::View {
 public:
  KLTSelectedNotebookSectionView();
  std::string className() const override { return "KLTSelectedNotebookSectionView"; }
  // 98 pt + one pixel, for every group.
  static double sectionHeight(const std::shared_ptr<KLTNotebookGroup>& group);

  const std::shared_ptr<KLTNotebookGroup>& group() const { return group_; }
  void setGroup(std::shared_ptr<KLTNotebookGroup> group);
  void layoutSubviews() override;
  const std::shared_ptr<views::Label>& monthLabel() const { return month_; }

 private:
  std::shared_ptr<KLTNotebookGroup> group_;
  std::shared_ptr<views::Label> month_;
  std::shared_ptr<views::View> line_;
};
