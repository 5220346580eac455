#pragma once
// The views around a notebook's content table and the tag cloud of the filing flow:
// - KLTSelectedNoteViewTopBar: names the active tag filter ("全部习题" at first) with an arrow that shows whether
//   the tag picker is open; a tap anywhere on it calls tapBarHandle.
// - KLTSelectedNoteViewBottomBar: the manage-mode bar, text buttons laid out from the right edge; they look and act
//   enabled only while an entry is selected, and a tap reports the button's tag.
// - KLTSelectedCategoryListView: the tag picker, a white panel with a tag cloud of the notebook's tags, the filter's
//   tag marked; its height follows the cloud's content up to a limit; a tap on a tag reports its index.
// - ZKTagListViewExtend: a tag cloud whose 0.5 s long press on a tag reports that tag's index (for deletion).
// None talks to the server. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rx/Lifetime.h"
#include "platform/rx/Property.h"
#include "platform/views/Button.h"
#include "platform/views/Gesture.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/View.h"
#include "ui/ZKTagListView.h"

class KPSeperatorView;

class KLTSelectedNoteViewTopBar : public views::View {
 public:
  static constexpr char kAllTitle[] = "全部习题";

  static std::shared_ptr<KLTSelectedNoteViewTopBar> make();
  std::string className() const override { return "KLTSelectedNoteViewTopBar"; }

  std::shared_ptr<views::Label> titleLabel;
  std::shared_ptr<views::ImageView> expandImage;
  // The picker is open: arrow "contact_v301_7", else "contact_v301_6". The owner sets it.
  rx::Property<bool> isExpand{false};
  // The active filter's name; every set becomes the title (also the same name again).
  rx::Property<std::optional<std::string>> tagName;
  std::function<void(KLTSelectedNoteViewTopBar&)> tapBarHandle;

  // The new names set after subscribing.
  rx::Signal<std::optional<std::string>> tagNameChangedSignal() const { return tagName.changes(); }
  void expandTapGesture();
  void layoutSubviews() override;

 private:
  KLTSelectedNoteViewTopBar() = default;
  void setUp();

  std::shared_ptr<KPSeperatorView> line_;
  rx::Lifetime lifetime_;
};

// The values a button of the manage bar keeps beside its own (what a category's extra properties were).
namespace KLTSelectedNoteViewBottomBarButton {
std::optional<views::Color> actionColor(const views::Button& button);
void setActionColor(const views::Button& button, const views::Color& color);
std::optional<views::Color> normalColor(const views::Button& button);
void setNormalColor(const views::Button& button, const views::Color& color);
bool isActionStatus(const views::Button& button);
// Also sets the normal title colour to the action colour (true) or the normal colour (false).
void setIsActionStatus(views::Button& button, bool active);
}  // namespace KLTSelectedNoteViewBottomBarButton

class KLTSelectedNoteViewBottomBar : public views::View {
 public:
  static constexpr double kButtonSpacing = 28;
  static constexpr double kTrailingMargin = 14;
  static constexpr double kButtonHeight = 50;

  KLTSelectedNoteViewBottomBar();
  explicit KLTSelectedNoteViewBottomBar(const views::Rect& frame);
  std::string className() const override { return "KLTSelectedNoteViewBottomBar"; }

  bool hasDataIsSelected() const { return hasDataIsSelected_; }
  // Every button becomes active exactly when `selected`.
  void setHasDataIsSelected(bool selected);
  // Called with the tag of a tapped active button.
  std::function<void(std::int64_t tag)> barSelectedHandle;

  // Appends a button left of the ones before it; it starts in the bar's current state.
  std::shared_ptr<views::Button> addButtonWithTitle(const std::string& title, std::int64_t tag,
                                                    const views::Color& normalColor, const views::Color& actionColor);
  // Drops the first button with the tag from the bar's list (the button stays where it is).
  void removeButtonWithTag(std::int64_t tag);
  void tapIndex(views::Button& button);

  const std::vector<std::shared_ptr<views::Button>>& buttons() const { return buttons_; }
  const std::shared_ptr<views::View>& container() const { return container_; }
  void layoutSubviews() override;

 private:
  void setUp();

  bool hasDataIsSelected_ = false;
  std::shared_ptr<KPSeperatorView> line_;
  std::shared_ptr<views::View> container_;
  std::vector<std::shared_ptr<views::Button>> buttons_;
};

class KLTSelectedCategoryListView : public views::View {
 public:
  // `items` are shown by their "value"; `selectedItems` are marked (the same objects, or equal JSON records).
  static std::shared_ptr<KLTSelectedCategoryListView> initWithItems(
      const std::optional<std::vector<ZKTag>>& items, const std::optional<std::vector<ZKTag>>& selectedItems);
  ~KLTSelectedCategoryListView() override;
  std::string className() const override { return "KLTSelectedCategoryListView"; }

  views::EdgeInsets contentPaddingEdgeInsets() const { return padding_; }
  void setContentPaddingEdgeInsets(const views::EdgeInsets& insets);
  void resetContentEdgeInset();
  // The height limit; content that needs this height less the padding or more keeps the panel as it was.
  double maxHeight = 0;
  views::CollectionViewFlowLayout& listLayout() const;
  std::function<void(std::int64_t index)> completionBlockWithSelected;
  std::shared_ptr<ZKTagListView> tagListView;
  std::shared_ptr<views::View> vSp;

  // The panel's height becomes the cloud's content height plus the top and bottom padding.
  void updateUI();
  // The height updateUI set last (the panel's own height until then).
  double panelHeight() const { return frame().height(); }
  void layoutSubviews() override;

 private:
  class SizeObserver;
  KLTSelectedCategoryListView() = default;
  void setUp();
  void bindCollectSizeChangedSignal();

  views::EdgeInsets padding_{24, 14, 24, 14};
  std::shared_ptr<SizeObserver> sizeObserver_;
};

class ZKTagListViewExtend : public ZKTagListView {
 public:
  ZKTagListViewExtend();
  explicit ZKTagListViewExtend(const views::Rect& frame);
  ~ZKTagListViewExtend() override;
  std::string className() const override { return "ZKTagListViewExtend"; }

  void setCompletionBlookWithDelete(std::function<void(std::int64_t index)> block) { deleteBlock = std::move(block); }
  std::function<void(std::int64_t index)> deleteBlock;
  std::shared_ptr<views::LongPressGestureRecognizer> longPressGesture;

  void onLongPressed(views::GestureRecognizer& gesture);

 private:
  void addObserver();
  void removeObserver();
};
