/*
 * Turns a tree of manager, sections and items into the answers a table asks for. Parents own their
 * children and children point back weakly; Members keeps list and back link in step on both
 * levels. A table call arrives with an index path, itemAt or sectionAt resolves it, and an index
 * outside the model gives null or a neutral answer. For a row, cellClassForItem turns the item's
 * class name into a cell class name, which then serves as reuse identifier and as key into the
 * registry. Paths are worked out from the lists on demand, so one that was read earlier may be
 * stale after an edit.
 */
#include "platform/views/TableFormManager.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>
#include <unordered_map>

#include "platform/foundation/WeakThis.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"

namespace views {

namespace {

// The class name of an object without namespaces or template arguments, as View::className gives it.
std::string plainClassName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  // Template arguments are cut first, because a :: inside them would otherwise be taken for the
  // last one; with them gone, views::Row becomes Row.
  if (auto lt = name.find('<'); lt != std::string::npos) name.erase(lt);
  if (auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

struct CellClass {
  TableCellClasses::Factory factory;
  TableCellClasses::HeightFunction height;
};

std::unordered_map<std::string, CellClass>& cellClasses() {
  // Built on first use, so a class registered from another file's static initialiser finds the map
  // ready.
  static std::unordered_map<std::string, CellClass> classes;
  return classes;
}

template <class T>
std::optional<std::size_t> indexOfPointer(const std::vector<std::shared_ptr<T>>& list, const T& value) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == &value) return i;
  return std::nullopt;
}

}  // namespace

namespace detail {

// The ordered members of an owner (the items of a section, the sections of a manager). A member belongs to one owner
// at a time, through its `link`: joining one owner takes it out of the previous one.
template <class T, class Owner>
class Members {
 public:
  using Link = std::weak_ptr<Owner> T::*;
  using Remove = void (Owner::*)(const std::shared_ptr<T>&);
  Members(Owner& owner, std::vector<std::shared_ptr<T>>& list, Link link, Remove remove)
      : owner_(owner), list_(list), link_(link), remove_(remove) {}

  // At `index`, clamped to the list.
  void insert(const std::shared_ptr<T>& member, std::size_t index) {
    if (!member) return;
    // Leaving the old place comes before the index is clamped, since the old owner may be this
    // one. Adding A again to [A, B, C] passes index 3; removal leaves [B, C], the index is clamped
    // to 2 and the result is [B, C, A].
    if (auto old = ((*member).*link_).lock()) ((*old).*remove_)(member);
    (*member).*link_ = owner_.weak_from_this();
    list_.insert(list_.begin() + static_cast<std::ptrdiff_t>(std::min(index, list_.size())), member);
  }

  bool replace(std::size_t index, const std::shared_ptr<T>& member) {
    if (!member || index >= list_.size()) return false;
    if (list_[index] == member) return true;
    auto replaced = list_[index];
    // The new member leaves its old place first (which may be in this list, before the replaced one).
    if (auto from = ((*member).*link_).lock(); from.get() == &owner_) {
      // Relies on the rule that a link to this owner means the member is in its list, so the
      // lookup has a value.
      const std::size_t j = *indexOfPointer(list_, *member);
      list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(j));
      // Taking out an earlier member shifts the target down: putting A at index 2 of [A, B, C]
      // first leaves [B, C], so C is now at 1 and the result is [B, A].
      if (j < index) --index;
    } else if (from) {
      ((*from).*remove_)(member);
    }
    release(*replaced);
    list_[index] = member;
    (*member).*link_ = owner_.weak_from_this();
    return true;
  }

