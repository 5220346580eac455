/*
 * Resolves titles, colours and images per control state and shows the result through a label and
 * an image view. Setters store values in maps keyed by state; those that affect the drawing, like
 * a change of state, end in updateContent, which copies the resolved values into the parts and
 * asks for layout and drawing. Layout then places one content block inside the bounds and splits
 * it, image first and title in the rest. Measuring reads the parts' text, image and hidden flag,
 * so it reflects the last updateContent. The background image has no view of its own and is
 * painted by drawRect.
 */
#include "platform/views/Button.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/views/Painter.h"

namespace views {

namespace {
const Color kSystemTint = Color::rgb(0, 122, 255);
// The raw bits serve as map key, so a combination such as highlighted|selected has an entry
// separate from those of its single states.
std::uint32_t key(ControlState s) { return static_cast<std::uint32_t>(s); }
}  // namespace

Button::Button(Type type) : Button(Rect{}, type) {}

// With empty maps updateContent makes no parts here; it only asks for layout and drawing.
Button::Button(const Rect& frame, Type type) : Control(frame), type_(type) { updateContent(); }

// The parts are made when first asked for or first needed: many buttons show only a title, only an image or only a
// background, and a list of message cards makes a few buttons for each of thousands of rows. Made late, each part
// still goes where it would have gone at once, at the bottom of the button's subviews with the title above the
// image.
void Button::insertPart(const std::shared_ptr<View>& part, const std::shared_ptr<View>& other, bool aboveOther) {
  // A new part stays hidden until updateContent finds something for it to show. Hidden parts
  // measure as zero, so merely asking for the label of an image-only button does not shift the
  // image.
  part->setHidden(true);
  // The other part only serves as a reference while it is a direct subview; if it was moved
  // elsewhere, the new part goes to the bottom.
  if (!other || other->superview().get() != this) insertSubview(part, 0);
  else if (aboveOther) insertSubviewAbove(part, other);
  else insertSubviewBelow(part, other);
}

const std::shared_ptr<Label>& Button::titleLabel() {
  if (!titleLabel_) {
    titleLabel_ = std::make_shared<Label>();
    // titleFont() reports this same default before the label exists, so making the label does not
    // change its answer.
    titleLabel_->setFont(defaultTitleFont());
    titleLabel_->setLineBreakMode(LineBreakMode::TruncateMiddle);
    insertPart(titleLabel_, imageView_, true);
  }
  return titleLabel_;
}

const std::shared_ptr<ImageView>& Button::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<ImageView>();
    imageView_->setContentMode(ContentMode::Center);
    insertPart(imageView_, titleLabel_, false);
  }
  return imageView_;
}

const Font& Button::defaultTitleFont() const {
  // Static because callers such as titleFont() pass the reference on, so the fonts have to outlive
  // this call.
  static const Font system(15), custom(17);
  return type_ == Type::System ? system : custom;
}

// Finds the value for a state, the exact combination first, then the fallbacks. With entries for
// normal and disabled only, disabled|selected gets the disabled one and highlighted|selected the
// normal one. The pointer leads into the map, so callers copy the value before the map can change.
template <class T>
const T* Button::lookup(const std::map<std::uint32_t, T>& m, ControlState s) {
  if (auto it = m.find(key(s)); it != m.end()) return &it->second;
  // highlighted|selected falls back to selected, then to normal; disabled|selected to disabled.
  const ControlState highlightedSelected = ControlState::Highlighted | ControlState::Selected;
  // This tests for both bits instead of equality, so disabled|highlighted|selected also tries
  // selected, and does so before disabled.
  if ((s & highlightedSelected) == highlightedSelected) {
    if (auto it = m.find(key(ControlState::Selected)); it != m.end()) return &it->second;
  }
  if (any(s & ControlState::Disabled) && s != ControlState::Disabled) {
    if (auto it = m.find(key(ControlState::Disabled)); it != m.end()) return &it->second;
  }
  if (auto it = m.find(key(ControlState::Normal)); it != m.end()) return &it->second;
  return nullptr;
}

