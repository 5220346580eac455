/*
 * Shows a data source's items by asking a layout for frames and keeping cells only for those that
 * meet the visible bounds. Section and item counts are read from the data source and cached; the
 * layout computes its frames from them, and layoutVisible compares the wanted index paths with the
 * shown ones, recycles what left and requests what came in. Changes go through reloadData or
 * apply, which read new counts, so the data source must already hold the new data by then.
 * Selection is stored as index paths and outlives the cells. Touches lead from a highlight to
 * handleTap, which consults the delegate.
 */
#include "platform/views/CollectionView.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace views {

namespace {

// Upper bound for each pool separately, one pool per reuse identifier (and kind); views beyond it
// are let go.
constexpr std::size_t kPoolLimit = 64;

// Turns negative, infinite and NaN values into 0. Sizes are added to a running position, so a
// single bad one would otherwise spoil the frames after it.
double sane(double v) { return std::isfinite(v) && v > 0 ? v : 0; }

}  // namespace

// ---- layouts ---------------------------------------------------------------------------------------------------------

void CollectionViewLayout::invalidateLayout() {
  // Only marks the layout; the work is done at the next prepareIfNeeded, so several calls in a row
  // cost one preparation.
  needsPrepare_ = true;
  if (collectionView_) collectionView_->setNeedsLayout();
}

// Computes every frame in one pass, with `pos` as the running edge along the scrolling axis:
// header, leading inset, lines of items, trailing inset, footer, then the next section.
void CollectionViewFlowLayout::prepareLayout() {
  sections_.clear();
  contentSize_ = {};
  CollectionView* cv = collectionView();
  if (!cv) return;
  // With a delegate of another type `d` is null and the layout's own fields apply. The same fields
  // step in for each value the delegate leaves empty.
  auto d = std::dynamic_pointer_cast<CollectionViewDelegateFlowLayout>(cv->collectionDelegate());
  const bool vertical = scrollDirection == CollectionViewScrollDirection::Vertical;
  const Size bs = cv->bounds().size;
  // Remembered so that shouldInvalidateLayoutForBoundsChange can tell whether these frames still
  // fit.
  preparedFor_ = bs;
  const EdgeInsets ci = cv->contentInset();
  // Lines run along one axis and stack along the scrolling one.
  const double lineLength = std::max(0.0, vertical ? bs.width - ci.left - ci.right : bs.height - ci.top - ci.bottom);
  // Lets the code below be written once for both directions. Along 0, stack 100 with sizes 50 and
  // 20 gives (0, 100, 50, 20) when scrolling vertically and (100, 0, 20, 50) horizontally.
  auto rect = [vertical](double along, double stack, double alongSize, double stackSize) {
    return vertical ? Rect(along, stack, alongSize, stackSize) : Rect(stack, along, stackSize, alongSize);
  };
  auto alongOf = [vertical](Size s) { return vertical ? s.width : s.height; };
  auto stackOf = [vertical](Size s) { return vertical ? s.height : s.width; };

  double pos = 0;
  const std::int64_t sectionCount = cv->numberOfSections();
  sections_.reserve(sectionCount);
  for (std::int64_t s = 0; s < sectionCount; ++s) {
    Section sec;
    const double start = pos;
    const Size hs = d ? d->referenceSizeForHeader(*cv, *this, s).value_or(headerReferenceSize) : headerReferenceSize;
    // A header without extent gets no attributes, so no view is requested for it; the footer below
    // works the same way.
    if (const double h = sane(stackOf(hs)); h > 0) {
      sec.header = CollectionViewLayoutAttributes{{s, 0}, kCollectionElementKindSectionHeader,
                                                  rect(0, pos, lineLength, h)};
      pos += h;
    }
    const EdgeInsets in = d ? d->insetForSection(*cv, *this, s).value_or(sectionInset) : sectionInset;
    const double lineSpacing =
        sane(d ? d->minimumLineSpacingForSection(*cv, *this, s).value_or(minimumLineSpacing) : minimumLineSpacing);
    const double itemSpacing = sane(d ? d->minimumInteritemSpacingForSection(*cv, *this, s).value_or(
                                            minimumInteritemSpacing)
                                      : minimumInteritemSpacing);
    // One pair of section insets narrows the lines; the other pair is added to `pos` before and
    // after the items.
    const double lead = vertical ? in.left : in.top;
    const double trail = vertical ? in.right : in.bottom;
    const double width = std::max(0.0, lineLength - lead - trail);
    pos += vertical ? in.top : in.left;

    const std::int64_t n = cv->numberOfItems(s);
    // Sizes are asked for once and kept, because breaking the lines and placing the items both
    // read them.
    std::vector<Size> sizes(n);
    for (std::int64_t i = 0; i < n; ++i) {
      const Size sz = d ? d->sizeForItem(*cv, *this, {s, i}).value_or(itemSize) : itemSize;
      sizes[i] = {sane(sz.width), sane(sz.height)};
    }
    sec.items.reserve(n);
    std::int64_t i = 0;
    bool firstLine = true;
    while (i < n) {
      // As many items as fit (at least one) go on a line.
      std::int64_t j = i;
      double used = 0;
      double lineStack = 0;
      while (j < n) {
        const double a = alongOf(sizes[j]);
        // The first item is taken whatever its width; without `j > i` an item wider than the line
        // would keep the loop from advancing. With a width of 320, items of 100 and spacing 10,
        // the sums are 100, 210 and 320, so three fit. The tiny margin absorbs rounding when items
        // fill the line exactly.
        if (j > i && used + itemSpacing + a > width + 1e-9) break;
        used += (j > i ? itemSpacing : 0) + a;
        lineStack = std::max(lineStack, stackOf(sizes[j]));
        ++j;
      }
      const bool lastLine = j == n;
      const auto count = static_cast<double>(j - i);
      double gap = itemSpacing;
      // Spreads the leftover width over the gaps so that a full line ends at the right inset. In a
      // width of 350, three items of 100 with spacing 10 use 320, so the gap becomes 10 + 30 / 2 =
      // 25. The last line keeps the plain spacing, and a single item is excluded because it has no
      // gap to divide by.
      if (!leftAligned && !lastLine && count > 1) gap = itemSpacing + (width - used) / (count - 1);
      // Spacing goes between lines only, not before the first or after the last.
      if (!firstLine) pos += lineSpacing;
      double along = lead;
      for (std::int64_t k = i; k < j; ++k) {
        // Items shorter than the line sit in its middle.
        const double st = pos + (lineStack - stackOf(sizes[k])) / 2;
        // Items are appended in row order, which lets layoutAttributesForItem use the row as the
        // index.
        sec.items.push_back({{s, k}, {}, rect(along, st, alongOf(sizes[k]), stackOf(sizes[k]))});
        along += alongOf(sizes[k]) + gap;
      }
      pos += lineStack;
      firstLine = false;
      i = j;
    }
    pos += vertical ? in.bottom : in.right;
    const Size fs = d ? d->referenceSizeForFooter(*cv, *this, s).value_or(footerReferenceSize) : footerReferenceSize;
    if (const double h = sane(stackOf(fs)); h > 0) {
      sec.footer = CollectionViewLayoutAttributes{{s, 0}, kCollectionElementKindSectionFooter,
                                                  rect(0, pos, lineLength, h)};
      pos += h;
    }
    // Spans from the header to the footer, insets included, and serves as the quick test that
    // rules out whole sections in layoutAttributesForElementsInRect.
    sec.frame = rect(0, start, lineLength, pos - start);
    sections_.push_back(std::move(sec));
  }
  contentSize_ = vertical ? Size{lineLength, pos} : Size{pos, lineLength};
}

