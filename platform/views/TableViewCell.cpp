/*
 * Builds a table row's cell from parts made only when first needed: labels, an image view, an
 * accessory, a selection background and a delete button. The setters store state and, where
 * positions depend on it, ask for a layout; layoutSubviews then places all the parts from the
 * cell's bounds, with the text arranged by the cell's style. Selection and highlight share one
 * background view, which is shown while either is on. The separator is not a view but is drawn by
 * the cell itself, from values the table hands in.
 */
#include "platform/views/TableViewCell.h"

#include <algorithm>

#include "platform/views/Gesture.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/TapLabel.h"
#include "platform/views/Painter.h"

namespace views {

namespace {

constexpr double kMargin = 15;
constexpr double kAccessoryWidth = 20;
// Both the button's width and the distance the content slides left, so the content ends exactly
// where the button begins.
constexpr double kDeleteWidth = 80;

// The picture of a built-in accessory: a chevron or a check mark.
class AccessoryGlyph : public View {
 public:
  // Takes no touches, so a tap on the glyph is left to the views beneath it.
  explicit AccessoryGlyph(TableViewCellAccessory kind) : View(Rect(0, 0, kAccessoryWidth, 20)), kind_(kind) {
    setUserInteractionEnabled(false);
  }
  std::string className() const override { return "TableViewCellAccessory"; }
  TableViewCellAccessory kind() const { return kind_; }
  void drawRect(Painter& p, const Rect&) override {
    const Rect b = bounds();
    if (kind_ == TableViewCellAccessory::DisclosureIndicator) {
      p.setStrokeColor(Color::rgb(199, 199, 204));
      p.setLineWidth(2);
      // In the 20 by 20 frame this runs (8, 4), (14, 10), (8, 16), a chevron pointing right. Kinds
      // other than the two handled here draw nothing.
      p.strokePolyline({{b.midX() - 2, b.midY() - 6}, {b.midX() + 4, b.midY()}, {b.midX() - 2, b.midY() + 6}});
    } else if (kind_ == TableViewCellAccessory::Checkmark) {
      p.setStrokeColor(Color::rgb(0, 122, 255));
      p.setLineWidth(2);
      p.strokePolyline({{b.midX() - 6, b.midY()}, {b.midX() - 2, b.midY() + 5}, {b.midX() + 7, b.midY() - 6}});
    }
  }

 private:
  TableViewCellAccessory kind_;
};

// The red button a swipe shows at the right of a row; a tap on it runs the action and goes no further.
class DeleteButton : public detail::TapLabel {
 public:
  DeleteButton(const std::string& title, std::function<void()> action) : TapLabel(title, std::move(action)) {
    setBackgroundColor(Color::rgb(255, 59, 48));
    label().setTextColor(Color::white());
  }
  std::string className() const override { return "TableViewCellDeleteButton"; }
};

}  // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
  setBackgroundColor(Color::white());
  // Without clipping, content moved to a negative x by a shown delete button could draw outside
  // the row.
  setClipsToBounds(true);
  // A scroll moves the cells' pictures; a cell draws again only when something in it changes.
  layer().setShouldRasterize(true);
  contentView_ = std::make_shared<View>(bounds());
  addSubview(contentView_);
}

TableViewCell::~TableViewCell() = default;

// Calling this creates the label, so code in this class that only wants to know whether there is
// one tests textLabel_ instead. The cell keeps ownership of the returned label.
Label& TableViewCell::textLabel() {
  if (!textLabel_) {
    textLabel_ = std::make_shared<Label>();
    textLabel_->setFont(Font(style_ == TableViewCellStyle::Value2 ? 15 : 17));
    if (style_ == TableViewCellStyle::Value2) textLabel_->setTextColor(Color::rgb(0, 122, 255));
    contentView_->addSubview(textLabel_);
    setNeedsLayout();
  }
  return *textLabel_;
}

// Null in the Default style, so callers must check. In the other styles the first call makes the
// label, with the font, color or alignment of that style.
Label* TableViewCell::detailTextLabel() {
  if (style_ == TableViewCellStyle::Default) return nullptr;
  if (!detailLabel_) {
    detailLabel_ = std::make_shared<Label>();
    switch (style_) {
      case TableViewCellStyle::Value1:
        detailLabel_->setTextColor(Color::rgb(142, 142, 147));
        detailLabel_->setTextAlignment(TextAlignment::Right);
        break;
      case TableViewCellStyle::Subtitle: detailLabel_->setFont(Font(12)); break;
      default: detailLabel_->setFont(Font(15)); break;
    }
    contentView_->addSubview(detailLabel_);
    setNeedsLayout();
  }
  return detailLabel_.get();
}

ImageView& TableViewCell::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<ImageView>();
    imageView_->setContentMode(ContentMode::ScaleAspectFit);
    contentView_->addSubview(imageView_);
    setNeedsLayout();
  }
  return *imageView_;
}

