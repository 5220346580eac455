/*
 * Builds the filter bar, manage bar, tag picker and long-press tag cloud of the notebook screens,
 * each reporting the user's action through a callback its owner sets. State comes the other way:
 * the owner sets the expand flag, filter name or selection flag, and the bar repaints from it. The
 * top bar and the picker are built in two steps, because their set-up takes weak references and so
 * needs an object that a shared_ptr already holds. The picker watches its cloud's content height
 * and resizes itself through updateUI; its layout pass then gives the cloud the room inside the
 * padding.
 */
#include "notebooks/KLTTagViews.h"

#include <algorithm>

#include "platform/foundation/WeakThis.h"
#include "platform/views/CollectionView.h"
#include "platform/views/Image.h"
#include "platform/views/ScrollView.h"
#include "platform/views/Window.h"
#include "ui/AttachedValue.h"
#include "ui/KLTColor.h"
#include "ui/KPSeperatorView.h"
#include "notebooks/NotebookViewHelpers.h"

using views::Rect;


// ---- the top bar ----

std::shared_ptr<KLTSelectedNoteViewTopBar> KLTSelectedNoteViewTopBar::make() {
  std::shared_ptr<KLTSelectedNoteViewTopBar> bar(new KLTSelectedNoteViewTopBar());
  bar->setUp();
  return bar;
}

void KLTSelectedNoteViewTopBar::setUp() {
  line_ = KLTNotebookViews::line(KPSeperatorDirectionBottom, KLTColor::grayColor02());
  addSubview(line_);

  titleLabel = std::make_shared<views::Label>();
  titleLabel->setTextAlignment(views::TextAlignment::Center);
  titleLabel->setFont(views::Font::system(13));
  titleLabel->setTextColor(KLTColor::grayColor03());
  // The subscriptions below deliver only later changes, so the first title and the closed arrow
  // are put in by hand.
  titleLabel->setText(std::string(kAllTitle));
  addSubview(titleLabel);

  expandImage = std::make_shared<views::ImageView>(views::Image::named("contact_v301_6"));
  expandImage->setContentMode(views::ContentMode::ScaleAspectFit);
  addSubview(expandImage);

  auto weak = foundation::weak_this(this);
  // The arrow follows isExpand, the title every new tag name.
  lifetime_ += isExpand.changes().subscribe([weak](const bool& open) {
    if (auto self = weak.lock())
      self->expandImage->setImage(views::Image::named(open ? "contact_v301_7" : "contact_v301_6"));
  });
  lifetime_ += tagNameChangedSignal().subscribe([weak](const std::optional<std::string>& name) {
    if (auto self = weak.lock()) self->titleLabel->setText(name.value_or(""));
  });
  addGestureRecognizer(std::make_shared<views::TapGestureRecognizer>([weak](views::GestureRecognizer& g) {
    if (g.state() != views::kGestureRecognized) return;
    if (auto self = weak.lock()) self->expandTapGesture();
  }));
}

void KLTSelectedNoteViewTopBar::expandTapGesture() {
  // The tap leaves isExpand alone: the arrow turns only when the owner sets that property. Without
  // a handler the tap is dropped.
  if (tapBarHandle) tapBarHandle(*this);
}

void KLTSelectedNoteViewTopBar::layoutSubviews() {
  const double w = bounds().width(), h = bounds().height();
  line_->setFrame(Rect(0, h - KLTNotebookViews::pixel(), w, KLTNotebookViews::pixel()));
  // Equal margins of 48 pt keep the text centred on the bar and clear of the arrow: at a width of
  // 375 the title spans 48 to 327 and the arrow 341 to 361. Below 96 pt the title's width stops at
  // 0 and does not turn negative.
  titleLabel->setFrame(Rect(48, (h - 16) / 2, std::max(0.0, w - 96), 16));
  expandImage->setFrame(Rect(w - 14 - 20, (h - 20) / 2, 20, 20));
}

// ---- the manage bar's buttons ----

