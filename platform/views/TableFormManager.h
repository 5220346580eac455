#pragma once
// A table driven by a model: sections of items, each item a row that carries its record (`datasource`), its height,
// selection style and handlers. Items map to cells by class name: the manager knows which cell class shows which
// item class, and cell classes are registered by name once per process (TableCellClasses) or with the table.
//
// The manager is the table's data source and delegate. For every row it takes a cell of the item's cell class (a
// reused one, or a new one from the table's registration or the class registry), gives a cell object that is new to
// it `cellDidLoad` once, then hands it the row (indexes, table, section, item) and calls `cellWillAppear`; a row that
// leaves the view calls `cellDidDisappear`. Row heights come from the cell class's `heightWithItem` (the item's
// cellHeight when above 0, else the manager's default of 44).
//
// Changing sections and items changes the model only: the owner reloads the table (reloadData, or reloadItem /
// reloadSection for one row or section). Scroll, selection and display calls of the table are forwarded to the
// manager's delegate and announced as signals. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/rx/Hook.h"
#include "platform/rx/Subject.h"
#include "platform/views/DataRecord.h"
#include "platform/views/Image.h"
#include "platform/views/TableView.h"

namespace views {

class TableFormManager;
class TableFormSection;
class TableFormCell;
namespace detail {
template <class T, class Owner>
class Members;
}

// ---- items ---------------------------------------------------------------------------------------------------------

class TableFormItem : public std::enable_shared_from_this<TableFormItem> {
 public:
  using Handler = std::function<void(const std::shared_ptr<TableFormItem>& item)>;

  TableFormItem() = default;
  explicit TableFormItem(std::optional<std::string> title) : title_(std::move(title)) {}
  virtual ~TableFormItem();
  TableFormItem(const TableFormItem&) = delete;
  TableFormItem& operator=(const TableFormItem&) = delete;

  // The name the manager maps to a cell class: the most derived class's name without namespaces.
  virtual std::string className() const;

  // --- the record ---
  const DataRecord& datasource() const { return datasource_; }
  // Every set is announced through datasourceChanges (also the same record again).
  void setDatasource(DataRecord datasource);
  // The new record after each set (none on subscription).
  rx::Signal<DataRecord> datasourceChanges() const;

  // --- what the base cell shows ---
  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
  const std::optional<std::string>& detailText() const { return detailText_; }
  void setDetailText(std::optional<std::string> text) { detailText_ = std::move(text); }
  const Image& image() const { return image_; }
  void setImage(Image image) { image_ = std::move(image); }
  TableViewCellAccessory accessoryType() const { return accessoryType_; }
  void setAccessoryType(TableViewCellAccessory a) { accessoryType_ = a; }
  const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
  void setAccessoryView(std::shared_ptr<View> v) { accessoryView_ = std::move(v); }
  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(TableViewCellSelectionStyle s) { selectionStyle_ = s; }

  // --- height and behaviour ---
  // The row height the default height rule uses when above 0 (0: the manager's default).
  double cellHeight() const { return cellHeight_; }
  void setCellHeight(double h) { cellHeight_ = h; }
  // Called with the item when its row is tapped.
  Handler selectionHandler;
  // Called with the item after a swipe-to-delete removed its row.
  Handler deletionHandler;
  // Delete lets the row be swiped away; None (the default) keeps it.
  TableViewCellEditingStyle editingStyle() const { return editingStyle_; }
  void setEditingStyle(TableViewCellEditingStyle s) { editingStyle_ = s; }

  // --- place ---
  std::shared_ptr<TableFormSection> section() const { return section_.lock(); }
  std::shared_ptr<TableFormManager> manager() const;
  // Where the row is, while the item is in a section of a manager.
  std::optional<IndexPath> indexPath() const;

  // --- the row ---
  // Reloads the row's cell (no animation); nothing when the item is not shown by a manager with a table.
  void reloadRow();
  void selectRow(bool animated = false);
  void deselectRow(bool animated = false);
  // Removes the item from its section and its row from the table.
  void deleteRow(TableViewRowAnimation animation = TableViewRowAnimation::None);

