/*
 * Shows a scrolling list of sections and rows by keeping a model of their heights and holding
 * cells for the rows in view. The data source and delegate fill sections_ through reloadModel,
 * ensureOffsets turns the heights into content positions, and layoutVisible measures the rows in
 * view, places their cells and recycles those that left. A row can start with an estimated height
 * that gives way to its real one later, so positions are refreshed lazily behind a dirty flag.
 * Changes to rows and sections are gathered in an Update, checked against the data source's new
 * counts, and applied together or replaced by a full reload. Cells, selection, highlight and the
 * shown delete button are keyed by index path, so a change of model has to remap or clear them.
 */
#include "platform/views/TableView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/foundation/WeakThis.h"
#include "platform/views/Gesture.h"
#include "platform/views/Label.h"
#include "platform/views/Painter.h"

namespace views {

namespace {

// Used for an automatic header or footer that has a title, or whose delegate view has no height of
// its own yet.
constexpr double kAutomaticSectionHeight = 28;
// The gap a grouped table leaves where an automatic header or footer has neither title nor view; a
// plain table leaves none.
constexpr double kGroupedSpacing = 10;
constexpr double kIndexBarWidth = 16;
constexpr double kFadeSeconds = 0.25;
// Limit per reuse identifier, not for the table as a whole; recycle lets go of cells beyond it.
constexpr std::size_t kPoolLimit = 64;

// Turns NaN, infinite and negative heights into 0. Row tops are running sums, so one such height
// would otherwise spoil the top of every row and section after it.
double sane(double h) { return std::isfinite(h) && h > 0 ? h : 0; }
// A row's estimate stands in for its height when it is one: positive and finite.
bool isEstimate(double est) { return std::isfinite(est) && est > 0; }
// A row's own height as the delegate answers it: a negative one is the default 44 points.
double ownHeight(double h) { return h < 0 ? 44 : sane(h); }

// The default header or footer of a section: its title in a label.
class SectionTitleView : public View {
 public:
  SectionTitleView(const std::string& title, bool grouped) {
    // Plain headers stay pinned while rows scroll beneath them, so they get a filled background;
    // grouped ones move with the rows and let the table's own colour through.
    setBackgroundColor(grouped ? Color::clear() : Color::rgb(247, 247, 247));
    label_ = std::make_shared<Label>();
    label_->setText(title);
    label_->setFont(Font(grouped ? 13 : 15, grouped ? FontWeight::Regular : FontWeight::Semibold));
    label_->setTextColor(grouped ? Color::rgb(109, 109, 114) : Color::black());
    addSubview(label_);
  }
  std::string className() const override { return "TableViewHeaderFooterView"; }
  void layoutSubviews() override { label_->setFrame(bounds().inset({0, 15, 0, 15})); }

 private:
  std::shared_ptr<Label> label_;
};

// The row arrays of a section: heights, whether each height is measured, and row tops.
struct RowArrays {
  std::vector<double> heights;
  std::vector<char> measured;
  std::vector<double> tops;
};

// Row arrays of sections that are gone, kept empty with their capacity for the next sections built, by this table
// or another one (tables live on the main thread). A long list's arrays span many pages, and a page fresh from the
// system costs a fault on its first write (tens of microseconds on a loaded machine), so building them afresh made
// opening or reloading a long list slow in bursts. Holds a few sets, the larger ones kept first.
class SpareRowArrays {
 public:
  static SpareRowArrays& main() {
    static SpareRowArrays spare;
    return spare;
  }
  // Empty arrays: the smallest kept set that holds `rows` rows without growing, else the largest kept set.
  RowArrays take(std::size_t rows) {
    // With no kept set the caller gets arrays of no capacity and has to reserve for itself, as
    // Section::withRoomFor does.
    if (sets_.empty()) return {};
    auto fits = [rows](const RowArrays& a) { return capacity(a) >= rows; };
    auto best = sets_.begin();
    for (auto it = sets_.begin(); it != sets_.end(); ++it) {
      // A set that fits beats one that does not; among fitting sets the smaller wins, among the
      // rest the larger. With capacities 100, 500 and 2000 kept, a request for 300 rows takes the
      // 500 set and a request for 3000 takes the 2000 set, which then has to grow.
      const bool better = fits(*it) ? !fits(*best) || capacity(*it) < capacity(*best)
                                    : !fits(*best) && capacity(*it) > capacity(*best);
      if (better) best = it;
    }
    RowArrays out = std::move(*best);
    sets_.erase(best);
    return out;
  }
  void give(RowArrays arrays) {
    // Arrays without capacity would save nothing, and very large ones would hold their memory for
    // the life of the process, so both kinds are freed here instead.
    if (capacity(arrays) == 0 || capacity(arrays) > kMaxRows) return;
    arrays.heights.clear();
    arrays.measured.clear();
    arrays.tops.clear();
    sets_.push_back(std::move(arrays));
    // The new set goes in first and the smallest of the nine goes out, which may be the one just
    // given.
    if (sets_.size() > kMaxSets) {
      auto smallest = std::min_element(sets_.begin(), sets_.end(),
                                       [](const RowArrays& a, const RowArrays& b) { return capacity(a) < capacity(b); });
      sets_.erase(smallest);
    }
  }

  std::size_t count() const { return sets_.size(); }
  void clear() { sets_.clear(); }

 private:
  static constexpr std::size_t kMaxSets = 8;
  static constexpr std::size_t kMaxRows = 1 << 17;  // 2.25 MB a set
  static std::size_t capacity(const RowArrays& a) {
    // The rows a set can hold without any of its three arrays growing. Tops need one entry more
    // than there are rows, so a capacity of 101 there counts as 100; the test for zero keeps the
    // unsigned subtraction from wrapping round.
    return std::min({a.heights.capacity(), a.measured.capacity(), a.tops.capacity() ? a.tops.capacity() - 1 : 0});
  }
  std::vector<RowArrays> sets_;
};

}  // namespace

// The spare arrays are shared by all tables, so this count and the release below concern the whole
// process, not one table.
std::size_t TableView::spareRowArrayCount() { return SpareRowArrays::main().count(); }

void TableView::releaseSpareRowArrays() { SpareRowArrays::main().clear(); }

// ---- the model -----------------------------------------------------------------------------------------------------

struct TableView::Section {
  // Set by ensureOffsets; out of date while offsetsDirty_ is set.
  double top = 0;  // content y of the header's top
  double headerHeight = 0, footerHeight = 0;
  std::vector<double> heights;
  // Non-zero once the height is the row's real one rather than an estimate. Has the same length as
  // heights.
  std::vector<char> measured;
  std::vector<double> tops;  // row tops below the header; tops[n] is the rows' total
  std::size_t dirtyFrom = 0;  // tops are right below this row

  // Empty, with arrays that already hold `rows` rows when spare ones can.
  // Arrays that must grow get room for half as many rows again, so that a list growing a few rows at a time (older
  // rows put in while scrolling) finds spare arrays that fit instead of new ones each time.
  static Section withRoomFor(std::size_t rows) {
    RowArrays arrays = SpareRowArrays::main().take(rows);
    Section sec;
    sec.heights = std::move(arrays.heights);
    sec.measured = std::move(arrays.measured);
    sec.tops = std::move(arrays.tops);
    // Tops are tested for one entry more, since fixTops keeps rows + 1 of them. For 100 rows that
    // do not fit, room is made for 150 rows and 151 tops.
    if (sec.heights.capacity() < rows || sec.measured.capacity() < rows || sec.tops.capacity() < rows + 1) {
      const std::size_t room = rows + rows / 2;
      sec.heights.reserve(room);
      sec.measured.reserve(room);
      sec.tops.reserve(room + 1);
    }
    return sec;
  }
  // Hands the arrays of `sections` to the spare ones.
  static void release(std::vector<Section>& sections) {
    // The moves leave the sections without arrays, so the list is cleared straight after and must
    // not be read in between.
    for (auto& sec : sections)
      SpareRowArrays::main().give({std::move(sec.heights), std::move(sec.measured), std::move(sec.tops)});
    sections.clear();
  }

  std::int64_t rows() const { return static_cast<std::int64_t>(heights.size()); }
  // Reads the last top, so it is right only after fixTops; a section whose tops were not built yet
  // counts as having no rows' height.
  double rowsHeight() const { return tops.empty() ? 0 : tops.back(); }
  double height() const { return headerHeight + rowsHeight() + footerHeight; }
  // Rebuilds the running sums from dirtyFrom on and leaves the earlier ones alone. Heights 44, 44,
  // 60 give tops 0, 44, 88, 148. A changed number of rows starts over from the top, and afterwards
  // dirtyFrom is n + 1, which makes the next call return at once.
  void fixTops() {
    const std::size_t n = heights.size();
    if (tops.size() != n + 1) {
      tops.resize(n + 1);
      dirtyFrom = 0;
    }
    if (dirtyFrom > n) return;
    // The loop starts at 1 because it reads the top before it, so the first top is set by hand;
    // this also covers a section of no rows, whose single top is 0.
    if (dirtyFrom == 0) tops[0] = 0;
    for (std::size_t i = std::max<std::size_t>(dirtyFrom, 1); i <= n; ++i) tops[i] = tops[i - 1] + heights[i - 1];
    dirtyFrom = n + 1;
  }
};

// The changes of one batch. Deleted and reloaded places count in the list as it was before the
// batch, inserted ones in the list as it will be after it; planUpdate and its helpers read them
// that way. The sets drop duplicates and keep the places ascending, which the planning relies on.
struct TableView::Update {
  std::set<std::int64_t> deleteSections, insertSections, reloadSections;
  std::set<IndexPath> deleteRows, insertRows, reloadRows;
  TableViewRowAnimation animation = TableViewRowAnimation::None;
  bool keepRowsInView = false;

