#pragma once
// A scrolling grid of items in sections, placed by a layout object: the flow layout (lines of items that wrap,
// with spacing, section insets, headers and footers, either scroll direction, optionally left-aligned) or any
// custom layout. Only the items in view have cells; cells and supplementary views are reused by identifier.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/views/IndexPath.h"
#include "platform/views/ScrollView.h"

namespace views {

class CollectionView;

inline constexpr char kCollectionElementKindSectionHeader[] = "SectionHeader";
inline constexpr char kCollectionElementKindSectionFooter[] = "SectionFooter";

// Where an element goes: a cell (empty kind) or a supplementary view of a kind (header, footer, or the layout's).
struct CollectionViewLayoutAttributes {
  IndexPath indexPath;
  std::string elementKind;  // empty for cells
  Rect frame;
  double alpha = 1;
  bool hidden = false;
  bool isCell() const { return elementKind.empty(); }
  friend bool operator==(const CollectionViewLayoutAttributes&, const CollectionViewLayoutAttributes&) = default;
};

// The base of layouts. The collection view calls prepareLayout once after each invalidation, then asks for the
// content size and for the elements in the visible rectangle.
class CollectionViewLayout {
 public:
  virtual ~CollectionViewLayout() = default;
  CollectionView* collectionView() const { return collectionView_; }

  // Works out the positions (usually cached until the next invalidation).
  virtual void prepareLayout() {}
  virtual Size collectionViewContentSize() const = 0;
  // Cells and supplementary views whose frames meet `rect`.
  virtual std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const Rect& rect) const = 0;
  virtual std::optional<CollectionViewLayoutAttributes> layoutAttributesForItem(const IndexPath& indexPath) const = 0;
  virtual std::optional<CollectionViewLayoutAttributes> layoutAttributesForSupplementaryView(
      const std::string& /*kind*/, const IndexPath& /*indexPath*/) const {
    return std::nullopt;
  }
  // Whether a change of the collection view's bounds (scrolling or resizing) needs a new layout; false by default.
  virtual bool shouldInvalidateLayoutForBoundsChange(const Rect& /*newBounds*/) const { return false; }
  // Asks for prepareLayout before the next use and lays the collection view out again.
  void invalidateLayout();
  bool needsPrepare() const { return needsPrepare_; }

 private:
  friend class CollectionView;
  CollectionView* collectionView_ = nullptr;
  bool needsPrepare_ = true;
};

enum class CollectionViewScrollDirection { Vertical, Horizontal };

class CollectionViewFlowLayout : public CollectionViewLayout {
 public:
  // Used when the delegate gives no size of its own (CollectionViewDelegateFlowLayout).
  Size itemSize{50, 50};
  // Between lines (rows when scrolling vertically) and between items of a line.
  double minimumLineSpacing = 10;
  double minimumInteritemSpacing = 10;
  EdgeInsets sectionInset;
  CollectionViewScrollDirection scrollDirection = CollectionViewScrollDirection::Vertical;
  // Only the height counts when scrolling vertically, only the width when scrolling horizontally; 0: none.
  Size headerReferenceSize, footerReferenceSize;
  // Lines start at the leading inset with the minimum spacing between items. Otherwise a line's spare room is
  // shared out between its items (a lone item sits at the start), except in a section's last line.
  bool leftAligned = false;

  void prepareLayout() override;
  Size collectionViewContentSize() const override { return contentSize_; }
  std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const Rect& rect) const override;
  std::optional<CollectionViewLayoutAttributes> layoutAttributesForItem(const IndexPath& indexPath) const override;
  std::optional<CollectionViewLayoutAttributes> layoutAttributesForSupplementaryView(
      const std::string& kind, const IndexPath& indexPath) const override;
  // A new width (vertical) or height (horizontal) changes the lines.
  bool shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) const override;

 private:
  struct Section {
    Rect frame;  // header to footer
    std::optional<CollectionViewLayoutAttributes> header, footer;
    std::vector<CollectionViewLayoutAttributes> items;
  };
  std::vector<Section> sections_;
  Size contentSize_;
  Size preparedFor_;
};

class CollectionReusableView : public View {
 public:
  CollectionReusableView();
  explicit CollectionReusableView(const Rect& frame);
  std::string className() const override { return "CollectionReusableView"; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  void setReuseIdentifier(std::string id) { reuseIdentifier_ = std::move(id); }
  // Runs before the view is handed out again; override to reset content (call the base).
  virtual void prepareForReuse() { setAlpha(1); }
  // Receives the attributes when placed; the frame, alpha and hidden state are applied already.
  virtual void applyLayoutAttributes(const CollectionViewLayoutAttributes&) {}

 private:
  std::string reuseIdentifier_;
};

class CollectionViewCell : public CollectionReusableView {
 public:
  CollectionViewCell();
  explicit CollectionViewCell(const Rect& frame);
  std::string className() const override { return "CollectionViewCell"; }

