/*
 * Lays out short texts as tags in a collection view and keeps track of the selected ones. The
 * public `tags` vector and style fields are the model, which the nested Source reads whenever the
 * collection view asks for a count, a size or a cell. A tap repaints its cell, updates the
 * selection and then calls the block. Nothing here reloads the collection view, so a caller that
 * changes tags, style or selection has to do it through collectionView(). Sizes, spacings and
 * section insets reach a layout only through setStyleInFlowLayout.
 */
#include "ui/ZKTagListView.h"

#include <algorithm>

#include "platform/views/Label.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"
#include "platform/foundation/JsonUtil.h"

using foundation::Json;
using views::Rect;

namespace {
bool sameTag(const ZKTag& a, const ZKTag& b) { return a.isSame(b); }
}  // namespace

// ---- a tag ----

Json ZKTag::operator[](const std::string& key) const { return valueForKeyPath(key).value_or(Json()); }

std::string ZKTag::text() const { return foundation::json::textValue(valueForKeyPath("value")).value_or(""); }

// ---- the tag cell ----

ZKTagListCell::ZKTagListCell() {
  setClipsToBounds(true);
  // One device pixel: 0.5 points on a screen of scale 2.
  layer().setBorderWidth(1 / views::Screen::main().scale());
  label_ = std::make_shared<views::Label>();
  label_->setTextAlignment(views::TextAlignment::Center);
  contentView().addSubview(label_);
}

// Only stores the font; layoutSubviews hands it to the label. The text insets work the same way.
void ZKTagListCell::setTextFont(const views::Font& font) {
  font_ = font;
  setNeedsLayout();
}

void ZKTagListCell::setTextInsets(const views::EdgeInsets& insets) {
  insets_ = insets;
  setNeedsLayout();
}

void ZKTagListCell::prepareForReuse() {
  CollectionViewCell::prepareForReuse();
  // Clearing the text is enough, because cellForItem sets font, insets, corner radius, text and
  // colours on each cell it hands out.
  label_->setText("");
}

void ZKTagListCell::layoutSubviews() {
  CollectionViewCell::layoutSubviews();
  label_->setFont(font_);
  label_->setFrame(bounds().inset(insets_));
}

// ---- data source and delegate ----

class ZKTagListView::Source : public views::CollectionViewDataSource, public views::CollectionViewDelegateFlowLayout {
 public:
  // Holds a plain reference, which does not keep the view alive. The view owns its source and the
  // source must not be used after it.
  explicit Source(ZKTagListView& view) : view_(view) {}

  std::int64_t numberOfItems(views::CollectionView&, std::int64_t) override {
    return static_cast<std::int64_t>(view_.tags.size());
  }

  std::optional<views::Size> sizeForItem(views::CollectionView& cv, views::CollectionViewLayout& layout,
                                         const views::IndexPath& path) override {
    // Only the height comes from the layout's item size, as the width follows the text. Another
    // kind of layout falls back to the view's `tagSize`.
    auto* flow = dynamic_cast<views::CollectionViewFlowLayout*>(&layout);
    const views::EdgeInsets inset = flow ? flow->sectionInset : views::EdgeInsets{};
    const double height = flow ? flow->itemSize.height : view_.tagSize.height;
    // Held at 0 or more, so section insets wider than the view can't give a negative width.
    const double width = std::max(0.0, cv.bounds().width() - inset.left - inset.right);
    const std::string text = view_.tags.at(static_cast<std::size_t>(path.item())).text();
    const double measured = text.empty() ? 0
                                         : std::min(width, views::measureText(text, view_.tagTextFont, width, 1,
                                                                              views::LineBreakMode::TruncateTail)
                                                               .width);
    const auto& in = view_.tagTextContentEdgeInsets;
    // With the default text insets, a text measured at 50 gives a tag 50 + 11 + 11 = 72 wide, and
    // an empty text gives 22.
    return views::Size{measured + in.left + in.right, height};
  }

  std::shared_ptr<views::CollectionViewCell> cellForItem(views::CollectionView& cv,
                                                         const views::IndexPath& path) override {
    // The cast relies on setup() registering ZKTagListCell under this identifier.
    auto cell = std::static_pointer_cast<ZKTagListCell>(cv.dequeueReusableCell(ZKTagListCell::kReuseIdentifier, path));
    // `at` throws when the index is past the end, so reload the collection view whenever `tags`
    // gets shorter.
    const ZKTag& tag = view_.tags.at(static_cast<std::size_t>(path.item()));
    cell->setTextFont(view_.tagTextFont);
    cell->setTextInsets(view_.tagTextContentEdgeInsets);
    cell->layer().setCornerRadius(view_.tagCornerRadius);
    cell->textLabel()->setText(tag.text());
    view_.paint(*cell, view_.isSelected(tag));
    return cell;
  }