  void merge(const Update& o) {
    deleteSections.insert(o.deleteSections.begin(), o.deleteSections.end());
    insertSections.insert(o.insertSections.begin(), o.insertSections.end());
    reloadSections.insert(o.reloadSections.begin(), o.reloadSections.end());
    deleteRows.insert(o.deleteRows.begin(), o.deleteRows.end());
    insertRows.insert(o.insertRows.begin(), o.insertRows.end());
    reloadRows.insert(o.reloadRows.begin(), o.reloadRows.end());
    // The last call that asks for an animation decides for the whole batch; a later call with None
    // does not switch it off.
    if (o.animation != TableViewRowAnimation::None) animation = o.animation;
    keepRowsInView = keepRowsInView || o.keepRowsInView;
  }
};

// The index bar: section titles down the right edge; touching one scrolls to its section.
struct TableView::IndexBar : View {
  // The table is held by a plain pointer because the table owns the bar; a shared pointer back
  // would keep both alive.
  explicit IndexBar(TableView* table) : table(table) {}
  std::string className() const override { return "TableViewIndex"; }
  std::vector<std::string> titles;
  TableView* table;

  // Titles take 16 points each, or less when the bar is too short for that many: 50 titles in a
  // bar of 500 get 10 each. Zero titles give 0, which also avoids dividing by zero.
  double rowHeight() const { return titles.empty() ? 0 : std::min(16.0, bounds().height() / titles.size()); }
  void drawRect(Painter& p, const Rect&) override {
    const double h = rowHeight();
    const double top = (bounds().height() - h * titles.size()) / 2;
    for (std::size_t i = 0; i < titles.size(); ++i)
      p.drawText(titles[i], {0, top + h * i, bounds().width(), h}, Font(11, FontWeight::Semibold),
                 Color::rgb(0, 122, 255), TextAlignment::Center);
  }
  // Finds the title under the finger, counting from the top of the centred block as drawRect
  // places it. With 26 titles in a bar of 520, a title is 16 high and the block starts at 52, so a
  // touch at 100 gives (100 - 52) / 16 = 3. Touches above or below the block go to the first or
  // last title.
  void touchAt(Point p) {
    const double h = rowHeight();
    // Also covers a bar without titles, where size() - 1 below would wrap round.
    if (h <= 0) return;
    const double top = (bounds().height() - h * titles.size()) / 2;
    const auto i = static_cast<std::int64_t>(
        std::clamp(std::floor((p.y - top) / h), 0.0, static_cast<double>(titles.size() - 1)));
    table->scrollToSectionIndex(i);
  }
  void touchesBegan(const std::vector<std::shared_ptr<Touch>>& t, const TouchEvent&) override {
    if (!t.empty()) touchAt(t.front()->locationInView(this));
  }
  void touchesMoved(const std::vector<std::shared_ptr<Touch>>& t, const TouchEvent&) override {
    if (!t.empty()) touchAt(t.front()->locationInView(this));
  }
  void touchesEnded(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) override {}
  void touchesCancelled(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) override {}
};

// ---- delegate defaults ---------------------------------------------------------------------------------------------

double TableViewDelegate::heightForRow(TableView& table, const IndexPath&) { return table.rowHeight(); }
double TableViewDelegate::estimatedHeightForRow(TableView& table, const IndexPath&) {
  return table.estimatedRowHeight();
}
double TableViewDelegate::heightForHeader(TableView& table, std::int64_t) { return table.sectionHeaderHeight(); }
double TableViewDelegate::heightForFooter(TableView& table, std::int64_t) { return table.sectionFooterHeight(); }

// ---- construction ----------------------------------------------------------------------------------------------------

TableView::TableView(TableViewStyle style) : style_(style) { setup(); }

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) { setup(); }

// Hands the row arrays on, so that the next table to open can fill memory that is already mapped.
TableView::~TableView() { Section::release(sections_); }

// Shared by both constructors. The two swipe recognizers end up in handleSwipe, which differs only
// by the direction flag, and they act when the gesture has ended, not while it is under way.
void TableView::setup() {
  setBackgroundColor(style_ == TableViewStyle::Grouped ? Color::rgb(239, 239, 244) : Color::white());
  setAlwaysBounceVertical(true);
  auto swipe = [this](bool left) {
    return [this, left](GestureRecognizer& g) {
      if (g.state() == GestureState::Ended) handleSwipe(g.locationInView(this), left);
    };
  };
  swipeLeft_ = std::make_shared<SwipeGestureRecognizer>(swipe(true));
  swipeLeft_->direction = SwipeLeft;
  swipeRight_ = std::make_shared<SwipeGestureRecognizer>(swipe(false));
  swipeRight_->direction = SwipeRight;
  addGestureRecognizer(swipeLeft_);
  addGestureRecognizer(swipeRight_);
}

// Reloads only when the model was loaded before. Until then nothing is asked of the data source,
// and the first layout or query loads it with whatever is set by that time.
void TableView::setDataSource(const std::shared_ptr<TableViewDataSource>& ds) {
  dataSource_ = ds;
  if (loaded_) reloadData();
}

// The same object also becomes the scroll view's delegate, so scroll events and row questions go
// to one place. It is set before the reload, which already asks the new delegate for heights.
void TableView::setDelegate(const std::shared_ptr<TableViewDelegate>& d) {
  tableDelegate_ = d;
  ScrollView::setDelegate(d);
  if (loaded_) reloadData();
}

void TableView::setRowHeight(double h) {
  rowHeight_ = h;
  if (loaded_) reloadData();
}

// Infinite, NaN and negative values become 0, which isEstimate takes as no estimate. Unlike the
// other height setters this one does not reload: rows already in the model keep their heights
// until they are built or estimated again.
void TableView::setEstimatedRowHeight(double h) { estimatedRowHeight_ = std::isfinite(h) ? std::max(0.0, h) : 0; }

void TableView::setSectionHeaderHeight(double h) {
  sectionHeaderHeight_ = h;
  if (loaded_) reloadData();
}

void TableView::setSectionFooterHeight(double h) {
  sectionFooterHeight_ = h;
  if (loaded_) reloadData();
}

// Goes in at the back, and its height moves the sections down, so the offsets are marked dirty.
// The height is read from the view's frame in ensureOffsets, while layoutVisible gives it the
// table's width.
void TableView::setTableHeaderView(std::shared_ptr<View> view) {
  if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
  tableHeaderView_ = std::move(view);
  if (tableHeaderView_) insertSubview(tableHeaderView_, 0);
  offsetsDirty_ = true;
  setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
  if (tableFooterView_) tableFooterView_->removeFromSuperview();
  tableFooterView_ = std::move(view);
  if (tableFooterView_) insertSubview(tableFooterView_, 0);
  offsetsDirty_ = true;
  setNeedsLayout();
}

void TableView::setSeparatorStyle(TableViewSeparatorStyle s) {
  separatorStyle_ = s;
  // Cells already shown are brought up to date by hand, since layoutVisible configures a cell only
  // when it first appears.
  for (auto& [path, cell] : visible_) configureCell(*cell, path);
}

void TableView::setSeparatorColor(const Color& c) {
  separatorColor_ = c;
  for (auto& [path, cell] : visible_) configureCell(*cell, path);
}

void TableView::setSeparatorInset(const EdgeInsets& inset) {
  separatorInset_ = inset;
  for (auto& [path, cell] : visible_) configureCell(*cell, path);
}

// ---- cells -----------------------------------------------------------------------------------------------------------

void TableView::registerCell(const std::string& identifier, CellFactory factory) {
  if (factory)
    factories_[identifier] = std::move(factory);
  else
    factories_.erase(identifier);
}

// Gives a pooled cell first, the one recycled last, and calls the factory only when the pool has
// none. Returns null when no factory is registered or the factory gives no cell.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
  auto pool = pool_.find(identifier);
  if (pool != pool_.end() && !pool->second.empty()) {
    auto cell = std::move(pool->second.back());
    pool->second.pop_back();
    // Called on pooled cells only; a cell fresh from the factory has nothing to reset.
    cell->prepareForReuse();
    return cell;
  }
  auto f = factories_.find(identifier);
  if (f == factories_.end()) return nullptr;
  auto cell = f->second();
  if (!cell) return nullptr;
  ++cellsCreated_;
  // The identifier names the pool the cell goes back to, so a cell without one takes the name it
  // was asked for. A name set by the factory stands, and then the cell returns to that pool.
  if (cell->reuseIdentifier().empty()) cell->setReuseIdentifier(identifier);
  return cell;
}

// For callers that cannot go on without a cell: a missing one throws. The index path plays no part
// in the choice.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier, const IndexPath&) {
  auto cell = dequeueReusableCell(identifier);
  if (!cell)
    throw std::logic_error("unable to dequeue a cell with identifier " + identifier +
                           " - register a class or a factory for the identifier");
  return cell;
}

