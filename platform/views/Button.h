#pragma once
// A push button: a title label and an image view laid out side by side (image left of the title) over an optional
// background image. Title, attributed title, title colour, image and background image are set per state; a state
// with no value of its own falls back to the normal state's (highlighted|selected falls back to selected first).
// A tap (touch up inside) sends TouchUpInside and PrimaryActionTriggered.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/views/Control.h"
#include "platform/views/Image.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/Text.h"

namespace views {

class Button : public Control {
 public:
  enum class Type { Custom, System };

  // A system button tints its title blue and dims it while highlighted; a custom one shows exactly what was set.
  explicit Button(Type type = Type::Custom);
  explicit Button(const Rect& frame, Type type = Type::Custom);
  std::string className() const override { return "Button"; }
  Type buttonType() const { return type_; }

  // --- per-state content ---
  void setTitle(const std::optional<std::string>& title, ControlState state = ControlState::Normal);
  std::optional<std::string> titleForState(ControlState state) const;
  void setAttributedTitle(const std::optional<AttributedString>& title, ControlState state = ControlState::Normal);
  std::optional<AttributedString> attributedTitleForState(ControlState state) const;
  void setTitleColor(const std::optional<Color>& color, ControlState state = ControlState::Normal);
  Color titleColorForState(ControlState state) const;
  // The colour of the title's shadow, per state like the title colour; none by default. Titles have no shadow
  // offset, so such a shadow lies exactly under the title and adds nothing to the drawing.
  void setTitleShadowColor(const std::optional<Color>& color, ControlState state = ControlState::Normal);
  std::optional<Color> titleShadowColorForState(ControlState state) const;
  void setImage(const std::optional<Image>& image, ControlState state = ControlState::Normal);
  Image imageForState(ControlState state) const;
  void setBackgroundImage(const std::optional<Image>& image, ControlState state = ControlState::Normal);
  Image backgroundImageForState(ControlState state) const;

  // What the current state shows.
  std::optional<std::string> currentTitle() const { return titleForState(state()); }
  std::optional<AttributedString> currentAttributedTitle() const { return attributedTitleForState(state()); }
  Color currentTitleColor() const { return titleColorForState(state()); }
  Image currentImage() const { return imageForState(state()); }
  Image currentBackgroundImage() const { return backgroundImageForState(state()); }

  // --- appearance ---
  // The title font lives on the title label; this is a shortcut for titleLabel()->setFont.
  void setTitleFont(const Font& font);
  const Font& titleFont() const { return titleLabel_ ? titleLabel_->font() : defaultTitleFont(); }
  // The whole content (image and title side by side) is placed inside the bounds less contentEdgeInsets by the
  // content alignments; then imageEdgeInsets and titleEdgeInsets move each part right by (left − right) and down by
  // (top − bottom), without changing its size.
  EdgeInsets contentEdgeInsets() const { return contentInsets_; }
  void setContentEdgeInsets(const EdgeInsets& i);
  EdgeInsets titleEdgeInsets() const { return titleInsets_; }
  void setTitleEdgeInsets(const EdgeInsets& i);
  EdgeInsets imageEdgeInsets() const { return imageInsets_; }
  void setImageEdgeInsets(const EdgeInsets& i);
  // How the image view shows a content image (Center: at its own size).
  void setImageContentMode(ContentMode m);
  // Dims the image while highlighted when no highlighted image is set (on by default).
  bool adjustsImageWhenHighlighted() const { return adjustsImage_; }
  void setAdjustsImageWhenHighlighted(bool a) { adjustsImage_ = a; }
  bool adjustsImageWhenDisabled() const { return adjustsImageDisabled_; }
  void setAdjustsImageWhenDisabled(bool a) { adjustsImageDisabled_ = a; }

  // The parts (their text and image are kept in step with the state). Each is made when first asked for or when
  // the state first has a title or an image to show.
  const std::shared_ptr<Label>& titleLabel();
  const std::shared_ptr<ImageView>& imageView();

  // Where the parts go within `bounds` (override to lay them out differently).
  virtual Rect contentRectForBounds(const Rect& bounds) const;
  virtual Rect titleRectForContentRect(const Rect& contentRect) const;
  virtual Rect imageRectForContentRect(const Rect& contentRect) const;
  virtual Rect backgroundRectForBounds(const Rect& bounds) const { return bounds; }

  void layoutSubviews() override;
  void drawRect(Painter& painter, const Rect& rect) override;
  // Image and title side by side plus the content insets (a background image's size is the minimum).
  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override;
  std::optional<std::string> accessibilityText() const override;

 protected:
  void stateDidChange() override;
  bool sendsPrimaryActionOnTap() const override { return true; }

 private:
  template <class T>
  static const T* lookup(const std::map<std::uint32_t, T>& m, ControlState s);
  void updateContent();
  // Puts a part made late in its place, hidden: above or below the other part when that is in place, else lowest.
  void insertPart(const std::shared_ptr<View>& part, const std::shared_ptr<View>& other, bool aboveOther);
  const Font& defaultTitleFont() const;
  Size titleSize() const;
  Size imageSize() const;
  // The content block (image + title) with the individual insets applied, for the whole-content placement.
  Size contentSize() const;

  Type type_;
  std::map<std::uint32_t, std::string> titles_;
  std::map<std::uint32_t, AttributedString> attributedTitles_;
  std::map<std::uint32_t, Color> titleColors_;
  std::map<std::uint32_t, Color> titleShadowColors_;
  std::map<std::uint32_t, Image> images_;
  std::map<std::uint32_t, Image> backgrounds_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<ImageView> imageView_;
  EdgeInsets contentInsets_, titleInsets_, imageInsets_;
  bool adjustsImage_ = true;
  bool adjustsImageDisabled_ = true;
};

}  // namespace views
