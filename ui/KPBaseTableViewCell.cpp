#include "ui/KPBaseTableViewCell.h"

#include <algorithm>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/WeakThis.h"
#include "frame/SystemVersion.h"

namespace {

// From system version 9.0 the content view takes the background too. Versions compare numerically, so "10.0"
// counts as newer than "9.0".
bool colorsContentView() { return systemVersionAtLeast("9.0"); }

}  // namespace

KPBaseTableViewCell::KPBaseTableViewCell(views::TableViewCellStyle style, std::string reuseIdentifier)
    : views::TableFormCell(style, std::move(reuseIdentifier)) {
  setBackgroundColor(views::Color::clear());
}

void KPBaseTableViewCell::awakeFromNib() { normalColor_ = backgroundColor(); }

void KPBaseTableViewCell::cellDidLoad() {
  views::TableFormCell::cellDidLoad();
  normalColor_ = backgroundColor();
}

void KPBaseTableViewCell::cellWillAppear() {
  views::TableFormCell::cellWillAppear();
  // The item's selection style would bring the grey highlight back over the selection colour.
  if (selectionColor_) setSelectionStyle(views::TableViewCellSelectionStyle::None);
}

double KPBaseTableViewCell::cellHeight(const views::DataRecord&) { return 44; }

void KPBaseTableViewCell::setNormalBackgroundColor(const views::Color& color) { normalColor_ = color; }

void KPBaseTableViewCell::setSelectionBackgroundColor(const views::Color& color) {
  setSelectionStyle(views::TableViewCellSelectionStyle::None);
  selectionColor_ = color;
}

views::Color KPBaseTableViewCell::normalBackgroundColor() const {
  return normalColor_.value_or(views::Color::clear());
}

views::Color KPBaseTableViewCell::selectionBackgroundColor() const {
  return selectionColor_.value_or(views::Color::clear());
}

void KPBaseTableViewCell::setSelected(bool selected, bool animated) {
  views::TableFormCell::setSelected(selected, animated);
  showBackground(selected);
}

void KPBaseTableViewCell::setHighlighted(bool highlighted, bool animated) {
  views::TableFormCell::setHighlighted(highlighted, animated);
  showBackground(highlighted);
}

void KPBaseTableViewCell::showBackground(bool on) {
  const views::Color color = on ? selectionBackgroundColor() : normalBackgroundColor();
  setBackgroundColor(color);
  if (colorsContentView()) contentView().setBackgroundColor(color);
}

double KLTTableViewCell::cellHeightForDatasource(const views::DataRecord&) { return 44; }

namespace KPColor {

void setNormalBackgroundColor(views::TableViewCell& cell, const views::Color& color) {
  if (auto* base = dynamic_cast<KPBaseTableViewCell*>(&cell))
    base->setNormalBackgroundColor(color);
  else
    cell.setBackgroundColor(color);
}

void setSelectionBackgroundColor(views::TableViewCell& cell, const views::Color& color) {
  if (auto* base = dynamic_cast<KPBaseTableViewCell*>(&cell)) {
    base->setSelectionBackgroundColor(color);
    return;
  }
  auto view = std::make_shared<views::View>();
  view->setBackgroundColor(color);
  cell.setSelectedBackgroundView(view);
}

}  // namespace KPColor

namespace Visible {

bool isVisibleIndexPath(const views::TableView& table, const views::IndexPath& indexPath) {
  const auto paths = table.indexPathsForVisibleRows();
  return std::find(paths.begin(), paths.end(), indexPath) != paths.end();
}

bool isVisibleCell(const views::TableView& table, const views::TableViewCell& cell) {
  const auto cells = table.visibleCells();
  return std::any_of(cells.begin(), cells.end(), [&](const auto& c) { return c.get() == &cell; });
}

}  // namespace Visible

void KPBaseTableViewCell::showBadgeInView(const std::shared_ptr<views::View>& view) {
  if (auto old = viewWithTag(kBadgeTag)) old->removeFromSuperview();
  badgeAnchor_ = view;
  if (!view) return;
  auto dot = std::make_shared<views::View>(views::Rect(0, 0, 8, 8));
  dot->setTag(kBadgeTag);
  dot->setBackgroundColor(views::Color::rgb(225, 42, 41));
  dot->layer().setCornerRadius(4);
  dot->setUserInteractionEnabled(false);
  addSubview(dot);
  placeBadge();
  auto weak = foundation::weak_this(this);
  dispatch::mainQueue()->after(std::chrono::seconds(1), [weak] {
    if (auto self = weak.lock()) self->hideBadge();
  });
}

void KPBaseTableViewCell::placeBadge() {
  auto dot = viewWithTag(kBadgeTag);
  auto anchor = badgeAnchor_.lock();
  if (!dot || !anchor) return;
  const auto frame = anchor->convertRect(anchor->bounds(), this);
  dot->setFrame(views::Rect(frame.maxX() + 4 - 8, frame.minY() - 4, 8, 8));
}

void KPBaseTableViewCell::hideBadge() {
  auto dot = viewWithTag(kBadgeTag);
  if (!dot) return;
  views::View::animate(0.3, [dot] { dot->setAlpha(0); });
}
