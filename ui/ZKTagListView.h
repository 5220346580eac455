#pragma once
// Short texts shown as rounded tags that flow left to right in lines, optionally selected and deselected by a tap.
// A tag is a record with a "value" text: a JSON dictionary (the same tag as any equal dictionary) or a shared
// key-value object such as a tag model (the same tag only as that very object, so two tags of one text stay
// apart and a tag whose fields change later stays selected). The view holds one collection view with a
// left-aligned flow layout.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/views/CollectionView.h"
#include "platform/views/DataRecord.h"
#include "platform/views/Text.h"

namespace views {
class Label;
}

// A tag of the list: a JSON record or a shared key-value object.
class ZKTag : public views::DataRecord {
 public:
  using DataRecord::DataRecord;
  ZKTag(views::DataRecord record) : DataRecord(std::move(record)) {}  // NOLINT(google-explicit-constructor)
  // The value under `key` (a dictionary's key or the object's), or a JSON null.
  foundation::Json operator[](const std::string& key) const;
  // The "value" text, or "" when it is not a text.
  std::string text() const;
};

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
  void setSelectedTag(const ZKTag& tag);
  void removeSelectedTag(const ZKTag& tag);
  // Whether the tag is selected (equal JSON, or the same object).
  bool isSelected(const ZKTag& tag) const;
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
  std::vector<ZKTag> tags;
  views::Font tagTextFont{14};
  views::EdgeInsets tagTextContentEdgeInsets{0, 11, 0, 11};

  // In the order they were selected.
  const std::vector<ZKTag>& selectedTags() const { return selectedTags_; }
  const std::shared_ptr<views::CollectionView>& collectionView() const { return collectionView_; }
  const SelectedBlock& selectedBlock() const { return selectedBlock_; }

  void layoutSubviews() override;

 private:
  class Source;
  void setup();
  void paint(ZKTagListCell& cell, bool selected) const;

  std::vector<ZKTag> selectedTags_;
  std::shared_ptr<views::CollectionView> collectionView_;
  std::shared_ptr<Source> source_;
  SelectedBlock selectedBlock_;
};