// Sets what depends on the table and the row rather than on the data source, so it has to be
// called whenever a cell is given a row. The selected state comes from selected_, which is how a
// selected row that scrolled away looks selected again on its return.
void TableView::configureCell(TableViewCell& cell, const IndexPath& path) {
  cell.setSeparatorStyle(separatorStyle_ == TableViewSeparatorStyle::SingleLine, separatorColor_, separatorInset_);
  cell.setSelected(selected_.count(path) > 0);
}

// Takes a cell out of use: clears its touch and delete state, tells the delegate, then removes it
// from the view and pools it. The caller takes the cell out of visible_ itself; nothing here
// touches that map.
void TableView::recycle(const std::shared_ptr<TableViewCell>& cell, const IndexPath& path, bool fade) {
  cell->setHighlighted(false);
  cell->hideDeleteConfirmation();
  if (auto d = tableDelegate()) d->didEndDisplayingCell(*this, *cell, path);
  auto weakSelf = foundation::weak_this(this);
  // Can run after a fade, when the table may be gone. The weak reference is checked for that,
  // while the cell is held strongly so that it leaves its superview in any case. Cells without an
  // identifier are not pooled, because nothing could ask for them.
  auto finish = [weakSelf, cell] {
    cell->removeFromSuperview();
    auto self = weakSelf.lock();
    if (!self || cell->reuseIdentifier().empty()) return;
    auto& pool = self->pool_[cell->reuseIdentifier()];
    if (pool.size() < kPoolLimit) pool.push_back(cell);
  };
  if (!fade) {
    finish();
    return;
  }
  View::animate(kFadeSeconds, [&] { cell->setAlpha(0); }, [finish](bool) { finish(); });
}

// ---- heights and offsets ---------------------------------------------------------------------------------------------

TableView::Section TableView::buildSection(std::int64_t s, std::int64_t rows) {
  // A negative row count from the data source counts as no rows.
  Section sec = Section::withRoomFor(static_cast<std::size_t>(std::max<std::int64_t>(0, rows)));
  auto d = tableDelegate();
  auto ds = dataSource();
  // The height used when the delegate or the table answers with a negative one. A title comes
  // first and gives 28, then a delegate view gives its own frame height, and last comes the
  // spacing of the table's style.
  auto automatic = [&](bool header) {
    const auto title = ds ? (header ? ds->titleForHeader(*this, s) : ds->titleForFooter(*this, s)) : std::nullopt;
    if (title) return kAutomaticSectionHeight;
    if (d) {
      if (auto v = header ? d->viewForHeader(*this, s) : d->viewForFooter(*this, s))
        return v->frame().height() > 0 ? v->frame().height() : kAutomaticSectionHeight;
    }
    return style_ == TableViewStyle::Grouped ? kGroupedSpacing : 0.0;
  };
  // Without a delegate the table's own values apply; the delegate's default answers lead to the
  // same values.
  double hh = d ? d->heightForHeader(*this, s) : sectionHeaderHeight_;
  double fh = d ? d->heightForFooter(*this, s) : sectionFooterHeight_;
  sec.headerHeight = hh < 0 ? automatic(true) : sane(hh);
  sec.footerHeight = fh < 0 ? automatic(false) : sane(fh);
  const auto n = static_cast<std::size_t>(std::max<std::int64_t>(0, rows));
  // The arrays come empty, so resize fills them with zeros: each row starts at height 0 and
  // unmeasured.
  sec.heights.resize(n);
  sec.measured.resize(n);
  double* heights = sec.heights.data();
  char* measured = sec.measured.data();
  // One index path whose row moves, not a new one for each call: a long list without estimates makes two calls a
  // row as it opens, and a path made afresh for each call took two thirds of the time they add (bench_table).
  IndexPath path{s, 0};
  for (std::size_t r = 0; r < n; ++r) {
    path.row = static_cast<std::int64_t>(r);
    const double est = d ? d->estimatedHeightForRow(*this, path) : estimatedRowHeight_;
    // A row with an estimate is left unmeasured and its real height is asked for when needed. A
    // row without one is measured now, since the content height has to start from something, so
    // such a list pays for all its rows on opening.
    if (isEstimate(est)) {
      heights[r] = est;
    } else {
      heights[r] = ownHeight(d ? d->heightForRow(*this, path) : rowHeight_);
      measured[r] = 1;
    }
  }
  return sec;
}

// Throws the model away and asks the data source for everything again. Positions are not worked
// out here, only marked dirty, and shown cells are not touched; reloadData takes care of those.
void TableView::reloadModel() {
  // Set before the data source is asked: numberOfSections and numberOfRows load the model when
  // this is false, so a data source that calls them from its answers would start the reload again.
  loaded_ = true;
  // The old arrays are handed back before the new sections are built, so that buildSection can
  // take them straight up again.
  Section::release(sections_);
  auto ds = dataSource();
  const std::int64_t n = ds ? std::max<std::int64_t>(0, ds->numberOfSections(*this)) : 0;
  sections_.reserve(n);
  for (std::int64_t s = 0; s < n; ++s) sections_.push_back(buildSection(s, ds->numberOfRows(*this, s)));
  offsetsDirty_ = true;
  // The index bar.
  auto titles = ds ? ds->sectionIndexTitles(*this) : std::vector<std::string>{};
  if (titles.empty()) {
    if (indexBar_) indexBar_->removeFromSuperview();
    indexBar_.reset();
  } else {
    if (!indexBar_) {
      indexBar_ = std::make_shared<IndexBar>(this);
      addSubview(indexBar_);
    }
    indexBar_->titles = std::move(titles);
    indexBar_->setNeedsDisplay();
  }
}

// Replaces a row's estimate by its real height, once. The indices must be valid; they are not
// checked. Positions stay as they are until the next ensureOffsets, so callers that go on to use
// them have to call that first.
void TableView::measure(std::int64_t s, std::int64_t r) {
  Section& sec = sections_[s];
  if (sec.measured[r]) return;
  auto d = tableDelegate();
  const double h = ownHeight(d ? d->heightForRow(*this, {s, r}) : rowHeight_);
  sec.measured[r] = 1;
  if (h != sec.heights[r]) {
    sec.heights[r] = h;
    // The row's own top does not move, only those after it. With rows of 44, row 2 growing to 60
    // leaves tops 0, 44 and 88 and makes the next one 148. The smaller mark wins, so an earlier
    // change further up is not lost.
    sec.dirtyFrom = std::min<std::size_t>(sec.dirtyFrom, r + 1);
    offsetsDirty_ = true;
  }
}

// Brings every position up to date, loading the model first if need be. The methods that turn rows
// into positions or back begin here. The walk passes all sections, but fixTops returns at once for
// those whose heights did not change.
void TableView::ensureOffsets() {
  if (!loaded_) reloadModel();
  if (!offsetsDirty_) return;
  // Cleared before setContentSize below, so that a nested call from there returns at once; by then
  // the tops are already set.
  offsetsDirty_ = false;
  double y = tableHeaderView_ ? sane(tableHeaderView_->frame().height()) : 0;
  for (auto& sec : sections_) {
    sec.fixTops();
    sec.top = y;
    y += sec.height();
  }
  if (tableFooterView_) y += sane(tableFooterView_->frame().height());
  contentHeight_ = y;
  setContentSize({bounds().width(), contentHeight_});
}

// Top of a row in content coordinates. Neither index is checked, so callers test them first.
double TableView::rowTop(std::int64_t s, std::int64_t r) {
  ensureOffsets();
  const Section& sec = sections_[s];
  return sec.top + sec.headerHeight + sec.tops[r];
}

// Loads the model on first use, so counts can be asked for before the first layout. The const_cast
// allows that from a const method.
std::int64_t TableView::numberOfSections() const {
  if (!loaded_) const_cast<TableView*>(this)->reloadModel();
  return static_cast<std::int64_t>(sections_.size());
}

std::int64_t TableView::numberOfRows(std::int64_t section) const {
  if (!loaded_) const_cast<TableView*>(this)->reloadModel();
  return section >= 0 && section < numberOfSections() ? sections_[section].rows() : 0;
}

// ---- geometry --------------------------------------------------------------------------------------------------------

Rect TableView::rectForSection(std::int64_t s) {
  // Like the other rect methods here, answers in content coordinates and gives an empty rect for a
  // place that does not exist. Rows that were not measured yet count with their estimates, so the
  // answer can change as they come into view.
  ensureOffsets();
  if (s < 0 || s >= numberOfSections()) return {};
  return {0, sections_[s].top, bounds().width(), sections_[s].height()};
}

Rect TableView::rectForRow(const IndexPath& p) {
  ensureOffsets();
  if (p.section < 0 || p.section >= numberOfSections() || p.row < 0 || p.row >= sections_[p.section].rows()) return {};
  return {0, rowTop(p.section, p.row), bounds().width(), sections_[p.section].heights[p.row]};
}

Rect TableView::rectForHeaderInSection(std::int64_t s) {
  ensureOffsets();
  if (s < 0 || s >= numberOfSections()) return {};
  return {0, sections_[s].top, bounds().width(), sections_[s].headerHeight};
}