std::vector<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForElementsInRect(
    const Rect& r) const {
  std::vector<CollectionViewLayoutAttributes> out;
  const bool vertical = scrollDirection == CollectionViewScrollDirection::Vertical;
  // Overlap along the scrolling axis decides for sections; elements also need to meet the rectangle.
  auto meets = [&](const Rect& f) {
    // The comparisons are strict, so a section that merely touches the edge of the rectangle is
    // left out.
    return vertical ? f.minY() < r.maxY() && f.maxY() > r.minY() : f.minX() < r.maxX() && f.maxX() > r.minX();
  };
  for (const auto& sec : sections_) {
    if (!meets(sec.frame)) continue;
    if (sec.header && sec.header->frame.intersects(r)) out.push_back(*sec.header);
    for (const auto& a : sec.items)
      if (a.frame.intersects(r)) out.push_back(a);
    if (sec.footer && sec.footer->frame.intersects(r)) out.push_back(*sec.footer);
  }
  return out;
}

std::optional<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForItem(
    const IndexPath& p) const {
  // Paths out of range give no value instead of reading past the vectors; scrollToItem relies on
  // this to ignore unknown items.
  if (p.section < 0 || p.section >= static_cast<std::int64_t>(sections_.size())) return std::nullopt;
  const auto& items = sections_[p.section].items;
  if (p.row < 0 || p.row >= static_cast<std::int64_t>(items.size())) return std::nullopt;
  return items[p.row];
}

std::optional<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForSupplementaryView(
    const std::string& kind, const IndexPath& p) const {
  // A section has at most one header and one footer, so the row of the path plays no part.
  if (p.section < 0 || p.section >= static_cast<std::int64_t>(sections_.size())) return std::nullopt;
  const auto& sec = sections_[p.section];
  if (kind == kCollectionElementKindSectionHeader) return sec.header;
  if (kind == kCollectionElementKindSectionFooter) return sec.footer;
  return std::nullopt;
}

bool CollectionViewFlowLayout::shouldInvalidateLayoutForBoundsChange(const Rect& b) const {
  // Only the size across the scrolling axis decides where lines break. Scrolling, or a new height
  // in a vertical layout, keeps the prepared frames.
  return scrollDirection == CollectionViewScrollDirection::Vertical ? b.width() != preparedFor_.width
                                                                    : b.height() != preparedFor_.height;
}

// ---- reusable views and cells ------------------------------------------------------------------------------------------

CollectionReusableView::CollectionReusableView() = default;
CollectionReusableView::CollectionReusableView(const Rect& frame) : View(frame) {}

