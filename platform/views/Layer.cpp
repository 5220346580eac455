#include "platform/views/Layer.h"

#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <typeinfo>
#include <utility>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/Internal.h"
#include "platform/views/Painter.h"
#include "platform/views/PopulatedBitmap.h"
#include "platform/views/View.h"
#include "platform/views/Window.h"

namespace views {

namespace {

int gRunning = 0;

// The layers with a running animation; main thread only, like every layer.
std::vector<const Layer*>& animating() {
  static std::vector<const Layer*> layers;
  return layers;
}

double nowSeconds() {
  return std::chrono::duration<double>(dispatch::now().time_since_epoch()).count();
}

// The moment the frame being painted shows (detail::FrameInstant); negative outside a frame.
double gFrameInstant = -1;

// A background at least this large (in square points: about a quarter of a phone's screen) is left unfilled where
// sublayers within this many levels cover it opaquely, as a screen's view covers the window and the navigation's view.
constexpr double kCoverCheckArea = 60'000;
constexpr int kCoverCheckDepth = 3;

AffineTransform toSuper(const LayerState& s) {
  const double ox = s.bounds.x() + s.anchorPoint.x * s.bounds.width();
  const double oy = s.bounds.y() + s.anchorPoint.y * s.bounds.height();
  AffineTransform t = AffineTransform::translation(-ox, -oy);
  if (!s.transform.isIdentity()) t = t.concat(s.transform);
  t.tx += s.position.x;
  t.ty += s.position.y;
  return t;
}

// Adds to `out` the parts of `r` outside `cut` (up to four rectangles: the rows above and below, the sides between).
// Slivers thinner than a millionth of a point are dropped: they hold no pixel.
void subtractInto(const Rect& r, const Rect& cut, std::vector<Rect>& out) {
  constexpr double kSliver = 1e-6;
  const Rect c = r.intersection(cut);
  if (c.width() <= kSliver || c.height() <= kSliver) {
    out.push_back(r);
    return;
  }
  const auto add = [&](double x, double y, double w, double h) {
    if (w > kSliver && h > kSliver) out.emplace_back(x, y, w, h);
  };
  add(r.minX(), r.minY(), r.width(), c.minY() - r.minY());
  add(r.minX(), c.maxY(), r.width(), r.maxY() - c.maxY());
  add(r.minX(), c.minY(), c.minX() - r.minX(), c.height());
  add(c.maxX(), c.minY(), r.maxX() - c.maxX(), c.height());
}

// How far the picture of a layer reaches outside its bounds (shadow).
Rect visualExtent(const LayerState& s) {
  Rect r = s.bounds;
  if (s.shadowOpacity > 0) {
    const double grow = s.shadowRadius * 2 + 1;
    r = r.united(s.bounds.offsetBy(s.shadowOffset.width, s.shadowOffset.height).insetBy(-grow, -grow));
  }
  return r;
}

}  // namespace

struct Layer::Entry {
  std::string key;
  std::shared_ptr<Animation> animation;
  double addedAt = 0;
  bool stopped = false;
};

// The scheduled end of one animation, held by the clock's pending task. It owns the animation's stop handler,
// which the animation reaches only through it. Should the clock drop the task unrun (a test's virtual clock going
// away), the animation goes with it, unfinished and unannounced: nothing is left counted as running, and the
// handler, which often holds the view of the layer (a completion that removes it), no longer keeps the layer in a
// cycle.
struct Layer::PendingEnd {
  std::weak_ptr<Layer> layer;
  std::weak_ptr<Entry> entry;
  std::shared_ptr<std::function<void(const Animation&, bool finished)>> stopHandler;
  bool reached = false;

  ~PendingEnd() {
    if (reached) return;
    auto l = layer.lock();
    auto e = entry.lock();
    if (l && e) l->dropEntry(e);
  }
};

namespace {

// The bitmaps of kept pictures: the ones of layers that left their window wait here for the next one, so that a
// table cell that comes into view does not pay the page faults of a fresh bitmap (see PopulatedBitmap.h).
class RasterBuffers {
 public:
  static QImage take(QSize size) {
    auto& spare = pool();
    auto best = spare.end();
    for (auto it = spare.begin(); it != spare.end(); ++it)
      if (it->width() >= size.width() && it->height() >= size.height() &&
          (best == spare.end() || qint64(it->width()) * it->height() < qint64(best->width()) * best->height()))
        best = it;
    if (best == spare.end()) {
      // Rows a little taller than asked, so that the bitmap serves the next cell of a similar height too.
      const int height = (size.height() + kHeightStep - 1) / kHeightStep * kHeightStep;
      return detail::populatedBitmap(size.width(), height, QImage::Format_ARGB32_Premultiplied);
    }
    QImage image = std::move(*best);
    spare.erase(best);
    return image;
  }
  static void give(QImage image) {
    auto& spare = pool();
    if (image.isNull() || spare.size() >= kKept) return;
    spare.push_back(std::move(image));
  }
  static std::size_t count() { return pool().size(); }
  static void clear() { std::vector<QImage>().swap(pool()); }

 private:
  // Main thread only, like the layers; left to the process's end (layers may outlive static objects).
  static std::vector<QImage>& pool() {
    static auto* images = new std::vector<QImage>;
    return *images;
  }
  static constexpr std::size_t kKept = 16;
  static constexpr int kHeightStep = 64;
};

// The number of layers that keep their picture: while there are none, a change walks up to nobody.
int gRasterizing = 0;

}  // namespace

struct Layer::Raster {
  QImage image;  // at least `size`; the picture is at its top left
  QSize size;
  // Where the picture's top left is, in device pixels from the whole-pixel part of the layer origin's place on the
  // device; the scale and the fraction of a pixel it was drawn at.
  QPoint offset;
  QPointF scale;
  QPointF phase;
  Rect extent;               // the part of the layer the picture holds, in its own coordinates
  std::optional<Rect> stale;  // where a layer below changed since, in the same coordinates: drawn again alone
  bool valid = false;