Rect TableView::rectForFooterInSection(std::int64_t s) {
  ensureOffsets();
  if (s < 0 || s >= numberOfSections()) return {};
  const Section& sec = sections_[s];
  return {0, sec.top + sec.headerHeight + sec.rowsHeight(), bounds().width(), sec.footerHeight};
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) {
  ensureOffsets();
  if (p.x < 0 || p.x >= bounds().width() || sections_.empty()) return std::nullopt;
  // Finds the first section that starts below the point and steps back one, which gives the last
  // section that starts at or above it. At the beginning there is nothing to step back to: the
  // point lies above the first section.
  auto it = std::upper_bound(sections_.begin(), sections_.end(), p.y,
                             [](double y, const Section& s) { return y < s.top; });
  if (it == sections_.begin()) return std::nullopt;
  const auto s = static_cast<std::int64_t>(it - sections_.begin()) - 1;
  const Section& sec = sections_[s];
  const double y = p.y - sec.top - sec.headerHeight;
  // Points on a section's header or footer belong to no row.
  if (y < 0 || y >= sec.rowsHeight()) return std::nullopt;
  // Same step back among the rows. With tops 0, 44, 88 a y of 50 finds 88 at place 2 and so row 1;
  // a y of exactly 44 is row 1 as well, since a row owns its top edge and not its bottom one.
  auto row = std::upper_bound(sec.tops.begin(), sec.tops.end(), y) - sec.tops.begin() - 1;
  // Skip rows of no height.
  while (row + 1 < sec.rows() && sec.heights[row] <= 0) ++row;
  return IndexPath{s, row};
}

// Lists the rows that overlap the rect from top to bottom, jumping to the first by binary search
// instead of walking the list. The x range is ignored. A rect of no height still matches the row
// it cuts through, so a caller that wants none for an empty rect has to test for it, as
// layoutVisible does.
std::vector<IndexPath> TableView::indexPathsForRowsInRect(const Rect& rect) {
  std::vector<IndexPath> out;
  ensureOffsets();
  const Rect r = rect.standardized();
  if (sections_.empty() || r.height() < 0) return out;
  auto it = std::upper_bound(sections_.begin(), sections_.end(), r.minY(),
                             [](double y, const Section& s) { return y < s.top; });
  // A rect that begins above the first section starts with section 0.
  auto s = static_cast<std::int64_t>(std::max<std::ptrdiff_t>(0, it - sections_.begin() - 1));
  for (; s < numberOfSections(); ++s) {
    const Section& sec = sections_[s];
    if (sec.top >= r.maxY()) break;
    const double base = sec.top + sec.headerHeight;
    // Gives -1 when the rect begins above the rows of this section, which the loop raises to 0.
    auto row = std::upper_bound(sec.tops.begin(), sec.tops.end(), r.minY() - base) - sec.tops.begin() - 1;
    for (row = std::max<std::ptrdiff_t>(row, 0); row < sec.rows(); ++row) {
      const double top = base + sec.tops[row];
      if (top >= r.maxY()) break;
      // Rows that only touch the rect are left out. With rows of 44 a rect from 44 to 88 holds row
      // 1 alone: row 0 ends at 44 and row 2 starts at 88. Rows of no height get no cell.
      if (top + sec.heights[row] > r.minY() && sec.heights[row] > 0) out.push_back({s, row});
    }
  }
  return out;
}

// Finds shown cells only; a row out of view gives null, so the callers here test the result.
std::shared_ptr<TableViewCell> TableView::cellForRow(const IndexPath& p) const {
  auto it = visible_.find(p);
  return it == visible_.end() ? nullptr : it->second;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
  for (const auto& [path, c] : visible_)
    if (c.get() == &cell) return path;
  return std::nullopt;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
  std::vector<std::shared_ptr<TableViewCell>> out;
  out.reserve(visible_.size());
  for (const auto& [path, c] : visible_) out.push_back(c);
  return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
  std::vector<IndexPath> out;
  out.reserve(visible_.size());
  for (const auto& [path, c] : visible_) out.push_back(path);
  return out;
}

std::shared_ptr<View> TableView::headerViewForSection(std::int64_t s) const {
  auto it = headers_.find(s);
  return it == headers_.end() ? nullptr : it->second;
}

std::shared_ptr<View> TableView::footerViewForSection(std::int64_t s) const {
  auto it = footers_.find(s);
  return it == footers_.end() ? nullptr : it->second;
}

void TableView::scrollToRow(const IndexPath& p, TableViewScrollPosition position, bool animated) {
  ensureOffsets();
  if (p.section < 0 || p.section >= numberOfSections()) return;
  // Row 0 of a section without rows is allowed and stands for the section itself; any other
  // missing row does nothing.
  const bool hasRow = p.row >= 0 && p.row < sections_[p.section].rows();
  if (!hasRow && p.row != 0) return;
  // Rows coming into view get their real heights, which can move the target; repeat until it stays put.
  for (int pass = 0; pass < 10; ++pass) {
    if (hasRow) measure(p.section, p.row);
    const Rect r = hasRow ? rectForRow(p) : rectForSection(p.section);
    const Rect b = bounds();
    const EdgeInsets in = contentInset();
    auto pos = position;
    // None means to move no further than needed: a row above the view goes to the top, one below
    // it to the bottom, and one in full view leaves the offset where it is.
    if (pos == TableViewScrollPosition::None) {
      if (r.minY() < b.y() + in.top)
        pos = TableViewScrollPosition::Top;
      else if (r.maxY() > b.maxY() - in.bottom)
        pos = TableViewScrollPosition::Bottom;
    }
    const double y = offsetShowing(r, pos);
    if (animated) {
      setContentOffset({b.x(), y}, true);
      // The rows the animation brings into view get their real heights, which move the row: the animation follows
      // it, and lands on it at its end, however far it goes and however many rows on the way were estimated.
      if (hasRow && isAnimatingScroll()) rowScroll_ = RowScroll{p, pos};
      return;
    }
    setContentOffset({b.x(), y});
    // For a row, settled means that no height changed since the offsets were worked out and the
    // row is still where the scroll aimed.
    if (!offsetsDirty_ && nearlyEqual(rectForRow(p).y(), r.y())) break;
  }
}

// The content offset that shows a rect at the given position, kept within the scroll range. In a
// view of 600 with a top inset of 64, a row from 1000 to 1044 gives 936 for Top, 1022 - 64 - 268 =
// 690 for Middle and 1044 - 64 - 536 = 444 for Bottom.
double TableView::offsetShowing(const Rect& r, TableViewScrollPosition position) {
  const Rect b = bounds();
  const EdgeInsets in = contentInset();
  const double visibleH = b.height() - in.top - in.bottom;
  double y = b.y();
  switch (position) {
    case TableViewScrollPosition::Top: y = r.minY() - in.top; break;
    case TableViewScrollPosition::Middle: y = r.midY() - in.top - visibleH / 2; break;
    case TableViewScrollPosition::Bottom: y = r.maxY() - in.top - visibleH; break;
    case TableViewScrollPosition::None: break;
  }
  const Point lo = minimumContentOffset(), hi = maximumContentOffset();
  // Content shorter than the view can have a maximum below the minimum, and std::clamp needs its
  // bounds in order; the minimum wins then.
  return std::clamp(y, lo.y, std::max(lo.y, hi.y));
}

bool TableView::holdsRow(const IndexPath& p) {
  return p.section >= 0 && p.section < numberOfSections() && p.row >= 0 && p.row < sections_[p.section].rows();
}

// Finishes an animated scrollToRow with an unanimated one, which repeats its passes until the
// row's place is settled. An animation that did not reach its end just forgets the target.
void TableView::scrollAnimationDidEnd(bool reached) {
  ScrollView::scrollAnimationDidEnd(reached);
  // Taken out first, so that the layouts the last scroll causes do not try to steer an animation
  // that is over. The row is checked again because the list may have changed under way.
  const auto target = std::exchange(rowScroll_, std::nullopt);
  if (reached && target && holdsRow(target->path)) scrollToRow(target->path, target->position, false);
}

// ---- laying out the visible part ---------------------------------------------------------------------------------------

void TableView::layoutSubviews() {
  ScrollView::layoutSubviews();
  layoutVisible();
}

// Scrolling comes through here, so cells are swapped as the offset moves and not at the next
// layout pass.
void TableView::contentOffsetDidChange() { layoutVisible(); }

void TableView::boundsSizeDidChange() {
  ScrollView::boundsSizeDidChange();
  offsetsDirty_ = true;
}

