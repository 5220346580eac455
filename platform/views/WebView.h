#pragma once
// A view that shows simple web pages: it loads a URL through net::Session (or takes an HTML text), lays the HTML out
// with the rich-text subset that Qt's text documents understand, scaled down to fit the width when the page is
// wider, and scrolls it vertically (drag or wheel). Tapping a link is a navigation. The delegate is asked before
// every navigation (the first load and each tapped link) and may refuse it; it hears when a load starts, finishes
// and fails (transport errors and replies outside 200–299). Pages never make the view read local files or fetch
// further resources (images are not loaded). Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/net/Http.h"
#include "platform/views/View.h"

namespace views {

class WebView;

// The request of a navigation: the absolute URL and its parts (the resource specifier is everything after
// "scheme:", e.g. "//host/path?query").
struct WebRequest {
  std::string url;
  std::string scheme;
  std::string resourceSpecifier;
  std::string host;
  std::string path;
  static WebRequest fromURL(const std::string& url);
};

enum class WebNavigationType { LinkClicked, Other, Reload, BackForward };

class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  // False refuses the navigation: nothing is loaded and nothing else is reported.
  virtual bool shouldStartLoad(WebView&, const WebRequest&, WebNavigationType) { return true; }
  virtual void didStartLoad(WebView&) {}
  virtual void didFinishLoad(WebView&) {}
  virtual void didFailLoad(WebView&, const foundation::Error&) {}
};

class WebView : public View {
 public:
  WebView();
  explicit WebView(const Rect& frame);
  ~WebView() override;
  std::string className() const override { return "WebView"; }

  // Loads an absolute http(s) URL (about:blank gives an empty page). Another scheme fails with net's BadURL after
  // the delegate allowed it. A load in progress is cancelled first (it reports nothing more).
  void loadRequest(const std::string& url);
  // Shows `html`; relative links resolve against `baseURL`. Reported as a load that starts and finishes at once.
  void loadHTMLString(const std::string& html, const std::string& baseURL = {});
  void stopLoading();
  void reload();
  bool isLoading() const;
  // The URL of the page shown (or being loaded).
  const std::string& url() const;
  bool canGoBack() const;
  void goBack();

  std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<WebViewDelegate>& d) { delegate_ = d; }
  // The session pages load through (a default session unless set).
  void setSession(net::Session session);

  // Pages wider than the view are scaled down to its width (on by default).
  bool scalesPageToFit() const { return scalesToFit_; }
  void setScalesPageToFit(bool s);
  double pageScale() const;
  // The laid-out page in view points, and the vertical scroll position (clamped to the page).
  Size contentSize() const;
  Point contentOffset() const { return offset_; }
  void setContentOffset(Point offset);
  // The text of the page, and the absolute URL of the link at a point of the view (nothing when none).
  std::string plainText() const;
  std::optional<std::string> linkAt(Point p) const;
  // Follows a link as a tap does (asking the delegate first).
  void followLink(const std::string& href);

  void drawRect(Painter& painter, const Rect& rect) override;
  bool wheelScrolled(Point location, Point delta, bool zoomModifier) override;
  std::optional<std::string> accessibilityText() const override;

 protected:
  void boundsSizeDidChange() override;

 private:
  struct Impl;
  void setup();
  void navigate(const std::string& url, WebNavigationType type, bool ask, bool record);
  void showDocument(const std::string& body, bool html, const std::string& baseURL);
  void relayout();
  void clampOffset();

  std::unique_ptr<Impl> d_;
  std::weak_ptr<WebViewDelegate> delegate_;
  bool scalesToFit_ = true;
  Point offset_;
};

}  // namespace views
