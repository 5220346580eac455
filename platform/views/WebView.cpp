/*
 * Fetches a page or takes HTML text, lays it out in a Qt text document and paints the visible
 * slice of it, scrolled and scaled. Loads by URL, tapped links, reloads of fetched pages and steps
 * back all pass through navigate(), which asks the delegate, cancels the load under way and starts
 * the request; the reply goes to showDocument() and from there to relayout(). Scrolling, drawing
 * and link lookup share one offset in view points and one scale, so they must convert between view
 * and document coordinates in the same way. A load counter ties each reply to the load that is
 * still current.
 */
#include "platform/views/WebView.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <cctype>

#include "platform/foundation/WeakThis.h"
#include "platform/views/Gesture.h"
#include "platform/views/Internal.h"
#include "platform/views/Painter.h"

namespace views {

// Named, not anonymous: WebView::Impl, a class with external linkage, holds one.
namespace web_view_detail {

// A document that never loads resources: a page cannot make us read local files or reach other hosts.
class PageDocument : public QTextDocument {
 protected:
  QVariant loadResource(int, const QUrl&) override { return {}; }
};

}  // namespace web_view_detail

namespace {

// The unsigned char parameter matters: std::tolower is undefined for negative values, which a
// plain char may hold for bytes above 127.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string withoutFragment(const std::string& url) {
  const auto hash = url.find('#');
  return hash == std::string::npos ? url : url.substr(0, hash);
}

}  // namespace

WebRequest WebRequest::fromURL(const std::string& url) {
  WebRequest r;
  r.url = url;
  const QUrl q(QString::fromStdString(url));
  r.scheme = lower(q.scheme().toStdString());
  r.host = q.host().toStdString();
  r.path = q.path().toStdString();
  // A URL without a scheme leaves the specifier empty, even if a colon occurs later in its path or
  // query.
  if (const auto colon = url.find(':'); colon != std::string::npos && !r.scheme.empty())
    r.resourceSpecifier = url.substr(colon + 1);
  return r;
}

struct WebView::Impl {
  web_view_detail::PageDocument doc;
  net::Session session;
  net::RequestHandle request;
  // Raised when a load starts and when one is stopped, so a reply that carries an older number is
  // recognised as stale.
  std::uint64_t loadId = 0;
  bool loading = false;
  std::string url;
  std::optional<std::string> html;  // the text given to loadHTMLString, for reload
  std::string htmlBase;
  std::vector<std::string> back;
  // View points per document unit: 1, or less when a wide page is shrunk to fit.
  double scale = 1;
  double panStartY = 0;
};

WebView::WebView() : WebView(Rect()) {}

WebView::WebView(const Rect& frame) : View(frame), d_(std::make_unique<Impl>()) { setup(); }

WebView::~WebView() {
  if (d_->loading) d_->request.cancel();
}

void WebView::setup() {
  setBackgroundColor(Color::white());
  setClipsToBounds(true);
  d_->doc.setDefaultFont(detail::qfont(Font(16)));
  d_->doc.setUndoRedoEnabled(false);
  // The recognisers belong to this view and go with it, so their actions may use `this`.
  addGestureRecognizer(std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& g) {
    if (g.state() != kGestureRecognized) return;
    if (auto link = linkAt(g.locationInView(this))) followLink(*link);
  }));
  // The translation counts from the start of the drag, so it is subtracted from the offset saved
  // at Began, not from the current one: starting at 100, a drag of 30 points upwards (translation
  // -30) gives 130.
  addGestureRecognizer(std::make_shared<PanGestureRecognizer>([this](GestureRecognizer& g) {
    auto& pan = static_cast<PanGestureRecognizer&>(g);
    if (g.state() == GestureState::Began) d_->panStartY = offset_.y;
    if (g.state() == GestureState::Began || g.state() == GestureState::Changed)
      setContentOffset({offset_.x, d_->panStartY - pan.translationInView(this).y});
  }));
}

void WebView::setSession(net::Session session) { d_->session = std::move(session); }

bool WebView::isLoading() const { return d_->loading; }
const std::string& WebView::url() const { return d_->url; }
bool WebView::canGoBack() const { return !d_->back.empty(); }
double WebView::pageScale() const { return d_->scale; }