// Makes what is shown match the model and the bounds: measures the rows in view, recycles cells
// that left, asks for new ones, then places the header and footer views and the index bar. It
// changes nothing in selection or highlight, and cells that stay in view are only moved.
void TableView::layoutVisible() {
  // Setting the content size and calling the delegate or data source can lead back here, while
  // paths and visible_ are in use; the nested call does nothing.
  if (inLayout_) return;
  inLayout_ = true;
  // Clears the flag on leaving by exception too. The data source's cellForRow can throw, as
  // dequeueReusableCell does for an unknown identifier, and a flag left set would stop all later
  // layouts.
  struct Guard {
    bool& flag;
    ~Guard() { flag = false; }
  } guard{inLayout_};

  ensureOffsets();
  const Rect b = bounds();
  // Rows coming into view get their real heights first; that can change what is in view, so repeat until stable.
  std::vector<IndexPath> paths;
  // Say rows estimated at 100 measure 40 in a view of 600 at offset 0. The first pass measures 6
  // rows, which now take 240; the second measures 4 more; the sixth finds nothing new and ends the
  // loop. The limit of 8 bounds the work in one layout.
  for (int pass = 0; pass < 8; ++pass) {
    paths = b.isEmpty() ? std::vector<IndexPath>{} : indexPathsForRowsInRect(b);
    bool changed = false;
    for (const auto& p : paths)
      if (!sections_[p.section].measured[p.row]) {
        measure(p.section, p.row);
        changed = true;
      }
    if (!changed) break;
    ensureOffsets();
  }

  // Cells that left the view go back to the pool.
  std::set<IndexPath> wanted(paths.begin(), paths.end());
  // Runs before new cells are asked for, so that a row coming in can take the cell of a row that
  // just went out.
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    // The cell and path are copied because the erase frees the entry they live in, and recycle
    // still needs them.
    auto cell = it->second;
    const IndexPath path = it->first;
    it = visible_.erase(it);
    recycle(cell, path, false);
  }

  auto ds = dataSource();
  auto d = tableDelegate();
  for (const auto& p : paths) {
    const Rect frame{0, rowTop(p.section, p.row), b.width(), sections_[p.section].heights[p.row]};
    auto it = visible_.find(p);
    if (it != visible_.end()) {
      it->second->setFrame(frame);
      continue;
    }
    std::shared_ptr<TableViewCell> cell = ds ? ds->cellForRow(*this, p) : nullptr;
    // A data source that gives no cell gets an empty row rather than a hole.
    if (!cell) cell = std::make_shared<TableViewCell>();
    // The same cell may not show two rows: a data source handing out a shown cell again gets it moved.
    for (auto other = visible_.begin(); other != visible_.end(); ++other)
      if (other->second == cell) {
        visible_.erase(other);
        break;
      }
    visible_[p] = cell;
    cell->setFrame(frame);
    // Before willDisplayCell, so that what the delegate changes on the cell stands.
    configureCell(*cell, p);
    // Rows go below section headers, the index bar and the scroll indicators.
    if (cell->superview().get() != this) insertSubview(cell, 0);
    if (d) d->willDisplayCell(*this, *cell, p);
  }

  if (tableHeaderView_) {
    Rect f = tableHeaderView_->frame();
    tableHeaderView_->setFrame({0, 0, b.width(), f.height()});
  }
  if (tableFooterView_) {
    Rect f = tableFooterView_->frame();
    // Set at the content's end, which was fixed by ensureOffsets above with the same frame height.
    tableFooterView_->setFrame({0, contentHeight_ - f.height(), b.width(), f.height()});
  }
  updateSectionViews(b);
  layoutIndexBar();
  // Heights measured during this layout may have moved the row being scrolled to, so the running
  // animation gets its new place. When the row no longer exists the target is dropped and the
  // animation goes on to where it was headed.
  if (rowScroll_ && isAnimatingScroll()) {
    if (holdsRow(rowScroll_->path))
      retargetScrollAnimation({b.x(), offsetShowing(rectForRow(rowScroll_->path), rowScroll_->position)});
    else
      rowScroll_.reset();
  }
}

// The delegate's view wins over the data source's title. Null means the section shows nothing
// there, even though it may still take up height.
std::shared_ptr<View> TableView::makeSectionView(std::int64_t s, bool header) {
  auto d = tableDelegate();
  if (d)
    if (auto v = header ? d->viewForHeader(*this, s) : d->viewForFooter(*this, s)) return v;
  auto ds = dataSource();
  if (!ds) return nullptr;
  const auto title = header ? ds->titleForHeader(*this, s) : ds->titleForFooter(*this, s);
  if (!title) return nullptr;
  return std::make_shared<SectionTitleView>(*title, style_ == TableViewStyle::Grouped);
}

// Places the header and footer views of the sections in view, makes those that are missing and
// removes the rest. Views are kept by section index and are not pooled. It relies on tops that are
// up to date, which layoutVisible sees to.
void TableView::updateSectionViews(const Rect& visible) {
  std::set<std::int64_t> shownHeaders, shownFooters;
  auto place = [&](std::map<std::int64_t, std::shared_ptr<View>>& views, std::set<std::int64_t>& shown,
                   std::int64_t s, Rect r, bool header) {
    // Leaving here without marking the section as shown is what makes drop remove its view below.
    if (r.height() <= 0 || r.maxY() <= visible.minY() || r.minY() >= visible.maxY()) return;
    auto it = views.find(s);
    if (it == views.end()) {
      auto v = makeSectionView(s, header);
      if (!v) return;
      it = views.emplace(s, v).first;
    }
    shown.insert(s);
    it->second->setFrame(r);
    // Above the rows (which are inserted at the back), below the index bar and the scroll indicators.
    if (it->second->superview().get() != this)
      insertSubviewBelow(it->second, indexBar_ ? std::shared_ptr<View>(indexBar_)
                                               : verticalScrollIndicator().shared_from_this());
  };
  // Starts at the section that reaches into the top of the view, which is also the one whose
  // header may be pinned.
  auto it = std::upper_bound(sections_.begin(), sections_.end(), visible.minY(),
                             [](double y, const Section& s) { return y < s.top; });
  auto s = static_cast<std::int64_t>(std::max<std::ptrdiff_t>(0, it - sections_.begin() - 1));
  // Pinned headers stop below the top inset, not at the edge of the bounds.
  const double pinTop = visible.minY() + contentInset().top;
  for (; s < numberOfSections() && sections_[s].top < visible.maxY(); ++s) {
    const Section& sec = sections_[s];
    Rect header{0, sec.top, visible.width(), sec.headerHeight};
    if (style_ == TableViewStyle::Plain) {
      // A plain table keeps the header of the top section pinned until the section's end pushes it away.
      const double end = sec.top + sec.headerHeight + sec.rowsHeight() - sec.headerHeight;
      // A header of 28 at 100 with 440 of rows below it may go down to 540. With the pin line at
      // 200 it sits at 200; at 560 it stays at 540, so its lower edge keeps to the end of the rows
      // at 568 and it slides out with them. The outer max keeps it from rising above its own
      // place.
      header.origin.y = std::max(sec.top, std::min(pinTop, end));
    }
    place(headers_, shownHeaders, s, header, true);
    place(footers_, shownFooters, s, rectForFooterInSection(s), false);
  }
  auto drop = [](std::map<std::int64_t, std::shared_ptr<View>>& views, const std::set<std::int64_t>& shown) {
    for (auto v = views.begin(); v != views.end();) {
      if (shown.count(v->first)) {
        ++v;
        continue;
      }
      v->second->removeFromSuperview();
      v = views.erase(v);
    }
  };
  drop(headers_, shownHeaders);
  drop(footers_, shownFooters);
}

void TableView::layoutIndexBar() {
  if (!indexBar_) return;
  const Rect b = bounds();
  const EdgeInsets in = contentInset();
  // The bar lives in the scrolling content, so it stays still on screen only because each layout
  // moves it along with the bounds.
  indexBar_->setFrame({b.maxX() - kIndexBarWidth, b.y() + in.top, kIndexBarWidth, b.height() - in.top - in.bottom});
  // Put back in its place only when it is not already third from the front, so that ordinary
  // scrolling does not reorder the subviews.
  if (subviews().size() < 3 || subviews()[subviews().size() - 3] != indexBar_)
    insertSubviewBelow(indexBar_, verticalScrollIndicator().shared_from_this());
}

std::shared_ptr<View> TableView::sectionIndexView() const { return indexBar_; }

bool TableView::dragShouldBegin(Point translation) const {
  if (indexBar_) {
    // Where the finger went down, which is its present place less the way it has moved. A finger
    // now at x 300 after moving by -8 went down at 308, inside a bar that starts at 304, and the
    // drag is left to the bar.
    const Point start = panGestureRecognizer().locationInView(this) - translation;
    if (indexBar_->frame().contains(start)) return false;
  }
  return ScrollView::dragShouldBegin(translation);
}

// The data source decides which section a title stands for, so there may be fewer titles than
// sections. Several titles can lead to the same section, and an answer out of range is ignored.
void TableView::scrollToSectionIndex(std::int64_t index) {
  auto ds = dataSource();
  if (!ds || !indexBar_ || index < 0 || index >= static_cast<std::int64_t>(indexBar_->titles.size())) return;
  const std::int64_t s = ds->sectionForSectionIndexTitle(*this, indexBar_->titles[index], index);
  if (s < 0 || s >= numberOfSections()) return;
  // A scroll still under way would go on moving the offset after the jump.
  stopScrolling();
  const double y = rectForSection(s).y() - contentInset().top;
  const Point lo = minimumContentOffset(), hi = maximumContentOffset();
  setContentOffset({contentOffset().x, std::clamp(y, lo.y, std::max(lo.y, hi.y))});
}

// ---- reloads and updates -------------------------------------------------------------------------------------------

