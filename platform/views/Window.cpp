#include "platform/views/Window.h"

#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QTouchEvent>
#include <QWheelEvent>

#include <cmath>
#include <optional>
#include <utility>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Heap.h"
#include "platform/views/Internal.h"
#include "platform/views/Painter.h"
#include "platform/views/PopulatedBitmap.h"
#include "platform/views/TextInput.h"

namespace views {

Screen& Screen::main() {
  static Screen s;
  return s;
}

void Screen::configure(Size size, double scale) {
  size_ = size;
  scale_ = scale > 0 ? scale : 1;
  Image::setPreferredScale(scale_);
}

namespace {

Window* gKeyWindow = nullptr;
std::vector<Window*> gWindows;  // alive, oldest first

// How deep a frame looks for an opaque view over the area it paints (the window, its root view, a navigation's
// screen and that screen's views).
constexpr int kOpaqueCoverDepth = 4;

bool displayAvailable() {
  const QString p = QGuiApplication::platformName();
  return !p.isEmpty() && p != "offscreen" && p != "minimal";
}

}  // namespace

// Named rather than unnamed: the window's surface, declared in the header, holds one.
namespace window_detail {

// The on-screen surface: shows the window's bitmap and turns mouse, touch and key events into the window's input.
class NativeWindow : public QRasterWindow {
 public:
  NativeWindow(views::Window* owner, const QImage* backing) : owner_(owner), backing_(backing) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(0, 0, width(), height()), *backing_);
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::InputMethodQuery || e->type() == QEvent::InputMethod) {
      inputMethod(e);
      return true;
    }
    if (e->type() == QEvent::UpdateRequest) {
      owner_->display();
      if (Layer::runningAnimationCount() > 0) requestUpdate();
    }
    return QRasterWindow::event(e);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) owner_->sendTouch(TouchPhase::Began, point(e->position()));
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (e->buttons() & Qt::LeftButton) owner_->sendTouch(TouchPhase::Moved, point(e->position()));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) owner_->sendTouch(TouchPhase::Ended, point(e->position()));
  }
  void wheelEvent(QWheelEvent* e) override {
    // Touchpads give pixels; a mouse wheel gives eighths of a degree, 120 per notch, which moves 40 points.
    QPointF d = !e->pixelDelta().isNull() ? QPointF(e->pixelDelta()) : QPointF(e->angleDelta()) / 3.0;
    if (e->modifiers() & Qt::ShiftModifier && d.x() == 0) d = QPointF(d.y(), 0);
    owner_->sendWheel(point(e->position()), {-d.x(), -d.y()}, e->modifiers() & Qt::ControlModifier);
    e->accept();
  }
  void touchEvent(QTouchEvent* e) override {
    std::vector<std::pair<std::int64_t, Point>> began, moved, ended, cancelled;
    for (const auto& tp : e->points()) {
      const auto entry = std::make_pair(static_cast<std::int64_t>(tp.id()) + 100, point(tp.position()));
      if (e->type() == QEvent::TouchCancel) {
        cancelled.push_back(entry);
        continue;
      }
      switch (tp.state()) {
        case QEventPoint::Pressed: began.push_back(entry); break;
        case QEventPoint::Updated: moved.push_back(entry); break;
        case QEventPoint::Released: ended.push_back(entry); break;
        default: break;
      }
    }
    if (!began.empty()) owner_->sendTouches(TouchPhase::Began, began);
    if (!moved.empty()) owner_->sendTouches(TouchPhase::Moved, moved);
    if (!ended.empty()) owner_->sendTouches(TouchPhase::Ended, ended);
    if (!cancelled.empty()) owner_->sendTouches(TouchPhase::Cancelled, cancelled);
    e->accept();
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Editing shortcuts for a text input (select all, copy, cut, paste, home, end, shift-arrows).
    if (auto* input = dynamic_cast<TextInput*>(owner_->firstResponder().get())) {
      std::optional<EditingCommand> command;
      if (e->matches(QKeySequence::SelectAll)) command = EditingCommand::SelectAll;
      else if (e->matches(QKeySequence::Copy)) command = EditingCommand::Copy;
      else if (e->matches(QKeySequence::Cut)) command = EditingCommand::Cut;
      else if (e->matches(QKeySequence::Paste)) command = EditingCommand::Paste;
      else if (e->key() == Qt::Key_Home) command = EditingCommand::MoveToStart;
      else if (e->key() == Qt::Key_End) command = EditingCommand::MoveToEnd;
      else if (e->key() == Qt::Key_Left && (e->modifiers() & Qt::ShiftModifier)) command = EditingCommand::SelectLeft;
      else if (e->key() == Qt::Key_Right && (e->modifiers() & Qt::ShiftModifier)) command = EditingCommand::SelectRight;
      if (command) {
        input->performEditingCommand(*command);
        return;
      }
    }
    switch (e->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter: owner_->sendKey(Key::Return); return;
      case Qt::Key_Backspace: owner_->sendKey(Key::Delete); return;
      case Qt::Key_Escape: owner_->sendKey(Key::Escape); return;
      case Qt::Key_Tab: owner_->sendKey(Key::Tab); return;
      case Qt::Key_Left: owner_->sendKey(Key::Left); return;
      case Qt::Key_Right: owner_->sendKey(Key::Right); return;
      case Qt::Key_Up: owner_->sendKey(Key::Up); return;
      case Qt::Key_Down: owner_->sendKey(Key::Down); return;
      default: break;
    }
    if (!e->text().isEmpty() && e->text().at(0).isPrint()) owner_->sendText(e->text().toStdString());
  }

 private:
  // Input-method composition for the first responder when it edits text: the pre-edit string becomes marked text,
  // the commit string replaces it; the candidate window goes next to the caret.
  void inputMethod(QEvent* e) {
    auto* input = dynamic_cast<TextInput*>(owner_->firstResponder().get());
    if (e->type() == QEvent::InputMethodQuery) {
      auto* q = static_cast<QInputMethodQueryEvent*>(e);
      if (q->queries() & Qt::ImEnabled) q->setValue(Qt::ImEnabled, input != nullptr);
      if (input && (q->queries() & Qt::ImCursorRectangle)) {
        const Rect r = input->textInputView().convertRect(input->caretRectInView(), nullptr);
        q->setValue(Qt::ImCursorRectangle, QRectF(r.x(), r.y(), r.width(), r.height()));
      }
      q->accept();
      return;
    }
    auto* im = static_cast<QInputMethodEvent*>(e);
    im->accept();
    if (!input) return;
    const std::string commit = im->commitString().toStdString();
    const QString preedit = im->preeditString();
    if (!commit.empty()) input->insertText(commit);
    else if (preedit.isEmpty() && input->hasMarkedText()) input->cancelMarkedText();
    if (!preedit.isEmpty()) {
      std::int64_t caret = preedit.size();
      for (const auto& a : im->attributes())
        if (a.type == QInputMethodEvent::Cursor) caret = a.start;
      input->setMarkedText(preedit.toStdString(), TextRange{caret, 0});
    }
  }
  static Point point(const QPointF& p) { return {p.x(), p.y()}; }
  views::Window* owner_;
  const QImage* backing_;
};

}  // namespace window_detail