 private:
  friend class TableFormSection;
  DataRecord datasource_;
  // Made when first asked for: most rows are never followed, and a long list makes thousands of them.
  mutable std::unique_ptr<rx::Subject<DataRecord>> datasourceSubject_;
  std::optional<std::string> title_, detailText_;
  Image image_;
  TableViewCellAccessory accessoryType_ = TableViewCellAccessory::None;
  std::shared_ptr<View> accessoryView_;
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
  double cellHeight_ = 0;
  TableViewCellEditingStyle editingStyle_ = TableViewCellEditingStyle::None;
  std::weak_ptr<TableFormSection> section_;
};

// ---- sections ------------------------------------------------------------------------------------------------------

class TableFormSection : public std::enable_shared_from_this<TableFormSection> {
 public:
  static std::shared_ptr<TableFormSection> make(std::optional<std::string> headerTitle = std::nullopt,
                                                std::optional<std::string> footerTitle = std::nullopt);
  ~TableFormSection();

  const std::optional<std::string>& headerTitle() const { return headerTitle_; }
  void setHeaderTitle(std::optional<std::string> t) { headerTitle_ = std::move(t); }
  const std::optional<std::string>& footerTitle() const { return footerTitle_; }
  void setFooterTitle(std::optional<std::string> t) { footerTitle_ = std::move(t); }
  const std::shared_ptr<View>& headerView() const { return headerView_; }
  void setHeaderView(std::shared_ptr<View> v) { headerView_ = std::move(v); }
  const std::shared_ptr<View>& footerView() const { return footerView_; }
  void setFooterView(std::shared_ptr<View> v) { footerView_ = std::move(v); }
  // Header and footer heights; unset: the table's own rule.
  std::optional<double> headerHeight() const { return headerHeight_; }
  void setHeaderHeight(std::optional<double> h) { headerHeight_ = h; }
  std::optional<double> footerHeight() const { return footerHeight_; }
  void setFooterHeight(std::optional<double> h) { footerHeight_ = h; }

  // --- items (an item belongs to one section at a time: adding it here takes it out of its old one) ---
  const std::vector<std::shared_ptr<TableFormItem>>& items() const { return items_; }
  void addItem(const std::shared_ptr<TableFormItem>& item);
  void addItems(const std::vector<std::shared_ptr<TableFormItem>>& items);
  // At `index` (clamped to the items).
  void insertItem(const std::shared_ptr<TableFormItem>& item, std::size_t index);
  // Puts `item` in place of the item at `index`; false when there is none.
  bool replaceItem(std::size_t index, const std::shared_ptr<TableFormItem>& item);
  void removeItem(const std::shared_ptr<TableFormItem>& item);
  void removeItemAt(std::size_t index);
  void removeAllItems();
  std::optional<std::size_t> indexOfItem(const TableFormItem& item) const;

  // --- place ---
  std::shared_ptr<TableFormManager> manager() const { return manager_.lock(); }
  std::optional<std::int64_t> index() const;
  // Reloads the section's rows (no animation); nothing when it is not in a manager with a table.
  void reloadSection();

 private:
  friend class TableFormManager;
  TableFormSection() = default;
  detail::Members<TableFormItem, TableFormSection> members();

  std::optional<std::string> headerTitle_, footerTitle_;
  std::shared_ptr<View> headerView_, footerView_;
  std::optional<double> headerHeight_, footerHeight_;
  std::vector<std::shared_ptr<TableFormItem>> items_;
  std::weak_ptr<TableFormManager> manager_;
};

// ---- cells ---------------------------------------------------------------------------------------------------------

class TableFormCell : public TableViewCell {
 public:
  explicit TableFormCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = {});
  ~TableFormCell() override;
  // The most derived class's name (app cells are found by their own names).
  std::string className() const override { return View::className(); }

  // Once per cell object, before it is given its first item: build subviews, fonts and fixed colours here.
  virtual void cellDidLoad() {}
  // Before every display of a row, after the row was handed over. The base shows the item's title, detail text,
  // image, accessory and selection style; subclasses call it first and then fill their views from the item.
  virtual void cellWillAppear();
  // The row left the view.
  virtual void cellDidDisappear() {}
  // The row height of an item shown by this class: the item's cellHeight when above 0, else the manager's default.
  // A subclass declares its own static heightWithItem to size its rows; registering the class picks it up.
  static double heightWithItem(const std::shared_ptr<TableFormItem>& item, const TableFormManager& manager);