void TableView::reloadData() {
  // A row under a finger stays pressed when the reload keeps a row there: lists reload whenever the data behind
  // them changes, and that can fall between the two halves of a tap.
  const std::optional<IndexPath> pressed = highlighted_;
  // Comes first because it finds the cell with the delete button through visible_, which is
  // emptied next.
  endSwipeEditing();
  // The cells go to the pool before the layout below asks for new ones, so a reload can mostly
  // reuse them.
  for (auto& [path, cell] : visible_) recycle(cell, path, false);
  visible_.clear();
  for (auto* views : {&headers_, &footers_}) {
    for (auto& [s, v] : *views) v->removeFromSuperview();
    views->clear();
  }
  selected_.clear();
  highlighted_.reset();
  rowScroll_.reset();  // the row scrolled to may hold other content now
  reloadModel();
  ensureOffsets();
  // Keep the offset within the new content unless a finger holds it.
  if (!isDragging()) {
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    const Point o = contentOffset();
    const Point c{std::clamp(o.x, lo.x, std::max(lo.x, hi.x)), std::clamp(o.y, lo.y, std::max(lo.y, hi.y))};
    if (c != o) setContentOffset(c);
  }
  // The cells exist from here on, so the pressed row can be highlighted again only after this.
  layoutVisible();
  if (pressed) keepPressed(*pressed);
}

// Restores the highlight at a row if the table still has it. The table goes by highlighted_ when
// the touch ends, so this is also what lets the tap go on to select; the row may have no cell at
// the moment.
void TableView::keepPressed(const IndexPath& p) {
  if (p.section < 0 || p.section >= numberOfSections() || p.row < 0 || p.row >= numberOfRows(p.section)) return;
  highlighted_ = p;
  if (auto cell = cellForRow(p)) cell->setHighlighted(true);
}

// Like the five calls after it, packs its arguments into an Update and leaves it to applyNow
// whether that takes effect at once or waits for the open batch. The data source must already
// answer with the new counts when it takes effect.
void TableView::reloadSections(const std::set<std::int64_t>& sections, TableViewRowAnimation animation) {
  Update u;
  u.reloadSections = sections;
  u.animation = animation;
  applyNow(std::move(u));
}

void TableView::reloadRows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation) {
  Update u;
  u.reloadRows.insert(rows.begin(), rows.end());
  u.animation = animation;
  applyNow(std::move(u));
}

void TableView::insertRows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation) {
  Update u;
  u.insertRows.insert(rows.begin(), rows.end());
  u.animation = animation;
  applyNow(std::move(u));
}

void TableView::deleteRows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation) {
  Update u;
  u.deleteRows.insert(rows.begin(), rows.end());
  u.animation = animation;
  applyNow(std::move(u));
}

void TableView::insertSections(const std::set<std::int64_t>& sections, TableViewRowAnimation animation) {
  Update u;
  u.insertSections = sections;
  u.animation = animation;
  applyNow(std::move(u));
}

void TableView::deleteSections(const std::set<std::int64_t>& sections, TableViewRowAnimation animation) {
  Update u;
  u.deleteSections = sections;
  u.animation = animation;
  applyNow(std::move(u));
}

// Batches can be nested: the outermost call opens the collection and inner ones add to it. The
// data source is not asked for anything until the matching last endUpdates.
void TableView::beginUpdates() {
  if (updateDepth_++ == 0) pending_ = std::make_unique<Update>();
}

void TableView::endUpdates() {
  if (updateDepth_ == 0) return;
  if (--updateDepth_ > 0) return;
  // Taken out before it is applied, with the depth already at 0, so a change made from a callback
  // during the update does not join the batch being applied.
  auto u = std::move(pending_);
  if (u) applyUpdate(*u);
}

// In a nested batch the wish is noted in the shared collection and holds for the whole of it once
// the outermost call ends. A call without an open batch does nothing.
void TableView::endUpdatesKeepingRowsInView() {
  if (updateDepth_ == 0) return;
  if (pending_) pending_->keepRowsInView = true;
  endUpdates();
}

// The row to hold still during an update, with the distance from the content offset to its top.
// The distance is negative for a row partly scrolled out: a top of 480 at offset 500 gives -20.
// Rows that are deleted or reloaded cannot serve, nor can rows in such sections.
std::optional<std::pair<IndexPath, double>> TableView::anchorRow(const Update& u) {
  // The lowest such row: a list that grows at its top may have fixed rows above the growth (a heading), and those
  // give way.
  const auto shown = indexPathsForRowsInRect(bounds());
  for (auto p = shown.rbegin(); p != shown.rend(); ++p)
    if (!u.deleteSections.count(p->section) && !u.reloadSections.count(p->section) && !u.deleteRows.count(*p) &&
        !u.reloadRows.count(*p))
      return std::make_pair(*p, rowTop(p->section, p->row) - contentOffset().y);
  return std::nullopt;
}

// Inside a batch the change is only added to it; outside one it is a batch of its own.
void TableView::applyNow(Update update) {
  if (updateDepth_ > 0 && pending_) {
    pending_->merge(update);
    return;
  }
  applyUpdate(update);
}

// What an update makes of the sections, worked out before anything shown changes.
struct TableView::UpdatePlan {
  std::int64_t oldCount = 0, newCount = 0;
  // Old section → new section, and old row → new row for each kept section (-1: gone or rebuilt).
  std::vector<std::int64_t> sectionMap;
  std::vector<std::vector<std::int64_t>> rowMap;
  // For a section that only gained rows (no row of it deleted): the new rows' places, ascending, instead of a map
  // of all its rows (a long list growing at its top pays for the new rows only).
  std::vector<std::optional<std::vector<std::int64_t>>> gainedOnly;
  std::vector<Section> next;
  // Places in the new list. Used to fade in the cells of these rows once they are laid out.
  std::set<IndexPath> fresh;  // new rows that get new cells (inserted or reloaded)

  void allFresh(std::int64_t section, std::int64_t rows) {
    for (std::int64_t r = 0; r < rows; ++r) fresh.insert({section, r});
  }
};

namespace {

// Smaller than any row, so a lower_bound with it finds the first path of a section, even one with
// a negative row, which the range check in planKeptSection then turns down.
constexpr std::int64_t kBeforeFirstRow = std::numeric_limits<std::int64_t>::min();

// An old row's place once the new rows (ascending places) went in around it.
std::int64_t rowAfterInserts(std::int64_t row, const std::vector<std::int64_t>& inserted) {
  // Adds one for each new row at or before the place reached so far, which is why the places have
  // to ascend. Old row 1 with new rows at 0 and 2 goes to 2 and then to 3: the new order is new,
  // old 0, new, old 1.
  for (const std::int64_t at : inserted) row += at <= row;
  return row;
}

}  // namespace

// Order matters here. The plan is finished before anything shown changes, so a batch that does not
// fit can still fall back to a reload. Then the shown cells and the selection are moved, the new
// sections take over, and the offset is settled before layoutVisible asks for cells.
void TableView::applyUpdate(Update& u) {
  if (!loaded_) {
    // Nothing shown yet: the next layout loads everything afresh.
    reloadModel();
    setNeedsLayout();
    return;
  }
  // Worked out before the plan, while the old rows and offset are still those on screen.
  const auto anchor = u.keepRowsInView ? anchorRow(u) : std::nullopt;
  UpdatePlan plan;
  if (!planUpdate(u, plan)) {
    // The data source's counts do not fit the changes: show what it has now.
    reloadData();
    return;
  }
  // The swiped row is not carried over to the new places, so its delete button is put away.
  endSwipeEditing();
  const std::optional<IndexPath> pressed = highlighted_ ? mapPath(u, plan, *highlighted_) : std::nullopt;
  highlighted_.reset();
  const bool fade = u.animation != TableViewRowAnimation::None;
  if (rowScroll_) {
    if (auto to = mapPath(u, plan, rowScroll_->path))
      rowScroll_->path = *to;
    else
      rowScroll_.reset();
  }
  moveShownRows(u, plan, fade);
  Section::release(sections_);
  sections_ = std::move(plan.next);
  // Has to run after the new sections are in place, since it works on sections_, and before the
  // offsets are summed, since it sets the heights of new rows.
  estimateUnmeasuredRows();
  offsetsDirty_ = true;
  ensureOffsets();
  if (anchor) keepAnchorInPlace(u, plan, *anchor);
  clampContentOffset();
  layoutVisible();
  if (pressed) keepPressed(*pressed);
  // Last, because new rows get their cells only in the layout above.
  if (fade) fadeInRows(plan.fresh);
}

// Compares the batch with what the data source now says and builds the new sections into the plan.
// Returns false when the counts do not fit; the plan may be half filled by then and must be
// dropped. The table's own sections are only read.
bool TableView::planUpdate(const Update& u, UpdatePlan& plan) {
  auto ds = dataSource();
  plan.oldCount = numberOfSections();
  plan.newCount = ds ? std::max<std::int64_t>(0, ds->numberOfSections(*this)) : 0;
  std::vector<std::int64_t> survivors;
  for (std::int64_t s = 0; s < plan.oldCount; ++s)
    if (!u.deleteSections.count(s)) survivors.push_back(s);
  const bool insertsInRange = std::all_of(u.insertSections.begin(), u.insertSections.end(),
                                          [&](std::int64_t s) { return s >= 0 && s < plan.newCount; });
  // The sections that stay and the new ones have to add up exactly. This also guarantees that the
  // loop below finds a survivor for each place that is not an insertion. Without a data source the
  // new count is 0, so the loop does not run.
  if (static_cast<std::int64_t>(survivors.size() + u.insertSections.size()) != plan.newCount || !insertsInRange)
    return false;

  plan.sectionMap.assign(plan.oldCount, -1);
  plan.rowMap.resize(plan.oldCount);
  plan.gainedOnly.resize(plan.oldCount);
  plan.next.reserve(plan.newCount);
  std::size_t nextSurvivor = 0;
  for (std::int64_t s = 0; s < plan.newCount; ++s) {
    const std::int64_t rows = std::max<std::int64_t>(0, ds->numberOfRows(*this, s));
    if (u.insertSections.count(s)) {
      plan.next.push_back(buildSection(s, rows));
      plan.allFresh(s, rows);
      continue;
    }
    // Survivors fill the places between the insertions in their old order. Of 3 sections, deleting
    // 1 and inserting at 0 puts old 0 at place 1 and old 2 at place 2, so sectionMap is 1, -1, 2.
    const std::int64_t old = survivors[nextSurvivor++];
    plan.sectionMap[old] = s;
    if (u.reloadSections.count(old)) {
      plan.next.push_back(buildSection(s, rows));
      plan.allFresh(s, rows);
      continue;
    }
    if (!planKeptSection(u, plan, old, s, rows)) return false;
  }
  return true;
}