void WebView::goBack() {
  if (d_->back.empty()) return;
  // A copy, because pop_back() destroys the string it was taken from.
  const std::string target = d_->back.back();
  d_->back.pop_back();
  navigate(target, WebNavigationType::BackForward, true, false);
}

void WebView::reload() {
  // Text given directly has no address to fetch it from, so it is shown again from the stored
  // copy.
  if (d_->html) {
    loadHTMLString(*d_->html, d_->htmlBase);
    return;
  }
  if (!d_->url.empty()) navigate(d_->url, WebNavigationType::Reload, true, false);
}

void WebView::stopLoading() {
  if (!d_->loading) return;
  ++d_->loadId;  // a reply still on its way is ignored
  d_->loading = false;
  // The state is already idle when cancel() runs, so anything it sets off finds no load in
  // progress.
  auto r = d_->request;
  d_->request = {};
  r.cancel();
}

void WebView::loadRequest(const std::string& url) { navigate(url, WebNavigationType::Other, true, true); }

void WebView::followLink(const std::string& href) {
  QUrl target(QString::fromStdString(href));
  if (!d_->url.empty() && target.isRelative()) target = QUrl(QString::fromStdString(d_->url)).resolved(target);
  navigate(target.toString().toStdString(), WebNavigationType::LinkClicked, true, true);
}

// `ask` consults the delegate and `record` puts the page being left on the back list; going back
// and reloading pass false for `record`, or they would add entries of their own. The view must be
// owned by a shared_ptr.
void WebView::navigate(const std::string& url, WebNavigationType type, bool ask, bool record) {
  auto keep = shared_from_this();  // delegates may drop the view
  const WebRequest request = WebRequest::fromURL(url);
  if (ask)
    if (auto d = delegate(); d && !d->shouldStartLoad(*this, request, type)) return;
  // A link to a place within the page shown: nothing to load.
  if (type == WebNavigationType::LinkClicked && url.find('#') != std::string::npos && !d_->url.empty() &&
      withoutFragment(url) == withoutFragment(d_->url))
    return;
  // Only reached once the navigation is accepted, so a refused one, or a jump within the page,
  // leaves a running load alone.
  stopLoading();
  if (record && !d_->url.empty() && d_->url != url) d_->back.push_back(d_->url);
  d_->url = url;
  // From here on reload() fetches the URL instead of showing an earlier HTML text.
  d_->html.reset();
  if (auto d = delegate()) d->didStartLoad(*this);
  if (request.scheme == "about") {
    showDocument("", true, url);
    if (auto d = delegate()) d->didFinishLoad(*this);
    return;
  }
  if (request.scheme != "http" && request.scheme != "https") {
    const auto error = net::makeError(net::ErrorCode::BadURL, "unsupported URL: " + url, {{"url", url}});
    if (auto d = delegate()) d->didFailLoad(*this, error);
    return;
  }
  d_->loading = true;
  const std::uint64_t id = ++d_->loadId;
  // The callback holds the view weakly, so a pending request doesn't keep it alive.
  auto weak = foundation::weak_this(this);
  d_->request = d_->session.get(url, [weak, id](net::Response response) {
    auto self = weak.lock();
    if (!self || self->d_->loadId != id) return;
    self->d_->loading = false;
    self->d_->request = {};
    if (!response.ok()) {
      if (auto d = self->delegate()) d->didFailLoad(*self, *response.error);
      return;
    }
    // Set before the document is shown, since relative links resolve against this URL.
    if (!response.url.empty()) self->d_->url = response.url;
    // A reply without a content type counts as HTML; "application/xhtml+xml" matches too, while
    // "text/plain" is shown as plain text.
    const auto type = lower(response.header("Content-Type").value_or("text/html"));
    const bool html = type.find("html") != std::string::npos || type.find("xml") != std::string::npos;
    self->showDocument(response.bodyText(), html, self->d_->url);
    if (auto d = self->delegate()) d->didFinishLoad(*self);
  });
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
  auto keep = shared_from_this();
  stopLoading();
  d_->url = baseURL;
  if (auto d = delegate()) d->didStartLoad(*this);
  showDocument(html, true, baseURL);
  // Stored after navigate()'s kind of state is settled; the back list is not touched, so goBack()
  // skips pages shown this way unless a later navigation records their base URL.
  d_->html = html;
  d_->htmlBase = baseURL;
  if (auto d = delegate()) d->didFinishLoad(*this);
}