  void removeAt(std::size_t index) {
    if (index >= list_.size()) return;
    // The list may hold the last reference, so this copy keeps the member alive until its link is
    // cleared.
    auto member = list_[index];
    list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(index));
    release(*member);
  }

  void removeAll() {
    // The list is emptied before the members are let go. Destroying an item completes its
    // datasource signal, and a subscriber that looks at the owner then finds it empty.
    auto members = std::move(list_);
    list_.clear();
    for (auto& m : members) release(*m);
  }

 private:
  void release(T& member) {
    if ((member.*link_).lock().get() == &owner_) (member.*link_).reset();
  }

  // References into the owner, so an instance must not outlive it; members() makes a new one for
  // each operation.
  Owner& owner_;
  std::vector<std::shared_ptr<T>>& list_;
  Link link_;
  Remove remove_;
};

}  // namespace detail

// ---- items ---------------------------------------------------------------------------------------------------------

TableFormItem::~TableFormItem() {
  if (datasourceSubject_) datasourceSubject_->sendCompleted();
}

rx::Signal<DataRecord> TableFormItem::datasourceChanges() const {
  if (!datasourceSubject_) datasourceSubject_ = std::make_unique<rx::Subject<DataRecord>>();
  return datasourceSubject_->signal();
}

// typeid on a polymorphic object gives the dynamic type, so a subclass is mapped under its own
// name without overriding this.
std::string TableFormItem::className() const { return plainClassName(typeid(*this)); }

void TableFormItem::setDatasource(DataRecord datasource) {
  datasource_ = std::move(datasource);
  // Sent after the record is stored, so a subscriber that reads datasource() sees the new one.
  if (datasourceSubject_) datasourceSubject_->sendNext(datasource_);
}

std::shared_ptr<TableFormManager> TableFormItem::manager() const {
  auto s = section();
  return s ? s->manager() : nullptr;
}

std::optional<IndexPath> TableFormItem::indexPath() const {
  auto s = section();
  if (!s) return std::nullopt;
  // Both indexes are found by a linear search at each call and not cached, so they follow edits to
  // the lists. The third item of the second section gives {1, 2}.
  auto sectionIndex = s->index();
  auto row = s->indexOfItem(*this);
  if (!sectionIndex || !row) return std::nullopt;
  return IndexPath{*sectionIndex, static_cast<std::int64_t>(*row)};
}

void TableFormItem::reloadRow() {
  if (auto m = manager()) m->reloadItem(*this);
}

void TableFormItem::selectRow(bool animated) {
  auto m = manager();
  auto table = m ? m->tableView() : nullptr;
  if (auto path = indexPath(); table && path) table->selectRow(*path, animated);
}

void TableFormItem::deselectRow(bool animated) {
  auto m = manager();
  auto table = m ? m->tableView() : nullptr;
  if (auto path = indexPath(); table && path) table->deselectRow(*path, animated);
}

void TableFormItem::deleteRow(TableViewRowAnimation animation) {
  // Keeps the item alive once the section lets go of it. The item must already be owned by a
  // shared_ptr, or this throws.
  auto self = shared_from_this();
  auto s = section();
  if (!s) return;
  auto m = s->manager();
  auto table = m ? m->tableView() : nullptr;
  // Read before removal, because an item without a section has no path. The model then shrinks
  // before the table is told, so row counts the table asks for already match. deletionHandler is
  // not called on this way out.
  const auto path = indexPath();
  s->removeItem(self);
  if (table && path) table->deleteRows({*path}, animation);
}

// ---- sections ------------------------------------------------------------------------------------------------------

std::shared_ptr<TableFormSection> TableFormSection::make(std::optional<std::string> headerTitle,
                                                         std::optional<std::string> footerTitle) {
  auto s = std::shared_ptr<TableFormSection>(new TableFormSection());
  s->headerTitle_ = std::move(headerTitle);
  s->footerTitle_ = std::move(footerTitle);
  return s;
}

TableFormSection::~TableFormSection() {
  for (auto& item : items_) item->section_.reset();
}

detail::Members<TableFormItem, TableFormSection> TableFormSection::members() {
  return {*this, items_, &TableFormItem::section_, &TableFormSection::removeItem};
}

