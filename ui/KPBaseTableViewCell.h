#pragma once
// The base of the app's table cells. A row is a table-form item that carries its record (`datasource`); its cell
// builds its views once (cellDidLoad) and fills them from `item()->datasource()` before every display
// (cellWillAppear), the empty case included, since cells are reused.
//
// The cell starts with a clear background. It keeps a normal colour (the background while neither selected nor
// highlighted; the background it had when loaded) and a selection colour (while selected or highlighted); a cell
// with a selection colour never shows the platform's grey selection.
#include <memory>
#include <optional>
#include <string>

#include "platform/views/Color.h"
#include "platform/views/DataRecord.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"

class KPBaseTableViewCell : public views::TableFormCell {
 public:
  explicit KPBaseTableViewCell(views::TableViewCellStyle style = views::TableViewCellStyle::Default,
                               std::string reuseIdentifier = {});

  // Called by a nib factory once it has built the cell: the background it set becomes the normal colour.
  virtual void awakeFromNib();
  // Subclasses call this first, then build their subviews (and set their colours).
  void cellDidLoad() override;
  void cellWillAppear() override;

  // The cell's own record, for cells used outside the table-form manager (managed cells read their item's).
  const views::DataRecord& datasource() const { return datasource_; }
  void setDatasource(views::DataRecord datasource) { datasource_ = std::move(datasource); }

  // The row height for a record (44); cells sized by their data declare their own and call it from
  // heightWithItem.
  static double cellHeight(const views::DataRecord& datasource);

  void setNormalBackgroundColor(const views::Color& color);
  // Also turns the platform's selection highlight off.
  void setSelectionBackgroundColor(const views::Color& color);
  // The stored colours, clear while none is stored.
  views::Color normalBackgroundColor() const;
  views::Color selectionBackgroundColor() const;

  // The short red dot of an unread row: an 8 × 8 dot (tag kBadgeTag, any earlier one removed) at the top
  // trailing corner of `view` (4 points above and beyond it), faded out by hideBadge after 1 s. It stays in the
  // cell, transparent, until the next showBadgeInView.
  static constexpr std::int64_t kBadgeTag = 2201;
  void showBadgeInView(const std::shared_ptr<views::View>& view);
  // Puts the dot at the corner of its view where that view is now. A cell whose layout moves the view calls it at
  // the end of its layoutSubviews, so that the dot follows the row's real width rather than the one it was shown at.
  void placeBadge();
  // Fades the dot to transparent over 0.3 s.
  void hideBadge();

  void setSelected(bool selected, bool animated = false) override;
  void setHighlighted(bool highlighted, bool animated = false) override;

 private:
  void showBackground(bool on);

  views::DataRecord datasource_;
  std::optional<views::Color> normalColor_, selectionColor_;
  std::weak_ptr<views::View> badgeAnchor_;  // the view the dot sits at
};

// A simple row base with a per-instance height hook for cells filled from a record.
class KLTTableViewCell : public KPBaseTableViewCell {
 public:
  using KPBaseTableViewCell::KPBaseTableViewCell;
  // The height for a record (44); subclasses override it.
  virtual double cellHeightForDatasource(const views::DataRecord& datasource);
};

// Selection colours for every table cell; a KPBaseTableViewCell uses its own.
namespace KPColor {
// The cell's background colour.
void setNormalBackgroundColor(views::TableViewCell& cell, const views::Color& color);
// A new plain view of that colour becomes the cell's selected background view.
void setSelectionBackgroundColor(views::TableViewCell& cell, const views::Color& color);
}  // namespace KPColor

// Whether a row or a cell is on screen.
namespace Visible {
bool isVisibleIndexPath(const views::TableView& table, const views::IndexPath& indexPath);
bool isVisibleCell(const views::TableView& table, const views::TableViewCell& cell);
}  // namespace Visible
