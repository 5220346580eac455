#pragma once
// The card views of a long message list, kept only for the rows near its view. The rows within `screens` screen
// heights above and below the table's view hold their parts' cards; rows beyond that drop them, keeping their
// parts' data and measured heights, so the table's row offsets and what is on screen stay as they are. A dropped
// row makes its cards again when it comes near (here, or when a cell shows it first).
//
// update() costs the rows within the margin and the rows held before, never a walk over the whole list: call it
// whenever the view moves, before the table lays out the rows in view, and after the list's rows change. A row whose card is still in a cell keeps its cards until a
// later update. The list's rows should defer their cards (KLTBaseMessageItem::setDefersSubCards), so that a row
// built far from the view makes none. Main thread only.
#include <cstddef>
#include <memory>
#include <unordered_map>

#include "cards/KLTBaseMessageItem.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"

class KLTNearRowCards {
 public:
  static constexpr double kDefaultScreens = 2;

  explicit KLTNearRowCards(double screens = kDefaultScreens) : screens_(screens) {}

  void attach(const std::shared_ptr<views::TableView>& table, const std::shared_ptr<views::TableFormManager>& manager) {
    table_ = table;
    manager_ = manager;
    held_.clear();
  }
  // Rows coming within the margin make their cards; rows held before that are now beyond it (or out of the list)
  // drop theirs.
  void update() {
    auto table = table_.lock();
    auto manager = manager_.lock();
    if (!table || !manager) return;
    const views::Rect view = table->bounds();
    const double margin = view.height() * screens_;
    Held near;
    if (view.height() > 0) {
      for (const auto& path :
           table->indexPathsForRowsInRect({view.x(), view.y() - margin, view.width(), view.height() + 2 * margin})) {
        auto row = std::dynamic_pointer_cast<KLTBaseMessageItem>(manager->itemAt(path));
        if (!row) continue;
        if (auto held = held_.find(row.get()); held != held_.end())
          held_.erase(held);
        else
          row->loadSubCards();
        near.emplace(row.get(), std::move(row));
      }
    }
    // What is left went beyond the margin or out of the list.
    for (auto& [key, row] : held_)
      if (!row->releaseSubCards()) near.emplace(key, std::move(row));
    held_ = std::move(near);
  }
  // Forgets the held rows; they keep what they hold.
  void clear() { held_.clear(); }
  // The message rows that hold their cards through this keeper.
  std::size_t heldRows() const { return held_.size(); }
  double screens() const { return screens_; }

 private:
  double screens_;
  std::weak_ptr<views::TableView> table_;
  std::weak_ptr<views::TableFormManager> manager_;
  using Held = std::unordered_map<const KLTBaseMessageItem*, std::shared_ptr<KLTBaseMessageItem>>;
  Held held_;
};