void TableFormSection::addItem(const std::shared_ptr<TableFormItem>& item) { members().insert(item, items_.size()); }

void TableFormSection::addItems(const std::vector<std::shared_ptr<TableFormItem>>& items) {
  items_.reserve(items_.size() + items.size());
  for (const auto& item : items) addItem(item);
}

void TableFormSection::insertItem(const std::shared_ptr<TableFormItem>& item, std::size_t index) {
  members().insert(item, index);
}

bool TableFormSection::replaceItem(std::size_t index, const std::shared_ptr<TableFormItem>& item) {
  return members().replace(index, item);
}

void TableFormSection::removeItem(const std::shared_ptr<TableFormItem>& item) {
  if (!item) return;
  if (auto i = indexOfItem(*item)) removeItemAt(*i);
}

void TableFormSection::removeItemAt(std::size_t index) { members().removeAt(index); }

void TableFormSection::removeAllItems() { members().removeAll(); }

std::optional<std::size_t> TableFormSection::indexOfItem(const TableFormItem& item) const {
  return indexOfPointer(items_, item);
}

std::optional<std::int64_t> TableFormSection::index() const {
  auto m = manager();
  if (!m) return std::nullopt;
  auto i = m->indexOfSection(*this);
  if (!i) return std::nullopt;
  return static_cast<std::int64_t>(*i);
}

void TableFormSection::reloadSection() {
  if (auto m = manager()) m->reloadSection(*this);
}

// ---- cells ---------------------------------------------------------------------------------------------------------

TableFormCell::TableFormCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {}

TableFormCell::~TableFormCell() = default;

void TableFormCell::cellWillAppear() {
  auto item = item_;
  if (!item) return;
  // Labels and the image view are made only for items that use them; a reused cell clears what an earlier item
  // set.
  if (item->title() || showsTitle_) {
    // The flag records whether this item used the label. After a titled item, an untitled one
    // enters here once, clears the text and sets the flag to false; the next untitled one skips
    // the label.
    showsTitle_ = item->title().has_value();
    textLabel().setText(item->title().value_or(""));
  }
  if (auto detail = detailTextLabel(); detail && (item->detailText() || showsDetail_)) {
    showsDetail_ = item->detailText().has_value();
    detail->setText(item->detailText().value_or(""));
  }
  if (!item->image().isNull() || showsImage_) {
    showsImage_ = !item->image().isNull();
    imageView().setImage(item->image());
  }
  // These need no flag: the item has a value for each, and setting it replaces what the previous
  // row left.
  setAccessoryType(item->accessoryType());
  setAccessoryView(item->accessoryView());
  setSelectionStyle(item->selectionStyle());
  setNeedsLayout();
}

double TableFormCell::heightWithItem(const std::shared_ptr<TableFormItem>& item, const TableFormManager& manager) {
  if (item && item->cellHeight() > 0) return item->cellHeight();
  return manager.defaultCellHeight();
}

void TableCellClasses::registerClass(const std::string& name, Factory factory, HeightFunction height) {
  // An empty factory removes the name, so make can call the factory of a found entry without
  // testing it.
  if (!factory) {
    unregisterClass(name);
    return;
  }
  cellClasses()[name] = CellClass{std::move(factory), std::move(height)};
}

void TableCellClasses::unregisterClass(const std::string& name) { cellClasses().erase(name); }

bool TableCellClasses::isRegistered(const std::string& name) { return cellClasses().count(name) > 0; }

std::shared_ptr<TableViewCell> TableCellClasses::make(const std::string& name, TableViewCellStyle style,
                                                      const std::string& identifier) {
  auto it = cellClasses().find(name);
  if (it == cellClasses().end()) return nullptr;
  auto cell = it->second.factory(style, identifier);
  // The reuse identifier must be set for the table to offer the cell again under this name; a
  // factory's own choice is kept.
  if (cell && cell->reuseIdentifier().empty()) cell->setReuseIdentifier(identifier);
  return cell;
}

