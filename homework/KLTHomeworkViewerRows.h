#pragma once
// The rows of the homework viewer: the book header (level 0), chapter rows of depth 1, 2 and 3 (and deeper), the
// topic row with its cannot-do badge and the child's two marks, the blank spacer row, and the level-4 exercise-sign
// chapter row. Each item carries its node as datasource: a chapter's JSON dictionary, or a topic's shared
// KLTTopicRecord. Also the error page that covers a view when a homework or a topic page cannot be shown.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/KLTUserType.h"
#include "platform/foundation/Bundle.h"
#include "platform/rx/Signal.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "ui/KPBaseTableViewCell.h"

class KLTTopicRecord;
class KPSeperatorView;

// ---- items ----

class KLTHomeworkCharpterLevel0Item : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTHomeworkCharpterLevel0Item"; }
  std::uint64_t topic_count = 0;
};

// The chapter items: `marginTop` is the blank space above the title (56 after the header or a topic, else 14).
class KLTHomeworkCharpterItem : public views::TableFormItem {
 public:
  double marginTop = 0;
};
class KLTHomeworkCharpterLevel1Item : public KLTHomeworkCharpterItem {
 public:
  std::string className() const override { return "KLTHomeworkCharpterLevel1Item"; }
};
class KLTHomeworkCharpterLevel2Item : public KLTHomeworkCharpterItem {
 public:
  std::string className() const override { return "KLTHomeworkCharpterLevel2Item"; }
};
class KLTHomeworkCharpterLevel3Item : public KLTHomeworkCharpterItem {
 public:
  std::string className() const override { return "KLTHomeworkCharpterLevel3Item"; }
};

class KLTTableEmptyItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTTableEmptyItem"; }
};

// A topic row's item; its datasource is the topic record.
class KLTHomeworkTopicItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTHomeworkTopicItem"; }
  double marginTop = 0;
  bool isFirst = false;
  KLTUserType userType = KLTUserTypeNone;
  std::optional<std::string> studentId;
  std::function<void(const std::shared_ptr<KLTHomeworkTopicItem>&)> onProblemHandler;

  std::shared_ptr<KLTTopicRecord> record() const;
  // Watches the record's two marking calls and reloads the row after each; a second call replaces the watch.
  void addObserver();
  void removeObserver();
  bool isObserving() const { return problemDisposable.has_value(); }

  std::optional<rx::Disposable> problemDisposable, reviewDisposable;
};

// ---- cells ----

class KLTHomeworkCharpterLevel0 : public KLTTableViewCell {
 public:
  using KLTTableViewCell::KLTTableViewCell;
  std::string className() const override { return "KLTHomeworkCharpterLevel0"; }
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item, const views::TableFormManager&);
  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;
  std::shared_ptr<views::Label> labBook, labPress, labInfo;

 private:
  bool hasPress_ = false;
};

class KLTHomeworkCharpterLevel1 : public KLTTableViewCell {
 public:
  using KLTTableViewCell::KLTTableViewCell;
  std::string className() const override { return "KLTHomeworkCharpterLevel1"; }
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item, const views::TableFormManager&);
  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;
  std::shared_ptr<views::Label> labTitle, labPage;
};

class KLTHomeworkCharpterLevel2 : public KLTTableViewCell {
 public:
  using KLTTableViewCell::KLTTableViewCell;
  std::string className() const override { return "KLTHomeworkCharpterLevel2"; }
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item, const views::TableFormManager&);
  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;
  void showCharpterTitle(const views::DataRecord& record);
  std::shared_ptr<views::Label> labTitle, labPage;
};

class KLTHomeworkCharpterLevel3 : public KLTTableViewCell {
 public:
  using KLTTableViewCell::KLTTableViewCell;
  std::string className() const override { return "KLTHomeworkCharpterLevel3"; }
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item, const views::TableFormManager&);
  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;
  void showCharpterTitle(const views::DataRecord& record);
  std::shared_ptr<views::Label> labTitle;
};