// ---- per-state content -------------------------------------------------------------------------------------------

void Button::setTitle(const std::optional<std::string>& title, ControlState s) {
  // No value removes the entry and lets the fallback apply again. An empty string is kept as an
  // entry: set for selected, it hides the title there instead of showing the normal one.
  if (title) titles_[key(s)] = *title;
  else titles_.erase(key(s));
  updateContent();
}

std::optional<std::string> Button::titleForState(ControlState s) const {
  if (const auto* t = lookup(titles_, s)) return *t;
  return std::nullopt;
}

void Button::setAttributedTitle(const std::optional<AttributedString>& title, ControlState s) {
  if (title) attributedTitles_[key(s)] = *title;
  else attributedTitles_.erase(key(s));
  updateContent();
}

std::optional<AttributedString> Button::attributedTitleForState(ControlState s) const {
  if (const auto* t = lookup(attributedTitles_, s)) return *t;
  return std::nullopt;
}

void Button::setTitleColor(const std::optional<Color>& color, ControlState s) {
  if (color) titleColors_[key(s)] = *color;
  else titleColors_.erase(key(s));
  updateContent();
}

void Button::setTitleShadowColor(const std::optional<Color>& color, ControlState s) {
  // No updateContent here, unlike the other setters, because nothing that is laid out or drawn
  // reads this colour.
  if (color) titleShadowColors_[key(s)] = *color;
  else titleShadowColors_.erase(key(s));
}

std::optional<Color> Button::titleShadowColorForState(ControlState s) const {
  if (const auto* c = lookup(titleShadowColors_, s)) return *c;
  return std::nullopt;
}

Color Button::titleColorForState(ControlState s) const {
  // The dimming multiplies the alpha of the colour found by fallback: an opaque normal colour
  // shows at 0.3, one with alpha 0.5 at 0.15. An entry for exactly this state is returned
  // untouched.
  if (const auto* c = lookup(titleColors_, s)) {
    // A system button without its own highlighted colour dims the one it shows.
    if (type_ == Type::System && any(s & ControlState::Highlighted) && !titleColors_.count(key(s)))
      return c->withAlpha(c->alpha() * 0.3);
    return *c;
  }
  // Defaults for when no colour was found. Disabled is tested before highlighted, so a system
  // button in both states is gray.
  if (type_ == Type::Custom) return Color::white();
  if (any(s & ControlState::Disabled)) return Color::gray().withAlpha(0.6);
  if (any(s & ControlState::Highlighted)) return kSystemTint.withAlpha(0.3);
  return kSystemTint;
}

void Button::setImage(const std::optional<Image>& image, ControlState s) {
  // A null image counts as no image, so the map holds no null entries and a null result from
  // imageForState means there is nothing to show.
  if (image && !image->isNull()) images_[key(s)] = *image;
  else images_.erase(key(s));
  updateContent();
}

Image Button::imageForState(ControlState s) const {
  if (const auto* i = lookup(images_, s)) return *i;
  return {};
}

void Button::setBackgroundImage(const std::optional<Image>& image, ControlState s) {
  if (image && !image->isNull()) backgrounds_[key(s)] = *image;
  else backgrounds_.erase(key(s));
  updateContent();
}

Image Button::backgroundImageForState(ControlState s) const {
  if (const auto* i = lookup(backgrounds_, s)) return *i;
  return {};
}

// ---- appearance --------------------------------------------------------------------------------------------------

void Button::setTitleFont(const Font& font) {
  // Going through titleLabel() makes the label even for a button without a title, since the font
  // is stored there.
  titleLabel()->setFont(font);
  setNeedsLayout();
}

void Button::setContentEdgeInsets(const EdgeInsets& i) {
  contentInsets_ = i;
  setNeedsLayout();
}

void Button::setTitleEdgeInsets(const EdgeInsets& i) {
  titleInsets_ = i;
  setNeedsLayout();
}