  void release() {
    valid = false;
    RasterBuffers::give(std::exchange(image, QImage()));
  }
};

Layer::Layer() = default;

Layer::~Layer() {
  if (raster_) {
    raster_->release();
    --gRasterizing;
  }
  // Animations still running stop unfinished, so that their completions are not lost with the layer.
  auto entries = std::move(animations_);
  for (auto& e : entries) stopEntry(*e, false);
  for (auto& s : sublayers_) s->superlayer_ = nullptr;
}

int Layer::runningAnimationCount() { return gRunning; }

std::vector<const Layer*> Layer::animatingLayers() { return animating(); }

std::size_t Layer::spareRasterBitmapCount() { return RasterBuffers::count(); }

void Layer::releaseSpareRasterBitmaps() { RasterBuffers::clear(); }

void Layer::runningChanged(int delta) {
  gRunning += delta;
  const bool was = running_ > 0;
  running_ += delta;
  auto& layers = animating();
  if (!was && running_ > 0) layers.push_back(this);
  if (was && running_ <= 0) layers.erase(std::remove(layers.begin(), layers.end(), this), layers.end());
}

std::optional<Rect> Layer::presentationExtentIn(const Window& window) const {
  if (hidden_) return std::nullopt;
  if (!superlayer_) {
    if (!view_ || view_->rootWindow_ != &window) return std::nullopt;
    return presentation().bounds;
  }
  Rect e = presentationExtentInSuper();
  const Layer* l = superlayer_;
  for (; l->superlayer_; l = l->superlayer_) {
    if (l->hidden_) return std::nullopt;
    const LayerState s = l->presentation();
    if (l->masksToBounds_) e = e.intersection(s.bounds);
    e = toSuper(s).apply(e);
  }
  if (l->hidden_ || !l->view_ || l->view_->rootWindow_ != &window) return std::nullopt;
  return e;
}

// ---- geometry and appearance ------------------------------------------------------------------------------------

Rect Layer::frame() const { return toSuper(model_).apply(model_.bounds); }

Window* Layer::hostWindow() const {
  const Layer* root = this;
  while (root->superlayer_) root = root->superlayer_;
  return root->view_ ? root->view_->rootWindow_ : nullptr;
}

void Layer::update(bool geometry, const std::function<void()>& change, bool ownPicture) {
  // A kept picture above this layer is drawn again only where the layer was and is (its own, when it changed, all).
  if (ownPicture && raster_) raster_->valid = false;
  const bool keptAbove = gRasterizing > 0 && superlayer_ && superlayer_->keepsPictureAbove();
  const Rect before = keptAbove || (geometry && superlayer_) ? extentInSuper() : Rect{};
  Window* w = hostWindow();
  change();
  invalidateExtent();
  if (keptAbove) picturesAboveChanged(before.united(extentInSuper()));
  // Not shown, or the whole window repaints anyway: only the cached extents and pictures need to hear of it.
  if (!w || w->isAllDirty()) return;
  changed(geometry ? &before : nullptr);
}

bool Layer::keepsPictureAbove() const {
  for (const Layer* l = this; l; l = l->superlayer_)
    if (l->raster_ && l->raster_->valid) return true;
  return false;
}

void Layer::picturesAboveChanged(Rect area) const {
  // `area` is in the superlayer's coordinates; each kept picture on the way up marks its part to draw again.
  for (const Layer* l = superlayer_; l && !area.isEmpty(); l = l->superlayer_) {
    if (l->raster_ && l->raster_->valid) {
      auto& stale = l->raster_->stale;
      stale = stale ? stale->united(area) : area;
    }
    area = l->transformToSuperlayer().apply(area);
  }
}

void Layer::updateModel(bool geometry, const std::function<void(LayerState&)>& change) {
  update(geometry, [&] { change(model_); });
}

void Layer::invalidateExtent() {
  // An ancestor whose extent is already unknown needs no word: its own ancestors heard when it became unknown (or
  // it is hidden and counts for nothing).
  extentValid_ = false;
  for (Layer* l = superlayer_; l && l->extentValid_; l = l->superlayer_) l->extentValid_ = false;
}

void Layer::setFrame(const Rect& r) {
  const Rect s = r.standardized();
  update(
      true,
      [&] {
        model_.bounds.size = s.size;
        model_.position = {s.x() + model_.anchorPoint.x * s.width(), s.y() + model_.anchorPoint.y * s.height()};
      },
      s.size != model_.bounds.size);
}

void Layer::setPosition(Point p) {
  if (p == model_.position) return;
  update(true, [&] { model_.position = p; }, false);
}

void Layer::setBounds(const Rect& r) {
  if (r == model_.bounds) return;
  update(true, [&] { model_.bounds = r; });
}

bool Layer::shiftOriginCarrying(Point delta, const std::vector<Layer*>& carried) {
  if (delta == Point{}) return true;
  if (!animations_.empty() || (gRasterizing > 0 && keepsPictureAbove())) return false;
  for (const Layer* layer : carried)
    if (layer->superlayer_ != this || !layer->animations_.empty()) return false;
  // The sublayers left in place move on the screen: drawn again where they were and where they come.
  const auto repaintLeftInPlace = [&] {
    for (const auto& sub : sublayers_)
      if (std::find(carried.begin(), carried.end(), sub.get()) == carried.end())
        if (const Rect area = sub->extentInSuper(); !area.isEmpty()) repaintInWindow(area.insetBy(-1, -1));
  };
  repaintLeftInPlace();
  model_.bounds.origin = model_.bounds.origin + delta;
  for (Layer* layer : carried) layer->model_.position = layer->model_.position + delta;
  invalidateExtent();
  repaintLeftInPlace();
  return true;
}

void Layer::setAnchorPoint(Point p) {
  update(true, [&] { model_.anchorPoint = p; }, false);
}

void Layer::setTransform(const AffineTransform& t) {
  if (t == model_.transform) return;
  update(true, [&] { model_.transform = t; }, false);
}

void Layer::setOpacity(double o) {
  if (o == model_.opacity) return;
  update(false, [&] { model_.opacity = o; }, false);
}
void Layer::setHidden(bool h) {
  if (h == hidden_) return;
  update(true, [&] { hidden_ = h; }, false);
}
void Layer::setBackgroundColor(const Color& c) {
  if (c == model_.backgroundColor) return;
  update(false, [&] { model_.backgroundColor = c; });
}
void Layer::setCornerRadius(double r) {
  if (r == model_.cornerRadius) return;
  update(false, [&] { model_.cornerRadius = r; });
}
void Layer::setMasksToBounds(bool m) {
  if (m == masksToBounds_) return;
  update(true, [&] { masksToBounds_ = m; });
}
void Layer::setBorderWidth(double w) {
  if (w == model_.borderWidth) return;
  update(false, [&] { model_.borderWidth = w; });
}
void Layer::setBorderColor(const Color& c) {
  if (c == model_.borderColor) return;
  update(false, [&] { model_.borderColor = c; });
}
void Layer::setShadowColor(const Color& c) {
  update(false, [&] { model_.shadowColor = c; });
}
void Layer::setShadowOpacity(double o) {
  update(true, [&] { model_.shadowOpacity = o; });
}
void Layer::setShadowOffset(Size s) {
  update(true, [&] { model_.shadowOffset = s; });
}
void Layer::setShadowRadius(double r) {
  update(true, [&] { model_.shadowRadius = r; });
}
void Layer::setContents(const Image& image) {
  update(false, [&] { contents_ = image; });
}
void Layer::setDrawHandler(std::function<void(Painter&, const Rect&)> handler) {
  update(false, [&] { drawHandler_ = std::move(handler); });
}

void Layer::setNeedsDisplay() {
  if (raster_) raster_->valid = false;
  if (gRasterizing > 0 && superlayer_) picturesAboveChanged(extentInSuper());
  changed();
}

void Layer::setNeedsDisplayInRect(const Rect& rect) {
  if (raster_) raster_->valid = false;
  if (gRasterizing > 0 && superlayer_) picturesAboveChanged(transformToSuperlayer().apply(rect));
  repaintInWindow(rect);
}

void Layer::repaintInWindow(const Rect& rect) const {
  // Walk up to the root, mapping the rectangle; invalidate when the root is a window's view.
  Rect r = rect;
  const Layer* l = this;
  while (l->superlayer_) {
    r = l->transformToSuperlayer().apply(r);
    l = l->superlayer_;
  }
  if (l->view_ && l->view_->rootWindow_) l->view_->rootWindow_->invalidate(r);
}

Rect Layer::ownExtent(const LayerState& s) const {
  Rect r = visualExtent(s).united(contentExtent(s));
  if (view_) r = r.united(view_->drawingExtent());
  return r;
}

Rect Layer::localExtent() const {
  if (!extentValid_) {
    Rect e = ownExtent(model_);
    if (!masksToBounds_)
      for (const auto& s : sublayers_) e = e.united(s->extentInSuper());
    extentCache_ = e;
    extentValid_ = true;
  }
  return extentCache_;
}

Rect Layer::extentInSuper() const {
  if (hidden_) return {};
  return transformToSuperlayer().apply(localExtent());
}

void Layer::changed(const Rect* oldExtentInSuper) {
  invalidateExtent();  // e.g. a view that draws beyond its bounds changed what it draws
  Window* w = hostWindow();
  if (!w) return;
  if (!superlayer_) return w->invalidateAll();
  // The new and the old picture separately: the window merges them when they touch.
  const Rect area = extentInSuper();
  if (!area.isEmpty()) superlayer_->repaintInWindow(area.insetBy(-1, -1));
  if (oldExtentInSuper && !oldExtentInSuper->isEmpty() && !area.contains(*oldExtentInSuper))
    superlayer_->repaintInWindow(oldExtentInSuper->insetBy(-1, -1));
}

// ---- tree --------------------------------------------------------------------------------------------------------

void Layer::detachChild(Layer* child) {
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const auto& s) { return s.get() == child; });
  if (it != sublayers_.end()) sublayers_.erase(it);
  invalidateExtent();
  pictureChanged(true);
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index) {
  if (!layer) return;
  for (const Layer* l = this; l; l = l->superlayer_)
    if (l == layer.get()) return;  // a layer cannot hold itself or an ancestor
  auto keep = layer;
  if (layer->superlayer_) {
    Layer* old = layer->superlayer_;
    if (old == this) {
      auto it = std::find(sublayers_.begin(), sublayers_.end(), layer);
      if (it != sublayers_.end() && static_cast<std::size_t>(it - sublayers_.begin()) < index) --index;
    }
    layer->changed();
    old->detachChild(layer.get());
  }
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
  layer->superlayer_ = this;
  pictureChanged(true);
  layer->changed();
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) { insertSublayer(layer, sublayers_.size()); }