// The topic row (the "KLTHomeworkTopic" layout): title, the cannot-do badge with its button, the in-notebook and the
// cannot-do marks of the item's child, and a top line on the first topic of a run.
class KLTHomeworkTopic : public KLTTableViewCell {
 public:
  using KLTTableViewCell::KLTTableViewCell;
  std::string className() const override { return "KLTHomeworkTopic"; }
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item, const views::TableFormManager&);
  void cellDidLoad() override;
  void cellWillAppear() override;
  void cellDidDisappear() override;
  void layoutSubviews() override;
  void setTopicStyle();
  void showTitle(const KLTTopicRecord& record);
  void showProblems(const KLTTopicRecord& record);
  void showMark(const KLTTopicRecord& record);
  void onProblemHandler();

  std::shared_ptr<views::Label> labTitle, labProblem;
  std::shared_ptr<views::View> vProblem;
  std::shared_ptr<views::Button> btnProblem;
  std::shared_ptr<views::ImageView> ivReview, ivMarknot;
  std::shared_ptr<KPSeperatorView> vSpTop, vSpBottom;

  // Widths and right insets (distance from the content's right edge) the last fill gave.
  double problemWidth() const { return problemWidth_; }
  double problemBoxWidth() const { return problemBoxWidth_; }
  double markWidth() const { return markWidth_; }
  double markInset() const { return markInset_; }
  double reviewWidth() const { return reviewWidth_; }
  double reviewInset() const { return reviewInset_; }

 private:
  std::shared_ptr<KLTHomeworkTopicItem> topicItem() const;
  double problemWidth_ = 0, problemBoxWidth_ = 0, markWidth_ = 0, markInset_ = 0, reviewWidth_ = 0,
         reviewInset_ = 0;
};

// A blank, transparent row as high as its item's cellHeight.
class KLTTableEmptyCell : public KLTTableViewCell {
 public:
  using KLTTableViewCell::KLTTableViewCell;
  std::string className() const override { return "KLTTableEmptyCell"; }
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item, const views::TableFormManager&);
  void cellDidLoad() override;
  void initStyle();
};

// The level-4 exercise-sign chapter row: title and "p<page>" (empty for a page of 0 or less, or none).
class KLTExerciseSignCharpterLevel4 : public KLTTableViewCell {
 public:
  using KLTTableViewCell::KLTTableViewCell;
  std::string className() const override { return "KLTExerciseSignCharpterLevel4"; }
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item, const views::TableFormManager&);
  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;
  void setDatasource(const views::DataRecord& record);
  double cellHeightForDatasource(const views::DataRecord& record) override;
  std::shared_ptr<views::Label> labTitle, labPage;
  std::shared_ptr<KPSeperatorView> vSp;
};

// Helpers shared by the homework screens.
namespace KLTHomeworkText {
// The main bundle's text for a key.
using foundation::localized;
// The first `limit` characters of `text` followed by `ellipsis` when it is longer; never half a character.
std::string cut(const std::string& text, std::size_t limit, const std::string& ellipsis);
// The screen width of the main screen.
double screenWidth();
// The value at a key path of a record as text: a text as it is, a number written out, none for anything else.
std::optional<std::string> recordText(const views::DataRecord& record, const char* path);
// A label in the system font of that size and in that colour, showing that many lines (0: as many as needed).
std::shared_ptr<views::Label> label(double fontSize, const views::Color& color, int lines = 1);
}  // namespace KLTHomeworkText

// The error page: a white page over the view with the picture ("homework_error" when none) and the text in grey.
namespace KLTErrorPage {
inline constexpr std::int64_t kImageTag = 17990;
inline constexpr std::int64_t kLabelTag = 17991;
void showErrorImage(views::View& view, const std::optional<views::Image>& image, const std::string& content);
}  // namespace KLTErrorPage

// The root view of the homework screens: the views given to fill() keep the root's bounds through every layout.
namespace KLTHomeworkLayout {
class FillView : public views::View {
 public:
  using View::View;
  std::string className() const override { return "KLTHomeworkRootView"; }
  void layoutSubviews() override;
  std::vector<std::weak_ptr<views::View>> fillers;
  // Run with the root's bounds at every layout.
  std::vector<std::function<void(const views::Rect&)>> layouts;
};
// A new root view as big as the main screen.
std::shared_ptr<FillView> makeRootView();
// Sets the child's frame to the parent's bounds now and, when the parent is a FillView, after every layout.
void fill(views::View& parent, const std::shared_ptr<views::View>& child);
// Runs `layout` with the parent's bounds now and, when the parent is a FillView, after every layout.
void onLayout(views::View& parent, std::function<void(const views::Rect&)> layout);
}  // namespace KLTHomeworkLayout
