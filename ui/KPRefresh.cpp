/*
 * Builds the pull-down header and the load-more footer of a scrolling view and switches their
 * refreshing on and off. The hidden flags live in a table beside the views, not in them. An
 * install function reads the flags, sets the texts, hands the new control to the view and returns
 * it, so that its caller can attach the block or target. The begin and end functions fetch the
 * controls back from the view and keep no state of their own.
 */
#include "ui/KPRefresh.h"

#include <stdexcept>

#include "ui/AttachedValue.h"

namespace KPRefresh {

namespace {

// The flags attached to each scrolling view, dropped once it is gone.
AttachedValue<std::shared_ptr<Flags>>& attachedFlags() {
  // Built on the first call and shared by every view, so it is ready even when used from another
  // static's initialization.
  static AttachedValue<std::shared_ptr<Flags>> table;
  return table;
}

// The view's flags, or none when they were never made.
Flags* existingFlags(const views::ScrollView& scrollView) {
  // The table gives a pointer to the stored shared_ptr, so both the entry and what it holds have
  // to be unwrapped.
  auto* f = attachedFlags().get(scrollView);
  return f ? f->get() : nullptr;
}

// Reading never makes flags: a view without any reads false. Getters and installers therefore also
// work on a view for which flags() would throw.
bool readFlag(const views::ScrollView& scrollView, rx::Property<bool> Flags::*flag) {
  const Flags* f = existingFlags(scrollView);
  return f && (f->*flag).get();
}

}  // namespace

Flags& flags(views::ScrollView& scrollView) {
  if (Flags* f = existingFlags(scrollView)) return *f;
  // Flags live as long as their view, which only a shared view can tell.
  if (scrollView.weak_from_this().expired())
    throw std::logic_error("KPRefresh: flags need a scroll view made with std::make_shared");
  // The table shares ownership, so the returned reference outlives `made` and stays good as long
  // as the view's entry does.
  auto made = std::make_shared<Flags>();
  attachedFlags().set(scrollView, made);
  return *made;
}

bool isHeaderStateHidden(views::ScrollView& scrollView) { return readFlag(scrollView, &Flags::isHeaderStateHidden); }
// Writing goes through flags(), so even setting false makes the flags, and a view not owned by a
// shared_ptr throws std::logic_error.
void setIsHeaderStateHidden(views::ScrollView& scrollView, bool hidden) {
  flags(scrollView).isHeaderStateHidden.set(hidden);
}
bool isHeaderTimeHidden(views::ScrollView& scrollView) { return readFlag(scrollView, &Flags::isHeaderTimeHidden); }
void setIsHeaderTimeHidden(views::ScrollView& scrollView, bool hidden) {
  flags(scrollView).isHeaderTimeHidden.set(hidden);
}
bool isFooterStateHidden(views::ScrollView& scrollView) { return readFlag(scrollView, &Flags::isFooterStateHidden); }
void setIsFooterStateHidden(views::ScrollView& scrollView, bool hidden) {
  flags(scrollView).isFooterStateHidden.set(hidden);
}

std::string headerIdleText() { return "下拉可以刷新"; }
std::string headerPullingText() { return "松开立即刷新"; }
std::string headerRefreshingText() { return "正在刷新数据中..."; }
std::string footerIdleText() { return "点击加载更多"; }
std::string footerRefreshingText() { return "正在加载更多的数据..."; }
std::string footerNoDataText() { return "已经全部加载完毕"; }

namespace detail {

// The returned header has its texts but no action yet; the caller must set a block or a target on
// it.
std::shared_ptr<views::RefreshHeader> installHeader(views::ScrollView& scrollView,
                                                    const std::optional<std::string>& dateKey) {
  auto header = std::make_shared<views::RefreshHeader>();
  header->setLastUpdatedTimeKey(dateKey.value_or(""));
  header->setTitle(headerIdleText(), views::RefreshHeaderState::Idle);
  header->setTitle(headerPullingText(), views::RefreshHeaderState::Pulling);
  header->setTitle(headerRefreshingText(), views::RefreshHeaderState::Refreshing);
  header->setStateLabelHidden(isHeaderStateHidden(scrollView));
  header->setLastUpdatedTimeLabelHidden(isHeaderTimeHidden(scrollView));
  // Attached last, once texts and hidden labels are set.
  views::setRefreshHeader(scrollView, header);
  return header;
}

std::shared_ptr<views::RefreshFooter> installFooter(views::ScrollView& scrollView) {
  auto footer = std::make_shared<views::RefreshFooter>();
  footer->setTitle(footerIdleText(), views::RefreshFooterState::Idle);
  footer->setTitle(footerRefreshingText(), views::RefreshFooterState::Refreshing);
  footer->setTitle(footerNoDataText(), views::RefreshFooterState::NoMoreData);
  footer->setStateLabelHidden(isFooterStateHidden(scrollView));
  views::setRefreshFooter(scrollView, footer);
  return footer;
}

}  // namespace detail

void addRefreshNewBlock(views::ScrollView& scrollView, Block refreshNew, Block refreshMore) {
  // The std::nullopt in third place selects the four-argument overload, so this does not call
  // itself.
  addRefreshNewBlock(scrollView, std::move(refreshNew), std::nullopt, std::move(refreshMore));
}

void addRefreshNewBlock(views::ScrollView& scrollView, Block refreshNew, const std::optional<std::string>& dateKey,
                        Block refreshMore) {
  // In the block form a header comes only together with a footer.
  if (refreshNew && refreshMore)
    detail::installHeader(scrollView, dateKey)->setRefreshingBlock(std::move(refreshNew));
  else
    views::setRefreshHeader(scrollView, nullptr);
  if (refreshMore)
    detail::installFooter(scrollView)->setRefreshingBlock(std::move(refreshMore));
  else
    views::setRefreshFooter(scrollView, nullptr);
}

void beginRefreshNew(views::ScrollView& scrollView) {
  auto header = views::refreshHeader(scrollView);
  // Leaves before the footer is touched: without a header, a running load-more goes on.
  if (!header) return;
  if (auto footer = views::refreshFooter(scrollView)) footer->endRefreshing();
  // A second call during a refresh does not start it again.
  if (!header->isRefreshing()) header->beginRefreshing();
}

void beginRefreshMore(views::ScrollView& scrollView) {
  auto footer = views::refreshFooter(scrollView);
  if (!footer) return;
  if (auto header = views::refreshHeader(scrollView)) header->endRefreshing();
  if (!footer->isRefreshing()) footer->beginRefreshing();
}

void endRefresh(views::ScrollView& scrollView) {
  if (auto header = views::refreshHeader(scrollView)) header->endRefreshing();
  if (auto footer = views::refreshFooter(scrollView)) footer->endRefreshing();
}

}  // namespace KPRefresh