void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const auto& s) { return s.get() == sibling; });
  insertSublayer(layer, it == sublayers_.end() ? 0 : static_cast<std::size_t>(it - sublayers_.begin()));
}

void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const auto& s) { return s.get() == sibling; });
  insertSublayer(layer, it == sublayers_.end() ? sublayers_.size()
                                               : static_cast<std::size_t>(it - sublayers_.begin()) + 1);
}

void Layer::removeFromSuperlayer() {
  if (!superlayer_) return;
  auto keep = shared_from_this();
  changed();
  Layer* s = superlayer_;
  superlayer_ = nullptr;
  s->detachChild(this);
  // Off screen its picture would only hold memory; the bitmap serves the next layer that comes into view.
  if (raster_) raster_->release();
}

void Layer::setShouldRasterize(bool rasterize) {
  if (rasterize == (raster_ != nullptr)) return;
  if (rasterize) {
    raster_ = std::make_unique<Raster>();
    ++gRasterizing;
  } else {
    raster_->release();
    raster_.reset();
    --gRasterizing;
  }
}

void Layer::pictureChanged(bool own) const {
  if (gRasterizing == 0) return;
  for (const Layer* l = own ? this : superlayer_; l; l = l->superlayer_)
    if (l->raster_) l->raster_->valid = false;
}