void Button::setImageEdgeInsets(const EdgeInsets& i) {
  imageInsets_ = i;
  setNeedsLayout();
}

void Button::setImageContentMode(ContentMode m) { imageView()->setContentMode(m); }

void Button::stateDidChange() {
  updateContent();
  Control::stateDidChange();
}

// Brings the parts in line with the current state. It has to run after each change to the maps or
// the state that can alter what is shown.
void Button::updateContent() {
  const ControlState s = state();
  const auto attributed = attributedTitleForState(s);
  const auto title = titleForState(s);
  // An attributed title found by fallback still beats a plain one set for the exact state: with an
  // attributed normal title and a plain selected title, the selected button shows the attributed
  // one.
  const bool showsTitle = attributed || (title && !title->empty());
  // A label that already exists is updated even when there is no title, otherwise its old text
  // would stay visible.
  if (showsTitle || titleLabel_) {
    const auto& label = titleLabel();
    label->setTextColor(titleColorForState(s));
    if (attributed) {
      label->setAttributedText(*attributed);
    } else {
      // Drops the attributed text left from an earlier state before the plain title is set.
      label->setAttributedText(std::nullopt);
      label->setText(title.value_or(""));
    }
    label->setHidden(!showsTitle);
  }

  const Image image = imageForState(s);
  if (!image.isNull() || imageView_) {
    const auto& view = imageView();
    const bool highlighted = any(s & ControlState::Highlighted);
    // Only an entry for exactly this state counts. With just a normal image, the highlighted
    // button shows that image at alpha 0.6.
    const bool ownHighlightedImage = images_.count(key(s)) > 0;
    view->setImage(image);
    view->setHidden(image.isNull());
    double imageAlpha = 1;
    if (highlighted && adjustsImage_ && !ownHighlightedImage) imageAlpha = 0.6;
    // Comes second so that it wins: a button both highlighted and disabled gets 0.4 if both
    // adjustments are on.
    if (!isEnabled() && adjustsImageDisabled_ && !ownHighlightedImage) imageAlpha = 0.4;
    view->setAlpha(imageAlpha);
  }
  setNeedsLayout();
  setNeedsDisplay();
}

// ---- layout ------------------------------------------------------------------------------------------------------

Size Button::titleSize() const {
  if (!titleLabel_ || titleLabel_->isHidden()) return {0, 0};
  // Unlimited width gives the natural width of the title. Rounding up, say from 40.2 to 41, keeps
  // the label from being a fraction too narrow and truncating.
  const Size s = titleLabel_->sizeThatFits({std::numeric_limits<double>::infinity(), 0});
  return {std::ceil(s.width), std::ceil(s.height)};
}

Size Button::imageSize() const {
  if (!imageView_ || imageView_->isHidden()) return {0, 0};
  return imageView_->image().size();
}

Size Button::contentSize() const {
  const Size t = titleSize(), i = imageSize();
  return {t.width + i.width, std::max(t.height, i.height)};
}

// Places the content block by the alignments. Bounds of 100 × 40 with insets of 10 leave 80 × 20;
// a centred block of 50 × 16 then starts at x = 10 + 15 = 25 and y = 10 + 2 = 12.
Rect Button::contentRectForBounds(const Rect& b) const {
  const Rect area = b.inset(contentInsets_);
  const Size c = contentSize();
  // The block never exceeds the area, and insets larger than the bounds give a size of zero, not a
  // negative one.
  double w = std::min(c.width, std::max(0.0, area.width()));
  double h = std::min(c.height, std::max(0.0, area.height()));
  double x = area.x(), y = area.y();
  switch (contentHorizontalAlignment()) {
    case ContentHorizontalAlignment::Center: x += (area.width() - w) / 2; break;
    case ContentHorizontalAlignment::Left: break;
    case ContentHorizontalAlignment::Right: x += area.width() - w; break;
    case ContentHorizontalAlignment::Fill: w = area.width(); break;
  }
  switch (contentVerticalAlignment()) {
    case ContentVerticalAlignment::Center: y += (area.height() - h) / 2; break;
    case ContentVerticalAlignment::Top: break;
    case ContentVerticalAlignment::Bottom: y += area.height() - h; break;
    case ContentVerticalAlignment::Fill: h = area.height(); break;
  }
  return {x, y, w, h};
}