// The glyph is made even while a custom accessory view is set, but stays out of the view tree
// until that view is removed; setAccessoryView then puts it back.
void TableViewCell::setAccessoryType(TableViewCellAccessory a) {
  if (a == accessory_) return;
  accessory_ = a;
  if (builtInAccessory_) builtInAccessory_->removeFromSuperview();
  builtInAccessory_.reset();
  if (a != TableViewCellAccessory::None) {
    builtInAccessory_ = std::make_shared<AccessoryGlyph>(a);
    if (!accessoryView_) addSubview(builtInAccessory_);
  }
  setNeedsLayout();
}

// A custom view takes precedence over the built-in glyph, which is detached but kept. Passing null
// brings the glyph back if an accessory type is still set.
void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
  if (view == accessoryView_) return;
  if (accessoryView_) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(view);
  if (accessoryView_) {
    if (builtInAccessory_) builtInAccessory_->removeFromSuperview();
    addSubview(accessoryView_);
  } else if (builtInAccessory_) {
    addSubview(builtInAccessory_);
  }
  setNeedsLayout();
}

// Takes effect at once on a selected cell: None removes the background while selected_ stays true.
void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle s) {
  selectionStyle_ = s;
  updateSelectionBackground();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  if (backgroundView_) {
    backgroundView_->setFrame(bounds());
    // Index 0 keeps it beneath everything else, including a selection background that is already
    // showing.
    insertSubview(backgroundView_, 0);
  }
}

// After null, the default gray view is made again the next time the cell has to show a selection.
void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(view);
  updateSelectionBackground();
}

// The second argument is ignored: the background changes at once, without animation.
void TableViewCell::setSelected(bool selected, bool) {
  if (selected == selected_) return;
  selected_ = selected;
  updateSelectionBackground();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  if (textLabel_) textLabel_->setNeedsDisplay();
  updateSelectionBackground();
}

// Brings the background in line with the selected state, the highlight and the selection style, so
// each setter of these calls it after storing its value. Lifting the highlight from a selected
// cell therefore leaves the background in place.
void TableViewCell::updateSelectionBackground() {
  const bool show = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
  if (!show) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    return;
  }
  if (!selectedBackgroundView_) {
    selectedBackgroundView_ = std::make_shared<View>();
    selectedBackgroundView_->setBackgroundColor(Color::rgb(217, 217, 217));
  }
  selectedBackgroundView_->setFrame(bounds());
  selectedBackgroundView_->setUserInteractionEnabled(false);
  // A highlight followed by a selection comes here twice; the view is inserted only if it is not
  // already in this cell.
  if (selectedBackgroundView_->superview().get() != this) {
    // Above the plain background, below the content.
    insertSubviewBelow(selectedBackgroundView_, contentView_);
  }
}

void TableViewCell::setSeparatorInset(std::optional<EdgeInsets> inset) {
  separatorInset_ = inset;
  setNeedsDisplay();
}

// The values come from the table; an inset set on the cell itself wins over tableInset when
// drawing. Unchanged values return early, which spares a redraw of the rasterized cell.
void TableViewCell::setSeparatorStyle(bool visible, const Color& color, const EdgeInsets& tableInset) {
  if (visible == separatorVisible_ && color == separatorColor_ && tableInset == tableSeparatorInset_) return;
  separatorVisible_ = visible;
  separatorColor_ = color;
  tableSeparatorInset_ = tableInset;
  setNeedsDisplay();
}

// Clears only the delete button, highlight, selection and alpha. Texts, image, accessory and
// separator inset stay as the last row left them, so whoever fills the cell must set or clear each
// of them.
void TableViewCell::prepareForReuse() {
  hideDeleteConfirmation();
  setHighlighted(false);
  setSelected(false);
  setAlpha(1);
}

// Replaces a button already shown, so there is never more than one. The layout runs before
// returning rather than in a later pass, so the button and the shifted content are in place at
// once.
void TableViewCell::showDeleteConfirmation(const std::string& title, std::function<void()> onDelete) {
  hideDeleteConfirmation();
  deleteButton_ = std::make_shared<DeleteButton>(title, std::move(onDelete));
  addSubview(deleteButton_);
  setNeedsLayout();
  layoutIfNeeded();
}

void TableViewCell::hideDeleteConfirmation() {
  if (!deleteButton_) return;
  deleteButton_->removeFromSuperview();
  deleteButton_.reset();
  setNeedsLayout();
}