bool Layer::coversOpaquely(const Rect& area, int depth) const {
  if (hidden_ || depth < 0) return false;
  const LayerState s = presentation();
  const AffineTransform t = toSuper(s);
  if (s.opacity < 1 || t.a != 1 || t.b != 0 || t.c != 0 || t.d != 1) return false;
  const Rect local = area.offsetBy(-t.tx, -t.ty);
  if (s.backgroundColor.isOpaque() && s.cornerRadius <= 0 && s.bounds.contains(local)) return true;
  if (masksToBounds_ && !s.bounds.contains(local)) return false;
  return sublayersCoverOpaquely(local, depth - 1);
}

bool Layer::sublayersCoverOpaquely(const Rect& area, int depth) const {
  if (depth < 0) return false;
  for (const auto& sub : sublayers_)
    if (sub->coversOpaquely(area, depth)) return true;
  // Several sublayers side by side (a bar over a screen): each opaque one takes its part of the area away.
  if (sublayers_.size() < 2) return false;
  std::vector<Rect> open{area}, rest;
  for (const auto& sub : sublayers_) {
    if (sub->hidden_) continue;
    const LayerState ss = sub->presentation();
    const AffineTransform t = toSuper(ss);
    if (t.a != 1 || t.b != 0 || t.c != 0 || t.d != 1) continue;
    const Rect own = Rect(t.tx + ss.bounds.x(), t.ty + ss.bounds.y(), ss.bounds.width(), ss.bounds.height());
    rest.clear();
    bool took = false;
    for (const Rect& r : open) {
      const Rect piece = r.intersection(own);
      if (!piece.isEmpty() && sub->coversOpaquely(piece, depth)) {
        subtractInto(r, own, rest);
        took = true;
      } else {
        rest.push_back(r);
      }
    }
    if (took) open.swap(rest);
    if (open.empty()) return true;
  }
  return false;
}

bool Layer::sublayersCover(const Rect& area) const {
  // Looking costs a walk over a few levels of sublayers: worth it only where the fill it saves is large.
  if (area.width() * area.height() < kCoverCheckArea) return false;
  return sublayersCoverOpaquely(area, kCoverCheckDepth);
}

bool Layer::subtreeAnimates() const {
  if (gRunning == 0) return false;
  for (const Layer* animated : animating())
    for (const Layer* l = animated; l; l = l->superlayer_)
      if (l == this) return true;
  return false;
}

AffineTransform Layer::transformToSuperlayer() const { return toSuper(model_); }
AffineTransform Layer::presentationTransformToSuperlayer() const { return toSuper(presentation()); }

// ---- animations --------------------------------------------------------------------------------------------------

std::shared_ptr<Animation> Layer::addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key) {
  if (!animation) return nullptr;
  std::string k = key.empty() ? "__anim" + std::to_string(++nextAnimationId_) : key;
  removeAnimation(k);
  auto e = std::make_shared<Entry>();
  e->key = k;
  e->animation = animation->clone();
  e->addedAt = nowSeconds();
  animations_.push_back(e);
  runningChanged(1);
  auto stored = e->animation;
  if (auto d = stored->delegate.lock()) d->animationDidStart(*stored);
  // Animations lasting beyond a century are treated as endless (and their end is never scheduled).
  const double end = stored->beginTime + stored->activeDuration();
  if (std::isfinite(end) && end < 3.2e9) {
    auto pending = std::make_shared<PendingEnd>();
    pending->layer = weak_from_this();
    pending->entry = e;
    if (stored->onStop) {
      pending->stopHandler = std::make_shared<std::function<void(const Animation&, bool)>>(std::move(stored->onStop));
      stored->onStop = [handler = std::weak_ptr(pending->stopHandler)](const Animation& a, bool finished) {
        if (auto h = handler.lock()) (*h)(a, finished);
      };
    }
    scheduleReap(std::max(end, 0.0), std::move(pending));
  }
  setNeedsDisplay();
  return stored;
}

void Layer::beginAnimationsNow() {
  // Within a frame, its instant: the animations begin at the moment the frame shows, not a little after it.
  const double now = gFrameInstant >= 0 ? gFrameInstant : nowSeconds();
  for (auto& e : animations_)
    if (!e->stopped && e->addedAt < now) e->addedAt = now;
  for (auto& s : sublayers_) s->beginAnimationsNow();
}

void Layer::scheduleReap(double seconds, std::shared_ptr<PendingEnd> pending) {
  std::weak_ptr<Layer> weak = weak_from_this();
  auto run = [weak, pending = std::move(pending)]() mutable {
    auto self = weak.lock();
    // An animation whose beginning moved later (beginAnimationsNow) ends later: wait for that end instead.
    if (auto e = pending->entry.lock(); self && e && !e->stopped) {
      const double left = e->addedAt + e->animation->beginTime + e->animation->activeDuration() - nowSeconds();
      if (left > 1e-6) {
        self->scheduleReap(left, std::move(pending));
        return;
      }
    }
    pending->reached = true;
    if (self) self->reapAnimations();
  };
  // Rounded up, so the reap never runs a hair before the end it was scheduled for.
  const auto delay = std::chrono::ceil<dispatch::Duration>(std::chrono::duration<double>(seconds));
  dispatch::mainQueue()->after(delay, run);
}

void Layer::reapAnimations() {
  const double now = nowSeconds();
  std::vector<std::shared_ptr<Entry>> done;
  for (auto& e : animations_) {
    if (e->stopped) continue;
    const double end = e->addedAt + e->animation->beginTime + e->animation->activeDuration();
    // A microsecond of slack absorbs the rounding of seconds held as doubles.
    if (std::isfinite(end) && now >= end - 1e-6) done.push_back(e);
  }
  if (done.empty()) return;
  auto keep = shared_from_this();
  repaintAfterAnimation();
  for (auto& e : done) {
    if (e->animation->removedOnCompletion)
      animations_.erase(std::remove(animations_.begin(), animations_.end(), e), animations_.end());
  }
  for (auto& e : done) stopEntry(*e, true);
  repaintAfterAnimation();
}

void Layer::repaintAfterAnimation() {
  // The shown state jumps when animations go: callers repaint where it is before and after. Where a running
  // animation had it in the last frame the window repaints itself, as it keeps the places of the layers it drew.
  pictureChanged(true);
  Window* w = hostWindow();
  if (!w) return;
  if (auto area = presentationExtentIn(*w)) w->invalidate(area->insetBy(-1, -1));
}

