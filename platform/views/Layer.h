#pragma once
// Layers: the drawn part of a view (every view has one) or a free layer added to another layer. A layer has a
// position (of its anchor point, in the superlayer), bounds, a transform about the anchor point, opacity, a
// background, rounded corners with optional masking, a border, a shadow, optional image contents or a draw
// handler, sublayers, and animations of its properties.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/views/Animation.h"
#include "platform/views/Color.h"
#include "platform/views/Geometry.h"
#include "platform/views/Image.h"
#include "platform/views/Painter.h"

class QImage;
class QPainter;
class QRect;

namespace views {

class View;
class Window;

class Layer : public std::enable_shared_from_this<Layer> {
 public:
  Layer();
  virtual ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // --- geometry (model values) ---
  Point position() const { return model_.position; }
  void setPosition(Point p);
  Rect bounds() const { return model_.bounds; }
  void setBounds(const Rect& r);
  Point anchorPoint() const { return model_.anchorPoint; }
  void setAnchorPoint(Point p);
  AffineTransform transform() const { return model_.transform; }
  void setTransform(const AffineTransform& t);
  // The bounding box of the transformed bounds in the superlayer; setting it sets position and bounds size.
  Rect frame() const;
  void setFrame(const Rect& r);

  // --- appearance ---
  double opacity() const { return model_.opacity; }
  void setOpacity(double o);
  bool isHidden() const { return hidden_; }
  void setHidden(bool h);
  Color backgroundColor() const { return model_.backgroundColor; }
  void setBackgroundColor(const Color& c);
  double cornerRadius() const { return model_.cornerRadius; }
  void setCornerRadius(double r);
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool m);
  double borderWidth() const { return model_.borderWidth; }
  void setBorderWidth(double w);
  Color borderColor() const { return model_.borderColor; }
  void setBorderColor(const Color& c);
  Color shadowColor() const { return model_.shadowColor; }
  void setShadowColor(const Color& c);
  double shadowOpacity() const { return model_.shadowOpacity; }
  void setShadowOpacity(double o);
  Size shadowOffset() const { return model_.shadowOffset; }
  void setShadowOffset(Size s);
  double shadowRadius() const { return model_.shadowRadius; }
  void setShadowRadius(double r);
  // Image drawn to fill the bounds (aspect-fill with clipping is up to the image view; a layer stretches).
  const Image& contents() const { return contents_; }
  void setContents(const Image& image);
  // Custom drawing in bounds coordinates, after the background and before sublayers.
  void setDrawHandler(std::function<void(Painter&, const Rect& bounds)> handler);
  const std::string& name() const { return name_; }
  void setName(std::string n) { name_ = std::move(n); }
  // Keeps the layer's picture (background, content and sublayers) as a bitmap at device resolution, drawn again only
  // when something in it changes: while nothing does, moving the layer by whole device pixels copies the bitmap.
  // Table cells keep theirs, so a scroll draws only the rows that come into view. Off by default.
  bool shouldRasterize() const { return raster_ != nullptr; }
  void setShouldRasterize(bool rasterize);