// Plans a section that is neither new nor reloaded: its rows carry their heights along, so rows
// that were measured are not asked about again. Old rows less deleted plus inserted must equal the
// data source's count; 10 rows with 2 deleted and 3 inserted need exactly 11.
bool TableView::planKeptSection(const Update& u, UpdatePlan& plan, std::int64_t old, std::int64_t s,
                                std::int64_t rows) {
  const Section& was = sections_[old];
  std::vector<std::int64_t> inserted;
  for (auto p = u.insertRows.lower_bound({s, kBeforeFirstRow}); p != u.insertRows.end() && p->section == s; ++p)
    inserted.push_back(p->row);
  // A section that loses no row keeps its old rows in runs between the new ones.
  const auto firstDeleted = u.deleteRows.lower_bound({old, kBeforeFirstRow});
  const bool onlyGains = firstDeleted == u.deleteRows.end() || firstDeleted->section != old;
  std::vector<std::int64_t> kept;
  if (!onlyGains) {
    kept.reserve(static_cast<std::size_t>(was.rows()));
    for (std::int64_t r = 0; r < was.rows(); ++r)
      if (!u.deleteRows.count({old, r})) kept.push_back(r);
  }
  const std::int64_t keptCount = onlyGains ? was.rows() : static_cast<std::int64_t>(kept.size());
  // The places ascend, so the first and last speak for all of them. The copying that follows
  // relies on this check to stay within the arrays.
  const bool rowsInRange = inserted.empty() || (inserted.front() >= 0 && inserted.back() < rows);
  if (keptCount + static_cast<std::int64_t>(inserted.size()) != rows || !rowsInRange) return false;

  Section sec = Section::withRoomFor(static_cast<std::size_t>(rows));
  // Header and footer keep their heights without asking the delegate; reloading the section is the
  // way to have them asked for again.
  sec.headerHeight = was.headerHeight;
  sec.footerHeight = was.footerHeight;
  sec.heights.resize(rows);
  sec.measured.resize(rows);
  if (onlyGains)
    placeRowsAmongGains(u, plan, was, sec, old, s, std::move(inserted));
  else
    placeKeptRows(u, plan, was, sec, old, s, inserted, kept);
  plan.next.push_back(std::move(sec));
  return true;
}

// Copies the old rows in runs between the new ones. Heights 10, 20, 30 with new rows at 1 and 3
// become 10, 0, 20, 0, 30. The zeros are unmeasured and get their height in
// estimateUnmeasuredRows.
void TableView::placeRowsAmongGains(const Update& u, UpdatePlan& plan, const Section& was, Section& sec,
                                    std::int64_t old, std::int64_t s, std::vector<std::int64_t> inserted) {
  std::size_t from = 0, to = 0;
  auto copyRun = [&](std::size_t count) {
    std::copy_n(was.heights.begin() + from, count, sec.heights.begin() + to);
    std::copy_n(was.measured.begin() + from, count, sec.measured.begin() + to);
    from += count;
    to += count;
  };
  for (const std::int64_t at : inserted) {
    // Not negative, since the places ascend without duplicates and each new row moves the target
    // on by just one.
    copyRun(static_cast<std::size_t>(at) - to);
    sec.heights[to] = 0;
    sec.measured[to] = 0;
    plan.fresh.insert({s, static_cast<std::int64_t>(to++)});
  }
  copyRun(was.heights.size() - from);
  for (auto p = u.reloadRows.lower_bound({old, kBeforeFirstRow}); p != u.reloadRows.end() && p->section == old; ++p) {
    if (p->row < 0 || p->row >= was.rows()) continue;
    const std::int64_t r = rowAfterInserts(p->row, inserted);
    // Only the flag is cleared: the row counts as unmeasured, and estimateUnmeasuredRows gives it
    // a height again. Being in fresh, it also fades in with its new cell.
    sec.measured[r] = 0;
    plan.fresh.insert({s, r});
  }
  plan.gainedOnly[old] = std::move(inserted);
}

// Used when rows were deleted: goes through the new rows in order and takes the next kept row
// wherever none is inserted. Four rows with 1 deleted and one inserted at 0 give kept rows 0, 2, 3
// at places 1, 2, 3, and a rowMap of 1, -1, 2, 3.
void TableView::placeKeptRows(const Update& u, UpdatePlan& plan, const Section& was, Section& sec, std::int64_t old,
                              std::int64_t s, const std::vector<std::int64_t>& inserted,
                              const std::vector<std::int64_t>& kept) {
  auto& rowMap = plan.rowMap[old];
  rowMap.assign(was.rows(), -1);
  std::size_t k = 0;
  for (std::int64_t r = 0; r < sec.rows(); ++r) {
    if (std::binary_search(inserted.begin(), inserted.end(), r)) {
      plan.fresh.insert({s, r});
      continue;
    }
    // Does not run past the end, since planKeptSection made sure that kept and inserted rows add
    // up to the new count.
    const std::int64_t from = kept[k++];
    rowMap[from] = r;
    sec.heights[r] = was.heights[from];
    sec.measured[r] = was.measured[from];
    if (u.reloadRows.count({old, from})) {
      sec.measured[r] = 0;
      plan.fresh.insert({s, r});
    }
  }
}

std::optional<IndexPath> TableView::mapPath(const Update& u, const UpdatePlan& plan, const IndexPath& p) const {
  if (p.section < 0 || p.section >= plan.oldCount) return std::nullopt;
  const std::int64_t s = plan.sectionMap[p.section];
  // A reloaded section has a place in sectionMap, but its rows were built afresh and have no
  // counterpart. A reloaded row in a kept section does have one, so callers that treat it
  // differently look at reloadRows themselves.
  if (s < 0 || u.reloadSections.count(p.section)) return std::nullopt;
  // The old sections are still in place here.
  if (const auto& gained = plan.gainedOnly[p.section]) {
    if (p.row < 0 || p.row >= sections_[p.section].rows()) return std::nullopt;
    return IndexPath{s, rowAfterInserts(p.row, *gained)};
  }
  const auto& rows = plan.rowMap[p.section];
  if (p.row < 0 || p.row >= static_cast<std::int64_t>(rows.size()) || rows[p.row] < 0) return std::nullopt;
  return IndexPath{s, rows[p.row]};
}

void TableView::moveShownRows(const Update& u, const UpdatePlan& plan, bool fade) {
  // Shown cells follow their rows; cells of deleted and reloaded rows leave.
  std::map<IndexPath, std::shared_ptr<TableViewCell>> moved;
  // The moved cells go into a map of their own because old and new paths overlap: with a row
  // inserted at the top, the cell of row 0 belongs where the cell of row 1 still is.
  for (auto& [path, cell] : visible_) {
    auto to = mapPath(u, plan, path);
    if (to && !u.reloadRows.count(path))
      moved[*to] = cell;
    else
      recycle(cell, path, fade);
  }
  visible_ = std::move(moved);
  // The selection follows its rows too (a reloaded row stays selected).
  std::set<IndexPath> selection;
  for (const auto& p : selected_)
    if (auto to = mapPath(u, plan, p)) selection.insert(*to);
  selected_ = std::move(selection);
  // These views are keyed by section index and may show an old title, so they all go, and the next
  // layout makes the ones in view again.
  for (auto* views : {&headers_, &footers_}) {
    for (auto& [s, v] : *views) v->removeFromSuperview();
    views->clear();
  }
}

// Asks again for each unmeasured row of the table, not just for those the update touched, so rows
// with an older estimate get a current one.
void TableView::estimateUnmeasuredRows() {
  // Reloaded rows take their estimate again, or their real height at once when there is no estimate.
  auto d = tableDelegate();
  for (std::int64_t s = 0; s < static_cast<std::int64_t>(sections_.size()); ++s) {
    Section& sec = sections_[s];
    IndexPath path{s, 0};  // one path whose row moves, as in buildSection
    for (std::int64_t r = 0; r < sec.rows(); ++r) {
      if (sec.measured[r]) continue;
      path.row = r;
      const double est = d ? d->estimatedHeightForRow(*this, path) : estimatedRowHeight_;
      if (isEstimate(est))
        sec.heights[r] = est;
      else
        measure(s, r);
    }
    // Estimates are written straight into the heights without the bookkeeping that measure does,
    // so the tops are summed again from the first row.
    sec.dirtyFrom = 0;
  }
}

