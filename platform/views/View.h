#pragma once
// The retained view tree. A view has a frame in its superview, bounds (its own coordinates), a centre and a
// transform (about the centre), alpha, hidden, background colour, clipping, a tag, subviews in back-to-front
// order and a layer that draws it. Views are shared (std::make_shared); superviews are held weakly.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/views/Color.h"
#include "platform/views/Geometry.h"
#include "platform/views/Layer.h"

namespace views {

class Painter;
class Window;
class GestureRecognizer;
class Touch;
struct TouchEvent;

enum class ContentMode {
  ScaleToFill,
  ScaleAspectFit,
  ScaleAspectFill,
  Redraw,
  Center,
  Top,
  Bottom,
  Left,
  Right,
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight
};

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

struct ViewAnimationOptions {
  double delay = 0;
  AnimationCurve curve = AnimationCurve::EaseInOut;
  bool repeat = false;        // for ever
  bool autoreverse = false;
};

enum class Key { Return, Delete, Escape, Tab, Left, Right, Up, Down, Other };

class View : public std::enable_shared_from_this<View> {
 public:
  View();
  explicit View(const Rect& frame);
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // The class name used by the test driver and the automation tree ("Label", "View", or the most derived class's
  // name without namespaces).
  virtual std::string className() const;

  // --- geometry ---
  Rect frame() const;
  void setFrame(const Rect& frame);
  Rect bounds() const { return layer_->bounds(); }
  void setBounds(const Rect& bounds);
  Point center() const { return layer_->position(); }
  void setCenter(Point c);
  AffineTransform transform() const { return layer_->transform(); }
  void setTransform(const AffineTransform& t);