void TableViewCell::layoutSubviews() {
  const Rect b = bounds();
  if (backgroundView_) backgroundView_->setFrame(b);
  if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);
  // The content slides left to make room for a shown delete button.
  const double shift = deleteButton_ ? kDeleteWidth : 0;
  if (deleteButton_) deleteButton_->setFrame({b.maxX() - kDeleteWidth, 0, kDeleteWidth, b.height()});

  double contentWidth = b.width();
  // The custom view wins over the glyph. Either keeps its own size and is only moved: centered
  // vertically, 15 points from the right edge.
  const std::shared_ptr<View> accessory = accessoryView_ ? accessoryView_ : builtInAccessory_;
  if (accessory) {
    const Size s = accessory->frame().size;
    const double x = b.width() - kMargin - s.width;
    accessory->setFrame({x, (b.height() - s.height) / 2, s.width, s.height});
    accessory->setHidden(deleteButton_ != nullptr);
    // In a 320 point wide cell a 20 point accessory sits at x = 285, and the content ends 5 points
    // before it, at 280. With the delete button showing, the accessory is hidden and the content
    // keeps the full width.
    if (!deleteButton_) contentWidth = x - 5;
  }
  contentView_->setFrame({-shift, 0, contentWidth, b.height()});

  // Standard content, laid out within the content view.
  const Rect c = contentView_->bounds();
  double x = kMargin;
  if (imageView_ && !imageView_->image().isNull()) {
    const Size img = imageView_->image().size();
    const double h = std::min(img.height, c.height());
    // Shrinks the image to the row's height in proportion and never enlarges it. A 60 by 88 image
    // in a 44 point high row becomes 30 by 44, and the text starts at 15 + 30 + 15 = 60. The test
    // avoids dividing by a zero height.
    const double w = img.height > 0 ? img.width * h / img.height : 0;
    imageView_->setFrame({kMargin, (c.height() - h) / 2, w, h});
    x = kMargin + w + kMargin;
  } else if (imageView_) {
    // An image view without an image takes no room, so the text starts at the plain margin.
    imageView_->setFrame({kMargin, 0, 0, 0});
  }
  // With an accessory the content view already stops short of it, so no further margin is taken
  // off.
  const double textRight = c.width() - (accessory ? 0 : kMargin);
  const double width = std::max(0.0, textRight - x);
  // The bounds are practically unlimited, so this gives the text's natural size; where a width is
  // used, the caller limits it to the room there is.
  auto fit = [](Label& l) { return l.sizeThatFits({1e6, 1e6}); };
  switch (style_) {
    case TableViewCellStyle::Default:
      if (textLabel_) textLabel_->setFrame({x, 0, width, c.height()});
      break;
    case TableViewCellStyle::Subtitle: {
      const double th = textLabel_ ? fit(*textLabel_).height : 0;
      const double dh = detailLabel_ && !detailLabel_->text().empty() ? fit(*detailLabel_).height : 0;
      // Centers the two lines as one block. With heights 20 and 14 in a 44 point row, the text is
      // at 5 and the detail at 25; an empty detail counts as 0, which centers the text alone.
      const double top = (c.height() - th - dh) / 2;
      if (textLabel_) textLabel_->setFrame({x, top, width, th});
      if (detailLabel_) detailLabel_->setFrame({x, top + th, width, dh});
      break;
    }
    case TableViewCellStyle::Value1: {
      // The detail is served first and the text gets what remains. With 290 points of room and a
      // detail 100 wide, the text has at most 190.
      const double dw = detailLabel_ ? std::min(width, fit(*detailLabel_).width) : 0;
      const double tw = textLabel_ ? std::min(width - dw, fit(*textLabel_).width) : 0;
      if (textLabel_) textLabel_->setFrame({x, 0, std::max(0.0, tw), c.height()});
      if (detailLabel_) detailLabel_->setFrame({textRight - dw, 0, dw, c.height()});
      break;
    }
    case TableViewCellStyle::Value2: {
      const double tw = std::min(width, 91.0);
      if (textLabel_) {
        // Set again on every layout, so another alignment given to this label does not last.
        textLabel_->setTextAlignment(TextAlignment::Right);
        textLabel_->setFrame({x, 0, tw, c.height()});
      }
      // The text column is at most 91 points wide with a gap of 6, so without an image the detail
      // starts at 15 + 91 + 6 = 112 when there is room.
      if (detailLabel_) detailLabel_->setFrame({x + tw + 6, 0, std::max(0.0, width - tw - 6), c.height()});
      break;
    }
  }
}

void TableViewCell::drawRect(Painter& painter, const Rect&) {
  if (!separatorVisible_) return;
  const EdgeInsets inset = separatorInset_.value_or(tableSeparatorInset_);
  const Rect b = bounds();
  painter.setFillColor(separatorColor_);
  // A line half a point high along the bottom edge. At 320 by 44 with a left inset of 15 it starts
  // at (15, 43.5) and is 305 wide; insets wider than the cell give a width of 0.
  painter.fillRect({b.x() + inset.left, b.maxY() - 0.5, std::max(0.0, b.width() - inset.left - inset.right), 0.5});
}

}  // namespace views