  void didSelectItem(views::CollectionView& cv, const views::IndexPath& path) override {
    const auto index = static_cast<std::size_t>(path.item());
    if (view_.canSelectTags && index < view_.tags.size()) {
      const ZKTag tag = view_.tags[index];
      const bool wasSelected = view_.isSelected(tag);
      // The cell may be missing, for example when scrolled out of sight; then only the selection
      // changes, and cellForItem paints the right state later.
      if (auto cell = std::dynamic_pointer_cast<ZKTagListCell>(cv.cellForItem(path))) view_.paint(*cell, !wasSelected);
      if (wasSelected)
        view_.removeSelectedTag(tag);
      else
        view_.selectedTags_.push_back(tag);
    }
    // Called for each tap, also when `canSelectTags` is false. It runs last, so the block sees the
    // updated selection.
    if (view_.selectedBlock_) view_.selectedBlock_(path.item());
  }

 private:
  ZKTagListView& view_;
};

// ---- the view ----

ZKTagListView::ZKTagListView() : ZKTagListView(Rect{}) {}
ZKTagListView::ZKTagListView(const Rect& frame) : View(frame) { setup(); }
ZKTagListView::~ZKTagListView() = default;

std::shared_ptr<views::CollectionViewFlowLayout> ZKTagListView::makeTagFlowLayout() {
  auto layout = std::make_shared<views::CollectionViewFlowLayout>();
  layout->itemSize = {100, 30};
  layout->minimumInteritemSpacing = 2;
  layout->minimumLineSpacing = 2;
  layout->sectionInset = {};
  layout->leftAligned = true;
  return layout;
}

// Both constructors end up here, so the default colours are in place before a caller can set its
// own.
void ZKTagListView::setup() {
  tagStrokeColor = KLTColor::grayColor04();
  tagSelectedStrokeColor = KLTColor::greenColor02();
  tagTextColor = KLTColor::blueColor01();
  tagBackgroundColor = views::Color::white();
  tagSelectedBackgroundColor = KLTColor::greenColor02();
  tagSelectedTexColor = views::Color::white();

  collectionView_ = std::make_shared<views::CollectionView>(bounds(), makeTagFlowLayout());
  source_ = std::make_shared<Source>(*this);
  collectionView_->setDelegate(source_);
  collectionView_->setDataSource(source_);
  collectionView_->setShowsHorizontalScrollIndicator(false);
  collectionView_->setShowsVerticalScrollIndicator(false);
  collectionView_->setBackgroundColor(views::Color::clear());
  collectionView_->registerCell<ZKTagListCell>(ZKTagListCell::kReuseIdentifier);
  addSubview(collectionView_);
}

void ZKTagListView::layoutSubviews() { collectionView_->setFrame(bounds()); }

bool ZKTagListView::isSelected(const ZKTag& tag) const {
  return std::any_of(selectedTags_.begin(), selectedTags_.end(), [&](const ZKTag& t) { return sameTag(t, tag); });
}

// A tag outside `tags`, or one already selected, is ignored, so the selection gets no duplicates.
void ZKTagListView::setSelectedTag(const ZKTag& tag) {
  const bool listed = std::any_of(tags.begin(), tags.end(), [&](const ZKTag& t) { return sameTag(t, tag); });
  if (listed && !isSelected(tag)) selectedTags_.push_back(tag);
}

// The selection is not trimmed when `tags` changes; call this for tags that are taken out of the
// list.
void ZKTagListView::removeSelectedTag(const ZKTag& tag) {
  std::erase_if(selectedTags_, [&](const ZKTag& t) { return sameTag(t, tag); });
}

void ZKTagListView::setStyleInFlowLayout(views::CollectionViewFlowLayout& layout) {
  layout.sectionInset = tagInsets;
  layout.minimumInteritemSpacing = tagSpacing;
  layout.minimumLineSpacing = tagLineSpacing;
  layout.itemSize = tagSize;
  layout.invalidateLayout();
  // Overwrites `tagCornerRadius`: a height of 30 gives 15. Set a radius of your own after this
  // call.
  tagCornerRadius = tagSize.height / 2;
}

// Used both for new cells and for taps, so the two always draw a state alike.
void ZKTagListView::paint(ZKTagListCell& cell, bool selected) const {
  cell.setBackgroundColor(selected ? tagSelectedBackgroundColor : tagBackgroundColor);
  cell.layer().setBorderColor(selected ? tagSelectedStrokeColor : tagStrokeColor);
  cell.textLabel()->setTextColor(selected ? tagSelectedTexColor : tagTextColor);
}