  bool isLoaded() const { return loaded_; }
  std::shared_ptr<TableFormManager> tableViewManager() const { return manager_.lock(); }
  std::shared_ptr<TableFormItem> item() const { return item_; }
  template <class T>
  std::shared_ptr<T> itemAs() const {
    return std::dynamic_pointer_cast<T>(item_);
  }
  std::shared_ptr<TableFormSection> section() const { return section_.lock(); }
  std::int64_t rowIndex() const { return rowIndex_; }
  std::int64_t sectionIndex() const { return sectionIndex_; }
  std::shared_ptr<TableView> parentTableView() const { return parentTable_.lock(); }

 private:
  friend class TableFormManager;
  bool loaded_ = false;
  std::weak_ptr<TableFormManager> manager_;
  std::shared_ptr<TableFormItem> item_;
  std::weak_ptr<TableFormSection> section_;
  std::weak_ptr<TableView> parentTable_;
  std::int64_t rowIndex_ = -1, sectionIndex_ = -1;
  // What cellWillAppear set from an earlier item, so that a reused cell clears it.
  bool showsTitle_ = false, showsDetail_ = false, showsImage_ = false;
};

// Cell classes by name, for the whole process: how to make one and how tall its rows are. Main thread only.
class TableCellClasses {
 public:
  using Factory = std::function<std::shared_ptr<TableViewCell>(TableViewCellStyle, const std::string& identifier)>;
  using HeightFunction = std::function<double(const std::shared_ptr<TableFormItem>&, const TableFormManager&)>;

  // Registers (or replaces) a class by name. Without a height function rows use TableFormCell's rule.
  static void registerClass(const std::string& name, Factory factory, HeightFunction height = {});
  // Registers Cell: made with Cell(style, identifier) when it has that constructor, else with Cell(); a form cell's
  // height is its class's heightWithItem.
  template <class Cell>
  static void registerClass(const std::string& name) {
    static_assert(std::is_base_of_v<TableViewCell, Cell>);
    HeightFunction height;
    if constexpr (std::is_base_of_v<TableFormCell, Cell>) height = &Cell::heightWithItem;
    registerClass(
        name,
        [](TableViewCellStyle style, const std::string& identifier) -> std::shared_ptr<TableViewCell> {
          if constexpr (std::is_constructible_v<Cell, TableViewCellStyle, std::string>) {
            return std::make_shared<Cell>(style, identifier);
          } else {
            auto cell = std::make_shared<Cell>();
            cell->setReuseIdentifier(identifier);
            return cell;
          }
        },
        std::move(height));
  }
  static void unregisterClass(const std::string& name);
  static bool isRegistered(const std::string& name);
  // A new cell of the class, or null for an unknown name (or a factory that gives none).
  static std::shared_ptr<TableViewCell> make(const std::string& name, TableViewCellStyle style,
                                             const std::string& identifier);
  // The class's height function, or TableFormCell's rule for a class without one or an unknown name.
  static double height(const std::string& name, const std::shared_ptr<TableFormItem>& item,
                       const TableFormManager& manager);
};

// ---- the manager ---------------------------------------------------------------------------------------------------

