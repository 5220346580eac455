#pragma once
// The rows of the exercise-book lists (the chooser and the search screen): the book row with its search words
// highlighted, the section header row and the feedback row at the end of a complete list.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/views/ActivityIndicator.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/Text.h"
#include "ui/KPBaseTableViewCell.h"

// A book row's item: the book record (or a history entry) as datasource and the search text it was listed for.
class KLTExerciseBookCellItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTExerciseBookCellItem"; }
  std::optional<std::string> searchKey;
};

// The book row ("KLTExerciseBookCell"): the name with the search words in blue, the publisher and the ISBN on two
// lines, and the answers mark for a book whose "parse_status" is 1. 85 points for a one-line name, else the name's
// height + 66.
class KLTExerciseBookCell : public KLTTableViewCell {
 public:
  using KLTTableViewCell::KLTTableViewCell;
  std::string className() const override { return "KLTExerciseBookCell"; }
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item, const views::TableFormManager&);
  static double heightForName(const std::string& name);
  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;

  // The name in 14 pt RGB(68,68,68); the publisher, a line break and the ISBN in 11 pt RGB(191,188,184).
  static views::AttributedString showName(const views::DataRecord& book);
  static views::AttributedString showInfo(const views::DataRecord& book);
  // Each space-separated word of the keyword restyled at its first literal, case-sensitive occurrence in the text;
  // no keyword, an empty one or words not found change nothing.
  static views::AttributedString showKeywordsInText(const views::AttributedString& text,
                                                    const std::optional<std::string>& keyword,
                                                    const views::TextAttributes& style);

  std::shared_ptr<views::ImageView> ivBook, ivAnswer;
  std::shared_ptr<views::Label> labName, labInfo;
};

class KLTExerciseBookSectionItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTExerciseBookSectionItem"; }
  bool showIndicator = false;
};

// The section header row (36 points): the item's datasource text, and a spinning indicator when asked.
class KLTExerciseBookSectionCell : public KLTTableViewCell {
 public:
  using KLTTableViewCell::KLTTableViewCell;
  std::string className() const override { return "KLTExerciseBookSectionCell"; }
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>&, const views::TableFormManager&) {
    return 36;
  }
  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;
  std::shared_ptr<views::Label> title;
  std::shared_ptr<views::ActivityIndicator> indicator;
  double layoutIndicatorWidth = 0;
};

class KLTExerciseFootItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTExerciseFootItem"; }
  std::function<void(const std::shared_ptr<KLTExerciseFootItem>&)> clickHandler;
};

// The feedback row (128 points) under a complete list: a text and a button that calls the item's clickHandler.
class KLTExerciseFeedbackCell : public KLTTableViewCell {
 public:
  using KLTTableViewCell::KLTTableViewCell;
  std::string className() const override { return "KLTExerciseFeedbackCell"; }
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>&, const views::TableFormManager&) {
    return 128;
  }
  void cellDidLoad() override;
  void layoutSubviews() override;
  void onFeedbackClick();
  std::shared_ptr<views::Label> labText;
  std::shared_ptr<views::Button> btnFeedback;
};