using window_detail::NativeWindow;

struct Window::Surface_ {
  QImage backing;
  std::unique_ptr<NativeWindow> native;
};

std::shared_ptr<Window> Window::make(Surface surface) {
  return std::make_shared<Window>(Screen::main().size(), Screen::main().scale(), surface);
}

std::shared_ptr<Window> Window::make(Size size, double scale, Surface surface) {
  return std::make_shared<Window>(size, scale, surface);
}

Window* Window::keyWindow() { return gKeyWindow; }
std::vector<Window*> Window::windows() { return gWindows; }

Window::Window(Size size, double scale, Surface surface)
    : View(Rect(0, 0, size.width, size.height)),
      scale_(scale > 0 ? scale : 1),
      mode_(surface),
      surface_(std::make_unique<Surface_>()),
      arena_(this) {
  rootWindow_ = this;
  gWindows.push_back(this);
  // Frames allocate and free a few megabytes each: once windows exist, the process keeps freed heap for reuse rather
  // than take it again from the system, a page fault per page, in the next frame.
  foundation::heap::keepFreedForFrames(detail::kLargestHeapBlock);
  setBackgroundColor(Color::black());
  const int w = std::max(1, detail::pixelsFor(size.width, scale_));
  const int h = std::max(1, detail::pixelsFor(size.height, scale_));
  surface_->backing = detail::populatedBitmap(w, h, QImage::Format_RGB32);
  surface_->backing.fill(Qt::black);  // RGB32 keeps its unused byte at 0xff
  dirty_ = {bounds()};
}

