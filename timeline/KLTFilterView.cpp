/*
 * Runs a drop-down filter from one row number, where row 0 stands for all classes and row i + 1
 * for class i. A tap in the list and a call from outside both set that number and reload the
 * table, whose cells take their check from it. Opening and closing change the view's frame and the
 * table's height together, in one animated layout pass. The views are made in awakeFromNib, which
 * has to run before anything that touches them, and the classes are set before an index is
 * selected, since the title is read from them.
 */
#include "timeline/KLTFilterView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Image.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Text.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"
#include "ui/KLTScreenMetrics.h"

using KLTScreen::screenHeight;
using views::Rect;

namespace {
const views::Color kGrey = views::Color::rgb(68, 68, 68);
std::string allClassesText() { return foundation::Bundle::main().localizedString("TEXT_ALLMEMBER_INVITED"); }
}  // namespace

// ---- row cell

void KLTInviteClassCell::awakeFromNib() {
  setBackgroundColor(views::Color::white());
  KPBaseTableViewCell::awakeFromNib();
  setNormalBackgroundColor(views::Color::white());
  setSelectionBackgroundColor(views::Color::rgb(249, 248, 247));
  ivIcon = std::make_shared<views::ImageView>();
  contentView().addSubview(ivIcon);
  labName = std::make_shared<views::Label>();
  labName->setFont(views::Font::system(15));
  contentView().addSubview(labName);
}

void KLTInviteClassCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  const auto b = contentView().bounds();
  ivIcon->setFrame(Rect(15, (b.height() - 20) / 2, 20, 20));
  labName->setFrame(Rect(45, 0, b.width() - 60, b.height()));
}

// Draws the whole row, so the class must be set before this call. Icon, text and colour are all
// set again each time, so a reused cell shows nothing of its earlier row. A class without a name
// gets an empty label.
void KLTInviteClassCell::setFilterChecked(bool checked) {
  filterChecked_ = checked;
  const char* icon = class_ ? (checked ? "classlist_select" : "classlist_notselect")
                            : (checked ? "classlist_all_h" : "classlist_all");
  ivIcon->setImage(views::Image::named(icon));
  labName->setText(class_ ? class_->clazz_name().value_or("") : allClassesText());
  labName->setTextColor(checked ? KLTColor::blueColor01() : kGrey);
}

// ---- filter

void KLTFilterView::awakeFromNib() {
  setBackgroundColor(views::Color::clear());
  setClipsToBounds(true);
  // Height 0 keeps the list closed until show() gives it a height. It is added before the button,
  // which therefore lies above it.
  table_ = std::make_shared<views::TableView>(Rect(0, kBarHeight, bounds().width(), 0));
  table_->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  auto self = foundation::shared_this(this);
  table_->setDataSource(self);
  table_->setDelegate(self);
  addSubview(table_);
  btnFilter_ = std::make_shared<views::Button>();
  btnFilter_->setBackgroundColor(views::Color::white());
  btnFilter_->setTitleColor(kGrey);
  btnFilter_->titleLabel()->setFont(views::Font::system(15));
  // A class name too long for the bar keeps a margin on the left and the arrow's room on the right (it stands at
  // most 20 points from the right edge); a short one stays centred.
  btnFilter_->setContentEdgeInsets({0, 26, 0, 26});
  // The button belongs to this view, so a strong pointer in its action would keep both alive in a
  // cycle.
  std::weak_ptr<KLTFilterView> weak = self;
  btnFilter_->addTarget([weak] {
    if (auto filter = weak.lock()) filter->showFilter();
  }, views::ControlEvent::TouchUpInside);
  addSubview(btnFilter_);
  ivArrow_ = std::make_shared<views::ImageView>();
  ivArrow_->setImage(views::Image::named("classlist_arrow"));
  addSubview(ivArrow_);
  line_ = std::make_shared<views::View>();
  line_->setBackgroundColor(views::Color::rgb(225, 220, 212));
  addSubview(line_);
  initData();
}

void KLTFilterView::initData() {
  rows_.clear();
  selectedRow_ = 0;
  table_->setBackgroundColor(views::Color::clear());
}

void KLTFilterView::layoutSubviews() {
  views::View::layoutSubviews();
  const double w = bounds().width();
  btnFilter_->setFrame(Rect(0, 0, w, kBarHeight - 3));
  line_->setFrame(Rect(0, kBarHeight - 3, w, 3));
  const double titleWidth =
      views::measureText(btnFilter_->titleForState(views::ControlState::Normal).value_or(""), btnFilter_->titleLabel()->font()).width;
  // The arrow stands 6 points after the centred title: at width 320 a title of 60 gives (320 + 60)
  // / 2 + 6 = 196. A title of 300 would give 316, so the limit 320 − 20 = 300 applies.
  ivArrow_->setFrame(Rect(std::min(w - 20, (w + titleWidth) / 2 + 6), (kBarHeight - 3 - 8) / 2, 12, 8));
  table_->setFrame(Rect(0, kBarHeight, w, tableHeight_));
}