namespace KLTSelectedNoteViewBottomBarButton {

namespace {
// This table and the two after it are keyed by the button. A colour that was never set reads back
// as nullopt, a status that was never set as false.
AttachedValue<views::Color>& actionColors() {
  static AttachedValue<views::Color> values;  // a category's property table: one for the process
  return values;
}
AttachedValue<views::Color>& normalColors() {
  static AttachedValue<views::Color> values;
  return values;
}
AttachedValue<bool>& actionStates() {
  static AttachedValue<bool> values;
  return values;
}
}  // namespace

std::optional<views::Color> actionColor(const views::Button& button) {
  auto* c = actionColors().get(button);
  return c ? std::optional<views::Color>(*c) : std::nullopt;
}
void setActionColor(const views::Button& button, const views::Color& color) { actionColors().set(button, color); }
std::optional<views::Color> normalColor(const views::Button& button) {
  auto* c = normalColors().get(button);
  return c ? std::optional<views::Color>(*c) : std::nullopt;
}
void setNormalColor(const views::Button& button, const views::Color& color) { normalColors().set(button, color); }
bool isActionStatus(const views::Button& button) {
  auto* b = actionStates().get(button);
  return b && *b;
}
// Reads the stored colour at the moment of the call, so both colours must be set first; a colour
// changed later shows only after the next call.
void setIsActionStatus(views::Button& button, bool active) {
  actionStates().set(button, active);
  button.setTitleColor(active ? actionColor(button) : normalColor(button));
}

}  // namespace KLTSelectedNoteViewBottomBarButton

// ---- the manage bar ----

KLTSelectedNoteViewBottomBar::KLTSelectedNoteViewBottomBar() : KLTSelectedNoteViewBottomBar(Rect{}) {}
KLTSelectedNoteViewBottomBar::KLTSelectedNoteViewBottomBar(const Rect& frame) : View(frame) { setUp(); }

void KLTSelectedNoteViewBottomBar::setUp() {
  line_ = KLTNotebookViews::line(KPSeperatorDirectionTop, KLTColor::grayColor04());
  addSubview(line_);
  container_ = std::make_shared<views::View>();
  addSubview(container_);
}

void KLTSelectedNoteViewBottomBar::setHasDataIsSelected(bool selected) {
  // Kept as well as pushed to the present buttons, since addButtonWithTitle reads it for buttons
  // that join later.
  hasDataIsSelected_ = selected;
  for (const auto& button : buttons_) KLTSelectedNoteViewBottomBarButton::setIsActionStatus(*button, selected);
}

std::shared_ptr<views::Button> KLTSelectedNoteViewBottomBar::addButtonWithTitle(const std::string& title,
                                                                                std::int64_t tag,
                                                                                const views::Color& normalColor,
                                                                                const views::Color& actionColor) {
  auto button = std::make_shared<views::Button>(views::Button::Type::Custom);
  // The action captures a plain pointer because a shared_ptr to the button inside the button's own
  // action would be a cycle that never frees it.
  views::Button* raw = button.get();
  button->addTarget(
      [this, raw] {
        // The bar owns its buttons, so a button's tap never outlives the bar.
        tapIndex(*raw);
      },
      views::ControlEvent::TouchUpInside);
  KLTSelectedNoteViewBottomBarButton::setActionColor(*button, actionColor);
  KLTSelectedNoteViewBottomBarButton::setNormalColor(*button, normalColor);
  KLTSelectedNoteViewBottomBarButton::setIsActionStatus(*button, hasDataIsSelected_);
  button->setTag(tag);
  button->setTitleFont(views::Font::system(14));
  button->setTitle(title);
  button->sizeToFit();
  container_->addSubview(button);
  buttons_.push_back(button);
  setNeedsLayout();
  return button;
}

void KLTSelectedNoteViewBottomBar::removeButtonWithTag(std::int64_t tag) {
  auto it = std::find_if(buttons_.begin(), buttons_.end(), [tag](const auto& b) { return b->tag() == tag; });
  if (it != buttons_.end()) buttons_.erase(it);
}

