#pragma once
// A row of a table view. Subviews go into the content view; the standard styles add a text label, a detail label and
// an image view (made when first asked for). An accessory (checkmark, disclosure chevron or any view) sits at the
// right. Selected and highlighted rows show the selected background view. Cells are reused by their identifier:
// prepareForReuse runs before a cell is handed out again.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/views/Color.h"
#include "platform/views/View.h"

namespace views {

class Label;
class ImageView;

enum class TableViewCellStyle {
  Default,   // image, text label; no detail label
  Value1,    // text label on the left, detail label right-aligned on the right
  Value2,    // short blue text label on the left, detail label next to it
  Subtitle,  // text label with the detail label below it
};

enum class TableViewCellAccessory { None, DisclosureIndicator, Checkmark };
enum class TableViewCellSelectionStyle { None, Default, Gray };
enum class TableViewCellEditingStyle { None, Delete, Insert };

class TableViewCell : public View {
 public:
  explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = {});
  ~TableViewCell() override;
  std::string className() const override { return "TableViewCell"; }

  TableViewCellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  void setReuseIdentifier(std::string id) { reuseIdentifier_ = std::move(id); }

  // Where custom subviews go: it fills the cell except the accessory (and a shown delete button).
  View& contentView() const { return *contentView_; }
  std::shared_ptr<View> contentViewPtr() const { return contentView_; }
  Label& textLabel();
  // Null for the default style.
  Label* detailTextLabel();
  ImageView& imageView();

  TableViewCellAccessory accessoryType() const { return accessory_; }
  void setAccessoryType(TableViewCellAccessory a);
  // A custom accessory replaces the accessory type's picture.
  std::shared_ptr<View> accessoryView() const { return accessoryView_; }
  void setAccessoryView(std::shared_ptr<View> view);

  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(TableViewCellSelectionStyle s);
  // Behind the content; null for none.
  std::shared_ptr<View> backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> view);
  // Shown behind the content while selected or highlighted (a light grey view unless set).
  std::shared_ptr<View> selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(std::shared_ptr<View> view);

  bool isSelected() const { return selected_; }
  bool isHighlighted() const { return highlighted_; }
  // Override to restyle; call the base to keep the selected background.
  virtual void setSelected(bool selected, bool animated = false);
  virtual void setHighlighted(bool highlighted, bool animated = false);

  // The line under the row: its left and right insets (unset: the table's).
  std::optional<EdgeInsets> separatorInset() const { return separatorInset_; }
  void setSeparatorInset(std::optional<EdgeInsets> inset);

  // Runs before the cell is handed out again by dequeueReusableCell: clears selection, highlight and the delete
  // button. Override to reset content (call the base).
  virtual void prepareForReuse();

  // The delete button a swipe shows; `onDelete` runs when it is tapped.
  void showDeleteConfirmation(const std::string& title, std::function<void()> onDelete);
  void hideDeleteConfirmation();
  bool isShowingDeleteConfirmation() const { return deleteButton_ != nullptr; }
  View* deleteConfirmationButton() const { return deleteButton_.get(); }

  void layoutSubviews() override;
  void drawRect(Painter& painter, const Rect& rect) override;

  // Set by the table: whether and how the separator line is drawn.
  void setSeparatorStyle(bool visible, const Color& color, const EdgeInsets& tableInset);

 private:
  void updateSelectionBackground();

  TableViewCellStyle style_;
  std::string reuseIdentifier_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<Label> textLabel_, detailLabel_;
  std::shared_ptr<ImageView> imageView_;
  TableViewCellAccessory accessory_ = TableViewCellAccessory::None;
  std::shared_ptr<View> accessoryView_, builtInAccessory_;
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
  std::shared_ptr<View> backgroundView_, selectedBackgroundView_;
  std::shared_ptr<View> deleteButton_;
  bool selected_ = false;
  bool highlighted_ = false;
  std::optional<EdgeInsets> separatorInset_;
  bool separatorVisible_ = false;
  Color separatorColor_ = Color::rgb(200, 199, 204);
  EdgeInsets tableSeparatorInset_{0, 15, 0, 0};
};

}  // namespace views