CollectionViewCell::CollectionViewCell() : CollectionViewCell(Rect(0, 0, 50, 50)) {}

CollectionViewCell::CollectionViewCell(const Rect& frame) : CollectionReusableView(frame) {
  contentView_ = std::make_shared<View>(bounds());
  addSubview(contentView_);
}

void CollectionViewCell::setBackgroundView(std::shared_ptr<View> view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  if (backgroundView_) {
    backgroundView_->setFrame(bounds());
    // Index 0 keeps it behind the content and behind a selected background that is already
    // showing.
    insertSubview(backgroundView_, 0);
  }
}

void CollectionViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(view);
  // The new view is only inserted if the cell is selected or highlighted right now.
  updateBackground();
}

void CollectionViewCell::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  updateBackground();
}

void CollectionViewCell::setHighlighted(bool highlighted) {
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  updateBackground();
}

void CollectionViewCell::updateBackground() {
  if (!selectedBackgroundView_) return;
  // Either flag keeps the view in place, so a selected cell does not lose it when a press on it
  // ends.
  if (selected_ || highlighted_) {
    selectedBackgroundView_->setFrame(bounds());
    if (selectedBackgroundView_->superview().get() != this) insertSubviewBelow(selectedBackgroundView_, contentView_);
  } else {
    selectedBackgroundView_->removeFromSuperview();
  }
}

void CollectionViewCell::prepareForReuse() {
  CollectionReusableView::prepareForReuse();
  // Clears what the previous item left behind; layoutVisible then sets the selection of the new
  // item.
  setHighlighted(false);
  setSelected(false);
}

void CollectionViewCell::layoutSubviews() {
  contentView_->setFrame(bounds());
  if (backgroundView_) backgroundView_->setFrame(bounds());
  if (selectedBackgroundView_) selectedBackgroundView_->setFrame(bounds());
}

// ---- the collection view -------------------------------------------------------------------------------------------------

struct CollectionView::Update {
  // Deleted and reloaded indexes refer to the data before the change, inserted ones to the data
  // after it. Being sets, they drop duplicates.
  std::set<std::int64_t> deleteSections, insertSections, reloadSections;
  std::set<IndexPath> deleteItems, insertItems, reloadItems;
};

CollectionView::CollectionView(const Rect& frame, std::shared_ptr<CollectionViewLayout> layout) : ScrollView(frame) {
  setBackgroundColor(Color::white());
  // Gives the view a layout from the start. setLayout ignores null, so `layout_` is never empty,
  // and the other methods use it without a check.
  setLayout(layout ? std::move(layout) : std::make_shared<CollectionViewFlowLayout>());
}