double TableCellClasses::height(const std::string& name, const std::shared_ptr<TableFormItem>& item,
                                const TableFormManager& manager) {
  auto it = cellClasses().find(name);
  if (it != cellClasses().end() && it->second.height) return it->second.height(item, manager);
  return TableFormCell::heightWithItem(item, manager);
}

// ---- the manager: model ----------------------------------------------------------------------------------------------

std::shared_ptr<TableFormManager> TableFormManager::make(const std::shared_ptr<TableView>& table,
                                                         const std::shared_ptr<TableViewDelegate>& delegate) {
  auto m = std::shared_ptr<TableFormManager>(new TableFormManager());
  m->table_ = table;
  m->delegate_ = delegate;
  // Without a table the manager still works as a model, and the reload calls do nothing. The
  // delegate is stored first, so calls the table makes while being connected already reach it.
  if (table) {
    table->setDataSource(m);
    table->setDelegate(m);
  }
  return m;
}

TableFormManager::~TableFormManager() {
  for (auto& s : sections_) s->manager_.reset();
}

void TableFormManager::mapItemClass(const std::string& itemClass, const std::string& cellClass) {
  itemToCell_[itemClass] = cellClass;
}

std::string TableFormManager::cellClassForItem(const TableFormItem& item) const {
  // Only the exact class name and then the name TableFormItem are looked up; classes between them
  // are not tried. With just TableFormItem mapped to PlainCell, a SwitchItem is shown by
  // PlainCell; with no mapping, by TableFormCell.
  if (auto it = itemToCell_.find(item.className()); it != itemToCell_.end()) return it->second;
  if (auto it = itemToCell_.find("TableFormItem"); it != itemToCell_.end()) return it->second;
  return "TableFormCell";
}

detail::Members<TableFormSection, TableFormManager> TableFormManager::members() {
  return {*this, sections_, &TableFormSection::manager_, &TableFormManager::removeSection};
}

void TableFormManager::addSection(const std::shared_ptr<TableFormSection>& section) {
  members().insert(section, sections_.size());
}

void TableFormManager::insertSection(const std::shared_ptr<TableFormSection>& section, std::size_t index) {
  members().insert(section, index);
}

bool TableFormManager::replaceSection(std::size_t index, const std::shared_ptr<TableFormSection>& section) {
  return members().replace(index, section);
}

void TableFormManager::removeSection(const std::shared_ptr<TableFormSection>& section) {
  if (!section) return;
  if (auto i = indexOfSection(*section)) removeSectionAt(*i);
}

void TableFormManager::removeSectionAt(std::size_t index) { members().removeAt(index); }

void TableFormManager::removeAllSections() { members().removeAll(); }

std::optional<std::size_t> TableFormManager::indexOfSection(const TableFormSection& section) const {
  return indexOfPointer(sections_, section);
}

std::shared_ptr<TableFormSection> TableFormManager::sectionAt(std::int64_t index) const {
  // The signed check comes before the cast, since -1 would turn into a huge index. Callers take
  // null as an ordinary answer for a path the model does not have.
  if (index < 0 || index >= static_cast<std::int64_t>(sections_.size())) return nullptr;
  return sections_[static_cast<std::size_t>(index)];
}

std::shared_ptr<TableFormItem> TableFormManager::itemAt(const IndexPath& p) const {
  auto s = sectionAt(p.section);
  if (!s || p.row < 0 || p.row >= static_cast<std::int64_t>(s->items().size())) return nullptr;
  return s->items()[static_cast<std::size_t>(p.row)];
}

void TableFormManager::reloadItem(const TableFormItem& item) {
  auto table = tableView();
  // An item of another manager is ignored, because its path would name some unrelated row in this
  // table.
  if (item.manager().get() != this || !table) return;
  if (auto path = item.indexPath()) table->reloadRows({*path}, TableViewRowAnimation::None);
}