void Layer::dropEntry(const std::shared_ptr<Entry>& e) {
  if (e->stopped) return;
  e->stopped = true;
  runningChanged(-1);
  repaintAfterAnimation();
  animations_.erase(std::remove(animations_.begin(), animations_.end(), e), animations_.end());
  repaintAfterAnimation();
}

void Layer::stopEntry(Entry& e, bool finished) {
  if (e.stopped) return;
  e.stopped = true;
  runningChanged(-1);
  auto anim = e.animation;
  if (auto d = anim->delegate.lock()) d->animationDidStop(*anim, finished);
  if (anim->onStop) anim->onStop(*anim, finished);
}

std::shared_ptr<Animation> Layer::animationForKey(const std::string& key) const {
  for (const auto& e : animations_)
    if (e->key == key) return e->animation;
  return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (const auto& e : animations_)
    if (e->key.rfind("__anim", 0) != 0) keys.push_back(e->key);
  return keys;
}

void Layer::removeAnimation(const std::string& key) {
  auto it = std::find_if(animations_.begin(), animations_.end(), [&](const auto& e) { return e->key == key; });
  if (it == animations_.end()) return;
  auto e = *it;
  repaintAfterAnimation();
  animations_.erase(it);
  repaintAfterAnimation();
  stopEntry(*e, false);
}

void Layer::removeAllAnimations() {
  if (animations_.empty()) return;
  repaintAfterAnimation();
  auto entries = std::move(animations_);
  animations_.clear();
  repaintAfterAnimation();
  for (auto& e : entries) stopEntry(*e, false);
}

namespace detail {

FrameInstant::FrameInstant() : previous_(gFrameInstant) {
  if (previous_ < 0) gFrameInstant = nowSeconds();
}

FrameInstant::~FrameInstant() { gFrameInstant = previous_; }

}  // namespace detail

LayerState Layer::presentation() const {
  if (animations_.empty()) return model_;
  LayerState s = model_;
  const double now = gFrameInstant >= 0 ? gFrameInstant : nowSeconds();
  for (const auto& e : animations_) e->animation->apply(s, model_, now - e->addedAt - e->animation->beginTime);
  return s;
}

// ---- rendering ---------------------------------------------------------------------------------------------------

void Layer::drawContent(Painter& painter, const Rect& bounds, const LayerState&) const {
  if (view_) {
    // Plain views draw nothing; others get a painter state of their own.
    if (typeid(*view_) == typeid(View)) return;
    painter.save();
    view_->drawRect(painter, bounds);
    painter.restore();
  } else if (drawHandler_) {
    painter.save();
    drawHandler_(painter, bounds);
    painter.restore();
  }
}

namespace {

QPainterPath shapeOf(const Rect& b, double radius) {
  QPainterPath p;
  if (radius > 0)
    p.addRoundedRect(detail::toQRect(b), radius, radius);
  else
    p.addRect(detail::toQRect(b));
  return p;
}

// Fills a rounded rectangle. Through the path rasterizer a large fill goes scanline by scanline (and Qt hands long
// runs of scanlines to its worker threads, whose waking costs more than the fill). When the rectangle's edges and
// the ends of its corners lie on device pixels, the straight parts are filled as plain rectangles and only the four
// corner squares go through the rasterizer, with the same arcs: the pixels are the same.
void fillRoundedAtOnce(QPainter* qp, const QRectF& b, double radius, const QColor& color) {
  const double r = std::min({radius, b.width() / 2, b.height() / 2});
  const QTransform& m = qp->deviceTransform();
  bool aligned = m.type() <= QTransform::TxScale && r > 0;
  if (aligned) {
    const QRectF outer = m.mapRect(b), inner = m.mapRect(b.adjusted(r, r, -r, -r));
    for (double v : {outer.left(), outer.top(), outer.right(), outer.bottom(), inner.left(), inner.top(),
                     inner.right(), inner.bottom()})
      aligned = aligned && detail::onDevicePixel(v);
  }
  if (!aligned) {
    qp->fillPath(shapeOf(Rect(b.x(), b.y(), b.width(), b.height()), radius), color);
    return;
  }
  const double x = b.x(), y = b.y(), w = b.width(), h = b.height(), d = 2 * r;
  qp->fillRect(QRectF(x, y + r, w, h - d), color);
  qp->fillRect(QRectF(x + r, y, w - d, r), color);
  qp->fillRect(QRectF(x + r, y + h - r, w - d, r), color);
  // Each corner: the arc of its quarter of the rounded outline, closed through the corner square's inner corner.
  const struct {
    QRectF ellipse;
    double start;
    QPointF inner;
  } corners[] = {{QRectF(x, y, d, d), 180, QPointF(x + r, y + r)},
                 {QRectF(x + w - d, y, d, d), 90, QPointF(x + w - r, y + r)},
                 {QRectF(x + w - d, y + h - d, d, d), 0, QPointF(x + w - r, y + h - r)},
                 {QRectF(x, y + h - d, d, d), 270, QPointF(x + r, y + h - r)}};
  QPainterPath path;
  for (const auto& c : corners) {
    path.arcMoveTo(c.ellipse, c.start);
    path.arcTo(c.ellipse, c.start, -90);
    path.lineTo(c.inner);
    path.closeSubpath();
  }
  qp->fillPath(path, color);
}

void fillRounded(QPainter* qp, const QRectF& b, double radius, const QColor& color) {
  detail::fillArea(*qp, b, color, [&] { fillRoundedAtOnce(qp, b, radius, color); });
}

void drawShadow(QPainter* qp, const LayerState& s) {
  // A soft edge made of a few widening, fainter copies of the shape.
  const Rect base = s.bounds.offsetBy(s.shadowOffset.width, s.shadowOffset.height);
  const double r = std::max(s.shadowRadius, 0.0);
  const int steps = r > 0 ? 4 : 1;
  QColor c = detail::toQColor(s.shadowColor);
  const double alpha = c.alphaF() * std::clamp(s.shadowOpacity, 0.0, 1.0);
  for (int i = 0; i < steps; ++i) {
    const double grow = steps == 1 ? 0 : r * (1.0 - (i + 0.5) / steps);
    QColor ci = c;
    ci.setAlphaF(static_cast<float>(alpha / steps * (steps == 1 ? 1 : 1.6)));
    detail::fillPath(*qp, shapeOf(base.insetBy(-grow, -grow), s.cornerRadius + grow), ci);
  }
}

}  // namespace