CollectionView::~CollectionView() {
  // The layout is shared and may outlive the view, so its raw back pointer has to be cleared. The
  // comparison leaves it alone if another collection view has taken the layout over.
  if (layout_ && layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
}

void CollectionView::setLayout(std::shared_ptr<CollectionViewLayout> layout) {
  if (!layout || layout == layout_) return;
  if (layout_ && layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
  layout_ = std::move(layout);
  layout_->collectionView_ = this;
  layout_->invalidateLayout();
}

void CollectionView::setDataSource(const std::shared_ptr<CollectionViewDataSource>& ds) {
  dataSource_ = ds;
  // Before the counts were first read there is nothing to replace; the first use will load them
  // from the new source.
  if (loaded_) reloadData();
}

void CollectionView::setDelegate(const std::shared_ptr<CollectionViewDelegate>& d) {
  // Kept here for the collection callbacks and passed to the base class for the scrolling ones.
  // The layout is invalidated because a flow layout may take its sizes from the delegate.
  collectionDelegate_ = d;
  ScrollView::setDelegate(d);
  layout_->invalidateLayout();
}

void CollectionView::registerCell(const std::string& identifier, CellFactory factory) {
  // An empty factory unregisters the identifier. Cells already in its pool are still handed out,
  // since dequeuing looks there first.
  if (factory)
    cellFactories_[identifier] = std::move(factory);
  else
    cellFactories_.erase(identifier);
}

void CollectionView::registerSupplementaryView(const std::string& kind, const std::string& identifier,
                                               SupplementaryFactory factory) {
  if (factory)
    supplementaryFactories_[{kind, identifier}] = std::move(factory);
  else
    supplementaryFactories_.erase({kind, identifier});
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(const std::string& identifier,
                                                                        const IndexPath&) {
  auto pool = cellPool_.find(identifier);
  if (pool != cellPool_.end() && !pool->second.empty()) {
    auto cell = std::move(pool->second.back());
    pool->second.pop_back();
    // Only pooled cells are reset; a cell fresh from the factory does not get this call.
    cell->prepareForReuse();
    return cell;
  }
  auto f = cellFactories_.find(identifier);
  // A missing factory and one that returns null are treated alike: both end in the exception.
  std::shared_ptr<CollectionViewCell> cell = f == cellFactories_.end() ? nullptr : f->second();
  if (!cell)
    throw std::logic_error("unable to dequeue a cell with identifier " + identifier +
                           " - register a class or a factory for the identifier");
  ++cellsCreated_;
  // recycleCell finds the pool by this identifier; a cell without one would be dropped after its
  // first use.
  cell->setReuseIdentifier(identifier);
  return cell;
}

std::shared_ptr<CollectionReusableView> CollectionView::dequeueReusableSupplementaryView(const std::string& kind,
                                                                                         const std::string& identifier,
                                                                                         const IndexPath&) {
  auto pool = supplementaryPool_.find({kind, identifier});
  if (pool != supplementaryPool_.end() && !pool->second.empty()) {
    auto view = std::move(pool->second.back());
    pool->second.pop_back();
    view->prepareForReuse();
    return view;
  }
  auto f = supplementaryFactories_.find({kind, identifier});
  std::shared_ptr<CollectionReusableView> view = f == supplementaryFactories_.end() ? nullptr : f->second();
  if (!view)
    throw std::logic_error("unable to dequeue a view of kind " + kind + " with identifier " + identifier +
                           " - register a class or a factory for the identifier");
  view->setReuseIdentifier(identifier);
  return view;
}

// ---- data ------------------------------------------------------------------------------------------------------------------

void CollectionView::loadCounts() {
  // Set before the data source is called, so that a source asking this view for its counts from
  // within the callback does not start the loading again.
  loaded_ = true;
  counts_.clear();
  auto ds = dataSource();
  // Negative counts are taken as zero. Without a data source n is 0, so the loop below does not
  // touch the null pointer.
  const std::int64_t n = ds ? std::max<std::int64_t>(0, ds->numberOfSections(*this)) : 0;
  counts_.reserve(n);
  for (std::int64_t s = 0; s < n; ++s) counts_.push_back(std::max<std::int64_t>(0, ds->numberOfItems(*this, s)));
}

std::int64_t CollectionView::numberOfSections() const {
  // The counts are loaded at the first question, which is why a const method has to write here.
  if (!loaded_) const_cast<CollectionView*>(this)->loadCounts();
  return static_cast<std::int64_t>(counts_.size());
}

std::int64_t CollectionView::numberOfItems(std::int64_t section) const {
  if (!loaded_) const_cast<CollectionView*>(this)->loadCounts();
  return section >= 0 && section < static_cast<std::int64_t>(counts_.size()) ? counts_[section] : 0;
}

bool CollectionView::validPath(const IndexPath& p) const {
  // numberOfSections() comes before the access to `counts_` because it may be what loads them.
  return p.section >= 0 && p.section < numberOfSections() && p.row >= 0 && p.row < counts_[p.section];
}

// Drops cells, selection and highlight and starts over from the data source. The cells go to the
// pools first, so layoutVisible at the end can reuse them, and the delegate hears of their end
// while the old counts still hold.
void CollectionView::reloadData() {
  for (auto& [p, cell] : visible_) recycleCell(cell, p);
  visible_.clear();
  for (auto& [key, view] : visibleSupplementary_) recycleSupplementary(view, key.first);
  visibleSupplementary_.clear();
  selected_.clear();
  highlighted_.reset();
  loadCounts();
  layout_->needsPrepare_ = true;
  prepareIfNeeded();
  if (!isDragging()) {
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    const Point o = contentOffset();
    // With less content the old offset may lie past the end, so it is pulled into range, though
    // not under a finger that is dragging. The inner max is needed because std::clamp requires an
    // upper bound not below the lower one.
    const Point c{std::clamp(o.x, lo.x, std::max(lo.x, hi.x)), std::clamp(o.y, lo.y, std::max(lo.y, hi.y))};
    if (c != o) setContentOffset(c);
  }
  layoutVisible();
}

void CollectionView::reloadSections(const std::set<std::int64_t>& sections) {
  // The single-change methods each fill one part of an Update; apply merges it into an open batch
  // or carries it out at once.
  Update u;
  u.reloadSections = sections;
  apply(u);
}

void CollectionView::reloadItems(const std::vector<IndexPath>& items) {
  Update u;
  u.reloadItems.insert(items.begin(), items.end());
  apply(u);
}

void CollectionView::insertItems(const std::vector<IndexPath>& items) {
  Update u;
  u.insertItems.insert(items.begin(), items.end());
  apply(u);
}

void CollectionView::deleteItems(const std::vector<IndexPath>& items) {
  Update u;
  u.deleteItems.insert(items.begin(), items.end());
  apply(u);
}

void CollectionView::insertSections(const std::set<std::int64_t>& sections) {
  Update u;
  u.insertSections = sections;
  apply(u);
}

void CollectionView::deleteSections(const std::set<std::int64_t>& sections) {
  Update u;
  u.deleteSections = sections;
  apply(u);
}

void CollectionView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
  // Only the outermost call applies the changes. A nested one adds to the same batch, and its
  // completion runs before the batch is applied.
  const bool outer = !pending_;
  if (outer) pending_ = std::make_unique<Update>();
  if (updates) updates();
  if (outer) {
    // Taking the batch out leaves `pending_` empty; otherwise apply would merge the batch into
    // itself and return.
    auto u = std::move(pending_);
    apply(*u);
  }
  if (completion) completion(true);
}

// Carries a change out by mapping old paths to new ones, so that cells and selection follow their
// items. If the new counts contradict the change, it falls back to reloadData.
void CollectionView::apply(Update& u) {
  if (pending_) {
    Update& p = *pending_;
    p.deleteSections.insert(u.deleteSections.begin(), u.deleteSections.end());
    p.insertSections.insert(u.insertSections.begin(), u.insertSections.end());
    p.reloadSections.insert(u.reloadSections.begin(), u.reloadSections.end());
    p.deleteItems.insert(u.deleteItems.begin(), u.deleteItems.end());
    p.insertItems.insert(u.insertItems.begin(), u.insertItems.end());
    p.reloadItems.insert(u.reloadItems.begin(), u.reloadItems.end());
    return;
  }
  // Nothing was read before, so there are no old positions to map; the data source already gives
  // the final counts.
  if (!loaded_) {
    loadCounts();
    layout_->invalidateLayout();
    return;
  }
  auto ds = dataSource();
  const auto oldCount = static_cast<std::int64_t>(counts_.size());
  const std::int64_t newCount = ds ? std::max<std::int64_t>(0, ds->numberOfSections(*this)) : 0;
  // Old indexes of the sections that stay, in order. They fill the new positions not taken by
  // insertions: with three sections, deleting 1 and inserting 0 keeps 0 and 2, which become 1 and
  // 2.
  std::vector<std::int64_t> survivors;
  for (std::int64_t s = 0; s < oldCount; ++s)
    if (!u.deleteSections.count(s)) survivors.push_back(s);
  const bool insertsInRange = std::all_of(u.insertSections.begin(), u.insertSections.end(),
                                          [&](std::int64_t s) { return s >= 0 && s < newCount; });
  if (static_cast<std::int64_t>(survivors.size() + u.insertSections.size()) != newCount || !insertsInRange) {
    // The data source's counts do not fit the changes: show what it has now.
    reloadData();
    return;
  }
  // -1 marks a section that has no place in the new data.
  std::vector<std::int64_t> sectionMap(oldCount, -1);
  std::vector<std::vector<std::int64_t>> itemMap(oldCount);
  std::vector<std::int64_t> counts(newCount);
  std::size_t nextSurvivor = 0;
  for (std::int64_t s = 0; s < newCount; ++s) {
    counts[s] = std::max<std::int64_t>(0, ds->numberOfItems(*this, s));
    if (u.insertSections.count(s)) continue;
    // Cannot run past the end: the check above made sure that survivors and insertions together
    // fill the new sections exactly.
    const std::int64_t old = survivors[nextSurvivor++];
    sectionMap[old] = s;
    // A reloaded section gets its new index but no item map, so its cells are recycled and its
    // selection is dropped.
    if (u.reloadSections.count(old)) continue;
    std::vector<std::int64_t> kept;
    for (std::int64_t i = 0; i < counts_[old]; ++i)
      if (!u.deleteItems.count({old, i})) kept.push_back(i);
    // The binary search below needs these rows ascending and relies on the set's ordering of index
    // paths for that.
    std::vector<std::int64_t> inserted;
    for (const auto& p : u.insertItems)
      if (p.section == s) inserted.push_back(p.row);
    const bool inRange =
        std::all_of(inserted.begin(), inserted.end(), [&](std::int64_t i) { return i >= 0 && i < counts[s]; });
    // So far only local variables were written, so falling back to reloadData still finds a
    // consistent state.
    if (static_cast<std::int64_t>(kept.size() + inserted.size()) != counts[s] || !inRange) {
      reloadData();
      return;
    }
    // Example: of four rows, row 1 is deleted and a new row 0 inserted. Rows 0, 2 and 3 are kept
    // and take the free places 1, 2 and 3, so the map becomes 1, -1, 2, 3.
    itemMap[old].assign(counts_[old], -1);
    std::size_t k = 0;
    for (std::int64_t i = 0; i < counts[s]; ++i)
      if (!std::binary_search(inserted.begin(), inserted.end(), i)) itemMap[old][kept[k++]] = i;
  }
  auto mapPath = [&](const IndexPath& p) -> std::optional<IndexPath> {
    if (p.section < 0 || p.section >= oldCount || sectionMap[p.section] < 0 || u.reloadSections.count(p.section))
      return std::nullopt;
    const auto& items = itemMap[p.section];
    if (p.row < 0 || p.row >= static_cast<std::int64_t>(items.size()) || items[p.row] < 0) return std::nullopt;
    return IndexPath{sectionMap[p.section], items[p.row]};
  };

  highlighted_.reset();
  // Built as a new map because old and new paths overlap: when row 0 moves to 1, the cell of the
  // old row 1 may still be stored there.
  std::map<IndexPath, std::shared_ptr<CollectionViewCell>> moved;
  for (auto& [p, cell] : visible_) {
    auto to = mapPath(p);
    // A reloaded item gives up its cell but, unlike a deleted one, stays selected, since mapPath
    // does not look at reloadItems.
    if (to && !u.reloadItems.count(p))
      moved[*to] = cell;
    else
      recycleCell(cell, p);
  }
  visible_ = std::move(moved);
  std::set<IndexPath> selection;
  for (const auto& p : selected_)
    if (auto to = mapPath(p)) selection.insert(*to);
  selected_ = std::move(selection);
  for (auto& [key, view] : visibleSupplementary_) recycleSupplementary(view, key.first);
  visibleSupplementary_.clear();
  // Has to happen before preparing, because the layout reads the counts through this view. The
  // callbacks made while recycling above still saw the old ones.
  counts_ = std::move(counts);
  layout_->needsPrepare_ = true;
  prepareIfNeeded();
  const Point lo = minimumContentOffset(), hi = maximumContentOffset();
  const Point o = contentOffset();
  const Point c{std::clamp(o.x, lo.x, std::max(lo.x, hi.x)), std::clamp(o.y, lo.y, std::max(lo.y, hi.y))};
  if (c != o && !isDragging()) setContentOffset(c);
  layoutVisible();
}

// ---- layout of the visible part ------------------------------------------------------------------------------------------

void CollectionView::prepareIfNeeded() {
  if (!loaded_) loadCounts();
  if (!layout_->needsPrepare_) return;
  // Cleared before the call, so that an invalidation raised during preparation is not lost and a
  // nested call does not prepare again.
  layout_->needsPrepare_ = false;
  layout_->prepareLayout();
  setContentSize(layout_->collectionViewContentSize());
}

void CollectionView::layoutSubviews() {
  ScrollView::layoutSubviews();
  layoutVisible();
}

void CollectionView::boundsSizeDidChange() {
  ScrollView::boundsSizeDidChange();
  if (layout_->shouldInvalidateLayoutForBoundsChange(bounds())) layout_->invalidateLayout();
}

void CollectionView::contentOffsetDidChange() {
  // Sets the flag directly, without asking for a layout pass, because layoutVisible follows at
  // once and prepares.
  if (layout_->shouldInvalidateLayoutForBoundsChange(bounds())) layout_->needsPrepare_ = true;
  layoutVisible();
}

void CollectionView::recycleCell(const std::shared_ptr<CollectionViewCell>& cell, const IndexPath& path) {
  cell->setHighlighted(false);
  // The delegate is told while the cell is still in place and not yet in a pool, so a dequeue from
  // the callback cannot hand out this same cell.
  if (auto d = collectionDelegate()) d->didEndDisplayingCell(*this, *cell, path);
  cell->removeFromSuperview();
  // Without an identifier no dequeue could find the cell again, so it is not kept.
  if (cell->reuseIdentifier().empty()) return;
  auto& pool = cellPool_[cell->reuseIdentifier()];
  if (pool.size() < kPoolLimit) pool.push_back(cell);
}

void CollectionView::recycleSupplementary(const std::shared_ptr<CollectionReusableView>& view, const std::string& kind) {
  view->removeFromSuperview();
  if (view->reuseIdentifier().empty()) return;
  auto& pool = supplementaryPool_[{kind, view->reuseIdentifier()}];
  if (pool.size() < kPoolLimit) pool.push_back(view);
}

// Makes the shown views match the bounds. If rows 0–9 are shown and 2–11 are wanted, the cells of
// 0 and 1 are recycled, 2–9 are placed again, and 10 and 11 are requested, where the data source
// can dequeue the two just freed.
void CollectionView::layoutVisible() {
  // Setting the content size or calling the delegate can lead back here; the nested call returns,
  // as the maps are being changed.
  if (inLayout_) return;
  inLayout_ = true;
  // Resets the flag on an exception too, such as the one dequeueReusableCell throws; otherwise
  // later calls would all return at once.
  struct Guard {
    bool& flag;
    ~Guard() { flag = false; }
  } guard{inLayout_};
  prepareIfNeeded();
  const Rect b = bounds();
  // The maps below point into this vector, so it has to stay alive and unchanged until the end.
  // Empty bounds want nothing, so everything shown is recycled.
  const auto attrs = b.isEmpty() ? std::vector<CollectionViewLayoutAttributes>{}
                                 : layout_->layoutAttributesForElementsInRect(b);
  std::map<IndexPath, const CollectionViewLayoutAttributes*> cells;
  std::map<SupplementaryKey, const CollectionViewLayoutAttributes*> extras;
  for (const auto& a : attrs) {
    if (a.isCell()) {
      // A layout may name items the data source does not have; no cell is requested for those.
      if (validPath(a.indexPath)) cells[a.indexPath] = &a;
    } else {
      extras[{a.elementKind, a.indexPath}] = &a;
    }
  }
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (cells.count(it->first)) {
      ++it;
      continue;
    }
    // Cell and path are copied because the erase destroys the entry, which happens before the
    // delegate is called from recycleCell.
    auto cell = it->second;
    const IndexPath p = it->first;
    it = visible_.erase(it);
    recycleCell(cell, p);
  }
  for (auto it = visibleSupplementary_.begin(); it != visibleSupplementary_.end();) {
    if (extras.count(it->first)) {
      ++it;
      continue;
    }
    // Here recycling comes first, since both arguments refer into the entry that is erased next.
    recycleSupplementary(it->second, it->first.first);
    it = visibleSupplementary_.erase(it);
  }

  auto ds = dataSource();
  auto d = collectionDelegate();
  auto place = [](View& v, const CollectionViewLayoutAttributes& a) {
    v.setFrame(a.frame);
    v.setAlpha(a.alpha);
    v.setHidden(a.hidden);
  };
  for (const auto& [p, a] : cells) {
    auto it = visible_.find(p);
    if (it != visible_.end()) {
      place(*it->second, *a);
      it->second->applyLayoutAttributes(*a);
      continue;
    }
    // Without a data source, or when it returns null, a plain cell stands in so that the item
    // still has a view.
    std::shared_ptr<CollectionViewCell> cell = ds ? ds->cellForItem(*this, p) : nullptr;
    if (!cell) cell = std::make_shared<CollectionViewCell>();
    // A cell handed out again while shown moves to its new item rather than showing two.
    for (auto other = visible_.begin(); other != visible_.end(); ++other)
      if (other->second == cell) {
        visible_.erase(other);
        break;
      }
    // Entered before the callbacks, so cellForItem already finds the cell when the delegate asks
    // in willDisplayCell.
    visible_[p] = cell;
    place(*cell, *a);
    // Set in both directions: a reused cell loses a selection that is not its own, and a selected
    // item scrolled back in shows it again.
    cell->setSelected(selected_.count(p) > 0);
    cell->applyLayoutAttributes(*a);
    // Cells go to the back: supplementary views and the scroll indicators stay above them.
    if (cell->superview().get() != this) insertSubview(cell, 0);
    if (d) d->willDisplayCell(*this, *cell, p);
  }
  for (const auto& [key, a] : extras) {
    auto it = visibleSupplementary_.find(key);
    if (it == visibleSupplementary_.end()) {
      auto view = ds ? ds->viewForSupplementaryElement(*this, key.first, key.second) : nullptr;
      // No entry is made, so the data source is asked again on the next pass.
      if (!view) continue;
      it = visibleSupplementary_.emplace(key, view).first;
      if (view->superview().get() != this) insertSubviewBelow(view, verticalScrollIndicator().shared_from_this());
    }
    place(*it->second, *a);
    it->second->applyLayoutAttributes(*a);
  }
}

// ---- geometry ----------------------------------------------------------------------------------------------------------

std::shared_ptr<CollectionViewCell> CollectionView::cellForItem(const IndexPath& p) const {
  // Finds shown cells only; null therefore does not mean that the item does not exist.
  auto it = visible_.find(p);
  return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() const {
  std::vector<std::shared_ptr<CollectionViewCell>> out;
  for (const auto& [p, c] : visible_) out.push_back(c);
  return out;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const {
  std::vector<IndexPath> out;
  for (const auto& [p, c] : visible_) out.push_back(p);
  return out;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) const {
  for (const auto& [p, c] : visible_)
    if (c.get() == &cell) return p;
  return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point pt) {
  prepareIfNeeded();
  std::optional<IndexPath> found;
  // The layout answers for rectangles, so a 2 × 2 one around the point collects candidates and
  // `contains` decides. If items overlap, the last one the layout lists wins.
  for (const auto& a : layout_->layoutAttributesForElementsInRect({pt.x - 1, pt.y - 1, 2, 2}))
    if (a.isCell() && !a.hidden && a.frame.contains(pt) && validPath(a.indexPath)) found = a.indexPath;
  return found;
}

std::optional<CollectionViewLayoutAttributes> CollectionView::layoutAttributesForItem(const IndexPath& p) {
  // Preparing first makes this work for items off screen and before the first layout pass.
  prepareIfNeeded();
  return layout_->layoutAttributesForItem(p);
}

std::shared_ptr<CollectionReusableView> CollectionView::supplementaryView(const std::string& kind,
                                                                          const IndexPath& p) const {
  auto it = visibleSupplementary_.find({kind, p});
  return it == visibleSupplementary_.end() ? nullptr : it->second;
}

void CollectionView::scrollToItem(const IndexPath& p, CollectionViewScrollPosition position, bool animated) {
  auto a = layoutAttributesForItem(p);
  if (!a) return;
  const Rect r = a->frame;
  const Rect b = bounds();
  const EdgeInsets in = contentInset();
  // Size of the area inside the insets. With a height of 600 and insets of 64 and 36, h is 500;
  // for an item from 1000 to 1100, Top gives 1000 - 64 = 936, CenteredVertically 1050 - 64 - 250 =
  // 736 and Bottom 1100 - 64 - 500 = 536.
  const double w = b.width() - in.left - in.right, h = b.height() - in.top - in.bottom;
  // Each position changes one coordinate; the other stays where the view is now.
  Point o = b.origin;
  switch (position) {
    case CollectionViewScrollPosition::Top: o.y = r.minY() - in.top; break;
    case CollectionViewScrollPosition::CenteredVertically: o.y = r.midY() - in.top - h / 2; break;
    case CollectionViewScrollPosition::Bottom: o.y = r.maxY() - in.top - h; break;
    case CollectionViewScrollPosition::Left: o.x = r.minX() - in.left; break;
    case CollectionViewScrollPosition::CenteredHorizontally: o.x = r.midX() - in.left - w / 2; break;
    case CollectionViewScrollPosition::Right: o.x = r.maxX() - in.left - w; break;
    case CollectionViewScrollPosition::None:
      scrollRectToVisible(r, animated);
      return;
  }
  const Point lo = minimumContentOffset(), hi = maximumContentOffset();
  // Items near either end may not reach the requested position, because the offset stays within
  // the scrollable range.
  o = {std::clamp(o.x, lo.x, std::max(lo.x, hi.x)), std::clamp(o.y, lo.y, std::max(lo.y, hi.y))};
  setContentOffset(o, animated);
}

// ---- selection ---------------------------------------------------------------------------------------------------------

void CollectionView::setAllowsSelection(bool a) {
  allowsSelection_ = a;
  // Each call removes one entry, so the loop ends. The delegate is not told.
  if (!a)
    while (!selected_.empty()) deselectItem(*selected_.begin());
}

void CollectionView::setAllowsMultipleSelection(bool a) {
  allowsMultipleSelection_ = a;
  // Removes the second entry until one is left, so the first in path order stays: of rows 1, 4 and
  // 7, row 1 remains.
  if (!a)
    while (selected_.size() > 1) deselectItem(*std::next(selected_.begin()));
}

// Selects from code, without asking or telling the delegate; handleTap adds those calls around it.
void CollectionView::selectItem(const std::optional<IndexPath>& p, bool animated,
                                CollectionViewScrollPosition position) {
  if (!p) {
    while (!selected_.empty()) deselectItem(*selected_.begin());
    return;
  }
  if (!allowsSelection_ || !validPath(*p)) return;
  // Loops over a copy because deselectItem erases from the set.
  if (!allowsMultipleSelection_)
    for (auto other : std::vector<IndexPath>(selected_.begin(), selected_.end()))
      if (other != *p) deselectItem(other);
  // The path is recorded even if the item is off screen; its cell takes the state over in
  // layoutVisible.
  selected_.insert(*p);
  if (auto cell = cellForItem(*p)) cell->setSelected(true);
  if (position != CollectionViewScrollPosition::None) scrollToItem(*p, position, animated);
}

void CollectionView::deselectItem(const IndexPath& path, bool) {
  const IndexPath p = path;  // `path` may live in the selection that the erase frees
  if (!selected_.erase(p)) return;
  if (auto cell = cellForItem(p)) cell->setSelected(false);
}

void CollectionView::handleTap(const IndexPath& p) {
  auto d = collectionDelegate();
  // Only multiple selection toggles. In single selection a tap on the selected item leaves it
  // selected and reports didSelectItem again.
  if (allowsMultipleSelection_ && selected_.count(p)) {
    if (d && !d->shouldDeselectItem(*this, p)) return;
    deselectItem(p);
    if (d) d->didDeselectItem(*this, p);
    return;
  }
  if (d && !d->shouldSelectItem(*this, p)) return;
  // Done here, before selectItem would do it silently, so that the delegate hears of each item
  // that loses its selection. It is not asked for permission in this case.
  if (!allowsMultipleSelection_)
    for (auto other : std::vector<IndexPath>(selected_.begin(), selected_.end()))
      if (other != p) {
        deselectItem(other);
        if (d) d->didDeselectItem(*this, other);
      }
  selectItem(p);
  if (d) d->didSelectItem(*this, p);
}

void CollectionView::touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent&) {
  if (catchMovingContent()) return;  // the touch stops the rows, it selects nothing
  if (touches.empty() || !allowsSelection_) return;
  auto p = indexPathForItemAtPoint(touches.front()->locationInView(this));
  if (!p) return;
  // A refusal leaves `highlighted_` empty, and touchesEnded then does nothing, so the item cannot
  // be selected by this touch either.
  if (auto d = collectionDelegate(); d && !d->shouldHighlightItem(*this, *p)) return;
  highlighted_ = p;
  if (auto cell = cellForItem(*p)) cell->setHighlighted(true);
}

void CollectionView::touchesMoved(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent&) {
  if (!highlighted_ || touches.empty()) return;
  // Leaving the item ends the press for good; moving back does not highlight it again, and lifting
  // the finger is no tap.
  if (indexPathForItemAtPoint(touches.front()->locationInView(this)) != highlighted_) {
    if (auto cell = cellForItem(*highlighted_)) cell->setHighlighted(false);
    highlighted_.reset();
  }
}

void CollectionView::touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent&) {
  if (!highlighted_ || touches.empty()) return;
  // Copied and reset before handleTap, so that delegate calls made there, which may reload the
  // data, find no press in progress.
  const IndexPath p = *highlighted_;
  highlighted_.reset();
  if (auto cell = cellForItem(p)) cell->setHighlighted(false);
  if (validPath(p)) handleTap(p);
}

// Takes the highlight back without a tap, so the selection stays as it was.
void CollectionView::touchesCancelled(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) {
  if (!highlighted_) return;
  if (auto cell = cellForItem(*highlighted_)) cell->setHighlighted(false);
  highlighted_.reset();
}

}  // namespace views
