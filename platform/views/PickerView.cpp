/*
 * Turns counts, heights and views asked of callbacks into columns of rows, with the chosen row of
 * each in the middle. The parallel vectors selected_, rowCounts_, columns_ and rowViews_ share one
 * index per component and are sized together on a full load. Loading is lazy: layout, drawing,
 * touches and selectRow first go through ensureLoaded. Any change of selection ends in
 * layoutComponent, which adds and drops row views around the selected one. A touch steps rows
 * through selectRow as it moves and is reported once, when it ends.
 */
#include "platform/views/PickerView.h"

#include <algorithm>
#include <cmath>

#include "platform/views/Gesture.h"
#include "platform/views/Label.h"
#include "platform/views/Painter.h"

namespace views {

PickerView::PickerView() : PickerView(Rect{0, 0, 320, 216}) {}

PickerView::PickerView(const Rect& frame) : Control(frame) {
  setBackgroundColor(Color::white());
  setClipsToBounds(true);
}

void PickerView::ensureLoaded() {
  if (!loaded_) reloadAllComponents();
}

void PickerView::reloadAllComponents() {
  // Set before any callback or reloadComponent runs: reloadComponent sends an unloaded picker back
  // here, so setting it later would recurse without end.
  loaded_ = true;
  const int n = numberOfComponents ? std::max(0, numberOfComponents(*this)) : 0;
  for (auto& column : columns_) column->removeFromSuperview();
  columns_.clear();
  rowViews_.assign(static_cast<std::size_t>(n), {});
  // Resized rather than cleared, so earlier selections survive a reload; reloadComponent then
  // clamps them to the new row counts. components() reads this vector's size.
  selected_.resize(static_cast<std::size_t>(n), 0);
  rowCounts_.assign(static_cast<std::size_t>(n), 0);
  for (int c = 0; c < n; ++c) {
    auto column = std::make_shared<View>();
    column->setClipsToBounds(true);
    column->setUserInteractionEnabled(false);
    addSubview(column);
    columns_.push_back(column);
  }
  // A second pass, once every column exists, because laying out one component measures the widths
  // of all of them.
  for (int c = 0; c < n; ++c) reloadComponent(c);
}

void PickerView::reloadComponent(int component) {
  if (!loaded_) return reloadAllComponents();
  if (component < 0 || component >= components()) return;
  const auto c = static_cast<std::size_t>(component);
  rowCounts_[c] = numberOfRowsInComponent ? std::max(0, numberOfRowsInComponent(*this, component)) : 0;
  // A selection past the new end falls back to the last row: row 9 of a list cut to 5 rows becomes
  // 4. The empty case is split off because clamp needs its low bound not above its high one.
  selected_[c] = rowCounts_[c] == 0 ? 0 : std::clamp(selected_[c], 0, rowCounts_[c] - 1);
  // Dropping the views makes layoutComponent ask for each row again; it leaves rows that already
  // have a view untouched, so changed titles show only after a reload.
  for (auto& [row, view] : rowViews_[c]) view->removeFromSuperview();
  rowViews_[c].clear();
  layoutComponent(component, false);
}

int PickerView::rowsInComponent(int component) const {
  if (component < 0 || component >= components()) return 0;
  return rowCounts_[static_cast<std::size_t>(component)];
}

double PickerView::rowHeight(int component) {
  const double h = rowHeightForComponent ? rowHeightForComponent(*this, component) : kDefaultRowHeight;
  // Zero, negative and NaN heights all fail the test and give the default, which keeps the
  // division by the height in layoutComponent valid.
  return h > 0 ? h : kDefaultRowHeight;
}

int PickerView::selectedRowInComponent(int component) const {
  // A component out of range counts zero rows, so this test also guards the index below. Before
  // the first load there are no components, and the answer is -1.
  if (rowsInComponent(component) == 0) return -1;
  return selected_[static_cast<std::size_t>(component)];
}

void PickerView::selectRow(int row, int component, bool animated) {
  ensureLoaded();
  const int count = rowsInComponent(component);
  if (count == 0) return;
  selected_[static_cast<std::size_t>(component)] = std::clamp(row, 0, count - 1);
  layoutComponent(component, animated);
  setNeedsDisplay();
}

std::shared_ptr<View> PickerView::viewForRowInSight(int row, int component) const {
  if (component < 0 || component >= components()) return nullptr;
  const auto& views = rowViews_[static_cast<std::size_t>(component)];
  auto it = views.find(row);
  return it == views.end() ? nullptr : it->second;
}

Rect PickerView::componentRect(int component) {
  const Rect b = bounds();
  const int n = components();
  if (component < 0 || component >= n) return {};
  std::vector<double> widths(static_cast<std::size_t>(n), b.width() / n);
  if (widthForComponent) {
    for (int c = 0; c < n; ++c) widths[static_cast<std::size_t>(c)] = std::max(0.0, widthForComponent(*this, c));
  }
  double total = 0;
  for (double w : widths) total += w;
  // Columns narrower than the picker sit in its middle, as a wheel's do.
  double x = b.x() + std::max(0.0, (b.width() - total) / 2);
  for (int c = 0; c < component; ++c) x += widths[static_cast<std::size_t>(c)];
  return {x, b.y(), widths[static_cast<std::size_t>(component)], b.height()};
}

void PickerView::layoutSubviews() {
  Control::layoutSubviews();
  ensureLoaded();
  for (int c = 0; c < components(); ++c) layoutComponent(c, false);
}

void PickerView::layoutComponent(int component, bool animated) {
  if (component < 0 || component >= components()) return;
  const auto c = static_cast<std::size_t>(component);
  const Rect cr = componentRect(component);
  columns_[c]->setFrame(cr);
  const double h = rowHeight(component);
  const int count = rowCounts_[c];
  const int selected = selected_[c];
  // Rows to keep on each side of the selected one: half the height in rows, rounded up, plus one
  // to spare. At 216 high with rows of 32 that is ceil(3.375) + 1 = 5, so at most 11 views.
  const int around = static_cast<int>(std::ceil(cr.height() / h / 2)) + 1;
  // With no rows, last is -1 and first is 0: the loop below drops every view and none is made.
  const int first = std::max(0, selected - around), last = std::min(count - 1, selected + around);
  const double midTop = cr.height() / 2 - h / 2;

  auto& views = rowViews_[c];
  // Views of rows out of sight are dropped, then offered again for the rows coming into sight.
  std::vector<std::shared_ptr<View>> spare;
  for (auto it = views.begin(); it != views.end();) {
    if (it->first < first || it->first > last) {
      spare.push_back(it->second);
      it->second->removeFromSuperview();
      it = views.erase(it);
    } else {
      ++it;
    }
  }
  // The selected row is centred and the others are offset from it: at 216 high with rows of 32 it
  // starts at 92, the next one at 124.
  auto frameOf = [&](int row) { return Rect{0, midTop + (row - selected) * h, cr.width(), h}; };
  for (int row = first; row <= last; ++row) {
    if (views.count(row)) continue;
    std::shared_ptr<View> reusing;
    if (!spare.empty()) {
      reusing = spare.back();
      spare.pop_back();
    }
    std::shared_ptr<View> view = viewForRow ? viewForRow(*this, row, component, reusing) : nullptr;
    // A null from viewForRow falls back to a title label. A spare view serves only if it is a
    // Label, and its style and text are all set again because it may have been used otherwise.
    if (!view) {
      auto label = std::dynamic_pointer_cast<Label>(reusing);
      if (!label) label = std::make_shared<Label>();
      label->setTextAlignment(TextAlignment::Center);
      label->setFont(Font(21));
      label->setTextColor(Color::black());
      label->setText(titleForRow ? titleForRow(*this, row, component).value_or("") : "");
      view = label;
    }
    // A new view gets its final frame at once, so in an animated pass only the rows that stayed
    // have a distance to travel.
    view->setFrame(frameOf(row));
    columns_[c]->addSubview(view);
    views[row] = view;
  }
  auto place = [&] {
    for (auto& [row, view] : views) view->setFrame(frameOf(row));
  };
  if (animated) {
    View::animate(0.25, place);
  } else {
    place();
  }
}

void PickerView::drawRect(Painter& p, const Rect&) {
  ensureLoaded();
  // The lines above and below the middle row of each component.
  p.setStrokeColor(Color::white(0.8));
  p.setLineWidth(0.5);
  for (int c = 0; c < components(); ++c) {
    const Rect cr = componentRect(c);
    const double h = rowHeight(c);
    // Half a row height either side of the centre, the same edges layoutComponent gives the
    // selected row.
    p.drawLine({cr.minX(), cr.midY() - h / 2}, {cr.maxX(), cr.midY() - h / 2});
    p.drawLine({cr.minX(), cr.midY() + h / 2}, {cr.maxX(), cr.midY() + h / 2});
  }
}

void PickerView::stepByUser(int component, int rows) {
  const int count = rowsInComponent(component);
  if (rows == 0 || count == 0) return;
  const int before = selected_[static_cast<std::size_t>(component)];
  const int after = std::clamp(before + rows, 0, count - 1);
  // A step against either end of the list changes nothing and skips the layout.
  if (after != before) selectRow(after, component, false);
}

void PickerView::reportIfMoved(int component) {
  const int now = selectedRowInComponent(component);
  // Compares with the row at touch down, so a wheel dragged away and back again reports nothing.
  if (now < 0 || now == rowAtTouchDown_) return;
  sendActions(ControlEvent::ValueChanged);
  if (didSelectRow) didSelectRow(*this, now, component);
}

bool PickerView::beginTracking(const Touch& touch) {
  ensureLoaded();
  const Point pt = touch.locationInView(this);
  int column = -1;
  for (int c = 0; c < components(); ++c)
    if (componentRect(c).contains(pt)) column = c;
  wheel_.begin(column, pt.y);
  // Recorded before any step moves the selection, since reportIfMoved measures against it.
  rowAtTouchDown_ = column >= 0 ? selectedRowInComponent(column) : -1;
  return wheel_.active();
}

bool PickerView::continueTracking(const Touch& touch) {
  if (!wheel_.active()) return false;
  const int component = wheel_.column();
  stepByUser(component, wheel_.moved(touch.locationInView(this).y, rowHeight(component)));
  return true;
}

void PickerView::endTracking(const Touch& touch) {
  if (!wheel_.active()) return;
  const int component = wheel_.column();
  stepByUser(component, wheel_.ended(touch.locationInView(this).y, bounds().midY(), rowHeight(component)));
  // The wheel stopped: one report for the row it stopped on.
  reportIfMoved(component);
}

}  // namespace views
