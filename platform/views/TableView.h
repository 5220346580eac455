#pragma once
// A vertical list of rows in sections, in the plain or the grouped style. The data source tells what is shown, the
// delegate how tall rows and sections are and what happens on selection. Only the rows in view have cells: row
// offsets come from a cache of heights (estimated heights stand in for rows not yet shown when an estimate is
// given), and cells that leave the view are kept by reuse identifier for dequeueReusableCell.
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
#include "platform/views/TableViewCell.h"

namespace views {

class TableView;
class SwipeGestureRecognizer;

enum class TableViewStyle { Plain, Grouped };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
// How changed rows appear and go: at once, or fading over 0.25 s; Automatic lets the table pick, and it fades.
enum class TableViewRowAnimation { None, Fade, Automatic };
enum class TableViewSeparatorStyle { None, SingleLine };

// A height that the table works out itself (section headers and footers: 28 points with a title or a view, in the
// grouped style 10 points without).
inline constexpr double kTableViewAutomaticDimension = -1;

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual std::int64_t numberOfSections(TableView&) { return 1; }
  virtual std::int64_t numberOfRows(TableView&, std::int64_t section) = 0;
  // The cell for a row, usually from dequeueReusableCell.
  virtual std::shared_ptr<TableViewCell> cellForRow(TableView&, const IndexPath& indexPath) = 0;
  virtual std::optional<std::string> titleForHeader(TableView&, std::int64_t /*section*/) { return std::nullopt; }
  virtual std::optional<std::string> titleForFooter(TableView&, std::int64_t /*section*/) { return std::nullopt; }
  // Whether a row may be edited (swiped to delete); false by default.
  virtual bool canEditRow(TableView&, const IndexPath&) { return false; }
  // The person confirmed an edit (tapped the delete button). Update the data, then call deleteRows.
  virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, const IndexPath&) {}
  // Titles for the index bar at the right edge; none by default (no bar).
  virtual std::vector<std::string> sectionIndexTitles(TableView&) { return {}; }
  // The section a title of the index bar leads to; its position by default.
  virtual std::int64_t sectionForSectionIndexTitle(TableView&, const std::string& /*title*/, std::int64_t index) {
    return index;
  }
};

class TableViewDelegate : public ScrollViewDelegate {
 public:
  // The row's height; the table's rowHeight by default.
  virtual double heightForRow(TableView& table, const IndexPath& indexPath);
  // A cheap estimate used until the row is shown; the table's estimatedRowHeight (0: none, so every height is asked
  // at once) by default.
  virtual double estimatedHeightForRow(TableView& table, const IndexPath& indexPath);
  virtual double heightForHeader(TableView& table, std::int64_t section);
  virtual double heightForFooter(TableView& table, std::int64_t section);
  // Header and footer views of a section; null shows the title (if any) in a default view.
  virtual std::shared_ptr<View> viewForHeader(TableView&, std::int64_t /*section*/) { return nullptr; }
  virtual std::shared_ptr<View> viewForFooter(TableView&, std::int64_t /*section*/) { return nullptr; }
  virtual bool shouldHighlightRow(TableView&, const IndexPath&) { return true; }
  // The row to select instead, or none to select nothing.
  virtual std::optional<IndexPath> willSelectRow(TableView&, const IndexPath& indexPath) { return indexPath; }
  virtual void didSelectRow(TableView&, const IndexPath&) {}
  virtual std::optional<IndexPath> willDeselectRow(TableView&, const IndexPath& indexPath) { return indexPath; }
  virtual void didDeselectRow(TableView&, const IndexPath&) {}
  // Delete by default (a swipe on an editable row shows the delete button).
  virtual TableViewCellEditingStyle editingStyleForRow(TableView&, const IndexPath&) {
    return TableViewCellEditingStyle::Delete;
  }
  virtual std::string titleForDeleteConfirmationButton(TableView&, const IndexPath&) { return "Delete"; }
  virtual void willDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}
  virtual void didEndDisplayingCell(TableView&, TableViewCell&, const IndexPath&) {}
};

class TableView : public ScrollView {
 public:
  using CellFactory = std::function<std::shared_ptr<TableViewCell>()>;

  explicit TableView(TableViewStyle style = TableViewStyle::Plain);
  TableView(const Rect& frame, TableViewStyle style = TableViewStyle::Plain);
  ~TableView() override;
  std::string className() const override { return "TableView"; }

  // The row arrays of gone sections kept for the next long list (megabytes for 100,000 rows): how many sets are
  // kept, and letting them go (a closed screen's memory goes back to the system). Main thread.
  static std::size_t spareRowArrayCount();
  static void releaseSpareRowArrays();