void TableFormManager::reloadSection(const TableFormSection& section) {
  auto table = tableView();
  if (!table) return;
  if (auto i = indexOfSection(section))
    table->reloadSections({static_cast<std::int64_t>(*i)}, TableViewRowAnimation::None);
}

// ---- the manager: data source ------------------------------------------------------------------------------------------

std::int64_t TableFormManager::numberOfSections(TableView&) { return static_cast<std::int64_t>(sections_.size()); }

std::int64_t TableFormManager::numberOfRows(TableView&, std::int64_t section) {
  auto s = sectionAt(section);
  return s ? static_cast<std::int64_t>(s->items().size()) : 0;
}

std::shared_ptr<TableViewCell> TableFormManager::cellForRow(TableView& table, const IndexPath& p) {
  auto item = itemAt(p);
  if (!item) return nullptr;
  const std::string cellClass = cellClassForItem(*item);
  // The name doubles as reuse identifier, which keeps cells of different classes apart. The table
  // is asked first, then the registry, and a plain TableFormCell covers a name neither can supply.
  std::shared_ptr<TableViewCell> cell = table.dequeueReusableCell(cellClass);
  if (!cell) cell = TableCellClasses::make(cellClass, TableViewCellStyle::Default, cellClass);
  if (!cell) cell = std::make_shared<TableFormCell>(TableViewCellStyle::Default, cellClass);
  auto form = std::dynamic_pointer_cast<TableFormCell>(cell);
  // Other cell classes are shown as they come: they get no item and no lifecycle calls from here.
  if (!form) return cell;
  form->manager_ = weak_from_this();
  // The manager is set before this, so cellDidLoad can use it, but on a new cell the item is still
  // null and the indexes are -1. The flag stays with the cell through reuse.
  if (!form->loaded_) {
    form->loaded_ = true;
    form->cellDidLoad();
  }
  form->rowIndex_ = p.row;
  form->sectionIndex_ = p.section;
  form->parentTable_ = foundation::shared_this(&table);
  form->section_ = sectionAt(p.section);
  form->item_ = item;
  form->cellWillAppear();
  return cell;
}

std::optional<std::string> TableFormManager::titleForHeader(TableView&, std::int64_t section) {
  auto s = sectionAt(section);
  return s ? s->headerTitle() : std::nullopt;
}

std::optional<std::string> TableFormManager::titleForFooter(TableView&, std::int64_t section) {
  auto s = sectionAt(section);
  return s ? s->footerTitle() : std::nullopt;
}

bool TableFormManager::canEditRow(TableView&, const IndexPath& p) {
  auto item = itemAt(p);
  return item && item->editingStyle() != TableViewCellEditingStyle::None;
}

void TableFormManager::commitEditingStyle(TableView& table, TableViewCellEditingStyle style, const IndexPath& p) {
  auto item = itemAt(p);
  if (!item || style != TableViewCellEditingStyle::Delete) return;
  // The table is told after the model has lost the item, so its row counts agree. The handler runs
  // last and gets an item whose section() and indexPath() are already empty.
  if (auto s = item->section()) s->removeItem(item);
  table.deleteRows({p});
  if (auto handler = item->deletionHandler) handler(item);
}

// ---- the manager: delegate ---------------------------------------------------------------------------------------------

double TableFormManager::heightForRow(TableView&, const IndexPath& p) {
  auto item = itemAt(p);
  if (!item) return defaultCellHeight_;
  // The height comes from the class name and the item; no cell is made to measure a row.
  return TableCellClasses::height(cellClassForItem(*item), item, *this);
}

double TableFormManager::heightForHeader(TableView& table, std::int64_t section) {
  auto s = sectionAt(section);
  // A height of 0 counts as set and is returned; only an unset one falls back to the base class
  // rule, and the manager's delegate is not asked.
  if (s && s->headerHeight()) return *s->headerHeight();
  return TableViewDelegate::heightForHeader(table, section);
}