Rect Layer::presentationExtentInSuper() const {
  if (hidden_) return {};
  const LayerState s = presentation();
  Rect e = ownExtent(s);
  if (!masksToBounds_)
    for (const auto& sub : sublayers_) e = e.united(sub->presentationExtentInSuper());
  return toSuper(s).apply(e);
}

namespace {

// The bitmap a translucent group is composed in, lent for one render call. The bitmaps are kept from frame to frame,
// one per nesting depth (per thread), and only grow: a fade composes its group every frame, and a full-screen bitmap
// fresh from the system costs a page fault per 4 KB page on its first write, which made every frame of a fade pay
// for a thousand of them (the first one is made with its pages mapped at once). The window's own size bounds them,
// as groups are clipped to the device.
class GroupBuffer {
 public:
  explicit GroupBuffer(QSize size) : depth_(depth()++), used_(QPoint(0, 0), size) {
    // A group larger than any screen (a big layer rendered to an image) gets a bitmap of its own, not kept.
    if (qint64(size.width()) * size.height() > kMaxKeptPixels) {
      own_ = detail::populatedBitmap(size.width(), size.height(), QImage::Format_ARGB32_Premultiplied);
      return;
    }
    auto& images = buffers();
    if (images.size() <= depth_) images.resize(depth_ + 1);
    QImage& image = images[depth_];
    if (image.width() < size.width() || image.height() < size.height())
      image = detail::populatedBitmap(std::max(image.width(), size.width()), std::max(image.height(), size.height()),
                                      QImage::Format_ARGB32_Premultiplied);
  }
  ~GroupBuffer() { --depth(); }
  GroupBuffer(const GroupBuffer&) = delete;
  GroupBuffer& operator=(const GroupBuffer&) = delete;

  QImage& image() { return own_.isNull() ? buffers()[depth_] : own_; }
  // The part of the image this group uses, at its top left.
  QRect used() const { return used_; }

 private:
  // A deque, so that a nested group adding its bitmap does not move the ones outer groups are painting into.
  static std::deque<QImage>& buffers() {
    thread_local std::deque<QImage> images;
    return images;
  }
  static std::size_t& depth() {
    thread_local std::size_t d = 0;
    return d;
  }
  static constexpr qint64 kMaxKeptPixels = 2048 * 2048;
  std::size_t depth_;
  QRect used_;
  QImage own_;
};

}  // namespace

void Layer::render(Painter& painter, const Rect* dirty) const {
  if (hidden_) return;
  const LayerState s = presentation();
  if (s.opacity <= 0.001) return;
  const AffineTransform t = toSuper(s);
  if (!t.isInvertible()) return;  // scaled to nothing
  // Skip a layer that cannot reach the dirty area (layers whose children may spill out are always visited).
  if (dirty && (masksToBounds_ || sublayers_.empty()) && !t.apply(ownExtent(s)).intersects(*dirty)) return;

  QPainter* qp = painter.qpainter();
  const QTransform savedTransform = qp->worldTransform();
  const double savedOpacity = qp->opacity();
  qp->setWorldTransform(detail::toQTransform(t), true);

  Rect localDirty;
  const Rect* childDirty = nullptr;
  if (dirty) {
    localDirty = t.inverted().apply(*dirty);
    childDirty = &localDirty;
  }

  if (raster_ && renderRasterized(painter, s, savedOpacity)) {
    qp->setOpacity(savedOpacity);
    qp->setWorldTransform(savedTransform);
    return;
  }

  // A translucent layer with sublayers is composed as a group: its picture is made opaque-wise in a buffer and then
  // blended once, so overlapping parts do not show through each other.
  const bool group = s.opacity < 1 && !sublayers_.empty();
  if (!group) {
    if (s.opacity < 1) qp->setOpacity(savedOpacity * s.opacity);
    renderBody(painter, s, childDirty);
  } else {
    Rect local = ownExtent(s);
    if (!masksToBounds_)
      for (const auto& sub : sublayers_) local = local.united(sub->presentationExtentInSuper());
    const QTransform full = qp->worldTransform();
    QRectF dev = full.mapRect(detail::toQRect(local));
    dev &= QRectF(0, 0, qp->device()->width(), qp->device()->height());
    if (qp->hasClipping()) dev &= full.mapRect(qp->clipBoundingRect());
    const QRect area = dev.toAlignedRect();
    if (!area.isEmpty()) {
      GroupBuffer group(area.size());
      renderBodyInto(group.image(), area, *qp, s, childDirty);
      qp->resetTransform();
      qp->setOpacity(savedOpacity * s.opacity);
      qp->drawImage(area.topLeft(), group.image(), group.used());
    }
  }
  qp->setOpacity(savedOpacity);
  qp->setWorldTransform(savedTransform);
}

void Layer::renderBodyInto(QImage& image, const QRect& area, const QPainter& onto, const LayerState& s,
                           const Rect* childDirty, const QRect* onlyIn) const {
  QPainter bp(&image);
  // The whole picture, or (`onlyIn`, in device pixels) the part of it drawn again.
  const QRect used = !onlyIn ? QRect(QPoint(0, 0), area.size())
                             : onlyIn->translated(-area.topLeft()).intersected(QRect(QPoint(0, 0), area.size()));
  if (used.isEmpty()) return;
  bp.setCompositionMode(QPainter::CompositionMode_Source);
  bp.fillRect(used, Qt::transparent);
  bp.setCompositionMode(QPainter::CompositionMode_SourceOver);
  bp.setClipRect(used);
  bp.setRenderHints(onto.renderHints());
  bp.setWorldTransform(onto.worldTransform() * QTransform::fromTranslate(-area.x(), -area.y()));
  Painter inner(&bp);
  renderBody(inner, s, childDirty);
}