  // --- the layer tree ---
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  Layer* superlayer() const { return superlayer_; }
  void addSublayer(const std::shared_ptr<Layer>& layer);
  void insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index);
  void insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling);
  void insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling);
  void removeFromSuperlayer();
  // The view this layer draws, if it is a view's own layer.
  View* owningView() const { return view_; }

  // Moves the bounds origin by `delta` and each of `carried` (sublayers) along with it, so that they keep their place
  // on the screen and nothing of theirs is drawn again; only the other sublayers, which move by -delta, are. The
  // layer's own picture must not depend on its origin (a background fills the bounds wherever they lie). False, and
  // nothing changed, while this layer or a carried one animates or a kept picture holds this layer: the caller then
  // moves them as usual.
  bool shiftOriginCarrying(Point delta, const std::vector<Layer*>& carried);

  // Converts points between this layer's bounds and its superlayer's bounds.
  AffineTransform transformToSuperlayer() const;
  // The presentation counterpart (animations applied at the dispatch clock's now).
  AffineTransform presentationTransformToSuperlayer() const;

  // --- animations ---
  // Adds a copy of `animation` under `key` (an existing animation under the key is removed first and stops
  // unfinished). An empty key makes a unique one. Returns the stored copy.
  std::shared_ptr<Animation> addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key = "");
  std::shared_ptr<Animation> animationForKey(const std::string& key) const;
  std::vector<std::string> animationKeys() const;
  void removeAnimation(const std::string& key);
  void removeAllAnimations();
  bool hasAnimations() const { return !animations_.empty(); }
  // The shown state: model values with the animations applied at now().
  LayerState presentation() const;
  const LayerState& model() const { return model_; }

  // Renders this layer and its sublayers (presentation values) with the painter positioned in the
  // superlayer's coordinates. `dirty` is in those coordinates too; layers outside it are skipped.
  void render(Painter& painter, const Rect* dirty = nullptr) const;
  // Renders this layer alone (its own bounds at the origin) into a new image.
  Image renderToImage(double scale = 0) const;

  // The number of animations in all layers that are running (not yet stopped). Windows paint a frame after every
  // frame while it is not zero.
  static int runningAnimationCount();
  // The layers with a running animation (all windows). A window repaints where each of its own shown ones is, and
  // was, drawn: an animation on a hidden layer (or under a hidden one) costs no painting.
  static std::vector<const Layer*> animatingLayers();
  // The bitmaps that layers which kept their picture gave back when they left their window, waiting for the next
  // one: how many wait, and letting them all go (a closed screen's memory goes back to the system). Main thread.
  static std::size_t spareRasterBitmapCount();
  static void releaseSpareRasterBitmaps();
  // Where the layer's picture (presentation, sublayers included) is in the window; nothing when the layer or an
  // ancestor is hidden or it is not in that window.
  std::optional<Rect> presentationExtentIn(const Window& window) const;

  // Called when something that changes the picture happened; `rect` is in this layer's bounds (null: everything).
  void setNeedsDisplay();
  void setNeedsDisplayInRect(const Rect& rect);

 protected:
  // Draws the layer's own content (after the background, before sublayers) in the shown state `s`. Views draw
  // through this.
  virtual void drawContent(Painter& painter, const Rect& bounds, const LayerState& s) const;
  // Where drawContent may paint beyond the bounds (in bounds coordinates); the bounds by default.
  virtual Rect contentExtent(const LayerState& s) const { return s.bounds; }
  // For subclasses: changes the model state and marks the layer for repaint (geometry: its extent may change).
  void updateModel(bool geometry, const std::function<void(LayerState&)>& change);

 private:
  friend class View;
  friend class Window;
  struct Entry;
  // Animations of this layer and the layers below that were added before now begin now instead: a window's first
  // frame shows every animation made before it at its start, as a later frame does with an animation added since
  // the frame before.
  void beginAnimationsNow();
  // Runs a change and marks what it touched for repaint (for geometry, the old picture as well).
  // `ownPicture` is false for a change that moves or hides the layer without changing what it draws.
  void update(bool geometry, const std::function<void()>& change, bool ownPicture = true);
  void changed(const Rect* oldExtentInSuper = nullptr);
  Window* hostWindow() const;
  // The area this layer and its unclipped descendants paint, in the superlayer's coordinates (cached in the
  // layer's own coordinates until something below changes).
  Rect extentInSuper() const;
  Rect localExtent() const;
  void invalidateExtent();
  Rect ownExtent(const LayerState& s) const;
  Rect presentationExtentInSuper() const;
  void renderBody(Painter& painter, const LayerState& s, const Rect* childDirty) const;
  // Draws the kept picture (made again first when it is out of date), with the painter in this layer's coordinates;
  // false when it cannot stand for the layer here (an animation below it, a rotation, a picture beyond the screen).
  bool renderRasterized(Painter& painter, const LayerState& s, double opacity) const;
  // Paints the body, as `onto` would at the device rectangle `area`, into the top left of a bitmap (cleared first).
  void renderBodyInto(QImage& image, const QRect& area, const QPainter& onto, const LayerState& s,
                      const Rect* childDirty, const QRect* onlyIn = nullptr) const;
  // Marks the kept pictures that show this change out of date: the ancestors' and, with `own`, this layer's.
  void pictureChanged(bool own) const;
  // Whether this layer or one above it keeps a picture that is up to date.
  bool keepsPictureAbove() const;
  // Marks `area` (in the superlayer's coordinates) to be drawn again in the kept pictures above this layer.
  void picturesAboveChanged(Rect area) const;
  // Marks `rect` (in this layer's coordinates) for repaint in the window showing the layer; no kept picture changes.
  void repaintInWindow(const Rect& rect) const;
  // Whether this layer or one below it has a running animation.
  bool subtreeAnimates() const;
  // Whether this layer, or one below it within `depth` levels, paints every point of `area` (in the superlayer's
  // coordinates) with an opaque colour: nothing painted before the layer shows there.
  bool coversOpaquely(const Rect& area, int depth) const;
  // Whether the sublayers cover `area` (in this layer's coordinates) opaquely, so the background under them need
  // not be filled. Looks only over large areas and a few levels down.
  bool sublayersCover(const Rect& area) const;
  // Whether the sublayers, within `depth` levels, together cover `area` (in this layer's coordinates) opaquely: one
  // of them alone, or several side by side.
  bool sublayersCoverOpaquely(const Rect& area, int depth) const;
  // Whether drawContent paints anything (a view of its own class, a draw handler, a layer of a drawing kind).
  bool drawsContent() const;
  void reapAnimations();
  // Repaints where the layer is shown now; called before and after animations go (the shown state jumps).
  void repaintAfterAnimation();
  struct PendingEnd;
  void scheduleReap(double seconds, std::shared_ptr<PendingEnd> pending);
  void stopEntry(Entry& e, bool finished);
  // Removes an animation whose end will never come, without announcing it.
  void dropEntry(const std::shared_ptr<Entry>& e);
  void detachChild(Layer* child);

  LayerState model_;
  bool hidden_ = false;
  bool masksToBounds_ = false;
  Image contents_;
  std::function<void(Painter&, const Rect&)> drawHandler_;
  std::string name_;
  std::vector<std::shared_ptr<Layer>> sublayers_;
  Layer* superlayer_ = nullptr;
  View* view_ = nullptr;
  std::vector<std::shared_ptr<Entry>> animations_;
  std::uint64_t nextAnimationId_ = 0;
  // Animations of this layer that are running; the layer is among animatingLayers() while it is above 0.
  int running_ = 0;
  void runningChanged(int delta);
  mutable bool extentValid_ = false;
  mutable Rect extentCache_;
  struct Raster;
  std::unique_ptr<Raster> raster_;
};

// A layer that draws a path: filled with fillColor (black by default; clear for none), then stroked with strokeColor
// (none by default) at lineWidth from strokeStart to strokeEnd (fractions of the path's length, both animatable).
class ShapeLayer : public Layer {
 public:
  const Path& path() const;
  void setPath(const Path& path);
  Color fillColor() const { return model().fillColor; }
  void setFillColor(const Color& c);
  Color strokeColor() const { return model().strokeColor; }
  void setStrokeColor(const Color& c);
  double lineWidth() const { return model().lineWidth; }
  void setLineWidth(double w);
  double strokeStart() const { return model().strokeStart; }
  void setStrokeStart(double f);
  double strokeEnd() const { return model().strokeEnd; }
  void setStrokeEnd(double f);
  void setLineCap(LineCap cap);
  void setLineJoin(LineJoin join);
  // Even-odd filling instead of non-zero.
  void setEvenOddFill(bool e);

  ShapeLayer();
  ~ShapeLayer() override;

 protected:
  void drawContent(Painter& painter, const Rect& bounds, const LayerState& s) const override;
  Rect contentExtent(const LayerState& s) const override;

 private:
  struct Shape;
  std::unique_ptr<Shape> shape_;
};

}  // namespace views
