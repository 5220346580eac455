#pragma once
// Short texts shown as rounded tags that flow left to right in lines, optionally selected and deselected by a tap.
// A tag is a record with a "value" text. The view holds one collection view with a left-aligned flow layout.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/views/CollectionView.h"
#include "platform/views/Text.h"

namespace views {
class Label;
}

// One tag: a bordered, clipped cell with a centred label inset by the text insets.
class ZKTagListCell : public views::CollectionViewCell {
 public:
  static constexpr char kReuseIdentifier[] = "tagListViewItemId";

  ZKTagListCell();
  std::string className() const override { return "ZKTagListCell"; }
  const std::shared_ptr<views::Label>& textLabel() const { return label_; }
  void setTextFont(const views::Font& font);
  void setTextInsets(const views::EdgeInsets& insets);
  void prepareForReuse() override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<views::Label> label_;
  views::Font font_{14};
  views::EdgeInsets insets_;
};

class ZKTagListView : public views::View {
 public:
  using SelectedBlock = std::function<void(std::int64_t index)>;

  ZKTagListView();
  explicit ZKTagListView(const views::Rect& frame);
  ~ZKTagListView() override;
  std::string className() const override { return "ZKTagListView"; }

  // A flow layout that places tags from the left, 100 × 30 by default with spacing 2.
  static std::shared_ptr<views::CollectionViewFlowLayout> makeTagFlowLayout();

  void setCompletionBlockWithSelected(SelectedBlock block) { selectedBlock_ = std::move(block); }
  // Adds a record of `tags` that is not selected yet; nothing is redrawn.
  void setSelectedTag(const foundation::Json& tag);
  void removeSelectedTag(const foundation::Json& tag);
  // Hands the tag size, spacings and insets to a layout, and takes half the tag height as the corner radius.
  void setStyleInFlowLayout(views::CollectionViewFlowLayout& layout);

  views::Color tagStrokeColor, tagSelectedStrokeColor, tagTextColor, tagBackgroundColor, tagSelectedBackgroundColor,
      tagSelectedTexColor;
  views::EdgeInsets tagInsets;
  double tagSpacing = 2;
  double tagLineSpacing = 2;
  views::Size tagSize{100, 30};
  double tagCornerRadius = 15;
  bool canSelectTags = false;
  std::vector<foundation::Json> tags;
  views::Font tagTextFont{14};
  views::EdgeInsets tagTextContentEdgeInsets{0, 11, 0, 11};

  const std::vector<foundation::Json>& selectedTags() const { return selectedTags_; }
  const std::shared_ptr<views::CollectionView>& collectionView() const { return collectionView_; }
  const SelectedBlock& selectedBlock() const { return selectedBlock_; }

  void layoutSubviews() override;

 private:
  class Source;
  void setup();
  bool isSelected(const foundation::Json& tag) const;
  void paint(ZKTagListCell& cell, bool selected) const;

  std::vector<foundation::Json> selectedTags_;
  std::shared_ptr<views::CollectionView> collectionView_;
  std::shared_ptr<Source> source_;
  SelectedBlock selectedBlock_;
};
