#pragma once
// Pull-to-refresh on any scrolling view with the app's texts: a header that refreshes when pulled down and a footer
// that loads more at the bottom, each calling a block or a target's action, and begin/end operations that never
// let the two run together. Lists install them when they load and call endRefresh when a load has finished,
// successfully or not. Main thread only.
//
// Three flags ride on the scrolling view (unset reads false; each is an observable property): whether the header's
// state text, the header's last-updated time and the footer's state text are hidden. They are read when a header
// or footer is installed, so set them before.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/rx/Property.h"
#include "platform/views/Refresh.h"
#include "platform/views/ScrollView.h"

namespace KPRefresh {

using Block = std::function<void()>;

// --- installing ---
// With both blocks: a header calling `refreshNew` (its last-updated time kept under `dateKey`, or the control's
// default key) and a footer calling `refreshMore`. With only `refreshMore`: the footer alone (any header is
// removed). Without `refreshMore`: neither (any header and footer are removed).
void addRefreshNewBlock(views::ScrollView& scrollView, Block refreshNew, Block refreshMore);
void addRefreshNewBlock(views::ScrollView& scrollView, Block refreshNew, const std::optional<std::string>& dateKey,
                        Block refreshMore);

namespace detail {
// Installs a new header or footer with the app's texts and the flags' hidden texts, replacing any before.
std::shared_ptr<views::RefreshHeader> installHeader(views::ScrollView& scrollView,
                                                    const std::optional<std::string>& dateKey);
std::shared_ptr<views::RefreshFooter> installFooter(views::ScrollView& scrollView);
}  // namespace detail

// A header sending `refreshNew` to the target when given (else any header is removed) and a footer sending
// `refreshMore` when given (else any footer is removed). The target is held weakly: once it is gone the actions
// are not sent. A null action means none.
template <class T>
using Action = std::type_identity_t<void (T::*)()>;  // taken from the target's type, so nullptr means none

template <class T>
void addRefreshTarget(views::ScrollView& scrollView, const std::shared_ptr<T>& target, Action<T> refreshNew,
                      const std::optional<std::string>& dateKey, Action<T> refreshMore) {
  if (refreshNew)
    detail::installHeader(scrollView, dateKey)->setRefreshingTarget(target, refreshNew);
  else
    views::setRefreshHeader(scrollView, nullptr);
  if (refreshMore)
    detail::installFooter(scrollView)->setRefreshingTarget(target, refreshMore);
  else
    views::setRefreshFooter(scrollView, nullptr);
}
template <class T>
void addRefreshTarget(views::ScrollView& scrollView, const std::shared_ptr<T>& target, Action<T> refreshNew,
                      Action<T> refreshMore) {
  addRefreshTarget(scrollView, target, refreshNew, std::nullopt, refreshMore);
}

// --- running ---
// Ends the footer's refreshing, then starts the header's unless it is already refreshing. Nothing without a header.
void beginRefreshNew(views::ScrollView& scrollView);
// Ends the header's refreshing, then starts the footer's unless it is already refreshing. Nothing without a footer.
void beginRefreshMore(views::ScrollView& scrollView);
// Ends the refreshing of both.
void endRefresh(views::ScrollView& scrollView);

// --- flags ---
struct Flags {
  rx::Property<bool> isHeaderStateHidden{false};
  rx::Property<bool> isHeaderTimeHidden{false};
  rx::Property<bool> isFooterStateHidden{false};
};
// The flags of a scrolling view (one made with std::make_shared), made on first use and kept as long as the view
// lives.
Flags& flags(views::ScrollView& scrollView);
bool isHeaderStateHidden(views::ScrollView& scrollView);
void setIsHeaderStateHidden(views::ScrollView& scrollView, bool hidden);
bool isHeaderTimeHidden(views::ScrollView& scrollView);
void setIsHeaderTimeHidden(views::ScrollView& scrollView, bool hidden);
bool isFooterStateHidden(views::ScrollView& scrollView);
void setIsFooterStateHidden(views::ScrollView& scrollView, bool hidden);

// --- texts ---
std::string headerIdleText();        // header idle
std::string headerPullingText();     // header pulled far enough
std::string headerRefreshingText();  // header refreshing
std::string footerIdleText();        // footer idle
std::string footerRefreshingText();  // footer refreshing
std::string footerNoDataText();      // footer with no more data

}  // namespace KPRefresh