void KLTSelectedNoteViewBottomBar::tapIndex(views::Button& button) {
  // An inactive button still receives taps, as its status only changes the title colour; this
  // check keeps them from the handler.
  if (KLTSelectedNoteViewBottomBarButton::isActionStatus(button) && barSelectedHandle) barSelectedHandle(button.tag());
}

void KLTSelectedNoteViewBottomBar::layoutSubviews() {
  const double w = bounds().width(), h = bounds().height();
  line_->setFrame(Rect(0, 0, w, KLTNotebookViews::pixel()));
  container_->setFrame(Rect(0, KLTNotebookViews::pixel(), w, std::max(0.0, h - KLTNotebookViews::pixel())));
  // From the right edge leftwards, in the order added.
  double right = w - kTrailingMargin;
  const double middle = container_->bounds().height() / 2;
  for (const auto& button : buttons_) {
    const double width = button->sizeThatFits({0, 0}).width;
    button->setFrame(Rect(right - width, middle - kButtonHeight / 2, width, kButtonHeight));
    // For a bar 375 wide with two buttons of 60: right starts at 361 and the first button gets x
    // 301; right then drops by 60 + 28 to 273 and the second gets x 213.
    right -= width + kButtonSpacing;
  }
}

// ---- the tag picker ----

class KLTSelectedCategoryListView::SizeObserver : public views::ScrollViewObserver {
 public:
  explicit SizeObserver(std::weak_ptr<KLTSelectedCategoryListView> panel) : panel_(std::move(panel)) {}
  void scrollViewDidChangeGeometry(views::ScrollView& scrollView) override {
    const double height = scrollView.contentSize().height;
    // Resizing the panel lays the cloud out again, which can bring another geometry report; an
    // unchanged height ends that round here.
    if (lastHeight_ && *lastHeight_ == height) return;
    lastHeight_ = height;
    auto panel = panel_.lock();
    if (!panel) return;
    const auto padding = panel->contentPaddingEdgeInsets();
    // With maxHeight 300 and 24 pt of padding above and below, the limit is 252: content of 200
    // makes the panel 248 high, content of 252 leaves it as it was. At the default maxHeight of 0
    // nothing passes. The owner should set the limit before heights are reported, because a height
    // turned down here is not tried again until it changes.
    if (height < panel->maxHeight - (padding.top + padding.bottom)) panel->updateUI();
  }

 private:
  std::weak_ptr<KLTSelectedCategoryListView> panel_;
  std::optional<double> lastHeight_;
};

std::shared_ptr<KLTSelectedCategoryListView> KLTSelectedCategoryListView::initWithItems(
    const std::optional<std::vector<ZKTag>>& items, const std::optional<std::vector<ZKTag>>& selectedItems) {
  std::shared_ptr<KLTSelectedCategoryListView> panel(new KLTSelectedCategoryListView());
  panel->setUp();
  // Missing items give a bare panel without an observer, which the destructor allows for; an empty
  // list still gets one.
  if (!items) return panel;
  for (const auto& item : *items) panel->tagListView->tags.push_back(item);
  if (selectedItems)
    for (const auto& item : *selectedItems) panel->tagListView->setSelectedTag(item);
  panel->tagListView->collectionView()->reloadData();
  panel->bindCollectSizeChangedSignal();
  return panel;
}

KLTSelectedCategoryListView::~KLTSelectedCategoryListView() {
  // The cloud is a public shared pointer and may outlive the panel, so the observer is taken off
  // here.
  if (sizeObserver_) tagListView->collectionView()->removeObserver(sizeObserver_.get());
}