// Leaves the table and the title as they are; a setSelectedIndex call afterwards brings both up to
// date.
void KLTFilterView::setClasses(std::vector<KLTClassEntityPtr> classes) {
  classes_ = std::move(classes);
  rows_ = classes_;
}

void KLTFilterView::setSelectedIndex(std::int64_t classIndex) {
  selectedRow_ = classIndex + 1;
  // An index outside the rows must not be used to read them, so the title falls back to the
  // all-classes text. With three classes, index 1 selects row 2 and shows the second name.
  const bool all = classIndex < 0 || classIndex >= static_cast<std::int64_t>(rows_.size());
  btnFilter_->setTitle(all ? allClassesText() : rows_[classIndex]->clazz_name().value_or(""));
  if (classIndex < 0) selectedRow_ = 0;
  table_->reloadData();
  setNeedsLayout();
}

std::int64_t KLTFilterView::numberOfRows(views::TableView&, std::int64_t) {
  return static_cast<std::int64_t>(rows_.size()) + 1;
}

std::shared_ptr<views::TableViewCell> KLTFilterView::cellForRow(views::TableView& table,
                                                                const views::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<KLTInviteClassCell>(table.dequeueReusableCell("KLTInviteClassCell"));
  if (!cell) {
    cell = views::Nib::load<KLTInviteClassCell>("KLTInviteClassCell");
    cell->setReuseIdentifier("KLTInviteClassCell");
  }
  // The class goes in first because setFilterChecked chooses icon and text by it. Row 3 shows
  // rows_[2].
  cell->setClassEntity(indexPath.row == 0 ? nullptr : rows_[indexPath.row - 1]);
  cell->setFilterChecked(indexPath.row == selectedRow_);
  return cell;
}

void KLTFilterView::didSelectRow(views::TableView& table, const views::IndexPath& indexPath) {
  table.deselectRow(indexPath, true);
  selectedRow_ = indexPath.row;
  auto cell = std::dynamic_pointer_cast<KLTInviteClassCell>(table.cellForRow(indexPath));
  if (cell) btnFilter_->setTitle(cell->labName->text());
  if (auto listener = delegate()) {
    listener->filterViewDidSelectAtIndex(*this, indexPath.row);
    // Row 0 passes on the full list, row 2 only classes_[1]; a row past the classes gives an empty
    // list instead of a read out of range.
    const auto chosen = indexPath.row == 0 ? classes_
                        : indexPath.row <= static_cast<std::int64_t>(classes_.size())
                            ? std::vector<KLTClassEntityPtr>{classes_[static_cast<std::size_t>(indexPath.row - 1)]}
                            : std::vector<KLTClassEntityPtr>{};
    listener->filterViewDidSelectClassObj(*this, chosen);
  }
  // The handler gets the class index, one less than the row the listener got: row 0 gives −1, row
  // 2 gives 1.
  if (onClassClickHandler) onClassClickHandler(indexPath.row - 1);
  table.reloadData();
  hide();
}

void KLTFilterView::showFilter() {
  // The height is rounded up first, so 38.5 counts as 39 and still opens the list.
  if (std::ceil(bounds().height()) <= kBarHeight)
    show();
  else
    hide();
}

void KLTFilterView::show() {
  open_ = true;
  // The 58 covers the 44-point all-classes row and leaves 14 over: three classes give 3 × 44 + 58
  // = 190. On a screen 568 high the limit is 568 − 64 − 39 = 465, so ten classes (498) are cut to
  // it.
  tableHeight_ = std::min(static_cast<double>(rows_.size()) * kRowHeight + 58, screenHeight() - 64 - kBarHeight);
  views::View::animate(0.3, [this] {
    ivArrow_->setTransform(views::AffineTransform::rotation(std::numbers::pi));
    auto f = frame();
    setFrame(Rect(f.x(), f.y(), f.width(), screenHeight()));
    // Laying out inside the animation makes the table grow along with the frame; tableHeight_ has
    // to be set before.
    layoutIfNeeded();
  });
  if (auto listener = delegate()) listener->didShowFilterView(*this);
}

void KLTFilterView::hide() {
  open_ = false;
  tableHeight_ = 0;
  views::View::animate(0.3, [this] {
    ivArrow_->setTransform(views::AffineTransform::rotation(2 * std::numbers::pi));
    auto f = frame();
    setFrame(Rect(f.x(), f.y(), std::ceil(f.width()), kBarHeight));
    layoutIfNeeded();
  });
  if (auto listener = delegate()) listener->didHideFilterView(*this);
}

// The view never returns itself, so a touch that hits neither list nor button goes to what lies
// beneath. The 3-point line under the button counts as such a miss too.
std::shared_ptr<views::View> KLTFilterView::hitTest(views::Point p) {
  if (isHidden() || !pointInside(p)) return nullptr;
  auto inside = [&](const std::shared_ptr<views::View>& view) -> std::shared_ptr<views::View> {
    const auto local = convertPoint(p, view.get());
    if (!view->pointInside(local)) return nullptr;
    endEditing();
    return view->hitTest(local);
  };
  if (open_)
    if (auto hit = inside(table_)) return hit;
  if (auto hit = inside(btnFilter_)) return hit;
  if (open_) hide();
  return nullptr;
}