  View& contentView() const { return *contentView_; }
  std::shared_ptr<View> contentViewPtr() const { return contentView_; }
  std::shared_ptr<View> backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> view);
  // Shown behind the content while selected or highlighted; none unless set.
  std::shared_ptr<View> selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(std::shared_ptr<View> view);
  bool isSelected() const { return selected_; }
  bool isHighlighted() const { return highlighted_; }
  virtual void setSelected(bool selected);
  virtual void setHighlighted(bool highlighted);
  void prepareForReuse() override;
  void layoutSubviews() override;

 private:
  void updateBackground();
  std::shared_ptr<View> contentView_, backgroundView_, selectedBackgroundView_;
  bool selected_ = false, highlighted_ = false;
};

class CollectionViewDataSource {
 public:
  virtual ~CollectionViewDataSource() = default;
  virtual std::int64_t numberOfSections(CollectionView&) { return 1; }
  virtual std::int64_t numberOfItems(CollectionView&, std::int64_t section) = 0;
  virtual std::shared_ptr<CollectionViewCell> cellForItem(CollectionView&, const IndexPath& indexPath) = 0;
  // Headers, footers and a custom layout's extra views; null shows none.
  virtual std::shared_ptr<CollectionReusableView> viewForSupplementaryElement(CollectionView&,
                                                                              const std::string& /*kind*/,
                                                                              const IndexPath& /*indexPath*/) {
    return nullptr;
  }
};

class CollectionViewDelegate : public ScrollViewDelegate {
 public:
  virtual bool shouldHighlightItem(CollectionView&, const IndexPath&) { return true; }
  virtual bool shouldSelectItem(CollectionView&, const IndexPath&) { return true; }
  virtual void didSelectItem(CollectionView&, const IndexPath&) {}
  virtual bool shouldDeselectItem(CollectionView&, const IndexPath&) { return true; }
  virtual void didDeselectItem(CollectionView&, const IndexPath&) {}
  virtual void willDisplayCell(CollectionView&, CollectionViewCell&, const IndexPath&) {}
  virtual void didEndDisplayingCell(CollectionView&, CollectionViewCell&, const IndexPath&) {}
};

// What a flow layout asks its collection view's delegate; every answer is optional (none: the layout's value).
class CollectionViewDelegateFlowLayout : public CollectionViewDelegate {
 public:
  virtual std::optional<Size> sizeForItem(CollectionView&, CollectionViewLayout&, const IndexPath&) {
    return std::nullopt;
  }
  virtual std::optional<EdgeInsets> insetForSection(CollectionView&, CollectionViewLayout&, std::int64_t) {
    return std::nullopt;
  }
  virtual std::optional<double> minimumLineSpacingForSection(CollectionView&, CollectionViewLayout&, std::int64_t) {
    return std::nullopt;
  }
  virtual std::optional<double> minimumInteritemSpacingForSection(CollectionView&, CollectionViewLayout&,
                                                                  std::int64_t) {
    return std::nullopt;
  }
  virtual std::optional<Size> referenceSizeForHeader(CollectionView&, CollectionViewLayout&, std::int64_t) {
    return std::nullopt;
  }
  virtual std::optional<Size> referenceSizeForFooter(CollectionView&, CollectionViewLayout&, std::int64_t) {
    return std::nullopt;
  }
};

enum class CollectionViewScrollPosition { None, Top, CenteredVertically, Bottom, Left, CenteredHorizontally, Right };

class CollectionView : public ScrollView {
 public:
  using CellFactory = std::function<std::shared_ptr<CollectionViewCell>()>;
  using SupplementaryFactory = std::function<std::shared_ptr<CollectionReusableView>()>;

  CollectionView(const Rect& frame, std::shared_ptr<CollectionViewLayout> layout);
  ~CollectionView() override;
  std::string className() const override { return "CollectionView"; }

  CollectionViewLayout& layout() const { return *layout_; }
  std::shared_ptr<CollectionViewLayout> layoutPtr() const { return layout_; }
  // A layout serves one collection view at a time.
  void setLayout(std::shared_ptr<CollectionViewLayout> layout);