  // --- appearance ---
  double alpha() const { return layer_->opacity(); }
  void setAlpha(double a);
  bool isHidden() const { return layer_->isHidden(); }
  void setHidden(bool h);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool o) { opaque_ = o; }
  // Clear by default; a pattern colour tiles its image.
  Color backgroundColor() const { return layer_->backgroundColor(); }
  void setBackgroundColor(const Color& c);
  bool clipsToBounds() const { return layer_->masksToBounds(); }
  void setClipsToBounds(bool c) { layer_->setMasksToBounds(c); }
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode m);
  std::int64_t tag() const { return tag_; }
  void setTag(std::int64_t t) { tag_ = t; }
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool e) { userInteractionEnabled_ = e; }
  Layer& layer() const { return *layer_; }
  std::shared_ptr<Layer> layerPtr() const { return layer_; }
  // The text this view shows, for the test driver and the automation tree (labels, buttons …).
  virtual std::optional<std::string> accessibilityText() const { return std::nullopt; }

  // --- the tree ---
  std::shared_ptr<View> superview() const;
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  // The window the view is in (through its ancestors), or null.
  Window* window() const;
  // Adds on top; a view already elsewhere is moved.
  void addSubview(const std::shared_ptr<View>& view);
  void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
  void insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
  void insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
  void bringSubviewToFront(const std::shared_ptr<View>& view);
  void sendSubviewToBack(const std::shared_ptr<View>& view);
  void exchangeSubviews(std::size_t a, std::size_t b);
  void removeFromSuperview();
  bool isDescendantOf(const View* ancestor) const;
  // This view or the first descendant (depth first, in subview order) with the tag.
  std::shared_ptr<View> viewWithTag(std::int64_t tag);

  // Hooks around moves in the tree (the superview or window is the new one; null when removed).
  virtual void willMoveToSuperview(View* /*newSuperview*/) {}
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(Window* /*newWindow*/) {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(View* /*subview*/) {}
  virtual void willRemoveSubview(View* /*subview*/) {}

  // --- layout ---
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  // Lays out this view (when needed) and then its subviews, recursively.
  void layoutIfNeeded();
  // The same for the views that can be seen: a hidden view and what it holds keep their pending layout until they
  // are shown (the window's frames lay out only what they draw).
  void layoutShownIfNeeded();
  virtual void layoutSubviews() {}
  // The size that best fits within `size`; the current bounds size by default.
  virtual Size sizeThatFits(Size size) const;
  void sizeToFit();
  // The natural size of the content; {-1, -1} (no intrinsic size) by default.
  virtual Size intrinsicContentSize() const { return {-1, -1}; }

  // --- drawing ---
  // Draws the content in bounds coordinates; `rect` is the part that needs it. Nothing by default.
  virtual void drawRect(Painter& painter, const Rect& rect);
  void setNeedsDisplay();
  void setNeedsDisplayInRect(const Rect& rect);
  // Where drawRect may paint, in bounds coordinates: the bounds unless a subclass draws beyond them.
  virtual Rect drawingExtent() const { return bounds(); }
  // Renders the view and its subviews (current presentation) to a new image; `scale` 0 uses the screen's scale.
  Image renderToImage(double scale = 0) const;

  // --- coordinates ---
  Point convertPoint(Point p, const View* to) const;    // to == null: window coordinates
  Point convertPointFrom(Point p, const View* from) const;
  Rect convertRect(const Rect& r, const View* to) const;
  Rect convertRectFrom(const Rect& r, const View* from) const;
  // This view's bounds to the coordinates of its topmost ancestor (the window's).
  AffineTransform transformToRoot() const;

  // --- hit testing ---
  // The deepest visible, interactive descendant (or this view) containing `p` (in bounds coordinates); null when
  // none. Hidden views, views with interaction off and views with alpha below 0.01 are skipped. Override to let
  // touches through (return null) or to widen a target.
  virtual std::shared_ptr<View> hitTest(Point p);
  virtual bool pointInside(Point p) const;

  // --- gestures and touches ---
  void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  void removeGestureRecognizer(const GestureRecognizer* recognizer);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
  // Touches delivered to the hit view; by default passed on to the superview.
  virtual void touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event);
  virtual void touchesMoved(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event);
  virtual void touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event);
  virtual void touchesCancelled(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event);
  // A mouse-wheel (or touchpad) scroll over this view: `location` in bounds coordinates, `delta` in points (positive
  // moves the content's visible part right and down), `zoomModifier` when the zoom key is held. Return true when
  // handled; false (the default) passes it to the superview.
  virtual bool wheelScrolled(Point /*location*/, Point /*delta*/, bool /*zoomModifier*/) { return false; }

  // --- first responder and keys ---
  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool canResignFirstResponder() const { return true; }
  // False when the view cannot become first responder or is not in a window.
  bool becomeFirstResponder();
  bool resignFirstResponder();
  bool isFirstResponder() const;
  // Keyboard input for the first responder; false passes the key to the superview.
  virtual bool keyPressed(Key key);
  virtual void insertText(const std::string& /*text*/) {}
  // Hooks for the responder change.
  virtual void didBecomeFirstResponder() {}
  virtual void didResignFirstResponder() {}

  // Makes every descendant (and this view) stop being first responder.
  bool endEditing();

  // --- view animations ---
  // Changes of frame, bounds, centre, transform, alpha and background colour made in `changes` take effect at
  // once in the model and are shown animated over `duration` seconds on the dispatch clock. `completion` runs once
  // on the main queue: with true when every animation ran to its end, false when one was interrupted.
  static void animate(double duration, const std::function<void()>& changes,
                      std::function<void(bool finished)> completion = {}, const ViewAnimationOptions& options = {});
  static void performWithoutAnimation(const std::function<void()>& changes);
  // Replaces `from` by `to` in from's superview (same place in the subview order) with a cross-dissolve over
  // `duration`. With `hideInsteadOfRemove`, both stay subviews and `from` ends hidden while `to` is unhidden.
  // `completion` runs once on the main queue when the dissolve ends.
  static void transition(const std::shared_ptr<View>& from, const std::shared_ptr<View>& to, double duration,
                         std::function<void(bool finished)> completion = {}, bool hideInsteadOfRemove = false);
  static bool areAnimationsEnabled();
  static void setAnimationsEnabled(bool enabled);

  // Moves the bounds origin by `delta` and `carried` (subviews) with it, which keep their place on the screen and are
  // not drawn again (see Layer::shiftOriginCarrying). False, and nothing changed, where that cannot be done: inside
  // an animation block (the change would animate) or while the layers animate.
  bool shiftOriginCarrying(Point delta, const std::vector<std::shared_ptr<View>>& carried);

  // Visits this view and its descendants, depth first, back to front; returning false skips the subtree.
  void visit(const std::function<bool(View&)>& fn);

 protected:
  // Called when the bounds size changed (after the layer was updated).
  virtual void boundsSizeDidChange() {}
  // For subclasses whose whole layer is special (none yet).
  explicit View(std::shared_ptr<Layer> layer, const Rect& frame);

 private:
  // Lays out this view and its subviews when needed; with `shownOnly`, hidden subtrees wait until shown.
  void layoutTree(bool shownOnly);
  // Marks the superviews up to the first one already marked: a view below them waits for its layout.
  void markLayoutBelow();
  friend class Layer;
  friend class Window;
  // Puts `view` at `subviewIndex` among the subviews (moving it within this view or from another one).
  void attach(const std::shared_ptr<View>& view, std::size_t subviewIndex);
  // Tells this view and its descendants that their window changes (before) or changed (after).
  void notifyWindowChange(Window* newWindow, bool before);
  void animateChange(const char* keyPath, const AnimationValue& from);

  std::shared_ptr<Layer> layer_;
  std::weak_ptr<View> superview_;
  // The superview as a plain pointer, set and cleared with superview_: a subview added in its superview's constructor
  // (before a shared pointer owns it) gets no weak pointer, so superview() finds the owner through this one.
  View* parent_ = nullptr;
  std::vector<std::shared_ptr<View>> subviews_;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
  std::int64_t tag_ = 0;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
  bool opaque_ = true;
  bool userInteractionEnabled_ = true;
  bool needsLayout_ = true;
  bool layoutBelow_ = false;  // a view below this one waits for its layout
  bool resigning_ = false;  // asking whether it may resign: a resign asked from inside is already under way

 protected:
  // Set by Window on its own view; the window of a tree is found at its root.
  Window* rootWindow_ = nullptr;
};

}  // namespace views