Window::~Window() {
  *alive_ = false;
  if (gKeyWindow == this) gKeyWindow = nullptr;
  std::erase(gWindows, this);
  arena_.cancelAll();
  rootWindow_ = nullptr;
}

bool Window::isNative() const { return surface_->native != nullptr; }

void Window::makeKeyAndVisible() {
  gKeyWindow = this;
  visible_ = true;
  const bool native = mode_ == Surface::Native || (mode_ == Surface::Automatic && displayAvailable());
  if (native && !surface_->native) {
    surface_->native = std::make_unique<NativeWindow>(this, &surface_->backing);
    surface_->native->resize(static_cast<int>(std::lround(bounds().width())),
                             static_cast<int>(std::lround(bounds().height())));
    surface_->native->show();
  }
  invalidateAll();
}

void Window::setTitle(const std::string& title) {
  if (surface_->native) surface_->native->setTitle(QString::fromStdString(title));
}

void Window::setRootView(const std::shared_ptr<View>& view) {
  if (view == rootView_) return;
  if (rootView_) rootView_->removeFromSuperview();
  rootView_ = view;
  if (view) {
    view->setFrame(bounds());
    insertSubview(view, 0);
  }
  setNeedsLayout();
}

void Window::layoutSubviews() {
  if (rootView_ && rootView_->superview().get() == this) rootView_->setFrame(bounds());
}

void Window::sendTouches(TouchPhase phase, const std::vector<std::pair<std::int64_t, Point>>& points) {
  arena_.dispatch(phase, points);
  scheduleDisplay();
}

bool Window::sendWheel(Point p, Point delta, bool zoomModifier) {
  auto hit = hitTest(p);
  for (auto v = hit; v; v = v->superview())
    if (v->wheelScrolled(v->convertPointFrom(p, nullptr), delta, zoomModifier)) return true;
  return false;
}

bool Window::sendKey(Key key) {
  for (auto v = firstResponder(); v; v = v->superview())
    if (v->keyPressed(key)) return true;
  return false;
}

void Window::sendText(const std::string& text) {
  if (auto v = firstResponder()) v->insertText(text);
}

void Window::invalidate(const Rect& rect) {
  if (markDirty(rect)) scheduleDisplay();
}

bool Window::markDirty(const Rect& rect) {
  Rect r = rect.intersection(bounds());
  if (r.isEmpty()) return false;
  // Merge with the areas it touches (repeatedly, as the merged area may touch more).
  for (bool merged = true; merged;) {
    merged = false;
    for (auto it = dirty_.begin(); it != dirty_.end(); ++it) {
      if (it->insetBy(-1, -1).intersects(r)) {
        r = r.united(*it);
        dirty_.erase(it);
        merged = true;
        break;
      }
    }
  }
  dirty_.push_back(r);
  constexpr std::size_t kMaxAreas = 8;
  if (dirty_.size() > kMaxAreas) {
    Rect all;
    for (const Rect& d : dirty_) all = all.united(d);
    dirty_ = {all};
  }
  return true;
}

void Window::invalidateAll() { invalidate(bounds()); }

void Window::invalidateAnimated() {
  std::vector<Rect> now;
  for (const Layer* layer : Layer::animatingLayers())
    if (auto area = layer->presentationExtentIn(*this); area && !area->isEmpty()) now.push_back(area->insetBy(-1, -1));
  for (const Rect& area : animated_) markDirty(area);
  for (const Rect& area : now) markDirty(area);
  animated_ = std::move(now);
}