  TableViewStyle style() const { return style_; }
  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const std::shared_ptr<TableViewDataSource>& ds);
  std::shared_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }
  // Also the scroll view's delegate.
  void setDelegate(const std::shared_ptr<TableViewDelegate>& d);

  // --- sizes ---
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double h);
  double estimatedRowHeight() const { return estimatedRowHeight_; }
  void setEstimatedRowHeight(double h);
  double sectionHeaderHeight() const { return sectionHeaderHeight_; }
  void setSectionHeaderHeight(double h);
  double sectionFooterHeight() const { return sectionFooterHeight_; }
  void setSectionFooterHeight(double h);
  // Above the first section and below the last, scrolling with the rows; their frame height is kept.
  std::shared_ptr<View> tableHeaderView() const { return tableHeaderView_; }
  void setTableHeaderView(std::shared_ptr<View> view);
  std::shared_ptr<View> tableFooterView() const { return tableFooterView_; }
  void setTableFooterView(std::shared_ptr<View> view);

  // --- separators ---
  TableViewSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(TableViewSeparatorStyle s);
  Color separatorColor() const { return separatorColor_; }
  void setSeparatorColor(const Color& c);
  EdgeInsets separatorInset() const { return separatorInset_; }
  void setSeparatorInset(const EdgeInsets& inset);

  // --- cells ---
  void registerCell(const std::string& identifier, CellFactory factory);
  // Registers a cell class: made with T() when it has one, else with T(TableViewCellStyle::Default, identifier).
  template <class T>
  void registerCell(const std::string& identifier) {
    registerCell(identifier, [identifier]() -> std::shared_ptr<TableViewCell> {
      if constexpr (std::is_default_constructible_v<T>)
        return std::make_shared<T>();
      else
        return std::make_shared<T>(TableViewCellStyle::Default, identifier);
    });
  }
  // A cell that left the view (prepared for reuse), or a new one from the registered factory; null when neither.
  std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
  // Like the above but a missing registration is a programming fault: throws std::logic_error.
  std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier, const IndexPath& indexPath);

  // --- data ---
  std::int64_t numberOfSections() const;
  std::int64_t numberOfRows(std::int64_t section) const;
  // Forgets every cell and height and asks the data source again.
  void reloadData();
  void reloadSections(const std::set<std::int64_t>& sections, TableViewRowAnimation animation = {});
  void reloadRows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation = {});
  // The data source must already have the new rows (or not have the deleted ones). Between beginUpdates and
  // endUpdates the changes are gathered and applied together: reloads and deletions name rows as they were before,
  // insertions as they are after. A data source whose counts do not match the changes gets a full reload.
  void insertRows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation = {});
  void deleteRows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation = {});
  void insertSections(const std::set<std::int64_t>& sections, TableViewRowAnimation animation = {});
  void deleteSections(const std::set<std::int64_t>& sections, TableViewRowAnimation animation = {});
  void beginUpdates();
  void endUpdates();
  // Ends the updates like endUpdates and keeps the rows in view where they are on the screen: the offset follows
  // the height that the changes add or take away above the lowest row in view that they keep, and a drag or a
  // deceleration under way goes on from there. For a list that grows at its top while the person scrolls toward it.
  void endUpdatesKeepingRowsInView();

  // --- geometry (content coordinates) ---
  Rect rectForSection(std::int64_t section);
  Rect rectForRow(const IndexPath& indexPath);
  Rect rectForHeaderInSection(std::int64_t section);
  Rect rectForFooterInSection(std::int64_t section);
  std::optional<IndexPath> indexPathForRowAtPoint(Point p);
  std::vector<IndexPath> indexPathsForRowsInRect(const Rect& rect);
  // The visible cell of a row, else null.
  std::shared_ptr<TableViewCell> cellForRow(const IndexPath& indexPath) const;
  std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
  std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
  std::vector<IndexPath> indexPathsForVisibleRows() const;
  std::shared_ptr<View> headerViewForSection(std::int64_t section) const;
  std::shared_ptr<View> footerViewForSection(std::int64_t section) const;
  // Animated, the scroll follows the row as rows on the way take their real heights, and ends with the row where
  // `position` puts it (unless stopped, replaced, or the row goes).
  void scrollToRow(const IndexPath& indexPath, TableViewScrollPosition position, bool animated);

  // --- selection ---
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool a);
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool a);
  // Selects without asking or telling the delegate (a single-selection table drops the old selection first).
  void selectRow(const std::optional<IndexPath>& indexPath, bool animated = false,
                 TableViewScrollPosition position = TableViewScrollPosition::None);
  void deselectRow(const IndexPath& indexPath, bool animated = false);
  std::optional<IndexPath> indexPathForSelectedRow() const;
  std::vector<IndexPath> indexPathsForSelectedRows() const;

  // --- editing ---
  // Hides any shown delete button.
  void endSwipeEditing();
  // The index bar (null when the data source gives no titles).
  std::shared_ptr<View> sectionIndexView() const;

  void touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event) override;
  void touchesMoved(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event) override;
  void touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event) override;
  void touchesCancelled(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event) override;

  // Builds no more than needed: for tests and the benchmark, the number of cells made by the factories so far.
  std::size_t cellsCreated() const { return cellsCreated_; }

 protected:
  void layoutSubviews() override;
  void contentOffsetDidChange() override;
  void scrollAnimationDidEnd(bool reached) override;
  // A drag that starts on the index bar moves through the titles instead of scrolling.
  bool dragShouldBegin(Point translation) const override;
  // The content follows the table's width.
  void boundsSizeDidChange() override;

 private:
  struct Section;
  struct Update;
  struct IndexBar;
  void setup();
  void reloadModel();
  Section buildSection(std::int64_t section, std::int64_t rows);
  void measure(std::int64_t section, std::int64_t row);
  void recomputeOffsets();
  void ensureOffsets();
  double rowTop(std::int64_t section, std::int64_t row);
  void layoutVisible();
  // Presses the row again after a reload, when it still exists (see reloadData).
  void keepPressed(const IndexPath& p);
  void updateSectionViews(const Rect& visible);
  void recycle(const std::shared_ptr<TableViewCell>& cell, const IndexPath& path, bool fade);
  void configureCell(TableViewCell& cell, const IndexPath& path);
  // An update: its plan first (a plan that does not fit the data source's counts reloads everything instead), then
  // the shown cells, the selection, the heights and the offset follow it.
  struct UpdatePlan;
  void applyUpdate(Update& update);
  bool planUpdate(const Update& update, UpdatePlan& plan);
  bool planKeptSection(const Update& update, UpdatePlan& plan, std::int64_t oldSection, std::int64_t section,
                       std::int64_t rows);
  // The old rows' heights copied in runs between the inserted rows (ascending places).
  void placeRowsAmongGains(const Update& update, UpdatePlan& plan, const Section& was, Section& section,
                           std::int64_t oldSection, std::int64_t newSection, std::vector<std::int64_t> inserted);
  // The kept old rows (`kept`, ascending) mapped one by one to the places the inserted rows leave free.
  void placeKeptRows(const Update& update, UpdatePlan& plan, const Section& was, Section& section,
                     std::int64_t oldSection, std::int64_t newSection, const std::vector<std::int64_t>& inserted,
                     const std::vector<std::int64_t>& kept);
  // Where an old row is after the update; none when it was deleted or reloaded with its section.
  std::optional<IndexPath> mapPath(const Update& update, const UpdatePlan& plan, const IndexPath& path) const;
  // The shown cells and the selection follow their rows; section views leave, to be made again.
  void moveShownRows(const Update& update, const UpdatePlan& plan, bool fade);
  void estimateUnmeasuredRows();
  void keepAnchorInPlace(const Update& update, const UpdatePlan& plan, const std::pair<IndexPath, double>& anchor);
  void clampContentOffset();
  void fadeInRows(const std::set<IndexPath>& rows);
  // The lowest row in view that the update keeps and does not reload, and its top's distance below the offset.
  std::optional<std::pair<IndexPath, double>> anchorRow(const Update& update);
  void applyNow(Update update);
  void select(const IndexPath& path, bool notify);
  void deselect(const IndexPath& path, bool notify);
  void handleTap(Point contentPoint);
  void handleSwipe(Point contentPoint, bool left);
  void layoutIndexBar();
  void scrollToSectionIndex(std::int64_t index);
  // The offset that puts `rect` where `position` says (None: the offset now), within the scrollable range.
  double offsetShowing(const Rect& rect, TableViewScrollPosition position);
  bool holdsRow(const IndexPath& path);
  std::shared_ptr<View> makeSectionView(std::int64_t section, bool header);

  TableViewStyle style_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> tableDelegate_;
  double rowHeight_ = 44;
  double estimatedRowHeight_ = 0;
  double sectionHeaderHeight_ = kTableViewAutomaticDimension;
  double sectionFooterHeight_ = kTableViewAutomaticDimension;
  std::shared_ptr<View> tableHeaderView_, tableFooterView_;
  TableViewSeparatorStyle separatorStyle_ = TableViewSeparatorStyle::SingleLine;
  Color separatorColor_ = Color::rgb(200, 199, 204);
  EdgeInsets separatorInset_{0, 15, 0, 0};

  std::vector<Section> sections_;
  bool loaded_ = false;
  bool offsetsDirty_ = true;
  double contentHeight_ = 0;

  std::unordered_map<std::string, CellFactory> factories_;
  std::unordered_map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
  std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
  std::map<std::int64_t, std::shared_ptr<View>> headers_, footers_;
  std::size_t cellsCreated_ = 0;
  bool inLayout_ = false;

  bool allowsSelection_ = true;
  bool allowsMultipleSelection_ = false;
  std::set<IndexPath> selected_;
  std::optional<IndexPath> highlighted_;
  std::optional<IndexPath> swiped_;

  int updateDepth_ = 0;
  std::unique_ptr<Update> pending_;
  std::shared_ptr<SwipeGestureRecognizer> swipeLeft_, swipeRight_;
  std::shared_ptr<IndexBar> indexBar_;
  // The row an animated scrollToRow goes to, while it runs.
  struct RowScroll {
    IndexPath path;
    TableViewScrollPosition position;
  };
  std::optional<RowScroll> rowScroll_;
};

}  // namespace views