  std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const std::shared_ptr<CollectionViewDataSource>& ds);
  std::shared_ptr<CollectionViewDelegate> collectionDelegate() const { return collectionDelegate_.lock(); }
  // Also the scroll view's delegate.
  void setDelegate(const std::shared_ptr<CollectionViewDelegate>& d);

  // --- reuse ---
  void registerCell(const std::string& identifier, CellFactory factory);
  template <class T>
  void registerCell(const std::string& identifier) {
    registerCell(identifier, [] { return std::static_pointer_cast<CollectionViewCell>(std::make_shared<T>()); });
  }
  void registerSupplementaryView(const std::string& kind, const std::string& identifier, SupplementaryFactory factory);
  // A cell that left the view (prepared for reuse) or a new one from the registered factory. Nothing registered
  // under the identifier is a programming fault: throws std::logic_error.
  std::shared_ptr<CollectionViewCell> dequeueReusableCell(const std::string& identifier, const IndexPath& indexPath);
  std::shared_ptr<CollectionReusableView> dequeueReusableSupplementaryView(const std::string& kind,
                                                                           const std::string& identifier,
                                                                           const IndexPath& indexPath);

  // --- data ---
  std::int64_t numberOfSections() const;
  std::int64_t numberOfItems(std::int64_t section) const;
  void reloadData();
  // The data source must already reflect the change. Inside performBatchUpdates the changes are applied together:
  // deletions and reloads name items as they were before, insertions as they are after. Counts that do not match
  // the data source give a full reload.
  void reloadSections(const std::set<std::int64_t>& sections);
  void reloadItems(const std::vector<IndexPath>& items);
  void insertItems(const std::vector<IndexPath>& items);
  void deleteItems(const std::vector<IndexPath>& items);
  void insertSections(const std::set<std::int64_t>& sections);
  void deleteSections(const std::set<std::int64_t>& sections);
  void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = {});

  // --- geometry and cells ---
  std::shared_ptr<CollectionViewCell> cellForItem(const IndexPath& indexPath) const;
  std::vector<std::shared_ptr<CollectionViewCell>> visibleCells() const;
  std::vector<IndexPath> indexPathsForVisibleItems() const;
  std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell) const;
  // The item under a point in content coordinates.
  std::optional<IndexPath> indexPathForItemAtPoint(Point p);
  std::optional<CollectionViewLayoutAttributes> layoutAttributesForItem(const IndexPath& indexPath);
  std::shared_ptr<CollectionReusableView> supplementaryView(const std::string& kind, const IndexPath& indexPath) const;
  void scrollToItem(const IndexPath& indexPath, CollectionViewScrollPosition position, bool animated);

  // --- selection ---
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool a);
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool a);
  // Without asking or telling the delegate.
  void selectItem(const std::optional<IndexPath>& indexPath, bool animated = false,
                  CollectionViewScrollPosition position = CollectionViewScrollPosition::None);
  void deselectItem(const IndexPath& indexPath, bool animated = false);
  std::vector<IndexPath> indexPathsForSelectedItems() const { return {selected_.begin(), selected_.end()}; }

  void touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event) override;
  void touchesMoved(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event) override;
  void touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event) override;
  void touchesCancelled(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event) override;

  // For tests: cells made by the factories so far.
  std::size_t cellsCreated() const { return cellsCreated_; }

 protected:
  void layoutSubviews() override;
  void contentOffsetDidChange() override;
  void boundsSizeDidChange() override;

 private:
  struct Update;
  using SupplementaryKey = std::pair<std::string, IndexPath>;
  void loadCounts();
  void prepareIfNeeded();
  void layoutVisible();
  void recycleCell(const std::shared_ptr<CollectionViewCell>& cell, const IndexPath& path);
  void recycleSupplementary(const std::shared_ptr<CollectionReusableView>& view, const std::string& kind);
  void apply(Update& update);
  void handleTap(const IndexPath& path);
  bool validPath(const IndexPath& p) const;

  std::shared_ptr<CollectionViewLayout> layout_;
  std::weak_ptr<CollectionViewDataSource> dataSource_;
  std::weak_ptr<CollectionViewDelegate> collectionDelegate_;
  std::vector<std::int64_t> counts_;
  bool loaded_ = false;
  bool inLayout_ = false;

  std::unordered_map<std::string, CellFactory> cellFactories_;
  std::map<std::pair<std::string, std::string>, SupplementaryFactory> supplementaryFactories_;
  std::unordered_map<std::string, std::vector<std::shared_ptr<CollectionViewCell>>> cellPool_;
  std::map<std::pair<std::string, std::string>, std::vector<std::shared_ptr<CollectionReusableView>>> supplementaryPool_;
  std::map<IndexPath, std::shared_ptr<CollectionViewCell>> visible_;
  std::map<SupplementaryKey, std::shared_ptr<CollectionReusableView>> visibleSupplementary_;
  std::size_t cellsCreated_ = 0;

  bool allowsSelection_ = true;
  bool allowsMultipleSelection_ = false;
  std::set<IndexPath> selected_;
  std::optional<IndexPath> highlighted_;
  std::unique_ptr<Update> pending_;
};

}  // namespace views