Rect Button::imageRectForContentRect(const Rect& content) const {
  const Size i = imageSize();
  if (i.width <= 0) return {content.x(), content.y(), 0, 0};
  // Filling both ways, an image without a title takes the whole content rectangle (its content mode decides how
  // the picture sits in it).
  const bool fillsWidth = contentHorizontalAlignment() == ContentHorizontalAlignment::Fill && titleSize().width <= 0;
  const double w = fillsWidth ? content.width() : std::min(i.width, content.width());
  const double h = contentVerticalAlignment() == ContentVerticalAlignment::Fill ? content.height()
                                                                               : std::min(i.height, content.height());
  double y = content.y() + (content.height() - h) / 2;
  if (contentVerticalAlignment() == ContentVerticalAlignment::Top) y = content.y();
  if (contentVerticalAlignment() == ContentVerticalAlignment::Bottom) y = content.maxY() - h;
  return Rect(content.x(), y, w, h)
      .offsetBy(imageInsets_.left - imageInsets_.right, imageInsets_.top - imageInsets_.bottom);
}

Rect Button::titleRectForContentRect(const Rect& content) const {
  const Size t = titleSize();
  // The image takes its width first. In a content width of 100, an image of 30 leaves 70, so a
  // title of 90 is cut to 70 and truncated by the label.
  const double imageW = std::min(imageSize().width, content.width());
  const double available = std::max(0.0, content.width() - imageW);
  const double w = contentHorizontalAlignment() == ContentHorizontalAlignment::Fill ? available
                                                                                    : std::min(t.width, available);
  // This comes out as the title's own height even when the content is lower. Centred, an 18 high
  // title in a content height of 10 starts 4 above it and sticks out equally at both ends.
  const double h = std::min(t.height, std::max(content.height(), t.height));
  double y = content.y() + (content.height() - h) / 2;
  if (contentVerticalAlignment() == ContentVerticalAlignment::Top) y = content.y();
  if (contentVerticalAlignment() == ContentVerticalAlignment::Bottom) y = content.maxY() - h;
  return Rect(content.x() + imageW, y, w, h)
      .offsetBy(titleInsets_.left - titleInsets_.right, titleInsets_.top - titleInsets_.bottom);
}

void Button::layoutSubviews() {
  const Rect content = contentRectForBounds(bounds());
  // Uses the fields, not the accessors, so that layout does not create parts.
  if (imageView_) imageView_->setFrame(imageRectForContentRect(content));
  if (titleLabel_) titleLabel_->setFrame(titleRectForContentRect(content));
}

void Button::drawRect(Painter& painter, const Rect&) {
  const Image bg = currentBackgroundImage();
  if (!bg.isNull()) painter.drawImage(bg, backgroundRectForBounds(bounds()));
}

Size Button::sizeThatFits(Size) const {
  const Size c = contentSize();
  // The title and image insets are left out because they only move the parts. The size passed in
  // is ignored as well; the answer is the natural size.
  Size s{c.width + contentInsets_.left + contentInsets_.right, c.height + contentInsets_.top + contentInsets_.bottom};
  // An empty system button still has a touchable height.
  if (type_ == Type::System && s.height < 30) s.height = std::max(s.height, 30.0);
  const Image bg = currentBackgroundImage();
  if (!bg.isNull()) {
    s.width = std::max(s.width, bg.size().width);
    s.height = std::max(s.height, bg.size().height);
  }
  return s;
}

Size Button::intrinsicContentSize() const { return sizeThatFits({}); }

std::optional<std::string> Button::accessibilityText() const {
  // Same precedence as in updateContent, so the text reported is the one on screen.
  if (auto a = currentAttributedTitle()) return a->text();
  return currentTitle();
}

}  // namespace views