bool Layer::renderRasterized(Painter& painter, const LayerState& s, double opacity) const {
  QPainter* qp = painter.qpainter();
  const QTransform full = qp->worldTransform();
  Raster& r = *raster_;
  // An animation below changes the picture from frame to frame; a rotated or flipped picture is not a copy.
  if (full.type() > QTransform::TxScale || full.m11() <= 0 || full.m22() <= 0 || subtreeAnimates()) {
    r.valid = false;
    return false;
  }
  // The picture is reused where the layer lands on the same fraction of a device pixel at the same scale.
  auto snapped = [](double v) { return std::round(v * 1e6) / 1e6; };
  const double dx = snapped(full.dx());
  const double dy = snapped(full.dy());
  const QPoint origin(static_cast<int>(std::floor(dx)), static_cast<int>(std::floor(dy)));
  const QPointF phase(dx - origin.x(), dy - origin.y());
  const QPointF scale(full.m11(), full.m22());
  const auto extentNow = [&] {
    Rect local = ownExtent(s);
    if (!masksToBounds_)
      for (const auto& sub : sublayers_) local = local.united(sub->presentationExtentInSuper());
    return local;
  };
  if (r.valid && r.stale && r.scale == scale && r.phase == phase) {
    // A layer below changed: its part of the picture is drawn again, unless the picture's extent moved.
    if (extentNow() == r.extent) {
      const QRect area = full.mapRect(detail::toQRect(r.extent)).toAlignedRect();
      const Rect patch = r.stale->insetBy(-1, -1);
      const QRect pixels = full.mapRect(detail::toQRect(patch)).toAlignedRect();
      renderBodyInto(r.image, area, *qp, s, &patch, &pixels);
    } else {
      r.valid = false;
    }
    r.stale.reset();
  }
  if (!r.valid || r.scale != scale || r.phase != phase) {
    const Rect local = extentNow();
    const QRect area = full.mapRect(detail::toQRect(local)).toAlignedRect();
    // A picture larger than the screen is drawn directly: most of it would not be seen.
    const qint64 screen = qint64(qp->device()->width()) * qp->device()->height();
    if (area.isEmpty() || qint64(area.width()) * area.height() > screen) {
      r.release();
      return false;
    }
    if (r.image.width() < area.width() || r.image.height() < area.height()) {
      r.release();
      r.image = RasterBuffers::take(area.size());
    }
    renderBodyInto(r.image, area, *qp, s, nullptr);
    r.extent = local;
    r.stale.reset();
    r.size = area.size();
    r.offset = area.topLeft() - origin;
    r.scale = scale;
    r.phase = phase;
    r.valid = true;
  }
  qp->setOpacity(opacity * s.opacity);
  detail::drawImageInBands(*qp, origin + r.offset, r.image, QRect(QPoint(0, 0), r.size));
  return true;
}

void Layer::renderBody(Painter& painter, const LayerState& s, const Rect* childDirty) const {
  QPainter* qp = painter.qpainter();
  const Rect& b = s.bounds;
  const bool rounded = s.cornerRadius > 0;
  if (s.shadowOpacity > 0) drawShadow(qp, s);
  const bool clip = masksToBounds_;
  if (clip) {
    qp->save();
    qp->setClipRect(detail::toQRect(b), Qt::IntersectClip);
  }
  // Sublayers that cover the part being repainted leave the background unseen there: a screen scrolling under its
  // navigation bar covers all that a frame repaints, though no one sublayer covers the whole container.
  if (!s.backgroundColor.isClear() && !sublayersCover(childDirty ? b.intersection(*childDirty) : b)) {
    if (rounded) {
      fillRounded(qp, detail::toQRect(b), s.cornerRadius, detail::toQColor(s.backgroundColor));
    } else {
      painter.setFillColor(s.backgroundColor);
      painter.fillRect(b);
    }
  }
  // The layer's picture and its sublayers, where they meet the area (in the layer's own coordinates).
  auto drawInside = [&](const Rect* area) {
    if (!contents_.isNull()) painter.drawImage(contents_, b);
    if (drawsContent()) drawContent(painter, area ? area->intersection(b) : b, s);
    for (const auto& sub : sublayers_) sub->render(painter, area);
  };
  if (!(clip && rounded)) {
    drawInside(childDirty);
  } else {
    // A rounded clip is a path clip, and everything drawn under it goes scanline by scanline: a card drawn so costs
    // its whole drawing again. The rounded shape differs from the rectangle only in the corner squares, so the
    // content is drawn in three bands: the middle under the rectangle clip, and the top and bottom rows of the
    // corners under a path clip a corner high (only what reaches those rows is drawn there).
    const double r = std::min({s.cornerRadius, b.width() / 2, b.height() / 2});
    const double x = b.minX(), y = b.minY(), w = b.width(), h = b.height();
    const struct {
      Rect area;
      std::optional<Rect> rounded;  // the rounded rectangle whose corners clip the band
    } bands[] = {{Rect(x, y + r, w, h - 2 * r), std::nullopt},
                 {Rect(x, y, w, r), Rect(x, y, w, 2 * r)},
                 {Rect(x, y + h - r, w, r), Rect(x, y + h - 2 * r, w, 2 * r)}};
    const bool ownPicture = !contents_.isNull() || drawsContent();
    for (const auto& band : bands) {
      const Rect area = childDirty ? band.area.intersection(*childDirty) : band.area;
      if (area.isEmpty()) continue;
      // A corner band that nothing reaches (the background is already drawn) needs no clip at all.
      if (band.rounded && !ownPicture &&
          std::none_of(sublayers_.begin(), sublayers_.end(),
                       [&](const auto& sub) { return sub->presentationExtentInSuper().intersects(area); }))
        continue;
      qp->save();
      qp->setClipRect(detail::toQRect(band.area), Qt::IntersectClip);
      if (band.rounded) qp->setClipPath(shapeOf(*band.rounded, r), Qt::IntersectClip);
      drawInside(&area);
      qp->restore();
    }
  }
  if (clip) qp->restore();
  if (s.borderWidth > 0 && !s.borderColor.isClear()) {
    const double w = s.borderWidth;
    QPen pen(detail::toQColor(s.borderColor), w);
    pen.setJoinStyle(Qt::MiterJoin);
    qp->strokePath(shapeOf(b.insetBy(w / 2, w / 2), std::max(0.0, s.cornerRadius - w / 2)), pen);
  }
}