void WebView::showDocument(const std::string& body, bool html, const std::string& baseURL) {
  d_->doc.clear();
  d_->doc.setBaseUrl(QUrl(QString::fromStdString(baseURL)));
  if (html)
    d_->doc.setHtml(QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size())));
  else
    d_->doc.setPlainText(QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size())));
  offset_ = {};
  relayout();
}

void WebView::setScalesPageToFit(bool s) {
  scalesToFit_ = s;
  relayout();
}

void WebView::boundsSizeDidChange() { relayout(); }

void WebView::relayout() {
  const double w = bounds().width();
  // Without a width there is nothing to lay out against; boundsSizeDidChange() comes back here
  // once the view has one.
  if (w <= 0) return;
  d_->doc.setTextWidth(w);
  d_->scale = 1;
  // The ideal width is read after laying out at the view's width, and exceeds it when something
  // cannot wrap. With a view 320 wide and an ideal of 640, the page is laid out at 640 and scaled
  // by 0.5. The half point of slack keeps rounding from causing a rescale.
  const double ideal = d_->doc.idealWidth();
  if (scalesToFit_ && ideal > w + 0.5) {
    d_->doc.setTextWidth(ideal);
    d_->scale = w / ideal;
  }
  clampOffset();
  setNeedsDisplay();
}

Size WebView::contentSize() const {
  return {bounds().width(), d_->doc.size().height() * d_->scale};
}

// Content 1000 high in a view of 400 allows offsets from 0 to 600; a page shorter than the view
// stays at 0. The horizontal offset is always reset to 0.
void WebView::clampOffset() {
  const double maxY = std::max(0.0, contentSize().height - bounds().height());
  offset_ = {0, std::clamp(offset_.y, 0.0, maxY)};
}

void WebView::setContentOffset(Point offset) {
  const Point old = offset_;
  offset_ = offset;
  clampOffset();
  if (offset_ != old) setNeedsDisplay();
}

bool WebView::wheelScrolled(Point, Point delta, bool) {
  // A page that fits has nowhere to scroll and reports false; a longer one reports true even when
  // already at its end.
  if (contentSize().height <= bounds().height()) return false;
  setContentOffset({offset_.x, offset_.y + delta.y});
  return true;
}

std::string WebView::plainText() const { return d_->doc.toPlainText().toStdString(); }

std::optional<std::string> WebView::accessibilityText() const {
  auto t = plainText();
  if (t.empty()) return std::nullopt;
  return t;
}

std::optional<std::string> WebView::linkAt(Point p) const {
  // The inverse of the transform in drawRect(): at scale 0.5 and offset 150, the view point (100,
  // 50) is the document point (200, 400).
  const QPointF docPoint((p.x + offset_.x) / d_->scale, (p.y + offset_.y) / d_->scale);
  const QString href = d_->doc.documentLayout()->anchorAt(docPoint);
  if (href.isEmpty()) return std::nullopt;
  QUrl target(href);
  if (target.isRelative() && !d_->url.empty()) target = QUrl(QString::fromStdString(d_->url)).resolved(target);
  return target.toString().toStdString();
}

void WebView::drawRect(Painter& painter, const Rect& rect) {
  QPainter* qp = painter.qpainter();
  if (!qp) return;
  const double s = d_->scale;
  qp->save();
  qp->setClipRect(detail::toQRect(rect.intersection(bounds())), Qt::IntersectClip);
  // Translating before scaling keeps the offset in view points; the other order would shrink it by
  // the scale.
  qp->translate(-offset_.x, -offset_.y);
  qp->scale(s, s);
  // The dirty rectangle in document units, so that only this part is drawn: at scale 0.5 and
  // offset 150, a strip from 0 to 400 covers 300 to 1100.
  const QRectF area((rect.x() + offset_.x) / s, (rect.y() + offset_.y) / s, rect.width() / s, rect.height() / s);
  d_->doc.drawContents(qp, area);
  qp->restore();
}

}  // namespace views