void TableView::keepAnchorInPlace(const Update& u, const UpdatePlan& plan,
                                  const std::pair<IndexPath, double>& anchor) {
  auto to = mapPath(u, plan, anchor.first);
  if (!to) return;
  // The cells in view move down with their rows as the offset does: rows that came above them cost no drawing.
  std::vector<std::shared_ptr<View>> cells;
  cells.reserve(visible_.size());
  for (const auto& [path, cell] : visible_) cells.push_back(cell);
  // The row's new top less its old distance is the offset wanted, and the shift is how far that is
  // from the present one. A row at 480 seen from 500 has distance -20; with 88 points of new rows
  // above, its top is 568 and the shift is 568 + 20 - 500 = 88.
  shiftContentOffset({0, rowTop(to->section, to->row) - anchor.second - contentOffset().y}, cells);
}

void TableView::clampContentOffset() {
  const Point lo = minimumContentOffset(), hi = maximumContentOffset();
  const Point o = contentOffset();
  const Point c{std::clamp(o.x, lo.x, std::max(lo.x, hi.x)), std::clamp(o.y, lo.y, std::max(lo.y, hi.y))};
  // Left alone during a drag, where the finger decides the offset and may hold it past the edge.
  if (c != o && !isDragging()) setContentOffset(c);
}

// Fresh rows out of view have no cell and are passed over, so a large insertion animates only what
// is seen.
void TableView::fadeInRows(const std::set<IndexPath>& rows) {
  for (const auto& p : rows)
    if (auto cell = cellForRow(p)) {
      cell->setAlpha(0);
      View::animate(kFadeSeconds, [&] { cell->setAlpha(1); });
    }
}

// ---- selection -------------------------------------------------------------------------------------------------------

void TableView::setAllowsSelection(bool a) {
  // Turning selection off also clears what is selected. Each call removes one path, so the loop
  // ends; the delegate is not told.
  allowsSelection_ = a;
  if (!a)
    while (!selected_.empty()) deselectRow(*selected_.begin());
}

// Going back to single selection keeps the topmost selected row and drops the others, again
// without telling the delegate.
void TableView::setAllowsMultipleSelection(bool a) {
  allowsMultipleSelection_ = a;
  if (!a)
    while (selected_.size() > 1) deselectRow(*std::next(selected_.begin()));
}

// Selection from code: the delegate is not asked or told, unlike with a tap. No path clears the
// selection, and a path that does not exist is ignored. The row need not be in view, since its
// cell picks the state up in configureCell when it appears.
void TableView::selectRow(const std::optional<IndexPath>& p, bool animated, TableViewScrollPosition position) {
  if (!p) {
    while (!selected_.empty()) deselectRow(*selected_.begin(), animated);
    return;
  }
  if (!allowsSelection_ || p->section < 0 || p->section >= numberOfSections() || p->row < 0 ||
      p->row >= sections_[p->section].rows())
    return;
  if (!allowsMultipleSelection_)
    for (auto other : std::vector<IndexPath>(selected_.begin(), selected_.end()))
      if (other != *p) deselectRow(other, animated);
  selected_.insert(*p);
  if (auto cell = cellForRow(*p)) cell->setSelected(true, animated);
  if (position != TableViewScrollPosition::None) scrollToRow(*p, position, animated);
}

void TableView::deselectRow(const IndexPath& path, bool animated) {
  const IndexPath p = path;  // `path` may live in the selection that the erase frees
  if (!selected_.erase(p)) return;
  if (auto cell = cellForRow(p)) cell->setSelected(false, animated);
}

// With several rows selected this is the topmost, not the one selected last, since the set is
// ordered by path.
std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
  if (selected_.empty()) return std::nullopt;
  return *selected_.begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }

void TableView::select(const IndexPath& p, bool notify) {
  selectRow(p);
  if (notify)
    if (auto d = tableDelegate()) d->didSelectRow(*this, p);
}

// With notice, the delegate may refuse by giving no path or name another row instead, so the
// result is looked up in the selection before anything changes. Without notice the row is simply
// deselected.
void TableView::deselect(const IndexPath& p, bool notify) {
  auto d = notify ? tableDelegate() : nullptr;
  std::optional<IndexPath> target = p;
  if (d) target = d->willDeselectRow(*this, p);
  if (!target || !selected_.count(*target)) return;
  deselectRow(*target);
  if (d) d->didDeselectRow(*this, *target);
}

// Turns a tap into a selection with the delegate's say. With multiple selection a tap on a
// selected row deselects it; with single selection it selects the row again and tells the delegate
// so.
void TableView::handleTap(Point point) {
  auto p = indexPathForRowAtPoint(point);
  if (!p || !allowsSelection_) return;
  auto d = tableDelegate();
  if (allowsMultipleSelection_ && selected_.count(*p)) {
    deselect(*p, true);
    return;
  }
  std::optional<IndexPath> target = p;
  if (d) target = d->willSelectRow(*this, *p);
  // The delegate may send the tap to another row, so its answer is checked like any outside path.
  if (!target || target->section < 0 || target->section >= numberOfSections() || target->row < 0 ||
      target->row >= sections_[target->section].rows())
    return;
  // The old row's delegate calls come before the new row's. If the delegate refuses to give up the
  // old row, selectRow still clears it, so single selection holds.
  if (!allowsMultipleSelection_)
    for (auto other : std::vector<IndexPath>(selected_.begin(), selected_.end()))
      if (other != *target) deselect(other, true);
  select(*target, true);
}

// ---- touches and swipes ----------------------------------------------------------------------------------------------

void TableView::touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent&) {
  if (catchMovingContent()) return;  // the touch stops the rows, it selects nothing
  if (touches.empty()) return;
  if (swiped_) return;  // the touch that ends a shown delete button selects nothing
  auto p = indexPathForRowAtPoint(touches.front()->locationInView(this));
  if (!p || !allowsSelection_) return;
  auto d = tableDelegate();
  if (d && !d->shouldHighlightRow(*this, *p)) return;
  // Marks the row as a candidate: touchesEnded selects only while this is set. A row the delegate
  // will not highlight therefore cannot be selected by a tap.
  highlighted_ = p;
  if (auto cell = cellForRow(*p)) cell->setHighlighted(true);
}

void TableView::touchesMoved(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent&) {
  if (!highlighted_ || touches.empty()) return;
  // Sliding off the row takes the highlight away.
  if (indexPathForRowAtPoint(touches.front()->locationInView(this)) != highlighted_) {
    if (auto cell = cellForRow(*highlighted_)) cell->setHighlighted(false);
    // The touch is given up for good; sliding back onto the row does not highlight it again.
    highlighted_.reset();
  }
}

void TableView::touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent&) {
  if (swiped_) {
    endSwipeEditing();
    return;
  }
  if (!highlighted_ || touches.empty()) return;
  // Copied and cleared before handleTap, whose delegate calls may reload or change the table; a
  // reload would otherwise see the row as still pressed.
  const IndexPath p = *highlighted_;
  highlighted_.reset();
  if (auto cell = cellForRow(p)) cell->setHighlighted(false);
  handleTap(touches.front()->locationInView(this));
}

// Ends the touch without selecting, for instance when a scroll takes it over.
void TableView::touchesCancelled(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) {
  if (!highlighted_) return;
  if (auto cell = cellForRow(*highlighted_)) cell->setHighlighted(false);
  highlighted_.reset();
}

// A swipe to the left shows the delete button on one row. While a button is shown, a swipe either
// way only puts it away, and so there is at most one.
void TableView::handleSwipe(Point point, bool left) {
  if (swiped_ || !left) {
    endSwipeEditing();
    return;
  }
  auto p = indexPathForRowAtPoint(point);
  auto ds = dataSource();
  if (!p || !ds || !ds->canEditRow(*this, *p)) return;
  auto d = tableDelegate();
  // Without a delegate an editable row counts as one that can be deleted.
  if ((d ? d->editingStyleForRow(*this, *p) : TableViewCellEditingStyle::Delete) != TableViewCellEditingStyle::Delete)
    return;
  auto cell = cellForRow(*p);
  if (!cell) return;
  const std::string title = d ? d->titleForDeleteConfirmationButton(*this, *p) : "Delete";
  auto weak = foundation::weak_this(this);
  const IndexPath path = *p;
  swiped_ = path;
  // The cell keeps this handler, so it holds the table weakly rather than keeping it alive.
  cell->showDeleteConfirmation(title, [weak, path] {
    auto self = weak.lock();
    // The button counts only while its row is still the swiped one; reloads and updates clear
    // swiped_, after which the path could mean another row.
    if (!self || self->swiped_ != path) return;
    // Put away before the data source acts, which will usually delete the row and so change what
    // the path refers to.
    self->endSwipeEditing();
    if (auto ds = self->dataSource()) ds->commitEditingStyle(*self, TableViewCellEditingStyle::Delete, path);
  });
}

// Can be called at any time and does nothing without a swiped row. A row that has scrolled out of
// view has no cell here; recycle has already hidden its button.
void TableView::endSwipeEditing() {
  if (!swiped_) return;
  if (auto cell = cellForRow(*swiped_)) cell->hideDeleteConfirmation();
  swiped_.reset();
}

}  // namespace views