void KLTSelectedCategoryListView::setUp() {
  setBackgroundColor(views::Color::white());
  tagListView = std::make_shared<ZKTagListView>();
  auto& cloud = *tagListView;
  cloud.setBackgroundColor(views::Color::white());
  cloud.tagTextColor = KLTColor::blueColor01();
  // Marked and unmarked tags share text colour and background, so the stroke alone tells them
  // apart.
  cloud.tagSelectedTexColor = KLTColor::blueColor01();
  cloud.tagStrokeColor = KLTColor::grayColor04();
  cloud.tagSelectedStrokeColor = KLTColor::blueColor01();
  cloud.tagBackgroundColor = views::Color::white();
  cloud.tagSelectedBackgroundColor = views::Color::white();
  cloud.tagTextFont = views::Font::system(14);
  cloud.tagTextContentEdgeInsets = {0, 11, 0, 11};
  cloud.tagSize = {100, 32};
  cloud.tagSpacing = 2;
  cloud.tagLineSpacing = 2;
  cloud.tagInsets = {};
  cloud.setStyleInFlowLayout(listLayout());
  cloud.canSelectTags = false;
  auto weak = foundation::weak_this(this);
  cloud.setCompletionBlockWithSelected([weak](std::int64_t index) {
    auto self = weak.lock();
    // The handler is looked up at tap time, so the owner may set or replace it after the panel is
    // built.
    if (self && self->completionBlockWithSelected) self->completionBlockWithSelected(index);
  });
  addSubview(tagListView);

  vSp = std::make_shared<views::View>();
  vSp->setBackgroundColor(KLTColor::grayColor02());
  addSubview(vSp);
}

void KLTSelectedCategoryListView::bindCollectSizeChangedSignal() {
  // The panel holds the observer, so the observer holds the panel weakly; a strong reference back
  // would keep both alive for good.
  sizeObserver_ = std::make_shared<SizeObserver>(foundation::shared_this(this));
  tagListView->collectionView()->addObserver(sizeObserver_);
}

views::CollectionViewFlowLayout& KLTSelectedCategoryListView::listLayout() const {
  return static_cast<views::CollectionViewFlowLayout&>(tagListView->collectionView()->layout());
}

void KLTSelectedCategoryListView::setContentPaddingEdgeInsets(const views::EdgeInsets& insets) {
  padding_ = insets;
  resetContentEdgeInset();
}

// Only asks for a layout pass: the cloud moves to the new padding, while the panel's height
// follows at the next updateUI.
void KLTSelectedCategoryListView::resetContentEdgeInset() { setNeedsLayout(); }

void KLTSelectedCategoryListView::updateUI() {
  // Adds the same padding that layoutSubviews takes off again, so the cloud ends up as high as its
  // content.
  const double height = tagListView->collectionView()->contentSize().height + padding_.top + padding_.bottom;
  Rect f = frame();
  f.size.height = height;
  setFrame(f);
}

void KLTSelectedCategoryListView::layoutSubviews() {
  tagListView->setFrame(bounds().inset(padding_));
  vSp->setFrame(Rect(0, bounds().height() - KLTNotebookViews::pixel(), bounds().width(), KLTNotebookViews::pixel()));
}

// ---- the long-press tag cloud ----

ZKTagListViewExtend::ZKTagListViewExtend() : ZKTagListViewExtend(Rect{}) {}
ZKTagListViewExtend::ZKTagListViewExtend(const Rect& frame) : ZKTagListView(frame) { addObserver(); }
ZKTagListViewExtend::~ZKTagListViewExtend() { removeObserver(); }

void ZKTagListViewExtend::addObserver() {
  // The cloud owns the recogniser through its collection view, so the action never outlives the cloud.
  longPressGesture = std::make_shared<views::LongPressGestureRecognizer>(
      [this](views::GestureRecognizer& gesture) { onLongPressed(gesture); });
  longPressGesture->minimumPressDuration = 0.5;
  collectionView()->addGestureRecognizer(longPressGesture);
}

void ZKTagListViewExtend::removeObserver() {
  if (longPressGesture) collectionView()->removeGestureRecognizer(longPressGesture.get());
}

void ZKTagListViewExtend::onLongPressed(views::GestureRecognizer& gesture) {
  // One press passes through several states; acting on Began alone gives a single report, while
  // the finger is still down.
  if (gesture.state() != views::GestureState::Began) return;
  auto& cv = *collectionView();
  const auto path = cv.indexPathForItemAtPoint(gesture.locationInView(&cv));
  // A press between tags has no index path and reports nothing.
  if (path && cv.cellForItem(*path) && deleteBlock) deleteBlock(path->item());
}