bool Layer::drawsContent() const {
  // A plain view and a plain layer without a draw handler paint nothing of their own.
  if (view_) return typeid(*view_) != typeid(View);
  return drawHandler_ || typeid(*this) != typeid(Layer);
}

Image Layer::renderToImage(double scale) const {
  if (scale <= 0) scale = Screen::main().scale();
  const Rect b = model_.bounds;
  const int w = detail::pixelsFor(b.width(), scale), h = detail::pixelsFor(b.height(), scale);
  if (!w || !h) return {};
  QImage img = detail::newBitmap(w, h, false);
  {
    QPainter qp(&img);
    qp.setRenderHint(QPainter::Antialiasing);
    qp.setRenderHint(QPainter::SmoothPixmapTransform);
    qp.scale(scale, scale);
    Painter p(&qp);
    // Place the layer so that its bounds land at the image's origin, ignoring its own position and transform.
    const AffineTransform t = toSuper(presentation());
    if (t.isInvertible()) p.concat(t.inverted().concat(AffineTransform::translation(-b.x(), -b.y())));
    render(p, nullptr);
  }
  return detail::fromQImage(img, scale, ImageOrientation::Up);
}

// ---- shape layer -------------------------------------------------------------------------------------------------

struct ShapeLayer::Shape {
  Path path;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  bool evenOdd = false;
};

ShapeLayer::ShapeLayer() : shape_(std::make_unique<Shape>()) {}
ShapeLayer::~ShapeLayer() = default;

const Path& ShapeLayer::path() const { return shape_->path; }
void ShapeLayer::setPath(const Path& path) {
  updateModel(true, [&](LayerState&) { shape_->path = path; });
}
void ShapeLayer::setFillColor(const Color& c) {
  updateModel(false, [&](LayerState& s) { s.fillColor = c; });
}
void ShapeLayer::setStrokeColor(const Color& c) {
  updateModel(false, [&](LayerState& s) { s.strokeColor = c; });
}
void ShapeLayer::setLineWidth(double w) {
  updateModel(true, [&](LayerState& s) { s.lineWidth = std::max(w, 0.0); });
}
void ShapeLayer::setStrokeStart(double f) {
  updateModel(false, [&](LayerState& s) { s.strokeStart = std::clamp(f, 0.0, 1.0); });
}
void ShapeLayer::setStrokeEnd(double f) {
  updateModel(false, [&](LayerState& s) { s.strokeEnd = std::clamp(f, 0.0, 1.0); });
}
void ShapeLayer::setLineCap(LineCap cap) {
  updateModel(true, [&](LayerState&) { shape_->cap = cap; });
}
void ShapeLayer::setLineJoin(LineJoin join) {
  updateModel(false, [&](LayerState&) { shape_->join = join; });
}
void ShapeLayer::setEvenOddFill(bool e) {
  updateModel(false, [&](LayerState&) { shape_->evenOdd = e; });
}

Rect ShapeLayer::contentExtent(const LayerState& s) const {
  if (shape_->path.empty()) return s.bounds;
  const double grow = s.lineWidth / 2 + (shape_->cap == LineCap::Butt ? 0 : s.lineWidth / 2) + 1;
  return shape_->path.bounds().insetBy(-grow, -grow);
}

namespace {

// The part of a path between two fractions of its length, as polylines (curves flattened).
QPainterPath trimmed(const QPainterPath& path, double from, double to) {
  const QList<QPolygonF> polys = path.toSubpathPolygons();
  double total = 0;
  for (const auto& poly : polys)
    for (qsizetype i = 1; i < poly.size(); ++i) total += QLineF(poly[i - 1], poly[i]).length();
  const double a = from * total, b = to * total;
  QPainterPath out;
  double pos = 0;
  for (const auto& poly : polys) {
    bool drawing = false;
    for (qsizetype i = 1; i < poly.size(); ++i) {
      const QLineF seg(poly[i - 1], poly[i]);
      const double len = seg.length();
      const double s0 = pos, s1 = pos + len;
      pos = s1;
      if (s1 <= a || s0 >= b || len <= 0) {
        drawing = false;
        continue;
      }
      const QPointF p0 = seg.pointAt(std::max(0.0, (a - s0) / len));
      const QPointF p1 = seg.pointAt(std::min(1.0, (b - s0) / len));
      if (!drawing) out.moveTo(p0);
      out.lineTo(p1);
      drawing = true;
    }
  }
  return out;
}

}  // namespace

void ShapeLayer::drawContent(Painter& painter, const Rect&, const LayerState& s) const {
  if (shape_->path.empty()) return;
  QPainter* qp = painter.qpainter();
  QPainterPath path = detail::toQPath(shape_->path);
  path.setFillRule(shape_->evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
  if (!s.fillColor.isClear()) detail::fillPath(*qp, path, detail::toQColor(s.fillColor));
  const double from = std::clamp(s.strokeStart, 0.0, 1.0), to = std::clamp(s.strokeEnd, 0.0, 1.0);
  if (s.strokeColor.isClear() || s.lineWidth <= 0 || to <= from) return;
  QPen pen(detail::toQColor(s.strokeColor), s.lineWidth);
  pen.setCapStyle(shape_->cap == LineCap::Round ? Qt::RoundCap : shape_->cap == LineCap::Square ? Qt::SquareCap : Qt::FlatCap);
  pen.setJoinStyle(shape_->join == LineJoin::Round ? Qt::RoundJoin
                   : shape_->join == LineJoin::Bevel ? Qt::BevelJoin
                                                     : Qt::MiterJoin);
  qp->strokePath(from <= 0 && to >= 1 ? path : trimmed(path, from, to), pen);
}

}  // namespace views