void Window::scheduleDisplay() {
  if (displayScheduled_ || !visible_) return;
  displayScheduled_ = true;
  if (surface_->native) {
    surface_->native->requestUpdate();
    return;
  }
  auto paint = [this, alive = std::weak_ptr<bool>(alive_)] {
    if (auto a = alive.lock(); a && *a) display();
  };
  // The first frame comes before the work the launch queued after making the window (a request started then
  // loads the network stack): it shows only what the launch put up.
  if (frames_ == 0) {
    dispatch::mainQueue()->async(paint);
    return;
  }
  // Without a screen's frame clock, the window paints once the main queue has run the work queued along with the
  // change (a list's next rows, the replies that came in): one paint for all of it, not one for each.
  dispatch::mainQueue()->async([paint] { dispatch::mainQueue()->async(paint); });
}

bool Window::display() {
  std::optional<detail::FrameInstant> instant;
  instant.emplace();
  // The first frame shows the animations at their beginning: they begin at its instant (read once), so that a slow
  // start cannot have a fade-in already under way, and its texts drawn, in the first frame.
  if (frames_ == 0) layer().beginAnimationsNow();
  displayScheduled_ = false;
  layoutShownIfNeeded();
  invalidateAnimated();
  if (dirty_.empty()) return false;
  const std::vector<Rect> areas = std::move(dirty_);
  dirty_.clear();
  lastPaintedRects_.clear();
  lastPainted_ = {};
  {
    QPainter qp(&surface_->backing);
    qp.setRenderHint(QPainter::Antialiasing);
    qp.setRenderHint(QPainter::SmoothPixmapTransform);
    qp.setRenderHint(QPainter::TextAntialiasing);
    Painter p(&qp);
    for (const Rect& d : areas) {
      // Whole device pixels around the dirty area.
      const Rect px = Rect(d.x() * scale_, d.y() * scale_, d.width() * scale_, d.height() * scale_).integral();
      const Rect area(px.x() / scale_, px.y() / scale_, px.width() / scale_, px.height() / scale_);
      qp.resetTransform();
      qp.setClipRect(QRectF(px.x(), px.y(), px.width(), px.height()));
      // The black ground shows where nothing opaque is drawn; under a screen's opaque view it would be painted over.
      if (!layer().coversOpaquely(area, kOpaqueCoverDepth))
        qp.fillRect(QRectF(px.x(), px.y(), px.width(), px.height()), Qt::black);
      qp.scale(scale_, scale_);
      layer().render(p, &area);
      lastPaintedRects_.push_back(area);
      lastPainted_ = lastPainted_.united(area);
    }
  }
  ++frames_;
  if (surface_->native) {
    for (const Rect& area : lastPaintedRects_)
      surface_->native->update(QRect(static_cast<int>(std::floor(area.x())), static_cast<int>(std::floor(area.y())),
                                     static_cast<int>(std::ceil(area.width())) + 1,
                                     static_cast<int>(std::ceil(area.height())) + 1));
    if (Layer::runningAnimationCount() > 0) {
      displayScheduled_ = true;
      surface_->native->requestUpdate();
    }
  }
  // Last, as they may display again (a snapshot) or end the loop; they see the time move on.
  instant.reset();
  for (auto& done : std::exchange(firstFramePainted_, {})) done();
  if (framePainted_) {
    auto painted = framePainted_;  // it may replace itself
    painted();
  }
  return true;
}

void Window::whenFirstFramePainted(std::function<void()> done) {
  if (frames_ > 0) {
    dispatch::mainQueue()->async(std::move(done));
    return;
  }
  firstFramePainted_.push_back(std::move(done));
}

Image Window::snapshot() {
  display();
  return detail::fromQImage(surface_->backing.copy(), scale_, ImageOrientation::Up);
}

bool Window::saveSnapshot(const std::string& path) { return snapshot().writePNG(path); }

}  // namespace views