double TableFormManager::heightForFooter(TableView& table, std::int64_t section) {
  auto s = sectionAt(section);
  if (s && s->footerHeight()) return *s->footerHeight();
  return TableViewDelegate::heightForFooter(table, section);
}

std::shared_ptr<View> TableFormManager::viewForHeader(TableView&, std::int64_t section) {
  auto s = sectionAt(section);
  return s ? s->headerView() : nullptr;
}

std::shared_ptr<View> TableFormManager::viewForFooter(TableView&, std::int64_t section) {
  auto s = sectionAt(section);
  return s ? s->footerView() : nullptr;
}

TableViewCellEditingStyle TableFormManager::editingStyleForRow(TableView&, const IndexPath& p) {
  auto item = itemAt(p);
  return item ? item->editingStyle() : TableViewCellEditingStyle::None;
}

void TableFormManager::didSelectRow(TableView& table, const IndexPath& p) {
  // The handler may drop the last owner of the manager, and the delegate and signal below still
  // need it. The order is item, delegate, signal.
  auto keep = shared_from_this();
  if (auto item = itemAt(p))
    if (auto handler = item->selectionHandler) handler(item);
  if (auto d = delegate()) d->didSelectRow(table, p);
  didSelectRow_(p);
}

void TableFormManager::didDeselectRow(TableView& table, const IndexPath& p) {
  if (auto d = delegate()) d->didDeselectRow(table, p);
}

void TableFormManager::willDisplayCell(TableView& table, TableViewCell& cell, const IndexPath& p) {
  if (auto d = delegate()) d->willDisplayCell(table, cell, p);
}

void TableFormManager::didEndDisplayingCell(TableView& table, TableViewCell& cell, const IndexPath& p) {
  // The cell hears of it before the delegate does. item_ is not cleared here, so cellDidDisappear
  // can still read it.
  if (auto form = dynamic_cast<TableFormCell*>(&cell)) form->cellDidDisappear();
  if (auto d = delegate()) d->didEndDisplayingCell(table, cell, p);
}

void TableFormManager::scrollViewDidScroll(ScrollView& sv) {
  // The delegate comes before the signal here and in the scroll calls below that have one.
  if (auto d = delegate()) d->scrollViewDidScroll(sv);
  didScroll_(&sv);
}

void TableFormManager::scrollViewWillBeginDragging(ScrollView& sv) {
  if (auto d = delegate()) d->scrollViewWillBeginDragging(sv);
  willBeginDragging_(&sv);
}

void TableFormManager::scrollViewWillEndDragging(ScrollView& sv, Point velocity, Point& target) {
  // The delegate may change target through the reference, and the signal goes out after that with
  // the changed value: a target moved from y 130 to 150 is announced as 150.
  if (auto d = delegate()) d->scrollViewWillEndDragging(sv, velocity, target);
  willEndDragging_(&sv, velocity, target);
}

void TableFormManager::scrollViewDidEndDragging(ScrollView& sv, bool willDecelerate) {
  if (auto d = delegate()) d->scrollViewDidEndDragging(sv, willDecelerate);
  didEndDragging_(&sv, willDecelerate);
}

void TableFormManager::scrollViewWillBeginDecelerating(ScrollView& sv) {
  if (auto d = delegate()) d->scrollViewWillBeginDecelerating(sv);
}

void TableFormManager::scrollViewDidEndDecelerating(ScrollView& sv) {
  if (auto d = delegate()) d->scrollViewDidEndDecelerating(sv);
  didEndDecelerating_(&sv);
}

void TableFormManager::scrollViewDidEndScrollingAnimation(ScrollView& sv) {
  if (auto d = delegate()) d->scrollViewDidEndScrollingAnimation(sv);
  didEndScrollingAnimation_(&sv);
}

}  // namespace views