class TableFormManager : public TableViewDataSource,
                         public TableViewDelegate,
                         public std::enable_shared_from_this<TableFormManager> {
 public:
  // The manager becomes the table's data source and delegate. The table holds it weakly: its owner keeps it.
  static std::shared_ptr<TableFormManager> make(const std::shared_ptr<TableView>& table,
                                                const std::shared_ptr<TableViewDelegate>& delegate = nullptr);
  ~TableFormManager() override;

  std::shared_ptr<TableView> tableView() const { return table_.lock(); }
  // Told of scrolling, selection and rows being shown or leaving; held weakly.
  std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<TableViewDelegate>& d) { delegate_ = d; }

  // The row height of items whose cell class asks for none of its own (44).
  double defaultCellHeight() const { return defaultCellHeight_; }
  void setDefaultCellHeight(double h) { defaultCellHeight_ = h; }

  // --- item class → cell class ---
  // Items of `itemClass` (its className()) are shown by cells of `cellClass`, which is also the reuse identifier.
  // Unmapped items use the mapping of "TableFormItem", else a plain TableFormCell.
  void mapItemClass(const std::string& itemClass, const std::string& cellClass);
  std::string cellClassForItem(const TableFormItem& item) const;

  // --- sections (a section belongs to one manager at a time) ---
  const std::vector<std::shared_ptr<TableFormSection>>& sections() const { return sections_; }
  void addSection(const std::shared_ptr<TableFormSection>& section);
  void insertSection(const std::shared_ptr<TableFormSection>& section, std::size_t index);
  bool replaceSection(std::size_t index, const std::shared_ptr<TableFormSection>& section);
  void removeSection(const std::shared_ptr<TableFormSection>& section);
  void removeSectionAt(std::size_t index);
  void removeAllSections();
  std::optional<std::size_t> indexOfSection(const TableFormSection& section) const;
  // The item of a row, or null.
  std::shared_ptr<TableFormItem> itemAt(const IndexPath& indexPath) const;

  // --- reloads without animation ---
  void reloadItem(const TableFormItem& item);
  void reloadSection(const TableFormSection& section);

  // --- signals of the forwarded calls (the table, or the path of the row) ---
  rx::Signal<ScrollView*> scrollViewDidScrollSignal() const { return didScroll_.signal(); }
  rx::Signal<ScrollView*> scrollViewWillBeginDraggingSignal() const { return willBeginDragging_.signal(); }
  // (table, velocity, target offset)
  rx::Signal<std::tuple<ScrollView*, Point, Point>> scrollViewWillEndDraggingSignal() const {
    return willEndDragging_.signal();
  }
  // (table, will decelerate)
  rx::Signal<std::tuple<ScrollView*, bool>> scrollViewDidEndDraggingSignal() const { return didEndDragging_.signal(); }
  rx::Signal<ScrollView*> scrollViewDidEndDeceleratingSignal() const { return didEndDecelerating_.signal(); }
  rx::Signal<ScrollView*> scrollViewDidEndScrollingAnimationSignal() const {
    return didEndScrollingAnimation_.signal();
  }
  rx::Signal<IndexPath> didSelectRowSignal() const { return didSelectRow_.signal(); }

  // --- the table's data source ---
  std::int64_t numberOfSections(TableView&) override;
  std::int64_t numberOfRows(TableView&, std::int64_t section) override;
  std::shared_ptr<TableViewCell> cellForRow(TableView& table, const IndexPath& indexPath) override;
  std::optional<std::string> titleForHeader(TableView&, std::int64_t section) override;
  std::optional<std::string> titleForFooter(TableView&, std::int64_t section) override;
  bool canEditRow(TableView&, const IndexPath& indexPath) override;
  void commitEditingStyle(TableView& table, TableViewCellEditingStyle style, const IndexPath& indexPath) override;

  // --- the table's delegate ---
  double heightForRow(TableView& table, const IndexPath& indexPath) override;
  double heightForHeader(TableView& table, std::int64_t section) override;
  double heightForFooter(TableView& table, std::int64_t section) override;
  std::shared_ptr<View> viewForHeader(TableView&, std::int64_t section) override;
  std::shared_ptr<View> viewForFooter(TableView&, std::int64_t section) override;
  TableViewCellEditingStyle editingStyleForRow(TableView&, const IndexPath& indexPath) override;
  void didSelectRow(TableView& table, const IndexPath& indexPath) override;
  void didDeselectRow(TableView& table, const IndexPath& indexPath) override;
  void willDisplayCell(TableView& table, TableViewCell& cell, const IndexPath& indexPath) override;
  void didEndDisplayingCell(TableView& table, TableViewCell& cell, const IndexPath& indexPath) override;
  void scrollViewDidScroll(ScrollView& scrollView) override;
  void scrollViewWillBeginDragging(ScrollView& scrollView) override;
  void scrollViewWillEndDragging(ScrollView& scrollView, Point velocity, Point& targetContentOffset) override;
  void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) override;
  void scrollViewWillBeginDecelerating(ScrollView& scrollView) override;
  void scrollViewDidEndDecelerating(ScrollView& scrollView) override;
  void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) override;

 private:
  TableFormManager() = default;
  detail::Members<TableFormSection, TableFormManager> members();
  std::shared_ptr<TableFormSection> sectionAt(std::int64_t index) const;

  std::weak_ptr<TableView> table_;
  std::weak_ptr<TableViewDelegate> delegate_;
  double defaultCellHeight_ = 44;
  std::map<std::string, std::string> itemToCell_;
  std::vector<std::shared_ptr<TableFormSection>> sections_;
  rx::Hook<ScrollView*> didScroll_, willBeginDragging_, didEndDecelerating_, didEndScrollingAnimation_;
  rx::Hook<ScrollView*, Point, Point> willEndDragging_;
  rx::Hook<ScrollView*, bool> didEndDragging_;
  rx::Hook<IndexPath> didSelectRow_;
};

}  // namespace views
